/*
 * Builds PNG datastreams by hand from chunks and takes written ones apart again. Big-endian
 * helpers and Bytes concatenation feed chunk, which frames a type and data with their length and a
 * crc32. ihdr, idat, iend and text wrap chunk; zlibCompress makes the IDAT payload, pngFile puts
 * the signature in front, and simplePng lays out IHDR, the extra chunks, one IDAT and IEND.
 * parseChunks reverses the framing and reports bad framing or CRCs as gtest failures, not
 * exceptions, keeping the chunks read so far. chunkTypes, findChunk and inflateImageData work on
 * its result.
 */
#include "support/PngChunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace mottel::test {

namespace {

// The fixed eight bytes every PNG datastream begins with.
const std::uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

} // namespace

Bytes be32(std::uint32_t value)
{
    // Most significant byte first: 0x0102 gives {0, 0, 1, 2}.
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes be16(std::uint16_t value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::uint32_t bigEndian32(const std::uint8_t* p)
{
    // Each byte is widened before shifting, so p[0] of 0x80 or more does not overflow int.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// a is taken by value, so the caller's vector is left unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes chunk(const std::string& type, const Bytes& data, bool badCrc)
{
    Bytes typeAndData(type.begin(), type.end());
    typeAndData = typeAndData + data;
    // The CRC covers the type and data but not the length field.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size())));
    if (badCrc)
        crc ^= 0xDEADBEEF;
    // The length counts data bytes only: 5 bytes of data make a 17-byte chunk.
    return be32(static_cast<std::uint32_t>(data.size())) + typeAndData + be32(crc);
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace, int compression,
           int filter)
{
    // The file order is width, height, depth, colour type, compression, filter, interlace. This
    // differs from the parameter order, where interlace comes first so it can be given without the
    // other defaults.
    return chunk("IHDR", be32(width) + be32(height)
                             + Bytes{static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colorType),
                                     static_cast<std::uint8_t>(compression), static_cast<std::uint8_t>(filter),
                                     static_cast<std::uint8_t>(interlace)});
}

Bytes idat(const Bytes& compressed)
{
    return chunk("IDAT", compressed);
}

Bytes iend()
{
    return chunk("IEND", {});
}

Bytes textData(const std::string& keyword, const std::string& value)
{
    Bytes data(keyword.begin(), keyword.end());
    // A zero byte separates the keyword from the text.
    data.push_back(0);
    data.insert(data.end(), value.begin(), value.end());
    return data;
}

Bytes text(const std::string& keyword, const std::string& value)
{
    return chunk("tEXt", textData(keyword, value));
}

Bytes zlibCompress(const Bytes& raw, int level)
{
    // compressBound is the worst case. compress2 rewrites size to the real length, and the buffer
    // is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

Bytes pngFile(const std::vector<Bytes>& chunks)
{
    Bytes file(std::begin(Signature), std::end(Signature));
    for (const Bytes& c : chunks)
        file = file + c;
    return file;
}

Bytes simplePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const Bytes& rawRows,
                const std::vector<Bytes>& beforeImage, int interlace)
{
    // The whole zlib stream goes into a single IDAT.
    std::vector<Bytes> chunks{ihdr(width, height, bitDepth, colorType, interlace)};
    chunks.insert(chunks.end(), beforeImage.begin(), beforeImage.end());
    chunks.push_back(idat(zlibCompress(rawRows)));
    chunks.push_back(iend());
    return pngFile(chunks);
}

std::vector<PngChunk> parseChunks(const Bytes& png)
{
    std::vector<PngChunk> chunks;
    // A missing or short signature gives an empty result.
    if (png.size() < 8 || !std::equal(std::begin(Signature), std::end(Signature), png.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return chunks;
    }
    std::size_t at = 8;
    while (at < png.size()) {
        // 12 bytes of framing: length, type and CRC, 4 each. This is checked before the length is
        // read.
        if (png.size() - at < 12) {
            ADD_FAILURE() << "chunk header past the end at " << at;
            break;
        }
        const std::uint32_t length = bigEndian32(&png[at]);
        // Cannot wrap around, because at least 12 bytes remain after the check above.
        if (png.size() - at - 12 < length) {
            ADD_FAILURE() << "chunk data past the end at " << at;
            break;
        }
        PngChunk chunk;
        chunk.Type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
        chunk.Data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &png[at + 4], 4 + length));
        // A CRC mismatch is a non-fatal expectation: the chunk is still kept and parsing goes on.
        EXPECT_EQ(crc, bigEndian32(&png[at + 8 + length])) << "CRC of " << chunk.Type;
        chunks.push_back(std::move(chunk));
        // Moves past the framing and the data to the next length field.
        at += 12 + length;
    }
    return chunks;
}

std::vector<std::string> chunkTypes(const std::vector<PngChunk>& chunks)
{
    std::vector<std::string> types;
    for (const PngChunk& c : chunks)
        types.push_back(c.Type);
    return types;
}

// Returns the first chunk of that type, or nullptr. The pointer is valid only while chunks lives
// and is not resized.
const PngChunk* findChunk(const std::vector<PngChunk>& chunks, const std::string& type)
{
    for (const PngChunk& c : chunks)
        if (c.Type == type)
            return &c;
    return nullptr;
}

Bytes inflateImageData(const std::vector<PngChunk>& chunks)
{
    // IDAT payloads are joined in file order, because one zlib stream may be split across several
    // chunks.
    Bytes compressed;
    for (const PngChunk& c : chunks)
        if (c.Type == "IDAT")
            compressed.insert(compressed.end(), c.Data.begin(), c.Data.end());
    Bytes out;
    z_stream stream{};
    // If zlib cannot start, an empty result is returned without recording a failure.
    if (inflateInit(&stream) != Z_OK)
        return out;
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::uint8_t block[16384];
    int result = Z_OK;
    // Each pass appends whatever filled the 16 KiB block. The loop ends on Z_STREAM_END or on an
    // error, such as Z_BUF_ERROR when the input runs out early; then the expectation fails but the
    // bytes inflated so far are still returned.
    while (result == Z_OK) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), block, block + (sizeof block - stream.avail_out));
    }
    EXPECT_EQ(result, Z_STREAM_END) << "the image data do not form one complete zlib stream";
    inflateEnd(&stream);
    return out;
}

} // namespace mottel::test
