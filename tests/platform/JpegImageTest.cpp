/*
 * Tests the JPEG image object and ExifOrientation, mostly on files encoded on the spot by the
 * fixtures, plus two photographs read from the test data folder. Small helpers decode bytes
 * through a memory stream into a TBitmap, turn a failed load into its EInvalidGraphic message, and
 * find and patch markers so frame headers can be damaged in place. Parameterized suites cover each
 * colour space and coding the encoder writes and all eight EXIF orientations in both byte orders,
 * checking against known block colours or a decode of the same data without EXIF. The error tests
 * pin exact messages for cut, oversized and malformed files and sweep every bit flip and cut of a
 * small file. The last group checks banded delivery through DecodeInto, stream positions, the
 * change event, read-only saving and Assign.
 */
#include "JpegFixtures.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mottel {
namespace {

using test::Bytes;
using test::JpegRecipe;
using test::pixelAt;
using test::Rgb;

// Goes through LoadFromStream and then AssignTo, so each test sees the bitmap a caller of the
// image object would get; a failed load leaves as whatever exception LoadFromStream throws.
TBitmap decode(const Bytes& file)
{
    TMemoryStream stream(file);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(stream);
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    return bitmap;
}

// Each channel is compared on its own within the tolerance, so a failure names the point and the
// channel; lossy coding rules out exact equality here.
void expectNear(const Rgb& actual, const Rgb& expected, int tolerance, const std::string& where)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance) << where << " red";
    EXPECT_NEAR(actual.g, expected.g, tolerance) << where << " green";
    EXPECT_NEAR(actual.b, expected.b, tolerance) << where << " blue";
}

