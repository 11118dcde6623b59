#include "pipeline/IndexedPicture.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <array>
#include <cstring>

namespace mottel {

namespace {

std::uint32_t pixelKey(const std::uint8_t* pixel) { return pixel[0] | pixel[1] << 8 | pixel[2] << 16; }

// The colours of the raster in order of appearance; false when there are more than 256.
bool collectColours(const TBitmap& raster, std::vector<std::uint32_t>& colours, bool& allGrey)
{
    allGrey = true;
    std::uint32_t last = 0xFFFFFFFF;
    for (int y = 0; y < raster.Height(); ++y) {
        const std::uint8_t* pixel = raster.ScanLine(y);
        for (int x = 0; x < raster.Width(); ++x, pixel += 3) {
            const std::uint32_t key = pixelKey(pixel);
            if (key == last)
                continue;
            last = key;
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                allGrey = false;
            bool known = false;
            for (std::uint32_t colour : colours)
                if (colour == key) {
                    known = true;
                    break;
                }
            if (!known) {
                if (colours.size() == 256)
                    return false;
                colours.push_back(key);
            }
        }
    }
    return true;
}

template <int Bits>
void writeIndexes(const TBitmap& raster, const std::vector<std::uint32_t>& colours, TBitmap& indexed)
{
    constexpr int perByte = 8 / Bits;
    for (int y = 0; y < raster.Height(); ++y) {
        const std::uint8_t* pixel = raster.ScanLine(y);
        std::uint8_t* out = indexed.ScanLine(y);
        std::memset(out, 0, indexed.RowBytes());
        std::uint32_t lastKey = colours[0];
        unsigned lastIndex = 0;
        for (int x = 0; x < raster.Width(); ++x, pixel += 3) {
            const std::uint32_t key = pixelKey(pixel);
            if (key != lastKey) {
                unsigned i = 0;
                while (colours[i] != key)
                    ++i;
                lastKey = key;
                lastIndex = i;
            }
            const int shift = (perByte - 1 - x % perByte) * Bits;
            out[x / perByte] |= static_cast<std::uint8_t>(lastIndex << shift);
        }
    }
}

} // namespace

TBitmap IndexedPicture(const TBitmap& source, bool preferGreyRamp)
{
    const TBitmap* raster = &source;
    TBitmap converted;
    if (source.PixelFormat() != TPixelFormat::pf24bit) {
        converted = source;
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        raster = &converted;
    }
    std::vector<std::uint32_t> colours;
    bool allGrey = true;
    if (!collectColours(*raster, colours, allGrey))
        throw EConvertError("the picture holds more than 256 colours and cannot be written as a palette picture");
    if (colours.empty())
        colours.push_back(0);

    TBitmap indexed;
    if (preferGreyRamp && allGrey) {
        indexed.SetPixelFormat(TPixelFormat::pf8bit); // starts with the grey ramp
        indexed.SetSize(raster->Width(), raster->Height());
        for (int y = 0; y < raster->Height(); ++y) {
            const std::uint8_t* pixel = raster->ScanLine(y);
            std::uint8_t* out = indexed.ScanLine(y);
            for (int x = 0; x < raster->Width(); ++x)
                out[x] = pixel[3 * x];
        }
        return indexed;
    }

    TPalette palette;
    for (std::uint32_t colour : colours)
        palette.push_back({static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour), 0});
    const TPixelFormat format = colours.size() <= 2    ? TPixelFormat::pf1bit
                              : colours.size() <= 16 ? TPixelFormat::pf4bit
                                                     : TPixelFormat::pf8bit;
    indexed.SetPixelFormat(format);
    indexed.SetPalette(palette);
    indexed.SetSize(raster->Width(), raster->Height());
    switch (format) {
    case TPixelFormat::pf1bit: writeIndexes<1>(*raster, colours, indexed); break;
    case TPixelFormat::pf4bit: writeIndexes<4>(*raster, colours, indexed); break;
    default: writeIndexes<8>(*raster, colours, indexed); break;
    }
    return indexed;
}

} // namespace mottel
