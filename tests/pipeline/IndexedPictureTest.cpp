/*
 * Checks that IndexedPicture turns a 24-bit raster into the same palette bitmap as a plain
 * one-pass reference, and that it throws EConvertError when the raster has more than 256 colours.
 * pictureOf builds each raster from a colour function. referenceIndexed gives the expected bitmap,
 * or null where the conversion must fail. expectSameBitmap compares the two byte for byte. The
 * fixture sets the engine's thread count and lowers the minimum band size, so even nine-row
 * pictures are split into bands, and then puts both globals back. Both the copying and the moving
 * overloads are run, and the test checks what each one leaves in its source.
 */
#include "pipeline/IndexedPicture.h"

#include "engine/EngineThreads.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace mottel;

namespace {

using ColourAt = std::function<std::uint32_t(int x, int y)>; // 0x00RRGGBB

// Fills a pf24bit bitmap with the colour function; each pixel is stored blue, green, red, so Red
// (0xFF0000) becomes the bytes 00 00 FF.
TBitmap pictureOf(int width, int height, const ColourAt& colourAt)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colourAt(x, y);
            std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(c);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c >> 16);
        }
    return bitmap;
}

// The palette picture written out the plain way: colours in order of appearance, one pixel at
// a time; null when there are more than 256 colours.
std::unique_ptr<TBitmap> referenceIndexed(const TBitmap& raster, bool preferGreyRamp)
{
    std::vector<std::uint32_t> colours;
    bool grey = true;
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x) {
            const std::uint8_t* p = raster.ScanLine(y) + 3 * x;
            // Rebuilds the 0x00RRGGBB key from the stored blue, green and red bytes.
            const std::uint32_t key = p[2] << 16 | p[1] << 8 | p[0];
            // Stays true only while every pixel has three equal channels; a picture with no rows
            // keeps it true.
            grey = grey && p[0] == p[1] && p[1] == p[2];
            // The linear search keeps colours in order of first appearance, and that order gives
            // each colour its palette index.
            if (std::find(colours.begin(), colours.end(), key) == colours.end())
                colours.push_back(key);
        }
    if (colours.size() > 256)
        return nullptr;
    auto indexed = std::make_unique<TBitmap>();
    // The ramp output stores each pixel's grey level as its 8-bit value and sets no palette, so
    // the expected palette is whatever SetPixelFormat(pf8bit) leaves. The "no rows, ramp" case
    // also takes this path.
    if (preferGreyRamp && grey) {
        indexed->SetPixelFormat(TPixelFormat::pf8bit);
        indexed->SetSize(raster.Width(), raster.Height());
        for (int y = 0; y < raster.Height(); ++y)
            for (int x = 0; x < raster.Width(); ++x)
                indexed->ScanLine(y)[x] = raster.ScanLine(y)[3 * x];
        return indexed;
    }
    // A picture with no rows would otherwise get an empty palette; one black entry makes it a
    // 1-bit picture instead.
    if (colours.empty())
        colours.push_back(0);
    // Up to 2 colours give 1 bit, up to 16 give 4 bits, and anything more gives 8. So "sixteen
    // colours" packs two pixels per byte, while "seventeen colours" takes a whole byte each.
    const int bits = colours.size() <= 2 ? 1 : colours.size() <= 16 ? 4 : 8;
    indexed->SetPixelFormat(bits == 1 ? TPixelFormat::pf1bit : bits == 4 ? TPixelFormat::pf4bit : TPixelFormat::pf8bit);
    TPalette palette;
    for (std::uint32_t c : colours)
        palette.push_back(
            {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 0});
    indexed->SetPalette(palette);
    indexed->SetSize(raster.Width(), raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x) {
            const std::uint8_t* p = raster.ScanLine(y) + 3 * x;
            const std::uint32_t key = p[2] << 16 | p[1] << 8 | p[0];
            const unsigned index =
                static_cast<unsigned>(std::find(colours.begin(), colours.end(), key) - colours.begin());
            // The first pixel of a byte goes in its high bits. With 4 bits and x = 3, the index
            // goes into byte 1 with shift 4 * (2 - 1 - 1) = 0, the low nibble; with 1 bit and x =
            // 0, the shift is 7.
            const int perByte = 8 / bits;
            // The OR relies on SetSize giving zeroed rows.
            indexed->ScanLine(y)[x / perByte] |=
                static_cast<std::uint8_t>(index << (bits * (perByte - 1 - x % perByte)));
        }
    return indexed;
}

