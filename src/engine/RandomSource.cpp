/*
 * Keeps each thread's generator state and the calls that step it, seed it from the steady clock or
 * reset it to 0.
 */
#include "engine/RandomSource.h"

#include <chrono>

namespace mottel {

thread_local std::uint32_t RandomState = 0;

double NextRandom()
{
    // Steps before reading, so the first draw after ResetRandom is 2^-32.
    RandomState = NextRandomState(RandomState);
    return RandomFraction(RandomState);
}

std::uint32_t ClockSeed()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // Only the tick count's low 32 bits are kept.
    return static_cast<std::uint32_t>(ticks);
}

void SeedFromClock()
{
    RandomState = ClockSeed();
}

void ResetRandom()
{
    RandomState = 0;
}

} // namespace mottel
