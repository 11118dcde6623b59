#pragma once

// Shared pieces of the writer tests: building source bitmaps, the rows of written files, and
// the two independent judges (pngcheck for structure, QImage for pixels).

#include "platform/Bitmap.h"
#include "png/DOZORUWriteStream.h"
#include "support/Files.h"
#include "support/Pixels.h"
#include "support/PngChunks.h"

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace mottel::test {

// The passes that hold pixels: all rows and columns, or the reduced images of Adam7.
struct PassGeometry {
    int FirstRow, RowStep, Columns;
};
std::vector<PassGeometry> PassesOf(int width, int height, bool interlaced);
// The filter type byte of every row of the inflated image data, pass by pass.
std::vector<int> RowFilterTypes(const Bytes& imageData, int width, int height, int bitsPerPixel, bool interlaced);

struct PngCheckResult {
    bool Passed = false;
    std::string Output;
};
// A missing pngcheck is a test failure (`make deps` installs it), never a check passed unseen.
PngCheckResult RunPngcheck(const Bytes& png);

// Decodes with Qt, as 32-bit ARGB; a null image when Qt cannot read it.
QImage DecodeWithQt(const Bytes& png);

// A picture with gradients, flat stretches and noise, so that every filter has something to
// win; palette formats get a palette of distinct colours (entries = 2^bits).
TBitmap MakeTestBitmap(TPixelFormat format, int width, int height, std::uint32_t seed);
// An 8-bit mask with fully opaque, fully transparent and partial pixels.
TBitmap MakeMask(int width, int height, std::uint32_t seed);

Bytes WritePng(TDOZORUWriteStream& writer, TBitmap& bitmap);

// The writer's documented grey of a colour.
int GreyOf(const Rgb& c);

} // namespace mottel::test
