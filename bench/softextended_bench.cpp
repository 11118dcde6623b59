// Extended precision in software against the x87 unit, per pixel of a random picture: the whole
// luminance and level, the same from per-channel tables (as the conversions keep them), and the
// diffusions' per-pixel steps. Compare each Soft benchmark with its Hardware twin of the same
// run; the hardware twins exist only where long double is the x87 format.

#include "engine/EngineSteps.h"
#include "engine/RandomSource.h"
#include "engine/SoftExtended.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using mottel::TSoftExtended;

// 2^18 = 262144 pixels, so the picture below holds 786432 bytes at three per pixel, and
// countPixels reports this many items for each iteration.
constexpr std::size_t PixelCount = std::size_t{1} << 18;

// Blue, green, red, like a row of the picture.
const std::vector<std::uint8_t>& pixels()
{
    // Built once, on the first call, with a fixed seed, so every run and every benchmark sees the
    // same bytes; each byte takes the low eight bits of one draw.
    static const std::vector<std::uint8_t> bytes = [] {
        std::mt19937 random(2024);
        std::vector<std::uint8_t> result(PixelCount * 3);
        for (std::uint8_t& byte : result)
            byte = static_cast<std::uint8_t>(random());
        return result;
    }();
    return bytes;
}

// Luminances of the picture, and row errors and draws to go with them, for the diffusion steps.
struct TDiffusionInputs {
    // One per pixel, computed by softLuminance from that pixel's three bytes.
    std::vector<double> luminances;
    // Each in -255..255, so adding 255 gives an index 0..510 into the 511-entry tables of the
    // diffusion benchmarks.
    std::vector<std::int32_t> errorSums;
    // Fractions from RandomFraction over the NextRandomState sequence that starts at state 0.
    std::vector<double> draws;
};

const TDiffusionInputs& diffusionInputs()
{
    // Built once from the same pixels as the luminance benchmarks; the error sums come from a
    // second generator with its own seed, so they do not follow the draws.
    static const TDiffusionInputs inputs = [] {
        TDiffusionInputs result;
        std::mt19937 random(7);
        std::uint32_t state = 0;
        const std::vector<std::uint8_t>& bytes = pixels();
        for (std::size_t i = 0; i < PixelCount; ++i) {
            // The bytes are blue, green, red, so the red byte at 3 * i + 2 is passed first.
            result.luminances.push_back(mottel::softLuminance(bytes[3 * i + 2], bytes[3 * i + 1], bytes[3 * i]));
            // random() % 511 gives 0..510, and subtracting 255 moves that to -255..255.
            result.errorSums.push_back(static_cast<std::int32_t>(random() % 511) - 255);
            state = mottel::NextRandomState(state);
            result.draws.push_back(mottel::RandomFraction(state));
        }
        return result;
    }();
    return inputs;
}

void countPixels(benchmark::State& state)
{
    // Items per second then read as pixels per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * PixelCount));
}

void BM_LuminanceSoft(benchmark::State& state)
{
    // Taking the picture here builds it on the first use outside the timed loop.
    const std::uint8_t* bytes = pixels().data();
    for (auto _ : state) {
        // The sum goes to DoNotOptimize, so the compiler cannot drop the per-pixel work.
        std::int64_t levels = 0;
        for (std::size_t i = 0; i < PixelCount; ++i)
            levels += mottel::softLevel(mottel::softLuminance(bytes[3 * i + 2], bytes[3 * i + 1], bytes[3 * i]));
        benchmark::DoNotOptimize(levels);
    }
    countPixels(state);
}
BENCHMARK(BM_LuminanceSoft);

// Per-channel terms from tables: per pixel two additions, the rounding to a double and the level.
void BM_LuminanceFromTablesSoft(benchmark::State& state)
{
    // One table per channel, in blue, green, red order, indexed by the byte value 0..255 and built
    // before the timing.
    std::vector<TSoftExtended> terms[3];
    const TSoftExtended weights[3] = {mottel::SoftBlueWeight, mottel::SoftGreenWeight, mottel::SoftRedWeight};
    for (int channel = 0; channel < 3; ++channel)
        for (int value = 0; value < 256; ++value)
            terms[channel].push_back(mottel::softLuminanceTerm(value, weights[channel]));
    const std::uint8_t* bytes = pixels().data();
    for (auto _ : state) {
        std::int64_t levels = 0;
        for (std::size_t i = 0; i < PixelCount; ++i) {
            // terms[2] is red and takes byte 3 * i + 2; red and green come before blue, the order
            // the hardware twin adds them in.
            const double luminance = mottel::softLuminanceOfTerms(terms[2][bytes[3 * i + 2]],
                                                                  terms[1][bytes[3 * i + 1]], terms[0][bytes[3 * i]]);
            levels += mottel::softLevel(luminance);
        }
        benchmark::DoNotOptimize(levels);
    }
    countPixels(state);
}
BENCHMARK(BM_LuminanceFromTablesSoft);

// errorSum / 255 + r > lum, the row error's share from a table of 511.
void BM_TwoColourDecisionSoft(benchmark::State& state)
{
    // 511 shares at index errorSum + 255: -255 lands at 0, 0 at 255 and 255 at 510.
    std::vector<TSoftExtended> shares;
    for (std::int32_t errorSum = -255; errorSum <= 255; ++errorSum)
        shares.push_back(mottel::softDivideBy255(errorSum));
    const TDiffusionInputs& inputs = diffusionInputs();
    for (auto _ : state) {
        std::int64_t blacks = 0;
        for (std::size_t i = 0; i < PixelCount; ++i)
            blacks += mottel::softColor2ChoosesBlack(shares[inputs.errorSums[i] + 255], inputs.draws[i],
                                                     inputs.luminances[i]);
        benchmark::DoNotOptimize(blacks);
    }
    countPixels(state);
}
BENCHMARK(BM_TwoColourDecisionSoft);

