// The dot engine over a photograph-sized raster: every conversion, both filters, the automatic
// threshold, and a plain copy of the same raster as the floor. Items are pixels.
//
// Each benchmark restores its input before every iteration with the timer paused; a full
// iteration takes tens of milliseconds, so the pause costs nothing measurable.

#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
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
    static const TBitmap picture = makePhotoLikePicture();
    return picture;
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

void runOn(benchmark::State& state, const TBitmap& source, const std::function<void(TBitmap&)>& operation)
{
    TBitmap working = source;
    for (auto _ : state) {
        state.PauseTiming();
        copyPixels(source, working);
        state.ResumeTiming();
        operation(working);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.Width()) * source.Height());
}

void BM_Copy(benchmark::State& state)
{
    TBitmap working = photo();
    for (auto _ : state) {
        copyPixels(photo(), working);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(PictureWidth) * PictureHeight);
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

BENCHMARK(BM_Copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSimple2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawColor2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawColor4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawMonoTone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadeOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianFilterOnDots)->Unit(benchmark::kMillisecond);
