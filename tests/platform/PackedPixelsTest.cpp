// Indices of 1 and 4 bits, and 16-bit pixels, as the raster and both codecs pack them.

#include "platform/PackedPixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace mottel {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct IndexCase {
    int Bits;
    int X;
    unsigned Index;
    Bytes Expected; // a row of 0xA5 bytes with the pixel set to Index
};

// Pixel 0 sits at the most significant end; setting one pixel leaves its neighbours alone.
const IndexCase indexCases[] = {
    {1, 0, 0, {0x25, 0xA5}},   {1, 1, 1, {0xE5, 0xA5}},    {1, 7, 0, {0xA4, 0xA5}},   {1, 8, 0, {0xA5, 0x25}},
    {1, 15, 0, {0xA5, 0xA4}},  {4, 0, 0x3, {0x35, 0xA5}},  {4, 1, 0xC, {0xAC, 0xA5}}, {4, 2, 0x0, {0xA5, 0x05}},
    {4, 3, 0xF, {0xA5, 0xAF}}, {8, 1, 0x42, {0xA5, 0x42}},
};

TEST(PackedPixels, IndicesAreSetAndReadFromTheMostSignificantEnd)
{
    for (const IndexCase& c : indexCases) {
        Bytes row(2, 0xA5);
        SetIndexAt(row.data(), c.X, c.Bits, c.Index);
        EXPECT_EQ(row, c.Expected) << c.Bits << " bits, pixel " << c.X;
        EXPECT_EQ(IndexAt(row.data(), c.X, c.Bits), c.Index) << c.Bits << " bits, pixel " << c.X;
    }
    // Values wider than the pixel keep their low bits; a set bit is any value but 0.
    Bytes row(1, 0);
    SetNibbleAt(row.data(), 1, 0x1F);
    EXPECT_EQ(row[0], 0x0F);
    SetBitAt(row.data(), 0, 2);
    EXPECT_EQ(row[0], 0x8F);
}

TEST(PackedPixels, LevelsOfFiveAndSixBitsSpanTheWholeByte)
{
    EXPECT_EQ(Expand5(0), 0);
    EXPECT_EQ(Expand5(1), 8);
    EXPECT_EQ(Expand5(16), 132);
    EXPECT_EQ(Expand5(31), 255);
    EXPECT_EQ(Expand6(1), 4);
    EXPECT_EQ(Expand6(32), 130);
    EXPECT_EQ(Expand6(63), 255);
    // The level stays in the top bits, so packing a widened level gives it back.
    for (unsigned level = 0; level < 32; ++level)
        EXPECT_EQ(Expand5(level) >> 3, level);
    for (unsigned level = 0; level < 64; ++level)
        EXPECT_EQ(Expand6(level) >> 2, level);
}

TEST(PackedPixels, SixteenBitWordsAreLittleEndianWithBlueLowest)
{
    // Red 0x1F, green 0x00, blue 0x01 in 5-5-5; red 0x01, green 0x3F, blue 0x00 in 5-6-5.
    const std::array<std::uint8_t, 4> row{0x01, 0x7C, 0xE0, 0x0F};
    EXPECT_EQ(WordAt(row.data(), 0), 0x7C01u);
    EXPECT_EQ(RgbOf555(WordAt(row.data(), 0)), (TRgbBytes{255, 0, 8}));
    EXPECT_EQ(RgbOf565(WordAt(row.data(), 1)), (TRgbBytes{8, 255, 0}));
    // The 5-5-5 word's unused top bit plays no part.
    EXPECT_EQ(RgbOf555(0x8000), (TRgbBytes{0, 0, 0}));

    // Packing keeps the top bits of each level, and unpacking what was packed is stable.
    std::array<std::uint8_t, 4> out{};
    SetWordAt(out.data(), 0, Word555Of(255, 0, 8));
    SetWordAt(out.data(), 1, Word565Of(8, 255, 0));
    EXPECT_EQ(out, row);
    for (unsigned level = 0; level < 256; level += 17) {
        const TRgbBytes wide = RgbOf555(Word555Of(level, level, level));
        EXPECT_EQ(Word555Of(wide.Red, wide.Green, wide.Blue), Word555Of(level, level, level));
        const TRgbBytes green = RgbOf565(Word565Of(0, level, 0));
        EXPECT_EQ(green.Green >> 2, level >> 2);
    }
}

} // namespace
} // namespace mottel
