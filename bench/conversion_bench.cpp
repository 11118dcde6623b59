// The whole conversion of a photograph-sized picture at dot size 1 and at dot size 4, in every
// mode, with and without the filters around it. Items are the picture's pixels; compare each
// dot size 4 figure with its dot size 1 twin (the larger dots must not cost more).
//
// The picture: benchPicture() (BenchData.h).

#include "BenchData.h"

#include "pipeline/Conversion.h"
#include "platform/Bitmap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

using namespace mottel;

namespace {

const TBitmap& photo()
{
    static const TBitmap picture = benchPicture();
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
