#include "engine/ImageEffect.h"

#include "engine/EngineThreads.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace mottel {

namespace {

// The unchanged rows a band of rows needs while it rewrites them: the rows y − 1, y and y + 1
// around the row y being rewritten, three in turn, and the row just below the band, which the
// band below may rewrite at the same time and so is kept before any band starts (as is the row
// just above the band, in its turn's place). Each is padded at both ends with a copy of its edge
// pixel: the 3×3 window then reads a border pixel in place of a missing neighbour without any
// test. One allocation per band; RowFilter turns a row into cells and filters a row from three.
template <typename RowFilter>
class FilterBand {
public:
    using Cell = typename RowFilter::Cell;

    explicit FilterBand(int width)
        : filter_(width), stride_((static_cast<std::size_t>(width) + 2) * RowFilter::CellsPerPixel), cells_(4 * stride_)
    {}

    // Keeps the rows around the band, before any band is rewritten.
    void keepEdges(const TBitmap& bitmap, int firstRow, int endRow)
    {
        if (firstRow > 0)
            filter_.copyRow(bitmap.ScanLine(firstRow - 1), slot(firstRow - 1));
        if (endRow < bitmap.Height())
            filter_.copyRow(bitmap.ScanLine(endRow), rowBelow());
    }

    void run(TBitmap& bitmap, int firstRow, int endRow)
    {
        const int height = bitmap.Height();
        filter_.copyRow(bitmap.ScanLine(firstRow), slot(firstRow));
        for (int y = firstRow; y < endRow; ++y) {
            const Cell* centre = slot(y);
            const Cell* above = y > 0 ? slot(y - 1) : centre;
            const Cell* below = centre;
            if (y + 1 < endRow) {
                filter_.copyRow(bitmap.ScanLine(y + 1), slot(y + 1));
                below = slot(y + 1);
            } else if (y + 1 < height) {
                below = rowBelow();
            }
            filter_.filterRow(above, centre, below, bitmap.ScanLine(y));
        }
    }

private:
    Cell* slot(int row) { return cells_.data() + static_cast<std::size_t>(row % 3) * stride_; }
    Cell* rowBelow() { return cells_.data() + 3 * stride_; }

    RowFilter filter_;
    std::size_t stride_;
    std::vector<Cell> cells_;
};

// Makes the bitmap 24 bits per pixel and filters it in bands of rows, one per thread.
template <typename RowFilter>
void filterInBands(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width <= 0 || height <= 0)
        return;
    const TRowBands bands(height, width);
    std::vector<FilterBand<RowFilter>> bandRows;
    bandRows.reserve(static_cast<std::size_t>(bands.Count()));
    for (int band = 0; band < bands.Count(); ++band) {
        bandRows.emplace_back(width);
        bandRows.back().keepEdges(bitmap, bands.FirstRow(band), bands.EndRow(band));
    }
    RunInBands(bands, [&](int band, int firstRow, int endRow) { bandRows[band].run(bitmap, firstRow, endRow); });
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

// The blur: bytes, a channel's neighbours three bytes away on either side.
class ShadeOffRows {
public:
    using Cell = std::uint8_t;
    static constexpr int CellsPerPixel = 3;

    explicit ShadeOffRows(int width) : rowBytes_(static_cast<std::size_t>(width) * 3) {}

    void copyRow(const std::uint8_t* row, Cell* padded) const
    {
        std::memcpy(padded + 3, row, rowBytes_);
        std::memcpy(padded, row, 3);
        std::memcpy(padded + 3 + rowBytes_, row + rowBytes_ - 3, 3);
    }

    void filterRow(const Cell* above, const Cell* centre, const Cell* below, std::uint8_t* row) const
    {
        // A local bound: the byte stores could alias a member, which would stop the vectoriser.
        const std::size_t rowBytes = rowBytes_;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const std::size_t left = i;
            const std::size_t middle = i + 3;
            const std::size_t right = i + 6;
            // At most 10 × 255, so 16 bits hold it.
            const auto sum = static_cast<std::uint16_t>(above[left] + above[middle] + above[right] + centre[left]
                                                        + 2 * centre[middle] + centre[right] + below[left]
                                                        + below[middle] + below[right]);
            row[i] = static_cast<std::uint8_t>(sum / 10);
        }
    }

private:
    std::size_t rowBytes_;
};

// The median: pixels packed into one integer each.
class MedianRows {
public:
    using Cell = std::uint32_t;
    static constexpr int CellsPerPixel = 1;

    explicit MedianRows(int width)
        : width_(width), paddedWidth_(static_cast<std::size_t>(width) + 2), columns_(3 * paddedWidth_)
    {}

    void copyRow(const std::uint8_t* row, Cell* padded) const
    {
        const int width = width_;
        for (int x = 0; x < width; ++x)
            padded[x + 1] = packedOf(row + 3 * x);
        padded[0] = padded[1];
        padded[width + 1] = padded[width];
    }

    // What is written (the columns, the bitmap's row) overlaps nothing read; saying so (restrict)
    // keeps each value in a register instead of reloading it after every store. The three rows
    // read may be one and the same at the picture's edges, which restrict allows for reads.
    void filterRow(const Cell* __restrict above, const Cell* __restrict centre, const Cell* __restrict below,
                   std::uint8_t* __restrict row)
    {
        const int width = width_;
        const std::size_t paddedWidth = paddedWidth_;
        // Each window column sorted: its smallest, middle and largest pixel.
        std::uint32_t* __restrict const lows = columns_.data();
        std::uint32_t* __restrict const middles = lows + paddedWidth;
        std::uint32_t* __restrict const highs = middles + paddedWidth;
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
    }

private:
    int width_;
    std::size_t paddedWidth_;
    std::vector<std::uint32_t> columns_;
};

} // namespace

void ShadeOff(TBitmap& bitmap)
{
    filterInBands<ShadeOffRows>(bitmap);
}

void MedianFilter(TBitmap& bitmap)
{
    filterInBands<MedianRows>(bitmap);
}

} // namespace mottel
