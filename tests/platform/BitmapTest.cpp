/*
 * Exercises TBitmap directly. One group checks conversion to 24 bits from every other pixel
 * format, and exact round trips through the 15- and 16-bit formats. Others check that resizing
 * keeps the shared pixels and zeroes everything else, padding and stale sub-byte bits included.
 * The rest check that copies are independent of their source and do not take its change handler,
 * that discarded rows leave their neighbours intact, and that the pixel limit throws before the
 * size changes. Expected colours are compared through pixelsOf as Rgb triples.
 */
#include "BmpFixtures.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mottel::test {
namespace {

// One one-row bitmap per case: the raw row bytes in the source format and the colours that row
// must expand to.
struct ExpandCase {
    const char* name;
    TPixelFormat format;
    TPalette palette;
    std::vector<std::uint8_t> row; // the pixel bytes of a one-row bitmap
    std::vector<Rgb> expected;
};

std::ostream& operator<<(std::ostream& out, const ExpandCase& c)
{
    return out << c.name;
}

class BitmapExpand : public testing::TestWithParam<ExpandCase> {};

TEST_P(BitmapExpand, To24BitsGivesExactBytes)
{
    const ExpandCase& c = GetParam();
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    if (!c.palette.empty())
        bitmap.SetPalette(c.palette);
    // The width is taken from the expected pixel count; the memcpy assumes the given bytes fit in
    // one row.
    bitmap.SetSize(static_cast<int>(c.expected.size()), 1);
    std::memcpy(bitmap.ScanLine(0), c.row.data(), c.row.size());
    // Widening to 24 bits must expand palette indexes into colours and drop the palette.
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_EQ(pixelsOf(bitmap), c.expected);
}

const TPalette threeColours = {{10, 20, 30, 0}, {200, 100, 50, 0}, {1, 2, 3, 0}};

// For example, OneBit's bytes hold the bits 1,0,1,0,0,0,0,0 and 0,1; index 1 is (200,100,50). In
// FifteenBits, 0x8000 has only the ignored top bit set and reads as black, while 0x0010 is blue
// 16, widened to (16 << 3) | (16 >> 2) = 132. In SixteenBits, 0x0821 is red 1, green 1 and blue 1,
// which widen to 8, 4 and 8.
INSTANTIATE_TEST_SUITE_P(
    Formats, BitmapExpand,
    testing::Values(
        ExpandCase{"OneBit",
                   TPixelFormat::pf1bit,
                   threeColours,
                   {0b10100000, 0b01000000},
                   {{200, 100, 50},
                    {10, 20, 30},
                    {200, 100, 50},
                    {10, 20, 30},
                    {10, 20, 30},
                    {10, 20, 30},
                    {10, 20, 30},
                    {10, 20, 30},
                    {10, 20, 30},
                    {200, 100, 50}}},
        // Index 15 lies past the three-entry palette and reads as black.
        ExpandCase{
            "FourBits", TPixelFormat::pf4bit, threeColours, {0x12, 0xF0}, {{200, 100, 50}, {1, 2, 3}, {0, 0, 0}}},
        ExpandCase{"EightBits", TPixelFormat::pf8bit, threeColours, {2, 0, 255}, {{1, 2, 3}, {10, 20, 30}, {0, 0, 0}}},
        // 5-5-5 words, little-endian; the top bit means nothing.
        ExpandCase{"FifteenBits",
                   TPixelFormat::pf15bit,
                   {},
                   {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x21, 0x04, 0x00, 0x80, 0x10, 0x00},
                   {{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {8, 8, 8}, {0, 0, 0}, {0, 0, 132}}},
        ExpandCase{"SixteenBits",
                   TPixelFormat::pf16bit,
                   {},
                   {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x21, 0x08, 0x20, 0x00},
                   {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {8, 4, 8}, {0, 4, 0}}},
        // Blue, green, red and a fourth byte that is dropped.
        ExpandCase{"ThirtyTwoBits",
                   TPixelFormat::pf32bit,
                   {},
                   {1, 2, 3, 4, 250, 251, 252, 253},
                   {{3, 2, 1}, {252, 251, 250}}}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return info.param.name; });

// Every colour a 16-bit format can hold survives the trip to 16 bits and back.
TEST(Bitmap, RepresentableColoursSurviveSixteenAndFifteenBits)
{
    for (TPixelFormat narrow : {TPixelFormat::pf15bit, TPixelFormat::pf16bit}) {
        const int greenBits = narrow == TPixelFormat::pf16bit ? 6 : 5;
        TBitmap bitmap;
        bitmap.SetSize(64, 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                // x runs 0 to 63, so green gets 6 bits (0 to 63) or 5 bits (0 to 31).
                const unsigned g = static_cast<unsigned>(x) >> (6 - greenBits);
                std::uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
                // Each channel repeats its top bits into the low bits, which is exactly what
                // widening a 5- or 6-bit channel gives back, so the round trip can be exact. For
                // example, y = 1 gives blue 8 and red (30 << 3) | (30 >> 2) = 247.
                pixel[0] = static_cast<std::uint8_t>((y << 3) | (y >> 2));
                pixel[1] = static_cast<std::uint8_t>(greenBits == 6 ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2));
                pixel[2] = static_cast<std::uint8_t>(((31 - y) << 3) | ((31 - y) >> 2));
            }
        const std::vector<Rgb> before = pixelsOf(bitmap);
        bitmap.SetPixelFormat(narrow);
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        EXPECT_EQ(pixelsOf(bitmap), before) << "green bits " << greenBits;
    }
}

// A 3 x 3 picture at the default 24 bits has 9 pixel bytes plus 3 padding bytes per row. After
// resizing to 5 x 2, only the first 9 bytes of each kept row may survive; bytes 9 to 14, the old
// padding included, must be zero.
TEST(Bitmap, SetSizeKeepsTheSharedAreaAndZeroesTheRest)
{
    TBitmap bitmap;
    bitmap.SetSize(3, 3);
    for (int y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < bitmap.RowBytes(); ++i)
            bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(1 + i + 10 * y); // the padding too
    bitmap.SetSize(5, 2);
    ASSERT_EQ(bitmap.Width(), 5);
    ASSERT_EQ(bitmap.Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(bitmap.ScanLine(y)[i], i < 9 ? 1 + i + 10 * y : 0) << "row " << y << " byte " << i;
}

// Narrowing to 5 pixels and widening back to 8 must clear pixels 5 to 7, giving 0xF8. At 4 bits
// with width 3, the low nibble of byte 1 is unused; widening to 4 must clear it, leaving 0xA0.
TEST(Bitmap, NarrowingAndWideningAPackedRowLeavesNoOldPixels)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    bitmap.SetSize(8, 1);
    bitmap.ScanLine(0)[0] = 0xFF;
    bitmap.SetWidth(5);
    bitmap.SetWidth(8);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0xF8);

