/*
 * Checks the engine's colour primitives against fixed cases: TRgb's clamping setters and its
 * packed-colour split, the default and given TDotColors palettes, and the blue-green-red byte
 * order of LoadPixel and StorePixel. The luminance and level tests pin exact double results,
 * including colours near a half, where the extended-precision product decides the level. One test
 * walks all 2^24 colours through WeightedSum and PixelLevels. In x87 builds, results are also
 * compared with TX87Steps, and a control-word test runs a conversion under a changed precision and
 * rounding mode.
 */
#include "engine/Rgblib.h"
#include "engine/EngineSteps.h"
#include "engine/ExtendedPrecisionScope.h"
#include "engine/ImageEffect.h"
#include "engine/LuminanceKernel.h"
#include "platform/Bitmap.h"

#include "TestRasters.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

using namespace mottel;
using mottel::test::Rgb;

namespace {

TEST(TRgbTest, SettersHoldEveryChannelTo0To255)
{
    const struct {
        std::int32_t value, stored;
    } cases[] = {{-5, 0}, {300, 255}, {255, 255}, {0, 0}, {128, 128}, {INT_MIN, 0}, {INT_MAX, 255}};
    for (const auto& c : cases) {
        TRgb color;
        color.SetR(c.value);
        color.SetG(c.value);
        color.SetB(c.value);
        EXPECT_EQ(color.R(), c.stored) << c.value;
        EXPECT_EQ(color.G(), c.stored) << c.value;
        EXPECT_EQ(color.B(), c.stored) << c.value;
    }
    EXPECT_EQ(TRgb().GetColor(), 0);
}

TEST(TRgbTest, SetColorSplitsBlueFirstAndSaturates)
{
    const struct {
        std::int32_t value, r, g, b, color;
    } cases[] = {
        {0x00FF8040, 0x40, 0x80, 0xFF, 0x00FF8040},
        {0x12345678, 0x78, 0x56, 0xFF, 0x00FF5678}, // blue saturates from 0x1234
        {-1, 0, 0, 0, 0},
        {static_cast<std::int32_t>(0x8000000F), 0, 0, 0, 0},
        {0x00FFFFFF, 255, 255, 255, 0x00FFFFFF},
    };
    for (const auto& c : cases) {
        TRgb color;
        color.SetColor(c.value);
        EXPECT_EQ(color.R(), c.r) << std::hex << c.value;
        EXPECT_EQ(color.G(), c.g) << std::hex << c.value;
        EXPECT_EQ(color.B(), c.b) << std::hex << c.value;
        EXPECT_EQ(color.GetColor(), c.color) << std::hex << c.value;
    }
}

TEST(TDotColorsTest, StartsWithBlackWhiteAndTwoGreys)
{
    const TDotColors colors;
    EXPECT_EQ(colors.Black().GetColor(), 0x000000);
    EXPECT_EQ(colors.White().GetColor(), 0xFFFFFF);
    EXPECT_EQ(colors.Gray1().GetColor(), 0x555555);
    EXPECT_EQ(colors.Gray2().GetColor(), 0xAAAAAA);
}

TEST(TDotColorsTest, TakesColourValuesDarkestRoleFirstAsSetColorDoes)
{
    // Entries go in order to Black, Gray1, Gray2 and White under SetColor's rules: -5 becomes
    // black, and 0x1FFFFFF saturates its blue to give white.
    const TDotColors colors({0x0000FF, 0x00FF00, -5, 0x1FFFFFF});
    EXPECT_EQ(colors.Black().GetColor(), 0x0000FF);
    EXPECT_EQ(colors.Gray1().GetColor(), 0x00FF00);
    EXPECT_EQ(colors.Gray2().GetColor(), 0x000000);
    EXPECT_EQ(colors.White().GetColor(), 0xFFFFFF);
}

TEST(PixelTest, LoadAndStoreKeepTheBlueGreenRedOrder)
{
    const std::uint8_t pixel[3] = {10, 20, 30};
    TRgb color;
    LoadPixel(color, pixel);
    EXPECT_EQ(color.B(), 10);
    EXPECT_EQ(color.G(), 20);
    EXPECT_EQ(color.R(), 30);
    // Red is the colour value's low byte, so 0x332211 stores blue 0x33 in byte 0.
    color.SetColor(0x00332211);
    std::uint8_t stored[3] = {};
    StorePixel(color, stored);
    EXPECT_EQ(stored[0], 0x33);
    EXPECT_EQ(stored[1], 0x22);
    EXPECT_EQ(stored[2], 0x11);
}

TEST(LuminanceTest, NamedColoursGiveTheirExactValues)
{
    EXPECT_EQ(LuminanceOf(255, 255, 255), 1.0);
    EXPECT_EQ(LuminanceOf(0, 0, 0), 0.0);
    EXPECT_EQ(LuminanceOf(128, 128, 128), 0.5019607843137255);
    EXPECT_EQ(LuminanceOf(255, 0, 0), 0.299);
    EXPECT_EQ(LuminanceOf(0, 255, 0), 0.587);
    EXPECT_EQ(LuminanceOf(0, 0, 255), 0.114);
    TRgb red;
    red.SetR(255);
    EXPECT_EQ(red.Luminance(), 0.299);
}

TEST(LuminanceTest, EveryGreyIsItsOwnLevel)
{
    for (int v = 0; v <= 255; ++v) {
        // Every grey's luminance is exactly v/255.0, and its level is v.
        EXPECT_EQ(LuminanceOf(v, v, v), v / 255.0) << v;
        EXPECT_EQ(LevelOf(LuminanceOf(v, v, v)), v) << v;
    }
}

TEST(LuminanceTest, ColoursOnAHalfRoundAsTheExtendedPrecisionSays)
{
    // In doubles throughout, these two would round the other way (12 and 28).
    const auto doubleOnlyLevel = [](int r, int g, int b) {
        // Each channel's term is divided by 255 and the terms are summed, all in doubles, then the
        // sum is scaled back by 255.
        const double lum = r * 0.299 / 255 + g * 0.587 / 255 + b * 0.114 / 255;
        return static_cast<int>(std::nearbyint(lum * 255));
    };
    ASSERT_EQ(doubleOnlyLevel(4, 16, 8), 12);
    ASSERT_EQ(doubleOnlyLevel(0, 0, 250), 28);
    EXPECT_EQ(LevelOf(LuminanceOf(4, 16, 8)), 11);
    EXPECT_EQ(LevelOf(LuminanceOf(0, 0, 250)), 29);
    // Exact halves go to the even neighbour, up or down.
    EXPECT_EQ(LevelOf(0.5), 128);
    // 0.5 × 255 = 127.5 goes up to 128, while 1.5 × 255 = 382.5 goes down to 382.
    EXPECT_EQ(LevelOf(1.5), 382);
}

// The fast conversions rest on this: the weighted sum lies within LevelErrorBound of the exact
// luminance for every colour, and gives every colour the exact level. Where the x87 unit exists
// the engine's luminance and level of every colour are also held against it, bit for bit: the
// software form of the engine is tested here.
TEST(LuminanceKernelTest, WeightedSumAgreesWithLuminanceForEveryColour)
{
    PixelLevels levels;
    long double largestError = 0;
    // The loop index keeps red in its low byte and blue in its high byte, while the pixel array is
    // stored blue first, as the bitmap holds it.
    for (int color = 0; color < (1 << 24); ++color) {
        const int r = color & 255, g = (color >> 8) & 255, b = color >> 16;
        const std::uint8_t pixel[3] = {std::uint8_t(b), std::uint8_t(g), std::uint8_t(r)};
        const double lum = LuminanceOf(r, g, b);
        const std::int32_t sum = WeightedSum(r, g, b);
        // The weighted sum is compared in thousandths of a level, sum / 1000 against lum × 255,
        // and the largest gap over all colours is kept.
        largestError = std::max(largestError, std::fabs(static_cast<long double>(lum) * 255 - sum / 1000.0L));
        const std::int32_t level = levels(pixel, sum);
        // FAIL() ends the test at the first wrong level, so one fault does not produce millions of
        // reports.
        if (level != LevelOf(lum))
            FAIL() << "level of " << r << ", " << g << ", " << b;
#if MOTTEL_X87_LONG_DOUBLE
        // Comparing bit patterns catches a difference in the last bit or in the sign of zero.
        if (std::bit_cast<std::uint64_t>(lum) != std::bit_cast<std::uint64_t>(TX87Steps::Luminance(r, g, b))
            || level != TX87Steps::Level(lum))
            FAIL() << "luminance or level of " << r << ", " << g << ", " << b << " differs from the x87 unit's";
#endif
    }
    EXPECT_LT(static_cast<double>(largestError), LevelErrorBound);
}

TEST(LuminanceTest, LevelThresholdIsTheLevelOver255AtExtendedPrecision)
{
    EXPECT_EQ(LevelThreshold(128), 0.5019607843137255);
    EXPECT_EQ(LevelThreshold(255), 1.0);
    EXPECT_EQ(LevelThreshold(0), 0.0);
    // Levels from -255 to 256 must survive the trip through LevelThreshold and back through
    // LevelOf.
    for (int level = -255; level <= 256; ++level) {
        EXPECT_EQ(LevelOf(LevelThreshold(level)), level);
#if MOTTEL_X87_LONG_DOUBLE
        EXPECT_EQ(LevelThreshold(level), TX87Steps::DivideBy255(level)) << level;
#endif
    }
}

#if MOTTEL_X87_LONG_DOUBLE
TEST(ExtendedPrecisionTest, ProcessRunsAtExtendedPrecisionRoundingToNearest)
{
    EXPECT_TRUE(ExtendedPrecisionActive());
}

TEST(ExtendedPrecisionTest, ConversionsHoldTheirPrecisionWhateverTheProcessSet)
{
    fpu_control_t original;
    _FPU_GETCW(original);
    // Clears the precision and rounding fields (bits 8–11), then sets 53-bit precision with
    // rounding toward zero, a mode that differs from round-to-nearest extended precision in both
    // fields.
    fpu_control_t doubleTowardZero = static_cast<fpu_control_t>((original & ~0xF00) | _FPU_DOUBLE | _FPU_RC_ZERO);
    _FPU_SETCW(doubleTowardZero);
    TBitmap picture = test::pictureOf(2, 1, {{4, 16, 8}, {0, 0, 250}});
    DrawMonoTone(picture);
    fpu_control_t after;
    _FPU_GETCW(after);
    // The original word is restored before any check, so gtest's reporting and later tests run in
    // the original mode.
    _FPU_SETCW(original);
    // The word read after the conversion equals the one set before it: DrawMonoTone leaves the
    // caller's mode as it found it.
    EXPECT_EQ(after, doubleTowardZero);
    // The levels are still 11 and 29, the extended-precision results for these two colours,
    // despite the changed mode.
    EXPECT_EQ(test::pixelAt(picture, 0, 0), (Rgb{11, 11, 11}));
    EXPECT_EQ(test::pixelAt(picture, 1, 0), (Rgb{29, 29, 29}));
}
#endif

} // namespace
