/*
 * Provides the shared helpers of the PNG writer tests. A seeded linear congruential generator
 * drives MakeTestBitmap and MakeMask, so the same seed always rebuilds the same picture. PassesOf
 * gives the Adam7 or whole-image pass shapes that RowFilterTypes uses to walk inflated image data
 * row by row. RunPngcheck and DecodeWithQt are the two outside judges of a written file, and
 * WritePng runs a writer into a memory stream.
 */
#include "PngTestSupport.h"

#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <span>
#include <unistd.h>

namespace mottel::test {

namespace {

// A small deterministic generator, so every run draws the same pictures.
struct Lcg {
    // The whole generator state; the seed passed at construction fixes every later value.
    std::uint32_t state;
    std::uint32_t Next()
    {
        // Returns the top 24 bits of the new state, so results lie in 0..16777215; callers cast to
        // a byte or take a remainder.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

} // namespace

// Keeps only the passes that hold at least one pixel. For a 1x1 interlaced image only the first
// pass survives: pass 2 starts at column 4, and the other passes start past row 0 or column 0, so
// the vector has one entry.
std::vector<PassGeometry> PassesOf(int width, int height, bool interlaced)
{
    // First row, row step, first column, column step.
    static const int adam7[7][4] = {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                    {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}};
    static const int whole[1][4] = {{0, 1, 0, 1}};
    std::vector<PassGeometry> passes;
    // Walks the seven Adam7 rows of the table when interlaced, otherwise the single full-image
    // row.
    for (const auto& p : interlaced ? std::span<const int[4]>(adam7) : std::span<const int[4]>(whole)) {
        // Ceiling of the columns left after the first column, divided by the step. Width 37 in
        // pass 2 (first column 4, step 8) gives (37 - 4 + 7) / 8 = 5 columns: 4, 12, 20, 28, 36.
        const int columns = width > p[2] ? (width - p[2] + p[3] - 1) / p[3] : 0;
        if (columns > 0 && height > p[0])
            passes.push_back({p[0], p[1], columns});
    }
    return passes;
}

std::vector<int> RowFilterTypes(const Bytes& imageData, int width, int height, int bitsPerPixel, bool interlaced)
{
    std::vector<int> types;
    std::size_t at = 0;
    for (const PassGeometry& pass : PassesOf(width, height, interlaced)) {
        // Packed row length rounded up to whole bytes; 5 columns at 1 bit give (5 + 7) / 8 = 1
        // byte.
        const std::size_t rowBytes = (static_cast<std::size_t>(pass.Columns) * bitsPerPixel + 7) / 8;
        for (int y = pass.FirstRow; y < height; y += pass.RowStep) {
            // Truncated data records a test failure and returns the filter types read so far
            // instead of reading past the end.
            if (at >= imageData.size()) {
                ADD_FAILURE() << "image data end before the last row";
                return types;
            }
            types.push_back(imageData[at]);
            // Each stored row is one filter byte followed by rowBytes of pixel data, so both are
            // skipped.
            at += rowBytes + 1;
        }
    }
    // Any bytes left after the last row count as a failure too.
    EXPECT_EQ(at, imageData.size()) << "image data longer than the rows";
    return types;
}

PngCheckResult RunPngcheck(const Bytes& png)
{
    PngCheckResult result;
    // Without the binary, Passed stays false and the caller's check fails.
    if (!std::filesystem::exists(MOTTEL_PNGCHECK)) {
        ADD_FAILURE() << "pngcheck is not installed (" MOTTEL_PNGCHECK "); `make deps` installs it";
        return result;
    }
    // The process id together with this shared atomic counter gives each call its own file name,
    // even across threads or parallel test processes.
    static std::atomic<int> counter{0};
    const std::filesystem::path file =
        std::filesystem::temp_directory_path()
        / ("mottel-png-writer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".png");
    writeFile(file, png);
    // The path is quoted, and stderr is merged into the pipe so every message lands in Output.
    const std::string command = std::string(MOTTEL_PNGCHECK) + " -q '" + file.string() + "' 2>&1";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            result.Output += buffer;
        // Passes only on a zero status from pclose; if popen fails, Passed keeps its default
        // false.
        result.Passed = ::pclose(pipe) == 0;
    }
    std::filesystem::remove(file);
    return result;
}

QImage DecodeWithQt(const Bytes& png)
{
    QImage image;
    if (!image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"))
        return QImage();
    // Converts to one pixel format so callers can read red, green, blue and alpha the same way for
    // every colour type.
    return image.convertToFormat(QImage::Format_ARGB32);
}

TBitmap MakeTestBitmap(TPixelFormat format, int width, int height, std::uint32_t seed)
{
    Lcg random{seed};
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    const int bits = BitsPerPixelOf(format);
    // Formats of 8 bits or fewer get a palette with one entry per index value, 2^bits entries,
    // each drawn from the generator.
    if (bits <= 8) {
        TPalette palette;
        for (int i = 0; i < (1 << bits); ++i)
            palette.push_back({static_cast<std::uint8_t>(random.Next()), static_cast<std::uint8_t>(random.Next()),
                               static_cast<std::uint8_t>(random.Next()), 0});
        bitmap.SetPalette(palette);
    }
    // Sample values stay inside the palette for indexed formats (16 levels at 4 bits) and span a
    // byte otherwise.
    const int levels = bits <= 8 ? (1 << bits) : 256;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Left third: a gradient; middle: flat; right: noise.
            int v;
            // With width 37 the bands are x 0..11, 12..23 and 24..36, since 37 / 3 = 12 and 2 * 37
            // / 3 = 24.
            if (x < width / 3)
                v = (x * 7 + y * 3) % levels;
            else if (x < 2 * width / 3)
                v = (y / 4) % levels;
            else
                v = static_cast<int>(random.Next() % static_cast<std::uint32_t>(levels));
            // Sub-byte formats OR their bits into the row; 1-bit pixels go most significant bit
            // first, so x = 0 sets mask 0x80.
            switch (bits) {
            case 1:
                if (v & 1)
                    row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                break;
            // Even x fills the high nibble and odd x the low nibble.
            case 4: row[x >> 1] |= static_cast<std::uint8_t>((v & 0x0F) << ((x & 1) ? 0 : 4)); break;
            case 8: row[x] = static_cast<std::uint8_t>(v); break;
            case 16: {
                // Multiplying by 257 spreads a byte over 16 bits, and the low-nibble noise varies
                // the result: v = 10 gives 2570 to 2585, which is stored low byte first.
                const unsigned w = static_cast<unsigned>(v * 257 + (random.Next() & 0x0F)) & 0xFFFF;
                row[2 * x] = static_cast<std::uint8_t>(w);
                row[2 * x + 1] = static_cast<std::uint8_t>(w >> 8);
                break;
            }
            // The 24- and 32-bit layouts: three colour bytes per pixel, plus a fourth byte when
            // the stride is 4.
            default: {
                const int stride = bits / 8;
                row[stride * x] = static_cast<std::uint8_t>(v);
                row[stride * x + 1] = static_cast<std::uint8_t>(255 - v / 2);
                row[stride * x + 2] = static_cast<std::uint8_t>(x * 5 + y);
                if (stride == 4)
                    row[4 * x + 3] = static_cast<std::uint8_t>(random.Next()); // ignored by the writer
                break;
            }
            }
        }
    }
    return bitmap;
}

TBitmap MakeMask(int width, int height, std::uint32_t seed)
{
    Lcg random{seed};
    TBitmap mask;
    mask.SetPixelFormat(TPixelFormat::pf8bit);
    mask.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A quarter of the mask is 0, a quarter 255, and half a random byte.
            const std::uint32_t r = random.Next() % 4;
            mask.ScanLine(y)[x] = r == 0 ? 0 : r == 1 ? 255 : static_cast<std::uint8_t>(random.Next());
        }
    return mask;
}

Bytes WritePng(TDOZORUWriteStream& writer, TBitmap& bitmap)
{
    TMemoryStream stream;
    writer.WriteImage(bitmap, stream);
    return stream.Bytes();
}

int GreyOf(const Rgb& c)
{
    // The weights add up to 256, so the shift divides by 256. Pure red (255, 0, 0) gives 19635 >>
    // 8 = 76, and white gives 255.
    return (77 * c.r + 150 * c.g + 29 * c.b) >> 8;
}

} // namespace mottel::test
