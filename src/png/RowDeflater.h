#pragma once

// Filters PNG rows and deflates them through zlib into a fixed output buffer.

#include "png/PngFilter.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace mottel {

// FilterMode values of the writer: 0 chooses per row, 1..5 always use filter type mode - 1;
// anything above 5 acts as 1 (None).
inline constexpr int FilterModeAdaptive = 0;
inline constexpr int FilterModeNone = 1;

// How the rows of one picture are filtered.
struct TRowFiltering {
    int BitsPerPixel = 8; // of an output pixel
    int FilterMode = FilterModeNone;
    int WorkingBitDepth = 8; // decides how the adaptive choice weighs None
};

// The rows of one PNG image, filtered and deflated. Owns its zlib stream, its output buffer and its
// rows (the row to write, the one above it, two filtered candidates and a histogram, in one block)
// from construction to destruction. Each time the output buffer fills up, and once more at the
// end, its bytes go to the output.
class TRowDeflater {
public:
    // Takes the filled part of the output buffer (one IDAT chunk); returns 0, or an error code
    // that ends the deflating.
    using TOutput = std::function<int(const std::uint8_t* data, std::size_t count)>;

    // level: 0..9, anything else zlib's default. Buffer sizes of 0 or less, or of 0x40000 and
    // more, become 32768. No row is longer than longestRow bytes without its filter byte. Throws
    // EOutOfResources when there is no memory for the rows, and EDOZORU ("Write Image (PNG):
    // Write Error") when zlib cannot start.
    TRowDeflater(int level, int bufferSize, TOutput output, const TRowFiltering& filtering, std::size_t longestRow);
    ~TRowDeflater();
    TRowDeflater(const TRowDeflater&) = delete;
    TRowDeflater& operator=(const TRowDeflater&) = delete;

    int OutputBufferSize() const { return bufferSize_; }

    // Starts a pass (or the whole image) of rows of rowBytes bytes each, below a row of zeros.
    void BeginPass(std::size_t rowBytes);

    // Where the next row's bytes go.
    std::uint8_t* Row() { return current_ + 1; }

    // Filters Row() as the filter mode says and deflates it with its filter byte; it is then the
    // row above the next. Returns 0 (or zlib's non-negative code), a negative zlib code, or the
    // output's error code.
    int WriteRow();

    // Ends the compressed stream, hands what is left to the output and resets the stream for
    // another use. Returns 0, -1 when zlib fails, or the output's error code.
    int Finish();

private:
    using TFilterKernel = void (*)(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out,
                                   std::size_t length);

    int write(const std::uint8_t* data, std::size_t count);
    int flushFullBuffer();
    void resetOutput();
    // Writes the filter type (not None) into out[0] and the filtered Row() behind it.
    void filterRow(TPngFilter filter, std::uint8_t* out) const;
    // The filter type the adaptive choice takes for Row(); the filtered row is left in chosen_
    // unless it is None.
    TPngFilter chooseAdaptiveFilter();

    TOutput output_;
    TRowFiltering filtering_;
    TFilterKernel kernels_[4] = {}; // Sub, Up, Average, Paeth, for this picture's pixel size
    z_stream stream_{};
    std::unique_ptr<std::uint8_t[]> outputBuffer_;
    int bufferSize_ = 0;
    std::unique_ptr<std::uint8_t[]> rowBlock_;
    // Each row buffer holds the filter type byte at [0] and the row from [1] on.
    std::uint8_t* current_ = nullptr;
    std::uint8_t* previous_ = nullptr;
    std::uint8_t* chosen_ = nullptr;
    std::uint8_t* candidate_ = nullptr;
    std::uint32_t* histogram_ = nullptr; // 256 counters
    std::size_t rowLength_ = 1;          // filter byte included
};

// The adaptive choice's score of a filtered row buffer (filter byte included): -1 takes it at
// once, otherwise the higher the score the better the row is expected to compress.
std::int64_t AdaptiveFilterScore(const std::uint8_t* buffer, std::size_t length, int bitsPerPixel,
                                 std::uint32_t* histogram);

} // namespace mottel
