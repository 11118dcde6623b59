#pragma once

// Inflates PNG image data row by row through zlib and reverses each row's filter.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace mottel {

// Reverses the filters of rows of one pixel size; the kernels for that size are chosen once.
class TRowUnfilter {
public:
    // Bits of one PNG pixel: the left neighbour lies (bitsPerPixel + 7) / 8 bytes back.
    explicit TRowUnfilter(int bitsPerPixel);

    // Reverses filter type `filter` over the row's length bytes (its filter byte not among them)
    // in place, given the row above. False for a filter type above 4.
    bool operator()(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) const;

private:
    using TKernel = void (*)(std::uint8_t* row, const std::uint8_t* previous, std::size_t length);
    TKernel kernels_[4] = {}; // Sub, Up, Average, Paeth
};

// The same reversal byte by byte, exactly as the PNG standard words it; the fast kernels are
// tested against it. Returns -1 for a filter type above 4.
int UnfilterRowReference(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                         int bytesPerPixel);

// The rows of one PNG image, inflated and unfiltered. Owns its zlib stream and its two rows (the
// one read last and the one being read) from construction to destruction.
class TRowInflater {
public:
    // Hands over the next piece of compressed data, which stays valid until the next call, and
    // returns true; false when there is none. An empty piece fails the row that asked for it.
    using TInput = std::function<bool(const std::uint8_t*& data, std::size_t& count)>;

    // Rows of PNG pixels of bitsPerPixel, none longer than longestRow bytes without its filter
    // byte. Throws EDOZORU ("PNG LoadStream: Error ZLIB") when zlib cannot start, and
    // EOutOfResources when there is no memory for the rows.
    TRowInflater(int bitsPerPixel, std::size_t longestRow, TInput input);
    ~TRowInflater();
    TRowInflater(const TRowInflater&) = delete;
    TRowInflater& operator=(const TRowInflater&) = delete;

    // Starts a pass (or the whole image) of rows of rowBytes bytes each, below a row of zeros.
    void BeginPass(std::size_t rowBytes);

    // Inflates exactly the next row and reverses its filter. Returns the row's bytes (its filter
    // byte not among them), valid until the next ReadRow; nullptr when the data are damaged, run
    // out or end before the row, or the row's filter type is above 4.
    const std::uint8_t* ReadRow();

    // Drops the input not yet inflated and starts a new compressed stream.
    void Reset();

private:
    // Inflates exactly count bytes into dest: zlib's last non-negative result, or negative.
    int read(std::uint8_t* dest, std::size_t count);

    TInput input_;
    TRowUnfilter unfilter_;
    z_stream stream_{};
    // Both rows start with the filter byte.
    std::unique_ptr<std::uint8_t[]> rows_;
    std::uint8_t* current_ = nullptr;
    std::uint8_t* previous_ = nullptr;
    std::size_t rowLength_ = 1; // filter byte included
};

} // namespace mottel