// Returns the message of an EInvalidGraphic, or "(decoded)" when the load succeeds; any other
// exception type escapes and fails the calling test, so these tests also require errors to arrive
// as this type.
std::string decodeError(const Bytes& file)
{
    try {
        decode(file);
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "(decoded)";
}

// Offset of the first marker of the given code (FF code) after the SOI.
std::size_t markerOffset(const Bytes& file, std::uint8_t code, bool last = false)
{
    // The search starts at 2, past the SOI, so 0 can only mean not found. It matches any FF-code
    // byte pair without walking segment lengths; with last set it keeps going and returns the
    // final match, as used to find the last SOS of a progressive file.
    std::size_t found = 0;
    for (std::size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == code) {
            found = i;
            if (!last)
                break;
        }
    return found;
}

Bytes withFrameSize(Bytes file, unsigned width, unsigned height)
{
    // In an SOF0 segment the marker is followed by a 2-byte length, a precision byte, then height
    // and width as big-endian 16-bit values, hence offsets 5 to 8; the file must hold an FF C0
    // marker, as smallBaseline's does. Example: width 16384 writes 0x40 at sof+7 and 0x00 at
    // sof+8.
    const std::size_t sof = markerOffset(file, 0xC0);
    file[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    file[sof + 6] = static_cast<std::uint8_t>(height);
    file[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    file[sof + 8] = static_cast<std::uint8_t>(width);
    return file;
}

Bytes smallBaseline()
{
    // 32 x 16 is two whole 16 x 16 blocks side by side, with the recipe's other defaults: RGB
    // samples stored as YCbCr, 4:4:4, quality 95.
    JpegRecipe recipe;
    recipe.width = 32;
    recipe.height = 16;
    return test::encodeJpeg(recipe, test::blockSamples(recipe, false));
}

// --- Real photographs -------------------------------------------------------------------------

struct KnownPixel {
    int x, y;
    Rgb colour;
};

struct PhotoCase {
    const char* file;
    int width, height;
    // When set, every pixel must also have equal red, green and blue.
    bool grey;
    std::vector<KnownPixel> pixels; // as another libjpeg-based decoder gives them
};

void PrintTo(const PhotoCase& c, std::ostream* out)
{
    *out << c.file;
}

class Photo : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(Photo, DecodesAtFullSizeWithTheKnownPixels)
{
    const PhotoCase& c = GetParam();
    TJPEGImage jpeg;
    // The folder comes from MOTTEL_TESTDATA_DIR, a macro that must be defined when this file is
    // compiled.
    jpeg.LoadFromFile(std::string(MOTTEL_TESTDATA_DIR) + "/photos/" + c.file);
    const TBitmap& bitmap = jpeg.Bitmap();
    ASSERT_EQ(bitmap.Width(), c.width);
    ASSERT_EQ(bitmap.Height(), c.height);
    // The grey photo must also come out as 24-bit pixels, which is why greyness is checked below
    // as three equal channels.
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    for (const KnownPixel& p : c.pixels)
        expectNear(pixelAt(bitmap, p.x, p.y), p.colour, 3, "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")");
    if (c.grey)
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const Rgb p = pixelAt(bitmap, x, y);
                ASSERT_TRUE(p.r == p.g && p.g == p.b) << "(" << x << "," << y << ")";
            }
}

// The case names come from the grey flag alone, so the cases must differ in it; googletest refuses
// two parameters with the same name.
INSTANTIATE_TEST_SUITE_P(
    Photos, Photo,
    ::testing::Values(
        PhotoCase{"ladybird.jpg",
                  2560,
                  1600,
                  false,
                  {{0, 0, {130, 143, 160}},
                   {1280, 800, {91, 114, 24}},
                   {2559, 1599, {79, 96, 16}},
                   {100, 1500, {63, 69, 21}},
                   {2000, 300, {139, 140, 126}}}},
        PhotoCase{"coins_gray_progressive.jpg",
                  384,
                  303,
                  true,
                  {{0, 0, {46, 46, 46}}, {192, 151, {45, 45, 45}}, {383, 302, {7, 7, 7}}, {50, 250, {98, 98, 98}}}}),
    [](const auto& info) { return std::string(info.param.grey ? "ProgressiveGrey" : "Baseline"); });

// --- Every kind of file libjpeg writes --------------------------------------------------------

struct KindCase {
    const char* name;
    JpegRecipe recipe;
    bool invertedCmyk; // how the CMYK samples are stored in the file
};

// Starts from the default recipe, 64 x 48 or 4 x 3 whole blocks, and sets only the sample space,
// the file space and the progression.
JpegRecipe kind(J_COLOR_SPACE input, J_COLOR_SPACE file, bool progressive)
{
    JpegRecipe recipe;
    recipe.inputSpace = input;
    recipe.fileSpace = file;
    recipe.progressive = progressive;
    return recipe;
}

void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.name;
}

class Kind : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kind, EachBlockKeepsItsColour)
{
    const KindCase& c = GetParam();
    const TBitmap bitmap = decode(test::encodeJpeg(c.recipe, test::blockSamples(c.recipe, c.invertedCmyk)));
    ASSERT_EQ(bitmap.Width(), c.recipe.width);
    ASSERT_EQ(bitmap.Height(), c.recipe.height);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Only whole 16 x 16 blocks are checked, each at its centre pixel, eight pixels from its
    // edges, away from where a neighbour's colour can bleed in.
    const int blocksAcross = c.recipe.width / 16;
    const auto& colours = test::blockColours();
    for (int by = 0; by < c.recipe.height / 16; ++by)
        for (int bx = 0; bx < blocksAcross; ++bx) {
            // Blocks run in reading order and wrap round the colour list, as in blockSamples; in
            // the default 64 x 48 picture block (1,2) takes index 2 x 4 + 1 = 9, modulo the list's
            // size.
            Rgb expected = colours[static_cast<std::size_t>(by * blocksAcross + bx) % colours.size()];
            // Grey samples are made from the colours' green, so that is the only value a grey file
            // can give back.
            if (c.recipe.inputSpace == JCS_GRAYSCALE)
                expected = {expected.g, expected.g, expected.g};
            expectNear(pixelAt(bitmap, bx * 16 + 8, by * 16 + 8), expected, 6,
                       "block " + std::to_string(bx) + "," + std::to_string(by));
        }
}

// These helpers take a case by value and return a changed copy, so they can wrap the braced cases
// in the list below.
KindCase withSubsampling(KindCase c)
{
    c.recipe.fullChroma = false;
    return c;
}

KindCase withArithmeticCoding(KindCase c)
{
    c.recipe.arithmetic = true;
    // Arithmetic coding is paired with a restart marker after every MCU row, so one case covers
    // both the arithmetic decoder and its restart handling.
    c.recipe.restartRows = 1;
    return c;
}

KindCase withoutAdobeMarker(KindCase c)
{
    c.recipe.adobeMarker = false;
    return c;
}

