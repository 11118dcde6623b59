#include "engine/DiffusionKernel.h"

#include "engine/ExtendedPrecision.h"

namespace mottel {

bool Color2IsBlack(std::int32_t errorSum, double draw, double luminance)
{
    return static_cast<long double>(errorSum) / 255 + draw > luminance;
}

std::int32_t Color4Member(std::int32_t errorSum, double draw, double luminance)
{
    // e, d and t are each rounded to a double, as stored values are.
    const auto e = static_cast<double>(static_cast<long double>(errorSum) / 255);
    const auto d = static_cast<double>(static_cast<long double>(luminance) - e);
    const int band = d < 0.33 ? 0 : d < 0.66 ? 1 : 2;
    const long double lower = Color4BandLower[band];
    const auto t = static_cast<double>((d - lower) / (Color4BandUpper[band] - lower));
    return band + (draw < t ? 1 : 0);
}

} // namespace mottel
