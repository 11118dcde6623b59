/*
 * Tests the BMP writer by serialising TBitmaps into a TMemoryStream, reading header fields back
 * with le32At, and decoding the output again. patternBitmap fills every byte, padding included, so
 * a lost or misplaced byte shows. Round trips over seven pixel formats compare format, size,
 * pixels and palette. A band test writes the header and then rows in arbitrary bands and expects
 * exactly the bytes of a whole write. Other tests pin the bytes of a 2 x 2 file, the 5-6-5 masks,
 * the refusal of empty input, a save to disk and a reload, and WriteBmpWithAlpha's 32-bit output.
 */
#include "BmpFixtures.h"

#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

namespace mottel::test {
namespace {

// Returns the complete file written from the stream's start.
std::vector<std::uint8_t> writeBmp(const TBitmap& bitmap)
{
    TMemoryStream stream;
    WriteBmp(stream, bitmap);
    return stream.Bytes();
}

std::uint32_t le32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The top byte is widened to uint32 before the 24-bit shift, so a byte of 0x80 or more does
    // not reach int's sign bit. For example, 46 00 00 00 reads as 70.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

// A 7 x 3 bitmap whose every byte, padding included, holds something different.
TBitmap patternBitmap(TPixelFormat format)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(7, 3);
    // Sixteen entries (i * 16, 255 - i, i * 7, 0). A 1-bit or 4-bit picture uses the first 2 or
    // all 16, and an 8-bit picture leaves entries 16 to 255 unset.
    if (bitmap.BitsPerPixel() <= 8) {
        TPalette palette;
        for (int i = 0; i < 16; ++i)
            palette.push_back({static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i),
                               static_cast<std::uint8_t>(i * 7), 0});
        bitmap.SetPalette(palette);
    }
    // Byte i of row y is (i * 37 + y * 101 + 13) mod 256, e.g. 13 and 50 at the start of row 0 and
    // 114 at the start of row 1.
    for (int y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < bitmap.RowBytes(); ++i)
            bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(i * 37 + y * 101 + 13);
    // Only the 7 pixel bytes are overwritten; any padding keeps the pattern above. Index 200 lies
    // outside the 16-entry palette.
    if (format == TPixelFormat::pf8bit) // indexes 0..15 and one past the palette
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>(x == 6 ? 200 : (x * 5 + y) % 16);
    return bitmap;
}

class BmpRoundTrip : public testing::TestWithParam<TPixelFormat> {};

TEST_P(BmpRoundTrip, KeepsFormatPixelsAndPalette)
{
    const TBitmap original = patternBitmap(GetParam());
    const std::vector<std::uint8_t> file = writeBmp(original);
    // The size field at offset 2 and the pixel offset at 10 plus three rows of RowBytes must both
    // equal the file length, so nothing follows the rows.
    EXPECT_EQ(le32At(file, 2), file.size());
    EXPECT_EQ(le32At(file, 10) + original.RowBytes() * 3, file.size());

    const TBitmap copy = readBmp(file);
    ASSERT_EQ(copy.PixelFormat(), GetParam());
    ASSERT_EQ(copy.Width(), 7);
    ASSERT_EQ(copy.Height(), 3);
    EXPECT_EQ(pixelsOf(copy), pixelsOf(original));
    if (GetParam() == TPixelFormat::pf32bit) {
        // Compares the raw 28 bytes of each row, so the fourth byte of every pixel is checked too.
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(0, std::memcmp(copy.ScanLine(y), original.ScanLine(y), 7 * 4)) << "row " << y;
    }
    if (original.BitsPerPixel() <= 8) {
        // The palette read back has 2^bits entries, and entries past the original palette must be
        // zero, e.g. 240 of the 256 for 8 bits.
        const std::size_t entries = std::size_t{1} << original.BitsPerPixel();
        ASSERT_EQ(copy.Palette().size(), entries);
        for (std::size_t i = 0; i < entries; ++i)
            EXPECT_EQ(copy.Palette()[i], i < original.Palette().size() ? original.Palette()[i] : TPaletteEntry{}) << i;
    }
}

