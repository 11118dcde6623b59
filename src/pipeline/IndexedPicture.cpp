#include "pipeline/IndexedPicture.h"

#include "engine/EngineThreads.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace mottel {

namespace {

std::uint32_t pixelKey(const std::uint8_t* pixel)
{
    return pixel[0] | pixel[1] << 8 | pixel[2] << 16;
}

bool isGrey(std::uint32_t key)
{
    return (key & 0xFF) == ((key >> 8) & 0xFF) && (key & 0xFF) == key >> 16;
}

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
    // False, adding nothing, when the colour would be the 257th.
    bool add(std::uint32_t key)
    {
        if (list.size() == MaxColours)
            return false;
        std::size_t slot = slotOf(key);
        while (keys_[slot] != Free)
            slot = (slot + 1) % Slots;
        keys_[slot] = key;
        indexes_[slot] = static_cast<std::uint16_t>(list.size());
        list.push_back(key);
        if (!isGrey(key))
            allGrey = false;
        return true;
    }

    static constexpr std::size_t MaxColours = 256;
    std::vector<std::uint32_t> list;
    bool allGrey = true;

private:
    static constexpr std::size_t Slots = 1024; // four times the most colours, so probes stay short
    static constexpr std::uint32_t Free = 0xFFFFFFFF;
    static std::size_t slotOf(std::uint32_t key) { return (key * 0x9E3779B1u) >> 22; }

    std::array<std::uint32_t, Slots> keys_;
    std::array<std::uint16_t, Slots> indexes_{};
};

// The colours of rows [firstRow, endRow) in order of appearance; false when they are more than
// 256.
bool collectColours(const TBitmap& raster, int firstRow, int endRow, Colours& colours)
{
    std::uint32_t last = 0xFFFFFFFF;
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint8_t* pixel = raster.ScanLine(y);
        for (int x = 0; x < raster.Width(); ++x, pixel += 3) {
            const std::uint32_t key = pixelKey(pixel);
            if (key == last)
                continue;
            last = key;
            if (colours.find(key) < 0 && !colours.add(key))
                return false;
        }
    }
    return true;
}

// The colours of the whole raster in order of appearance, gathered in bands of rows at once:
// the bands' own lists, taken in band order, give the order of the whole. False when the
// raster holds more than 256 colours.
bool collectColours(const TBitmap& raster, const TRowBands& bands, Colours& colours)
{
    std::vector<Colours> bandColours(static_cast<std::size_t>(bands.Count()));
    std::atomic<bool> tooMany{false};
    RunInBands(bands, [&](int band, int firstRow, int endRow) {
        if (!collectColours(raster, firstRow, endRow, bandColours[band]))
            tooMany = true;
    });
    if (tooMany)
        return false;
    for (const Colours& band : bandColours)
        for (std::uint32_t key : band.list)
            if (colours.find(key) < 0 && !colours.add(key))
                return false;
    return true;
}

// The index of each colour of a palette of at most 256 in one multiply and one table read: a
// multiplier is sought that sends every colour to a slot of its own. Every pixel is known to
// be one of the colours, so no slot needs its key checked.
class ColourIndexes {
public:
    // False when no multiplier was found (which the odds make next to impossible).
    bool build(const std::vector<std::uint32_t>& colours)
    {
        table_.assign(Slots, 0);
        std::vector<std::uint16_t> taken(Slots, 0);
        std::uint32_t multiplier = 0x9E3779B1u;
        for (std::uint16_t attempt = 1; attempt <= 200; ++attempt, multiplier += 0x6A09E668u) {
            multiplier |= 1;
            bool distinct = true;
            for (std::uint32_t key : colours) {
                std::uint16_t& slot = taken[slotOf(key, multiplier)];
                if (slot == attempt) {
                    distinct = false;
                    break;
                }
                slot = attempt;
            }
            if (!distinct)
                continue;
            multiplier_ = multiplier;
            for (std::size_t i = 0; i < colours.size(); ++i)
                table_[slotOf(colours[i], multiplier)] = static_cast<std::uint8_t>(i);
            return true;
        }
        return false;
    }

    unsigned operator()(std::uint32_t key) const { return table_[slotOf(key, multiplier_)]; }

private:
    static constexpr std::size_t Slots = 1 << 16;
    static std::size_t slotOf(std::uint32_t key, std::uint32_t multiplier) { return (key * multiplier) >> 16; }

    std::uint32_t multiplier_ = 0;
    std::vector<std::uint8_t> table_;
};

