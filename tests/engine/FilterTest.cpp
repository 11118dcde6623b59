/*
 * Runs ShadeOff and MedianFilter, which both change a TBitmap in place, through shared checks and
 * then filter-specific ones. The shared checks cover empty pictures, which must only become
 * 24-bit, and uniform pictures, which must stay the same. The specific cases check ShadeOff's edge
 * weights and MedianFilter's colour order, and both filters must match the reference versions
 * pixel for pixel. The pictures are built and read with the TestRasters helpers.
 */
#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"

#include "ReferenceEffect.h"
#include "TestRasters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

using namespace mottel;
using namespace mottel::test;

namespace {

using Filter = std::function<void(TBitmap&)>;

// Wrapping each filter in a std::function lets the generic tests loop over both filters with one
// body and report the name when one fails.
const std::vector<std::pair<std::string, Filter>> Filters{
    {"ShadeOff", [](TBitmap& b) { ShadeOff(b); }},
    {"MedianFilter", [](TBitmap& b) { MedianFilter(b); }},
};

TEST(FilterTest, PicturesWithoutPixelsOnlyBecome24Bit)
{
    for (const auto& [name, filter] : Filters)
        for (const auto& [width, height, format] : EmptyPictures) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(width) + " x " + std::to_string(height));
            TBitmap bitmap;
            bitmap.SetPixelFormat(format);
            bitmap.SetSize(width, height);
            filter(bitmap);
            EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit) << name;
            EXPECT_EQ(bitmap.Width(), width) << name;
            EXPECT_EQ(bitmap.Height(), height) << name;
        }
}

// A weighted average or median of equal pixels is that pixel, so every size must come back
// unchanged, including single rows and columns where all neighbours lie outside the picture.
TEST(FilterTest, OnePixelAndUniformPicturesAreUnchanged)
{
    for (const auto& [name, filter] : Filters)
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{6, 4}, std::pair{1, 5}, std::pair{5, 1}}) {
            const TBitmap source = uniformPicture(width, height, {201, 7, 99});
            TBitmap picture = source;
            filter(picture);
            EXPECT_TRUE(samePixels(picture, source)) << name << " " << width << "x" << height;
        }
}

// The only non-zero value is 1 in blue. Every weighted share of it is truncated to 0 by the
// integer division, so no pixel may keep any trace.
TEST(ShadeOffTest, SingleFaintDotVanishes)
{
    std::vector<Rgb> pixels(25);
    pixels[12] = {0, 0, 1};
    TBitmap picture = pictureOf(5, 5, pixels);
    ShadeOff(picture);
    for (const Rgb& pixel : pixelsOf(picture))
        EXPECT_EQ(pixel, (Rgb{0, 0, 0}));
}

// The vertical weights are 3, 4 and 3 tenths. A missing neighbour counts as the pixel itself, so
// the top pixel's red is (7 × 10 + 3 × 20) / 10 = 13. In a one-wide column the left and right
// sides are the pixel itself too, so they add nothing new.
TEST(ShadeOffTest, OnePixelWideColumnWeighsItsOwnPixelAsSides)
{
    TBitmap picture = pictureOf(1, 4, {{10, 200, 0}, {20, 100, 255}, {30, 0, 0}, {255, 50, 7}});
    ShadeOff(picture);
    EXPECT_EQ(pixelAt(picture, 0, 0), (Rgb{(7 * 10 + 3 * 20) / 10, (7 * 200 + 3 * 100) / 10, (3 * 255) / 10}));
    EXPECT_EQ(pixelAt(picture, 0, 1), (Rgb{(3 * 10 + 4 * 20 + 3 * 30) / 10, (3 * 200 + 4 * 100) / 10, (4 * 255) / 10}));
    // The bottom pixel folds the missing row below into its own weight: red is (3 × 30 + 7 × 255)
    // / 10 = 1875 / 10 = 187.
    EXPECT_EQ(pixelAt(picture, 0, 3), (Rgb{(3 * 30 + 7 * 255) / 10, (7 * 50) / 10, (7 * 7) / 10}));
}

// A median of nine needs five equal values to win. One black dot, or a corner dot copied into four
// places of its window, never reaches five.
TEST(MedianFilterTest, IsolatedDotIsRemoved)
{
    std::vector<Rgb> pixels(25, {255, 255, 255});
    pixels[7] = {0, 0, 0};
    pixels[0] = {0, 0, 0}; // a corner dot fills four places of its own window, still too few
    TBitmap picture = pictureOf(5, 5, pixels);
    MedianFilter(picture);
    for (const Rgb& pixel : pixelsOf(picture))
        EXPECT_EQ(pixel, (Rgb{255, 255, 255}));
}

