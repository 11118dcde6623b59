#pragma once

#include "engine/SoftExtended.h"

#include <array>
#include <cmath>
#include <cstdint>

// Every step the engine takes at extended precision (a 64-bit significand, each operation rounded
// to nearest even), in two interchangeable forms: on the x87 unit where long double is its 80-bit
// format, and in software with integers everywhere else. Both give the same bits, so a picture
// gets the same dots on every 64-bit processor. The engine uses TEngineSteps; defining
// MOTTEL_SOFT_EXTENDED selects the software form on x86 too, so that it can be tested there.

#if MOTTEL_X87_LONG_DOUBLE && !defined(MOTTEL_SOFT_EXTENDED)
#define MOTTEL_ENGINE_ON_X87 1
#else
#define MOTTEL_ENGINE_ON_X87 0
#endif

namespace mottel {

// The steps in software, on TSoftExtended, each rounded as the x87 unit rounds it.

// The nearest 64-bit-significand values to 0.299, 0.587 and 0.114, spelled out bit for bit so
// that no decimal literal is rounded twice on a machine with a wider long double.
inline constexpr TSoftExtended SoftRedWeight = TSoftExtended::FromParts(false, -2, 0x9916872B020C49BA);
inline constexpr TSoftExtended SoftGreenWeight = TSoftExtended::FromParts(false, -1, 0x9645A1CAC083126F);
inline constexpr TSoftExtended SoftBlueWeight = TSoftExtended::FromParts(false, -4, 0xE978D4FDF3B645A2);
inline constexpr TSoftExtended SoftLevelScale{std::int32_t{255}};

// One channel's part of the luminance: channel × weight, then / 255, each step rounded. It
// depends on one byte, so the conversions keep it in a table per channel.
constexpr TSoftExtended softLuminanceTerm(std::int32_t channel, const TSoftExtended& weight)
{
    return TSoftExtended(channel) * weight / SoftLevelScale;
}

// (red + green) + blue in that order, rounded to a double as the stored luminance.
constexpr double softLuminanceOfTerms(const TSoftExtended& red, const TSoftExtended& green, const TSoftExtended& blue)
{
    return ((red + green) + blue).ToDouble();
}

constexpr double softLuminance(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return softLuminanceOfTerms(softLuminanceTerm(red, SoftRedWeight), softLuminanceTerm(green, SoftGreenWeight),
                                softLuminanceTerm(blue, SoftBlueWeight));
}

// The luminance × 255, rounded half to even. The product of a double and 255 is exact in 64
// bits, which is why a few luminances near a half round differently than at double precision;
// so the significand is multiplied as an integer and rounded once, to an integer.
constexpr std::int32_t softLevel(double luminance)
{
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(luminance);
    const int field = static_cast<int>((bits >> 52) & 0x7FF);
    if (field == 0 || field > 1023 + 22) [[unlikely]] // 0, subnormal, or no level in 32 bits
        return static_cast<std::int32_t>((TSoftExtended(luminance) * SoftLevelScale).RoundToInteger());
    const std::uint64_t product = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) * 255;
    const auto magnitude = static_cast<std::int32_t>(TSoftExtended::ShiftRightRoundingToEven(product, 1075 - field));
    return (bits >> 63) != 0 ? -magnitude : magnitude;
}

// value / 255 with value converted exactly: the row error's share in both diffusions (as a
// double, e of the four-colour step) and the automatic threshold (level + 1) / 255. A row error
// stays in -255..255, so those 511 quotients are worked out once, when compiling.
namespace softextended_detail {
inline constexpr std::array<TSoftExtended, 511> RowErrorShares = [] {
    std::array<TSoftExtended, 511> shares{};
    for (std::int32_t errorSum = -255; errorSum <= 255; ++errorSum)
        shares[static_cast<std::size_t>(errorSum + 255)] = TSoftExtended(errorSum) / SoftLevelScale;
    return shares;
}();
} // namespace softextended_detail

constexpr TSoftExtended softDivideBy255(std::int32_t value)
{
    if (value >= -255 && value <= 255) [[likely]]
        return softextended_detail::RowErrorShares[static_cast<std::size_t>(value + 255)];
    return TSoftExtended(value) / SoftLevelScale;
}

// The two-colour step: errorSum / 255 + random > luminance, the left side kept at extended
// precision; errorShare is softDivideBy255(errorSum).
constexpr bool softColor2ChoosesBlack(const TSoftExtended& errorShare, double random, double luminance)
{
    return errorShare + TSoftExtended(random) > TSoftExtended(luminance);
}

