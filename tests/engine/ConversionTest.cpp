/*
 * Checks the picture conversions (the fixed and automatic black-and-white threshold, the two- and
 * four-colour error diffusions and the monotone grey) in two ways: against small pictures whose
 * every output pixel is written out, and against the step-by-step reference versions. Pictures
 * come from the TestRasters helpers and are compared pixel by pixel. Every conversion draws with
 * the colours in Colors. The diffusion tests also read the shared generator state RandomState, so
 * each test either sets it just before the conversion it checks or reads it right after.
 */
#include "engine/ImageEffect.h"
#include "engine/RandomSource.h"
#include "platform/Bitmap.h"

#include "ReferenceEffect.h"
#include "TestRasters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>

using namespace mottel;
using namespace mottel::test;

namespace {

// Turns a TRgb into the helpers' Rgb, so expected colours compare directly with what pixelsOf
// returns.
Rgb rgbOf(const TRgb& color)
{
    return {color.R(), color.G(), color.B()};
}

// Every test draws with these colours, and the four Rgb copies below are what output pixels are
// checked against.
const TDotColors Colors = oddColors();
const Rgb Black = rgbOf(Colors.Black());
const Rgb Gray1 = rgbOf(Colors.Gray1());
const Rgb Gray2 = rgbOf(Colors.Gray2());
const Rgb White = rgbOf(Colors.White());

Rgb grey(int v)
{
    return {v, v, v};
}

using Conversion = std::function<void(TBitmap&)>;

// Built once on first call and shared by the tests that loop over all conversions. AutoThreshold's
// returned threshold is dropped here, so only what it does to the bitmap is checked.
const std::vector<std::pair<std::string, Conversion>>& everyConversion()
{
    static const std::vector<std::pair<std::string, Conversion>> conversions{
        {"DrawSimple2", [](TBitmap& b) { DrawSimple2(b, Colors, 0.5); }},
        {"AutoThreshold", [](TBitmap& b) { AutoThreshold(b); }},
        {"DrawColor2", [](TBitmap& b) { DrawColor2(b, Colors, false); }},
        {"DrawColor4", [](TBitmap& b) { DrawColor4(b, Colors, false); }},
        {"DrawMonoTone", [](TBitmap& b) { DrawMonoTone(b); }},
    };
    return conversions;
}

TEST(ConversionTest, PicturesWithoutPixelsOnlyBecome24Bit)
{
    for (const auto& [name, convert] : everyConversion())
        for (const auto& [width, height, format] : EmptyPictures) {
            SCOPED_TRACE(name + " on " + std::to_string(width) + " x " + std::to_string(height));
            TBitmap bitmap;
            bitmap.SetPixelFormat(format);
            bitmap.SetSize(width, height);
            // A nonzero start shows whether a conversion touches the generator even when there are
            // no pixels to draw.
            RandomState = 12345;
            convert(bitmap);
            EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit) << name;
            EXPECT_EQ(bitmap.Width(), width) << name;
            EXPECT_EQ(bitmap.Height(), height) << name;
            // With the random switch off, the diffusions still set the generator to 0 whether or
            // not there are pixels. The grey-row test below relies on the same start when it
            // counts eight draws from state 0.
            if (name.starts_with("DrawColor")) {
                EXPECT_EQ(RandomState, 0u) << name;
            }
        }
    // A default bitmap has no pixels and gives threshold 0, the same value a single pixel gets
    // below.
    TBitmap empty;
    EXPECT_EQ(AutoThreshold(empty), 0.0);
}

TEST(ConversionTest, OtherPixelFormatsAreConvertedFirst)
{
    TBitmap paletted;
    paletted.SetPixelFormat(TPixelFormat::pf8bit);
    paletted.SetSize(7, 3);
    // Indices 37 * (x + 7y) wrap at 256, so the 21 pixels spread over many indices: x = 6, y = 1
    // gives 481, stored as 225.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            paletted.ScanLine(y)[x] = static_cast<std::uint8_t>(37 * (x + 7 * y));
    for (const auto& [name, convert] : everyConversion()) {
        TBitmap direct = paletted;
        TBitmap via24 = paletted;
        // Converting to 24 bits by hand first must give the same pixels, so a conversion's own
        // format change adds nothing else.
        via24.SetPixelFormat(TPixelFormat::pf24bit);
        convert(direct);
        convert(via24);
        EXPECT_TRUE(samePixels(direct, via24)) << name;
    }
}

