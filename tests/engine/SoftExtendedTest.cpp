// Worked examples of the software extended arithmetic; they hold on every machine.

#include "engine/SoftExtended.h"
#include "engine/EngineSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace mottel {
namespace {

constexpr std::uint64_t IntegerBit = std::uint64_t{1} << 63;

TSoftExtended value(bool negative, std::int32_t exponent, std::uint64_t significand)
{
    return TSoftExtended::FromParts(negative, exponent, significand);
}

void expectBits(const TSoftExtended& actual, const TSoftExtended& expected)
{
    EXPECT_EQ(actual.Negative(), expected.Negative());
    EXPECT_EQ(actual.Exponent(), expected.Exponent());
    EXPECT_EQ(actual.Significand(), expected.Significand());
}

// 1 + k units in the last place: the value k × 2^-63 above 1.
TSoftExtended onePlusUnits(std::uint64_t units)
{
    return value(false, 0, IntegerBit + units);
}

// The weights are the nearest 64-bit values to their decimals: |significand × 1000 - d × 2^(63 -
// exponent)| is at most half a unit, i.e. 500 in these terms.
TEST(SoftExtendedWeights, AreTheNearestValuesToTheirDecimals)
{
    struct TWeight {
        TSoftExtended weight;
        unsigned thousandths;
    };
    for (const TWeight& entry :
         {TWeight{SoftRedWeight, 299}, TWeight{SoftGreenWeight, 587}, TWeight{SoftBlueWeight, 114}}) {
        const unsigned __int128 scaled = static_cast<unsigned __int128>(entry.weight.Significand()) * 1000;
        const unsigned __int128 exact = static_cast<unsigned __int128>(entry.thousandths)
                                        << (63 - entry.weight.Exponent());
        const unsigned __int128 distance = scaled > exact ? scaled - exact : exact - scaled;
        EXPECT_LT(distance, 500u) << entry.thousandths;
    }
    expectBits(SoftLevelScale, value(false, 7, 0xFF00000000000000));
}

TEST(SoftExtendedRounding, HandWorkedCases)
{
    const TSoftExtended one(std::int32_t{1});
    const TSoftExtended halfUnit = value(false, -64, IntegerBit);      // 2^-64, half a unit of 1
    const TSoftExtended quarterUnit = value(false, -65, IntegerBit);   // 2^-65
    const TSoftExtended allOnes = value(false, 63, ~std::uint64_t{0}); // 2^64 - 1

    expectBits(one + halfUnit, one);                                 // tie, stays even
    expectBits(onePlusUnits(1) + halfUnit, onePlusUnits(2));         // tie, up to even
    expectBits(one + halfUnit + quarterUnit, one);                   // each step a tie or below
    expectBits(one - quarterUnit, one);                              // tie below 1 goes up to even 1
    expectBits(one - halfUnit, value(false, -1, ~std::uint64_t{0})); // exact: 1 - 2^-64
    expectBits(onePlusUnits(1) - one, value(false, -63, IntegerBit));
    expectBits(one - one, TSoftExtended());
    EXPECT_FALSE((one - one).Negative());
    EXPECT_TRUE((TSoftExtended(-0.0) + TSoftExtended(-0.0)).Negative());
    EXPECT_FALSE((TSoftExtended(-0.0) + TSoftExtended(0.0)).Negative());

    expectBits(one / TSoftExtended(std::int32_t{3}), value(false, -2, 0xAAAAAAAAAAAAAAAB));
    expectBits(TSoftExtended(std::int32_t{-2}) / TSoftExtended(std::int32_t{3}), value(true, -1, 0xAAAAAAAAAAAAAAAB));
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1: the 1 falls below half a unit.
    expectBits(allOnes * allOnes, value(false, 127, ~std::uint64_t{1}));
    // (2^64 - 1) + 1/2 is a tie between two odd-even neighbours: up to 2^64.
    expectBits(allOnes + TSoftExtended(0.5), value(false, 64, IntegerBit));
    expectBits(TSoftExtended(std::int32_t{INT32_MIN}), value(true, 31, IntegerBit));
    expectBits(TSoftExtended(std::numeric_limits<double>::denorm_min()), value(false, -1074, IntegerBit));
}

TEST(SoftExtendedRounding, ToDoubleAndToInteger)
{
    // 1 + 2^-53 is a tie at double precision and stays 1; one unit more rounds up.
    EXPECT_EQ(onePlusUnits(std::uint64_t{1} << 10).ToDouble(), 1.0);
    EXPECT_EQ(onePlusUnits((std::uint64_t{1} << 10) + 1).ToDouble(), 1.0 + 0x1p-52);
    EXPECT_EQ(value(true, 0, ~std::uint64_t{0}).ToDouble(), -2.0);
    EXPECT_EQ(value(false, -1075, IntegerBit).ToDouble(), 0.0); // half the smallest subnormal: even
    EXPECT_EQ(value(false, -1075, IntegerBit + 1).ToDouble(), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(value(false, -1023, ~std::uint64_t{0}).ToDouble(), std::numeric_limits<double>::min());
    EXPECT_TRUE(std::signbit(TSoftExtended(-0.0).ToDouble()));

    struct TCase {
        double value;
        std::int64_t rounded;
    };
    for (const TCase& c : {TCase{127.5, 128}, TCase{126.5, 126}, TCase{-2.5, -2}, TCase{-3.5, -4}, TCase{0.5, 0},
                           TCase{0.5000000000000001, 1}, TCase{-0.49, 0}})
        EXPECT_EQ(TSoftExtended(c.value).RoundToInteger(), c.rounded) << c.value;
    // 2^62 + 1/2 and 2^62 + 3/2 use all 64 bits: halves to even at the top of the range.
    EXPECT_EQ(value(false, 62, IntegerBit | 1).RoundToInteger(), std::int64_t{1} << 62);
    EXPECT_EQ(value(true, 62, IntegerBit | 3).RoundToInteger(), -(std::int64_t{1} << 62) - 2);
    EXPECT_EQ(value(true, 63, IntegerBit).RoundToInteger(), INT64_MIN);
}

TEST(SoftExtendedRounding, Comparisons)
{
    const TSoftExtended one(1.0);
    const TSoftExtended justAbove = onePlusUnits(1);
    EXPECT_TRUE(one < justAbove);
    EXPECT_TRUE(justAbove > one);
    EXPECT_FALSE(one == justAbove);
    EXPECT_TRUE(TSoftExtended(0.0) == TSoftExtended(-0.0));
    EXPECT_TRUE(TSoftExtended(-1.0) < TSoftExtended(-0.0));
    EXPECT_TRUE(TSoftExtended(-2.0) < TSoftExtended(-1.0));
    EXPECT_TRUE(TSoftExtended(0x1p-1074) > TSoftExtended(-0.0));
}

// Everything is constexpr: the conversions may fill their tables when compiling.
static_assert(softLuminance(255, 255, 255) == 1.0);
static_assert(softLevel(softLuminance(4, 16, 8)) == 11);
static_assert(softColor4Position(0.5, TSoftBand(0.34, 0.66)) == softColor4Position(0.5, 0.34, 0.66));

// The luminance and level examples that the conversions are checked against.
TEST(SoftExtendedLuminance, Examples)
{
    EXPECT_EQ(softLuminance(0, 0, 0), 0.0);
    EXPECT_EQ(softLuminance(255, 255, 255), 1.0);
    EXPECT_EQ(softLuminance(255, 0, 0), 0.299);
    EXPECT_EQ(softLuminance(0, 255, 0), 0.587);
    EXPECT_EQ(softLuminance(0, 0, 255), 0.114);
    EXPECT_EQ(softLuminance(128, 128, 128), 0.5019607843137255);
    EXPECT_EQ(softLevel(softLuminance(255, 0, 0)), 76);
    EXPECT_EQ(softLevel(softLuminance(0, 255, 0)), 150);
    EXPECT_EQ(softLevel(softLuminance(0, 0, 255)), 29);
    for (int grey = 0; grey <= 255; ++grey) {
        EXPECT_EQ(softLuminance(grey, grey, grey), grey / 255.0) << grey;
        EXPECT_EQ(softLevel(softLuminance(grey, grey, grey)), grey) << grey;
    }
}

// Two colours whose luminance × 255 lies within a hair of a half: the exact product decides.
TEST(SoftExtendedLuminance, LevelsNearAHalfFollowTheExtendedProduct)
{
    struct TCase {
        int red, green, blue;
        int level, doubleOnlyLevel;
    };
    for (const TCase& c : {TCase{4, 16, 8, 11, 12}, TCase{0, 0, 250, 29, 28}}) {
        EXPECT_EQ(softLevel(softLuminance(c.red, c.green, c.blue)), c.level);
        // The same steps held at double precision resolve it the other way.
        double t = c.red * 0.299;
        t = t / 255;
        double u = c.green * 0.587;
        u = u / 255;
        double w = c.blue * 0.114;
        w = w / 255;
        double luminance = t + u;
        luminance = luminance + w;
        const double scaled = luminance * 255;
        EXPECT_EQ(std::nearbyint(scaled), c.doubleOnlyLevel);
    }
}

TEST(SoftExtendedDiffusion, Examples)
{
    // errorSum / 255 + r > lum with errorSum 0 and the first draw 2^-32: black only for black.
    EXPECT_TRUE(softColor2ChoosesBlack(0, 0x1p-32, 0.0));
    EXPECT_FALSE(softColor2ChoosesBlack(0, 0x1p-32, softLuminance(1, 0, 0)));
    // 255 / 255 is exactly 1, -255 / 255 exactly -1.
    EXPECT_EQ(softColor4Error(255), 1.0);
    EXPECT_EQ(softColor4Error(-255), -1.0);
    // A grey of 85 and 170 lies in the gaps below 0.34 and 0.67: the position is negative.
    EXPECT_LT(softColor4Position(softColor4Distance(85 / 255.0, 0.0), 0.34, 0.66), 0.0);
    EXPECT_LT(softColor4Position(softColor4Distance(170 / 255.0, 0.0), 0.67, 1.0), 0.0);
    EXPECT_EQ(softColor4Position(1.0, 0.67, 1.0), 1.0);
    EXPECT_EQ(softColor4Position(0.0, 0.0, 0.33), 0.0);
}

} // namespace
} // namespace mottel
