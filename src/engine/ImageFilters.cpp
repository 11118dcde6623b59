#include "engine/ImageEffect.h"

#include "platform/Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace mottel {

namespace {

// The unchanged rows y − 1, y and y + 1 around the row y being rewritten. Row y − 1 is already
// rewritten in the bitmap, so the originals are kept here, each padded at both ends with a copy
// of its edge pixel: the 3×3 window then reads a border pixel in place of a missing neighbour
// without any test. Three rows in turn, one allocation per filter call.
template <typename Cell>
class OriginalRows {
public:
    OriginalRows(int width, int cellsPerPixel)
        : stride_((static_cast<std::size_t>(width) + 2) * cellsPerPixel), cells_(3 * stride_)
    {
    }

    Cell* slot(int row) { return cells_.data() + static_cast<std::size_t>(row % 3) * stride_; }

private:
    std::size_t stride_;
    std::vector<Cell> cells_;
};

// Runs filterRow(above, centre, below, row) over every row; copyRow(bitmapRow, paddedRow)
// keeps an original row before it is overwritten.
template <typename Cell, typename CopyRow, typename FilterRow>
void filterRows(TBitmap& bitmap, OriginalRows<Cell>& originals, CopyRow copyRow, FilterRow filterRow)
{
    const int height = bitmap.Height();
    copyRow(bitmap.ScanLine(0), originals.slot(0));
    for (int y = 0; y < height; ++y) {
        if (y + 1 < height)
            copyRow(bitmap.ScanLine(y + 1), originals.slot(y + 1));
        const Cell* centre = originals.slot(y);
        const Cell* above = y > 0 ? originals.slot(y - 1) : centre;
        const Cell* below = y + 1 < height ? originals.slot(y + 1) : centre;
        filterRow(above, centre, below, bitmap.ScanLine(y));
    }
    bitmap.Changed();
}

std::uint32_t packedOf(const std::uint8_t* pixel)
{
    // Red most significant: the median orders pixels by red, then green, then blue.
    return static_cast<std::uint32_t>(pixel[2]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[0];
}

std::uint32_t medianOfThree(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Makes the bitmap 24 bits per pixel; false when it has no pixels to filter.
bool preparedForFilter(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    return bitmap.Width() > 0 && bitmap.Height() > 0;
}

} // namespace

void ShadeOff(TBitmap& bitmap)
{
    if (!preparedForFilter(bitmap))
        return;
    const int width = bitmap.Width();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    OriginalRows<std::uint8_t> originals(width, 3);
    const auto copyRow = [&](const std::uint8_t* row, std::uint8_t* padded) {
        std::memcpy(padded + 3, row, rowBytes);
        std::memcpy(padded, row, 3);
        std::memcpy(padded + 3 + rowBytes, row + rowBytes - 3, 3);
    };
    const auto filterRow = [&](const std::uint8_t* above, const std::uint8_t* centre, const std::uint8_t* below,
                               std::uint8_t* row) {
        // Byte by byte: a channel's neighbours are three bytes away on either side.
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const std::size_t left = i;
            const std::size_t middle = i + 3;
            const std::size_t right = i + 6;
            // At most 10 × 255, so 16 bits hold it.
            const auto sum = static_cast<std::uint16_t>(above[left] + above[middle] + above[right] + centre[left] +
                                                        2 * centre[middle] + centre[right] + below[left] +
                                                        below[middle] + below[right]);
            row[i] = static_cast<std::uint8_t>(sum / 10);
        }
    };
    filterRows(bitmap, originals, copyRow, filterRow);
}

void MedianFilter(TBitmap& bitmap)
{
    if (!preparedForFilter(bitmap))
        return;
    const int width = bitmap.Width();
    const std::size_t paddedWidth = static_cast<std::size_t>(width) + 2;
    OriginalRows<std::uint32_t> originals(width, 1);
    // Each window column sorted: its smallest, middle and largest pixel.
    std::vector<std::uint32_t> columns(3 * paddedWidth);
    std::uint32_t* const lows = columns.data();
    std::uint32_t* const middles = lows + paddedWidth;
    std::uint32_t* const highs = middles + paddedWidth;

    const auto copyRow = [&](const std::uint8_t* row, std::uint32_t* padded) {
        for (int x = 0; x < width; ++x)
            padded[x + 1] = packedOf(row + 3 * x);
        padded[0] = padded[1];
        padded[width + 1] = padded[width];
    };
    const auto filterRow = [&](const std::uint32_t* above, const std::uint32_t* centre, const std::uint32_t* below,
                               std::uint8_t* row) {
        for (std::size_t x = 0; x < paddedWidth; ++x) {
            const std::uint32_t low = std::min(above[x], centre[x]);
            const std::uint32_t high = std::max(above[x], centre[x]);
            lows[x] = std::min(low, below[x]);
            highs[x] = std::max(high, below[x]);
            middles[x] = std::max(low, std::min(high, below[x]));
        }
        // The fifth smallest of nine, from three sorted columns: the middle one of the largest
        // low, the middle middle and the smallest high. Adjacent windows share their columns.
        for (int x = 0; x < width; ++x) {
            const std::uint32_t largestLow = std::max({lows[x], lows[x + 1], lows[x + 2]});
            const std::uint32_t middleMiddle = medianOfThree(middles[x], middles[x + 1], middles[x + 2]);
            const std::uint32_t smallestHigh = std::min({highs[x], highs[x + 1], highs[x + 2]});
            const std::uint32_t median = medianOfThree(largestLow, middleMiddle, smallestHigh);
            std::uint8_t* pixel = row + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(median);
            pixel[1] = static_cast<std::uint8_t>(median >> 8);
            pixel[2] = static_cast<std::uint8_t>(median >> 16);
        }
    };
    filterRows(bitmap, originals, copyRow, filterRow);
}

} // namespace mottel
