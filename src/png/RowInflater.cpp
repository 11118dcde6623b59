#include "png/RowInflater.h"

#include "platform/Exceptions.h"
#include "png/EDOZORU.h"
#include "png/PngFilter.h"
#include "png/ZlibMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mottel {

namespace {

// The kernels take the bytes per pixel as a constant, so that the channels of one pixel run
// side by side and the left neighbour is a fixed offset.
template <int N>
void unfilterSub(std::uint8_t* row, const std::uint8_t*, std::size_t length)
{
    for (std::size_t i = N; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - N]);
}

void unfilterUp(std::uint8_t* row, const std::uint8_t* previous, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

template <int N>
void unfilterAverage(std::uint8_t* row, const std::uint8_t* previous, std::size_t length)
{
    const std::size_t head = length < N ? length : N;
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (previous[i] >> 1));
    for (std::size_t i = N; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - N] + previous[i]) >> 1));
}

template <int N>
void unfilterPaeth(std::uint8_t* row, const std::uint8_t* previous, std::size_t length)
{
    const std::size_t head = length < N ? length : N;
    // With no left neighbour the predictor is the byte above.
    for (std::size_t i = 0; i < head; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
    for (std::size_t i = N; i < length; ++i) {
        const int c = previous[i - N];
        const int b = previous[i];
        const int a = row[i - N];
        // pa, pb, pc of the predictor without forming p itself.
        const int pa = std::abs(b - c);
        const int pb = std::abs(a - c);
        const int pc = std::abs(a + b - 2 * c);
        // Written for conditional moves: noise makes the branches unpredictable.
        int predicted = pb <= pc ? b : c;
        predicted = ((pa <= pb) & (pa <= pc)) ? a : predicted;
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
}

#if defined(__SSE2__)
// Paeth over pixels of 3 and 4 bytes, the common photographs: the channels of a pixel go
// through 16-bit lanes together and the choice among the neighbours is made without branches,
// which photographs' noise would keep mispredicting. (Sub and Average gain nothing this way.)
// Loads and stores touch exactly the pixel's bytes; a tail shorter than a pixel goes through
// the plain arithmetic.
template <int N>
__m128i loadPixel(const std::uint8_t* p)
{
    // Assembled in a register: three narrow stores to memory and one wide load back would
    // stall on every pixel.
    std::uint32_t v;
    if constexpr (N == 4)
        std::memcpy(&v, p, 4);
    else
        v = p[0] | (p[1] << 8) | (p[2] << 16);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <int N>
void storePixel(std::uint8_t* p, __m128i lanes)
{
    const __m128i bytes = _mm_and_si128(lanes, _mm_set1_epi16(0xFF));
    const auto v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)));
    std::memcpy(p, &v, N);
}

inline __m128i absolute16(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// Chooses, lane by lane, from when mask is all ones, else from otherwise.
inline __m128i select16(__m128i mask, __m128i when, __m128i otherwise)
{
    return _mm_or_si128(_mm_and_si128(mask, when), _mm_andnot_si128(mask, otherwise));
}

template <int N>
void unfilterPaethSse2(std::uint8_t* row, const std::uint8_t* previous, std::size_t length)
{
    const std::size_t whole = length / N * N;
    __m128i left = _mm_setzero_si128();
    __m128i upperLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i < whole; i += N) {
        const __m128i above = loadPixel<N>(previous + i);
        const __m128i towardsLeft = _mm_sub_epi16(above, upperLeft); // p - left
        const __m128i towardsAbove = _mm_sub_epi16(left, upperLeft); // p - above
        const __m128i pa = absolute16(towardsLeft);
        const __m128i pb = absolute16(towardsAbove);
        const __m128i pc = absolute16(_mm_add_epi16(towardsLeft, towardsAbove));
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i predicted =
            select16(_mm_cmpeq_epi16(pa, smallest), left, select16(_mm_cmpeq_epi16(pb, smallest), above, upperLeft));
        left = _mm_and_si128(_mm_add_epi16(loadPixel<N>(row + i), predicted), _mm_set1_epi16(0xFF));
        storePixel<N>(row + i, left);
        upperLeft = above;
    }
    for (std::size_t i = whole; i < length; ++i) {
        const int a = i >= N ? row[i - N] : 0;
        const int c = i >= N ? previous[i - N] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + PaethPredictor(a, previous[i], c));
    }
}
#endif

using TUnfilterKernel = void (*)(std::uint8_t* row, const std::uint8_t* previous, std::size_t length);

