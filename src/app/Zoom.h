#pragma once

#include <QSize>
#include <QString>

#include <cstdint>

namespace mottel {

// The zoom of the picture view: fitted to the window, or one of a fixed ladder of levels. A
// level is a fraction of the picture's full size, whole from 100 % up (100 % shows each
// picture pixel as one logical pixel, rounded to whole device pixels).
class TZoom {
public:
    // 100 %.
    TZoom() = default;
    static TZoom Fit() { return TZoom(-1); }
    static TZoom Full();

    // As the settings store keeps it: percent, 0 for fit. Other values take the nearest level.
    static TZoom FromStored(std::int32_t percent);
    std::int32_t Stored() const;

    bool IsFit() const { return level_ < 0; }
    bool operator==(const TZoom&) const = default;

    // The level's size against the full size (not for Fit).
    double Factor() const;

    // The next level above or below a factor (one shown by any zoom, Fit included); the last
    // level stays.
    static TZoom Above(double factor);
    static TZoom Below(double factor);

private:
    // The index of 100 % in the ladder (Zoom.cpp holds it to that).
    static constexpr int FullLevel = 7;

    explicit TZoom(int level) : level_(level) {}
    int level_ = FullLevel; // an index into the ladder, -1 for Fit
};

// Device pixels per picture pixel for a factor of the full size: 100 % is one logical pixel,
// rounded to whole device pixels, and from there on whole multiples of it.
double DeviceScale(double factor, double devicePixelRatio);
// The factor of the full size that a device scale shows.
double FactorOf(double deviceScale, double devicePixelRatio);

// The device scale that shows the whole picture in the area (both in device pixels): the largest
// whole number that fits from 1 up, else the fraction that fits exactly; 1 for an empty picture.
double FitScale(QSize picture, QSize area);

// "100%", "33%", "8.3%": the factor in percent for the status bar.
QString PercentText(double factor);

} // namespace mottel
