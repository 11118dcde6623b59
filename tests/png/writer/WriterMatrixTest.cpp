// Every source format, greyscale on and off, interlace on and off, every filter mode, with and
// without an alpha mask: the file passes pngcheck and QImage decodes it to the pixels given,
// after the writer's reductions (grey, and no alpha for palette and 1- or 4-bit grey output);
// our own reader, through the picture class, sees the same.

#include "PngTestSupport.h"

#include "platform/Stream.h"
#include "png/DOZORU.h"
#include "png/DOZORUWriteStream.h"
#include "png/SFunc.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

namespace mottel::test {
namespace {

using MatrixCase = std::tuple<TPixelFormat, bool /*grey*/, bool /*interlace*/, int /*filter*/, bool /*mask*/>;

// The odd sizes leave partial bytes at 1 and 4 bits and uneven Adam7 passes; width 37 gives pass 2
// five columns.
constexpr int Width = 37;
constexpr int Height = 21;

class WriterMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(WriterMatrix, PassesPngcheckAndDecodesToThePixelsGiven)
{
    const auto [format, grey, interlace, filterMode, withMask] = GetParam();
    // The seed depends on the format, so each format gets its own picture.
    TBitmap bitmap = MakeTestBitmap(format, Width, Height, 17 + static_cast<std::uint32_t>(format));
    const TBitmap mask = MakeMask(Width, Height, 99);

    TDOZORUWriteStream writer;
    writer.Grayscale = grey;
    writer.Interlace = interlace ? TPngInterlace::Adam7 : TPngInterlace::None;
    writer.FilterMode = filterMode;
    if (withMask)
        writer.AlphaBitmap = &mask;
    const Bytes png = WritePng(writer, bitmap);

    // Structure: what IHDR says, and the filter of every row.
    const int bits = BitsOfPixelFormat(format);
    // Alpha survives only for sources over 8 bits, or for 8-bit grey output; palette and 1- or
    // 4-bit grey output drop the mask.
    const bool alpha = withMask && (bits > 8 || (grey && bits == 8));
    const int depth = bits <= 8 ? bits : 8;
    // Indexed colour output is type 3; grey output is type 0, or 4 with alpha; colour output is
    // type 2, or 6 with alpha. 4-bit grey without a mask is type 0 with 4 bits per pixel.
    const int colorType = bits <= 8 && !grey ? 3 : grey ? (alpha ? 4 : 0) : (alpha ? 6 : 2);
    // Deeper sources store 8 bits per sample: grey plus alpha takes 16 bits, RGB 24 and RGBA 32.
    const int pixelBits = colorType == 3 || colorType == 0 ? depth : colorType == 4 ? 16 : colorType == 2 ? 24 : 32;
    const std::vector<PngChunk> chunks = parseChunks(png);
    const PngChunk* header = findChunk(chunks, "IHDR");
    ASSERT_NE(header, nullptr);
    // IHDR bytes 8, 9 and 12 hold bit depth, colour type and interlace method.
    EXPECT_EQ(header->Data[8], depth);
    EXPECT_EQ(header->Data[9], colorType);
    EXPECT_EQ(header->Data[12], interlace ? 1 : 0);
    const std::vector<int> filters = RowFilterTypes(inflateImageData(chunks), Width, Height, pixelBits, interlace);
    for (int filter : filters) {
        // Mode 0 may pick any of the five filter types per row, while modes 1 to 5 force filter
        // type mode - 1 on every row.
        if (filterMode == 0)
            EXPECT_LE(filter, 4);
        else
            EXPECT_EQ(filter, filterMode - 1);
    }

    const PngCheckResult check = RunPngcheck(png);
    EXPECT_TRUE(check.Passed) << check.Output;

    const QImage image = DecodeWithQt(png);
    ASSERT_FALSE(image.isNull()) << "QImage cannot read the file";
    ASSERT_EQ(image.width(), Width);
    ASSERT_EQ(image.height(), Height);

