// JPEG decoding speed in megapixels per second: the picture class against plain libjpeg
// decoding the same bytes, side by side. The photograph comes from MOTTEL_TESTDATA_DIR (the
// environment variable, else the compile definition, else beside the checkout).
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"
#include "platform/Stream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BenchData.h"

namespace {

// The photograph's bytes; empty, with the reason in loadError, when it cannot be read.
std::string loadError;
const std::vector<std::uint8_t>& photo()
{
    static const std::vector<std::uint8_t> bytes = [] {
        mottel::TMemoryStream stream;
        try {
            stream.LoadFromFile(testDataDir() + "/photos/ladybird.jpg");
        } catch (const mottel::Exception& e) {
            loadError = e.what();
        }
        return stream.Bytes();
    }();
    return bytes;
}

void reportMegapixels(benchmark::State& state, std::int64_t pixels)
{
    state.counters["MP/s"] = benchmark::Counter(
        static_cast<double>(pixels) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_TJPEGImage(benchmark::State& state)
{
    if (photo().empty())
        return state.SkipWithError(loadError.c_str());
    mottel::TMemoryStream stream(photo());
    std::int64_t pixels = 0;
    for (auto _ : state) {
        stream.SetPosition(0);
        mottel::TJPEGImage jpeg;
        jpeg.LoadFromStream(stream);
        benchmark::DoNotOptimize(jpeg.Bitmap().ScanLine(0));
        pixels = std::int64_t{jpeg.Width()} * jpeg.Height();
    }
    reportMegapixels(state, pixels);
}
BENCHMARK(BM_TJPEGImage)->Unit(benchmark::kMillisecond);

// The yardstick: libjpeg's defaults, blue-green-red rows into one buffer, nothing else.
void BM_PlainLibjpeg(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = photo();
    if (bytes.empty())
        return state.SkipWithError(loadError.c_str());
    std::int64_t pixels = 0;
    std::vector<std::uint8_t> image;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo{};
        jpeg_error_mgr errors{};
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        const std::size_t rowBytes = cinfo.output_width * 3;
        image.resize(rowBytes * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = image.data() + cinfo.output_scanline * rowBytes;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        pixels = std::int64_t{cinfo.output_width} * cinfo.output_height;
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(image.data());
    }
    reportMegapixels(state, pixels);
}
BENCHMARK(BM_PlainLibjpeg)->Unit(benchmark::kMillisecond);

} // namespace
