#include "png/RowInflater.h"
#include "png/SFunc.h"

#include "support/PngChunks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace mottel {
namespace {

using test::Bytes;
using test::operator+;

TEST(SFunc, RowBytesIsTheBitmapRowPaddedToFourBytes)
{
    EXPECT_EQ(RowBytes(3, 24), 12u);
    EXPECT_EQ(RowBytes(1, 1), 4u);
    EXPECT_EQ(RowBytes(33, 1), 8u);
    EXPECT_EQ(RowBytes(0, 8), 0u);
}

TEST(SFunc, NearestPaletteIndexTakesAnExactMatchAtOnceAndTheFirstOfEquals)
{
    const TPalette palette{{255, 0, 0, 0}, {0, 0, 255, 0}, {0, 0, 255, 0}};
    EXPECT_EQ(NearestPaletteIndex(palette, 0xFF0000), 1); // pure blue
    EXPECT_EQ(NearestPaletteIndex(palette, 0xF00000), 1); // nearest, two at the same distance
    EXPECT_EQ(NearestPaletteIndex(palette, 0x0000F0), 0);
    EXPECT_EQ(NearestPaletteIndex({}, 0), -1);
}

TEST(SFunc, PaletteTablesAndColourValues)
{
    TPaletteTable table{};
    EXPECT_EQ(GreyRamp(table, 1), 2);
    EXPECT_EQ(table[1].Red, 255);
    EXPECT_EQ(GreyRamp(table, 2), 4);
    EXPECT_EQ(table[2].Green, 170);
    EXPECT_EQ(GreyRamp(table, 4), 16);
    EXPECT_EQ(table[15].Blue, 255);
    EXPECT_EQ(GreyRamp(table, 16), 256);
    EXPECT_EQ(table[200].Red, 200);

    table[0] = {3, 2, 1, 0}; // blue, green, red
    const TPalette palette = MakePalette(table, 2);
    ASSERT_EQ(palette.size(), 2u);
    EXPECT_EQ(palette[0], (TPaletteEntry{1, 2, 3, 0}));
    EXPECT_EQ(PaletteColorAt(palette, 0), 0x030201);
    EXPECT_EQ(PaletteColorAt(palette, 2), -1);
    EXPECT_EQ(PaletteColorAt(palette, -1), -1);

    TPaletteTable back{};
    EXPECT_EQ(PaletteToTable(TPalette(300), back), 256);
    EXPECT_EQ(PaletteToTable(palette, back), 2);
    EXPECT_EQ(back[0].Red, 1);
    EXPECT_EQ(back[0].Blue, 3);
}

TEST(SFunc, PixelFormatsAndTheirBits)
{
    for (int bits : {1, 4, 8, 15, 16, 24, 32})
        EXPECT_EQ(BitsOfPixelFormat(PixelFormatOfBits(bits)), bits);
    EXPECT_EQ(PixelFormatOfBits(2), TPixelFormat::pf24bit);
    EXPECT_EQ(PixelFormatOfBits(0), TPixelFormat::pf24bit);
}

// Every filter, every pixel width, lengths shorter and longer than a pixel: the kernels chosen
// for the pixel size and the byte-by-byte reference give the same row.
TEST(RowUnfilter, KernelsMatchTheReference)
{
    std::mt19937 random(1234);
    for (int bits : {1, 2, 4, 8, 16, 24, 32, 48, 64}) {
        const int bytesPerPixel = (bits + 7) / 8;
        const TRowUnfilter unfilter(bits);
        for (std::size_t length : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 16u, 31u, 100u, 1001u}) {
            for (std::uint8_t filter = 0; filter <= 4; ++filter) {
                Bytes current(length);
                Bytes previous(length);
                for (auto& b : current)
                    b = static_cast<std::uint8_t>(random());
                for (auto& b : previous)
                    b = static_cast<std::uint8_t>(random());
                Bytes expected = current;
                ASSERT_EQ(UnfilterRowReference(filter, expected.data(), previous.data(), length, bytesPerPixel), 0);
                ASSERT_TRUE(unfilter(filter, current.data(), previous.data(), length));
                EXPECT_EQ(current, expected) << "bits " << bits << ", length " << length << ", filter " << int(filter);
            }
        }
    }
}

