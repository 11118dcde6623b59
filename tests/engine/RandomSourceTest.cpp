/*
 * Checks the global generator: the state in RandomState is stepped as state × RandomMultiplier +
 * 1, modulo 2^32. NextRandom returns the new state divided by 2^32, JumpRandomState skips a count
 * of steps at once, and ResetRandom and SeedFromClock set the state.
 */
#include "engine/RandomSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace mottel;

namespace {

TEST(RandomSourceTest, FirstDrawsFromZero)
{
    // ResetRandom leaves the state at 0, so the first step gives 0 × m + 1 = 1, a draw of 2^-32.
    // The second gives m + 1 = 134775814.
    ResetRandom();
    EXPECT_EQ(NextRandom(), 0x1p-32);
    EXPECT_EQ(NextRandom(), 134775814 * 0x1p-32);
    EXPECT_EQ(NextRandom(), 3698175007 * 0x1p-32);
    EXPECT_EQ(NextRandom(), 870078620 * 0x1p-32);
    // The state holds the last value returned, not the next one.
    EXPECT_EQ(RandomState, 870078620u);
    EXPECT_DOUBLE_EQ(134775814 * 0x1p-32, 0.031379939522594213);
    EXPECT_DOUBLE_EQ(3698175007 * 0x1p-32, 0.8610484672244638);
    EXPECT_DOUBLE_EQ(870078620 * 0x1p-32, 0.20258096512407064);
}

TEST(RandomSourceTest, StepWrapsModulo2To32AndStaysBelowOne)
{
    // The product overflows and wraps as unsigned arithmetic, and even the largest state, divided
    // by 2^32, stays below 1.
    RandomState = 0xFFFFFFFFu;
    EXPECT_EQ(NextRandom(), RandomFraction(0xFFFFFFFFu * RandomMultiplier + 1u));
    EXPECT_LT(RandomFraction(0xFFFFFFFFu), 1.0);
    // The state before 0 in the sequence: multiplying by the inverse of the multiplier.
    std::uint32_t inverse = 1;
    // The multiplier is odd, so 1 is its inverse modulo 2. Each Newton step doubles the number of
    // correct low bits, and five steps reach 32.
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - RandomMultiplier * inverse;
    // This state s solves s × m + 1 ≡ 0, so the next draw is exactly 0.
    RandomState = (0u - 1u) * inverse;
    EXPECT_EQ(NextRandom(), 0.0);
}

TEST(RandomSourceTest, JumpEqualsThatManySingleSteps)
{
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> counts{0, 1, 2, 3, 1000};
    for (int i = 0; i < 4; ++i)
        counts.push_back(random() % 3000000);
    // Sorting the counts lets one run of single steps serve every count in order, with taken
    // carried from one count to the next.
    std::sort(counts.begin(), counts.end());
    const auto expectJumps = [](std::uint32_t seed, const std::vector<std::uint64_t>& counts) {
        std::uint32_t state = seed;
        std::uint64_t taken = 0;
        for (const std::uint64_t count : counts) {
            for (; taken < count; ++taken)
                state = NextRandomState(state);
            ASSERT_EQ(JumpRandomState(seed, count), state) << seed << " + " << count;
        }
    };
    for (const std::uint32_t seed : {0u, 1u, static_cast<std::uint32_t>(random())})
        expectJumps(seed, counts);
    // Half the period, once: a few seconds of single steps.
    counts.push_back(std::uint64_t{1} << 31);
    expectJumps(0xDEADBEEFu, counts);
}

TEST(RandomSourceTest, JumpRunsThroughAllStatesAndBack)
{
    // The full cycle of 2^32 steps must return to the seed and half of it must not. A jump of
    // count followed by one of period − count must also return to the seed.
    const std::uint64_t period = std::uint64_t{1} << 32;
    for (const std::uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) {
        EXPECT_EQ(JumpRandomState(seed, period), seed);
        EXPECT_NE(JumpRandomState(seed, period / 2), seed);
        for (const std::uint64_t count : {std::uint64_t{1}, std::uint64_t{777}, std::uint64_t{3000000000}})
            EXPECT_EQ(JumpRandomState(JumpRandomState(seed, count), period - count), seed);
    }
}

TEST(RandomSourceTest, ClockSeedsDiffer)
{
    SeedFromClock();
    const std::uint32_t first = RandomState;
    std::uint32_t later = first;
    // Two clock readings can fall in the same tick, so up to 1000 tries are allowed before the
    // seeds must differ.
    for (int i = 0; i < 1000 && later == first; ++i) {
        SeedFromClock();
        later = RandomState;
    }
    EXPECT_NE(first, later);
    // Resetting afterwards puts the state back to 0, so later tests do not depend on the clock.
    ResetRandom();
    EXPECT_EQ(RandomState, 0u);
}

} // namespace