    bitmap.SetPixelFormat(TPixelFormat::pf4bit);
    bitmap.SetWidth(3);
    bitmap.ScanLine(0)[1] = 0xAB; // pixel 2 and the unused half of the byte
    bitmap.SetWidth(4);
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0xA0);
}

// Three ways of copying are checked: construction, assignment and TGraphic::Assign. The original
// is changed only after all three exist.
TEST(Bitmap, CopiesAreIndependent)
{
    TBitmap original;
    original.SetPixelFormat(TPixelFormat::pf8bit);
    original.SetSize(2, 2);
    original.ScanLine(1)[1] = 7;
    int changes = 0;
    original.OnChange = [&](TGraphic&) { ++changes; };

    TBitmap copied(original);
    TBitmap assigned;
    assigned = original;
    TBitmap viaGraphic;
    static_cast<TGraphic&>(viaGraphic).Assign(original);
    original.ScanLine(1)[1] = 9;
    original.SetPalette({{1, 1, 1, 0}});
    original.SetSize(1, 1);

    for (const TBitmap* copy : {&copied, &assigned, &viaGraphic}) {
        EXPECT_EQ(copy->Width(), 2);
        EXPECT_EQ(copy->PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(copy->ScanLine(1)[1], 7);
        // The copies keep the 256-entry palette of the 8-bit format, not the one-entry palette set
        // on the original afterwards.
        EXPECT_EQ(copy->Palette().size(), 256u);
        EXPECT_FALSE(copy->OnChange); // handlers stay with the object they were set on
    }
    // Only the original's handler counts; it is set after the writes that set up the picture and
    // before the three changes made to the original.
    EXPECT_EQ(changes, 2);
}

// Discarded rows give their whole pages back; the rows around them, sharing the pages at the
// ends, keep every pixel, and the picture can be written again.
TEST(Bitmap, DiscardingRowsLeavesTheOtherRowsAsTheyWere)
{
    TBitmap bitmap;
    // 1001 pixels of 3 bytes are 3003 bytes, padded to 3004.
    bitmap.SetSize(1001, 40); // rows of 3004 bytes: the range ends inside pages
    const auto value = [](int x, int y) { return static_cast<std::uint8_t>(x * 7 + y * 13 + 1); };
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::size_t x = 0; x < bitmap.RowBytes(); ++x)
            bitmap.ScanLine(y)[x] = value(static_cast<int>(x), y);
    // The range is half-open: rows 11 to 28 go and row 29 stays. The second call is cut off at the
    // last row, and the third is empty.
    bitmap.DiscardRows(11, 29);
    bitmap.DiscardRows(35, 99); // past the last row
    bitmap.DiscardRows(5, 5);
    for (int y : {0, 10, 29, 34})
        for (std::size_t x = 0; x < bitmap.RowBytes(); ++x)
            ASSERT_EQ(bitmap.ScanLine(y)[x], value(static_cast<int>(x), y)) << "row " << y << ", byte " << x;
    // The rows are contiguous, so 18 rows from row 11 end at the last byte of row 28; writing them
    // checks that the discarded rows can be used again.
    std::memset(bitmap.ScanLine(11), 5, bitmap.RowBytes() * 18);
    EXPECT_EQ(bitmap.ScanLine(28)[3003], 5);
}

TEST(Bitmap, PixelLimitIsEnforcedBeforeAllocating)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf1bit);
    bitmap.SetSize(3, 2);
    // 65536 x 4097 is one row over 2^28 pixels. Both failures must leave the 3 x 2 size in place.
    EXPECT_THROW(bitmap.SetSize(65536, 4097), EInvalidGraphic);
    EXPECT_THROW(bitmap.SetSize(-1, 5), EInvalidGraphic);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    bitmap.SetSize(65536, 4096); // exactly 2^28 pixels, 32 MiB at one bit
    // 65536 one-bit pixels need 8192 bytes per row.
    EXPECT_EQ(bitmap.RowBytes(), 8192u);
}

} // namespace
} // namespace mottel::test
