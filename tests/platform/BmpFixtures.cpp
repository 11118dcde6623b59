/*
 * Writes BMP files byte by byte from a BmpLayout: the 14-byte file header, an info header of the
 * given size, optional masks, the palette and the pixel bytes as given. packRows gives those pixel
 * bytes in file row order. rleSample supplies the two RLE fixtures together with the indexes they
 * must decode to. bmpSeedFiles builds seven files of different kinds. readBmp decodes bytes
 * through ReadBmp from a memory stream.
 */
#include "BmpFixtures.h"

#include "platform/BmpCodec.h"
#include "platform/Stream.h"

#include <algorithm>

namespace mottel::test {

namespace {

// Writes the low byte first; bits above 16 are dropped.
void putLe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Colour channels wrap modulo 256 once i grows, as they do for a 256-entry palette.
std::vector<Rgb> rampPalette(int count)
{
    std::vector<Rgb> palette;
    for (int i = 0; i < count; ++i)
        palette.push_back({static_cast<std::uint8_t>(i * 10 + 1), static_cast<std::uint8_t>(255 - i * 7),
                           static_cast<std::uint8_t>(i * 3)});
    return palette;
}

} // namespace

// Little-endian: writes the low half at the lower address.
void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    putLe16(bytes, at, value);
    putLe16(bytes, at + 2, value >> 16);
}

TBitmap readBmp(const std::vector<std::uint8_t>& bytes)
{
    TMemoryStream stream(bytes);
    TBitmap bitmap;
    ReadBmp(stream, bitmap);
    return bitmap;
}

// A 12-byte header stores width, height, planes and bits as 16-bit fields and uses 3-byte palette
// entries. Every other size uses 32-bit fields and 4-byte entries.
std::vector<std::uint8_t> buildBmp(const BmpLayout& layout)
{
    const bool core = layout.headerSize == 12;
    const std::size_t entrySize = core ? 3 : 4;
    // For example, a 40-byte header with 3 trailing masks puts the palette at 14 + 40 + 12 = 66.
    const std::size_t paletteOffset = 14 + layout.headerSize + 4 * static_cast<std::size_t>(layout.masksAfterHeader);
    std::vector<std::uint8_t> out(paletteOffset + entrySize * layout.palette.size(), 0);
    // By default the pixels start right after the palette; a larger override is reached by the
    // zero padding below.
    const std::uint32_t pixelOffset = layout.pixelOffset.value_or(static_cast<std::uint32_t>(out.size()));
    out[0] = 'B';
    out[1] = 'M';
    putLe32(out, 10, pixelOffset);
    putLe32(out, 14, layout.headerSize);
    if (core) {
        putLe16(out, 18, static_cast<std::uint32_t>(layout.width));
        putLe16(out, 20, static_cast<std::uint32_t>(layout.height));
        putLe16(out, 22, layout.planes);
        putLe16(out, 24, layout.bits);
    } else {
        putLe32(out, 18, static_cast<std::uint32_t>(layout.width));
        putLe32(out, 22, static_cast<std::uint32_t>(layout.height));
        putLe16(out, 26, layout.planes);
        putLe16(out, 28, layout.bits);
        putLe32(out, 30, layout.compression);
        // The image size field is the pixel data's length.
        putLe32(out, 34, static_cast<std::uint32_t>(layout.pixels.size()));
        // 2835 pixels per metre horizontally and vertically.
        putLe32(out, 38, 2835);
        putLe32(out, 42, 2835);
        putLe32(out, 46, layout.colorsUsed);
        // A 52-byte header holds three masks at offset 54, and sizes from 56 up hold four; the
        // 64-byte header gets none.
        if (layout.headerSize >= 52 && layout.headerSize != 64)
            for (std::size_t i = 0; i < (layout.headerSize >= 56 ? 4u : 3u); ++i)
                putLe32(out, 54 + 4 * i, layout.masks[i]);
    }
    // Masks that follow a header are written right after it, in red, green, blue, alpha order.
    for (int i = 0; i < layout.masksAfterHeader; ++i)
        putLe32(out, 14 + layout.headerSize + 4 * static_cast<std::size_t>(i),
                layout.masks[static_cast<std::size_t>(i)]);
    for (std::size_t i = 0; i < layout.palette.size(); ++i) {
        std::uint8_t* entry = out.data() + paletteOffset + i * entrySize;
        // Entries are stored blue, green, red; the fourth byte of a 4-byte entry stays zero.
        entry[0] = layout.palette[i].b;
        entry[1] = layout.palette[i].g;
        entry[2] = layout.palette[i].r;
    }
    out.resize(std::max<std::size_t>(out.size(), pixelOffset), 0);
    out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
    // The file size goes in last, once the padding and pixels have been added.
    putLe32(out, 2, static_cast<std::uint32_t>(out.size()));
    return out;
}