constexpr bool softColor2ChoosesBlack(std::int32_t errorSum, double random, double luminance)
{
    return softColor2ChoosesBlack(softDivideBy255(errorSum), random, luminance);
}

// The four-colour step's stored values: e = errorSum / 255, d = luminance - e and the position
// t = (d - f) / (g - f) in the band from f to g, each formed at extended precision and stored
// as a double.
constexpr double softColor4Error(std::int32_t errorSum)
{
    return softDivideBy255(errorSum).ToDouble();
}

constexpr double softColor4Distance(double luminance, double error)
{
    return (TSoftExtended(luminance) - TSoftExtended(error)).ToDouble();
}

constexpr double softColor4Position(double distance, double bandLower, double bandUpper)
{
    const TSoftExtended lower(bandLower);
    return ((TSoftExtended(distance) - lower) / (TSoftExtended(bandUpper) - lower)).ToDouble();
}

// A band of the four-colour step prepared once: its lower bound f and its width g - f, formed at
// extended precision, as a prepared divisor, so that a position needs no 128-bit division.
struct TSoftBand {
    constexpr TSoftBand(double lower, double upper) : Lower(lower), Width(TSoftExtended(upper) - Lower) {}

    TSoftExtended Lower;
    TSoftDivisor Width;
};

constexpr double softColor4Position(double distance, const TSoftBand& band)
{
    return ((TSoftExtended(distance) - band.Lower) / band.Width).ToDouble();
}

// Both forms as sets of the same steps; the conversions call them through TEngineSteps.

#if MOTTEL_X87_LONG_DOUBLE
// Correct only while the x87 unit rounds to a 64-bit significand, to nearest: the state Linux
// starts every thread in, which ExtendedPrecisionScope holds during a conversion.
struct TX87Steps {
    // red × 0.299 / 255 + green × 0.587 / 255 + blue × 0.114 / 255, step by step: the order of
    // the operations decides the last bits.
    static double Luminance(std::int32_t red, std::int32_t green, std::int32_t blue)
    {
        long double t = red * 0.299L;
        t = t / 255;
        long double u = green * 0.587L;
        u = u / 255;
        long double sum = t + u;
        long double w = blue * 0.114L;
        w = w / 255;
        sum = sum + w;
        return static_cast<double>(sum);
    }

    // A double times 255 is exact in 64 bits; only the rounding to an integer remains.
    static std::int32_t Level(double luminance)
    {
        return static_cast<std::int32_t>(std::nearbyintl(static_cast<long double>(luminance) * 255.0L));
    }

    static double DivideBy255(std::int32_t value) { return static_cast<double>(static_cast<long double>(value) / 255); }

    static bool Color2IsBlack(std::int32_t errorSum, double draw, double luminance)
    {
        return static_cast<long double>(errorSum) / 255 + draw > luminance;
    }

    static double Color4Distance(double luminance, double error)
    {
        return static_cast<double>(static_cast<long double>(luminance) - error);
    }

    static double Color4Position(double distance, double lower, double upper)
    {
        const long double from = lower;
        return static_cast<double>((distance - from) / (upper - from));
    }
};
#endif

struct TSoftSteps {
    // A channel's term depends on one byte: 768 terms, worked out once.
    static double Luminance(std::int32_t red, std::int32_t green, std::int32_t blue)
    {
        if (((red | green | blue) & ~255) != 0) [[unlikely]]
            return softLuminance(red, green, blue);
        static const std::array<TSoftExtended, 768> terms = [] {
            std::array<TSoftExtended, 768> result;
            for (std::int32_t value = 0; value < 256; ++value) {
                result[value] = softLuminanceTerm(value, SoftRedWeight);
                result[256 + value] = softLuminanceTerm(value, SoftGreenWeight);
                result[512 + value] = softLuminanceTerm(value, SoftBlueWeight);
            }
            return result;
        }();
        return softLuminanceOfTerms(terms[red], terms[256 + green], terms[512 + blue]);
    }

    static std::int32_t Level(double luminance) { return softLevel(luminance); }

    static double DivideBy255(std::int32_t value) { return softDivideBy255(value).ToDouble(); }

    static bool Color2IsBlack(std::int32_t errorSum, double draw, double luminance)
    {
        return softColor2ChoosesBlack(errorSum, draw, luminance);
    }

    static double Color4Distance(double luminance, double error) { return softColor4Distance(luminance, error); }

    static double Color4Position(double distance, double lower, double upper)
    {
        return softColor4Position(distance, lower, upper);
    }
};

#if MOTTEL_ENGINE_ON_X87
using TEngineSteps = TX87Steps;
#else
using TEngineSteps = TSoftSteps;
#endif

} // namespace mottel
