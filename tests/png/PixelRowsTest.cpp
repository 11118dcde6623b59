// The pixel-row formats, one case a line: PNG rows into bitmap rows (with the alpha the mask
// gets), converted pixels into their columns, and bitmap rows into PNG rows.

#include "png/PixelRows.h"
#include "png/SFunc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mottel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One PNG row layout: ColorType and Depth as the header gives them, Alpha for an alpha channel,
// the expected bits per pixel on each side, a PNG row of Pixels pixels, and the bitmap row and
// alpha it must yield.
struct ReadCase {
    const char* Name;
    int ColorType, Depth;
    bool Alpha;
    int BitmapBits, PngBits;
    Bytes Png;
    int Pixels;
    Bytes Out;
    Bytes AlphaOut; // 255 minus each pixel's alpha; empty where the PNG has none
};

// Worked cases: Grey2 0x1B holds samples 0,1,2,3, each widened to a nibble, giving 0x01,0x23;
// 16-bit samples keep their high byte; colour comes out in blue, green, red order; alpha becomes
// 255 minus alpha, so 200 gives 55 and a 16-bit 0xF0F1 gives 0x0F. Palette2 0xE4 holds 3,2,1,0,
// giving 0x32,0x10.
const ReadCase readCases[] = {
    {"Grey1", ColorTypeGrey, 1, false, 1, 1, {0xB0}, 4, {0xB0}, {}},
    {"Grey2", ColorTypeGrey, 2, false, 4, 2, {0x1B}, 4, {0x01, 0x23}, {}},
    {"Grey4", ColorTypeGrey, 4, false, 4, 4, {0xAB}, 2, {0xAB}, {}},
    {"Grey8", ColorTypeGrey, 8, false, 8, 8, {1, 2, 3}, 3, {1, 2, 3}, {}},
    {"Grey16", ColorTypeGrey, 16, false, 8, 16, {0x12, 0x34, 0xAB, 0xCD}, 2, {0x12, 0xAB}, {}},
    {"GreyAlpha8", ColorTypeGrey, 8, true, 8, 16, {10, 255, 20, 0}, 2, {10, 20}, {0, 255}},
    {"GreyAlpha16",
     ColorTypeGrey,
     16,
     true,
     8,
     32,
     {0x10, 0x11, 0xF0, 0xF1, 0x20, 0x21, 0x01, 0x02},
     2,
     {0x10, 0x20},
     {0x0F, 0xFE}},
    {"Rgb8", ColorTypeRgb, 8, false, 24, 24, {1, 2, 3, 4, 5, 6}, 2, {3, 2, 1, 6, 5, 4}, {}},
    {"Rgb16", ColorTypeRgb, 16, false, 24, 48, {1, 9, 2, 9, 3, 9}, 1, {3, 2, 1}, {}},
    {"Rgba8", ColorTypeRgb, 8, true, 24, 32, {1, 2, 3, 200}, 1, {3, 2, 1}, {55}},
    {"Rgba16", ColorTypeRgb, 16, true, 24, 64, {1, 9, 2, 9, 3, 9, 100, 9}, 1, {3, 2, 1}, {155}},
    {"Palette1", ColorTypePalette, 1, false, 1, 1, {0x5F}, 8, {0x5F}, {}},
    {"Palette2", ColorTypePalette, 2, false, 4, 2, {0xE4}, 4, {0x32, 0x10}, {}},
    {"Palette4", ColorTypePalette, 4, false, 4, 4, {0x9C}, 2, {0x9C}, {}},
    {"Palette8", ColorTypePalette, 8, false, 8, 8, {200, 7}, 2, {200, 7}, {}},
    {"NoHeader", -1, 0, false, 24, 24, {1, 2, 3}, 1, {3, 2, 1}, {}},
};