// Inverted CMYK goes with the cases that keep the Adobe marker, plain CMYK with the one written
// without it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Kind,
    ::testing::Values(KindCase{"YCbCrBaseline", kind(JCS_RGB, JCS_YCbCr, false), false},
                      withSubsampling(KindCase{"YCbCr420", kind(JCS_RGB, JCS_YCbCr, false), false}),
                      withSubsampling(KindCase{"YCbCr420Progressive", kind(JCS_RGB, JCS_YCbCr, true), false}),
                      withArithmeticCoding(KindCase{"ArithmeticWithRestarts", kind(JCS_RGB, JCS_YCbCr, false), false}),
                      KindCase{"Rgb", kind(JCS_RGB, JCS_RGB, false), false},
                      KindCase{"GreyBaseline", kind(JCS_GRAYSCALE, JCS_GRAYSCALE, false), false},
                      KindCase{"GreyProgressive", kind(JCS_GRAYSCALE, JCS_GRAYSCALE, true), false},
                      KindCase{"CmykAdobeInverted", kind(JCS_CMYK, JCS_CMYK, false), true},
                      withoutAdobeMarker(KindCase{"CmykPlain", kind(JCS_CMYK, JCS_CMYK, false), false}),
                      KindCase{"YcckAdobeInverted", kind(JCS_CMYK, JCS_YCCK, false), true},
                      KindCase{"YcckProgressive", kind(JCS_CMYK, JCS_YCCK, true), true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- EXIF orientation -------------------------------------------------------------------------

// How each orientation shows the stored picture: which stored pixel lands at the top left,
// and where in the stored picture one step right and one step down in the shown picture go.
struct Walk {
    bool topLeftAtRight, topLeftAtBottom;
    int rightX, rightY, downX, downY;
};

// The orientation indexes this table directly, hence nine entries with 0 left empty. Trace for 6
// on a 40 x 24 picture: the start is (0, 23) and shown (x, y) reads stored (y, 23 - x), so shown
// (0,0) is the stored bottom left and shown (23,39) the stored top right, (39,0).
const Walk Walks[9] = {
    {},                         // unused
    {false, false, 1, 0, 0, 1}, // 1: as stored
    {true, false, -1, 0, 0, 1}, // 2: mirrored left to right
    {true, true, -1, 0, 0, -1}, // 3: turned half round
    {false, true, 1, 0, 0, -1}, // 4: mirrored top to bottom
    {false, false, 0, 1, 1, 0}, // 5: row 0 on the left, column 0 at the top
    {false, true, 0, -1, 1, 0}, // 6: row 0 on the right, column 0 at the top (turn clockwise)
    {true, true, 0, -1, -1, 0}, // 7: row 0 on the right, column 0 at the bottom
    {true, false, 0, 1, -1, 0}, // 8: row 0 on the left, column 0 at the bottom (turn anticlockwise)
};

// Parameters: the orientation, and whether the EXIF block is little-endian.
class Orientation : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(Orientation, ShowsThePictureUpright)
{
    const auto [orientation, littleEndian] = GetParam();
    JpegRecipe recipe;
    recipe.width = 40;
    recipe.height = 24;
    // Noise with no two neighbours alike turns any off-by-one in the mapping into a mismatch.
    const Bytes samples = test::noiseSamples(recipe.width, recipe.height);
    // The reference is the same samples decoded without EXIF rather than the samples themselves:
    // both files carry the same coded data, so their pixels must match exactly and no tolerance is
    // needed.
    const TBitmap stored = decode(test::encodeJpeg(recipe, samples));
    recipe.app1 = test::exifWithOrientation(orientation, littleEndian);
    const TBitmap shown = decode(test::encodeJpeg(recipe, samples));

    // Orientations 5 to 8 swap rows and columns, so the shown width is the stored height.
    const bool sidesSwap = orientation >= 5;
    ASSERT_EQ(shown.Width(), sidesSwap ? recipe.height : recipe.width);
    ASSERT_EQ(shown.Height(), sidesSwap ? recipe.width : recipe.height);
    const Walk& walk = Walks[orientation];
    const int startX = walk.topLeftAtRight ? recipe.width - 1 : 0;
    const int startY = walk.topLeftAtBottom ? recipe.height - 1 : 0;
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x) {
            // Each step right in the shown picture moves by (rightX, rightY) in the stored one and
            // each step down by (downX, downY), from the corner chosen above.
            const int sx = startX + x * walk.rightX + y * walk.downX;
            const int sy = startY + x * walk.rightY + y * walk.downY;
            const Rgb a = pixelAt(shown, x, y);
            const Rgb b = pixelAt(stored, sx, sy);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "shown (" << x << "," << y << ")";
        }
}

// Range(1, 9) gives orientations 1 to 8; with both byte orders that makes sixteen cases, each
// named by its number and a byte-order word.
INSTANTIATE_TEST_SUITE_P(AllEight, Orientation, ::testing::Combine(::testing::Range(1, 9), ::testing::Bool()),
                         [](const auto& info) {
                             return std::to_string(std::get<0>(info.param))
                                    + (std::get<1>(info.param) ? "Intel" : "Motorola");
                         });

TEST(ExifOrientation, DamagedBlocksReadAsUpright)
{
    // The block holds 6 bytes of "Exif\0\0", an 8-byte TIFF header (byte order, magic number, IFD
    // offset), a 2-byte entry count, a 12-byte unrelated entry, then the orientation entry of tag
    // 2, type 2, count 4 and value bytes; the offsets below add up these sizes.
    const Bytes good = test::exifWithOrientation(6, true);
    ASSERT_EQ(ExifOrientation(good.data(), good.size()), 6);
    // The big-endian block has the same length as the little-endian one, so good.size() fits it
    // too.
    ASSERT_EQ(ExifOrientation(test::exifWithOrientation(8, false).data(), good.size()), 8);

    // Every cut short of the orientation's value field, each in a block of exactly that size.
    const std::size_t valueEnd = 6 + 8 + 2 + 12 + 10;
    // valueEnd is 38, the end of the SHORT value's two bytes, so the longest cut, 37 bytes, still
    // lacks the value's second byte.
    for (std::size_t n = 0; n < valueEnd; ++n) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(ExifOrientation(cut.data(), cut.size()), 1) << n << " bytes";
    }

    // Each call overwrites the given bytes in a copy of the good block and returns what
    // ExifOrientation makes of it, changing one thing at a time.
    const auto patched = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes block = good;
        std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
        return ExifOrientation(block.data(), block.size());
    };
    EXPECT_EQ(patched(0, {'E', 'x', 'i', 'F'}), 1);                                       // not EXIF
    EXPECT_EQ(patched(6, {'I', 'M'}), 1);                                                 // no byte order
    EXPECT_EQ(patched(8, {43, 0}), 1);                                                    // not TIFF
    EXPECT_EQ(patched(10, {0xFF, 0xFF, 0xFF, 0xFF}), 1);                                  // IFD offset far past the end
    // IFD offsets count from the TIFF header at byte 6, so this one points at the block's last
    // byte, leaving one byte where the 2-byte entry count needs two.
    EXPECT_EQ(patched(10, {static_cast<std::uint8_t>(good.size() - 6 - 1), 0, 0, 0}), 1); // no room for the count
    {
        // More entries claimed than the block holds, none of them the orientation.
        Bytes block = good;
        // Bytes 14 and 15 are the entry count, now 0xFFFF; byte 28 is the first byte of the
        // orientation entry's tag, and changing it leaves no orientation tag among the entries the
        // block really holds.
        block[14] = block[15] = 0xFF;
        block[6 + 8 + 2 + 12] = 0x13;
        EXPECT_EQ(ExifOrientation(block.data(), block.size()), 1);
    }
    // Within the entry, +8 is the value field, +2 the type and +4 the count; in this little-endian
    // block the first byte written is the low one. Only 1 to 8 are orientations, so 0 and 9 read
    // as upright, while a LONG type is accepted if its value is valid.
    EXPECT_EQ(patched(6 + 8 + 2 + 12 + 8, {0, 0}), 1);       // orientation 0
    EXPECT_EQ(patched(6 + 8 + 2 + 12 + 8, {9, 0}), 1);       // orientation 9
    EXPECT_EQ(patched(6 + 8 + 2 + 12 + 2, {2, 0}), 1);       // an ASCII value
    EXPECT_EQ(patched(6 + 8 + 2 + 12 + 2, {4, 0}), 6);       // a LONG holding 6
    EXPECT_EQ(patched(6 + 8 + 2 + 12 + 4, {2, 0, 0, 0}), 1); // two values
}

