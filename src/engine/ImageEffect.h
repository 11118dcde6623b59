#pragma once

#include "engine/Rgblib.h"

#include <array>
#include <cstdint>

namespace mottel {

class TBitmap;

// Colour values 0x00BBGGRR of the four roles, darkest first: Black, Gray1, Gray2, White.
using TDotColorValues = std::array<std::int32_t, 4>;

// The colours of a first run and of the colour dialog's reset: the greys of the four levels.
inline constexpr TDotColorValues DefaultDotColors{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};

// The four output colours of a dot picture. The names are roles: whatever colour each holds,
// the diffusion arithmetic treats Black as level 0, Gray1 as 85, Gray2 as 170 and White as 255.
class TDotColors {
public:
    TDotColors() : TDotColors(DefaultDotColors) {}
    // Each value split as TRgb::SetColor splits it.
    explicit TDotColors(const TDotColorValues& values);

    TRgb& Black() { return black_; }
    TRgb& White() { return white_; }
    TRgb& Gray1() { return gray1_; }
    TRgb& Gray2() { return gray2_; }
    const TRgb& Black() const { return black_; }
    const TRgb& White() const { return white_; }
    const TRgb& Gray1() const { return gray1_; }
    const TRgb& Gray2() const { return gray2_; }

private:
    TRgb black_;
    TRgb white_;
    TRgb gray1_;
    TRgb gray2_;
};

// A 24-bit pixel is three bytes: blue, green, red.
void LoadPixel(TRgb& color, const std::uint8_t* pixel);
void StorePixel(const TRgb& color, std::uint8_t* pixel);

// Each of these first turns the bitmap into 24 bits per pixel and then works on it in place.

// Black where the luminance is below lumThreshold, White elsewhere.
void DrawSimple2(TBitmap& bitmap, const TDotColors& colors, double lumThreshold);

// The threshold for DrawSimple2 that makes about half of the picture black: (b + 1) / 255 for
// the first level b at which the running count of pixels reaches half the pixel count; 0 for a
// picture of fewer than two pixels.
double AutoThreshold(TBitmap& bitmap);

// Black and White dots whose density follows the luminance: random error diffusion along each
// row. With isRandom false the pattern restarts from the same pseudo-random state every time.
void DrawColor2(TBitmap& bitmap, const TDotColors& colors, bool isRandom);

// The same over four levels: each pixel becomes one of the two colours bounding its band of
// brightness.
void DrawColor4(TBitmap& bitmap, const TDotColors& colors, bool isRandom);

// DrawColor2 and DrawColor4 with the pseudo-random state set to startState in place of the
// switch's reseeding: a given start reproduces a random pattern, and 0 is the switch off.
void DrawColor2From(TBitmap& bitmap, const TDotColors& colors, std::uint32_t startState);
void DrawColor4From(TBitmap& bitmap, const TDotColors& colors, std::uint32_t startState);

// Every pixel becomes the grey of its own level.
void DrawMonoTone(TBitmap& bitmap);

// The conversions above a band of rows at a time, for a caller that converts rows as they
// arrive: each turns rows [firstRow, endRow) of a 24-bit bitmap into exactly what the whole
// picture's conversion makes of them, whatever the bands and their order. The random ones
// start from the seed DiffusionSeed returns (it reseeds as DrawColor2 and DrawColor4 do), and
// EndDiffusion, after the last row, leaves the pseudo-random source where they leave it.
std::uint32_t DiffusionSeed(bool isRandom);
void EndDiffusion(std::uint32_t seed, const TBitmap& bitmap);
void DrawSimple2Rows(TBitmap& bitmap, const TDotColors& colors, double lumThreshold, int firstRow, int endRow);
void DrawColor2Rows(TBitmap& bitmap, const TDotColors& colors, std::uint32_t seed, int firstRow, int endRow);
void DrawColor4Rows(TBitmap& bitmap, const TDotColors& colors, std::uint32_t seed, int firstRow, int endRow);
void DrawMonoToneRows(TBitmap& bitmap, int firstRow, int endRow);

// 3×3 blur, centre weighted twice; the border repeats the edge pixels.
void ShadeOff(TBitmap& bitmap);

// 3×3 median of whole pixels, ordered by red, then green, then blue; the border repeats the
// edge pixels. Removes isolated dots.
void MedianFilter(TBitmap& bitmap);

} // namespace mottel
