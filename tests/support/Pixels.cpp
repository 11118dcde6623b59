/*
 * Reads, builds and compares TBitmap rasters for tests. indexAt unpacks palette indices from 1-,
 * 4- and 8-bit rows, with the leftmost pixel in the high bits of a byte. pixelAt turns a pixel of
 * any format into Rgb in one of three ways: through the palette, by reading stored blue-green-red
 * bytes, or by letting a one-pixel raster convert a 16-bit word. samePixels compares raw bits row
 * by row and only scans a mismatching row pixel by pixel to name the first difference. sameColours
 * compares what pixelsOf gives after both rasters are converted to 24 bits.
 */
#include "support/Pixels.h"

#include <cstring>

namespace mottel::test {

namespace {

// The bits of one pixel as a number: the index, the 16-bit word, or the bytes of the pixel.
std::uint32_t bitsAt(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* row = bitmap.ScanLine(y);
    switch (bitmap.BitsPerPixel()) {
    case 1:
    case 4:
    // Palette formats go through indexAt, so a 1- or 4-bit pixel yields only its own bits and not
    // its neighbours in the same byte.
    case 8: return indexAt(bitmap, x, y);
    // A little-endian word: the bytes 0x34, 0x12 give 0x1234.
    case 16: return row[2 * x] | (row[2 * x + 1] << 8);
    // The bytes are stored blue, green, red, so the number reads 0xRRGGBB.
    case 24: return row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
    default: {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        // The fourth byte is widened before the shift, because a byte of 0x80 or more promoted to
        // int and shifted by 24 would overflow a signed int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    }
}

// Text for failure messages, such as "5 x 2 at 1 bits".
std::string sizeOf(const TBitmap& bitmap)
{
    return std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height()) + " at "
           + std::to_string(bitmap.BitsPerPixel()) + " bits";
}

// Whether row y of both bitmaps (of one size and format) holds the same pixel bits.
bool sameRow(const TBitmap& a, const TBitmap& b, int y)
{
    // Counts the bits the pixels occupy, not RowBytes, so the padding after the last pixel is
    // never compared.
    const std::size_t bits = static_cast<std::size_t>(a.Width()) * a.BitsPerPixel();
    const std::size_t whole = bits / 8;
    if (whole > 0 && std::memcmp(a.ScanLine(y), b.ScanLine(y), whole) != 0)
        return false;
    // Packed pixels: the row's last pixels fill the high bits of its last byte.
    const unsigned rest = bits % 8;
    // Masks the leftover bits at the top of the last byte. At 1 bit and width 5, bits is 5, whole
    // is 0 and rest is 5, so 0xFF00 >> 5 = 0x7F8 truncates to 0xF8, the top five bits.
    const auto used = static_cast<std::uint8_t>(0xFF00u >> rest);
    // When rest is 0 the byte at whole lies past the pixels and is not read. A zero-width row has
    // whole 0 and rest 0 and so counts as equal.
    return rest == 0 || ((a.ScanLine(y)[whole] ^ b.ScanLine(y)[whole]) & used) == 0;
}

} // namespace

unsigned indexAt(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* row = bitmap.ScanLine(y);
    switch (bitmap.BitsPerPixel()) {
    // At 1 bit, x = 10 reads byte 1, shifted by 7 - 2 = 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    // At 4 bits, an even x takes the high nibble.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu;
    default: return row[x];
    }
}

Rgb pixelAt(const TBitmap& bitmap, int x, int y)
{
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        const unsigned index = indexAt(bitmap, x, y);
        // An index past the palette gives NoColour, for example byte 200 in an 8-bit raster with a
        // 16-entry palette.
        if (index >= bitmap.Palette().size())
            return NoColour;
        const TPaletteEntry& e = bitmap.Palette()[index];
        return {e.Red, e.Green, e.Blue};
    }
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: {
        // Offset x*3 or x*4 bytes. The fourth byte of a 32-bit pixel is not part of the colour.
        const std::uint8_t* p = bitmap.ScanLine(y) + static_cast<std::size_t>(x) * bitmap.BitsPerPixel() / 8;
        return {p[2], p[1], p[0]};
    }
    default: {
        // 16-bit words: the raster's own conversion of just this pixel.
        TBitmap one;
        // The format is set before SetSize, so the single row is sized for a 16-bit pixel. The
        // word is copied in before the switch to 24 bits, so the raster's own conversion turns it
        // into bytes that the 24-bit case then reads.
        one.SetPixelFormat(bitmap.PixelFormat());
        one.SetSize(1, 1);
        std::memcpy(one.ScanLine(0), bitmap.ScanLine(y) + 2 * static_cast<std::size_t>(x), 2);
        one.SetPixelFormat(TPixelFormat::pf24bit);
        return pixelAt(one, 0, 0);
    }
    }
}

