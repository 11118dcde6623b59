/*
 * Filters PNG rows and compresses them with zlib into a fixed-size output buffer, which goes to
 * the output callback each time it fills. The constructor picks filter kernels for the pixel's
 * byte stride, carves four aligned row buffers and a histogram out of one block, and sets up the
 * deflate stream. BeginPass clears the row above at the start of each pass. WriteRow filters and
 * deflates the row held in current_, then swaps that row into the previous slot. Finish ends the
 * zlib stream, hands out the remainder and resets the stream. Failures come back as nonzero
 * results, while allocation and setup failures throw.
 */
#include "png/RowDeflater.h"

#include "platform/Exceptions.h"
#include "png/EDOZORU.h"
#include "png/ZlibMemory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace mottel {

namespace {

// The output buffer's size when the caller asks for zero, a negative size, or MaxOutputBufferSize
// or more.
constexpr int DefaultOutputBufferSize = 32768;
constexpr int MaxOutputBufferSize = 0x40000;

// The filter kernels, one instance per distance to the left neighbour, so that the inner loops
// have a constant stride the compiler can unroll and vectorise.
template <int Bpp>
void filterSub(const std::uint8_t* row, const std::uint8_t*, std::uint8_t* out, std::size_t length)
{
    // The first Bpp bytes have no left neighbour and are written raw. head is capped at length for
    // rows shorter than one pixel.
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
    // PaethPredictor(0, above, 0) gives p = above, pb = 0 and pa = pc = above, so it picks above,
    // or left (equally 0) when above is 0.
    const std::size_t head = std::min<std::size_t>(Bpp, length);
    // With no left neighbour the predictor is the byte above.
    for (std::size_t i = 0; i < head; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - previous[i]);
    for (std::size_t i = head; i < length; ++i)
        out[i] = static_cast<std::uint8_t>(row[i] - PaethPredictor(row[i - Bpp], previous[i], previous[i - Bpp]));
}

using TFilterKernel = void (*)(const std::uint8_t* row, const std::uint8_t* previous, std::uint8_t* out,
                               std::size_t length);

template <int Bpp>
void selectKernels(TFilterKernel (&kernels)[4])
{
    // Slot i holds filter i + 1 (Sub is 1), which is the index filterRow uses.
    kernels[0] = filterSub<Bpp>;
    kernels[1] = filterUp;
    kernels[2] = filterAverage<Bpp>;
    kernels[3] = filterPaeth<Bpp>;
}

// Counts the byte values of a buffer. Four interleaved tables keep consecutive equal bytes from
// waiting on each other's increments.
void countBytes(const std::uint8_t* buffer, std::size_t length, std::uint32_t* histogram)
{
    // The four tables take 4 KB on the stack and are summed into the caller's histogram at the
    // end. A tail of up to 3 bytes goes to table 0.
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

[[noreturn]] void outOfMemory()
{
    throw EOutOfResources("Not enough memory for the picture");
}

} // namespace

TRowDeflater::TRowDeflater(int level, int bufferSize, TOutput output, const TRowFiltering& filtering,
                           std::size_t longestRow)
    : output_(std::move(output)), filtering_(filtering)
{
    // Output pixels have at most 4 bytes.
    switch (std::clamp((filtering.BitsPerPixel + 7) / 8, 1, 4)) {
    case 1: selectKernels<1>(kernels_); break;
    case 2: selectKernels<2>(kernels_); break;
    case 3: selectKernels<3>(kernels_); break;
    default: selectKernels<4>(kernels_); break;
    }

    // Four row buffers (current, previous and two filtered candidates) and the histogram, in one
    // block on a 32-byte boundary; each row has room for its filter byte in front.
    const std::size_t rowRoom = (longestRow + 3) & ~std::size_t{3};
    const std::size_t histogramBytes = 256 * sizeof(std::uint32_t);
    // Refuses a row so long that the four buffers, the histogram and the alignment slack would
    // overflow size_t.
    if (rowRoom > (std::numeric_limits<std::size_t>::max() - histogramBytes - 32) / 4 - 39)
        outOfMemory();
    // Adding 39 to the rounded row and clearing the low 5 bits gives a multiple of 32 with room
    // for the filter byte. For longestRow 100, rowRoom is 100 and each buffer is 128 bytes, so
    // every buffer starts on a 32-byte boundary.
    const std::size_t rowBufferSize = (rowRoom + 39) & ~std::size_t{31};
    // The trailing () zeroes the block. The 32 spare bytes let base move up by 0 to 31 bytes to
    // reach a 32-byte boundary.
    rowBlock_.reset(new (std::nothrow) std::uint8_t[4 * rowBufferSize + histogramBytes + 32]());
    if (!rowBlock_)
        outOfMemory();
    const auto address = reinterpret_cast<std::uintptr_t>(rowBlock_.get());
    std::uint8_t* base = rowBlock_.get() + ((32 - address % 32) % 32);
    current_ = base;
    previous_ = base + rowBufferSize;
    chosen_ = base + 2 * rowBufferSize;
    candidate_ = base + 3 * rowBufferSize;
    histogram_ = reinterpret_cast<std::uint32_t*>(base + 4 * rowBufferSize);

    if (bufferSize <= 0 || bufferSize >= MaxOutputBufferSize)
        bufferSize = DefaultOutputBufferSize;
    outputBuffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(bufferSize)]);
    if (level < 0 || level > 9)
        level = Z_DEFAULT_COMPRESSION;
    stream_.zalloc = ZlibAllocate;
    stream_.zfree = ZlibFree;
    // Window bits 15 select the zlib-wrapped format that PNG's image data uses. A failed
    // allocation of the output buffer raises the same error as a failed initialisation.
    if (!outputBuffer_ || deflateInit2(&stream_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EDOZORU("Write Image (PNG): Write Error");
    bufferSize_ = bufferSize;
    resetOutput();
}

TRowDeflater::~TRowDeflater()
{
    deflateEnd(&stream_);
}

void TRowDeflater::resetOutput()
{
    stream_.next_out = outputBuffer_.get();
    stream_.avail_out = static_cast<uInt>(bufferSize_);
}

// Resets the buffer even when the output reports failure (a nonzero result), and returns that
// result.
int TRowDeflater::flushFullBuffer()
{
    const int result = output_(outputBuffer_.get(), static_cast<std::size_t>(bufferSize_));
    resetOutput();
    return result;
}

int TRowDeflater::write(const std::uint8_t* data, std::size_t count)
{
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(count);
    int result = Z_OK;
    // deflate takes input only while output room remains. Each time the buffer fills it is
    // flushed, and the loop repeats until all input is consumed. A negative zlib code or a failed
    // flush ends the write.
    while (stream_.avail_in > 0) {
        result = deflate(&stream_, Z_NO_FLUSH);
        if (result < 0)
            return result;
        if (stream_.avail_out == 0) {
            const int flushed = flushFullBuffer();
            if (flushed != 0)
                return flushed;
        }
    }
    return result;
}

void TRowDeflater::BeginPass(std::size_t rowBytes)
{
    // Each row carries its filter byte in front. The first row of every pass must see an all-zero
    // row above, so BeginPass has to precede each pass's first WriteRow.
    rowLength_ = rowBytes + 1;
    std::memset(previous_, 0, rowLength_);
}

void TRowDeflater::filterRow(TPngFilter filter, std::uint8_t* out) const
{
    out[0] = filter;
    // kernels_ is indexed by filter − 1, so filter must be Sub, Up, Average or Paeth. Only the
    // bytes after the filter byte are filtered.
    kernels_[filter - 1](current_ + 1, previous_ + 1, out + 1, rowLength_ - 1);
}

// Higher scores mean more concentrated byte values. -1 means the row is concentrated enough to
// stop looking; all other scores are non-negative.
std::int64_t AdaptiveFilterScore(const std::uint8_t* buffer, std::size_t length, int bitsPerPixel,
                                 std::uint32_t* histogram)
{
    countBytes(buffer, length, histogram);
    std::uint64_t distinct = 0;
    // c1, c2 and c3 are the three largest counts, kept in order as the histogram is scanned.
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
    // n includes the filter byte. With n = 101, a value that occurs 91 times or more makes the
    // score -1.
    const std::uint64_t n = length;
    // Rows of very few values, or dominated by one, compress well whatever else is tried.
    if (distinct <= 8 || 100 * c1 >= 90 * n)
        return -1;
    // Example: 101 bytes, 20 distinct values, top counts 30, 20 and 10, and 8-bit pixels. spread =
    // 101 / 1.5 / 20 ≈ 3.367, and score ≈ 3366.7 + 594.1 = 3960.7, returned as 3960.
    const long double spread = static_cast<long double>(n) / 1.5L / static_cast<long double>(distinct);
    long double score;
    // Sub-byte pixels weigh spread more heavily and count only the top two values.
    if (bitsPerPixel < 8)
        score = spread * 1500 + (static_cast<long double>(c1 + c2) / static_cast<long double>(n)) * 1000;
    else
        score = spread * 1000 + (static_cast<long double>(c1 + c2 + c3) / static_cast<long double>(n)) * 1000;
    return static_cast<std::int64_t>(score);
}

TPngFilter TRowDeflater::chooseAdaptiveFilter()
{
    // Rows of 4-bit pictures are always written unfiltered.
    if (filtering_.WorkingBitDepth == 4)
        return pfNone;
    // The unfiltered row is scored with its filter byte set to 0, as it would be written.
    current_[0] = pfNone;
    std::int64_t best = AdaptiveFilterScore(current_, rowLength_, filtering_.BitsPerPixel, histogram_);
    if (best == -1)
        return pfNone;
    // At working depths 1 and 8 the unfiltered score is doubled, so a filter must more than double
    // it to be chosen.
    if (filtering_.WorkingBitDepth == 1 || filtering_.WorkingBitDepth == 8)
        best *= 2;
    TPngFilter chosen = pfNone;
    for (TPngFilter candidate : {pfSub, pfUp, pfAverage, pfPaeth}) {
        filterRow(candidate, candidate_);
        const std::int64_t score = AdaptiveFilterScore(candidate_, rowLength_, filtering_.BitsPerPixel, histogram_);
        // A better candidate is swapped into chosen_, and the old chosen buffer becomes scratch
        // for the next candidate. A score of -1 takes that filter at once.
        if (score == -1 || score > best) {
            std::swap(chosen_, candidate_);
            chosen = candidate;
            if (score == -1)
                break;
            best = score;
        }
    }
    // pfNone means no filter beat the unfiltered row, and WriteRow then writes current_ instead of
    // chosen_.
    return chosen;
}

int TRowDeflater::WriteRow()
{
    // Only the low byte selects the mode, and values above 5 write unfiltered rows. Outside
    // adaptive mode the filter type is the mode minus one.
    int mode = filtering_.FilterMode & 0xFF;
    if (mode > 5)
        mode = FilterModeNone;
    TPngFilter filter;
    if (mode == FilterModeAdaptive) {
        filter = chooseAdaptiveFilter();
    } else {
        filter = static_cast<TPngFilter>(mode - 1);
        if (filter != pfNone)
            filterRow(filter, chosen_);
    }
    int result;
    if (filter == pfNone) {
        current_[0] = pfNone;
        result = write(current_, rowLength_);
    } else {
        result = write(chosen_, rowLength_);
    }
    // The unfiltered row in current_ becomes the row above the next one, and the old previous
    // buffer is reused. The swap happens even when the write failed.
    std::swap(current_, previous_);
    return result;
}

int TRowDeflater::Finish()
{
    // Any buffer filled by a Z_FINISH call is flushed before checking for the stream's end, so the
    // remainder below may be empty.
    stream_.next_in = Z_NULL;
    stream_.avail_in = 0;
    for (;;) {
        const int result = deflate(&stream_, Z_FINISH);
        // A zlib error is reported as -1 instead of its own code.
        if (result < 0)
            return -1;
        if (stream_.avail_out == 0) {
            const int flushed = flushFullBuffer();
            if (flushed != 0)
                return flushed;
        }
        if (result == Z_STREAM_END)
            break;
    }
    int result = 0;
    const std::size_t filled = static_cast<std::size_t>(bufferSize_) - stream_.avail_out;
    if (filled > 0) {
        result = output_(outputBuffer_.get(), filled);
        resetOutput();
    }
    // Resetting keeps the level and settings, so the same stream can compress another datastream.
    deflateReset(&stream_);
    return result;
}

} // namespace mottel
