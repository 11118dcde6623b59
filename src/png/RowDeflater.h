#pragma once

#include "png/PngFilter.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace mottel {

// FilterMode values of the writer: 0 chooses per row, 1..5 always use filter type mode - 1;
// anything above 5 acts as 1 (None).
inline constexpr int FilterModeAdaptive = 0;
inline constexpr int FilterModeNone = 1;

// Hands the filled part of the output buffer on (as one IDAT chunk); returns 0, or an error code
// that ends the deflating.
using TRowDeflaterFlush = int (*)(void* owner, const std::uint8_t* data, std::size_t count);

// Filters PNG rows and deflates them into a fixed output buffer that is handed to Flush each
// time it fills up. The owner allocates the row buffers and fills the row fields before the
// first RowDeflaterWriteRow.
struct RowDeflater {
    void* Owner = nullptr;
    z_stream Stream{};
    bool StreamOpen = false;
    std::uint8_t* OutputBuffer = nullptr;
    int OutputBufferSize = 0;
    TRowDeflaterFlush Flush = nullptr;

    // Each row buffer holds the filter type byte at [0] and the row from [1] on.
    int RowLength = 0;                    // bytes of a row, the filter byte included
    std::uint8_t* CurrentRow = nullptr;   // the packed row to write
    std::uint8_t* PreviousRow = nullptr;  // the packed row above it; zeros on a pass's first row
    int BitsPerPixel = 0;                 // of an output pixel
    int FilterMode = FilterModeNone;
    int WorkingBitDepth = 0;              // decides how the adaptive choice weighs None
    std::uint8_t* ChosenRow = nullptr;    // filtered-row buffers of the adaptive choice
    std::uint8_t* CandidateRow = nullptr;
    std::uint32_t* Histogram = nullptr;   // 256 counters
};

// Buffer sizes of 0 or less, or of 0x40000 and more, become 32768. Returns 0 or -1.
int RowDeflaterOpen(RowDeflater& deflater, int level, int bufferSize);
// Returns 0 (or zlib's non-negative code), a negative zlib code, or the flush callback's error.
int RowDeflaterWrite(RowDeflater& deflater, const std::uint8_t* data, std::size_t count);
// Filters CurrentRow as FilterMode says and deflates the filter byte and the filtered row.
int RowDeflaterWriteRow(RowDeflater& deflater);
// Ends the compressed stream, flushes what is left and resets the stream for another use.
int RowDeflaterFinish(RowDeflater& deflater);
void RowDeflaterClose(RowDeflater& deflater);

// Writes filter type `filter` into out[0] and the filtered row into out[1..length]; row and
// previous point at the row's first byte, bytesPerPixel is the distance to the left neighbour.
void FilterRow(TPngFilter filter, int bytesPerPixel, const std::uint8_t* row, const std::uint8_t* previous,
               std::uint8_t* out, std::size_t length);

// The adaptive choice's score of a filtered row buffer (filter byte included): -1 takes it at
// once, otherwise the higher the score the better the row is expected to compress.
std::int64_t AdaptiveFilterScore(const std::uint8_t* buffer, std::size_t length, int bitsPerPixel,
                                 std::uint32_t* histogram);

// The filter type the adaptive choice takes for CurrentRow; leaves the filtered row in
// ChosenRow unless it is None.
TPngFilter ChooseAdaptiveFilter(RowDeflater& deflater);

} // namespace mottel
