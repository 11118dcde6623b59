// The picture view with a 6000 x 4000 picture fitted to a 1280 x 800 window: a repaint of the
// whole view (what scrolling, exposing or showing the window again costs) must stay within
// 30 ms; the first paint at a new zoom, which makes the reduced copies, is timed beside it.
// Runs on Qt's offscreen platform; the picture: benchPicture() (BenchData.h).

#include "BenchData.h"

#include "app/PictureView.h"
#include "app/Zoom.h"
#include "platform/Bitmap.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

using namespace mottel;

namespace {

const QSize Window(1280, 800);

TPictureView& fittedView()
{
    static TPictureView* view = [] {
        auto* shown = new TPictureView;
        shown->SetPicture(benchPicture(), TBitmap());
        shown->SetScale(FitScale(shown->Image().size(), Window));
        return shown;
    }();
    return *view;
}

void paint(TPictureView& view, QImage& target)
{
    view.render(&target, QPoint(), QRegion(QRect(QPoint(), view.size())));
}

void BM_FittedRepaint(benchmark::State& state)
{
    TPictureView& view = fittedView();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    paint(view, target); // the reduced copies are made once, before the timing
    for (auto _ : state) {
        paint(view, target);
        benchmark::ClobberMemory();
    }
}

void BM_FirstPaintAtANewFit(benchmark::State& state)
{
    TPictureView& view = fittedView();
    const double fit = FitScale(view.Image().size(), Window);
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    bool other = false;
    for (auto _ : state) {
        // Two fits of slightly different windows in turn, so that each paint reduces anew.
        other = !other;
        view.SetScale(other ? fit * 0.99 : fit);
        paint(view, target);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_FittedRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstPaintAtANewFit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
