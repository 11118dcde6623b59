#pragma once

#include <cstdint>

namespace mottel {

// The pseudo-random state, 0 at start. The random conversions reseed it (from the clock, or back
// to 0) before each picture, so a picture converted with the random switch off always gets the
// same dots. Each thread has its own: pictures converted at once on different threads each get
// the dots a lone conversion gives.
extern thread_local std::uint32_t RandomState;

inline constexpr std::uint32_t RandomMultiplier = 134775813; // 0x08088405

// One step of the generator, modulo 2^32.
constexpr std::uint32_t NextRandomState(std::uint32_t state)
{
    return state * RandomMultiplier + 1u;
}

// The state after the given number of steps from state, in as many rounds as the count has bits:
// the step is s -> a s + 1, and k steps are s -> A s + C, whose A and C square up like a power.
// The sequence runs through all 2^32 states, so 2^32 − k steps go back k.
constexpr std::uint32_t JumpRandomState(std::uint32_t state, std::uint64_t steps)
{
    std::uint32_t multiplier = RandomMultiplier; // 2^i steps: s -> multiplier s + increment
    std::uint32_t increment = 1;
    std::uint32_t totalMultiplier = 1; // the steps taken so far
    std::uint32_t totalIncrement = 0;
    for (; steps != 0; steps >>= 1) {
        if ((steps & 1) != 0) {
            totalMultiplier *= multiplier;
            totalIncrement = totalIncrement * multiplier + increment;
        }
        increment = increment * multiplier + increment;
        multiplier *= multiplier;
    }
    return totalMultiplier * state + totalIncrement;
}

// A state read as a fraction of 2^32: exact in a double, in [0, 1).
constexpr double RandomFraction(std::uint32_t state)
{
    return state * 0x1p-32;
}

// Advances the state one step and returns the new state scaled to [0, 1).
double NextRandom();

// A state from a monotonic clock: one that changes between two conversions.
std::uint32_t ClockSeed();

// Sets the state from a monotonic clock, so that each conversion gets a new pattern.
void SeedFromClock();

// Sets the state back to 0.
void ResetRandom();

} // namespace mottel
