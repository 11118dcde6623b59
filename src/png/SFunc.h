#pragma once

// Row sizes and palettes for the PNG codec, and the records and layout constants that the
// reader, the writer and the picture class share.

#include "platform/Bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mottel {

// One entry of a palette table: blue, green, red and a zero byte, the order of a bitmap file.
struct TPaletteTableEntry {
    std::uint8_t Blue = 0;
    std::uint8_t Green = 0;
    std::uint8_t Red = 0;
    std::uint8_t Zero = 0;
};
using TPaletteTable = std::array<TPaletteTableEntry, 256>;

// Byte length of one bitmap row of width pixels of the given bits, padded to 4 bytes. Throws
// EInvalidGraphic for a negative width or a row whose size overflows.
std::size_t RowBytes(std::int64_t width, int bits);

// Fills the table with the grey ramp of a PNG grey depth (1, 2, 4, anything else as 8) and
// returns the number of entries.
int GreyRamp(TPaletteTable& table, int depth);

// The first count entries of the table (at most 256) as a bitmap palette.
TPalette MakePalette(const TPaletteTable& table, int count);

// Copies up to 256 palette entries into the table; returns how many, 0 for an empty palette.
int PaletteToTable(const TPalette& palette, TPaletteTable& table);

// The entry as a colour value 0x00BBGGRR, or -1 when the palette has no such entry.
std::int32_t PaletteColorAt(const TPalette& palette, int index);

// The entry closest to the colour value 0x00BBGGRR by the sum of the channel differences; the
// first of equally close entries wins. -1 for an empty palette.
int NearestPaletteIndex(const TPalette& palette, std::int32_t color);

// 1, 4, 8, 15, 16 and 32 give those formats; anything else 24 bits.
TPixelFormat PixelFormatOfBits(int bits);

// The bits a PNG coder counts for the format: 15 for the 5-5-5 format, else its size.
int BitsOfPixelFormat(TPixelFormat format);

// Colour values carry one more form in the codec: 0x01000000 plus a palette index.
inline constexpr std::int32_t PaletteIndexFlag = 0x01000000;
inline constexpr std::int32_t NoColor = -1;

// The PNG file layout.
inline constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// IHDR colour types. The reader keeps a type without its alpha bit and the alpha apart.
inline constexpr int ColorTypeGrey = 0;
inline constexpr int ColorTypeRgb = 2;
inline constexpr int ColorTypePalette = 3;
inline constexpr int ColorTypeAlphaBit = 4;
inline constexpr int ColorTypeGreyAlpha = ColorTypeGrey | ColorTypeAlphaBit;
inline constexpr int ColorTypeRgbAlpha = ColorTypeRgb | ColorTypeAlphaBit;

// A chunk type as one big-endian 32-bit number, so that case matters when comparing.
constexpr std::uint32_t ChunkType(const char (&name)[5])
{
    return (std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24)
           | (std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16)
           | (std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8)
           | std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

inline constexpr std::uint32_t ChunkIHDR = ChunkType("IHDR");
inline constexpr std::uint32_t ChunkPLTE = ChunkType("PLTE");
inline constexpr std::uint32_t ChunkIDAT = ChunkType("IDAT");
inline constexpr std::uint32_t ChunkIEND = ChunkType("IEND");
inline constexpr std::uint32_t ChunkTRNS = ChunkType("tRNS");
inline constexpr std::uint32_t ChunkBKGD = ChunkType("bKGD");
inline constexpr std::uint32_t ChunkGAMA = ChunkType("gAMA");
inline constexpr std::uint32_t ChunkCHRM = ChunkType("cHRM");
inline constexpr std::uint32_t ChunkSBIT = ChunkType("sBIT");
inline constexpr std::uint32_t ChunkPHYS = ChunkType("pHYs");
inline constexpr std::uint32_t ChunkTIME = ChunkType("tIME");
inline constexpr std::uint32_t ChunkGIFG = ChunkType("gIFg");
inline constexpr std::uint32_t ChunkTEXT = ChunkType("tEXt");
// Our private chunk: the tag "ZID3", two flag bytes and two zero bytes.
inline constexpr std::uint32_t ChunkTPNG = ChunkType("tpNG");
inline constexpr std::uint32_t PrivateTagZID3 = ChunkType("ZID3");

// Records the owner hands to the reader (filled in place) and the writer (read in place).
struct TPngTimeStamp {
    std::uint16_t Year = 0; // host order
    std::uint8_t Month = 0;
    std::uint8_t Day = 0;
    std::uint8_t Hour = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Second = 0;
};

// Each value is the chromaticity times 100000.
struct TPngChromaticities {
    std::uint32_t WhiteX = 0, WhiteY = 0;
    std::uint32_t RedX = 0, RedY = 0;
    std::uint32_t GreenX = 0, GreenY = 0;
    std::uint32_t BlueX = 0, BlueY = 0;
};

struct TPngGifControl {
    std::uint8_t DisposalMethod = 0;
    std::uint8_t UserInput = 0;
    std::array<std::uint8_t, 2> Delay{}; // as stored in the file (big-endian)
};

} // namespace mottel
