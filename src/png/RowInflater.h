#pragma once

// Inflates PNG image data row by row through zlib and reverses each row's filter.

#include <zlib.h>

#include <cstddef>
#include <cstdint>

namespace mottel {

struct RowInflater;

// Gives the inflater its next compressed bytes by pointing Stream.next_in / avail_in at no more
// than InputBufferSize bytes that stay valid until the next call. Returns 0 when it did, -1
// when there are no more.
using TRowInflaterRefill = int (*)(void* owner, RowInflater& inflater);

// Reverses one filter over a row (without its filter byte) given the previous row; the
// kernels of one image share its bytes per pixel.
using TUnfilterKernel = void (*)(std::uint8_t* row, const std::uint8_t* previous, std::size_t length);

struct RowInflater {
    static constexpr std::size_t DefaultInputBufferSize = 32768;

    void* Owner = nullptr;
    z_stream Stream{};
    std::size_t InputBufferSize = DefaultInputBufferSize;
    TRowInflaterRefill Refill = nullptr;
    // Bytes of one row including its filter byte.
    std::size_t RowLength = 0;
    // Both rows start with the filter byte; the previous one is zeros at the start of a pass.
    std::uint8_t* CurrentRow = nullptr;
    std::uint8_t* PreviousRow = nullptr;
    // Bits per PNG pixel; set before RowInflaterOpen, which chooses the unfilter kernels by it.
    int BitsPerPixel = 0;

    // Chosen by RowInflaterOpen: Sub, Up, Average and Paeth for this bytes-per-pixel.
    TUnfilterKernel Kernels[4] = {};
    bool Open = false;
};

// 0 on success, -1 when zlib cannot start (memory, version).
int RowInflaterOpen(RowInflater& inflater);
// Inflates exactly count bytes into dest. Returns zlib's last non-negative result, or a
// negative value when the data are damaged, run out, or end before count bytes.
int RowInflaterRead(RowInflater& inflater, void* dest, std::size_t count);
// Inflates one row into CurrentRow and reverses its filter; negative on failure.
int RowInflaterReadRow(RowInflater& inflater);
// Reverses the filter of CurrentRow in place; -1 for a filter type above 4.
int UnfilterRow(RowInflater& inflater);
void RowInflaterReset(RowInflater& inflater);
void RowInflaterClose(RowInflater& inflater);

// The same reversal byte by byte, exactly as the PNG standard words it; the fast kernels are
// tested against it. Returns -1 for a filter type above 4.
int UnfilterRowReference(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                         int bytesPerPixel);

} // namespace mottel