TEST(AutoThresholdTest, OnePixelGivesZeroAndTurnsWhite)
{
    TBitmap one = uniformPicture(1, 1, grey(77));
    const double threshold = AutoThreshold(one);
    // A single pixel has nothing to split from, and threshold 0 sends every luminance, grey 77
    // included, to white.
    EXPECT_EQ(threshold, 0.0);
    DrawSimple2(one, Colors, threshold);
    EXPECT_EQ(pixelAt(one, 0, 0), White);
}

TEST(AutoThresholdTest, UniformPictureGetsTheNextLevelAndTurnsBlack)
{
    // Pure red shows that the level comes from the luminance, not from any one channel.
    for (const Rgb color : {grey(0), grey(10), grey(128), grey(255), Rgb{255, 0, 0}}) {
        TBitmap picture = uniformPicture(3, 2, color);
        const double threshold = AutoThreshold(picture);
        const int level = LevelOf(LuminanceOf(color.r, color.g, color.b));
        // The threshold lies one level above the only level present, so every pixel falls below it
        // and turns black. For example, grey 128 gives 129 / 255.
        EXPECT_EQ(threshold, (level + 1) / 255.0) << level;
        DrawSimple2(picture, Colors, threshold);
        for (const Rgb& pixel : pixelsOf(picture))
            EXPECT_EQ(pixel, Black);
    }
}

TEST(AutoThresholdTest, HalfDarkHalfBrightSplitsAfterTheDarkLevel)
{
    std::vector<Rgb> pixels;
    // Fifty pixels at level 10 alternate with fifty at level 200. The threshold lands right after
    // the dark level, at 11 / 255, so the dark half goes black and the bright half goes white.
    for (int i = 0; i < 100; ++i)
        pixels.push_back(i % 2 ? grey(200) : grey(10));
    TBitmap picture = pictureOf(10, 10, pixels);
    const double threshold = AutoThreshold(picture);
    EXPECT_EQ(threshold, 11 / 255.0);
    DrawSimple2(picture, Colors, threshold);
    const std::vector<Rgb> result = pixelsOf(picture);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(result[i], i % 2 ? White : Black) << i;
}

TEST(DrawSimple2Test, ThresholdZeroIsAllWhiteAndOneLeavesOnlyPureWhite)
{
    const TBitmap noise = texturedPicture(Texture::Noise, 31, 7, 1);
    TBitmap zero = noise;
    // No luminance lies below threshold 0.
    DrawSimple2(zero, Colors, 0.0);
    for (const Rgb& pixel : pixelsOf(zero))
        EXPECT_EQ(pixel, White);

    // At 255 / 255 only full luminance stays white, so grey 254 and (255, 255, 254), one short in
    // blue, both turn black.
    TBitmap one = pictureOf(3, 1, {grey(255), grey(254), Rgb{255, 255, 254}});
    DrawSimple2(one, Colors, 255 / 255.0);
    EXPECT_EQ(pixelsOf(one), (std::vector<Rgb>{White, Black, Black}));
}

