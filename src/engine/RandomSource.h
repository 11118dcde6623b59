#pragma once

#include <cstdint>

namespace mottel {

// The one pseudo-random state of the process, 0 at start. The random conversions reseed it
// (from the clock, or back to 0) before each picture, so a picture converted with the random
// switch off always gets the same dots.
extern std::uint32_t RandomState;

inline constexpr std::uint32_t RandomMultiplier = 134775813; // 0x08088405

// One step of the generator, modulo 2^32.
constexpr std::uint32_t NextRandomState(std::uint32_t state) { return state * RandomMultiplier + 1u; }

// A state read as a fraction of 2^32: exact in a double, in [0, 1).
constexpr double RandomFraction(std::uint32_t state) { return state * 0x1p-32; }

// Advances the state one step and returns the new state scaled to [0, 1).
double NextRandom();

// Sets the state from a monotonic clock, so that each conversion gets a new pattern.
void SeedFromClock();

// Sets the state back to 0.
void ResetRandom();

} // namespace mottel
