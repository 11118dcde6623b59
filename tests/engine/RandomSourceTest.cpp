#include "engine/RandomSource.h"

#include <gtest/gtest.h>

using namespace mottel;

namespace {

TEST(RandomSourceTest, FirstDrawsFromZero)
{
    ResetRandom();
    EXPECT_EQ(NextRandom(), 0x1p-32);
    EXPECT_EQ(NextRandom(), 134775814 * 0x1p-32);
    EXPECT_EQ(NextRandom(), 3698175007 * 0x1p-32);
    EXPECT_EQ(NextRandom(), 870078620 * 0x1p-32);
    EXPECT_EQ(RandomState, 870078620u);
    EXPECT_DOUBLE_EQ(134775814 * 0x1p-32, 0.031379939522594213);
    EXPECT_DOUBLE_EQ(3698175007 * 0x1p-32, 0.8610484672244638);
    EXPECT_DOUBLE_EQ(870078620 * 0x1p-32, 0.20258096512407064);
}

TEST(RandomSourceTest, StepWrapsModulo2To32AndStaysBelowOne)
{
    RandomState = 0xFFFFFFFFu;
    EXPECT_EQ(NextRandom(), RandomFraction(0xFFFFFFFFu * RandomMultiplier + 1u));
    EXPECT_LT(RandomFraction(0xFFFFFFFFu), 1.0);
    // The state before 0 in the sequence: multiplying by the inverse of the multiplier.
    std::uint32_t inverse = 1;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - RandomMultiplier * inverse;
    RandomState = (0u - 1u) * inverse;
    EXPECT_EQ(NextRandom(), 0.0);
}

TEST(RandomSourceTest, ClockSeedsDiffer)
{
    SeedFromClock();
    const std::uint32_t first = RandomState;
    std::uint32_t later = first;
    for (int i = 0; i < 1000 && later == first; ++i) {
        SeedFromClock();
        later = RandomState;
    }
    EXPECT_NE(first, later);
    ResetRandom();
    EXPECT_EQ(RandomState, 0u);
}

} // namespace
