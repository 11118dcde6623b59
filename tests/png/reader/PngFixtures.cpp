/*
 * Builds PNG byte streams chunk by chunk for the reader's tests. be32, be16 and operator+ put
 * big-endian fields together. chunk frames a type and its data with a length and a zlib CRC, and
 * ihdr, idat, iend and text fill in particular chunks on top of it. zlibCompress deflates filtered
 * rows, and pngFile puts the signature in front of a list of chunks. simplePng joins these in the
 * order IHDR, the caller's extra chunks, one IDAT, IEND, and seedFiles uses it to build three
 * named files.
 */
#include "PngFixtures.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mottel::test {

// Most significant byte first, as PNG stores its integers; 0x01020304 gives {1, 2, 3, 4}, each
// cast keeping the low 8 bits of its shift.
Bytes be32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes be16(std::uint16_t value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// a comes by value, so the left operand is a copy that is appended to and returned; chained sums
// copy once per +.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes chunk(const std::string& type, const Bytes& data, bool badCrc)
{
    Bytes typeAndData(type.begin(), type.end());
    typeAndData = typeAndData + data;
    // The CRC covers type and data but not the length field, with zlib's crc32 started from 0.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size())));
    // XOR with a fixed nonzero mask always changes the stored CRC while length, type and data stay
    // intact, so a reader that checked CRCs would refuse the chunk.
    if (badCrc)
        crc ^= 0xDEADBEEF;
    // The length counts the data alone, not the type or the CRC.
    return be32(static_cast<std::uint32_t>(data.size())) + typeAndData + be32(crc);
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace, int compression,
           int filter)
{
    // The bytes go in file order (bit depth, colour type, compression, filter, interlace), which
    // is not the parameter order: ihdr(1, 1, 8, 0, 0, 2) sets compression 2, not interlace.
    return chunk("IHDR", be32(width) + be32(height)
                             + Bytes{static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colorType),
                                     static_cast<std::uint8_t>(compression), static_cast<std::uint8_t>(filter),
                                     static_cast<std::uint8_t>(interlace)});
}

Bytes idat(const Bytes& compressed) { return chunk("IDAT", compressed); }

Bytes iend() { return chunk("IEND", {}); }

Bytes text(const std::string& keyword, const std::string& value)
{
    Bytes data(keyword.begin(), keyword.end());
    // A zero byte separates keyword from value; the value gets no terminator, its end being the
    // chunk's length.
    data.push_back(0);
    data.insert(data.end(), value.begin(), value.end());
    return chunk("tEXt", data);
}

Bytes zlibCompress(const Bytes& raw, int level)
{
    // compressBound gives the worst-case output size, so compress2 cannot run out of room; it
    // writes the real length back into size, and the resize below trims to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes pngFile(const std::vector<Bytes>& chunks)
{
    // The eight-byte PNG signature.
    Bytes file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& c : chunks)
        file = file + c;
    return file;
}

Bytes simplePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const Bytes& rawRows,
                const std::vector<Bytes>& beforeImage, int interlace)
{
    // Compression and filter method take ihdr's defaults of 0; only interlace is passed through.
    std::vector<Bytes> chunks{ihdr(width, height, bitDepth, colorType, interlace)};
    chunks.insert(chunks.end(), beforeImage.begin(), beforeImage.end());
    // All rows go into one IDAT; tests that need the data split build their chunks with idat
    // directly.
    chunks.push_back(idat(zlibCompress(rawRows)));
    chunks.push_back(iend());
    return pngFile(chunks);
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration; the stream is binary, so no bytes are translated.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::pair<std::string, Bytes>> seedFiles()
{
    // Adam7, a packed palette with transparency that needs a mask, 16-bit colour with alpha,
    // every filter type, ancillary chunks.
    const Bytes palette2{0, 0b00011011, 0b11100100, 1, 0b01010101, 0b10101010};
    // 5 x 3, 2-bit palette, Adam7; each row is a filter byte then one packed byte, and the filter
    // bytes 0, 1 and 2 appear among them.
    const Bytes interlacedPalette = simplePng(
        5, 3, 2, 3,
        // passes 1, 2, 4, 5, 6, 7 of 5 x 3
        {0, 0x40, 0, 0x80, 0, 0xC0, 0, 0x10, 1, 0x20, 2, 0x30, 0, 0xE4, 0x00},
        {chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}), chunk("tRNS", {0, 128, 255}),
         text("Comment", "x")},
        1);
    Bytes rgba16;
    for (int y = 0; y < 3; ++y) {
        rgba16.push_back(static_cast<std::uint8_t>(y + 2)); // Up, Average, Paeth
        // 16 bytes per row: 2 pixels of 4 samples at 2 bytes each.
        for (int i = 0; i < 2 * 8; ++i)
            rgba16.push_back(static_cast<std::uint8_t>(y * 31 + i * 7));
    }
    const Bytes colour16 = simplePng(2, 3, 16, 6, rgba16,
                                     {chunk("gAMA", be32(45455)), chunk("sBIT", {8, 8, 8, 8}),
                                      chunk("pHYs", be32(1) + be32(1) + Bytes{0}), chunk("bKGD", be16(1) + be16(2) + be16(3))});
    // palette2 serves here as two grey rows of 8 two-bit samples (filter 0, then 1), with tRNS
    // naming grey value 2.
    const Bytes grey = simplePng(8, 2, 2, 0, palette2, {chunk("tRNS", be16(2))});
    return {{"palette2-adam7-trns.png", interlacedPalette}, {"rgba16-filters.png", colour16},
            {"grey2-trns.png", grey}};
}

} // namespace mottel::test
