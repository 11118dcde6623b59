#pragma once

// Pixels packed tighter than one byte per channel, as the raster, the BMP files and the PNG codec
// store them: palette indices of 1 and 4 bits, and 16-bit words of 5-5-5 or 5-6-5 levels.

#include <cstdint>

namespace mottel {

// 1- and 4-bit indices fill each byte from its most significant end: pixel 0 of a 1-bit row is
// bit 7 of byte 0, pixel 0 of a 4-bit row the high nibble of byte 0.
constexpr unsigned BitAt(const std::uint8_t* row, int x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1u;
}

// Sets the bit when bit is not 0, else clears it; the other pixels of the byte stay.
constexpr void SetBitAt(std::uint8_t* row, int x, unsigned bit)
{
    const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
    row[x >> 3] = static_cast<std::uint8_t>(bit ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
}

constexpr unsigned NibbleAt(const std::uint8_t* row, int x)
{
    return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu;
}

// Takes the low 4 bits of value; the other pixel of the byte stays.
constexpr void SetNibbleAt(std::uint8_t* row, int x, unsigned value)
{
    const int shift = (x & 1) ? 0 : 4;
    row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & ~(0x0F << shift)) | ((value & 0x0F) << shift));
}

// The index of pixel x in a row of 1, 4 or 8 bits per pixel.
constexpr unsigned IndexAt(const std::uint8_t* row, int x, int bits)
{
    switch (bits) {
    case 1: return BitAt(row, x);
    case 4: return NibbleAt(row, x);
    default: return row[x];
    }
}

constexpr void SetIndexAt(std::uint8_t* row, int x, int bits, unsigned index)
{
    switch (bits) {
    case 1: SetBitAt(row, x, index); break;
    case 4: SetNibbleAt(row, x, index); break;
    default: row[x] = static_cast<std::uint8_t>(index);
    }
}

// A level of 5 or 6 bits widened to 8 by repeating its top bits below it, so that the lowest level
// stays 0 and the highest becomes 255.
constexpr std::uint8_t Expand5(unsigned level)
{
    return static_cast<std::uint8_t>((level << 3) | (level >> 2));
}

constexpr std::uint8_t Expand6(unsigned level)
{
    return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

struct TRgbBytes {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    friend bool operator==(const TRgbBytes&, const TRgbBytes&) = default;
};

// 15- and 16-bit pixels are little-endian words with blue in the lowest bits: 5-5-5 leaves the
// top bit unused, 5-6-5 gives green the sixth bit.
constexpr unsigned WordAt(const std::uint8_t* row, int x)
{
    return row[2 * x] | (row[2 * x + 1] << 8);
}

constexpr void SetWordAt(std::uint8_t* row, int x, unsigned word)
{
    row[2 * x] = static_cast<std::uint8_t>(word);
    row[2 * x + 1] = static_cast<std::uint8_t>(word >> 8);
}

constexpr TRgbBytes RgbOf555(unsigned word)
{
    return {Expand5((word >> 10) & 0x1F), Expand5((word >> 5) & 0x1F), Expand5(word & 0x1F)};
}

constexpr TRgbBytes RgbOf565(unsigned word)
{
    return {Expand5((word >> 11) & 0x1F), Expand6((word >> 5) & 0x3F), Expand5(word & 0x1F)};
}

// The top bits of each 8-bit level.
constexpr unsigned Word555Of(unsigned red, unsigned green, unsigned blue)
{
    return (blue >> 3) | ((green >> 3) << 5) | ((red >> 3) << 10);
}

constexpr unsigned Word565Of(unsigned red, unsigned green, unsigned blue)
{
    return (blue >> 3) | ((green >> 2) << 5) | ((red >> 3) << 11);
}

} // namespace mottel