    // Our own reader must see the same pixels, with the alpha in its mask.
    TDOZORU loaded;
    TMemoryStream stream(png);
    loaded.LoadFromStream(stream);
    ASSERT_EQ(loaded.Width(), Width);
    ASSERT_EQ(loaded.Height(), Height);
    EXPECT_EQ(loaded.HasAlpha, alpha);
    const std::vector<Rgb> read = pixelsOf(loaded.Bitmap);

    const std::vector<Rgb> colours = pixelsOf(bitmap);
    const TPalette& palette = bitmap.Palette();
    // For 1-bit sources whose entry 0 is lighter than entry 1, the expected grey comes from the
    // flipped index.
    const bool invert = bits == 1
                        && GreyOf({palette[0].Red, palette[0].Green, palette[0].Blue})
                               > GreyOf({palette[1].Red, palette[1].Green, palette[1].Blue});
    int mismatches = 0;
    std::ostringstream first;
    // Every mismatch is counted, but only the first is described, to keep the failure message
    // short.
    const auto mismatch = [&](const char* decoder, int x, int y, const Rgb& want, int wantAlpha, const Rgb& got,
                              int gotAlpha) {
        if (mismatches++ == 0)
            first << decoder << ", first at (" << x << ", " << y << "): want " << want << "," << wantAlpha << " got "
                  << got << "," << gotAlpha;
    };
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * Width + x);
            Rgb want = colours[i];
            if (grey) {
                int level = GreyOf(want);
                if (bits == 4) {
                    // 4-bit grey keeps the top nibble and scales it back to a byte: grey 200 gives
                    // 12 * 17 = 204.
                    level = (level >> 4) * 17;
                } else if (bits == 1) {
                    const int index = static_cast<int>(indexAt(bitmap, x, y));
                    // 1-bit grey is pure black or white, from the index after any flip.
                    level = (index ^ (invert ? 1 : 0)) ? 255 : 0;
                }
                want = {level, level, level};
            }
            // A mask value is transparency, so alpha is 255 minus it: mask 255 gives alpha 0.
            const int wantAlpha = alpha ? 255 - mask.ScanLine(y)[x] : 255;
            const QRgb qt = image.pixel(x, y);
            const Rgb fromQt{qRed(qt), qGreen(qt), qBlue(qt)};
            if (fromQt != want || qAlpha(qt) != wantAlpha)
                mismatch("QImage", x, y, want, wantAlpha, fromQt, qAlpha(qt));
            // The loaded picture keeps alpha the same way, in its own AlphaBitmap.
            const int ourAlpha = alpha ? 255 - loaded.AlphaBitmap.ScanLine(y)[x] : 255;
            if (read[i] != want || ourAlpha != wantAlpha)
                mismatch("our reader", x, y, want, wantAlpha, read[i], ourAlpha);
        }
    EXPECT_EQ(mismatches, 0) << first.str();
}

// Builds names such as Bits24ColourAdam7Filter3Mask.
std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info)
{
    const auto [format, grey, interlace, filterMode, withMask] = info.param;
    std::string name = "Bits" + std::to_string(BitsOfPixelFormat(format));
    name += grey ? "Grey" : "Colour";
    name += interlace ? "Adam7" : "Plain";
    name += "Filter" + std::to_string(filterMode);
    name += withMask ? "Mask" : "NoMask";
    return name;
}

// Seven formats, grey on and off, interlace on and off, filter modes 0 to 5 and mask on and off:
// 336 cases.
INSTANTIATE_TEST_SUITE_P(AllFormats, WriterMatrix,
                         ::testing::Combine(::testing::Values(TPixelFormat::pf1bit, TPixelFormat::pf4bit,
                                                              TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                                                              TPixelFormat::pf16bit, TPixelFormat::pf24bit,
                                                              TPixelFormat::pf32bit),
                                            ::testing::Bool(), ::testing::Bool(), ::testing::Range(0, 6),
                                            ::testing::Bool()),
                         caseName);

} // namespace
} // namespace mottel::test
