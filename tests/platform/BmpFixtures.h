#pragma once

// Small BMP files built byte by byte, so that the reader's tests do not depend on our writer.

#include "platform/Bitmap.h"
#include "support/Files.h"
#include "support/Pixels.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace mottel::test {

struct BmpLayout {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: top-down
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<Rgb> palette;                 // written as 3-byte entries for the 12-byte header
    std::array<std::uint32_t, 4> masks{};     // red, green, blue, alpha
    int masksAfterHeader = 0;                 // 3 or 4 masks behind a 40-byte header
    std::vector<std::uint8_t> pixels;         // exactly as stored in the file
    std::optional<std::uint32_t> pixelOffset; // overrides the computed one
};

std::vector<std::uint8_t> buildBmp(const BmpLayout& layout);

// Packs values of bits each (palette indexes or little-endian pixel words), given top row
// first, into rows padded to 4 bytes in the file's order: bottom-up unless topDown.
std::vector<std::uint8_t> packRows(const std::vector<std::vector<std::uint32_t>>& rowsTopFirst, int bits,
                                   bool topDown = false);

void putLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// RLE data that uses every escape (end of line, delta, absolute runs with and without padding,
// end of picture) and runs that go past a row's end, with the indexes it must decode to.
struct RleSample {
    BmpLayout layout;
    std::vector<std::vector<std::uint8_t>> expectedTopFirst;
};
RleSample rle8Sample();
RleSample rle4Sample();

// Reads a BMP from memory.
TBitmap readBmp(const std::vector<std::uint8_t>& bytes);

// A few small valid files of different kinds: the mutation sweep's and the fuzzer's seeds.
std::vector<NamedFile> bmpSeedFiles();

} // namespace mottel::test