// --- Bad files --------------------------------------------------------------------------------

TEST(JpegErrors, EndWithLibjpegsOwnMessage)
{
    // These offsets are used both to patch header fields and to cut the file just before a
    // structure: 2 bytes leave only the SOI, and sof+6 stops in the middle of the height field.
    const Bytes good = smallBaseline();
    const std::size_t sof = markerOffset(good, 0xC0);
    const std::size_t sos = markerOffset(good, 0xDA);
    Bytes twelveBits = good;
    // The precision byte follows the 2-byte segment length.
    twelveBits[sof + 4] = 12;
    Bytes threeComponentsClaimedTwo = good;
    // sof+9 is the component count; claiming 2 while the segment length still fits three makes the
    // length check fail.
    threeComponentsClaimedTwo[sof + 9] = 2;

    EXPECT_EQ(decodeError({}), "Empty input file");
    EXPECT_EQ(decodeError({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "Not a JPEG file: starts with 0x89 0x50");
    EXPECT_EQ(decodeError(Bytes(good.begin(), good.begin() + 2)), "JPEG datastream contains no image");
    EXPECT_EQ(decodeError(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sof + 6))),
              "Bogus marker length");
    EXPECT_EQ(decodeError(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sos))),
              "Invalid JPEG file structure: missing SOS marker");
    EXPECT_EQ(decodeError(twelveBits), "Unsupported JPEG data precision 12");
    // A width of 0 is the case libjpeg reports as needing a DNL marker.
    EXPECT_EQ(decodeError(withFrameSize(good, 0, 16)), "Empty JPEG image (DNL not supported)");
    EXPECT_EQ(decodeError(threeComponentsClaimedTwo), "Bogus marker length");
}

