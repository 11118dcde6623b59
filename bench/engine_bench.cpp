// The dot engine over a photograph-sized raster: every conversion, both filters, the automatic
// threshold, and a plain copy of the same raster as the floor, each on one thread and on two
// (the argument). Items are pixels; compare each two-thread figure with its one-thread twin.
//
// The picture is the 6000 x 4000 photograph that bench/run.sh names in MOTTEL_BENCH_PICTURE (a
// 24-bit BMP); without it, a synthesised raster of the same size.
//
// Each benchmark restores its input before every iteration with the timer paused; a full
// iteration takes tens of milliseconds, so the pause costs nothing measurable.

#include "engine/EngineThreads.h"
#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace mottel;

namespace {

constexpr int PictureWidth = 6000;
constexpr int PictureHeight = 4000;

// Broad gradients, a few soft-edged discs and a little sensor noise: colour changes slowly
// across the picture and never repeats exactly, as in a photograph. Deterministic.
TBitmap makePhotoLikePicture()
{
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(PictureWidth, PictureHeight);
    std::uint32_t noiseState = 2463534242u;
    const auto noise = [&] {
        noiseState ^= noiseState << 13;
        noiseState ^= noiseState >> 17;
        noiseState ^= noiseState << 5;
        return static_cast<int>(noiseState % 13) - 6;
    };
    const auto channel = [](double v) { return static_cast<std::uint8_t>(std::fmin(std::fmax(v, 0.0), 255.0)); };
    for (int y = 0; y < PictureHeight; ++y) {
        std::uint8_t* pixel = picture.ScanLine(y);
        for (int x = 0; x < PictureWidth; ++x, pixel += 3) {
            double r = 128 + 100 * std::sin(x / 900.0 + y / 1300.0);
            double g = 110 + 90 * std::sin(x / 1700.0 - y / 700.0 + 1.0);
            double b = 90 + 80 * std::cos((x + y) / 1500.0);
            for (int disc = 0; disc < 3; ++disc) {
                const double cx = 1500.0 + 1600.0 * disc, cy = 1200.0 + 800.0 * disc;
                const double distance = std::hypot(x - cx, y - cy);
                const double inside = 1.0 / (1.0 + std::exp((distance - 600.0) / 25.0));
                r += inside * (disc == 0 ? 90 : -60);
                g += inside * (disc == 1 ? 80 : -40);
                b += inside * (disc == 2 ? 100 : -30);
            }
            pixel[0] = channel(b + noise());
            pixel[1] = channel(g + noise());
            pixel[2] = channel(r + noise());
        }
    }
    return picture;
}

const TBitmap& photo()
{
    static const TBitmap picture = [] {
        const char* file = std::getenv("MOTTEL_BENCH_PICTURE");
        if (file == nullptr || *file == 0)
            return makePhotoLikePicture();
        TBitmap loaded;
        loaded.LoadFromFile(file);
        loaded.SetPixelFormat(TPixelFormat::pf24bit);
        return loaded;
    }();
    return picture;
}

std::int64_t pixelsOf(const TBitmap& picture)
{
    return static_cast<std::int64_t>(picture.Width()) * picture.Height();
}

const TBitmap& dots()
{
    static const TBitmap picture = [] {
        TBitmap converted = photo();
        DrawColor2(converted, TDotColors(), false);
        return converted;
    }();
    return picture;
}

void copyPixels(const TBitmap& from, TBitmap& to)
{
    std::memcpy(to.ScanLine(0), from.ScanLine(0), from.RowBytes() * static_cast<std::size_t>(from.Height()));
}

// The engine on as many threads as the benchmark's argument.
void useThreads(const benchmark::State& state)
{
    SetEngineThreads(static_cast<int>(state.range(0)));
}

void runOn(benchmark::State& state, const TBitmap& source, const std::function<void(TBitmap&)>& operation)
{
    useThreads(state);
    TBitmap working = source;
    for (auto _ : state) {
        state.PauseTiming();
        copyPixels(source, working);
        state.ResumeTiming();
        operation(working);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixelsOf(source));
}

// The floor: the picture's rows copied in the engine's bands.
void BM_Copy(benchmark::State& state)
{
    useThreads(state);
    const TBitmap& source = photo();
    TBitmap working = source;
    const TRowBands bands(source.Height(), source.Width());
    const std::size_t rowBytes = source.RowBytes();
    for (auto _ : state) {
        RunInBands(bands, [&](int, int firstRow, int endRow) {
            std::memcpy(working.ScanLine(firstRow), source.ScanLine(firstRow),
                        rowBytes * static_cast<std::size_t>(endRow - firstRow));
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixelsOf(source));
}

// What a call pays for its threads: starting and joining them around bands that do nothing.
void BM_ThreadStart(benchmark::State& state)
{
    const auto nothing = [](void*, int) {};
    for (auto _ : state)
        RunBandsOnThreads(static_cast<int>(state.range(0)), nothing, nullptr);
}

// A one-megapixel picture, where the cost of starting threads weighs the most.
void BM_DrawColor2Megapixel(benchmark::State& state)
{
    static const TBitmap megapixel = [] {
        TBitmap crop;
        crop.SetPixelFormat(TPixelFormat::pf24bit);
        crop.SetSize(1000, 1000);
        for (int y = 0; y < 1000; ++y)
            std::memcpy(crop.ScanLine(y), photo().ScanLine(y), 3000);
        return crop;
    }();
    runOn(state, megapixel, [](TBitmap& b) { DrawColor2(b, TDotColors(), false); });
}

void BM_DrawSimple2(benchmark::State& state)
{
    runOn(state, photo(), [](TBitmap& b) { DrawSimple2(b, TDotColors(), 128 / 255.0); });
}

void BM_AutoThreshold(benchmark::State& state)
{
    double threshold = 0;
    runOn(state, photo(), [&](TBitmap& b) { threshold = AutoThreshold(b); });
    benchmark::DoNotOptimize(threshold);
}

void BM_DrawColor2(benchmark::State& state)
{
    runOn(state, photo(), [](TBitmap& b) { DrawColor2(b, TDotColors(), false); });
}

void BM_DrawColor4(benchmark::State& state)
{
    runOn(state, photo(), [](TBitmap& b) { DrawColor4(b, TDotColors(), false); });
}

void BM_DrawMonoTone(benchmark::State& state)
{
    runOn(state, photo(), [](TBitmap& b) { DrawMonoTone(b); });
}

void BM_ShadeOff(benchmark::State& state)
{
    runOn(state, photo(), [](TBitmap& b) { ShadeOff(b); });
}

void BM_MedianFilter(benchmark::State& state)
{
    runOn(state, photo(), [](TBitmap& b) { MedianFilter(b); });
}

// The median's usual input: a two-colour dot picture.
void BM_MedianFilterOnDots(benchmark::State& state)
{
    runOn(state, dots(), [](TBitmap& b) { MedianFilter(b); });
}

} // namespace

BENCHMARK(BM_Copy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSimple2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AutoThreshold)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawColor2)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawColor4)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawMonoTone)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShadeOff)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianFilter)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MedianFilterOnDots)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawColor2Megapixel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreadStart)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();
