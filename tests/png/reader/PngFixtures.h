#pragma once

// PNG files built chunk by chunk, so that the reader's tests depend neither on our writer nor
// on files whose exact bytes we do not control.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mottel::test {

using Bytes = std::vector<std::uint8_t>;

// A chunk with its length, type, data and CRC (a wrong CRC when badCrc).
Bytes chunk(const std::string& type, const Bytes& data, bool badCrc = false);
Bytes ihdr(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace = 0,
           int compression = 0, int filter = 0);
Bytes idat(const Bytes& compressed);
Bytes iend();
Bytes text(const std::string& keyword, const std::string& value);

// Raw rows as the PNG filter stage sees them: each row its filter byte then its bytes.
Bytes zlibCompress(const Bytes& raw, int level = 9);

// The signature followed by the given chunks.
Bytes pngFile(const std::vector<Bytes>& chunks);

// A complete file for the header and the raw filtered rows, with the extra chunks placed
// between IHDR and IDAT.
Bytes simplePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, const Bytes& rawRows,
                const std::vector<Bytes>& beforeImage = {}, int interlace = 0);

Bytes be32(std::uint32_t value);
Bytes be16(std::uint16_t value);
Bytes operator+(Bytes a, const Bytes& b);

Bytes readFile(const std::string& path);

// Small valid files that between them pass through most of the reader, by file name: the
// mutation sweep's and the fuzzer's seeds (fuzz/corpus/png, written by write_png_seeds).
std::vector<std::pair<std::string, Bytes>> seedFiles();

} // namespace mottel::test
