#pragma once

#include "platform/ColorValue.h"

#include <cstdint>

namespace mottel {

// Weighted brightness of a colour (channels 0..255), 0..1. Each channel's term is formed and
// divided by 255 at extended precision and the terms are summed red, green, blue, before the sum
// is rounded to a double: every dot the conversions place depends on these exact bits.
double LuminanceOf(std::int32_t red, std::int32_t green, std::int32_t blue);

// The level 0..255 of a luminance: luminance × 255 (exact at extended precision), rounded to the
// nearest integer, halves to even.
std::int32_t LevelOf(double luminance);

// The luminance threshold a level stands for: level / 255, formed at extended precision and held
// as a double (128 gives 0.5019607843137255, 255 exactly 1.0). The simple mode's manual threshold
// and AutoThreshold's result are both made this way.
double LevelThreshold(std::int32_t level);

// One colour: three channels held to 0..255, its colour value 0x00BBGGRR and its luminance.
class TRgb {
public:
    TRgb() = default;

    std::int32_t R() const { return r_; }
    std::int32_t G() const { return g_; }
    std::int32_t B() const { return b_; }
    void SetR(std::int32_t value) { r_ = clampChannel(value); }
    void SetG(std::int32_t value) { g_ = clampChannel(value); }
    void SetB(std::int32_t value) { b_ = clampChannel(value); }

    std::int32_t GetColor() const { return ColorValueOf(r_, g_, b_); }
    // Splits a colour value into its channels, blue first, each held to 0..255: bits above 23
    // saturate blue, and a negative value gives black.
    void SetColor(std::int32_t value);

    double Luminance() const { return LuminanceOf(r_, g_, b_); }

    friend bool operator==(const TRgb&, const TRgb&) = default;

private:
    static std::int32_t clampChannel(std::int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

    std::int32_t r_ = 0;
    std::int32_t g_ = 0;
    std::int32_t b_ = 0;
};

} // namespace mottel