class ReadRows : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRows, ConvertIntoTheBitmapsLayout)
{
    const ReadCase& c = GetParam();
    const TReadRowFormat format = ReadRowFormatOf(c.ColorType, c.Depth, c.Alpha);
    EXPECT_EQ(format.BitmapBits, c.BitmapBits);
    EXPECT_EQ(format.PngBits, c.PngBits);
    // The 0xEE fill shows any byte the conversion leaves unwritten.
    Bytes out(c.Out.size(), 0xEE);
    Bytes alpha(static_cast<std::size_t>(c.Pixels), 0xEE);
    format.Convert(c.Png.data(), out.data(), alpha.data(), c.Pixels);
    EXPECT_EQ(out, c.Out);
    // Where the PNG has no alpha, the alpha buffer must keep its fill.
    EXPECT_EQ(alpha, c.AlphaOut.empty() ? Bytes(static_cast<std::size_t>(c.Pixels), 0xEE) : c.AlphaOut);
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadRows, testing::ValuesIn(readCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct PlaceCase {
    int Bits;
    Bytes Converted;
    int Pixels, First, Step;
    Bytes Row;      // before
    Bytes Expected; // after: only the pass's columns change
};

TEST(PixelPlacers, PutAPassIntoItsColumnsOnly)
{
    // The 1-bit case puts bits 1,0,1 of 0xA0 into columns 1, 3 and 5 of 0x81, giving 0xC5; the
    // 24-bit case fills pixels 0 and 2 and leaves pixel 1 as nines.
    const PlaceCase cases[] = {
        {1, {0xA0}, 3, 1, 2, {0x81}, {0xC5}},
        {4, {0xAB, 0xC0}, 3, 0, 2, {0x12, 0x34, 0x56}, {0xA2, 0xB4, 0xC6}},
        {8, {7, 8}, 2, 1, 4, {1, 1, 1, 1, 1, 1}, {1, 7, 1, 1, 1, 8}},
        {24, {1, 2, 3, 4, 5, 6}, 2, 0, 2, Bytes(9, 9), {1, 2, 3, 9, 9, 9, 4, 5, 6}},
    };
    for (const PlaceCase& c : cases) {
        Bytes row = c.Row;
        // PixelPlacerOf chooses the placer for the bitmap's bits per pixel.
        PixelPlacerOf(c.Bits)(c.Converted.data(), row.data(), c.Pixels, c.First, c.Step);
        EXPECT_EQ(row, c.Expected) << c.Bits << " bits";
    }
}

// Evenly spaced grey levels from 0 to 255, reversed when descending; count must be at least 2, as
// the step divides by count minus 1.
TPalette greys(int count, bool descending)
{
    TPalette palette;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint8_t>((descending ? count - 1 - i : i) * 255 / (count - 1));
        palette.push_back({v, v, v, 0});
    }
    return palette;
}

struct PackCase {
    const char* Name;
    int SourceBits;
    bool Grey, Alpha;
    TPalette Palette;
    Bytes Row, Mask;
    int First, Step, Pixels;
    Bytes Expected;
};

// Indices 0 to 4 are black and 5 is red; the cases' index 7 lies past the end.
const TPalette blackThenRed{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}};