// Every threshold the program can pass (manual ones as i / 255.0, automatic ones formed at
// extended precision), and thresholds on and next to the luminance of each pixel, on every grey
// and on colours of whole and half levels.
TEST(DrawSimple2Test, ThresholdsOnAndNextToTheLuminanceAgreeWithPlainVersion)
{
    // A fixed seed keeps the coloured pixels the same on every run.
    std::mt19937 random(5);
    std::vector<Rgb> pixels;
    for (int v = 0; v <= 255; ++v)
        pixels.push_back(grey(v));
    for (const int remainder : {0, 500})
        for (const Rgb& c : colorsWithRemainder(remainder, 100, random))
            pixels.push_back(c);
    std::vector<double> thresholds;
    // i runs to 256, so one threshold of each kind lies above the top level (256 / 255, past 1).
    for (int i = 0; i <= 256; ++i) {
        thresholds.push_back(i / 255.0);
        thresholds.push_back(LevelThreshold(i));
    }
    for (const Rgb& c : pixels) {
        const double lum = LuminanceOf(c.r, c.g, c.b);
        // nextafter toward 0 and toward 2 gives the doubles just below and just above each
        // luminance, the edge where that pixel changes colour.
        thresholds.insert(thresholds.end(), {lum, std::nextafter(lum, 0.0), std::nextafter(lum, 2.0)});
    }
    // All pixels sit on one row, so each threshold needs only one conversion to cover every case.
    const TBitmap source = pictureOf(static_cast<int>(pixels.size()), 1, pixels);
    for (const double threshold : thresholds) {
        TBitmap fast = source;
        TBitmap plain = source;
        DrawSimple2(fast, Colors, threshold);
        reference::DrawSimple2(plain, Colors, threshold);
        // ASSERT stops at the first threshold that disagrees instead of reporting every one after
        // it.
        ASSERT_TRUE(samePixels(fast, plain)) << threshold;
    }
}

TEST(DrawColor2Test, PureRowsStayPure)
{
    // Pure white (switch off) and pure black (switch on) must come out unchanged.
    TBitmap white = uniformPicture(50, 2, grey(255));
    DrawColor2(white, Colors, false);
    for (const Rgb& pixel : pixelsOf(white))
        EXPECT_EQ(pixel, White);
    TBitmap black = uniformPicture(50, 2, grey(0));
    DrawColor2(black, Colors, true);
    for (const Rgb& pixel : pixelsOf(black))
        EXPECT_EQ(pixel, Black);
}

TEST(DrawColor2Test, TopLeftPixelIsBlackOnlyWhenPureBlack)
{
    // Only exact black gives a black dot: (0, 0, 1) and grey 1 already turn white as a lone pixel.
    for (const Rgb color : {grey(0), Rgb{0, 0, 1}, grey(1), grey(128), grey(255)}) {
        TBitmap picture = uniformPicture(1, 1, color);
        DrawColor2(picture, Colors, false);
        EXPECT_EQ(pixelAt(picture, 0, 0), color == grey(0) ? Black : White) << color.b;
    }
}

TEST(DrawColor2Test, GreyRowsRestartTheirErrorButNotTheRandomSequence)
{
    // The second row's error sums start at 127 again, as the first row's did, yet its dots differ
    // because the generator keeps running. That is one draw per pixel, eight in all from state 0.
    const TBitmap source = uniformPicture(4, 2, grey(128));
    TBitmap fast = source;
    DrawColor2(fast, Colors, false);
    EXPECT_EQ(pixelsOf(fast), (std::vector<Rgb>{White, Black, Black, White, White, Black, White, Black}));
    std::uint32_t stateAfterEightDraws = 0;
    for (int i = 0; i < 8; ++i)
        stateAfterEightDraws = NextRandomState(stateAfterEightDraws);
    EXPECT_EQ(RandomState, stateAfterEightDraws);

    TBitmap plain = source;
    std::vector<int> errorSums;
    // The reference records each pixel's error sum, which shows the restart at the second row.
    reference::DrawColor2(plain, Colors, &errorSums);
    EXPECT_EQ(errorSums, (std::vector<int>{127, -1, -129, -2, 127, -1, 126, -2}));
    EXPECT_TRUE(samePixels(fast, plain));
}

TEST(DrawColor2Test, SwitchOffRepeatsThePatternAfterARandomRun)
{
    const TBitmap source = texturedPicture(Texture::Gradient, 40, 9, 2);
    TBitmap first = source, random = source, second = source;
    DrawColor2(first, Colors, false);
    // The run with the switch off that follows must not depend on the state this random run leaves
    // behind.
    DrawColor2(random, Colors, true);
    DrawColor2(second, Colors, false);
    EXPECT_TRUE(samePixels(first, second));
    for (const Rgb& pixel : pixelsOf(random))
        EXPECT_TRUE(pixel == Black || pixel == White);
}