// Serves compressed bytes in small pieces, as consecutive chunks would.
struct PieceSource {
    Bytes data;
    std::size_t at = 0;
    std::size_t piece = 7;

    bool next(const std::uint8_t*& bytes, std::size_t& count)
    {
        if (at >= data.size())
            return false;
        count = std::min(piece, data.size() - at);
        bytes = data.data() + at;
        at += count;
        return true;
    }
};

struct InflaterFixture {
    PieceSource source;
    TRowInflater inflater;

    // Rows of rowBytes bytes (the filter byte not among them) of pixels of bits.
    InflaterFixture(const Bytes& compressed, std::size_t rowBytes, int bits)
        : source{compressed}, inflater(bits, rowBytes, [this](const std::uint8_t*& bytes, std::size_t& count) {
              return source.next(bytes, count);
          })
    {
        inflater.BeginPass(rowBytes);
    }
};

TEST(RowInflater, ReadsRowsAcrossRefillsAndUnfiltersThem)
{
    // Two rows of two RGB pixels: None, then Sub.
    const Bytes raw{0, 10, 20, 30, 40, 50, 60, 1, 1, 2, 3, 1, 1, 1};
    InflaterFixture f(test::zlibCompress(raw), 6, 24);
    const std::uint8_t* row = f.inflater.ReadRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Bytes(row, row + 6), (Bytes{10, 20, 30, 40, 50, 60}));
    row = f.inflater.ReadRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Bytes(row, row + 6), (Bytes{1, 2, 3, 2, 3, 4}));
    // Nothing more in the stream: asking for another row fails.
    EXPECT_EQ(f.inflater.ReadRow(), nullptr);
}

TEST(RowInflater, EachPassStartsBelowARowOfZeros)
{
    // Up throughout: two rows of two bytes, then a pass of two rows of one byte.
    const Bytes raw{2, 5, 6, 2, 1, 1, 2, 7, 2, 3};
    InflaterFixture f(test::zlibCompress(raw), 2, 8);
    std::vector<Bytes> rows;
    for (std::size_t length : {2u, 2u, 0u, 1u, 1u}) {
        if (length == 0) {
            f.inflater.BeginPass(1);
            continue;
        }
        const std::uint8_t* row = f.inflater.ReadRow();
        ASSERT_NE(row, nullptr);
        rows.emplace_back(row, row + length);
    }
    EXPECT_EQ(rows, (std::vector<Bytes>{{5, 6}, {6, 7}, {7}, {10}}));
}

TEST(RowInflater, FilterTypeFiveFailsTheRow)
{
    InflaterFixture f(test::zlibCompress({5, 1, 2, 3}), 3, 8);
    EXPECT_EQ(f.inflater.ReadRow(), nullptr);
}

TEST(RowInflater, DamagedOrShortDataFailWithoutHanging)
{
    const Bytes good = test::zlibCompress(Bytes(100, 0));
    Bytes truncated(good.begin(), good.begin() + good.size() / 2);
    Bytes damaged = good;
    damaged[0] = 0x78;
    damaged[1] = 0x00; // header check bits wrong
    // A stream asking for a preset dictionary (FDICT set, header check valid).
    const Bytes wantsDictionary{0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    for (const Bytes& data : {truncated, damaged, wantsDictionary}) {
        InflaterFixture f(data, 99, 8);
        EXPECT_EQ(f.inflater.ReadRow(), nullptr);
    }
}

TEST(RowInflater, ResetStartsANewStream)
{
    const Bytes raw{0, 7, 8, 9};
    InflaterFixture f(test::zlibCompress(raw) + test::zlibCompress(raw), 3, 8);
    ASSERT_NE(f.inflater.ReadRow(), nullptr);
    // The first stream's remaining input (its checksum) is dropped with the reset.
    f.source.at = f.source.data.size() / 2;
    f.inflater.Reset();
    const std::uint8_t* row = f.inflater.ReadRow();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Bytes(row, row + 3), (Bytes{7, 8, 9}));
}

} // namespace
} // namespace mottel
