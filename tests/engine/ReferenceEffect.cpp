/*
 * Implements the step-by-step reference versions of the pixel conversions and filters. Each
 * function switches the bitmap to 24-bit, walks it row by row and pixel by pixel, and rewrites
 * each pixel's blue, green and red bytes in place. Levels and divisions by 255 go through one
 * Extended type: long double on the x87 unit where there is one, TSoftExtended elsewhere. The two
 * diffusions share diffuseByHand, which seeds the global generator, keeps a per-row error sum and
 * asks Color2Step or Color4Step which palette member to store. ShadeOff and MedianFilter read
 * neighbours from a working copy taken before any pixel is rewritten.
 */
#include "ReferenceEffect.h"

#include "engine/RandomSource.h"
#include "engine/SoftExtended.h"
#include "platform/Bitmap.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace mottel::reference {

namespace {

// The yardstick computes at extended precision on the x87 unit wherever there is one, so that the
// engine's software form is held against the hardware there; elsewhere software is all there is.
#if MOTTEL_X87_LONG_DOUBLE
using Extended = long double;

// std::lrintl follows the current x87 rounding mode; under round-to-nearest a half goes to the
// even neighbour.
long roundToInteger(long double value)
{
    return std::lrintl(value);
}
#else
using Extended = TSoftExtended;

long roundToInteger(const TSoftExtended& value)
{
    return static_cast<long>(value.RoundToInteger());
}
#endif

// Divides at extended precision and rounds once to double, so over255(255) is exactly 1.0 and
// over255(128) is 0.5019607843137255.
double over255(int value)
{
    return static_cast<double>(Extended(value) / Extended(255));
}

// The product with 255 is rounded only once, at extended precision, so a colour near a half is
// decided by the extended product: (4, 16, 8) gets level 11 where doubles alone give 12.
int levelOf(double luminance)
{
    return static_cast<int>(roundToInteger(Extended(luminance) * Extended(255)));
}

// Fields follow the bitmap's byte order: blue at offset 0, red at offset 2.
struct PixelTriple {
    std::uint8_t blue, green, red;
};

using WorkingCopy = std::vector<std::vector<PixelTriple>>;

// The bitmap must already be 24-bit, because three bytes are read per pixel; the copy is indexed
// [y][x].
WorkingCopy workingCopyOf(TBitmap& bitmap)
{
    WorkingCopy copy(bitmap.Height(), std::vector<PixelTriple>(bitmap.Width()));
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            copy[y][x] = {p[0], p[1], p[2]};
        }
    return copy;
}

} // namespace

// A pixel strictly darker than lumThreshold becomes Black; one whose luminance equals the
// threshold becomes White.
void DrawSimple2(TBitmap& bitmap, const TDotColors& colors, double lumThreshold)
{
    TRgb scratch;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            LoadPixel(scratch, row + 3 * x);
            const double lum = scratch.Luminance();
            StorePixel(lumThreshold > lum ? colors.Black() : colors.White(), row + 3 * x);
        }
    }
}

// Builds a histogram of levels, then stops one past the first level at which the running count
// reaches half the pixels. Example: a 2x2 bitmap with levels 10, 10, 200, 200 has half 2; the
// count reaches 2 on counts[10], i becomes 11, and the result is 11/255. On an empty bitmap half
// is 0, the loop is skipped and 0 is returned.
double AutoThreshold(TBitmap& bitmap)
{
    TRgb scratch;
    std::array<std::uint32_t, 256> counts{};
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            LoadPixel(scratch, bitmap.ScanLine(y) + 3 * x);
            ++counts[levelOf(scratch.Luminance())];
        }
    // Integer division rounds an odd pixel count down: a 3x3 bitmap gives 4.
    const std::int32_t half = bitmap.Height() * bitmap.Width() / 2;
    int i = 0;
    std::int32_t count = 0;
    while (half > count) {
        count += counts[i];
        ++i;
    }
    return over255(i);
}

// True means Black: the row's error share plus the draw exceeds the luminance. With errorSum 0 and
// lum 0, any positive draw chooses Black.
bool Color2Step(int errorSum, double r, double lum)
{
    return Extended(errorSum) / Extended(255) + Extended(r) > Extended(lum);
}

// The distance d is the luminance less the row's error share. It picks a band, and t places d
// within that band. Example: lum 0.5 and errorSum 0 give d 0.5 in the middle band, so t = (0.5 -
// 0.34) / 0.32 = 0.5; a draw of 0.3 gives member 2 and 0.7 gives member 1. A d in the gap from
// 0.33 to 0.34 lands in the next band up, with t slightly negative.
int Color4Step(int errorSum, double r, double lum)
{
    const double e = over255(errorSum);
    const double d = static_cast<double>(Extended(lum) - Extended(e));
    int lower;
    double f, g;
    if (d < 0.33)
        lower = 0, f = 0, g = 0.33;
    else if (d < 0.66)
        lower = 1, f = 0.34, g = 0.66;
    else
        lower = 2, f = 0.67, g = 1.0;
    const double t = static_cast<double>((Extended(d) - Extended(f)) / (Extended(g) - Extended(f)));
    // A draw below t moves up to the next member.
    return r < t ? lower + 1 : lower;
}