// Worked cases: Indices1Pass takes pixels 1, 3, 5 and 7 of 0xB2, that is 0,1,0,0, packed as 0x40,
// and the inverting palette turns the same pixels into 0xB0; index 5 of blackThenRed is red, whose
// grey is 76, while index 7 gives 0; a mask byte of 55 becomes alpha 200; 16-bit 0x7C01 becomes
// red 255, green 0, blue 8.
const PackCase packCases[] = {
    // Palette output copies whole rows of indices, unused bits included.
    {"Indices1", 1, false, false, greys(2, false), {0xA5, 0xFF}, {}, 0, 1, 12, {0xA5, 0xFF}},
    {"Indices1Pass", 1, false, false, greys(2, false), {0xB2}, {}, 1, 2, 4, {0x40}},
    {"Indices4", 4, false, false, greys(16, false), {0x12, 0x34}, {}, 0, 1, 3, {0x12, 0x34}},
    {"Indices4Pass", 4, false, false, greys(16, false), {0x12, 0x34}, {}, 1, 2, 2, {0x24}},
    {"Indices8", 8, false, false, greys(256, false), {5, 6, 7}, {}, 0, 1, 3, {5, 6, 7}},
    // Grey output takes each index's grey: a palette from white to black inverts 1-bit rows.
    {"Grey1Inverted", 1, true, false, greys(2, true), {0xA5}, {}, 0, 1, 8, {0x5A}},
    {"Grey1InvertedPass", 1, true, false, greys(2, true), {0xB2}, {}, 1, 2, 4, {0xB0}},
    {"Grey1Ascending", 1, true, false, greys(2, false), {0xA5}, {}, 0, 1, 8, {0xA5}},
    {"Grey4Descending", 4, true, false, greys(16, true), {0x01, 0x2F}, {}, 0, 1, 4, {0xFE, 0xD0}},
    {"Grey4DescendingPass", 4, true, false, greys(16, true), {0x01, 0x23}, {}, 1, 2, 2, {0xEC}},
    {"Grey8PastThePalette", 8, true, false, blackThenRed, {5, 7}, {}, 0, 1, 2, {76, 0}},
    {"GreyAlpha8", 8, true, true, blackThenRed, {5, 0}, {55, 0}, 0, 1, 2, {76, 200, 0, 255}},
    {"Grey8NoPalette", 8, true, false, {}, {5, 7}, {}, 0, 1, 2, {5, 7}},
    // 16-bit words widen their 5- and 6-bit levels; blue is in the low bits.
    {"Rgb15", 15, false, false, {}, {0x01, 0x7C}, {}, 0, 1, 1, {255, 0, 8}},
    {"Grey15", 15, true, false, {}, {0x01, 0x7C}, {}, 0, 1, 1, {77}},
    {"Rgb16", 16, false, false, {}, {0xE0, 0x0F}, {}, 0, 1, 1, {8, 255, 0}},
    {"Rgb24", 24, false, false, {}, {1, 2, 3, 4, 5, 6}, {}, 0, 1, 2, {3, 2, 1, 6, 5, 4}},
    {"Rgb24Pass", 24, false, false, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 1, 2, 1, {6, 5, 4}},
    {"Rgba24", 24, false, true, {}, {1, 2, 3, 4, 5, 6}, {5, 0}, 0, 1, 2, {3, 2, 1, 250, 6, 5, 4, 255}},
    {"GreyAlpha24", 24, true, true, {}, {0, 0, 255}, {0}, 0, 1, 1, {76, 255}},
    {"Rgb32", 32, false, false, {}, {1, 2, 3, 99, 4, 5, 6, 99}, {}, 0, 1, 2, {3, 2, 1, 6, 5, 4}},
    {"Rgba32Pass", 32, false, true, {}, {1, 2, 3, 99, 4, 5, 6, 99}, {7, 9}, 1, 1, 1, {6, 5, 4, 246}},
};

class PackRows : public testing::TestWithParam<PackCase> {};

TEST_P(PackRows, GiveThePngSamplesAndNothingMore)
{
    const PackCase& c = GetParam();
    const TRowPacker packer(c.SourceBits, c.Grey, c.Alpha, c.Palette);
    // One spare byte past the expected length, filled with 0xEE.
    Bytes out(c.Expected.size() + 1, 0xEE);
    // A mask is passed only when the case asks for alpha.
    packer.Pack(c.Row.data(), c.Alpha ? c.Mask.data() : nullptr, c.First, c.Step, c.Pixels, out.data());
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.Expected);
    EXPECT_EQ(out.back(), 0xEE) << "written past the packed row";
}

INSTANTIATE_TEST_SUITE_P(Formats, PackRows, testing::ValuesIn(packCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(GreySample, WeighsTheChannelsToAWhiteOf255)
{
    // Red, green and blue alone give 76, 149 and 28, which add up to 253, yet white must still
    // come out 255 and black 0.
    EXPECT_EQ(GreySampleOf(255, 255, 255), 255);
    EXPECT_EQ(GreySampleOf(0, 0, 0), 0);
    EXPECT_EQ(GreySampleOf(255, 0, 0), 76);
    EXPECT_EQ(GreySampleOf(0, 255, 0), 149);
    EXPECT_EQ(GreySampleOf(0, 0, 255), 28);
}

} // namespace
} // namespace mottel