TEST(JpegErrors, AHugeFrameIsRefusedBeforeDecoding)
{
    // 65500 x 65500 pixels would need 12 GB; the file itself has data for 32 x 16.
    EXPECT_EQ(decodeError(withFrameSize(smallBaseline(), 65500, 65500)),
              "Picture too large: 65500 x 65500 pixels (the limit is 268435456 pixels)");

    // 511 is one below this picture's 512 pixels, so the limit is checked from the refusing side.
    TMemoryStream stream(smallBaseline());
    TJPEGImage jpeg;
    jpeg.SetMaxPixels(32 * 16 - 1);
    EXPECT_THROW(jpeg.LoadFromStream(stream), EInvalidGraphic);
}

TEST(JpegErrors, EndlessScansAreCutOff)
{
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.progressive = true;
    const Bytes good = test::encodeJpeg(recipe, test::blockSamples(recipe, false));
    // The last scan again and again: libjpeg only warns about a progression that makes no sense.
    const std::size_t lastScan = markerOffset(good, 0xDA, true);
    Bytes file(good.begin(), good.end() - 2);
    for (int i = 0; i < 600; ++i)
        file.insert(file.end(), good.begin() + static_cast<std::ptrdiff_t>(lastScan), good.end() - 2);
    file.insert(file.end(), {0xFF, 0xD9});
    EXPECT_EQ(decodeError(file), "Too many scans in the JPEG file (more than 500)");
}

TEST(JpegErrors, AFailedLoadKeepsThePictureBefore)
{
    TJPEGImage jpeg;
    TMemoryStream good(smallBaseline());
    jpeg.LoadFromStream(good);
    // An SOI followed by a lone FF: the load must fail after a good picture is already in place.
    TMemoryStream bad(Bytes{0xFF, 0xD8, 0xFF});
    EXPECT_THROW(jpeg.LoadFromStream(bad), EInvalidGraphic);
    // The earlier picture's size shows the failed load neither replaced nor cleared it.
    EXPECT_EQ(jpeg.Width(), 32);
    EXPECT_EQ(jpeg.Height(), 16);
}

