#pragma once

#include "engine/Rgblib.h"

#include <cstdint>

namespace mottel {

// The fast conversions decide on integers and fall back to the extended-precision luminance
// only where the integers cannot tell.
//
// In real numbers 255 × luminance is exactly WeightedSum / 1000. The luminance computed at
// extended precision and rounded to a double lies within LevelErrorBound of it, in levels (the
// tests check every colour). So a comparison of 255 × luminance against any value more than
// DecisionMargin away from WeightedSum / 1000 comes out the same as in real numbers.
constexpr std::int32_t WeightedSum(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return 299 * red + 587 * green + 114 * blue;
}

inline constexpr double LevelErrorBound = 1e-12;
inline constexpr double DecisionMargin = 1e-6;

// The weighted sum and the luminance of a 24-bit pixel, whose bytes are blue, green, red.
inline std::int32_t WeightedSumOfPixel(const std::uint8_t* pixel)
{
    return WeightedSum(pixel[2], pixel[1], pixel[0]);
}

inline double LuminanceOfPixel(const std::uint8_t* pixel)
{
    return LuminanceOf(pixel[2], pixel[1], pixel[0]);
}

// The level of 24-bit pixels (blue, green, red). Away from a half the weighted sum rounds the
// same way as the luminance; on an exact half (about one colour in a thousand) the last bits
// of the extended-precision luminance decide, so those are computed, remembering the last one
// because such colours come in runs.
class PixelLevels {
public:
    std::int32_t operator()(const std::uint8_t* pixel, std::int32_t weightedSum)
    {
        const std::int32_t whole = weightedSum / 1000;
        const std::int32_t rest = weightedSum - whole * 1000;
        if (rest != 500) [[likely]]
            return whole + (rest > 500 ? 1 : 0);
        return levelOnHalf(pixel);
    }

private:
    std::int32_t levelOnHalf(const std::uint8_t* pixel)
    {
        const std::int32_t color = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
        if (color != cachedColor_) {
            cachedColor_ = color;
            cachedLevel_ = LevelOf(LuminanceOfPixel(pixel));
        }
        return cachedLevel_;
    }

    std::int32_t cachedColor_ = -1;
    std::int32_t cachedLevel_ = 0;
};

} // namespace mottel
