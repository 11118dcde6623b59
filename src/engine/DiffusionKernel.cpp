#include "engine/DiffusionKernel.h"

#include "engine/EngineSteps.h"

namespace mottel {

bool Color2IsBlack(std::int32_t errorSum, double draw, double luminance)
{
    return TEngineSteps::Color2IsBlack(errorSum, draw, luminance);
}

std::int32_t Color4Member(std::int32_t errorSum, double draw, double luminance)
{
    // e, d and t are each rounded to a double, as stored values are.
    const double e = TEngineSteps::DivideBy255(errorSum);
    const double d = TEngineSteps::Color4Distance(luminance, e);
    const int band = d < Color4BandUpper[0] ? 0 : d < Color4BandUpper[1] ? 1 : 2;
    const double t = TEngineSteps::Color4Position(d, Color4BandLower[band], Color4BandUpper[band]);
    return band + (draw < t ? 1 : 0);
}

} // namespace mottel
