#include "png/RowDeflater.h"

#include "png/ZlibMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace mottel {

namespace {

constexpr int DefaultOutputBufferSize = 32768;
constexpr int MaxOutputBufferSize = 0x40000;

void resetOutput(RowDeflater& deflater)
{
    deflater.Stream.next_out = deflater.OutputBuffer;
    deflater.Stream.avail_out = static_cast<uInt>(deflater.OutputBufferSize);
}

int flushFullBuffer(RowDeflater& deflater)
{
    const int result = deflater.Flush(deflater.Owner, deflater.OutputBuffer,
                                      static_cast<std::size_t>(deflater.OutputBufferSize));
    resetOutput(deflater);
    return result;
}

// The filter kernels, one instance per distance to the left neighbour, so that the inner loops
// have a constant stride the compiler can unroll and vectorise.
template <int Bpp>
void filterSub(const std::uint8_t* row, std::uint8_t* out, std::size_t length)
{
    const std::size_t head = std::min<std::size_t>(Bpp, length);
    for (std::size_t i = 0; i < head; ++i)
        out[i] = row[i];
    for (std::size_t i = head; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - row[i - Bpp]);
}

void filterUp(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
}

template <int Bpp>
void filterAverage(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out, std::size_t length)
{
    const std::size_t head = std::min<std::size_t>(Bpp, length);
    for (std::size_t i = 0; i < head; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - (previous[i] >> 1));
    for (std::size_t i = head; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - Bpp] + previous[i]) >> 1));
}