// Packs rows [firstRow, endRow) into indexes of Bits bits, most significant first; the last
// byte of a row is padded with zero bits.
template <int Bits, typename IndexOf>
void writeIndexes(const TBitmap& raster, const IndexOf& indexOf, TBitmap& indexed, int firstRow, int endRow)
{
    constexpr int perByte = 8 / Bits;
    const int width = raster.Width();
    const int wholeBytes = width / perByte;
    const int rest = width % perByte;
    for (int y = firstRow; y < endRow; ++y) {
        const std::uint8_t* pixel = raster.ScanLine(y);
        std::uint8_t* out = indexed.ScanLine(y);
        for (int i = 0; i < wholeBytes; ++i, pixel += 3 * perByte) {
            unsigned byte = 0;
            for (int k = 0; k < perByte; ++k)
                byte = (byte << Bits) | indexOf(pixelKey(pixel + 3 * k));
            out[i] = static_cast<std::uint8_t>(byte);
        }
        if (rest != 0) {
            unsigned byte = 0;
            for (int k = 0; k < rest; ++k)
                byte = (byte << Bits) | indexOf(pixelKey(pixel + 3 * k));
            out[wholeBytes] = static_cast<std::uint8_t>(byte << (Bits * (perByte - rest)));
        }
    }
}

// The last pass over the raster, in bands. When the raster is given up (givenUp is it), each
// band goes in slices whose memory goes back to the system as soon as they are done.
template <typename Work>
void lastPass(const TRowBands& bands, TBitmap* givenUp, const Work& work)
{
    constexpr int SliceRows = 64;
    RunInBands(bands, [&](int, int firstRow, int endRow) {
        if (!givenUp) {
            work(firstRow, endRow);
            return;
        }
        for (int y = firstRow; y < endRow; y += SliceRows) {
            const int end = std::min(endRow, y + SliceRows);
            work(y, end);
            givenUp->DiscardRows(y, end);
        }
    });
}

template <int Bits>
void writeAllIndexes(const TBitmap& raster, const Colours& colours, const TRowBands& bands, TBitmap& indexed,
                     TBitmap* givenUp)
{
    ColourIndexes table;
    if (table.build(colours.list)) {
        lastPass(bands, givenUp,
                 [&](int firstRow, int endRow) { writeIndexes<Bits>(raster, table, indexed, firstRow, endRow); });
        return;
    }
    const auto find = [&colours](std::uint32_t key) { return static_cast<unsigned>(colours.find(key)); };
    lastPass(bands, givenUp,
             [&](int firstRow, int endRow) { writeIndexes<Bits>(raster, find, indexed, firstRow, endRow); });
}

// A band of a picture of one or two colours, packed straight into bits: 0 for the colour the
// band meets first, 1 for the other.
struct TwoColourBand {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    int count = 0;
    bool moreColours = false;
};

// Packs rows [firstRow, endRow) of the raster into bits as long as they hold at most two
// colours; stops, marking moreColours and setting stop, at a third, and when another band has
// set stop.
void packTwoColourRows(const TBitmap& raster, TBitmap& indexed, int firstRow, int endRow, TwoColourBand& band,
                       std::atomic<bool>& stop)
{
    const int width = raster.Width();
    if (firstRow >= endRow || width <= 0)
        return;
    std::uint32_t first = pixelKey(raster.ScanLine(firstRow));
    // Until a second colour appears it stands at the first's place, so any other colour stands
    // out in the fast test below.
    std::uint32_t second = first;
    band.count = 1;
    // Takes a pixel's colour in the careful way; false at a third colour.
    const auto meet = [&](std::uint32_t key) {
        if (key == first || key == second)
            return true;
        if (second != first)
            return false;
        second = key;
        band.count = 2;
        return true;
    };
    for (int y = firstRow; y < endRow; ++y) {
        if (stop) {
            band.moreColours = true;
            return;
        }
        const std::uint8_t* pixel = raster.ScanLine(y);
        std::uint8_t* out = indexed.ScanLine(y);
        for (int x = 0; x < width; x += 8, pixel += 24) {
            const int count = width - x < 8 ? width - x : 8;
            unsigned byte = 0;
            unsigned strange = 0;
            if (count == 8) {
                for (int k = 0; k < 8; ++k) {
                    const std::uint32_t key = pixelKey(pixel + 3 * k);
                    byte = (byte << 1) | (key != first);
                    strange |= (key != first) & (key != second);
                }
            } else {
                strange = 1;
            }
            if (strange != 0) {
                byte = 0;
                for (int k = 0; k < count; ++k) {
                    const std::uint32_t key = pixelKey(pixel + 3 * k);
                    if (!meet(key)) {
                        band.moreColours = true;
                        stop = true;
                        return;
                    }
                    byte = (byte << 1) | (key != first);
                }
                byte <<= 8 - count;
            }
            out[x >> 3] = static_cast<std::uint8_t>(byte);
        }
    }
    band.first = first;
    band.second = second;
}

