/*
 * Feeds malformed BMP bytes to readBmp and checks that each is refused with an EInvalidGraphic
 * whose text contains an expected fragment. Most bad inputs start from one valid indexed file,
 * which is then patched at fixed little-endian header offsets or truncated. The rest come from
 * layouts that buildBmp turns into files breaking a size, compression or direction rule. Mutation
 * tests flip every bit and cut at every length of each seed file, and replay saved fuzzer inputs;
 * only a decoded picture or an Exception-derived error counts as a clean end. A last test requires
 * the fuzzer corpus files to match the generated seeds byte for byte.
 */
#include "BmpFixtures.h"

#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>

namespace mottel::test {
namespace {

// Offsets of the fields of a file with a 40-byte header.
constexpr std::size_t PixelOffsetAt = 10, HeaderSizeAt = 14, WidthAt = 18, HeightAt = 22, PlanesAt = 26, BitsAt = 28,
                      CompressionAt = 30;

// A 4 x 2 picture at 8 bits per pixel with a four-entry palette, so the file has a palette and
// pixel data that the truncation and offset cases can land in.
BmpLayout indexedLayout()
{
    BmpLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.bits = 8;
    layout.colorsUsed = 4;
    layout.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    layout.pixels = packRows({{0, 1, 2, 3}, {3, 2, 1, 0}}, 8);
    return layout;
}

// Works on its own copy and writes the low size bytes of value little-endian at offset at, e.g.
// 0x80000000 with size 4 gives 00 00 00 80. With size 1 and 'X' only the first signature byte
// changes. Nothing checks that at + size fits in bytes.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value, int size = 4)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// Truncates the copy to size bytes so that a file ends inside a chosen section.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// name becomes the gtest case name, so it must be unique and usable as an identifier. message is a
// fragment searched for in the error text, not a full match.
struct BadCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string message;
};

// Lets gtest print a failing parameter by its name instead of as a byte dump.
std::ostream& operator<<(std::ostream& out, const BadCase& c)
{
    return out << c.name;
}

std::vector<BadCase> badCases()
{
    // Every patched case starts from this file, so the offset constants refer to its 40-byte
    // header.
    const std::vector<std::uint8_t> valid = buildBmp(indexedLayout());
    BmpLayout rgb;
    rgb.width = 3;
    // Twelve zero bytes hold three 24-bit pixels (9 bytes) padded to a multiple of four.
    rgb.pixels.assign(12, 0);
    BmpLayout rle = rle8Sample().layout;
    const std::vector<std::uint8_t> rleFile = buildBmp(rle);
    // rleFile was built before the height was negated, so it stays a bottom-up file for the
    // truncation case, while rle becomes top-down.
    rle.height = -rle.height;
    BmpLayout fields = rgb;
    fields.bits = 16;
    fields.compression = 3;
    // Three 4-byte masks follow the header at offsets 54 to 65, so cutting this file at 60 ends
    // inside them.
    fields.masksAfterHeader = 3;
    BmpLayout huge = indexedLayout();
    // 65536 x 4097 = 268,500,992 pixels, one row more than 2^28 = 268,435,456. The limit layout
    // below is exactly 2^28 pixels and passes the size check.
    huge.bits = 1;
    huge.width = 65536;
    huge.height = 4097;
    BmpLayout limit = indexedLayout();
    limit.width = 65536;
    limit.height = 4096;
    BmpLayout wide = rgb;
    wide.bits = 32;
    // At 32 bits a row of 2147483647 pixels takes 8,589,934,588 bytes, far beyond 32-bit row
    // arithmetic, so the size check must refuse it.
    wide.width = std::numeric_limits<std::int32_t>::max();
    BmpLayout os2 = rgb;
    // With a 64-byte header, compression 3 has to be refused as unsupported instead of being read
    // as bit fields.
    os2.headerSize = 64;
    os2.compression = 3;

    // In CutInPalette the offset field still says 70 (54 header bytes plus 16 palette bytes), but
    // only 60 bytes remain, so the offset check fires before any palette read.
    return {
        {"Empty", {}, "BMP: the file is truncated"},
        {"NoSignature", patched(valid, 0, 'X', 1), "BMP: not a BMP file"},
        {"ShortTextFile", {'h', 'e', 'l', 'l', 'o'}, "BMP: not a BMP file"},
        {"HeaderSize20", patched(valid, HeaderSizeAt, 20), "BMP: unsupported header size 20"},
        {"CutInHeader", cut(valid, 30), "BMP: the file is truncated"},
        {"TwoPlanes", patched(valid, PlanesAt, 2, 2), "BMP: the number of colour planes is 2, not 1"},
        {"BitCount7", patched(valid, BitsAt, 7, 2), "BMP: unsupported bit count 7"},
        {"Compression7", patched(valid, CompressionAt, 7), "BMP: unsupported compression 7"},
        {"EmbeddedJpeg", patched(valid, CompressionAt, 4), "BMP: unsupported compression 4 (embedded JPEG)"},
        {"Os2Huffman", buildBmp(os2), "BMP: unsupported compression 3"},
        {"Rle8With24Bits", patched(buildBmp(rgb), CompressionAt, 1), "BMP: RLE8 compression with 24 bits per pixel"},
        {"Rle4With8Bits", patched(valid, CompressionAt, 2), "BMP: RLE4 compression with 8 bits per pixel"},
        {"FieldsWith8Bits", patched(valid, CompressionAt, 3), "BMP: bit field compression with 8 bits per pixel"},
        {"ZeroWidth", patched(valid, WidthAt, 0), "BMP: invalid width 0"},
        {"NegativeWidth", patched(valid, WidthAt, static_cast<std::uint32_t>(-5)), "BMP: invalid width -5"},
        {"ZeroHeight", patched(valid, HeightAt, 0), "BMP: invalid height 0"},
        {"MostNegativeHeight", patched(valid, HeightAt, 0x80000000u), "BMP: invalid height -2147483648"},
        {"TopDownRle", buildBmp(rle), "BMP: a top-down picture cannot be RLE compressed"},
        {"OffsetInsideHeader", patched(valid, PixelOffsetAt, 20),
         "BMP: the pixel data offset 20 points inside the header"},
        {"OffsetPastEnd", patched(valid, PixelOffsetAt, 100000),
         "BMP: the pixel data offset 100000 points past the end"},
        {"CutInPalette", cut(valid, 60), "points past the end"},
        {"CutInMasks", cut(buildBmp(fields), 60), "BMP: the file is truncated"},
        {"CutInPixels", cut(valid, valid.size() - 5), "BMP: the file is truncated"},
        {"CutInRle", cut(rleFile, rleFile.size() - 10), "BMP: the file is truncated"},
        {"OverThePixelLimit", buildBmp(huge), "BMP: Picture too large: 65536 x 4097 pixels"},
        // 2^28 pixels are allowed, but a few bytes cannot hold them: refused before allocating.
        {"LimitInATinyFile", buildBmp(limit), "BMP: the file is truncated"},
        {"RowArithmetic", buildBmp(wide), "BMP: Picture too large"},
    };
}

// Empty fixture class for the suite parameterised by BadCase.
class BmpBadInput : public testing::TestWithParam<BadCase> {};

// readBmp has to throw EInvalidGraphic. A return fails explicitly, and any other exception type
// escapes and fails the case through gtest.
TEST_P(BmpBadInput, ThrowsWithAClearMessage)
{
    const BadCase& c = GetParam();
    try {
        readBmp(c.bytes);
        FAIL() << "read without an error";
    } catch (const EInvalidGraphic& e) {
        // A substring search, so a case may name only part of the message.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// The name generator makes each case's name part of the test name.
INSTANTIATE_TEST_SUITE_P(Cases, BmpBadInput, testing::ValuesIn(badCases()),
                         [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// A missing path must raise EReadError naming that path, and a directory that exists but is not a
// file must raise EReadError too.
TEST(BmpBadInput, MissingFileNamesTheFile)
{
    TBitmap bitmap;
    try {
        bitmap.LoadFromFile("/nonexistent/picture.bmp");
        FAIL() << "opened a missing file";
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/picture.bmp"), std::string::npos) << e.what();
    }
    EXPECT_THROW(bitmap.LoadFromFile(std::filesystem::temp_directory_path().string()), EReadError);
}

// Any outcome but a picture or one of our errors (a crash, a sanitizer report, another
// exception) fails the test.
void expectCleanOutcome(const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    try {
        const TBitmap bitmap = readBmp(bytes);
        // Converts pixels only for pictures up to 2^20 = 1,048,576 pixels, so a mutated header
        // claiming a huge size cannot make the test slow. The int64 cast keeps width times height
        // from overflowing.
        if (static_cast<std::int64_t>(bitmap.Width()) * bitmap.Height() <= (1 << 20))
            pixelsOf(bitmap);
    } catch (const Exception&) {
    } catch (const std::exception& e) {
        // A standard exception outside the Exception hierarchy is reported with the mutation that
        // caused it. Anything else thrown escapes and fails the test.
        ADD_FAILURE() << what << ": " << e.what();
    }
}

TEST(BmpMutation, EveryBitFlipAndEveryTruncationEndsCleanly)
{
    // Each seed must read cleanly first, otherwise its mutations would show nothing.
    for (const auto& file : bmpSeedFiles()) {
        SCOPED_TRACE(file.name);
        ASSERT_NO_THROW(readBmp(file.bytes));
        // A file of n bytes gives 8n flips plus n truncations (lengths 0 to n - 1), e.g. 70 bytes
        // give 630 reads.
        for (std::size_t i = 0; i < file.bytes.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                std::vector<std::uint8_t> flipped = file.bytes;
                flipped[i] ^= static_cast<std::uint8_t>(1u << bit);
                expectCleanOutcome(flipped, "bit " + std::to_string(bit) + " of byte " + std::to_string(i));
            }
            expectCleanOutcome(cut(file.bytes, i), "cut to " + std::to_string(i) + " bytes");
        }
    }
}

TEST(BmpMutation, FuzzerFindingsEndCleanly)
{
    // An empty directory is reported but does not stop the test; the loop then does nothing.
    const auto files = filesIn(MOTTEL_BMP_REGRESSIONS_DIR);
    EXPECT_FALSE(files.empty()) << "no saved inputs in " << MOTTEL_BMP_REGRESSIONS_DIR;
    for (const auto& path : files)
        expectCleanOutcome(readFile(path), path.filename().string());
}

TEST(BmpMutation, FuzzerSeedsAreTheTestsFiles)
{
    // Keeps the fuzzer's starting inputs byte-identical to the seeds these tests generate.
    for (const auto& seed : bmpSeedFiles())
        EXPECT_EQ(readFile(std::filesystem::path(MOTTEL_BMP_CORPUS_DIR) / seed.name), seed.bytes) << seed.name;
}

} // namespace
} // namespace mottel::test
