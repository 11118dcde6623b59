/*
 * Turns a picture into its cell picture, one pixel for each dotSize x dotSize block holding that
 * block's rounded mean colour, and spreads such cells back out as blocks over a target of the full
 * size. Both work on 24-bit pixels, three bytes each, and split the cell rows into bands through
 * RunInBands. Each band writes only its own cell rows and, when expanding, only the target rows of
 * its own blocks, so no two bands write the same row. checkDotSize guards both, and ExpandCells
 * uses cellCount to check that the cells belong to the target's size.
 */
#include "engine/DotCells.h"

#include "engine/EngineThreads.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mottel {

namespace {

// Besides the range of the setting, the upper bound of 64 keeps the 16-bit column sums from
// overflowing: 64 x 255 = 16320.
void checkDotSize(int dotSize)
{
    if (dotSize < MinDotSize || dotSize > MaxDotSize)
        throw ERangeError("dot size " + std::to_string(dotSize) + " is outside " + std::to_string(MinDotSize) + ".."
                          + std::to_string(MaxDotSize));
}

// Ceiling division: 10 pixels at size 4 give 2 + 1 = 3 cells, and the last cell covers only 2
// pixels.
int cellCount(int pixels, int dotSize)
{
    return pixels / dotSize + (pixels % dotSize != 0 ? 1 : 0);
}

// Bands of cell rows, as many as the source pixels behind them are worth.
TRowBands cellRowBands(int cellRows, int width, int dotSize)
{
    // The pixels a cell row reads are counted in 64 bits and cut to INT32_MAX, so that a very wide
    // picture at a large dot size still fits the int that TRowBands takes.
    const std::int64_t pixelsPerCellRow = static_cast<std::int64_t>(width) * dotSize;
    return TRowBands(cellRows, static_cast<int>(std::min<std::int64_t>(pixelsPerCellRow, INT32_MAX)));
}

} // namespace

TBitmap CellPicture(TBitmap& source, int dotSize)
{
    checkDotSize(dotSize);
    // This changes the caller's bitmap; the loops below read three bytes per pixel.
    source.SetPixelFormat(TPixelFormat::pf24bit);
    const int width = source.Width();
    const int height = source.Height();
    const int cellsWide = cellCount(width, dotSize);
    const int cellsHigh = cellCount(height, dotSize);
    TBitmap cells;
    cells.SetPixelFormat(TPixelFormat::pf24bit);
    cells.SetSize(cellsWide, cellsHigh);

    // Each band of cell rows reads its own source rows. The block's rows are added up byte by
    // byte first (a straight run the compiler turns into vector adds; 64 x 255 fits 16 bits),
    // then the columns of each cell.
    RunInBands(cellRowBands(cellsHigh, width, dotSize), [&](int, int firstRow, int endRow) {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        // Each band keeps its own sums, so the threads share no buffer.
        std::vector<std::uint16_t> columnSums(rowBytes);
        for (int cellRow = firstRow; cellRow < endRow; ++cellRow) {
            std::fill(columnSums.begin(), columnSums.end(), std::uint16_t{0});
            const int top = cellRow * dotSize;
            // The bottom block may be partial: at height 10 and size 4, cell row 2 starts at row 8
            // and covers 2 rows.
            const int rows = std::min(dotSize, height - top);
            for (int y = top; y < top + rows; ++y) {
                const std::uint8_t* bytes = source.ScanLine(y);
                std::uint16_t* sums = columnSums.data();
                for (std::size_t i = 0; i < rowBytes; ++i)
                    sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
            }
            std::uint8_t* cell = cells.ScanLine(cellRow);
            const std::uint16_t* sum = columnSums.data();
            // sum moves 3 entries per pixel column across all the cells, so it walks the row of
            // sums once from left to right.
            for (int left = 0; left < width; left += dotSize, cell += 3) {
                const int columns = std::min(dotSize, width - left);
                std::uint32_t blue = 0, green = 0, red = 0;
                for (int x = 0; x < columns; ++x, sum += 3) {
                    blue += sum[0];
                    green += sum[1];
                    red += sum[2];
                }
                // The divisor counts only the pixels inside the picture; a channel sum of 10 over
                // 4 pixels gives (10 + 2) / 4 = 3.
                const auto count = static_cast<std::uint32_t>(rows * columns);
                cell[0] = static_cast<std::uint8_t>((blue + count / 2) / count);
                cell[1] = static_cast<std::uint8_t>((green + count / 2) / count);
                cell[2] = static_cast<std::uint8_t>((red + count / 2) / count);
            }
        }
    });
    return cells;
}

void ExpandCells(const TBitmap& cells, int dotSize, TBitmap& target)
{
    const int width = target.Width();
    const int height = target.Height();
    checkDotSize(dotSize);
    // The cells are checked before the target is changed, so a mismatch leaves the target as it
    // was.
    if (cells.Width() != cellCount(width, dotSize) || cells.Height() != cellCount(height, dotSize)
        || cells.PixelFormat() != TPixelFormat::pf24bit)
        throw ERangeError("the cells do not cover the picture");
    target.SetPixelFormat(TPixelFormat::pf24bit);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    RunInBands(cellRowBands(cells.Height(), width, dotSize), [&](int, int firstRow, int endRow) {
        for (int cellRow = firstRow; cellRow < endRow; ++cellRow) {
            const int top = cellRow * dotSize;
            // The block's first row from the cells, the others copies of it.
            std::uint8_t* first = target.ScanLine(top);
            const std::uint8_t* cell = cells.ScanLine(cellRow);
            std::uint8_t* pixel = first;
            for (int left = 0; left < width; left += dotSize, cell += 3) {
                const int columns = std::min(dotSize, width - left);
                for (int x = 0; x < columns; ++x, pixel += 3) {
                    pixel[0] = cell[0];
                    pixel[1] = cell[1];
                    pixel[2] = cell[2];
                }
            }
            const int rows = std::min(dotSize, height - top);
            // Each copy is a whole row, width x 3 bytes, taken from the block's first row written
            // just above.
            for (int y = top + 1; y < top + rows; ++y)
                std::memcpy(target.ScanLine(y), first, rowBytes);
        }
    });
    // Called once, after RunInBands has returned.
    target.Changed();
}

} // namespace mottel