std::vector<std::uint8_t> packRows(const std::vector<std::vector<std::uint32_t>>& rowsTopFirst, int bits, bool topDown)
{
    const std::size_t height = rowsTopFirst.size();
    const std::size_t width = height ? rowsTopFirst[0].size() : 0;
    // Rows are rounded up to whole 4-byte words: 9 one-bit pixels take 4 bytes, and 5 pixels of 24
    // bits take (120 + 31) / 32 * 4 = 16 bytes.
    const std::size_t rowBytes = (width * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    std::vector<std::uint8_t> out(rowBytes * height, 0);
    for (std::size_t i = 0; i < height; ++i) {
        // In bottom-up order, the file's first row is the picture's last.
        const auto& values = rowsTopFirst[topDown ? i : height - 1 - i];
        std::uint8_t* row = out.data() + i * rowBytes;
        for (std::size_t x = 0; x < width; ++x) {
            if (bits < 8) {
                const std::size_t bit = x * static_cast<std::size_t>(bits);
                // The first pixel of a byte sits in its high bits. At 4 bits, pixel 1 starts at
                // bit 4, so its shift is 0.
                row[bit / 8] |= static_cast<std::uint8_t>(values[x] << (8 - bits - bit % 8));
            } else {
                // Words of 8 bits or more are written little-endian in bits / 8 bytes, so a 24-bit
                // value takes 3 bytes.
                for (int k = 0; k < bits / 8; ++k)
                    row[x * static_cast<std::size_t>(bits / 8) + static_cast<std::size_t>(k)] =
                        static_cast<std::uint8_t>(values[x] >> (8 * k));
            }
        }
    }
    return out;
}

namespace {

// Width and height come from the expected rows. Compression is 1 for 8 bits and 2 for 4 bits. The
// 16-entry palette covers every index the samples decode to.
RleSample rleSample(std::uint32_t headerSize, int bits, std::vector<std::uint8_t> data,
                    std::vector<std::vector<std::uint8_t>> expectedTopFirst)
{
    RleSample sample;
    sample.layout.headerSize = headerSize;
    sample.layout.width = static_cast<std::int32_t>(expectedTopFirst[0].size());
    sample.layout.height = static_cast<std::int32_t>(expectedTopFirst.size());
    sample.layout.bits = static_cast<std::uint16_t>(bits);
    sample.layout.compression = bits == 8 ? 1 : 2;
    sample.layout.palette = rampPalette(16);
    sample.layout.pixels = std::move(data);
    sample.expectedTopFirst = std::move(expectedTopFirst);
    return sample;
}

} // namespace

// Rows are decoded bottom first. The bottom row gets 5 5 5, then a padded literal run 7 8 9, then
// end of line. The next row gets 1 1, then a delta of 2 right and 1 up. That moves to x = 2 of the
// row above, where a run of four 6s is cut off after 2 pixels. The top row gets a literal run 1 2
// 3 4, then a padded literal run of which only 10 11 fit.
RleSample rle8Sample()
{
    return rleSample(40, 8, {0x03, 0x05, 0x00, 0x03, 0x07, 0x08,
                             0x09, 0x00, 0x00, 0x00,             // run, padded literal run, end of line
                             0x02, 0x01, 0x00, 0x02, 0x02, 0x01, // run, delta 2 right 1 up
                             0x04, 0x06, 0x00, 0x00,             // run past the row's end, end of line
                             0x00, 0x04, 0x01, 0x02, 0x03, 0x04, // literal run without padding
                             0x00, 0x03, 0x0A, 0x0B, 0x0C, 0x00, // literal run past the row's end
                             0x00, 0x01, 0x07, 0x07},            // end of picture, then junk
                     {{1, 2, 3, 4, 10, 11}, {0, 0, 0, 0, 6, 6}, {1, 1, 0, 0, 0, 0}, {5, 5, 5, 7, 8, 9}});
}

// Seven pixels wide. The bottom row gets 1 2 1, then a literal run of five nibbles of which 3 4 5
// 6 fit; that run's fourth byte is padding. The middle row gets a delta of 3 right, then 10 11.
// The top row's run of nine is cut off at seven pixels.
RleSample rle4Sample()
{
    return rleSample(108, 4, {0x03, 0x12, 0x00, 0x05, 0x34, 0x56, 0x70, 0x00,
                              0x00, 0x00,                                     // run, padded literal run past the end
                              0x00, 0x02, 0x03, 0x00, 0x02, 0xAB, 0x00, 0x00, // delta 3 right, run, end of line
                              0x09, 0xCD, 0x00, 0x01},                        // run past the row's end, end of picture
                     {{12, 13, 12, 13, 12, 13, 12}, {0, 0, 0, 10, 11, 0, 0}, {1, 2, 1, 3, 4, 5, 6}});
}

std::vector<NamedFile> bmpSeedFiles()
{
    std::vector<NamedFile> files;

    BmpLayout mono;
    mono.width = 9;
    mono.height = 3;
    mono.bits = 1;
    mono.palette = {{0, 0, 0}, {255, 255, 255}};
    // Nine one-bit pixels per row, padded to 4 bytes.
    mono.pixels = packRows({{1, 0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 1, 0, 0, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0, 1}}, 1);
    files.push_back({"mono-40.bmp", buildBmp(mono)});

    BmpLayout indexed;
    // The 12-byte header, with 3-byte palette entries.
    indexed.headerSize = 12;
    indexed.width = 5;
    indexed.height = 2;
    indexed.bits = 8;
    indexed.palette = rampPalette(256);
    indexed.pixels = packRows({{0, 1, 2, 3, 255}, {17, 34, 51, 68, 85}}, 8);
    files.push_back({"indexed8-core.bmp", buildBmp(indexed)});

    BmpLayout rgb;
    rgb.width = 3;
    rgb.height = 2;
    rgb.pixels = packRows({{0x0000FF, 0x00FF00, 0xFF0000}, {0x123456, 0xFFFFFF, 0x000000}}, 24);
    files.push_back({"rgb24-40.bmp", buildBmp(rgb)});

    files.push_back({"rle8-40.bmp", buildBmp(rle8Sample().layout)});
    files.push_back({"rle4-108.bmp", buildBmp(rle4Sample().layout)});

    BmpLayout fields;
    fields.headerSize = 124;
    fields.width = 3;
    fields.height = 2;
    fields.bits = 16;
    fields.compression = 3;
    fields.masks = {0xF800, 0x07E0, 0x001F, 0};
    // Bit fields in a 124-byte header, with 5-6-5 masks and no alpha.
    fields.pixels = packRows({{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0000, 0x8410}}, 16);
    files.push_back({"rgb565-124.bmp", buildBmp(fields)});

    BmpLayout alpha;
    alpha.headerSize = 56;
    alpha.width = 2;
    // A negative height makes the rows top-down, so they are packed with topDown set.
    alpha.height = -2;
    alpha.bits = 32;
    alpha.compression = 3;
    // Red, green and blue sit in the three high bytes and alpha in the low byte.
    alpha.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
    alpha.pixels = packRows({{0x11223344, 0x55667788}, {0x99AABBCC, 0xDDEEFF00}}, 32, true);
    files.push_back({"bgra-fields-topdown-56.bmp", buildBmp(alpha)});
    return files;
}

} // namespace mottel::test
