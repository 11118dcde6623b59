#include "engine/Rgblib.h"

#include "engine/ExtendedPrecision.h"

#include <cmath>

namespace mottel {

double LuminanceOf(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    // Step by step at extended precision: the order of the operations decides the last bits.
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

std::int32_t LevelOf(double luminance)
{
    // A double times 255 is exact in 64 bits; only the rounding to an integer remains.
    return static_cast<std::int32_t>(std::nearbyintl(static_cast<long double>(luminance) * 255.0L));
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
