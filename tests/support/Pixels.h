#pragma once

// Looking at the pixels of a raster in the tests, and comparing two rasters.

#include "platform/Bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace mottel::test {

// A colour as red, green, blue (the order people write them in; the raster stores them the
// other way round).
struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Rgb& c)
    {
        return out << "(" << c.r << "," << c.g << "," << c.b << ")";
    }
};

// What pixelAt gives for a palette index past the end of the palette: no colour at all.
inline constexpr Rgb NoColour{-1, -1, -1};

// The palette index of a 1-, 4- or 8-bit pixel.
unsigned indexAt(const TBitmap& bitmap, int x, int y);
// The colour of a pixel of any format, as the bitmap's conversion to 24 bits shows it.
Rgb pixelAt(const TBitmap& bitmap, int x, int y);
// The same as a colour value 0x00BBGGRR; 0xFF000000 (never a colour) past the palette.
std::uint32_t colorAt(const TBitmap& bitmap, int x, int y);

// The colours of all pixels, top row first.
std::vector<Rgb> pixelsOf(const TBitmap& bitmap);
// A 24-bit picture of the colours, given top row first.
TBitmap pictureOf(int width, int height, const std::vector<Rgb>& pixels);

// The same size, pixel format and palette, and every pixel the same bits (at 1 and 4 bits too,
// where a row ends inside a byte; the padding after a row's last pixel is not compared). A
// failure names the first pixel that differs.
::testing::AssertionResult samePixels(const TBitmap& a, const TBitmap& b);
// The same size and the same colours, whatever the pixel formats.
::testing::AssertionResult sameColours(const TBitmap& a, const TBitmap& b);

} // namespace mottel::test
