#include "pipeline/Conversion.h"

#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace mottel;

namespace {

TBitmap noisePicture(int width, int height, unsigned seed)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(random());
    return bitmap;
}

bool samePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.Width()) * 3) != 0)
            return false;
    return true;
}

TDotColors colorsOf(const TConversionSettings& settings)
{
    TDotColors colors;
    colors.Black().SetColor(settings.Colors[0]);
    colors.Gray1().SetColor(settings.Colors[1]);
    colors.Gray2().SetColor(settings.Colors[2]);
    colors.White().SetColor(settings.Colors[3]);
    return colors;
}

// The order the steps must run in, written out step by step.
TBitmap convertByHand(const TBitmap& source, const TConversionSettings& settings)
{
    TBitmap raster = source;
    const TDotColors colors = colorsOf(settings);
    if (settings.IsPreShadeOff)
        ShadeOff(raster);
    switch (settings.ColorMode) {
    case cmSimple2:
        DrawSimple2(raster, colors, settings.IsAutoThreshold ? AutoThreshold(raster) : settings.Threshold / 255.0);
        break;
    case cmColor2: DrawColor2(raster, colors, settings.IsRandom); break;
    case cmColor4: DrawColor4(raster, colors, settings.IsRandom); break;
    case cmMonoTone: DrawMonoTone(raster); break;
    default: break;
    }
    if (settings.IsMedian)
        MedianFilter(raster);
    if (settings.IsShadeOff)
        ShadeOff(raster);
    return raster;
}

} // namespace

TEST(ConvertPicture, RunsTheFiltersAroundTheConversionInOrder)
{
    const TBitmap source = noisePicture(23, 17, 1);
    for (TColorMode mode : {cmNone, cmSimple2, cmColor2, cmColor4, cmMonoTone})
        for (int switches = 0; switches < 8; ++switches) {
            TConversionSettings settings;
            settings.ColorMode = mode;
            settings.IsPreShadeOff = switches & 1;
            settings.IsMedian = switches & 2;
            settings.IsShadeOff = switches & 4;
            settings.Colors = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
            TBitmap raster = source;
            ConvertPicture(raster, settings);
            EXPECT_TRUE(samePixels(raster, convertByHand(source, settings))) << "mode " << mode << " switches " << switches;
        }
}

TEST(ConvertPicture, ManualThresholdsOfTheSimpleMode)
{
    // One pixel a hair below white, one exactly white, one black.
    TBitmap source;
    source.SetSize(3, 1);
    const std::uint8_t pixels[] = {255, 255, 254, 255, 255, 255, 0, 0, 0};
    std::memcpy(source.ScanLine(0), pixels, sizeof pixels);

    struct Case {
        int threshold;
        std::uint8_t expected[3]; // 0 black, 255 white, per pixel
    } const cases[] = {
        {255, {0, 255, 0}},   // exactly 1.0: only exact white stays white
        {0, {255, 255, 255}}, // 0: everything white, black included
        {128, {255, 255, 0}},
    };
    for (const Case& c : cases) {
        TConversionSettings settings;
        settings.ColorMode = cmSimple2;
        settings.IsAutoThreshold = false;
        settings.Threshold = c.threshold;
        TBitmap raster = source;
        ConvertPicture(raster, settings);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(raster.ScanLine(0)[3 * x], c.expected[x]) << "threshold " << c.threshold << " pixel " << x;
    }
}

TEST(ConvertPicture, AutomaticThresholdIsTakenAfterThePreBlur)
{
    const TBitmap source = noisePicture(40, 30, 7);
    TConversionSettings settings;
    settings.ColorMode = cmSimple2;
    settings.IsPreShadeOff = true;

    TBitmap blurred = source;
    ShadeOff(blurred);
    TBitmap expected = blurred;
    DrawSimple2(expected, TDotColors(), AutoThreshold(blurred));

    TBitmap raster = source;
    ConvertPicture(raster, settings);
    EXPECT_TRUE(samePixels(raster, expected));
}

TEST(ConvertPicture, WithoutTheRandomSwitchTheDotsRepeat)
{
    const TBitmap source = noisePicture(31, 9, 3);
    for (TColorMode mode : {cmColor2, cmColor4}) {
        TConversionSettings settings;
        settings.ColorMode = mode;
        TBitmap first = source, second = source, seeded = source;
        ConvertPicture(first, settings);
        settings.IsRandom = true;
        ConvertPicture(seeded, settings);
        settings.IsRandom = false;
        ConvertPicture(second, settings);
        EXPECT_TRUE(samePixels(first, second)) << "mode " << mode;
    }
}

TEST(ConvertPicture, NoneKeepsThePictureAsItIs)
{
    TBitmap source;
    source.SetPixelFormat(TPixelFormat::pf8bit);
    source.SetSize(5, 5);
    source.ScanLine(2)[2] = 200;
    TConversionSettings settings;
    settings.ColorMode = cmNone;
    TBitmap raster = source;
    ConvertPicture(raster, settings);
    EXPECT_EQ(raster.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(raster.ScanLine(2)[2], 200);
}
