// The comparisons every other test relies on: a difference in any pixel of any format is seen,
// the padding behind a row's last pixel is not.
#include "support/Pixels.h"

#include <gtest/gtest.h>

namespace mottel::test {
namespace {

TBitmap blank(TPixelFormat format, int width, int height)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    return bitmap;
}

// The widths put the last pixel mid-byte (1-bit width 5, 4-bit width 3), exactly at a byte's end
// (1-bit width 8), or across whole bytes for the wider formats.
TEST(SamePixels, SeesTheLastPixelOfEveryFormatAndIgnoresPadding)
{
    const struct {
        TPixelFormat format;
        int width;
    } cases[] = {{TPixelFormat::pf1bit, 5},  {TPixelFormat::pf1bit, 8},  {TPixelFormat::pf4bit, 3},
                 {TPixelFormat::pf8bit, 3},  {TPixelFormat::pf15bit, 3}, {TPixelFormat::pf16bit, 1},
                 {TPixelFormat::pf24bit, 3}, {TPixelFormat::pf32bit, 2}};
    for (const auto& c : cases) {
        const int bits = BitsPerPixelOf(c.format);
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(c.width) + " wide");
        const TBitmap a = blank(c.format, c.width, 2);
        EXPECT_TRUE(samePixels(a, a));

        // The lowest bit of the last pixel of the last row.
        TBitmap b = a;
        // lastBit indexes the lowest bit of the last pixel within the row.
        const std::size_t lastBit = static_cast<std::size_t>(c.width) * bits - 1;
        // Packed pixels count bits from the top of the byte. At 1 bit and width 5, lastBit is 4,
        // so byte 0 is used with shift 3, i.e. 0x08.
        const int shift = bits < 8 ? 7 - static_cast<int>(lastBit % 8) : 0;
        // Wider pixels flip bit 0 of their first, lowest byte. At 24 bits and width 3, 72/8 - 3 =
        // 6.
        const std::size_t byte = bits < 8 ? lastBit / 8 : (lastBit + 1) / 8 - static_cast<std::size_t>(bits / 8);
        b.ScanLine(1)[byte] ^= static_cast<std::uint8_t>(1u << shift);
        const auto different = samePixels(a, b);
        EXPECT_FALSE(different);
        // The message must name (width-1, 1), the pixel that was flipped.
        EXPECT_NE(std::string(different.message()).find("(" + std::to_string(c.width - 1) + ",1)"), std::string::npos)
            << different.message();

        // Bits behind the row's last pixel belong to no pixel.
        TBitmap padded = a;
        // used counts the bytes the pixels touch: 1 for 1-bit width 5.
        const std::size_t used = (static_cast<std::size_t>(c.width) * bits + 7) / 8;
        if (lastBit % 8 != 7)
            padded.ScanLine(0)[used - 1] ^= static_cast<std::uint8_t>(1u << (6 - lastBit % 8));
        if (used < padded.RowBytes())
            padded.ScanLine(0)[used] = 0xFF;
        EXPECT_TRUE(samePixels(a, padded));
    }
}

TEST(SamePixels, SizeFormatAndPaletteMatter)
{
    const TBitmap a = blank(TPixelFormat::pf8bit, 2, 2);
    // The calls check, in turn, a different height, a different format and a changed palette
    // entry.
    EXPECT_FALSE(samePixels(a, blank(TPixelFormat::pf8bit, 2, 3)));
    EXPECT_FALSE(samePixels(a, blank(TPixelFormat::pf24bit, 2, 2)));
    TBitmap repainted = a;
    TPalette palette = repainted.Palette();
    palette[0].Red = 1;
    repainted.SetPalette(palette);
    EXPECT_FALSE(samePixels(a, repainted));
    // Zero-width rows go through sameRow with nothing to compare.
    EXPECT_TRUE(samePixels(blank(TPixelFormat::pf1bit, 0, 3), blank(TPixelFormat::pf1bit, 0, 3)));
}

TEST(SameColours, ComparesWhatThePixelsShowWhateverTheFormat)
{
    TBitmap indexed = blank(TPixelFormat::pf1bit, 3, 1);
    // Sets only pixel 1, the second bit from the top. The test expects index 0 to show black and
    // index 1 to show white.
    indexed.ScanLine(0)[0] = 0b01000000;
    const TBitmap shown = pictureOf(3, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}});
    EXPECT_TRUE(sameColours(indexed, shown));
    // The same colours but different formats still fail samePixels.
    EXPECT_FALSE(samePixels(indexed, shown));
    EXPECT_FALSE(sameColours(indexed, pictureOf(3, 1, {{0, 0, 0}, {255, 255, 254}, {0, 0, 0}})));
    EXPECT_EQ(pixelsOf(indexed), pixelsOf(shown));
    EXPECT_EQ(pixelAt(indexed, 1, 0), (Rgb{255, 255, 255}));
}

} // namespace
} // namespace mottel::test