// d = lum - e and t = (d - f) / (g - f) in the middle band, e from a table of 511 and the band
// prepared once.
void BM_FourColourStepsSoft(benchmark::State& state)
{
    // Bounds 0.34 and 0.66, the lower and upper of the hardware twin, so both place the distance
    // in the same band.
    const mottel::TSoftBand band(0.34, 0.66);
    std::vector<double> errors;
    for (std::int32_t errorSum = -255; errorSum <= 255; ++errorSum)
        errors.push_back(mottel::softColor4Error(errorSum));
    const TDiffusionInputs& inputs = diffusionInputs();
    for (auto _ : state) {
        double positions = 0;
        for (std::size_t i = 0; i < PixelCount; ++i) {
            // The error is looked up by errorSum + 255, as in the two-colour benchmark.
            const double distance = mottel::softColor4Distance(inputs.luminances[i], errors[inputs.errorSums[i] + 255]);
            positions += mottel::softColor4Position(distance, band);
        }
        benchmark::DoNotOptimize(positions);
    }
    countPixels(state);
}
BENCHMARK(BM_FourColourStepsSoft);

#if MOTTEL_X87_LONG_DOUBLE
// Calls TX87Steps, so the hardware loop reads like the soft one.
double hardwareLuminance(int red, int green, int blue)
{
    return mottel::TX87Steps::Luminance(red, green, blue);
}

std::int32_t hardwareLevel(double luminance)
{
    return mottel::TX87Steps::Level(luminance);
}

void BM_LuminanceHardware(benchmark::State& state)
{
    const std::uint8_t* bytes = pixels().data();
    for (auto _ : state) {
        std::int64_t levels = 0;
        for (std::size_t i = 0; i < PixelCount; ++i)
            levels += hardwareLevel(hardwareLuminance(bytes[3 * i + 2], bytes[3 * i + 1], bytes[3 * i]));
        benchmark::DoNotOptimize(levels);
    }
    countPixels(state);
}
BENCHMARK(BM_LuminanceHardware);

void BM_LuminanceFromTablesHardware(benchmark::State& state)
{
    std::vector<long double> terms[3];
    // Blue, green, red, the order of the soft weights.
    const long double weights[3] = {0.114L, 0.587L, 0.299L};
    for (int channel = 0; channel < 3; ++channel) {
        for (int value = 0; value < 256; ++value) {
            // The product is rounded in long double and then divided by 255: value 255 on green
            // gives 255 * 0.587 / 255, close to 0.587.
            long double term = value * weights[channel];
            terms[channel].push_back(term / 255);
        }
    }
    const std::uint8_t* bytes = pixels().data();
    for (auto _ : state) {
        std::int64_t levels = 0;
        for (std::size_t i = 0; i < PixelCount; ++i) {
            // Red plus green first, then blue, each addition in long double; only the sum is
            // rounded to a double for the level.
            long double sum = terms[2][bytes[3 * i + 2]] + terms[1][bytes[3 * i + 1]];
            sum = sum + terms[0][bytes[3 * i]];
            levels += hardwareLevel(static_cast<double>(sum));
        }
        benchmark::DoNotOptimize(levels);
    }
    countPixels(state);
}
BENCHMARK(BM_LuminanceFromTablesHardware);

void BM_TwoColourDecisionHardware(benchmark::State& state)
{
    std::vector<long double> shares;
    for (std::int32_t errorSum = -255; errorSum <= 255; ++errorSum)
        shares.push_back(static_cast<long double>(errorSum) / 255);
    const TDiffusionInputs& inputs = diffusionInputs();
    for (auto _ : state) {
        std::int64_t blacks = 0;
        for (std::size_t i = 0; i < PixelCount; ++i)
            blacks += shares[inputs.errorSums[i] + 255] + inputs.draws[i] > inputs.luminances[i];
        benchmark::DoNotOptimize(blacks);
    }
    countPixels(state);
}
BENCHMARK(BM_TwoColourDecisionHardware);

void BM_FourColourStepsHardware(benchmark::State& state)
{
    std::vector<double> errors;
    for (std::int32_t errorSum = -255; errorSum <= 255; ++errorSum)
        errors.push_back(static_cast<double>(static_cast<long double>(errorSum) / 255));
    const TDiffusionInputs& inputs = diffusionInputs();
    const double lower = 0.34, upper = 0.66;
    for (auto _ : state) {
        double positions = 0;
        for (std::size_t i = 0; i < PixelCount; ++i) {
            const double error = errors[inputs.errorSums[i] + 255];
            // lum - e is taken in long double and rounded to a double.
            const double distance = static_cast<double>(static_cast<long double>(inputs.luminances[i]) - error);
            // (d - f) / (g - f) with f = 0.34 and g = 0.66, so the divisor is 0.32: d = 0.5 gives
            // 0.16 / 0.32 = 0.5.
            positions += static_cast<double>((static_cast<long double>(distance) - lower)
                                             / (static_cast<long double>(upper) - lower));
        }
        benchmark::DoNotOptimize(positions);
    }
    countPixels(state);
}
BENCHMARK(BM_FourColourStepsHardware);
#endif

} // namespace
