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
