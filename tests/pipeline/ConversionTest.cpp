/*
 * Tests ConvertPicture and its row-by-row form by comparing the pixels they produce with
 * references assembled by hand from the engine's own steps. convertByHand fixes the order of
 * steps: pre-blur, then the mode's drawing, then median, then post-blur. convertInCellsByHand
 * wraps that order for a dot size: average the blocks, convert the cell picture, and paint the
 * cells back as blocks. The band test resets the global RandomState before each run, so that the
 * state after a whole conversion and after a banded one can be compared. The remaining tests cover
 * thresholds, seeds, the dot size range and compositing over white.
 */
#include "pipeline/Conversion.h"

#include "engine/ImageEffect.h"
#include "engine/RandomSource.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "support/Pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <utility>

using namespace mottel;
using mottel::test::samePixels;

namespace {

// Fills a 24-bit picture byte by byte with the low byte of each draw from a seeded mt19937. The
// same seed therefore always gives the same bytes, which lets two conversions start from identical
// input.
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

// A mode with the filter switches of the bits of switches (pre-blur, median, post-blur).
TConversionSettings settingsWith(TColorMode mode, int switches)
{
    // The low three bits of switches pick the filters. For example, 5 is binary 101, which turns
    // on the pre-blur and the post-blur but not the median. The four colours are fixed so that
    // every mode draws with the same set.
    TConversionSettings settings;
    settings.ColorMode = mode;
    settings.IsPreShadeOff = switches & 1;
    settings.IsMedian = switches & 2;
    settings.IsShadeOff = switches & 4;
    settings.Colors = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    return settings;
}

// The order the steps must run in, written out step by step.
TBitmap convertByHand(const TBitmap& source, const TConversionSettings& settings)
{
    // Works on a copy, so the caller's source stays untouched for the next comparison. cmNone
    // reaches the default branch, so only the filters act on it.
    TBitmap raster = source;
    const TDotColors colors(settings.Colors);
    if (settings.IsPreShadeOff)
        ShadeOff(raster);
    switch (settings.ColorMode) {
    case cmSimple2:
        // The automatic threshold is measured on the raster after the pre-blur. A manual threshold
        // is scaled to 0..1, so 128 gives about 0.502.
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

// Five modes times eight switch combinations makes forty runs, all from the same 23 by 17 source.
TEST(ConvertPicture, RunsTheFiltersAroundTheConversionInOrder)
{
    const TBitmap source = noisePicture(23, 17, 1);
    for (TColorMode mode : {cmNone, cmSimple2, cmColor2, cmColor4, cmMonoTone})
        for (int switches = 0; switches < 8; ++switches) {
            const TConversionSettings settings = settingsWith(mode, switches);
            TBitmap raster = source;
            ConvertPicture(raster, settings);
            EXPECT_TRUE(samePixels(raster, convertByHand(source, settings)))
                << "mode " << mode << " switches " << switches;
        }
}

TEST(ConvertPicture, ManualThresholdsOfTheSimpleMode)
{
    // One pixel a hair below white, one exactly white, one black.
    TBitmap source;
    source.SetSize(3, 1);
    // The first pixel is one step below white in its third byte, so its luminance is just under
    // 1.0. Only the first byte of each output pixel is read.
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

// The expected picture is built by blurring first and then taking AutoThreshold of the blurred
// copy. This pins down that the threshold is measured after the pre-blur, not on the source.
TEST(ConvertPicture, AutomaticThresholdIsTakenAfterThePreBlur)
{
    const TBitmap source = noisePicture(40, 30, 7);
    TConversionSettings settings;
    settings.ColorMode = cmSimple2;
    settings.IsPreShadeOff = true;

    TBitmap blurred = source;
    ShadeOff(blurred);
    TBitmap expected = blurred;
    // Default-constructed TDotColors match settings whose Colors were left unset.
    DrawSimple2(expected, TDotColors(), AutoThreshold(blurred));

    TBitmap raster = source;
    ConvertPicture(raster, settings);
    EXPECT_TRUE(samePixels(raster, expected));
}

// The seeded run sits between the two plain runs. It checks that a random conversion leaves
// nothing behind that changes a later run without the random switch.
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

// With cmNone and no filters, the 8-bit format survives, so the conversion does not force 24 bits
// here.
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

// Per these expectations, row-by-row conversion requires that no filter switch be on and that no
// block dot size be set. A random seed does not prevent it.
TEST(ConvertsRowByRow, OnlyWithoutFiltersAndWithoutTheAutomaticThreshold)
{
    TConversionSettings settings;
    EXPECT_TRUE(ConvertsRowByRow(settings));
    // A pointer to member turns on each filter in turn, each time on fresh default settings, so
    // only one filter is on at a time.
    for (bool TConversionSettings::*filter :
         {&TConversionSettings::IsPreShadeOff, &TConversionSettings::IsMedian, &TConversionSettings::IsShadeOff}) {
        TConversionSettings filtered;
        filtered.*filter = true;
        EXPECT_FALSE(ConvertsRowByRow(filtered));
    }
    settings.ColorMode = cmSimple2;
    // Expecting false here means that cmSimple2's default is the automatic threshold, which needs
    // the whole picture.
    EXPECT_FALSE(ConvertsRowByRow(settings));
    settings.IsAutoThreshold = false;
    EXPECT_TRUE(ConvertsRowByRow(settings));
    settings.ColorMode = cmColor2;
    settings.IsRandom = true;
    settings.Seed = 7;
    EXPECT_TRUE(ConvertsRowByRow(settings));
    settings.DotSize = 2;
    EXPECT_FALSE(ConvertsRowByRow(settings));
}

// Rows converted in uneven bands, the later ones first, give the whole picture's bytes and
// leave the pseudo-random source where the whole conversion leaves it.
TEST(TRowConversion, BandsInAnyOrderGiveTheWholeConversion)
{
    // The seed 4000000000 lies above the signed 32-bit range.
    const TBitmap source = noisePicture(29, 23, 11);
    // Random dots from a given seed, too.
    for (const auto& [mode, seed] : {std::pair<TColorMode, std::optional<std::uint32_t>>{cmNone, {}},
                                     {cmSimple2, {}},
                                     {cmColor2, {}},
                                     {cmColor4, {}},
                                     {cmMonoTone, {}},
                                     {cmColor2, 4000000000u},
                                     {cmColor4, 12345u}}) {
        TConversionSettings settings;
        settings.ColorMode = mode;
        settings.IsRandom = seed.has_value();
        settings.Seed = seed;
        // A manual threshold is used because an automatic one would rule out row-by-row
        // conversion.
        settings.IsAutoThreshold = false;
        settings.Threshold = 99;
        settings.Colors = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
        // Both runs start from the same global state, so comparing the final states checks that
        // banding draws the same random numbers as the whole run.
        RandomState = 12345;
        TBitmap whole = source;
        ConvertPicture(whole, settings);
        const std::uint32_t stateAfterWhole = RandomState;

        RandomState = 12345;
        TBitmap banded = source;
        const TRowConversion conversion(settings);
        // The half-open bands [16,23), [1,16) and [0,1) cover rows 0 to 22 once each, given in
        // reverse order.
        for (const auto& [firstRow, endRow] : {std::pair{16, 23}, std::pair{1, 16}, std::pair{0, 1}})
            conversion.ConvertRows(banded, firstRow, endRow);
        // Finish runs only after all the bands are done.
        conversion.Finish(banded);
        EXPECT_TRUE(samePixels(banded, whole)) << "mode " << mode;
        EXPECT_EQ(RandomState, stateAfterWhole) << "mode " << mode;
    }
}

namespace {

// The three steps of a dot size, written out plainly: the cell picture of the blocks' rounded
// means, the conversion on it, and each cell back as a block cut to the picture.
TBitmap convertInCellsByHand(const TBitmap& source, const TConversionSettings& settings)
{
    const int n = settings.DotSize;
    const int width = source.Width(), height = source.Height();
    TBitmap cells;
    cells.SetPixelFormat(TPixelFormat::pf24bit);
    // Rounding up leaves a partial cell at the edge. For example, width 23 with n 2 gives 12
    // cells, and the last one covers column 22 alone.
    cells.SetSize((width + n - 1) / n, (height + n - 1) / n);
    for (int cy = 0; cy < cells.Height(); ++cy)
        for (int cx = 0; cx < cells.Width(); ++cx)
            for (int channel = 0; channel < 3; ++channel) {
                unsigned sum = 0, count = 0;
                // The block is clipped to the picture, and count holds only the pixels actually
                // inside it. The mean is rounded to nearest: a sum of 5 over 2 pixels gives (5 +
                // 1) / 2 = 3. An unsigned sum holds 64 × 64 × 255.
                for (int y = cy * n; y < std::min(cy * n + n, height); ++y)
                    for (int x = cx * n; x < std::min(cx * n + n, width); ++x, ++count)
                        sum += source.ScanLine(y)[3 * x + channel];
                cells.ScanLine(cy)[3 * cx + channel] = static_cast<std::uint8_t>((sum + count / 2) / count);
            }
    // The filters run on the cell picture, at cell resolution, not on the full-size picture.
    const TBitmap converted = convertByHand(cells, settings);
    TBitmap result;
    result.SetPixelFormat(TPixelFormat::pf24bit);
    result.SetSize(width, height);
    // Each output pixel copies the three bytes of the cell at (x / n, y / n).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(result.ScanLine(y) + 3 * x, converted.ScanLine(y / n) + 3 * (x / n), 3);
    return result;
}

} // namespace

TEST(ConvertPicture, DotSizeOneIsThePlainConversion)
{
    const TBitmap source = noisePicture(29, 13, 11);
    for (TColorMode mode : {cmSimple2, cmColor2, cmColor4, cmMonoTone}) {
        TConversionSettings settings;
        settings.ColorMode = mode;
        settings.DotSize = 1;
        TBitmap raster = source;
        ConvertPicture(raster, settings);
        EXPECT_TRUE(samePixels(raster, convertByHand(source, settings))) << "mode " << mode;
    }
}

// The case 7 on 5 by 3 is a single partial cell. The case 64 on 70 by 65 gives 2 by 2 cells, with
// a 6-wide right column and a 1-high bottom row.
TEST(ConvertPicture, DotSizeConvertsTheMeansOfTheBlocksAndDrawsBlocks)
{
    // Sizes that are not multiples of the dot size leave partial blocks at the right and the
    // bottom; a picture smaller than one block is one partial cell.
    struct Case {
        int dotSize, width, height;
    } const cases[] = {{2, 23, 17}, {3, 31, 10}, {7, 40, 22}, {7, 5, 3}, {64, 70, 65}};
    for (const Case& c : cases)
        for (TColorMode mode : {cmNone, cmSimple2, cmColor2, cmColor4, cmMonoTone})
            for (int switches = 0; switches < 8; switches += 3) {
                const TBitmap source =
                    noisePicture(c.width, c.height, static_cast<unsigned>(c.dotSize * 100 + switches));
                TConversionSettings settings = settingsWith(mode, switches);
                settings.DotSize = c.dotSize;
                TBitmap raster = source;
                ConvertPicture(raster, settings);
                EXPECT_TRUE(samePixels(raster, convertInCellsByHand(source, settings)))
                    << "dot size " << c.dotSize << ", " << c.width << " x " << c.height << ", mode " << mode
                    << ", switches " << switches;
            }
}

TEST(ConvertPicture, DotSizeOutsideItsRangeIsRefused)
{
    // Together with the size 64 used above, these cases bound the accepted dot size to 1 through
    // 64.
    for (int dotSize : {0, -1, 65}) {
        TConversionSettings settings;
        settings.DotSize = dotSize;
        TBitmap raster = noisePicture(4, 4, 1);
        EXPECT_THROW(ConvertPicture(raster, settings), ERangeError) << dotSize;
    }
}

TEST(ConvertPicture, SeedStartsTheRandomDotsAtItsState)
{
    const TBitmap source = noisePicture(41, 19, 5);
    for (TColorMode mode : {cmColor2, cmColor4}) {
        TConversionSettings settings;
        settings.ColorMode = mode;
        TBitmap plain = source;
        ConvertPicture(plain, settings);

        settings.IsRandom = true;
        // A seed of 0 is expected to give the same dots as having no seed at all.
        settings.Seed = 0;
        TBitmap fromZero = source;
        ConvertPicture(fromZero, settings);
        EXPECT_TRUE(samePixels(fromZero, plain)) << "state 0 is the switch off, mode " << mode;

        settings.Seed = 0x9E3779B9u;
        TBitmap first = source, second = source;
        ConvertPicture(first, settings);
        ConvertPicture(second, settings);
        // The same seed must repeat exactly, and it must differ from the run without a seed.
        EXPECT_TRUE(samePixels(first, second)) << "mode " << mode;
        EXPECT_FALSE(samePixels(first, plain)) << "mode " << mode;

        // The same as the engine's own diffusion from that state.
        TBitmap byHand = source;
        // The engine's DrawColor2From or DrawColor4From, started from the seed value, serves as
        // the reference.
        if (mode == cmColor2)
            DrawColor2From(byHand, TDotColors(settings.Colors), 0x9E3779B9u);
        else
            DrawColor4From(byHand, TDotColors(settings.Colors), 0x9E3779B9u);
        EXPECT_TRUE(samePixels(first, byHand)) << "mode " << mode;

        // Without the random switch a seed plays no part.
        settings.IsRandom = false;
        TBitmap switchedOff = source;
        ConvertPicture(switchedOff, settings);
        EXPECT_TRUE(samePixels(switchedOff, plain)) << "mode " << mode;
    }
}

// A mask byte m stands for alpha 255 − m. Take the third pixel, where mask 128 gives alpha 127:
// the middle channel is (128·127 + 255·128 + 127) div 255 = 49023 div 255 = 192.
TEST(CompositeOverWhite, EachChannelIsMixedWithWhiteByItsAlpha)
{
    TBitmap raster;
    raster.SetSize(4, 1);
    const std::uint8_t pixels[] = {10, 20, 30, 10, 20, 30, 0, 128, 255, 200, 100, 0};
    std::memcpy(raster.ScanLine(0), pixels, sizeof pixels);
    TBitmap mask;
    mask.SetPixelFormat(TPixelFormat::pf8bit);
    mask.SetSize(4, 1);
    const std::uint8_t masks[] = {0, 255, 128, 1}; // alpha 255, 0, 127, 254
    std::memcpy(mask.ScanLine(0), masks, sizeof masks);
    CompositeOverWhite(raster, mask);
    // (c a + 255 (255 - a) + 127) div 255
    const std::uint8_t expected[] = {10, 20, 30, 255, 255, 255, 128, 192, 255, 200, 101, 1};
    EXPECT_EQ(0, std::memcmp(raster.ScanLine(0), expected, sizeof expected));

    TBitmap wrongSize;
    wrongSize.SetPixelFormat(TPixelFormat::pf8bit);
    wrongSize.SetSize(3, 1);
    // A mask whose width differs from the picture's is refused with ERangeError.
    EXPECT_THROW(CompositeOverWhite(raster, wrongSize), ERangeError);
}

TEST(ConvertPicture, KeepAlphaConvertsTheColoursOverWhite)
{
    const TBitmap source = noisePicture(33, 21, 9);
    // The mask starts as a 24-bit noise picture, is switched to 8 bits, and is then overwritten
    // with x·8 + y. The uint8 cast wraps the larger values; for example, 32·8 + 20 = 276 becomes
    // 20.
    const TBitmap mask = [] {
        TBitmap bitmap = noisePicture(33, 21, 10);
        bitmap.SetPixelFormat(TPixelFormat::pf8bit);
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x)
                bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 8 + y);
        return bitmap;
    }();
    for (TColorMode mode : {cmSimple2, cmColor2, cmColor4, cmMonoTone}) {
        TConversionSettings settings;
        settings.ColorMode = mode;
        // With dot size 3, the compositing has to happen before the blocks are averaged for the
        // results to match.
        settings.DotSize = 3;

        TBitmap off = source;
        // With KeepAlpha off, the mask is ignored.
        ConvertPicture(off, mask, settings);
        TBitmap plain = source;
        ConvertPicture(plain, settings);
        EXPECT_TRUE(samePixels(off, plain)) << "switch off: the mask plays no part, mode " << mode;

        settings.KeepAlpha = true;
        TBitmap kept = source;
        ConvertPicture(kept, mask, settings);
        TBitmap overWhite = source;
        CompositeOverWhite(overWhite, mask);
        ConvertPicture(overWhite, settings);
        EXPECT_TRUE(samePixels(kept, overWhite)) << "mode " << mode;

        // An opaque picture has no mask: nothing to composite.
        TBitmap opaque = source;
        // An empty TBitmap as the mask means the picture is opaque, so nothing is composited.
        ConvertPicture(opaque, TBitmap(), settings);
        EXPECT_TRUE(samePixels(opaque, plain)) << "mode " << mode;
    }
}