// Every byte of every row, padding included: the writers copy whole rows.
void expectSameBitmap(const TBitmap& actual, const TBitmap& expected, const std::string& name)
{
    // Format and size are asserted first so that the byte loop never indexes past a shorter
    // expected row; a failed ASSERT leaves only this helper.
    ASSERT_EQ(actual.PixelFormat(), expected.PixelFormat()) << name;
    ASSERT_EQ(actual.Width(), expected.Width()) << name;
    ASSERT_EQ(actual.Height(), expected.Height()) << name;
    EXPECT_EQ(actual.Palette(), expected.Palette()) << name;
    for (int y = 0; y < actual.Height(); ++y)
        for (std::size_t i = 0; i < actual.RowBytes(); ++i)
            ASSERT_EQ(actual.ScanLine(y)[i], expected.ScanLine(y)[i]) << name << ": row " << y << " byte " << i;
}

// A minimum band of one pixel lets the thread count alone decide how the rows are split. Both
// settings are global, so they are restored after each test.
class IndexedPictureBands : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        savedThreads_ = EngineThreads();
        SetMinimumBandPixels(1);
        SetEngineThreads(GetParam());
    }
    void TearDown() override
    {
        // The minimum band size goes back to its default, not to a saved value; only the thread
        // count is saved.
        SetMinimumBandPixels(DefaultMinimumBandPixels);
        SetEngineThreads(savedThreads_);
    }

private:
    int savedThreads_ = 1;
};

constexpr std::uint32_t Black = 0x000000, White = 0xFFFFFF, Red = 0xFF0000, Blue = 0x0000FF;