// A writer that gets the rows in bands puts each where it belongs: any order gives the bytes.
TEST_P(BmpRoundTrip, BandsWrittenInAnyOrderGiveTheWholeWritersBytes)
{
    const TBitmap original = patternBitmap(GetParam());
    TMemoryStream stream;
    // Two prefix bytes make sure the writer places rows relative to pixelStart and not to the
    // stream start.
    stream.WriteBuffer("ab", 2); // the picture need not start the stream
    // WriteBmpHeader's result, plus the two prefix bytes, is where the first pixel row begins in
    // the stream.
    const std::int64_t pixelStart = 2 + WriteBmpHeader(stream, original);
    // Rows 1 to 2 come first, then an empty band that must write nothing, then row 0.
    for (const auto& [first, end] : {std::pair{1, 3}, std::pair{1, 1}, std::pair{0, 1}})
        WriteBmpRows(stream, original, pixelStart, first, end);
    std::vector<std::uint8_t> expected = {'a', 'b'};
    const std::vector<std::uint8_t> whole = writeBmp(original);
    expected.insert(expected.end(), whole.begin(), whole.end());
    EXPECT_EQ(stream.Bytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpRoundTrip,
                         testing::Values(TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit,
                                         TPixelFormat::pf15bit, TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                         TPixelFormat::pf32bit));

TEST(BmpWrite, TwoByTwoIsExactlyTheseBytes)
{
    TBitmap bitmap;
    // The default format here is 24 bits, so a row is 6 bytes padded to 8, and the file is 54 + 2
    // * 8 = 70 bytes.
    bitmap.SetSize(2, 2);
    const std::uint8_t top[8] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE}; // the padding is not written as is
    const std::uint8_t bottom[8] = {7, 8, 9, 10, 11, 12, 0, 0};
    std::memcpy(bitmap.ScanLine(0), top, 8);
    std::memcpy(bitmap.ScanLine(1), bottom, 8);
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 70, 0,  0,  0,  0, 0, 0,    0,    54, 0, 0,    0,           // file header
        40,  0,   0,  0,  2,  0,  0, 0, 2,    0,    0,  0, 1,    0,    24, 0, // size, width, height, planes, bits
        0,   0,   0,  0,  16, 0,  0, 0, 0x13, 0x0B, 0,  0, 0x13, 0x0B, 0,  0, // compression, image size, resolution
        0,   0,   0,  0,  0,  0,  0, 0,                                       // colours used, important
        7,   8,   9,  10, 11, 12, 0, 0,                                       // bottom row first
        1,   2,   3,  4,  5,  6,  0, 0};
    EXPECT_EQ(writeBmp(bitmap), expected);
}

TEST(BmpWrite, FiveSixFiveCarriesItsMasks)
{
    // A 16-bit file uses compression 3, with its three masks at 54, 58 and 62. That puts the
    // pixels at 14 + 40 + 12 = 66.
    const std::vector<std::uint8_t> file = writeBmp(patternBitmap(TPixelFormat::pf16bit));
    EXPECT_EQ(le32At(file, 30), 3u);
    EXPECT_EQ(le32At(file, 54), 0xF800u);
    EXPECT_EQ(le32At(file, 58), 0x07E0u);
    EXPECT_EQ(le32At(file, 62), 0x001Fu);
    EXPECT_EQ(le32At(file, 10), 66u);
}

TEST(BmpWrite, EmptyPictureIsRefused)
{
    TMemoryStream stream;
    // The refusal must come before any byte is written, as the size check below shows.
    EXPECT_THROW(WriteBmp(stream, TBitmap()), EWriteError);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(BmpWrite, SaveToFileAndLoadBack)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("mottel-bmp-" + std::to_string(::getpid()) + ".bmp");
    TBitmap original = patternBitmap(TPixelFormat::pf24bit);
    original.SaveToFile(path.string());
    TBitmap loaded;
    loaded.LoadFromFile(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(pixelsOf(loaded), pixelsOf(original));
}

TEST(BmpWriteWithAlpha, ReadsBackAs32BitsWithTheAlphaInTheFourthByte)
{
    const TBitmap colors = patternBitmap(TPixelFormat::pf24bit);
    TBitmap mask;
    mask.SetPixelFormat(TPixelFormat::pf8bit);
    mask.SetSize(7, 3);
    // Mask byte x * 40 + y, e.g. 242 at (6, 2), which must come back as alpha 255 - 242 = 13.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            mask.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 40 + y);
    TMemoryStream stream;
    WriteBmpWithAlpha(stream, colors, mask);
    const std::vector<std::uint8_t> file = stream.Bytes();
    EXPECT_EQ(le32At(file, 2), file.size());
    // A 124-byte header directly followed by rows of 7 * 4 = 28 bytes, which need no padding,
    // gives 14 + 124 + 84 = 222 bytes.
    EXPECT_EQ(le32At(file, 10), 14u + 124u);
    EXPECT_EQ(le32At(file, 14), 124u);
    EXPECT_EQ(le32At(file, 14 + 52), 0xFF000000u); // the alpha mask
    EXPECT_EQ(file.size(), 14u + 124u + 7 * 4 * 3);

    // Rewinds so that ReadBmp decodes the bytes just written.
    stream.SetPosition(0);
    TBitmap read;
    ReadBmp(stream, read);
    ASSERT_EQ(read.PixelFormat(), TPixelFormat::pf32bit);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(0, std::memcmp(read.ScanLine(y) + 4 * x, colors.ScanLine(y) + 3 * x, 3)) << x << ", " << y;
            EXPECT_EQ(read.ScanLine(y)[4 * x + 3], 255 - mask.ScanLine(y)[x]) << x << ", " << y;
        }

    TBitmap small;
    small.SetPixelFormat(TPixelFormat::pf8bit);
    small.SetSize(6, 3);
    // A 6 x 3 mask does not match the 7 x 3 colours and must be refused, as must two empty
    // bitmaps.
    EXPECT_THROW(WriteBmpWithAlpha(stream, colors, small), EWriteError);
    EXPECT_THROW(WriteBmpWithAlpha(stream, TBitmap(), TBitmap()), EWriteError);
}

} // namespace
} // namespace mottel::test
