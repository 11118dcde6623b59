#include "engine/Rgblib.h"

#include "engine/EngineSteps.h"

namespace mottel {

double LuminanceOf(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    return TEngineSteps::Luminance(red, green, blue);
}

std::int32_t LevelOf(double luminance)
{
    return TEngineSteps::Level(luminance);
}

double LevelThreshold(std::int32_t level)
{
    return TEngineSteps::DivideBy255(level);
}

void TRgb::SetColor(std::int32_t value)
{
    // Division truncates toward zero and the remainder takes the dividend's sign, so every
    // negative value ends as 0 in all three channels.
    SetB(value / 65536);
    SetG((value / 256) % 256);
    SetR(value % 256);
}

} // namespace mottel
