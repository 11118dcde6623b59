// The adaptive filter choice against a plain reference of its rules: for every row of pictures
// of each kind, the filter the writer took must be the one the reference takes.

#include "PngTestSupport.h"

#include "png/DOZORUWriteStream.h"
#include "png/RowDeflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>

namespace mottel::test {
namespace {

// Plain per-byte filters, written from the PNG standard's definitions.
int paeth(int a, int b, int c)
{
    // Predicts from whichever of left, above and above-left lies closest to a + b - c. Ties go to
    // a, then b. For a = 10, b = 20, c = 15: p = 15, pa = 5, pb = 5, pc = 0, so c is returned.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Gives the byte that filter type subtracts at position i. a is the byte one pixel (bpp bytes) to
// the left in row, b is the byte above, and c is above-left. Type 3 floors the average of a and b,
// and type 0 or any other type predicts 0.
int predictor(int type, const Bytes& row, const Bytes& above, std::size_t i, std::size_t bpp)
{
    // Bytes of the first pixel have no left neighbour, so a and c count as zero there.
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = above[i];
    const int c = i >= bpp ? above[i - bpp] : 0;
    switch (type) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) / 2;
    case 4: return paeth(a, b, c);
    default: return 0;
    }
}

Bytes referenceFilter(int type, const Bytes& row, const Bytes& above, std::size_t bpp)
{
    // The filter type byte leads the output, so it is part of the buffer the score counts.
    Bytes out{static_cast<std::uint8_t>(type)};
    for (std::size_t i = 0; i < row.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(row[i] - predictor(type, row, above, i, bpp)));
    return out;
}

Bytes referenceUnfilter(int type, const Bytes& filtered, const Bytes& above, std::size_t bpp)
{
    // Filled left to right, so predictor reads bytes of row that are already reconstructed, which
    // Sub, Average and Paeth need.
    Bytes row(filtered.size());
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(filtered[i] + predictor(type, row, above, i, bpp));
    return row;
}

std::int64_t referenceScore(const Bytes& buffer, int pixelBits)
{
    // Counts each byte value, then sorts the counts in descending order, so counts[0..2] are the
    // three most frequent values whatever they are.
    std::array<std::uint64_t, 256> counts{};
    for (std::uint8_t b : buffer)
        ++counts[b];
    const auto distinct =
        static_cast<std::uint64_t>(std::count_if(counts.begin(), counts.end(), [](auto c) { return c > 0; }));
    std::sort(counts.begin(), counts.end(), std::greater<>());
    const std::uint64_t n = buffer.size();
    // Eight or fewer distinct values, or one value in at least 90 % of the bytes, returns -1,
    // meaning take this filter at once.
    if (distinct <= 8 || 100 * counts[0] >= 90 * n)
        return -1;
    // Fewer distinct values give a larger spread and so a higher score. Higher scores win.
    const long double spread = static_cast<long double>(n) / 1.5L / static_cast<long double>(distinct);
    if (pixelBits < 8)
        return static_cast<std::int64_t>(
            spread * 1500 + static_cast<long double>(counts[0] + counts[1]) / static_cast<long double>(n) * 1000);
    return static_cast<std::int64_t>(spread * 1000
                                     + static_cast<long double>(counts[0] + counts[1] + counts[2])
                                           / static_cast<long double>(n) * 1000);
}

int referenceChoice(const Bytes& row, const Bytes& above, int pixelBits, int workingDepth)
{
    // A working depth of 4 always keeps None, without scoring anything.
    if (workingDepth == 4)
        return 0;
    const std::size_t bpp = static_cast<std::size_t>((pixelBits + 7) / 8);
    std::int64_t best = referenceScore(referenceFilter(0, row, above, bpp), pixelBits);
    if (best == -1)
        return 0;
    // At working depths 1 and 8, None's score is doubled, so another filter must beat twice its
    // score.
    if (workingDepth == 1 || workingDepth == 8)
        best *= 2;
    int chosen = 0;
    // Types are tried in order 1 to 4. The first one scoring -1 wins at once; otherwise only a
    // strictly higher score replaces the best, so ties keep the lower type.
    for (int type = 1; type <= 4; ++type) {
        const std::int64_t score = referenceScore(referenceFilter(type, row, above, bpp), pixelBits);
        if (score == -1)
            return type;
        if (score > best) {
            best = score;
            chosen = type;
        }
    }
    return chosen;
}

TEST(AdaptiveFilterScore, FollowsTheCountsOfTheBuffer)
{
    std::uint32_t histogram[256];
    // 8 values twice and 8 once: n = 24, k = 16, three largest counts 2.
    Bytes buffer;
    for (int v = 0; v < 16; ++v) {
        buffer.push_back(static_cast<std::uint8_t>(v * 10));
        if (v < 8)
            buffer.push_back(static_cast<std::uint8_t>(v * 10));
    }
    // Trace: spread = 24 / 1.5 / 16 = 1, giving 1000 + 6 / 24 × 1000 = 1250. With 4-bit pixels it
    // is 1500 + 4 / 24 × 1000, truncated to 1666.
    EXPECT_EQ(AdaptiveFilterScore(buffer.data(), buffer.size(), 24, histogram), 1250);
    EXPECT_EQ(AdaptiveFilterScore(buffer.data(), buffer.size(), 4, histogram), 1666);
    // Eight distinct values or fewer, or one value in 90 % of the bytes: take it at once.
    const Bytes few = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8};
    EXPECT_EQ(AdaptiveFilterScore(few.data(), few.size(), 24, histogram), -1);
    // 90 of 100 bytes are zero even though 11 values occur: 100 × 90 ≥ 90 × 100 meets the limit
    // exactly.
    Bytes dominated(100, 0);
    for (int i = 0; i < 10; ++i)
        dominated[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(AdaptiveFilterScore(dominated.data(), dominated.size(), 24, histogram), -1);
}

struct AdaptiveCase {
    const char* Name;
    TPixelFormat Format;
    bool Grayscale;
    bool Mask;
    bool Interlace;
    // PixelBits can differ from the source: a 16-bit bitmap is written as 24-bit RGB.
    int PixelBits;    // of the output
    int WorkingDepth; // what weighs None
};

class AdaptiveChoice : public ::testing::TestWithParam<AdaptiveCase> {};

TEST_P(AdaptiveChoice, EveryRowTakesTheFilterOfTheRules)
{
    const AdaptiveCase& c = GetParam();
    const int width = 61, height = 40;
    TBitmap bitmap = MakeTestBitmap(c.Format, width, height, 77);
    const TBitmap mask = MakeMask(width, height, 5);
    TDOZORUWriteStream writer;
    writer.FilterMode = FilterModeAdaptive;
    writer.Grayscale = c.Grayscale;
    writer.Interlace = c.Interlace ? TPngInterlace::Adam7 : TPngInterlace::None;
    if (c.Mask)
        writer.AlphaBitmap = &mask;
    const Bytes data = inflateImageData(parseChunks(WritePng(writer, bitmap)));

    const std::size_t bpp = static_cast<std::size_t>((c.PixelBits + 7) / 8);
    std::size_t at = 0;
    int rows = 0;
    std::array<int, 5> used{};
    // Reads back each pass row by row. It checks the filter byte the writer chose against the
    // reference's choice for the unfiltered row under the same row above.
    for (const PassGeometry& pass : PassesOf(width, height, c.Interlace)) {
        // Bytes after the filter byte. For example, 61 one-bit pixels take (61 + 7) / 8 = 8 bytes,
        // and 61 RGB pixels take 183.
        const std::size_t rowBytes = (static_cast<std::size_t>(pass.Columns) * c.PixelBits + 7) / 8;
        // Every pass starts below a row of zeros, as the filters define.
        Bytes above(rowBytes, 0);
        for (int y = pass.FirstRow; y < height; y += pass.RowStep) {
            ASSERT_LE(at + 1 + rowBytes, data.size());
            const int type = data[at];
            ASSERT_LE(type, 4);
            const Bytes filtered(data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                 data.begin() + static_cast<std::ptrdiff_t>(at + 1 + rowBytes));
            const Bytes row = referenceUnfilter(type, filtered, above, bpp);
            EXPECT_EQ(type, referenceChoice(row, above, c.PixelBits, c.WorkingDepth)) << "row " << y;
            ++used[static_cast<std::size_t>(type)];
            // The next row is predicted from this unfiltered row, not from its filtered bytes.
            above = row;
            at += 1 + rowBytes;
            ++rows;
        }
    }
    // The rows must use up the inflated data exactly, with no bytes left over.
    EXPECT_EQ(at, data.size());
    EXPECT_GT(rows, 0);
    // Where None's score is not doubled, more than one filter wins somewhere in these pictures.
    if (c.WorkingDepth >= 24) {
        EXPECT_GE(std::count_if(used.begin(), used.end(), [](int n) { return n > 0; }), 2);
    }
}

// GreyAlphaFrom24 writes 16-bit pixels but weighs None as depth 8. At depth 4 (Palette4) the
// reference expects None in every row.
const AdaptiveCase adaptiveCases[] = {
    {"Rgb24", TPixelFormat::pf24bit, false, false, false, 24, 24},
    {"Rgb24Interlaced", TPixelFormat::pf24bit, false, false, true, 24, 24},
    {"Rgba32", TPixelFormat::pf32bit, false, true, false, 32, 32},
    {"Rgb16", TPixelFormat::pf16bit, false, false, false, 24, 24},
    {"GreyFrom24", TPixelFormat::pf24bit, true, false, false, 8, 8},
    {"GreyAlphaFrom24", TPixelFormat::pf24bit, true, true, true, 16, 8},
    {"Palette8", TPixelFormat::pf8bit, false, false, false, 8, 8},
    {"Palette4", TPixelFormat::pf4bit, false, false, false, 4, 4},
    {"Palette1", TPixelFormat::pf1bit, false, false, false, 1, 1},
    {"Grey1Interlaced", TPixelFormat::pf1bit, true, false, true, 1, 1},
};

INSTANTIATE_TEST_SUITE_P(Pictures, AdaptiveChoice, ::testing::ValuesIn(adaptiveCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
} // namespace mottel::test