std::uint32_t colorAt(const TBitmap& bitmap, int x, int y)
{
    const Rgb c = pixelAt(bitmap, x, y);
    // Every real colour packs to a value whose top byte is 0, so 0xFF000000 cannot be mistaken for
    // one.
    if (c == NoColour)
        return 0xFF000000u;
    // Red goes in the low byte: {0x12, 0x34, 0x56} gives 0x563412.
    return static_cast<std::uint32_t>(c.r | (c.g << 8) | (c.b << 16));
}

std::vector<Rgb> pixelsOf(const TBitmap& bitmap)
{
    // Converts a copy, leaving the caller's raster as it was. Every pixel is then read through the
    // 24-bit case.
    TBitmap copy(bitmap);
    copy.SetPixelFormat(TPixelFormat::pf24bit);
    std::vector<Rgb> pixels;
    // The order is y*width + x, the layout pictureOf expects, so pictureOf(w, h, pixelsOf(b))
    // rebuilds b's colours.
    pixels.reserve(static_cast<std::size_t>(copy.Width()) * copy.Height());
    for (int y = 0; y < copy.Height(); ++y)
        for (int x = 0; x < copy.Width(); ++x)
            pixels.push_back(pixelAt(copy, x, y));
    return pixels;
}

// pixels must hold width*height entries in the same row-major order. They are not counted.
TBitmap pictureOf(int width, int height, const std::vector<Rgb>& pixels)
{
    TBitmap bitmap;
    // The format comes before the size, so each row is allocated at 3 bytes per pixel before the
    // bytes are written.
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb& c = pixels[static_cast<std::size_t>(y) * width + x];
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(c.b);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.r);
        }
    return bitmap;
}

::testing::AssertionResult samePixels(const TBitmap& a, const TBitmap& b)
{
    // Size and format are checked first, because sameRow and bitsAt assume both rasters have the
    // same layout.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return ::testing::AssertionFailure() << sizeOf(a) << " against " << sizeOf(b);
    // Palettes are compared only at 8 bits or fewer, where the pixel bits are indices into them.
    if (a.BitsPerPixel() <= 8 && a.Palette() != b.Palette())
        return ::testing::AssertionFailure() << "the palettes differ";
    for (int y = 0; y < a.Height(); ++y) {
        if (sameRow(a, b, y))
            continue;
        // Reached only for a row that differs, to find the first differing x and report both
        // values in hex.
        for (int x = 0; x < a.Width(); ++x)
            if (bitsAt(a, x, y) != bitsAt(b, x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is 0x" << std::hex
                                                     << bitsAt(a, x, y) << " against 0x" << bitsAt(b, x, y);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameColours(const TBitmap& a, const TBitmap& b)
{
    // Format and palette are ignored: a 1-bit black and white raster equals a 24-bit picture of
    // the same colours.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return ::testing::AssertionFailure() << sizeOf(a) << " against " << sizeOf(b);
    const std::vector<Rgb> colours = pixelsOf(a);
    const std::vector<Rgb> others = pixelsOf(b);
    for (std::size_t i = 0; i < colours.size(); ++i)
        if (colours[i] != others[i])
            return ::testing::AssertionFailure() << "pixel (" << i % a.Width() << "," << i / a.Width() << ") is "
                                                 << colours[i] << " against " << others[i];
    return ::testing::AssertionSuccess();
}

} // namespace mottel::test