// Each band of rows may meet the colours in its own order, or only some of them; the result
// must be what one pass over the whole picture gives, for any number of bands.
TEST_P(IndexedPictureBands, SameAsOnePassInOrderOfAppearance)
{
    // The fixed seed makes the 576 noise colours the same on every run; the reference decides
    // whether that case must throw.
    std::mt19937 random(7);
    std::vector<std::uint32_t> noise(64 * 9);
    for (std::uint32_t& c : noise)
        c = random() & 0xFFFFFF;
    struct Case {
        const char* name;
        int width, height;
        ColourAt colourAt;
        bool preferGreyRamp;
    } const cases[] = {
        {"one colour", 13, 9, [](int, int) { return Red; }, false},
        {"two, dots", 13, 9, [](int x, int y) { return (x * 7 + y * 3) % 5 < 2 ? Black : White; }, false},
        // The lower rows meet White first, then Black; the top rows only Black.
        {"second colour appears low", 17, 9, [](int x, int y) { return y < 5 || x > 3 ? Black : White; }, false},
        {"lower bands reversed", 9, 9, [](int x, int y) { return (y < 3) == (x % 2 == 0) ? Black : White; }, false},
        {"other colour per band", 16, 9,
         [](int x, int y) { return x % 3 == 0 ? Black
                                   : y < 3    ? White
                                   : y < 6    ? Red
                                              : Blue; }, false},
        {"four colours", 11, 9,
         [](int x, int y) {
             return std::array{Black, White, Red, Blue}[(x + 2 * y) % 4];
         },
         false},
        {"sixteen colours", 21, 9, [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 16) * 0x0F0F0F; },
         false},
        {"seventeen colours", 21, 9, [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 17) * 0x010203; },
         false},
        {"256 colours", 64, 9,
         [](int x, int y) { return static_cast<std::uint32_t>((x + 64 * y) % 256) * 0x010101 ^ 0x000100; }, false},
        {"greys on the ramp", 13, 9,
         [](int x, int y) { return static_cast<std::uint32_t>(x * 19 + y) % 256 * 0x010101; }, true},
        {"greys without the ramp", 13, 9, [](int x, int y) { return static_cast<std::uint32_t>(x + y) % 3 * 0x7F7F7F; },
         false},
        {"two greys on the ramp", 13, 9, [](int x, int) { return x % 2 ? Black : White; }, true},
        {"not all grey", 13, 9,
         [](int x, int y) { return x == 12 && y == 8 ? Red : static_cast<std::uint32_t>(x) * 0x010101; }, true},
        {"too many colours", 64, 9, [&noise](int x, int y) { return noise[static_cast<std::size_t>(y * 64 + x)]; },
         false},
        // Tall and wide enough for a picture given up to hand back whole pages as it goes.
        {"greys on the ramp, tall", 700, 150,
         [](int x, int y) { return static_cast<std::uint32_t>(x + y) % 256 * 0x010101; }, true},
        {"four colours, tall", 701, 150,
         [](int x, int y) {
             return std::array{Black, White, Red, Blue}[(x * 3 + y) % 4];
         },
         false},
        {"seventeen colours, tall", 699, 150,
         [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 17) * 0x010203; }, false},
        {"no rows", 5, 0, [](int, int) { return Black; }, false},
        {"no rows, ramp", 5, 0, [](int, int) { return Black; }, true},
    };
    for (const Case& c : cases) {
        const TBitmap raster = pictureOf(c.width, c.height, c.colourAt);
        const std::unique_ptr<TBitmap> expected = referenceIndexed(raster, c.preferGreyRamp);
        // This copy is handed to the moving overload, so the raster itself stays available for
        // comparison.
        TBitmap givenUp = raster;
        if (!expected) {
            EXPECT_THROW(IndexedPicture(raster, c.preferGreyRamp), EConvertError) << c.name;
            // A raster given up is left as it was when it cannot be packed.
            EXPECT_THROW(IndexedPicture(std::move(givenUp), c.preferGreyRamp), EConvertError) << c.name;
            // After a failed move, the given-up raster must still match the original byte for
            // byte.
            expectSameBitmap(givenUp, raster, c.name);
            continue;
        }
        expectSameBitmap(IndexedPicture(raster, c.preferGreyRamp), *expected, c.name);
        expectSameBitmap(IndexedPicture(std::move(givenUp), c.preferGreyRamp), *expected,
                         std::string(c.name) + ", given up");
        // After a successful move, the source bitmap has been emptied.
        EXPECT_TRUE(givenUp.Empty()) << c.name;
    }
}

// Nine threads match the nine rows of the small cases.
INSTANTIATE_TEST_SUITE_P(Threads, IndexedPictureBands, testing::Values(1, 2, 3, 9));

// The source is 4-bit: byte 1 of each row holds pixel 2 (index 9) and pixel 3 (index 0xC plus the
// row number). The expected bitmap is built from a 24-bit copy, so IndexedPicture must expand the
// palette source itself to agree.
TEST(IndexedPicture, TakesAnyPixelFormat)
{
    TBitmap palette4;
    palette4.SetPixelFormat(TPixelFormat::pf4bit);
    palette4.SetSize(7, 3);
    for (int y = 0; y < 3; ++y)
        palette4.ScanLine(y)[1] = static_cast<std::uint8_t>(0x9C + y);
    TBitmap raster = palette4;
    raster.SetPixelFormat(TPixelFormat::pf24bit);
    expectSameBitmap(IndexedPicture(palette4, false), *referenceIndexed(raster, false), "4-bit source");
}

} // namespace