namespace {

// Start the generator from seed; for each pixel: luminance, level, draw, the member the step chooses,
// ErrorSum moved by the member's level less the pixel's.
void diffuseByHand(TBitmap& bitmap, const std::vector<const TRgb*>& members, const std::vector<int>& memberLevels,
                   const std::function<int(int, double, double)>& step, std::vector<int>* errorSums, std::uint32_t seed)
{
    // Each call restarts the global generator, so two runs with one seed make the same draws.
    RandomState = seed;
    TRgb scratch;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        // The error starts at zero on every row; nothing carries over from the end of the previous
        // row.
        int errorSum = 0;
        for (int x = 0; x < bitmap.Width(); ++x) {
            LoadPixel(scratch, row + 3 * x);
            const double lum = scratch.Luminance();
            const int level = levelOf(lum);
            const double r = NextRandom();
            const int member = step(errorSum, r, lum);
            StorePixel(*members[member], row + 3 * x);
            // Example: a pixel at level 100 stored as Black (level 0) leaves errorSum at -100. The
            // next pixel's share of -100/255 lowers Color2Step's left side, which makes White
            // likelier.
            errorSum = errorSum - level + memberLevels[member];
            if (errorSums)
                errorSums->push_back(errorSum);
        }
    }
}

} // namespace

// Member 0 is Black at level 0 and member 1 is White at level 255; the lambda maps Color2Step's
// true to member 0.
void DrawColor2(TBitmap& bitmap, const TDotColors& colors, std::vector<int>* errorSums, std::uint32_t seed)
{
    diffuseByHand(
        bitmap, {&colors.Black(), &colors.White()}, {0, 255},
        [](int errorSum, double r, double lum) { return Color2Step(errorSum, r, lum) ? 0 : 1; }, errorSums, seed);
}

// The levels 0, 85, 170 and 255 follow member order, matching the index 0..3 that Color4Step
// returns.
void DrawColor4(TBitmap& bitmap, const TDotColors& colors, std::vector<int>* errorSums, std::uint32_t seed)
{
    diffuseByHand(bitmap, {&colors.Black(), &colors.Gray1(), &colors.Gray2(), &colors.White()}, {0, 85, 170, 255},
                  Color4Step, errorSums, seed);
}

// Each pixel becomes the grey of its own level; for example, pure red (255, 0, 0) becomes 76, 76,
// 76.
void DrawMonoTone(TBitmap& bitmap)
{
    TRgb scratch;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            LoadPixel(scratch, p);
            const int level = levelOf(scratch.Luminance());
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(level);
        }
}

// A 3x3 blur weighted 2 on the centre and 1 on each neighbour; the sum is divided by 10 and
// truncated. Taps past the edge fall back to the nearest row or column, so a 1x1 bitmap keeps its
// value (10v / 10).
void ShadeOff(TBitmap& bitmap)
{
    const int height = bitmap.Height();
    const int width = bitmap.Width();
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    // Reading from the copy keeps already-blurred pixels from feeding their neighbours.
    const WorkingCopy c = workingCopyOf(bitmap);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int ym = std::max(y - 1, 0), yp = std::min(y + 1, height - 1);
            const int xm = std::max(x - 1, 0), xp = std::min(x + 1, width - 1);
            const auto blur = [&](std::uint8_t PixelTriple::*channel) {
                const unsigned sum = c[ym][xm].*channel + c[ym][x].*channel + c[ym][xp].*channel + c[y][xm].*channel
                                     + 2 * (c[y][x].*channel) + c[y][xp].*channel + c[yp][xm].*channel
                                     + c[yp][x].*channel + c[yp][xp].*channel;
                // Example: a centre of 100 with all neighbours 0 sums to 200 and gives 20; the
                // largest sum, 2550, fits easily.
                return static_cast<std::uint8_t>(sum / 10);
            };
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[2] = blur(&PixelTriple::red);
            p[1] = blur(&PixelTriple::green);
            p[0] = blur(&PixelTriple::blue);
        }
}

// Pass i swaps any smaller later value into w[i], so w[i] ends as the minimum of w[i..8]; after
// five passes w[4] is the fifth smallest. The window is taken by value, so the caller's array is
// left unchanged.
std::uint32_t MedianByExchangeSort(std::array<std::int32_t, 9> w)
{
    for (int i = 0; i <= 8; ++i)
        for (int j = i; j <= 8; ++j)
            if (w[j] < w[i])
                std::swap(w[i], w[j]);
    return static_cast<std::uint32_t>(w[4]);
}

void MedianFilter(TBitmap& bitmap)
{
    const int height = bitmap.Height();
    const int width = bitmap.Width();
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    const WorkingCopy c = workingCopyOf(bitmap);
    // Packing red highest makes the sort order by red first. The median is therefore one whole
    // pixel from the window, not a per-channel median; packed values stay below 2^24.
    const auto packed = [&](int y, int x) { return c[y][x].red * 65536 + c[y][x].green * 256 + c[y][x].blue; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int ym = std::max(y - 1, 0), yp = std::min(y + 1, height - 1);
            const int xm = std::max(x - 1, 0), xp = std::min(x + 1, width - 1);
            const std::uint32_t m =
                MedianByExchangeSort({packed(ym, xm), packed(ym, x), packed(ym, xp), packed(y, xm), packed(y, x),
                                      packed(y, xp), packed(yp, xm), packed(yp, x), packed(yp, xp)});
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            // Unpacks the median pixel into red (bits 16–23), green (bits 8–15) and blue (bits
            // 0–7).
            p[2] = static_cast<std::uint8_t>(m / 65536);
            p[1] = static_cast<std::uint8_t>((m / 256) % 256);
            p[0] = static_cast<std::uint8_t>(m % 256);
        }
}

} // namespace mottel::reference
