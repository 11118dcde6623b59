#include "pipeline/IndexedPicture.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <array>
#include <vector>

namespace mottel {

namespace {

std::uint32_t pixelKey(const std::uint8_t* pixel) { return pixel[0] | pixel[1] << 8 | pixel[2] << 16; }

// The colours of a raster in order of appearance, each found by its key through a small
// open-addressing table; keys have 24 bits, so ~0 marks a free slot.
class Colours {
public:
    Colours() { keys_.fill(Free); }

    // The colour's place in the order of appearance, or -1 when it has none.
    int find(std::uint32_t key) const
    {
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) % Slots) {
            if (keys_[slot] == key)
                return indexes_[slot];
            if (keys_[slot] == Free)
                return -1;
        }
    }
    void add(std::uint32_t key)
    {
        std::size_t slot = slotOf(key);
        while (keys_[slot] != Free)
            slot = (slot + 1) % Slots;
        keys_[slot] = key;
        indexes_[slot] = static_cast<std::uint16_t>(list.size());
        list.push_back(key);
    }

    std::vector<std::uint32_t> list;
    bool allGrey = true;

private:
    static constexpr std::size_t Slots = 1024; // four times the most colours, so probes stay short
    static constexpr std::uint32_t Free = 0xFFFFFFFF;
    static std::size_t slotOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> 22; }

    std::array<std::uint32_t, Slots> keys_;
    std::array<std::uint16_t, Slots> indexes_{};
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
            if (colours.find(key) >= 0)
                continue;
            if (colours.list.size() == 256)
                return false;
            if (pixel[0] != pixel[1] || pixel[1] != pixel[2])
                colours.allGrey = false;
            colours.add(key);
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
                lastIndex = static_cast<unsigned>(colours.find(key));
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