TEST(MedianFilterTest, WithoutRedDifferencesGreenDecidesBeforeBlue)
{
    // Sorted by green the middle is (0, 5, 0); sorted by blue it would be (0, 4, 9).
    TBitmap picture = pictureOf(
        3, 3, {{0, 1, 250}, {0, 2, 1}, {0, 3, 2}, {0, 4, 9}, {0, 5, 0}, {0, 6, 3}, {0, 7, 4}, {0, 8, 5}, {0, 9, 6}});
    MedianFilter(picture);
    EXPECT_EQ(pixelAt(picture, 1, 1), (Rgb{0, 5, 0}));
}

// The median is a network of minimum and maximum operations, so it is right for all inputs if it
// is right for every window of zeros and ones; windows of three values check ties as well.
TEST(MedianFilterTest, CentreIsTheExchangeSortMedianOfEveryWindowOfFewValues)
{
    // Red differs only between the first value and the other two, and the last two differ only in
    // blue, so ties in the higher channels are reached.
    const Rgb values[3] = {{0, 255, 255}, {1, 0, 0}, {1, 0, 1}};
    for (int distinct : {2, 3}) {
        // There are distinct^9 windows: 512 with two values and 19683 with three.
        int windows = 1;
        for (int i = 0; i < 9; ++i)
            windows *= distinct;
        for (int window = 0; window < windows; ++window) {
            std::vector<Rgb> pixels;
            std::array<std::int32_t, 9> packed{};
            // The window number is read as nine digits in base distinct, and each digit picks the
            // value of one pixel.
            for (int i = 0, w = window; i < 9; ++i, w /= distinct) {
                const Rgb& c = values[w % distinct];
                pixels.push_back(c);
                // Red goes into the highest bits, so comparing the packed integers follows the
                // filter's red, green, blue order.
                packed[i] = c.r * 65536 + c.g * 256 + c.b;
            }
            TBitmap picture = pictureOf(3, 3, pixels);
            MedianFilter(picture);
            const std::uint32_t median = reference::MedianByExchangeSort(packed);
            const Rgb centre = pixelAt(picture, 1, 1);
            // FAIL stops at the first wrong window instead of reporting thousands of failures.
            if (centre != (Rgb{int(median >> 16), int((median >> 8) & 255), int(median & 255)}))
                FAIL() << "window " << window << " of " << distinct << " values";
        }
    }
}

class FilterAgreesWithPlainVersion : public testing::TestWithParam<PictureCase> {};

TEST_P(FilterAgreesWithPlainVersion, BothFilters)
{
    const auto [texture, width, height] = GetParam();
    // The seed depends on the height, so two cases with the same texture still get different
    // pixels.
    const TBitmap source = texturedPicture(texture, width, height, 99u + static_cast<unsigned>(height));
    const struct {
        const char* name;
        Filter fast, plain;
    } pairs[] = {
        {"ShadeOff", [](TBitmap& b) { ShadeOff(b); }, [](TBitmap& b) { reference::ShadeOff(b); }},
        {"MedianFilter", [](TBitmap& b) { MedianFilter(b); }, [](TBitmap& b) { reference::MedianFilter(b); }},
    };
    for (const auto& [name, fast, plain] : pairs) {
        SCOPED_TRACE(name);
        // Each filter works on its own copy, so both start from the same source.
        TBitmap a = source;
        TBitmap b = source;
        fast(a);
        plain(b);
        EXPECT_TRUE(samePixels(a, b));
    }
}

// The 1 × 9, 9 × 1 and 2 × 2 cases put every pixel on an edge.
INSTANTIATE_TEST_SUITE_P(Pictures, FilterAgreesWithPlainVersion,
                         testing::Values(PictureCase{Texture::Noise, 123, 45}, PictureCase{Texture::FewColors, 64, 33},
                                         PictureCase{Texture::Gradient, 200, 20}, PictureCase{Texture::Noise, 1, 9},
                                         PictureCase{Texture::Noise, 9, 1}, PictureCase{Texture::Noise, 2, 2}),
                         [](const auto& info) { return pictureCaseName(info.param); });

} // namespace