template <int N>
void selectKernels(TUnfilterKernel (&kernels)[4])
{
    kernels[0] = unfilterSub<N>;
    kernels[1] = unfilterUp;
    kernels[2] = unfilterAverage<N>;
    kernels[3] = unfilterPaeth<N>;
#if defined(__SSE2__)
    if constexpr (N == 3 || N == 4)
        kernels[3] = unfilterPaethSse2<N>;
#endif
}

} // namespace

int UnfilterRowReference(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                         int bytesPerPixel)
{
    const auto n = static_cast<std::size_t>(bytesPerPixel);
    for (std::size_t i = 0; i < length; ++i) {
        const int left = i >= n ? row[i - n] : 0;
        const int above = previous[i];
        const int upperLeft = i >= n ? previous[i - n] : 0;
        int predicted;
        switch (filter) {
        case pfNone: predicted = 0; break;
        case pfSub: predicted = left; break;
        case pfUp: predicted = above; break;
        case pfAverage: predicted = (left + above) / 2; break;
        case pfPaeth: predicted = PaethPredictor(left, above, upperLeft); break;
        default: return -1;
        }
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
    return 0;
}

TRowUnfilter::TRowUnfilter(int bitsPerPixel)
{
    switch ((bitsPerPixel + 7) / 8) {
    case 2: selectKernels<2>(kernels_); break;
    case 3: selectKernels<3>(kernels_); break;
    case 4: selectKernels<4>(kernels_); break;
    case 6: selectKernels<6>(kernels_); break;
    case 8: selectKernels<8>(kernels_); break;
    default: selectKernels<1>(kernels_); break;
    }
}

bool TRowUnfilter::operator()(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* previous,
                              std::size_t length) const
{
    if (filter == pfNone)
        return true;
    if (filter > pfPaeth)
        return false;
    kernels_[filter - 1](row, previous, length);
    return true;
}

TRowInflater::TRowInflater(int bitsPerPixel, std::size_t longestRow, TInput input)
    : input_(std::move(input)), unfilter_(bitsPerPixel)
{
    stream_.zalloc = ZlibAllocate;
    stream_.zfree = ZlibFree;
    stream_.next_in = Z_NULL;
    stream_.avail_in = 0;
    if (inflateInit(&stream_) != Z_OK)
        throw EDOZORU("PNG LoadStream: Error ZLIB");
    // Each row: its filter byte, its bytes, and slack to a multiple of 4.
    const std::size_t rowSize = longestRow + 4;
    try {
        rows_ = std::make_unique<std::uint8_t[]>(2 * rowSize);
    } catch (const std::bad_alloc&) {
        inflateEnd(&stream_);
        throw EOutOfResources("Not enough memory for the picture");
    }
    current_ = rows_.get();
    previous_ = current_ + rowSize;
}

TRowInflater::~TRowInflater()
{
    inflateEnd(&stream_);
}

void TRowInflater::BeginPass(std::size_t rowBytes)
{
    rowLength_ = rowBytes + 1;
    std::memset(previous_, 0, rowLength_);
}

int TRowInflater::read(std::uint8_t* dest, std::size_t count)
{
    if (count > std::numeric_limits<uInt>::max())
        return -1;
    stream_.next_out = dest;
    stream_.avail_out = static_cast<uInt>(count);
    int result = Z_OK;
    while (stream_.avail_out > 0) {
        if (stream_.avail_in == 0) {
            const std::uint8_t* data = nullptr;
            std::size_t size = 0;
            if (!input_(data, size)) {
                result = -1;
                break;
            }
            // Pieces are parts of chunks, whose lengths have 31 bits.
            stream_.next_in = const_cast<Bytef*>(data);
            stream_.avail_in = static_cast<uInt>(size);
        }
        result = inflate(&stream_, Z_NO_FLUSH);
        if (result < 0)
            break;
        // The data end before the rows do; a preset dictionary is nothing PNG can supply, and
        // asking again would only get the same answer.
        if ((result == Z_STREAM_END && stream_.avail_out > 0) || result == Z_NEED_DICT) {
            result = -1;
            break;
        }
    }
    return result;
}

const std::uint8_t* TRowInflater::ReadRow()
{
    if (read(current_, rowLength_) < 0 || !unfilter_(current_[0], current_ + 1, previous_ + 1, rowLength_ - 1))
        return nullptr;
    // The row just read is the one above the next.
    std::swap(current_, previous_);
    return previous_ + 1;
}

void TRowInflater::Reset()
{
    inflateReset(&stream_);
    stream_.next_in = Z_NULL;
    stream_.avail_in = 0;
}

} // namespace mottel
