// PNG decoding and encoding speed in pixels per second, our codec side by side with libpng (the
// yardstick only) on the same 6000 x 4000 photograph and with the same zlib settings:
//   Decode:          the same file, made by libpng with its default settings;
//   EncodeNone:      filter None, zlib's default level and strategy;
//   EncodeAdaptive:  our adaptive choice against libpng's all-filters heuristic, zlib's default
//                    level and strategy (libpng would pick Z_FILTERED itself; we set the strategy
//                    we use, so only the filter choice differs).
// The picture is ladybird.jpg (2560 x 1600) from MOTTEL_TESTDATA_DIR (the environment variable,
// else the compile definition, else the shared folder beside the checkout), decoded by TJPEGImage
// and scaled to 6000 x 4000 by a plain bilinear resize, so that it keeps a photograph's noise
// and smooth areas. The 1500 x 1000 variants serve quick runs and profiling.
//
//   bench/png_bench --benchmark_filter='/6000/' --benchmark_min_time=2

#include "platform/Bitmap.h"
#include "platform/JpegImage.h"
#include "platform/Stream.h"
#include "png/DOZORUReadStream.h"
#include "png/DOZORUWriteStream.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchData.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit bitmap of the photograph scaled bilinearly to width x height.
mottel::TBitmap scaledPhotograph(int width, int height)
{
    static const mottel::TBitmap photo = [] {
        mottel::TJPEGImage jpeg;
        jpeg.LoadFromFile(testDataDir() + "/photos/ladybird.jpg");
        return jpeg.Bitmap();
    }();
    mottel::TBitmap bitmap;
    bitmap.SetPixelFormat(mottel::TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        const double sy = (y + 0.5) * photo.Height() / height - 0.5;
        const int y0 = std::clamp(static_cast<int>(std::floor(sy)), 0, photo.Height() - 1);
        const int y1 = std::min(y0 + 1, photo.Height() - 1);
        const double fy = std::clamp(sy - y0, 0.0, 1.0);
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const double sx = (x + 0.5) * photo.Width() / width - 0.5;
            const int x0 = std::clamp(static_cast<int>(std::floor(sx)), 0, photo.Width() - 1);
            const int x1 = std::min(x0 + 1, photo.Width() - 1);
            const double fx = std::clamp(sx - x0, 0.0, 1.0);
            // Both bitmaps hold blue, green, red.
            for (int c = 0; c < 3; ++c) {
                const auto at = [&](int px, int py) { return photo.ScanLine(py)[3 * px + c]; };
                const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                out[3 * x + c] = static_cast<std::uint8_t>(std::lround(top + (bottom - top) * fy));
            }
        }
    }
    return bitmap;
}

const mottel::TBitmap& photograph(int width, int height)
{
    static std::map<std::pair<int, int>, mottel::TBitmap> cache;
    auto found = cache.find({width, height});
    if (found == cache.end())
        found = cache.emplace(std::make_pair(width, height), scaledPhotograph(width, height)).first;
    return found->second;
}

// libpng's encoder writing into memory. filters 0 keeps libpng's own defaults (for the file the
// decoders read); otherwise the filters given, with zlib's default level and strategy.
Bytes libpngEncode(const mottel::TBitmap& bitmap, int filters)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not encode");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()), static_cast<png_uint_32>(bitmap.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (filters != 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
        png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
        png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    }
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < bitmap.Height(); ++y)
        png_write_row(png, bitmap.ScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

const Bytes& libpngFile(int width, int height)
{
    static std::map<std::pair<int, int>, Bytes> cache;
    auto found = cache.find({width, height});
    if (found == cache.end())
        found = cache.emplace(std::make_pair(width, height), libpngEncode(photograph(width, height), 0)).first;
    return found->second;
}

void reportPixels(benchmark::State& state, std::int64_t pixels)
{
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["MPixels/s"] =
        benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeOurs(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const Bytes& file = libpngFile(width, height);
    mottel::TMemoryStream stream(file);
    for (auto _ : state) {
        mottel::TBitmap bitmap;
        stream.SetPosition(0);
        mottel::TDOZORUReadStream reader;
        reader.ReadImage(&bitmap, stream, 0);
        benchmark::DoNotOptimize(bitmap.ScanLine(height - 1));
    }
    reportPixels(state, std::int64_t{width} * height);
}

void BM_DecodeLibpng(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const Bytes& file = libpngFile(width, height);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("libpng could not decode");
            return;
        }
        std::pair<const Bytes*, std::size_t> source{&file, 0};
        png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t length) {
            auto* s = static_cast<std::pair<const Bytes*, std::size_t>*>(png_get_io_ptr(p));
            if (s->first->size() - s->second < length)
                png_error(p, "truncated");
            std::memcpy(data, s->first->data() + s->second, length);
            s->second += length;
        });
        png_read_info(png, info);
        png_set_bgr(png); // the same layout our bitmap rows get
        png_read_update_info(png, info);
        // Rows padded to 4 bytes and zeroed, as a bitmap's are.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
        Bytes pixels(rowBytes * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            png_read_row(png, pixels.data() + rowBytes * static_cast<std::size_t>(y), nullptr);
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    reportPixels(state, std::int64_t{width} * height);
}

void encodeOurs(benchmark::State& state, int filterMode)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    mottel::TBitmap bitmap = photograph(width, height);
    std::size_t size = 0;
    for (auto _ : state) {
        mottel::TMemoryStream stream;
        mottel::TDOZORUWriteStream writer;
        writer.FilterMode = filterMode;
        writer.WriteImage(bitmap, stream);
        size = stream.Bytes().size();
    }
    state.counters["bytes"] = static_cast<double>(size);
    reportPixels(state, std::int64_t{width} * height);
}

void encodeLibpng(benchmark::State& state, int filters)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const mottel::TBitmap& bitmap = photograph(width, height);
    std::size_t size = 0;
    for (auto _ : state)
        size = libpngEncode(bitmap, filters).size();
    state.counters["bytes"] = static_cast<double>(size);
    reportPixels(state, std::int64_t{width} * height);
}

void BM_EncodeNoneOurs(benchmark::State& state)
{
    encodeOurs(state, mottel::FilterModeNone);
}
void BM_EncodeNoneLibpng(benchmark::State& state)
{
    encodeLibpng(state, PNG_FILTER_NONE);
}
void BM_EncodeAdaptiveOurs(benchmark::State& state)
{
    encodeOurs(state, mottel::FilterModeAdaptive);
}
void BM_EncodeAdaptiveLibpng(benchmark::State& state)
{
    encodeLibpng(state, PNG_ALL_FILTERS);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({6000, 4000})->Args({1500, 1000})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DecodeOurs)->Apply(sizes);
BENCHMARK(BM_DecodeLibpng)->Apply(sizes);
BENCHMARK(BM_EncodeNoneOurs)->Apply(sizes);
BENCHMARK(BM_EncodeNoneLibpng)->Apply(sizes);
BENCHMARK(BM_EncodeAdaptiveOurs)->Apply(sizes);
BENCHMARK(BM_EncodeAdaptiveLibpng)->Apply(sizes);

} // namespace