// A cut file decoded "as far as it goes" comes out grey below the cut: that is a damaged
// picture, and converting it as if it were whole would report success for a broken result.
TEST(JpegErrors, DataThatEndEarlyAreAnError)
{
    // Each case changes one thing about the coding; restartRows 1 puts a restart marker after
    // every MCU row.
    struct Case {
        const char* name;
        bool progressive, arithmetic;
        int restartRows;
    } const cases[] = {
        {"baseline", false, false, 0},
        {"progressive", true, false, 0},
        {"arithmetic", false, true, 0},
        {"restarts", false, false, 1},
    };
    for (const Case& c : cases) {
        JpegRecipe recipe;
        recipe.width = 64;
        recipe.height = 256;
        recipe.progressive = c.progressive;
        recipe.arithmetic = c.arithmetic;
        recipe.restartRows = c.restartRows;
        const Bytes good = test::encodeJpeg(recipe, test::noiseSamples(recipe.width, recipe.height));
        const std::size_t scan = markerOffset(good, 0xDA);
        for (const double share : {0.1, 0.6, 0.95}) {
            // Cuts fall at shares of the bytes from the first SOS to the end, so each lands after
            // the headers; a 10000-byte file with its SOS at 600 is cut at 600 + 9400 x 0.6 = 6240
            // bytes for share 0.6.
            const auto at = static_cast<std::ptrdiff_t>(scan + (good.size() - scan) * share);
            EXPECT_EQ(decodeError(Bytes(good.begin(), good.begin() + at)),
                      "JPEG data ends early: the file is truncated")
                << c.name << " cut at " << share;
        }
        // Only the end marker missing: every pixel is there, and it decodes as the whole file.
        const TBitmap whole = decode(good);
        // Rows are compared on their first 3 x width bytes, the 24-bit pixels, leaving out
        // anything past them at row ends.
        const Bytes cutEnd(good.begin(), good.end() - 2);
        ASSERT_EQ(decodeError(cutEnd), "(decoded)") << c.name;
        const TBitmap withoutEnd = decode(cutEnd);
        for (int y = 0; y < whole.Height(); ++y)
            ASSERT_TRUE(std::equal(whole.ScanLine(y), whole.ScanLine(y) + 3 * whole.Width(), withoutEnd.ScanLine(y)))
                << c.name << " row " << y;
    }
}

// Every 8 x 8 block of Huffman-coded data costs at least a bit: a few hundred bytes cannot hold
// a picture of millions of blocks, however the frame header claims one.
TEST(JpegErrors, AFrameItsDataCannotHoldIsRefusedBeforeAllocating)
{
    const Bytes small = smallBaseline(); // 32 x 16, a few hundred bytes
    // 16384 x 16384 is 2048 x 2048 = 4,194,304 blocks a component, at least 512 KiB of bits for
    // one component alone, against a file of a few hundred bytes. rfind with position 0 returns 0
    // only when the message starts with the prefix; the streamed message shows what came instead.
    EXPECT_EQ(decodeError(withFrameSize(small, 16384, 16384)).rfind("JPEG data ends early: 16384 x 16384 pixels", 0),
              0u)
        << decodeError(withFrameSize(small, 16384, 16384));
    // 16384 x 64 is 2048 x 8 = 16,384 blocks a component, still at least 2 KiB each, so a much
    // smaller false claim is caught too.
    EXPECT_EQ(decodeError(withFrameSize(small, 16384, 64)).rfind("JPEG data ends early", 0), 0u);
}

// Every single-bit change and every cut of a small file ends in a picture or in a clean error.
TEST(JpegErrors, MutationSweep)
{
    JpegRecipe recipe;
    recipe.width = 16;
    recipe.height = 16;
    recipe.progressive = true;
    recipe.fullChroma = false;
    const Bytes good = test::encodeJpeg(recipe, test::blockSamples(recipe, false));
    // Any exception derived from Exception counts as a clean outcome; any other exception escapes
    // and fails the test.
    const auto expectCleanOutcome = [](const Bytes& file) {
        try {
            decode(file);
        } catch (const Exception&) {}
    };
    // For a file of n bytes this makes 8n flipped files plus n cuts of lengths 0 to n - 1; the
    // whole file is not among the cuts.
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes flipped = good;
            flipped[i] ^= static_cast<std::uint8_t>(1u << bit);
            expectCleanOutcome(flipped);
        }
        expectCleanOutcome(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(i)));
    }
}

// The fuzzer's seeds are the tests' own files, and each one decodes.
TEST(JpegErrors, FuzzerSeedsAreTheTestsFilesAndDecode)
{
    // MOTTEL_JPEG_CORPUS_DIR must be defined when compiling; since the saved seeds must equal what
    // jpegSeedFiles builds now, any change to the fixtures needs the seed folder written again.
    const std::filesystem::path folder = MOTTEL_JPEG_CORPUS_DIR;
    for (const auto& [name, bytes] : test::jpegSeedFiles()) {
        SCOPED_TRACE(name);
        const Bytes saved = test::readFile(folder / name);
        EXPECT_EQ(saved, bytes);
        EXPECT_NO_THROW(decode(saved));
    }
}

