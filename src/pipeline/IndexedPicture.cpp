#include "pipeline/IndexedPicture.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <array>
#include <unordered_map>
#include <vector>

namespace mottel {

namespace {

std::uint32_t pixelKey(const std::uint8_t* pixel) { return pixel[0] | pixel[1] << 8 | pixel[2] << 16; }

// The colours of a raster in order of appearance, with each colour's place in that order.
struct Colours {
    std::vector<std::uint32_t> list;
    std::unordered_map<std::uint32_t, unsigned> index;
    bool allGrey = true;
};

// False when the raster holds more than 256 colours.
bool collectColours(const TBitmap& raster, Colours& colours)
{
    std::uint32_t last = 0xFFFFFFFF;
    for (int y = 0; y < raster.Height(); ++y) {
        const std::uint8_t* pixel = raster.ScanLine(y);
        for (int x = 0; x < raster.Width(); ++x, pixel += 3) {
            const std::uint32_t key = pixelKey(pixel);
            if (key == last)
                continue;
            last = key;
            if (colours.index.contains(key))
                continue;
            if (colours.list.size() == 256)
                return false;
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                colours.allGrey = false;
            colours.index.emplace(key, static_cast<unsigned>(colours.list.size()));
            colours.list.push_back(key);
        }
    }
    return true;
}

template <int Bits>
void writeIndexes(const TBitmap& raster, const Colours& colours, TBitmap& indexed)
{
    constexpr int perByte = 8 / Bits;
    // The fresh bitmap's rows are zero, so each index is or-ed into its place.
    for (int y = 0; y < raster.Height(); ++y) {
        const std::uint8_t* pixel = raster.ScanLine(y);
        std::uint8_t* out = indexed.ScanLine(y);
        std::uint32_t lastKey = colours.list[0];
        unsigned lastIndex = 0;
        for (int x = 0; x < raster.Width(); ++x, pixel += 3) {
            const std::uint32_t key = pixelKey(pixel);
            if (key != lastKey) {
                lastKey = key;
                lastIndex = colours.index.at(key);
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
    Colours colours;
    if (!collectColours(*raster, colours))
        throw EConvertError("the picture holds more than 256 colours and cannot be written as a palette picture");
    if (colours.list.empty())
        colours.list.push_back(0);

    TBitmap indexed;
    if (preferGreyRamp && colours.allGrey) {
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
    for (std::uint32_t colour : colours.list)
        palette.push_back({static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour), 0});
    const TPixelFormat format = colours.list.size() <= 2    ? TPixelFormat::pf1bit
                              : colours.list.size() <= 16 ? TPixelFormat::pf4bit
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