TEST(DrawColor2Test, SameColourForBothRolesGivesAUniformPicture)
{
    TDotColors colors;
    // With White set to 0x000000 the test expects both roles to draw grey 0, so no pixel can
    // differ.
    colors.White().SetColor(0x000000);
    TBitmap picture = texturedPicture(Texture::Noise, 20, 5, 3);
    DrawColor2(picture, colors, false);
    for (const Rgb& pixel : pixelsOf(picture))
        EXPECT_EQ(pixel, grey(0));
}

TEST(DrawColor4Test, GreyRowFallsIntoBandsAndGaps)
{
    // Grey 128 lies between Gray1's level 85 and Gray2's level 170, so the row uses only those two
    // members, in the order set by the error sums 42, -1, -44, -2.
    TBitmap fast = uniformPicture(4, 1, grey(128));
    DrawColor4(fast, Colors, false);
    EXPECT_EQ(pixelsOf(fast), (std::vector<Rgb>{Gray2, Gray1, Gray1, Gray2}));

    TBitmap plain = uniformPicture(4, 1, grey(128));
    std::vector<int> errorSums;
    reference::DrawColor4(plain, Colors, &errorSums);
    EXPECT_EQ(errorSums, (std::vector<int>{42, -1, -44, -2}));
    EXPECT_TRUE(samePixels(fast, plain));
}

TEST(DrawColor4Test, TheFourLevelsReproduceTheirMembers)
{
    // Each member's own level leaves no error, so with the switch on or off every pixel stays on
    // that member.
    const std::pair<int, Rgb> levels[] = {{0, Black}, {85, Gray1}, {170, Gray2}, {255, White}};
    for (const auto& [level, member] : levels)
        for (const bool isRandom : {false, true}) {
            TBitmap picture = uniformPicture(30, 3, grey(level));
            DrawColor4(picture, Colors, isRandom);
            for (const Rgb& pixel : pixelsOf(picture))
                EXPECT_EQ(pixel, member) << level << (isRandom ? " random" : "");
        }
    TBitmap plain = uniformPicture(30, 1, grey(85));
    std::vector<int> errorSums;
    // The reference confirms that the error sum stays 0 all along a row at level 85.
    reference::DrawColor4(plain, Colors, &errorSums);
    EXPECT_EQ(errorSums, std::vector<int>(30, 0));
}

TEST(DrawColor4Test, TopLeftPixelFollowsItsBand)
{
    // A lone pixel takes the member whose band holds its level: 20 already goes to Gray1, 128 to
    // Gray2 and 200 to White.
    const std::pair<int, Rgb> cases[] = {{0, Black},   {20, Gray1},  {85, Gray1}, {128, Gray2},
                                         {170, Gray2}, {200, White}, {255, White}};
    for (const auto& [level, member] : cases) {
        TBitmap picture = uniformPicture(1, 1, grey(level));
        DrawColor4(picture, Colors, false);
        EXPECT_EQ(pixelAt(picture, 0, 0), member) << level;
        // One pixel leaves the generator at state 1, whatever its level.
        EXPECT_EQ(RandomState, 1u);
    }
}

TEST(DrawMonoToneTest, EveryPixelBecomesTheGreyOfItsLevel)
{
    // Pure red, green and blue come first, then two colours that sit on rounding edges, then every
    // grey.
    std::vector<Rgb> pixels{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {4, 16, 8}, {0, 0, 250}};
    for (int v = 0; v <= 255; ++v)
        pixels.push_back(grey(v));
    TBitmap picture = pictureOf(static_cast<int>(pixels.size()), 1, pixels);
    DrawMonoTone(picture);
    const std::vector<Rgb> result = pixelsOf(picture);
    // The expected greys match rounding 0.299 R + 0.587 G + 0.114 B. Red gives 76.245, so 76;
    // green gives 149.685, so 150; blue gives 29.07, so 29. In decimal (4, 16, 8) is exactly 11.5
    // and (0, 0, 250) is 28.5, so the binary value decides which way they round.
    EXPECT_EQ(result[0], grey(76));
    EXPECT_EQ(result[1], grey(150));
    EXPECT_EQ(result[2], grey(29));
    EXPECT_EQ(result[3], grey(11)); // just below 11.5 at extended precision
    EXPECT_EQ(result[4], grey(29)); // just above 28.5
    // A grey keeps its own level.
    for (int v = 0; v <= 255; ++v)
        EXPECT_EQ(result[5 + v], grey(v));
}

