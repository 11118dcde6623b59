/*
 * Implements TZoom over a fixed ladder of seventeen fractions of the full size, plus helpers that
 * convert between zoom factors and device pixels per picture pixel. A TZoom holds an index into
 * Levels, or -1 for fit. Stored percentages, factors and the next step up or down are all read
 * from that ladder.
 */
#include "app/Zoom.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace mottel {

namespace {

// The ladder: halving steps below 100 % with their thirds between, whole steps above.
struct TLevel {
    int Numerator;
    int Denominator;
    double Factor() const { return static_cast<double>(Numerator) / Denominator; }
};
constexpr TLevel Levels[] = {{1, 16}, {1, 12}, {1, 8}, {1, 6}, {1, 4},  {1, 3},  {1, 2},  {1, 1}, {2, 1},
                             {3, 1},  {4, 1},  {6, 1}, {8, 1}, {12, 1}, {16, 1}, {24, 1}, {32, 1}};
constexpr int LevelCount = static_cast<int>(std::size(Levels));

std::int32_t percentOf(const TLevel& level)
{
    // Rounded to a whole percent: 1/3 gives 33, 1/6 gives 17 and 1/12 gives 8.
    return static_cast<std::int32_t>(std::lround(100.0 * level.Numerator / level.Denominator));
}

} // namespace

TZoom TZoom::Full()
{
    // Fails the build if the ladder changes so that FullLevel no longer points at 1/1.
    static_assert(Levels[FullLevel].Numerator == 1 && Levels[FullLevel].Denominator == 1);
    return TZoom(FullLevel);
}

TZoom TZoom::FromStored(std::int32_t percent)
{
    // 0 means fit, and any negative value falls back to 100 %.
    if (percent == 0)
        return Fit();
    if (percent < 0)
        return Full();
    int nearest = FullLevel;
    double nearestDistance = INFINITY;
    for (int i = 0; i < LevelCount; ++i) {
        // Nearest by ratio, so that 40 % is as far from 33 % as from 50 % would be by eye.
        const double distance = std::fabs(std::log(percent / (100.0 * Levels[i].Factor())));
        if (distance < nearestDistance) {
            nearest = i;
            nearestDistance = distance;
        }
    }
    return TZoom(nearest);
}

std::int32_t TZoom::Stored() const
{
    return IsFit() ? 0 : percentOf(Levels[level_]);
}

double TZoom::Factor() const
{
    // Fit reports the factor of 100 %, 1.
    return Levels[IsFit() ? FullLevel : level_].Factor();
}

TZoom TZoom::Above(double factor)
{
    for (int i = 0; i < LevelCount; ++i)
        if (Levels[i].Factor() > factor * (1 + 1e-9))
            return TZoom(i);
    return TZoom(LevelCount - 1);
}

TZoom TZoom::Below(double factor)
{
    for (int i = LevelCount - 1; i >= 0; --i)
        if (Levels[i].Factor() < factor * (1 - 1e-9))
            return TZoom(i);
    return TZoom(0);
}

double DeviceScale(double factor, double devicePixelRatio)
{
    // The device pixel ratio is rounded to a whole number, at least 1. With a ratio of 1.5, 100 %
    // gives a scale of 2. With a ratio of 2, a factor of 1/3 gives a fraction, 0.667, which is
    // kept as it is.
    const double full = std::max(1.0, std::round(devicePixelRatio));
    const double scale = factor * full;
    return scale >= 1 ? std::floor(scale + 1e-9) : scale;
}

double FactorOf(double deviceScale, double devicePixelRatio)
{
    return deviceScale / std::max(1.0, std::round(devicePixelRatio));
}

double FitScale(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty())
        return 1;
    // For example, a 400×300 picture in a 1000×700 area gives min(2.5, 2.33) = 2.33, floored to 2.
    // In a 200×300 area it gives 0.5, which is kept.
    const double scale = std::min(static_cast<double>(area.width()) / picture.width(),
                                  static_cast<double>(area.height()) / picture.height());
    return scale >= 1 ? std::floor(scale) : scale;
}

QString PercentText(double factor)
{
    const double percent = factor * 100;
    // Below 10 % one decimal is shown, so 1/12 reads "8.3%".
    return (percent < 10 ? QString::number(percent, 'f', 1) : QString::number(std::lround(percent))) + QLatin1Char('%');
}

} // namespace mottel
