#pragma once

#include "engine/LuminanceKernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace mottel {

// One pixel's step of the random diffusions, first as the arithmetic defines it (at extended
// precision, for any ErrorSum, draw and luminance), then the fast form the conversions use.

// DrawColor2: black when ErrorSum / 255 + draw, formed at extended precision, exceeds the
// luminance.
bool Color2IsBlack(std::int32_t errorSum, double draw, double luminance);

// DrawColor4's bands: a pixel in band k becomes member k or k + 1 (Black, Gray1, Gray2, White),
// the upper one with probability (d − lower) / (upper − lower). The lower ends of the upper two
// bands sit a little above the band edges, so just past an edge the lower member is sure.
inline constexpr std::array<double, 3> Color4BandLower{0.0, 0.34, 0.67};
inline constexpr std::array<double, 3> Color4BandUpper{0.33, 0.66, 1.0};
inline constexpr std::int32_t Color4MemberStep = 85; // the members' levels: 0, 85, 170, 255

// DrawColor4: the member 0..3 that a pixel of this luminance becomes.
std::int32_t Color4Member(std::int32_t errorSum, double draw, double luminance);

// The fast form decides on integers. A step goes up while ErrorSum <= x for a bound
// x = 255 × luminance − offset − slope × draw in real numbers, and the extended-precision
// arithmetic agrees with that unless ErrorSum lies within DecisionMargin of x; only then is the
// step worked out in full. The bounds are formed from the weighted sum in doubles, far closer
// than the margin. ErrorSum comes shifted by ErrorShift, which makes every bound positive, so
// that truncating a bound takes its floor.
inline constexpr std::int32_t ErrorShift = 512;

// A pixel reaches member k + 1 or above exactly when d > lower + draw × (upper − lower) of its
// band k: the bands line up into three bounds on ErrorSum, one per member above Black.
struct Color4Bound {
    double offset;
    double slope;
};
inline constexpr std::array<Color4Bound, 3> Color4Bounds{{
    {255.0 * Color4BandLower[0], 255.0 * (Color4BandUpper[0] - Color4BandLower[0])},
    {255.0 * Color4BandLower[1], 255.0 * (Color4BandUpper[1] - Color4BandLower[1])},
    {255.0 * Color4BandLower[2], 255.0 * (Color4BandUpper[2] - Color4BandLower[2])},
}};

inline double shiftedLevel(std::int32_t weightedSum)
{
    return weightedSum * 0.001 + ErrorShift;
}

// DrawColor2's choice for a pixel (bytes blue, green, red) of this weighted sum: 1 for White,
// 0 for Black.
inline std::int32_t Color2Choice(std::int32_t shiftedError, const std::uint8_t* pixel, std::int32_t weightedSum,
                                 double draw)
{
    // White exactly when ErrorSum <= 255 × (luminance − draw).
    const double bound = shiftedLevel(weightedSum) - 255.0 * draw;
    if (std::fabs(bound - shiftedError) >= DecisionMargin) [[likely]]
        return shiftedError <= static_cast<std::int32_t>(bound) ? 1 : 0;
    return Color2IsBlack(shiftedError - ErrorShift, draw, LuminanceOfPixel(pixel)) ? 0 : 1;
}

// DrawColor4's choice for a pixel of this weighted sum: the member 0..3.
inline std::int32_t Color4Choice(std::int32_t shiftedError, const std::uint8_t* pixel, std::int32_t weightedSum,
                                 double draw)
{
    const double level = shiftedLevel(weightedSum);
    const double gray1 = level - Color4Bounds[0].offset - Color4Bounds[0].slope * draw;
    const double gray2 = level - Color4Bounds[1].offset - Color4Bounds[1].slope * draw;
    const double white = level - Color4Bounds[2].offset - Color4Bounds[2].slope * draw;
    const double error = shiftedError;
    const double nearest =
        std::min(std::fabs(gray1 - error), std::min(std::fabs(gray2 - error), std::fabs(white - error)));
    if (nearest >= DecisionMargin) [[likely]]
        return (shiftedError <= static_cast<std::int32_t>(gray1) ? 1 : 0)
               + (shiftedError <= static_cast<std::int32_t>(gray2) ? 1 : 0)
               + (shiftedError <= static_cast<std::int32_t>(white) ? 1 : 0);
    return Color4Member(shiftedError - ErrorShift, draw, LuminanceOfPixel(pixel));
}

} // namespace mottel
