#include "png/RowInflater.h"

#include <cstdlib>
#include <limits>

namespace mottel {

namespace {

enum FilterType : std::uint8_t { FilterNone, FilterSub, FilterUp, FilterAverage, FilterPaeth };

// The predictor of the Paeth filter: the neighbour closest to left + above - upper left, ties
// going to left, then above.
inline int paethPredictor(int left, int above, int upperLeft)
{
    const int p = left + above - upperLeft;
    const int pa = std::abs(p - left);
    const int pb = std::abs(p - above);
    const int pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? above : upperLeft;
}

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
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
}

template <int N>
void selectKernels(TUnfilterKernel (&kernels)[4])
{
    kernels[0] = unfilterSub<N>;
    kernels[1] = unfilterUp;
    kernels[2] = unfilterAverage<N>;
    kernels[3] = unfilterPaeth<N>;
}

} // namespace

void* ZlibAllocate(void*, unsigned items, unsigned size)
{
    if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size)
        return Z_NULL;
    return std::malloc(static_cast<std::size_t>(items) * size);
}

void ZlibFree(void*, void* address)
{
    std::free(address);
}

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
        case FilterNone: predicted = 0; break;
        case FilterSub: predicted = left; break;
        case FilterUp: predicted = above; break;
        case FilterAverage: predicted = (left + above) / 2; break;
        case FilterPaeth: predicted = paethPredictor(left, above, upperLeft); break;
        default: return -1;
        }
        row[i] = static_cast<std::uint8_t>(row[i] + predicted);
    }
    return 0;
}

static void chooseKernels(RowInflater& inflater)
{
    switch ((inflater.BitsPerPixel + 7) / 8) {
    case 2: selectKernels<2>(inflater.Kernels); break;
    case 3: selectKernels<3>(inflater.Kernels); break;
    case 4: selectKernels<4>(inflater.Kernels); break;
    case 6: selectKernels<6>(inflater.Kernels); break;
    case 8: selectKernels<8>(inflater.Kernels); break;
    default: selectKernels<1>(inflater.Kernels); break;
    }
}

int RowInflaterOpen(RowInflater& inflater)
{
    if (inflater.Open)
        RowInflaterClose(inflater);
    chooseKernels(inflater);
    inflater.Stream = z_stream{};
    inflater.Stream.zalloc = ZlibAllocate;
    inflater.Stream.zfree = ZlibFree;
    inflater.Stream.next_in = Z_NULL;
    inflater.Stream.avail_in = 0;
    if (inflateInit(&inflater.Stream) != Z_OK)
        return -1;
    inflater.Open = true;
    return 0;
}

int RowInflaterRead(RowInflater& inflater, void* dest, std::size_t count)
{
    z_stream& stream = inflater.Stream;
    if (!inflater.Open || count > std::numeric_limits<uInt>::max())
        return -1;
    stream.next_out = static_cast<Bytef*>(dest);
    stream.avail_out = static_cast<uInt>(count);
    int result = Z_OK;
    while (stream.avail_out > 0) {
        if (stream.avail_in == 0) {
            result = inflater.Refill ? inflater.Refill(inflater.Owner, inflater) : -1;
            if (result != 0)
                break;
        }
        result = inflate(&stream, Z_NO_FLUSH);
        if (result < 0)
            break;
        // The data end before the rows do; a preset dictionary is nothing PNG can supply, and
        // asking again would only get the same answer.
        if ((result == Z_STREAM_END && stream.avail_out > 0) || result == Z_NEED_DICT) {
            result = -1;
            break;
        }
    }
    return result;
}

int UnfilterRow(RowInflater& inflater)
{
    if (inflater.RowLength == 0)
        return -1;
    const std::uint8_t filter = inflater.CurrentRow[0];
    if (filter == FilterNone)
        return 0;
    if (filter > FilterPaeth)
        return -1;
    if (!inflater.Kernels[0])
        chooseKernels(inflater);
    inflater.Kernels[filter - 1](inflater.CurrentRow + 1, inflater.PreviousRow + 1, inflater.RowLength - 1);
    return 0;
}

int RowInflaterReadRow(RowInflater& inflater)
{
    const int result = RowInflaterRead(inflater, inflater.CurrentRow, inflater.RowLength);
    if (result < 0)
        return result;
    return UnfilterRow(inflater) < 0 ? -1 : result;
}

void RowInflaterReset(RowInflater& inflater)
{
    if (inflater.Open)
        inflateReset(&inflater.Stream);
    inflater.Stream.next_in = Z_NULL;
    inflater.Stream.avail_in = 0;
}

void RowInflaterClose(RowInflater& inflater)
{
    if (inflater.Open)
        inflateEnd(&inflater.Stream);
    inflater.Open = false;
    inflater.Stream.next_in = Z_NULL;
    inflater.Stream.avail_in = 0;
}

} // namespace mottel