// --- The picture object -----------------------------------------------------------------------

// Rows handed on while decoding: bands top to bottom covering the picture once, each already
// final when handed on; a turned picture comes whole, once turned.
TEST(JpegImage, DecodeIntoHandsOnEachBandOfFinishedRows)
{
    JpegRecipe recipe;
    recipe.width = 40;
    // Two full bands plus a short third band of five rows.
    recipe.height = 2 * TJPEGImage::RowsPerBand + 5;
    const Bytes samples = test::noiseSamples(recipe.width, recipe.height);
    for (const int orientation : {1, 6}) {
        // app1 stays set once assigned; only orientation 1 runs before that, without EXIF.
        if (orientation != 1)
            recipe.app1 = test::exifWithOrientation(orientation, true);
        const Bytes file = test::encodeJpeg(recipe, samples);
        const TBitmap expected = decode(file);
        TMemoryStream stream(file);
        TBitmap bitmap;
        std::vector<std::pair<int, int>> bands;
        // The callback checks that it gets the target bitmap itself and that every row of the band
        // already equals the full decode, so rows handed on are final.
        TJPEGImage().DecodeInto(stream, bitmap, [&](TBitmap& rows, int firstRow, int endRow) {
            ASSERT_EQ(&rows, &bitmap);
            bands.emplace_back(firstRow, endRow);
            for (int y = firstRow; y < endRow; ++y)
                ASSERT_TRUE(std::equal(rows.ScanLine(y), rows.ScanLine(y) + rows.RowBytes(), expected.ScanLine(y)))
                    << "orientation " << orientation << " row " << y;
        });
        // expected.Height() is the shown height, which for orientation 6 is the stored width, 40.
        const std::vector<std::pair<int, int>> whole{{0, expected.Height()}};
        const std::vector<std::pair<int, int>> banded{{0, TJPEGImage::RowsPerBand},
                                                      {TJPEGImage::RowsPerBand, 2 * TJPEGImage::RowsPerBand},
                                                      {2 * TJPEGImage::RowsPerBand, recipe.height}};
        EXPECT_EQ(bands, orientation == 1 ? banded : whole) << "orientation " << orientation;
    }
}

TEST(JpegImage, ReadsFromTheStreamPositionToItsEnd)
{
    const Bytes file = smallBaseline();
    Bytes prefixed{'j', 'u', 'n', 'k'};
    prefixed.insert(prefixed.end(), file.begin(), file.end());
    TMemoryStream memory(prefixed);
    // The decoder must start at position 4, past the junk, and leave the position at the end of
    // the stream.
    memory.SetPosition(4);
    TJPEGImage jpeg;
    jpeg.LoadFromStream(memory);
    EXPECT_EQ(jpeg.Width(), 32);
    EXPECT_EQ(memory.Position(), memory.Size());

    // The same check through a file stream, on a file in the test temporary folder that is removed
    // afterwards.
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "jpeg-stream-test.bin";
    TMemoryStream(prefixed).SaveToFile(path.string());
    TFileStream stream(path.string(), TFileStream::Mode::OpenRead);
    stream.SetPosition(4);
    TJPEGImage fromFile;
    fromFile.LoadFromStream(stream);
    EXPECT_EQ(fromFile.Height(), 16);
    std::filesystem::remove(path);
}

TEST(JpegImage, IsReadOnlyAndHandsOverABitmap)
{
    TMemoryStream file(smallBaseline());
    TJPEGImage jpeg;
    int changes = 0;
    jpeg.OnChange = [&](TGraphic&) { ++changes; };
    jpeg.LoadFromStream(file);
    // One load raises OnChange exactly once.
    EXPECT_EQ(changes, 1);

    TMemoryStream out;
    // Saving is refused with EConvertError: the object only reads JPEG.
    EXPECT_THROW(jpeg.SaveToStream(out), EConvertError);

    TBitmap bitmap;
    bitmap.Assign(jpeg);
    EXPECT_EQ(bitmap.Width(), 32);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);

    TJPEGImage copy;
    copy.Assign(jpeg);
    EXPECT_EQ(copy.Height(), 16);
    // One image object takes over another's picture, but a bitmap is refused with EConvertError.
    EXPECT_THROW(copy.Assign(bitmap), EConvertError);
}

} // namespace
} // namespace mottel
