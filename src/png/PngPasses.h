#pragma once

// The passes over a PNG image's rows, and the one loop that drives the rows of a picture through
// them, for the reader and the writer alike.

#include <array>
#include <cstdint>
#include <span>

namespace mottel {

// One pass over an image's rows first, first + step, ... and likewise its columns.
struct TPngPass {
    int FirstRow, RowStep, FirstColumn, ColumnStep;
};
// The seven passes of an Adam7-interlaced image.
inline constexpr std::array<TPngPass, 7> Adam7Passes = {
    {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4}, {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}}};
// A plain image is one pass over every row and column.
inline constexpr TPngPass WholeImagePass = {0, 1, 0, 1};

inline std::span<const TPngPass> PngPasses(bool interlaced)
{
    return interlaced ? std::span(Adam7Passes) : std::span(&WholeImagePass, 1);
}

// How many of the positions first, first + step, ... lie below size.
constexpr int PassExtent(int size, int first, int step)
{
    return size > first ? (size - first + step - 1) / step : 0;
}

// The rows of all passes of a picture height rows high: the units its progress counts.
inline std::int64_t PassRowCount(int height, bool interlaced)
{
    std::int64_t rows = 0;
    for (const TPngPass& pass : PngPasses(interlaced))
        rows += PassExtent(height, pass.FirstRow, pass.RowStep);
    return rows;
}

// Drives the rows of a picture of width x height pixels through its passes, a pass without pixels
// skipped: beginPass(pixels) starts a pass whose rows hold that many pixels, then row(y, pass,
// pixels) handles each of its rows, top to bottom, and returns false to end the picture there.
// After each row the count of rows so far goes to stream.StepProgress, on the second row of every
// four and on every row of a picture less than 4 rows high; the rows end when stream.Stopped is
// set. Returns false when a row ended the picture.
template <class TProgressStream, class TBeginPass, class TRow>
bool ForEachPassRow(TProgressStream& stream, int width, int height, bool interlaced, TBeginPass beginPass, TRow row)
{
    std::int64_t rowCount = 0;
    for (const TPngPass& pass : PngPasses(interlaced)) {
        const int pixels = PassExtent(width, pass.FirstColumn, pass.ColumnStep);
        if (pixels == 0 || PassExtent(height, pass.FirstRow, pass.RowStep) == 0)
            continue;
        beginPass(pixels);
        for (int y = pass.FirstRow; y < height; y += pass.RowStep) {
            if (!row(y, pass, pixels))
                return false;
            ++rowCount;
            if (rowCount % 4 == 2 || height < 4)
                stream.StepProgress(rowCount);
            if (stream.Stopped)
                return true;
        }
    }
    return true;
}

} // namespace mottel
