/*
 * Tests TDOZORUReadStream on files built by the fixtures, most of them read through decode. The
 * cases cover pixel formats and colour order, the messages for header and data faults, where
 * chunks count and where they stop counting, transparency as a colour or as a mask, ancillary
 * values, Adam7, refused dimensions, the source position afterwards, file streams and progress.
 * errorOf turns an EDOZORU into its message or "no error", so expectations are plain strings.
 */
#include "png/DOZORUReadStream.h"

#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/EDOZORU.h"

#include "ReaderSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <unistd.h>

namespace mottel {
namespace {

using namespace test;

// 3 x 2 truecolour, 8 bits, rows unfiltered.
const Bytes RgbRows{0, 255, 0,  0,  0,  255, 0,  0,  0,  255, //
                    0, 10,  20, 30, 40, 50,  60, 70, 80, 90};

Bytes rgbPng(const std::vector<Bytes>& beforeImage = {})
{
    // Extra chunks go between IHDR and IDAT.
    return simplePng(3, 2, 8, 2, RgbRows, beforeImage);
}

// colorAt gives blue in the high byte and red in the low: pixel (0, 1) is 10, 20, 30, so 0x1E140A.
void expectRgbPicture(const TBitmap& bitmap)
{
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(colorAt(bitmap, 0, 0), 0x0000FFu);
    EXPECT_EQ(colorAt(bitmap, 1, 0), 0x00FF00u);
    EXPECT_EQ(colorAt(bitmap, 2, 0), 0xFF0000u);
    EXPECT_EQ(colorAt(bitmap, 0, 1), 0x1E140Au);
    EXPECT_EQ(colorAt(bitmap, 2, 1), 0x5A5046u);
}

// Only EDOZORU is caught; other exceptions, such as EInvalidGraphic, leave this function and fail
// the test.
std::string errorOf(const Bytes& file)
{
    try {
        decode(file);
    } catch (const EDOZORU& e) {
        return e.what();
    }
    return "no error";
}

TEST(Reader, ReadsAPlainTruecolourPicture)
{
    const auto d = decode(rgbPng());
    expectRgbPicture(d->bitmap);
    EXPECT_FALSE(d->reader->HasAlpha);
    EXPECT_FALSE(d->bitmap.Transparent());
    EXPECT_TRUE(d->mask.Empty());
    // 24 is the bitmap's bits per pixel, although the file has 8 bits per sample.
    EXPECT_EQ(d->reader->BitDepth, 24);
}

TEST(Reader, AnyDifferenceInTheSignatureIsNotPng)
{
    for (std::size_t i = 0; i < 8; ++i) {
        Bytes file = rgbPng();
        // Each of the eight signature bytes is altered in turn; the two-byte file after the loop
        // is shorter than the signature.
        file[i] ^= 0x20;
        EXPECT_EQ(errorOf(file), "PNG LoadStream: Not PNG Format") << "byte " << i;
    }
    EXPECT_EQ(errorOf({0x89, 0x50}), "PNG LoadStream: Not PNG Format");
}

TEST(Reader, MacBinaryHeaderIsSkipped)
{
    // A 128-byte header with bytes 0 and 74 zero, placed in front of a whole PNG file.
    Bytes header(128, 0x41);
    header[0] = 0;
    header[74] = 0;
    expectRgbPicture(decode(header + rgbPng())->bitmap);
}

TEST(Reader, CrcsAreNotCheckedAndUnknownChunksAreSkipped)
{
    const Bytes raw = RgbRows;
    // Every chunk, IHDR included, carries a wrong CRC, and ABCD and zzZz are not known types.
    const Bytes file =
        pngFile({chunk("IHDR", be32(3) + be32(2) + Bytes{8, 2, 0, 0, 0}, true), chunk("ABCD", {1, 2, 3}, true),
                 chunk("zzZz", {4}, true), chunk("IDAT", zlibCompress(raw), true), chunk("IEND", {}, true)});
    expectRgbPicture(decode(file)->bitmap);
}

TEST(Reader, HeaderFaultsGiveTheirMessages)
{
    const Bytes row{0, 0};
    const struct {
        Bytes file;
        const char* message;
    } cases[] = {
        {simplePng(1, 1, 8, 9, row), "Read Header(PNG): Error ColorType"},
        {simplePng(1, 1, 8, 1, row), "Read Header(PNG): Error ColorType"},
        {simplePng(1, 1, 8, 7, row), "Read Header(PNG): Error ColorType"},
        {pngFile({ihdr(1, 1, 8, 0, 0, 2), iend()}), "Read Header(PNG): not support Compression"},
        {pngFile({ihdr(1, 1, 8, 0, 0, 0, 2), iend()}), "Read Header(PNG): not supprt Filter"},
        {pngFile({ihdr(1, 1, 8, 0, 2), iend()}), "Read Header(PNG): not interlace type"},
        {pngFile({ihdr(1, 1, 8, 0), ihdr(1, 1, 8, 0), iend()}), "Read Header(PNG): appear two IHDR"},
        {simplePng(1, 1, 3, 0, row), "Read Header(PNG): Error Bitdepth"},
        {simplePng(1, 1, 4, 4, row), "Read Header(PNG): not Use AlphaChannel"},
        {simplePng(1, 1, 4, 2, row), "Read Header(PNG): Error BitDepth"},
        {simplePng(1, 1, 16, 3, row), "Read Header(PNG): Error BitDepth"},
        // Depths are judged only when the image data begin.
        {pngFile({ihdr(1, 1, 3, 0), iend()}), "no error"},
        // Method 1 passes for compression and filtering; colour type 10 is truecolour.
        {pngFile({ihdr(3, 2, 8, 2, 0, 1, 1), idat(zlibCompress(RgbRows)), iend()}), "no error"},
        {simplePng(3, 2, 8, 10, RgbRows), "no error"},
    };
    // ihdr's parameter order matters here: (1, 1, 8, 0, 0, 2) sets compression, (1, 1, 8, 0, 0, 0,
    // 2) filter and (1, 1, 8, 0, 2) interlace.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.file), c.message);
    // Colour type 10 gives the same pixels as type 2.
    expectRgbPicture(decode(simplePng(3, 2, 8, 10, RgbRows))->bitmap);
}

TEST(Reader, RowDataFaultsAreReadErrors)
{
    const Bytes data = zlibCompress(RgbRows);
    Bytes damaged = data;
    // Flips a byte inside the deflate stream.
    damaged[5] ^= 0xFF;
    Bytes badFilter = RgbRows;
    // Index 10 is the second row's filter byte (each row is 1 + 9 bytes), set to 5.
    badFilter[10] = 5;
    const Bytes cases[] = {
        pngFile({ihdr(3, 2, 8, 2), idat(Bytes(data.begin(), data.end() - 8)), iend()}), // stream ends early
        pngFile({ihdr(3, 2, 8, 2), idat(Bytes(data.begin(), data.begin() + 8))}),       // the file ends
        pngFile({ihdr(3, 2, 8, 2), idat(damaged), iend()}),
        pngFile({ihdr(3, 2, 8, 2), idat(Bytes(data.begin(), data.begin() + 8)),
                 chunk("tEXt", Bytes(data.begin() + 8, data.end())), iend()}), // continues in another chunk
        simplePng(3, 2, 8, 2, badFilter),
        // A chunk length past the end of the file.
        pngFile({ihdr(3, 2, 8, 2), be32(1000) + Bytes{'I', 'D', 'A', 'T'} + data}),
    };
    // All six faults give the same message.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        EXPECT_EQ(errorOf(cases[i]), "Read Image (PNG): Read Error");
    }
}

TEST(Reader, ImageDataSplitOverChunksReadsTheSame)
{
    const Bytes data = zlibCompress(RgbRows);
    // Three pieces; the last takes what the division leaves over.
    const std::size_t third = data.size() / 3;
    const Bytes a(data.begin(), data.begin() + third);
    const Bytes b(data.begin() + third, data.begin() + 2 * third);
    const Bytes c(data.begin() + 2 * third, data.end());
    expectRgbPicture(decode(pngFile({ihdr(3, 2, 8, 2), idat(a), idat(b), idat(c), iend()}))->bitmap);
    // Further image data after the last row are ignored, even if they are garbage.
    expectRgbPicture(decode(pngFile({ihdr(3, 2, 8, 2), idat(data), idat({1, 2, 3}), iend()}))->bitmap);
    // Empty IDAT chunks are legal anywhere among the others and are read through.
    expectRgbPicture(decode(pngFile({ihdr(3, 2, 8, 2), idat({}), idat(data), iend()}))->bitmap);
    expectRgbPicture(
        decode(pngFile({ihdr(3, 2, 8, 2), idat(a), idat({}), idat(b), idat({}), idat({}), idat(c), iend()}))->bitmap);
    // An empty one after which the data do not go on is still the end of the data.
    EXPECT_EQ(errorOf(pngFile({ihdr(3, 2, 8, 2), idat(a), idat({}), iend()})), "Read Image (PNG): Read Error");
}

TEST(Reader, GreyDepthsBecomePaletteBitmaps)
{
    // 2-bit grey: samples 0, 1, 2, 3 in one row.
    auto d = decode(simplePng(4, 1, 2, 0, {0, 0b00011011}));
    ASSERT_EQ(d->bitmap.PixelFormat(), TPixelFormat::pf4bit);
    ASSERT_EQ(d->bitmap.Palette().size(), 4u);
    EXPECT_EQ(d->bitmap.Palette()[1], (TPaletteEntry{85, 85, 85, 0}));
    EXPECT_EQ(d->bitmap.Palette()[2], (TPaletteEntry{170, 170, 170, 0}));
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(indexAt(d->bitmap, x, 0), static_cast<unsigned>(x));
    EXPECT_TRUE(d->reader->Grayscale);

    // 16-bit grey: the high bytes, without rounding.
    d = decode(simplePng(2, 1, 16, 0, {0, 0x12, 0xFF, 0xAB, 0x80}));
    ASSERT_EQ(d->bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(indexAt(d->bitmap, 0, 0), 0x12u);
    EXPECT_EQ(indexAt(d->bitmap, 1, 0), 0xABu);
    EXPECT_EQ(d->bitmap.Palette().size(), 256u);
}

TEST(Reader, AlphaGoesToTheMaskAndTheColoursStayUnchanged)
{
    // 2 x 1 RGBA: an opaque and a nearly transparent pixel.
    auto d = decode(simplePng(2, 1, 8, 6, {0, 200, 100, 50, 255, 1, 2, 3, 4}));
    EXPECT_TRUE(d->reader->HasAlpha);
    ASSERT_EQ(d->bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // The colours keep their values whatever the alpha: 200, 100, 50 become 0x3264C8.
    EXPECT_EQ(colorAt(d->bitmap, 0, 0), 0x3264C8u);
    EXPECT_EQ(colorAt(d->bitmap, 1, 0), 0x030201u);
    EXPECT_FALSE(d->bitmap.Transparent());
    ASSERT_EQ(d->mask.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(d->mask.Width(), 2);
    EXPECT_EQ(d->mask.ScanLine(0)[0], 0);
    // The mask holds 255 minus alpha: 255 gives 0 and 4 gives 251.
    EXPECT_EQ(d->mask.ScanLine(0)[1], 251);

    // 16-bit grey with alpha: high bytes of both.
    d = decode(simplePng(1, 1, 16, 4, {0, 0x40, 0x01, 0x10, 0xFF}));
    EXPECT_EQ(indexAt(d->bitmap, 0, 0), 0x40u);
    EXPECT_EQ(d->mask.ScanLine(0)[0], 255 - 0x10);
}

TEST(Reader, TransparentColoursOfGreyAndTruecolour)
{
    auto d = decode(simplePng(8, 1, 1, 0, {0, 0b10100000}, {chunk("tRNS", be16(1))}));
    EXPECT_TRUE(d->bitmap.Transparent());
    // The 1-bit grey value 1 becomes 0x010101, the sample itself in each channel and not scaled
    // up.
    EXPECT_EQ(d->bitmap.TransparentColor(), 0x010101);
    EXPECT_EQ(d->reader->TransparentColor, 0x010101);

    d = decode(
        simplePng(1, 1, 16, 2, {0, 1, 2, 3, 4, 5, 6}, {chunk("tRNS", be16(0x1234) + be16(0x5678) + be16(0x9ABC))}));
    EXPECT_TRUE(d->bitmap.Transparent());
    // High bytes 0x12, 0x56, 0x9A, stored with blue highest.
    EXPECT_EQ(d->bitmap.TransparentColor(), 0x9A5612);

    // Without IEND the walk ends at the end of the data, and the colour is not applied.
    d = decode(pngFile({ihdr(3, 2, 8, 2), chunk("tRNS", be16(10) + be16(20) + be16(30)), idat(zlibCompress(RgbRows)),
                        text("Comment", "late")}));
    expectRgbPicture(d->bitmap);
    EXPECT_FALSE(d->bitmap.Transparent());
    // Each comment value ends with CRLF.
    EXPECT_EQ(d->reader->Comment, "late\r\n");
}

Bytes palettePng(const Bytes& transparency)
{
    // 4 x 1, 8-bit indexes 0..3 into a palette of four colours.
    std::vector<Bytes> before{chunk("PLTE", {10, 0, 0, 0, 20, 0, 0, 0, 30, 40, 40, 40})};
    if (!transparency.empty())
        before.push_back(chunk("tRNS", transparency));
    // One row: filter 0, then the indexes 0, 1, 2, 3.
    return simplePng(4, 1, 8, 3, {0, 0, 1, 2, 3}, before);
}

TEST(Reader, PaletteTransparencyIsAnIndexOrAMask)
{
    auto d = decode(palettePng({255, 0, 255}));
    // Only index 1 is fully transparent and every other entry opaque, so the transparency is one
    // index, with 1 in the low bits, and no mask is made.
    EXPECT_EQ(d->reader->TransparentColor, 0x01000001);
    EXPECT_TRUE(d->bitmap.Transparent());
    EXPECT_EQ(d->bitmap.TransparentColor(), 0x01000001);
    EXPECT_FALSE(d->reader->HasAlpha);
    EXPECT_TRUE(d->mask.Empty());

    d = decode(palettePng({0, 0}));
    // Two transparent entries cannot be one index, so a mask is made: entries 0 and 1 give 255,
    // and the two entries tRNS does not reach count as opaque and give 0.
    EXPECT_EQ(d->reader->TransparentColor, -1);
    EXPECT_TRUE(d->reader->HasAlpha);
    EXPECT_FALSE(d->bitmap.Transparent());
    ASSERT_EQ(d->mask.Width(), 4);
    EXPECT_EQ(Bytes(d->mask.ScanLine(0), d->mask.ScanLine(0) + 4), (Bytes{255, 255, 0, 0}));

    d = decode(palettePng({128}));
    // Alpha 128 on index 0 gives 255 - 128 = 127.
    EXPECT_EQ(Bytes(d->mask.ScanLine(0), d->mask.ScanLine(0) + 4), (Bytes{127, 0, 0, 0}));
}

TEST(Reader, PaletteTransparencyBeforeThePaletteOrEmptyStopsTheWalk)
{
    // A tRNS ahead of PLTE, and an empty tRNS, each stop the walk without an exception: no image,
    // and Stopped set.
    for (const Bytes& file : {simplePng(4, 1, 8, 3, {0, 0, 1, 2, 3}, {chunk("tRNS", {0}), chunk("PLTE", {1, 2, 3})}),
                              simplePng(4, 1, 8, 3, {0, 0, 1, 2, 3}, {chunk("PLTE", {1, 2, 3}), chunk("tRNS", {})})}) {
        const auto d = decode(file);
        EXPECT_TRUE(d->bitmap.Empty());
        EXPECT_FALSE(d->reader->State & TDOZORUReadStream::ImageRead);
        EXPECT_TRUE(d->reader->Stopped);
    }
}

TEST(Reader, PalettesAsTheColourTypeTakesThem)
{
    // No PLTE at all: the indexes are read; the reader sets no palette.
    auto d = decode(simplePng(4, 1, 8, 3, {0, 0, 1, 2, 3}));
    EXPECT_EQ(indexAt(d->bitmap, 3, 0), 3u);
    // A PLTE in a grey image is ignored.
    d = decode(simplePng(1, 1, 8, 0, {0, 77}, {chunk("PLTE", {1, 2, 3})}));
    EXPECT_EQ(d->bitmap.Palette()[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(colorAt(d->bitmap, 0, 0), 0x4D4D4Du);
    // One in a truecolour image becomes the 24-bit bitmap's palette.
    d = decode(rgbPng({chunk("PLTE", {1, 2, 3, 4, 5, 6})}));
    ASSERT_EQ(d->bitmap.Palette().size(), 2u);
    EXPECT_EQ(d->bitmap.Palette()[1], (TPaletteEntry{4, 5, 6, 0}));
    // 770 bytes: 256 entries, the rest skipped.
    Bytes entries(770);
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = static_cast<std::uint8_t>(i / 3);
    d = decode(simplePng(1, 1, 8, 3, {0, 255}, {chunk("PLTE", entries)}));
    ASSERT_EQ(d->bitmap.Palette().size(), 256u);
    EXPECT_EQ(d->bitmap.Palette()[255], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(Reader, ChunksAfterTheImageDataThatNoLongerCountAreIgnored)
{
    // After the image data PLTE, gAMA and tRNS leave the reader's values unset, while bKGD is
    // still taken.
    const auto d = decode(
        pngFile({ihdr(3, 2, 8, 2), idat(zlibCompress(RgbRows)), chunk("PLTE", {1, 2, 3}), chunk("gAMA", be32(100000)),
                 chunk("tRNS", be16(0) + be16(0) + be16(255)), chunk("bKGD", be16(1) + be16(2) + be16(3)), iend()}));
    expectRgbPicture(d->bitmap);
    EXPECT_TRUE(d->bitmap.Palette().empty());
    EXPECT_EQ(d->reader->Gamma, 0);
    EXPECT_EQ(d->reader->TransparentColor, -1);
    EXPECT_EQ(d->reader->BackgroundColor, 0x030201); // bKGD still counts
}

TEST(Reader, ImageDataBeforeTheHeaderGiveAnEmptyPicture)
{
    // The IDAT before IHDR yields no pixels; the header after it is still read.
    const auto d = decode(pngFile({idat(zlibCompress(RgbRows)), ihdr(3, 2, 8, 2), iend()}));
    EXPECT_TRUE(d->bitmap.Empty());
    EXPECT_EQ(d->bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(d->reader->Width, 3);
    EXPECT_TRUE(d->reader->State & TDOZORUReadStream::HeaderRead);
}

TEST(Reader, CommentsAreCollectedFromTheirTextChunksOnly)
{
    const auto d =
        decode(rgbPng({text("Comment", "a"), text("Title", "x"), text("comment", "y"), text("Comment", "b")}));
    // Only chunks with the keyword Comment, in that case, give their values.
    EXPECT_EQ(d->reader->Comment, "a\r\n\r\nb\r\n");
}

TEST(Reader, AncillaryValuesAreKept)
{
    const auto d = decode(rgbPng({
        chunk("gAMA", be32(45455)),
        chunk("cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000) + be32(30000) + be32(60000) + be32(15000)
                          + be32(6000)),
        chunk("sBIT", {5, 6, 7}),
        chunk("pHYs", be32(3779) + be32(2834) + Bytes{1}),
        chunk("tIME", be16(2024) + Bytes{2, 29, 23, 59, 60}),
        chunk("gIFg", {2, 1, 0x01, 0x02}),
        chunk("bKGD", be16(0x0102) + be16(0x0304) + be16(0x05FF)),
        chunk("tpNG", {'Z', 'I', 'D', '3', 1, 1, 0, 0}),
    }));
    expectRgbPicture(d->bitmap);
    const TDOZORUReadStream& r = *d->reader;
    // The gAMA value is divided by 100000.
    EXPECT_DOUBLE_EQ(r.Gamma, 0.45455);
    EXPECT_EQ(d->chromaticities.WhiteX, 31270u);
    EXPECT_EQ(d->chromaticities.BlueY, 6000u);
    // The three sBIT bytes are packed with the first in the low byte.
    EXPECT_EQ(r.SignificantBits, 0x070605u);
    EXPECT_EQ(r.PhysX, 3779);
    EXPECT_EQ(r.PhysY, 2834);
    EXPECT_EQ(r.PhysUnit, 1);
    EXPECT_EQ(d->time.Year, 2024);
    EXPECT_EQ(d->time.Month, 2);
    EXPECT_EQ(d->time.Second, 60);
    EXPECT_EQ(d->gif.DisposalMethod, 2);
    EXPECT_EQ(d->gif.Delay[1], 2);
    // bKGD takes the low byte of each 16-bit sample: 0x0102, 0x0304, 0x05FF give 02, 04, FF, with
    // blue highest.
    EXPECT_EQ(r.BackgroundColor, 0xFF0402);
    EXPECT_TRUE(r.State & TDOZORUReadStream::PrivateRead);

    const auto p = decode(simplePng(1, 1, 8, 3, {0, 0}, {chunk("PLTE", {1, 2, 3}), chunk("bKGD", {7})}));
    // For a palette image bKGD is index 7, in the same form as palette transparency.
    EXPECT_EQ(p->reader->BackgroundColor, 0x01000007);
}

TEST(Reader, Adam7PicturesFillEveryPixel)
{
    // 1 x 1: only the first pass has a pixel, so the data hold exactly one row.
    auto d = decode(simplePng(1, 1, 8, 2, {0, 1, 2, 3}, {}, 1));
    EXPECT_EQ(colorAt(d->bitmap, 0, 0), 0x030201u);
    EXPECT_EQ(d->reader->Interlace, 1);

    // 3 x 3, 1-bit grey: passes 1 (0,0), 4 (2,0), 5 (0,2)(2,2), 6 (1,0)(1,2), 7 (0..2,1).
    const Bytes raw{0, 0x80, /*4*/ 0, 0x00, /*5*/ 0, 0x80, /*6*/ 0, 0x80, 0, 0x00, /*7*/ 0, 0xA0};
    d = decode(simplePng(3, 3, 1, 0, raw, {}, 1));
    const unsigned expected[3][3] = {{1, 1, 0}, {1, 0, 1}, {1, 0, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(indexAt(d->bitmap, x, y), expected[y][x]) << x << "," << y;
}

TEST(Reader, AbsurdDimensionsAreRefusedBeforeAllocating)
{
    for (const auto& [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {100000, 100000}, {0xFFFFFFFF, 1}, {1, 0x80000000}, {0x10000000, 1}}) {
        // A single byte of rows: the size has to be refused before any image data are read.
        const Bytes file = simplePng(width, height, 16, 6, {0});
        std::string message = "no error";
        try {
            decode(file);
        } catch (const EInvalidGraphic& e) {
            message = e.what();
        }
        EXPECT_TRUE(message.starts_with("Picture too large") || message.starts_with("Invalid picture size"))
            << width << " x " << height << ": " << message;
    }
    // Zero width: an empty picture.
    EXPECT_TRUE(decode(simplePng(0, 5, 8, 2, {}))->bitmap.Empty());
    // Within the pixel limit, but more than the data could ever inflate to.
    EXPECT_EQ(errorOf(simplePng(16000, 16000, 8, 2, zlibCompress(Bytes(16001, 0)))), "Read Image (PNG): Read Error");
    // One pixel wide, every row of the raster is 4 bytes whatever the depth: 2^28 rows of 1 bit
    // would take 1 GiB, from a file of 40 KB.
    Bytes noise(40000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    try {
        decode(simplePng(1, 1u << 28, 1, 0, noise));
        ADD_FAILURE() << "read a picture 1 pixel wide and 2^28 high";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Picture too large", 0), 0u) << e.what();
    }
    // As compressible as deflate gets, and still read.
    const auto d = decode(simplePng(3000, 1000, 8, 2, Bytes(1000 * 9001, 0)));
    EXPECT_EQ(d->bitmap.Width(), 3000);
    EXPECT_EQ(colorAt(d->bitmap, 2999, 999), 0u);
}

TEST(Reader, HeaderOnlyReadAndTheSourcePositionAfterwards)
{
    const Bytes file = rgbPng({chunk("gAMA", be32(100000))});
    TMemoryStream stream(file + Bytes{1, 2, 3});
    TDOZORUReadStream reader;
    // With no bitmap only the header and chunks are read; the gAMA value 100000 gives 1.0.
    reader.ReadImage(nullptr, stream, 0);
    EXPECT_EQ(reader.Width, 3);
    EXPECT_EQ(reader.Height, 2);
    EXPECT_EQ(reader.Gamma, 1.0);
    EXPECT_TRUE(reader.State & TDOZORUReadStream::ImageRead);
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(file.size())); // nothing after IEND is read

    Bytes broken = rgbPng();
    // IEND is 12 bytes and the IDAT CRC 4 more, so 20 bytes from the end falls inside the IDAT
    // data.
    broken[broken.size() - 20] ^= 0xFF; // inside the image data
    TMemoryStream brokenStream(broken);
    TBitmap bitmap;
    TDOZORUReadStream failing;
    EXPECT_THROW(failing.ReadImage(&bitmap, brokenStream, 0), EDOZORU);
    // After the failure the source stands somewhere within the file, past its start.
    EXPECT_GT(brokenStream.Position(), 0);
    EXPECT_LE(brokenStream.Position(), static_cast<std::int64_t>(broken.size()));
}

TEST(Reader, AFileStreamReadsLikeMemoryAcrossItsBufferRefills)
{
    // Noise does not compress: about 270 KB of image data, in chunks of odd sizes.
    const int width = 300, height = 300;
    std::mt19937 random(7);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(static_cast<std::uint8_t>(y % 5));
        for (int i = 0; i < 3 * width; ++i)
            raw.push_back(static_cast<std::uint8_t>(random()));
    }
    const Bytes data = zlibCompress(raw);
    std::vector<Bytes> chunks{ihdr(width, height, 8, 2)};
    // Piece sizes grow as 1, 10, 37, 118, 361 and so on, so chunk boundaries fall at uneven
    // offsets.
    for (std::size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 + 7)
        chunks.push_back(idat(Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + piece))));
    chunks.push_back(iend());
    const Bytes file = pngFile(chunks);
    const auto fromMemory = decode(file);

    const auto path =
        (std::filesystem::temp_directory_path() / ("mottel-png-file-" + std::to_string(getpid()))).string();
    TMemoryStream(file).SaveToFile(path);
    TBitmap bitmap;
    {
        TFileStream stream(path, TFileStream::Mode::OpenRead);
        TDOZORUReadStream reader;
        reader.ReadImage(&bitmap, stream, 0);
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(file.size()));
    }
    std::filesystem::remove(path);
    ASSERT_EQ(bitmap.Height(), height);
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), fromMemory->bitmap.ScanLine(y), 3 * width), 0) << "row " << y;
}

TEST(Reader, ProgressRunsFromStartToEndAndChangesAreHeldBack)
{
    // 16 rows, so that the rows report progress as well.
    Bytes raw;
    for (int y = 0; y < 16; ++y)
        raw = raw + Bytes{0, static_cast<std::uint8_t>(y)};
    const Bytes file = simplePng(1, 16, 8, 0, raw);
    TBitmap bitmap;
    std::vector<std::pair<TProgressStage, int>> reports;
    int changes = 0;
    bitmap.OnProgress = [&](TGraphic&, TProgressStage stage, int percent, bool, const TRect&, const std::string&) {
        reports.emplace_back(stage, percent);
    };
    bitmap.OnChange = [&](TGraphic&) { ++changes; };
    TMemoryStream stream(file);
    TDOZORUReadStream reader;
    reader.ReadImage(&bitmap, stream, 0);
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(reports.back(), std::make_pair(TProgressStage::psEnding, 100));
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, TProgressStage::psRunning);
        EXPECT_GT(reports[i].second, reports[i - 1].second);
    }
    // No change is reported while reading; the handler stays installed and fires once when Changed
    // is called.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(bitmap.OnChange);
    bitmap.Changed();
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace mottel