// The common case of the dot pictures: at most two colours, packed in one pass over the raster.
// Returns false, with nothing to show for it, when the picture has more colours.
bool packTwoColours(const TBitmap& raster, const TRowBands& bands, TBitmap& indexed,
                    std::vector<std::uint32_t>& palette)
{
    indexed.SetPixelFormat(TPixelFormat::pf1bit);
    indexed.SetSizeForOverwrite(raster.Width(), raster.Height());
    std::vector<TwoColourBand> bandColours(static_cast<std::size_t>(bands.Count()));
    std::atomic<bool> stop{false};
    RunInBands(bands, [&](int band, int firstRow, int endRow) {
        packTwoColourRows(raster, indexed, firstRow, endRow, bandColours[band], stop);
    });
    palette.clear();
    for (const TwoColourBand& band : bandColours) {
        if (band.moreColours)
            return false;
        for (int i = 0; i < band.count; ++i) {
            const std::uint32_t key = i == 0 ? band.first : band.second;
            if (palette.empty() || (palette[0] != key && (palette.size() < 2 || palette[1] != key)))
                palette.push_back(key);
        }
    }
    if (palette.size() > 2)
        return false;
    // A band that met the picture's second colour first has its bits the other way round.
    const int width = raster.Width();
    const std::size_t bytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::uint8_t lastMask = static_cast<std::uint8_t>(0xFF00u >> (width % 8 == 0 ? 8 : width % 8));
    RunInBands(bands, [&](int band, int firstRow, int endRow) {
        if (bandColours[band].count == 0 || bandColours[band].first == palette[0])
            return;
        for (int y = firstRow; y < endRow; ++y) {
            std::uint8_t* out = indexed.ScanLine(y);
            for (std::size_t i = 0; i < bytes; ++i)
                out[i] = static_cast<std::uint8_t>(~out[i]);
            out[bytes - 1] &= lastMask;
        }
    });
    return true;
}

// True when every pixel is grey.
bool allGrey(const TBitmap& raster, const TRowBands& bands)
{
    std::atomic<bool> grey{true};
    const std::size_t bytes = static_cast<std::size_t>(raster.Width()) * 3;
    RunInBands(bands, [&](int, int firstRow, int endRow) {
        for (int y = firstRow; y < endRow && grey; ++y) {
            const std::uint8_t* pixel = raster.ScanLine(y);
            unsigned differ = 0;
            for (std::size_t i = 0; i < bytes; i += 3)
                differ |= (pixel[i] ^ pixel[i + 1]) | (pixel[i] ^ pixel[i + 2]);
            if (differ != 0)
                grey = false;
        }
    });
    return grey;
}

TPalette paletteOf(const std::vector<std::uint32_t>& colours)
{
    TPalette palette;
    for (std::uint32_t colour : colours)
        palette.push_back({static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                           static_cast<std::uint8_t>(colour), 0});
    return palette;
}

// givenUp: the source when the caller gives it up, so that its memory can go as it is read.
TBitmap indexedPicture(const TBitmap& source, bool preferGreyRamp, TBitmap* givenUp)
{
    const TBitmap* raster = &source;
    TBitmap converted;
    if (source.PixelFormat() != TPixelFormat::pf24bit) {
        converted = source;
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        raster = &converted;
        givenUp = &converted;
    }
    const TRowBands bands(raster->Height(), raster->Width());

    TBitmap indexed;
    if (preferGreyRamp && allGrey(*raster, bands)) {
        // Greys only, so no more than 256 colours: the levels themselves are the indexes.
        indexed.SetPixelFormat(TPixelFormat::pf8bit); // starts with the grey ramp
        indexed.SetSizeForOverwrite(raster->Width(), raster->Height());
        lastPass(bands, givenUp, [&](int firstRow, int endRow) {
            for (int y = firstRow; y < endRow; ++y) {
                const std::uint8_t* pixel = raster->ScanLine(y);
                std::uint8_t* out = indexed.ScanLine(y);
                for (int x = 0; x < raster->Width(); ++x)
                    out[x] = pixel[3 * x];
            }
        });
        return indexed;
    }

    std::vector<std::uint32_t> twoColours;
    if (!raster->Empty() && packTwoColours(*raster, bands, indexed, twoColours)) {
        indexed.SetPalette(paletteOf(twoColours));
        return indexed;
    }

    Colours colours;
    if (!collectColours(*raster, bands, colours))
        throw EConvertError("the picture holds more than 256 colours and cannot be written as a palette picture");
    if (colours.list.empty())
        colours.add(0);

    const TPixelFormat format = colours.list.size() <= 2    ? TPixelFormat::pf1bit
                                : colours.list.size() <= 16 ? TPixelFormat::pf4bit
                                                            : TPixelFormat::pf8bit;
    indexed = TBitmap();
    indexed.SetPixelFormat(format);
    indexed.SetPalette(paletteOf(colours.list));
    indexed.SetSizeForOverwrite(raster->Width(), raster->Height());
    switch (format) {
    case TPixelFormat::pf1bit: writeAllIndexes<1>(*raster, colours, bands, indexed, givenUp); break;
    case TPixelFormat::pf4bit: writeAllIndexes<4>(*raster, colours, bands, indexed, givenUp); break;
    default: writeAllIndexes<8>(*raster, colours, bands, indexed, givenUp); break;
    }
    return indexed;
}

} // namespace

TBitmap IndexedPicture(const TBitmap& raster, bool preferGreyRamp)
{
    return indexedPicture(raster, preferGreyRamp, nullptr);
}

TBitmap IndexedPicture(TBitmap&& raster, bool preferGreyRamp)
{
    TBitmap indexed = indexedPicture(raster, preferGreyRamp, &raster);
    raster = TBitmap();
    return indexed;
}

} // namespace mottel
