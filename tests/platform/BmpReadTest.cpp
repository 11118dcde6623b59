/*
 * Builds BMP files with buildBmp, reads them back, and checks the pixel format, every pixel
 * colour, and (where given) the alpha bytes and palette entries. The cases cover each header size
 * with each bit depth, top-down rows, indexes past the palette, bit fields and RLE data with every
 * escape. Further tests check reading from a stream position, the change notifications of
 * LoadFromStream, and that a failed read leaves the bitmap untouched. A real photograph is
 * compared with its own bytes.
 */
#include "BmpFixtures.h"

#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mottel::test {
namespace {

// The layout is written out with buildBmp; the expected colours are listed top row first.
struct ReadCase {
    std::string name;
    BmpLayout layout;
    TPixelFormat format;
    std::vector<Rgb> expected;       // top row first
    std::vector<std::uint8_t> alpha; // the fourth bytes of a 32-bit result, when checked
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

// Distinct colours for small indexes; channel values wrap modulo 256.
Rgb paletteColour(std::uint32_t i)
{
    return {static_cast<std::uint8_t>(i * 5 + 3), static_cast<std::uint8_t>(250 - i),
            static_cast<std::uint8_t>(i * 37)};
}

std::uint8_t scale(std::uint32_t v, std::uint32_t maximum)
{
    // For example, scale(512, 1023) rounds 127.6 to 128, while scale(1, 1023) and scale(2, 1023)
    // both round to 0.
    return static_cast<std::uint8_t>(std::lround(v * 255.0 / maximum));
}

// The raster widens 5-bit channels by repeating their top bits, as 16-bit pictures usually are.
std::uint8_t widen5(std::uint32_t v)
{
    // For example, 1 becomes 8 and 31 becomes 255.
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

constexpr int W = 5;
constexpr int H = 3;

// A 5 x 3 picture of the given bit depth in the file layout the header size implies.
ReadCase depthCase(std::uint32_t headerSize, std::uint16_t bits)
{
    ReadCase c;
    c.name = "Header" + std::to_string(headerSize) + "Bits" + std::to_string(bits);
    c.layout.headerSize = headerSize;
    c.layout.width = W;
    c.layout.height = H;
    c.layout.bits = bits;
    std::vector<std::vector<std::uint32_t>> values(H, std::vector<std::uint32_t>(W));
    if (bits <= 8) {
        // An 8-bit palette shorter than 256 entries, except where the header cannot say so.
        const std::uint32_t entries = bits == 8 && headerSize != 12 ? 20 : 1u << bits;
        c.layout.colorsUsed = entries == (1u << bits) ? 0 : entries;
        for (std::uint32_t i = 0; i < entries; ++i)
            c.layout.palette.push_back(paletteColour(i));
        c.format = bits == 1 ? TPixelFormat::pf1bit : bits == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit;
    } else {
        // 16-bit pictures without masks are read as 5-5-5 and so expected as pf15bit.
        c.format = bits == 16 ? TPixelFormat::pf15bit : bits == 24 ? TPixelFormat::pf24bit : TPixelFormat::pf32bit;
    }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint32_t& v = values[y][x];
            if (bits <= 8) {
                // Taking the value modulo the palette size keeps each index valid: at x = 4, y = 2
                // it is 16 in a 20-entry palette.
                v = static_cast<std::uint32_t>(x + 2 * y + x * y) % static_cast<std::uint32_t>(c.layout.palette.size());
                c.expected.push_back(paletteColour(v));
            } else if (bits == 16) {
                const std::uint32_t r = (x * 6 + y) % 32, g = (y * 9 + x) % 32, b = (x * y * 3 + 1) % 32;
                v = (r << 10) | (g << 5) | b | (x == 0 ? 0x8000 : 0); // the top bit means nothing
                c.expected.push_back({widen5(r), widen5(g), widen5(b)});
            } else {
                const Rgb colour{static_cast<std::uint8_t>(x * y * 13 + 5), static_cast<std::uint8_t>(y * 70),
                                 static_cast<std::uint8_t>(x * 40)};
                // The little-endian word puts blue, green and red in file order. The fourth byte
                // of a 32-bit pixel is not checked, since these cases list no alpha.
                v = colour.b | (colour.g << 8) | (colour.r << 16) | (bits == 32 ? (x * 50u) << 24 : 0);
                c.expected.push_back(colour);
            }
        }
    c.layout.pixels = packRows(values, bits);
    return c;
}

// Bit-field pictures: one row of four pixels given as words, with the colours they stand for.
ReadCase fieldsCase(std::string name, std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression,
                    std::array<std::uint32_t, 4> masks, TPixelFormat format, std::vector<std::uint32_t> words,
                    std::vector<Rgb> expected, std::vector<std::uint8_t> alpha = {})
{
    ReadCase c;
    c.name = std::move(name);
    c.layout.headerSize = headerSize;
    c.layout.width = static_cast<std::int32_t>(words.size());
    c.layout.bits = bits;
    c.layout.compression = compression;
    c.layout.masks = masks;
    if (headerSize == 40)
        c.layout.masksAfterHeader = compression == 6 ? 4 : 3;
    c.layout.pixels = packRows({words}, bits);
    c.format = format;
    c.expected = std::move(expected);
    c.alpha = std::move(alpha);
    return c;
}

ReadCase rleCase(std::string name, RleSample sample)
{
    ReadCase c;
    c.name = std::move(name);
    c.layout = sample.layout;
    // The expected colours are the 16-entry palette looked up at each decoded index.
    c.format = sample.layout.bits == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit;
    for (const auto& row : sample.expectedTopFirst)
        for (std::uint8_t index : row)
            c.expected.push_back(sample.layout.palette[index]);
    return c;
}

std::vector<ReadCase> readCases()
{
    std::vector<ReadCase> cases;
    // 7 header sizes by 6 depths gives 42 cases.
    for (std::uint32_t header : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
        for (std::uint16_t bits : {1, 4, 8, 16, 24, 32})
            cases.push_back(depthCase(header, bits));

    ReadCase topDown24 = depthCase(40, 24);
    topDown24.name = "TopDown24";
    topDown24.layout.height = -H;
    topDown24.layout.pixels =
        packRows({{0x0000FF, 0x00FF00, 0xFF0000, 0, 1}, {2, 3, 4, 5, 6}, {7, 8, 9, 10, 11}}, 24, true);
    // The words are 0x00RRGGBB, so 0x0000FF reads as blue (0, 0, 255) and 1 as (0, 0, 1).
    topDown24.expected = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 2},  {0, 0, 3}, {0, 0, 4},
                          {0, 0, 5},   {0, 0, 6},   {0, 0, 7},   {0, 0, 8}, {0, 0, 9}, {0, 0, 10}, {0, 0, 11}};
    cases.push_back(topDown24);