template <int Bpp>
void filterPaeth(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out, std::size_t length)
{
    const std::size_t head = std::min<std::size_t>(Bpp, length);
    // With no left neighbour the predictor is the byte above.
    for (std::size_t i = 0; i < head; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
    for (std::size_t i = head; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(row[i - Bpp], previous[i], previous[i - Bpp]));
}

template <int Bpp>
void filterRowFor(TPngFilter filter, const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out,
                  std::size_t length)
{
    switch (filter) {
    case pfNone: std::memcpy(out, row, length); break;
    case pfSub: filterSub<Bpp>(row, out, length); break;
    case pfUp: filterUp(row, previous, out, length); break;
    case pfAverage: filterAverage<Bpp>(row, previous, out, length); break;
    case pfPaeth: filterPaeth<Bpp>(row, previous, out, length); break;
    }
}

// Counts the byte values of a buffer. Four interleaved tables keep consecutive equal bytes from
// waiting on each other's increments.
void countBytes(const std::uint8_t* buffer, std::size_t length, std::uint32_t* histogram)
{
    std::uint32_t partial[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++partial[0][buffer[i]];
        ++partial[1][buffer[i + 1]];
        ++partial[2][buffer[i + 2]];
        ++partial[3][buffer[i + 3]];
    }
    for (; i < length; ++i)
        ++partial[0][buffer[i]];
    for (int v = 0; v < 256; ++v)
        histogram[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
}

int bytesPerPixelOf(int bitsPerPixel)
{
    return std::clamp((bitsPerPixel + 7) / 8, 1, 4);
}

} // namespace

int RowDeflaterOpen(RowDeflater& deflater, int level, int bufferSize)
{
    if (bufferSize <= 0 || bufferSize >= MaxOutputBufferSize)
        bufferSize = DefaultOutputBufferSize;
    RowDeflaterClose(deflater);
    deflater.OutputBuffer = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bufferSize)];
    if (!deflater.OutputBuffer)
        return -1;
    deflater.OutputBufferSize = bufferSize;
    if (level < 0 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    deflater.Stream = z_stream{};
    deflater.Stream.zalloc = ZlibAllocate;
    deflater.Stream.zfree = ZlibFree;
    if (deflateInit2(&deflater.Stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return -1;
    deflater.StreamOpen = true;
    resetOutput(deflater);
    return 0;
}

int RowDeflaterWrite(RowDeflater& deflater, const std::uint8_t* data, std::size_t count)
{
    if (!deflater.StreamOpen || !deflater.OutputBuffer)
        return Z_STREAM_ERROR;
    deflater.Stream.next_in = const_cast<Bytef*>(data);
    deflater.Stream.avail_in = static_cast<uInt>(count);
    int result = Z_OK;
    while (deflater.Stream.avail_in > 0) {
        result = deflate(&deflater.Stream, Z_NO_FLUSH);
        if (result < 0)
            return result;
        if (deflater.Stream.avail_out == 0) {
            const int flushed = flushFullBuffer(deflater);
            if (flushed != 0)
                return flushed;
        }
    }
    return result;
}

void FilterRow(TPngFilter filter, int bytesPerPixel, const std::uint8_t* row, const std::uint8_t* previous,
               std::uint8_t* out, std::size_t length)
{
    out[0] = filter;
    switch (bytesPerPixel) {
    case 1: filterRowFor<1>(filter, row, previous, out + 1, length); break;
    case 2: filterRowFor<2>(filter, row, previous, out + 1, length); break;
    case 3: filterRowFor<3>(filter, row, previous, out + 1, length); break;
    default: filterRowFor<4>(filter, row, previous, out + 1, length); break;
    }
}

std::int64_t AdaptiveFilterScore(const std::uint8_t* buffer, std::size_t length, int bitsPerPixel,
                                 std::uint32_t* histogram)
{
    countBytes(buffer, length, histogram);
    std::uint64_t distinct = 0;
    std::uint64_t c1 = 0, c2 = 0, c3 = 0;
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t c = histogram[v];
        if (c == 0)
            continue;
        ++distinct;
        if (c > c1) {
            c3 = c2;
            c2 = c1;
            c1 = c;
        } else if (c > c2) {
            c3 = c2;
            c2 = c;
        } else if (c > c3) {
            c3 = c;
        }
    }
    const std::uint64_t n = length;
    // Rows of very few values, or dominated by one, compress well whatever else is tried.
    if (distinct <= 8 || 100 * c1 >= 90 * n)
        return -1;
    const long double spread = static_cast<long double>(n) / 1.5L / static_cast<long double>(distinct);
    long double score;
    if (bitsPerPixel < 8)
        score = spread * 1500 + (static_cast<long double>(c1 + c2) / static_cast<long double>(n)) * 1000;
    else
        score = spread * 1000 + (static_cast<long double>(c1 + c2 + c3) / static_cast<long double>(n)) * 1000;
    return static_cast<std::int64_t>(score);
}

TPngFilter ChooseAdaptiveFilter(RowDeflater& deflater)
{
    // Rows of 4-bit pictures are always written unfiltered.
    if (deflater.WorkingBitDepth == 4)
        return pfNone;
    const std::size_t bufferLength = static_cast<std::size_t>(deflater.RowLength);
    const std::size_t rowLength = bufferLength - 1;
    deflater.CurrentRow[0] = pfNone;
    std::int64_t best = AdaptiveFilterScore(deflater.CurrentRow, bufferLength, deflater.BitsPerPixel, deflater.Histogram);
    if (best == -1)
        return pfNone;
    if (deflater.WorkingBitDepth == 1 || deflater.WorkingBitDepth == 8)
        best *= 2;
    TPngFilter chosen = pfNone;
    const int bpp = bytesPerPixelOf(deflater.BitsPerPixel);
    for (TPngFilter candidate : {pfSub, pfUp, pfAverage, pfPaeth}) {
        FilterRow(candidate, bpp, deflater.CurrentRow + 1, deflater.PreviousRow + 1, deflater.CandidateRow, rowLength);
        const std::int64_t score =
            AdaptiveFilterScore(deflater.CandidateRow, bufferLength, deflater.BitsPerPixel, deflater.Histogram);
        if (score == -1 || score > best) {
            std::swap(deflater.ChosenRow, deflater.CandidateRow);
            chosen = candidate;
            if (score == -1)
                break;
            best = score;
        }
    }
    return chosen;
}

int RowDeflaterWriteRow(RowDeflater& deflater)
{
    const std::size_t bufferLength = static_cast<std::size_t>(deflater.RowLength);
    int mode = deflater.FilterMode & 0xFF;
    if (mode > 5)
        mode = FilterModeNone;
    TPngFilter filter;
    if (mode == FilterModeAdaptive) {
        filter = ChooseAdaptiveFilter(deflater);
    } else {
        filter = static_cast<TPngFilter>(mode - 1);
        if (filter != pfNone)
            FilterRow(filter, bytesPerPixelOf(deflater.BitsPerPixel), deflater.CurrentRow + 1,
                      deflater.PreviousRow + 1, deflater.ChosenRow, bufferLength - 1);
    }
    if (filter == pfNone) {
        deflater.CurrentRow[0] = pfNone;
        return RowDeflaterWrite(deflater, deflater.CurrentRow, bufferLength);
    }
    return RowDeflaterWrite(deflater, deflater.ChosenRow, bufferLength);
}

int RowDeflaterFinish(RowDeflater& deflater)
{
    if (!deflater.StreamOpen || !deflater.OutputBuffer)
        return -1;
    deflater.Stream.next_in = Z_NULL;
    deflater.Stream.avail_in = 0;
    for (;;) {
        const int result = deflate(&deflater.Stream, Z_FINISH);
        if (result < 0)
            return -1;
        if (deflater.Stream.avail_out == 0) {
            const int flushed = flushFullBuffer(deflater);
            if (flushed != 0)
                return flushed;
        }
        if (result == Z_STREAM_END)
            break;
    }
    int result = 0;
    const std::size_t filled = static_cast<std::size_t>(deflater.OutputBufferSize) - deflater.Stream.avail_out;
    if (filled > 0) {
        result = deflater.Flush(deflater.Owner, deflater.OutputBuffer, filled);
        resetOutput(deflater);
    }
    deflateReset(&deflater.Stream);
    return result;
}

void RowDeflaterClose(RowDeflater& deflater)
{
    delete[] deflater.OutputBuffer;
    deflater.OutputBuffer = nullptr;
    deflater.OutputBufferSize = 0;
    if (deflater.StreamOpen) {
        deflateEnd(&deflater.Stream);
        deflater.StreamOpen = false;
    }
}

} // namespace mottel
