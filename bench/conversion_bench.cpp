// The whole conversion of a photograph-sized picture at dot size 1 and at dot size 4, in every
// mode, with and without the filters around it. Items are the picture's pixels; compare each
// dot size 4 figure with its dot size 1 twin (the larger dots must not cost more).
//
// The picture is the 6000 x 4000 photograph that bench/run.sh names in MOTTEL_BENCH_PICTURE (a
// 24-bit BMP); without it, a smooth synthesised raster of the same size.

#include "pipeline/Conversion.h"
#include "platform/Bitmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

using namespace mottel;

namespace {

const TBitmap& photo()
{
    static const TBitmap picture = [] {
        TBitmap loaded;
        if (const char* file = std::getenv("MOTTEL_BENCH_PICTURE"); file != nullptr && *file != 0) {
            loaded.LoadFromFile(file);
            loaded.SetPixelFormat(TPixelFormat::pf24bit);
            return loaded;
        }
        loaded.SetPixelFormat(TPixelFormat::pf24bit);
        loaded.SetSize(6000, 4000);
        for (int y = 0; y < loaded.Height(); ++y) {
            std::uint8_t* pixel = loaded.ScanLine(y);
            for (int x = 0; x < loaded.Width(); ++x, pixel += 3) {
                pixel[0] = static_cast<std::uint8_t>(x / 24);
                pixel[1] = static_cast<std::uint8_t>(y / 16);
                pixel[2] = static_cast<std::uint8_t>((x + y) / 40 + (x * 7 + y * 13) % 5);
            }
        }
        return loaded;
    }();
    return picture;
}

// Arguments: the mode, the dot size, and 1 to run the pre-blur, median and post-blur as well.
void BM_ConvertPicture(benchmark::State& state)
{
    TConversionSettings settings;
    settings.ColorMode = static_cast<TColorMode>(state.range(0));
    settings.DotSize = static_cast<std::int32_t>(state.range(1));
    settings.IsPreShadeOff = settings.IsMedian = settings.IsShadeOff = state.range(2) != 0;
    const TBitmap& source = photo();
    for (auto _ : state) {
        state.PauseTiming();
        TBitmap working = source;
        state.ResumeTiming();
        ConvertPicture(working, settings);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.Width()) * source.Height());
}

BENCHMARK(BM_ConvertPicture)
    ->ArgNames({"mode", "dot", "filters"})
    ->ArgsProduct({{cmSimple2, cmColor2, cmColor4, cmMonoTone}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