    // The index formula of depthCase is already modulo 16 for 4 bits, so its expected colours
    // still hold; only the row order changes.
    ReadCase topDown4 = depthCase(124, 4);
    topDown4.name = "TopDown4";
    topDown4.layout.height = -H;
    std::vector<std::vector<std::uint32_t>> indexes(H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            indexes[y].push_back(static_cast<std::uint32_t>(x + 2 * y + x * y) % 16);
    topDown4.layout.pixels = packRows(indexes, 4, true);
    cases.push_back(topDown4);

    // Index 200 of a two-entry palette reads as black, and nothing reads past the palette.
    ReadCase pastPalette = depthCase(40, 8);
    pastPalette.name = "IndexPastPalette";
    pastPalette.layout.colorsUsed = 2;
    pastPalette.layout.palette.resize(2);
    pastPalette.layout.pixels = packRows({{0, 1, 200, 255, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}, 8);
    const Rgb c0 = paletteColour(0), c1 = paletteColour(1), black{};
    pastPalette.expected = {c0, c1, black, black, c1, c1, c1, c1, c1, c1, c0, c0, c0, c0, c0};
    cases.push_back(pastPalette);

    // 0x0821 is 1 in each 5-6-5 channel and reads as (8, 4, 8).
    cases.push_back(fieldsCase("Fields565", 40, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, TPixelFormat::pf16bit,
                               {0xF800, 0x07E0, 0x001F, 0x0821}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {8, 4, 8}}));
    cases.push_back(fieldsCase("Fields555", 52, 16, 3, {0x7C00, 0x03E0, 0x001F, 0}, TPixelFormat::pf15bit,
                               {0x7C00, 0x03E0, 0x001F, 0x0421}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {8, 8, 8}}));
    // Compression 6 with an alpha mask gives a 32-bit result. The 4-bit channels scale by 17, so
    // 0x7123 has alpha 119 and colour (17, 34, 51).
    cases.push_back(fieldsCase("Fields4444", 40, 16, 6, {0x0F00, 0x00F0, 0x000F, 0xF000}, TPixelFormat::pf32bit,
                               {0xFF00, 0x00F0, 0x100F, 0x7123}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {17, 34, 51}},
                               {255, 0, 17, 119}));
    // The second word's top byte lies under no mask and is dropped.
    cases.push_back(fieldsCase("Fields32Usual", 40, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0},
                               TPixelFormat::pf32bit, {0x00112233, 0xFF445566, 0x00FFFFFF, 0},
                               {{0x11, 0x22, 0x33}, {0x44, 0x55, 0x66}, {255, 255, 255}, {0, 0, 0}}));
    // 10-bit channels give a 24-bit result, each channel scaled to 0 to 255 with rounding.
    cases.push_back(
        fieldsCase("Fields101010", 108, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, TPixelFormat::pf24bit,
                   {0x3FF00000, 0x000FFC00, 0x000003FF, (512u << 20) | (1u << 10) | 2},
                   {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {scale(512, 1023), scale(1, 1023), scale(2, 1023)}}));
    // With these masks, the word 0x11223344 has blue 0x11, green 0x22, red 0x33 and alpha 0x44.
    cases.push_back(fieldsCase("FieldsRgbaInByteOrder", 56, 32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF},
                               TPixelFormat::pf32bit, {0x11223344, 0x55667788, 0xFF000000, 0x000000FF},
                               {{0x33, 0x22, 0x11}, {0x77, 0x66, 0x55}, {0, 0, 255}, {0, 0, 0}}, {0x44, 0x88, 0, 255}));

    cases.push_back(rleCase("Rle8", rle8Sample()));
    cases.push_back(rleCase("Rle4", rle4Sample()));
    RleSample rleOs2 = rle8Sample();
    // A 64-byte header: buildBmp writes no masks into it.
    rleOs2.layout.headerSize = 64;
    cases.push_back(rleCase("Rle8Os2", rleOs2));
    // Data may stop without an end-of-picture marker once the last row is done.
    RleSample rleNoEnd = rle8Sample();
    // The last four bytes (end of picture and junk) are replaced by an end-of-line escape after
    // the top row.
    rleNoEnd.layout.pixels.resize(rleNoEnd.layout.pixels.size() - 4);
    rleNoEnd.layout.pixels.insert(rleNoEnd.layout.pixels.end(), {0, 0});
    cases.push_back(rleCase("Rle8WithoutEndMarker", rleNoEnd));
    // A delta past the top ends the picture; whatever follows is not read.
    RleSample rleDeltaOut = rle8Sample();
    // Two 1s go in the bottom row; then a delta of 0 right and 9 up leaves the four-row picture,
    // so the closing 05 05 run is never applied.
    rleDeltaOut.layout.pixels = {0x02, 0x01, 0x00, 0x02, 0x00, 0x09, 0x05, 0x05};
    rleDeltaOut.expectedTopFirst = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}};
    cases.push_back(rleCase("Rle8DeltaPastTop", rleDeltaOut));
    return cases;
}

