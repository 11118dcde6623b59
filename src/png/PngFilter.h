#pragma once

// The filter types of a PNG row, and the Paeth predictor that reading and writing share.

#include <cstdint>
#include <cstdlib>

namespace mottel {

// The PNG filter types of a row's leading byte.
enum TPngFilter : std::uint8_t { pfNone = 0, pfSub = 1, pfUp = 2, pfAverage = 3, pfPaeth = 4 };

// The predictor of the Paeth filter: the neighbour closest to left + above - upper left, ties
// going to left, then above.
inline int PaethPredictor(int left, int above, int upperLeft)
{
    const int p = left + above - upperLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? above : upperLeft;
}

} // namespace mottel
