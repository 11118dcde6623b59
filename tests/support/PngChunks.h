#pragma once

// PNG files built chunk by chunk, so that the reader's tests depend neither on our writer nor
// on files whose exact bytes we do not control; and written files taken apart again.

#include "support/Files.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mottel::test {

Bytes be32(std::uint32_t value);
Bytes be16(std::uint16_t value);
std::uint32_t bigEndian32(const std::uint8_t* p);
Bytes operator+(Bytes a, const Bytes& b);

// --- Building --------------------------------------------------------------------------------

// A chunk with its length, type, data and CRC (a wrong CRC when badCrc).
Bytes chunk(const std::string& type, const Bytes& data, bool badCrc = false);
Bytes ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace = 0,
           int compression = 0, int filter = 0);
Bytes idat(const Bytes& compressed);
Bytes iend();
// The data of a tEXt chunk, and the chunk.
Bytes textData(const std::string& keyword, const std::string& value);
Bytes text(const std::string& keyword, const std::string& value);

// Raw rows as the PNG filter stage sees them: each row its filter byte then its bytes.
Bytes zlibCompress(const Bytes& raw, int level = 9);

// The signature followed by the given chunks.
Bytes pngFile(const std::vector<Bytes>& chunks);

// A complete file for the header and the raw filtered rows, with the extra chunks placed
// between IHDR and IDAT.
Bytes simplePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const Bytes& rawRows,
                const std::vector<Bytes>& beforeImage = {}, int interlace = 0);

// --- Taking apart ----------------------------------------------------------------------------

struct PngChunk {
    std::string Type;
    Bytes Data;
};

// Splits a PNG datastream into its chunks; a wrong signature, a chunk running past the end or a
// wrong CRC is a test failure.
std::vector<PngChunk> parseChunks(const Bytes& png);
std::vector<std::string> chunkTypes(const std::vector<PngChunk>& chunks);
const PngChunk* findChunk(const std::vector<PngChunk>& chunks, const std::string& type);
// The concatenated IDAT data inflated; data that is not one complete zlib stream is a failure.
Bytes inflateImageData(const std::vector<PngChunk>& chunks);

} // namespace mottel::test