// The fast kernels against the step-by-step versions.
class AgreesWithPlainVersion : public testing::TestWithParam<PictureCase> {
protected:
    TBitmap source() const
    {
        const auto [texture, width, height] = GetParam();
        // The seed depends on the width, so cases of different widths get different pixels.
        return texturedPicture(texture, width, height, 1234u + static_cast<unsigned>(width));
    }

    // Both copies start from the same source, and any difference between the outputs fails with
    // the given label.
    void expectSame(const std::function<void(TBitmap&)>& fast, const std::function<void(TBitmap&)>& plain,
                    const std::string& what) const
    {
        TBitmap a = source();
        TBitmap b = source();
        fast(a);
        plain(b);
        EXPECT_TRUE(samePixels(a, b)) << what;
    }
};

TEST_P(AgreesWithPlainVersion, DrawSimple2AtEveryKindOfThreshold)
{
    TBitmap picture = source();
    // Besides ordinary values, the list holds out-of-range thresholds (-0.5, 256 / 255, 2.0) and
    // NaN, where the two versions must still agree. It also holds the reference's automatic
    // threshold for this picture.
    std::vector<double> thresholds{0.0,
                                   1.0,
                                   1 / 255.0,
                                   11 / 255.0,
                                   128 / 255.0,
                                   254 / 255.0,
                                   256 / 255.0,
                                   0.5,
                                   -0.5,
                                   2.0,
                                   LuminanceOf(4, 16, 8),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   reference::AutoThreshold(picture)};
    for (const double threshold : thresholds)
        expectSame([&](TBitmap& b) { DrawSimple2(b, Colors, threshold); },
                   [&](TBitmap& b) { reference::DrawSimple2(b, Colors, threshold); }, std::to_string(threshold));
}

TEST_P(AgreesWithPlainVersion, AutoThreshold)
{
    // Each version gets its own copy, so a change either makes to its bitmap cannot affect the
    // other.
    TBitmap a = source();
    TBitmap b = source();
    EXPECT_EQ(AutoThreshold(a), reference::AutoThreshold(b));
}

TEST_P(AgreesWithPlainVersion, RandomDiffusions)
{
    expectSame([](TBitmap& b) { DrawColor2(b, Colors, false); }, [](TBitmap& b) { reference::DrawColor2(b, Colors); },
               "DrawColor2");
    // Records the generator state the fast DrawColor4 leaves, taken from a run of its own.
    const std::uint32_t stateAfterFast = [&] {
        TBitmap b = source();
        DrawColor4(b, Colors, false);
        return RandomState;
    }();
    expectSame([](TBitmap& b) { DrawColor4(b, Colors, false); }, [](TBitmap& b) { reference::DrawColor4(b, Colors); },
               "DrawColor4");
    // expectSame calls the plain DrawColor4 last, so this compares the state each version leaves.
    EXPECT_EQ(stateAfterFast, RandomState);
}

TEST_P(AgreesWithPlainVersion, DrawMonoTone)
{
    expectSame([](TBitmap& b) { DrawMonoTone(b); }, [](TBitmap& b) { reference::DrawMonoTone(b); }, "DrawMonoTone");
}

// Covers a 257-wide case just past 256 and a single-column case. The name generator gives each
// case a readable test name.
INSTANTIATE_TEST_SUITE_P(Pictures, AgreesWithPlainVersion,
                         testing::Values(PictureCase{Texture::Noise, 301, 97}, PictureCase{Texture::FewColors, 257, 61},
                                         PictureCase{Texture::Gradient, 640, 48},
                                         PictureCase{Texture::FewColors, 1, 40}),
                         [](const auto& info) { return pictureCaseName(info.param); });

} // namespace