class BmpRead : public testing::TestWithParam<ReadCase> {};

TEST_P(BmpRead, DecodesPixels)
{
    const ReadCase& c = GetParam();
    const TBitmap bitmap = readBmp(buildBmp(c.layout));
    ASSERT_EQ(bitmap.Width(), c.layout.width);
    ASSERT_EQ(bitmap.Height(), std::abs(c.layout.height));
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(pixelsOf(bitmap), c.expected);
    // Alpha is the fourth byte of each 32-bit pixel in the top row.
    for (std::size_t x = 0; x < c.alpha.size(); ++x)
        EXPECT_EQ(bitmap.ScanLine(0)[4 * x + 3], c.alpha[x]) << "alpha of pixel " << x;
    // Palette entries are compared only for uncompressed palette pictures.
    if (c.layout.bits <= 8 && c.layout.compression == 0) {
        for (std::size_t i = 0; i < bitmap.Palette().size(); ++i) {
            const Rgb& p = c.layout.palette[i];
            EXPECT_EQ(bitmap.Palette()[i], (TPaletteEntry{std::uint8_t(p.r), std::uint8_t(p.g), std::uint8_t(p.b), 0}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BmpRead, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

TEST(BmpReadStream, ReadsFromTheCurrentPositionAndStopsBehindThePicture)
{
    // The RLE file ends in two bytes of junk behind its end-of-picture marker.
    const std::vector<std::uint8_t> rle = buildBmp(rle8Sample().layout);
    // The plain file has no bytes after its pixels; the RLE file has two junk bytes after its end
    // marker.
    for (const auto& [file, junkBehind] : {std::pair{buildBmp(depthCase(40, 24).layout), 0}, std::pair{rle, 2}}) {
        SCOPED_TRACE(junkBehind ? "RLE with junk behind" : "24 bits");
        // Seven leading and three trailing bytes surround the file, so the reader must use the
        // stream's position rather than offset 0.
        std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
        bytes.insert(bytes.end(), file.begin(), file.end());
        bytes.insert(bytes.end(), {9, 9, 9});
        TMemoryStream stream(bytes);
        stream.SetPosition(7);
        TBitmap bitmap;
        ReadBmp(stream, bitmap);
        EXPECT_EQ(pixelsOf(bitmap), pixelsOf(readBmp(file)));
        // The reader must stop right behind the pixel data or the end marker, before any junk.
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(7 + file.size() - junkBehind));
    }
}

// One load raises one change notification and leaves the handler in place.
TEST(BmpReadStream, LoadFromStreamRaisesOneChangeAndKeepsTheHandler)
{
    TBitmap bitmap;
    int changes = 0;
    bitmap.OnChange = [&](TGraphic&) { ++changes; };
    TMemoryStream stream(buildBmp(depthCase(40, 8).layout));
    bitmap.LoadFromStream(stream);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap.Width(), W);
    EXPECT_TRUE(bitmap.OnChange);
}

TEST(BmpReadStream, FailedReadLeavesTheBitmapAsItWas)
{
    TBitmap bitmap = readBmp(buildBmp(depthCase(40, 24).layout));
    std::vector<std::uint8_t> broken = buildBmp(depthCase(40, 8).layout);
    // Cutting 8 bytes off the 8-bit file leaves its pixel data short.
    broken.resize(broken.size() - 8);
    TMemoryStream stream(broken);
    EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic);
    // The earlier 24-bit picture must survive the failed load.
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(pixelsOf(bitmap), depthCase(40, 24).expected);
}

// The photograph decoded by hand from its bytes: a 40-byte header, bottom-up rows of
// blue-green-red triples padded to 4 bytes.
TEST(BmpReadPhoto, OddWidthPhotographMatchesItsBytes)
{
    const std::string path = std::string(MOTTEL_TESTDATA_DIR) + "/photos/chelsea_24bit.bmp";
    const Bytes bytes = readFile(path);
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    ASSERT_EQ(bitmap.Width(), 451);
    ASSERT_EQ(bitmap.Height(), 300);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // The pixel offset is the little-endian 32-bit word at byte 10 of the file header.
    const std::size_t offset = bytes[10] | (bytes[11] << 8) | (bytes[12] << 16) | (std::size_t{bytes[13]} << 24);
    // 451 * 3 = 1353 bytes, padded to 1356.
    const std::size_t stride = (451 * 3 + 3) / 4 * 4;
    // The file must end exactly after its 300 rows, so every byte compared is pixel data.
    ASSERT_EQ(bytes.size(), offset + stride * 300);
    std::size_t differences = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 451 * 3; ++x)
            differences += bitmap.ScanLine(y)[x] != bytes[offset + (299 - y) * stride + x];
    EXPECT_EQ(differences, 0u);
    // The padding is not carried over as pixel data.
    EXPECT_EQ(bitmap.ScanLine(0)[451 * 3], 0);
}

} // namespace
} // namespace mottel::test
