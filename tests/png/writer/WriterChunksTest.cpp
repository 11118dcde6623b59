// The writer's exact output: chunk order and contents, IDAT splitting, and the edge cases of
// its colour types and ancillary chunks.

#include "PngTestSupport.h"

#include "platform/Stream.h"
#include "png/DOZORU.h"
#include "png/DOZORUWriteStream.h"
#include "png/EDOZORU.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mottel::test {
namespace {

// Writes the bitmap to memory and splits the bytes into chunks, for tests that only inspect chunk
// structure.
std::vector<PngChunk> writeChunks(TDOZORUWriteStream& writer, TBitmap& bitmap)
{
    return parseChunks(WritePng(writer, bitmap));
}

TEST(WriterChunks, DefaultTwentyFourBitSaveHasTheFixedChunkSetInOrder)
{
    TBitmap source = MakeTestBitmap(TPixelFormat::pf24bit, 300, 200, 5);
    TDOZORU picture;
    picture.Assign(source);
    // Reading the clock before and after the save brackets the time the tIME chunk must carry.
    const TPngTimeStamp before = CurrentPngTime();
    TMemoryStream stream;
    picture.SaveToStream(stream);
    const TPngTimeStamp after = CurrentPngTime();

    const std::vector<PngChunk> chunks = parseChunks(stream.Bytes());
    std::vector<std::string> types = chunkTypes(chunks);
    // The five fixed chunks, at least one IDAT and IEND make at least seven.
    ASSERT_GE(types.size(), 7u);
    const std::vector<std::string> head(types.begin(), types.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tpNG", "gAMA"}));
    for (std::size_t i = 5; i + 1 < types.size(); ++i)
        EXPECT_EQ(types[i], "IDAT");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_TRUE(chunks.back().Data.empty());

    // IHDR: width 300 (bytes 1, 44), height 200, bit depth 8, colour type 2, and zero compression,
    // filter and interlace.
    EXPECT_EQ(chunks[0].Data, (Bytes{0, 0, 1, 44, 0, 0, 0, 200, 8, 2, 0, 0, 0}));
    EXPECT_EQ(chunks[2].Data, textData("Software", "DOZORU ver 3.4"));
    EXPECT_EQ(chunks[3].Data, (Bytes{'Z', 'I', 'D', '3', 0, 0, 0, 0}));
    // gAMA holds gamma times 100000 as a big-endian 32-bit value.
    EXPECT_EQ(chunks[4].Data, (Bytes{0, 0, 0xB1, 0x8F})); // 45455

    // The time of the save, in UTC.
    const Bytes& time = chunks[1].Data;
    ASSERT_EQ(time.size(), 7u);
    // Builds the same seven-byte layout as tIME: big-endian year, then month, day, hour, minute,
    // second.
    const auto stamp = [](const TPngTimeStamp& t) {
        return Bytes{static_cast<std::uint8_t>(t.Year >> 8),
                     static_cast<std::uint8_t>(t.Year),
                     t.Month,
                     t.Day,
                     t.Hour,
                     t.Minute,
                     t.Second};
    };
    // Vectors compare byte by byte. The most significant field comes first, so byte order matches
    // time order and the written stamp must fall between the two readings.
    EXPECT_GE(time, stamp(before));
    EXPECT_LE(time, stamp(after));

    // IDAT chunks of 32768 bytes but the last; every row unfiltered.
    std::vector<const PngChunk*> idats;
    for (const PngChunk& c : chunks)
        if (c.Type == "IDAT")
            idats.push_back(&c);
    ASSERT_GE(idats.size(), 2u);
    // With default settings every IDAT but the last holds exactly 32768 bytes.
    for (std::size_t i = 0; i + 1 < idats.size(); ++i)
        EXPECT_EQ(idats[i]->Data.size(), 32768u);
    EXPECT_GT(idats.back()->Data.size(), 0u);
    EXPECT_LE(idats.back()->Data.size(), 32768u);
    // The default save leaves every row with filter type 0.
    for (int filter : RowFilterTypes(inflateImageData(chunks), 300, 200, 24, false))
        ASSERT_EQ(filter, 0);
}

TEST(WriterChunks, EveryIdatButTheLastHoldsExactlyIdatSizeBytes)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 160, 120, 8);
    // 256 and 100000 are the two ends of the accepted range. 100000 can exceed the whole
    // compressed stream, in which case the single IDAT only has to be non-empty and no larger.
    for (int size : {256, 1000, 32768, 100000}) {
        TDOZORUWriteStream writer;
        writer.SetIDATSize(size);
        const std::vector<PngChunk> chunks = writeChunks(writer, bitmap);
        std::vector<std::size_t> sizes;
        for (const PngChunk& c : chunks)
            if (c.Type == "IDAT")
                sizes.push_back(c.Data.size());
        ASSERT_FALSE(sizes.empty());
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], static_cast<std::size_t>(size)) << "IDATSize " << size;
        EXPECT_GT(sizes.back(), 0u);
        EXPECT_LE(sizes.back(), static_cast<std::size_t>(size));
        // The inflated size stays the same whatever the split: 120 rows of 160 * 3 + 1 filter
        // byte, 57720 bytes.
        EXPECT_EQ(inflateImageData(chunks).size(), 120u * (160 * 3 + 1));
    }
}

TEST(WriterChunks, IdatSizeOutsideItsRangeIsRefusedAndKeepsTheOldValue)
{
    TDOZORUWriteStream writer;
    writer.SetIDATSize(256);
    // Both ends of the range are accepted; the last one, 100000, must survive every refused call
    // below.
    writer.SetIDATSize(100000);
    // One past each bound, zero and a negative value must all throw.
    for (int size : {255, 100001, 0, -1}) {
        try {
            writer.SetIDATSize(size);
            ADD_FAILURE() << size << " accepted";
        } catch (const EDOZORU& e) {
            EXPECT_STREQ(e.what(), "Write PNG Param: Err IDAT Size(min:256  max:100000)");
        }
        EXPECT_EQ(writer.IDATSize(), 100000);
    }
}

TEST(WriterChunks, EveryAncillaryChunkInItsPlace)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf8bit, 20, 10, 3);
    // A leap day with second 60 is accepted and written as given (2024 is 0x07E8).
    const TPngTimeStamp stamp{2024, 2, 29, 23, 59, 60};
    const TPngChromaticities white{31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    const TPngGifControl gif{2, 1, {0x01, 0x02}};
    TDOZORUWriteStream writer;
    // Turning off the current time makes the writer use the TimeStamp given.
    writer.UseCurrentTime = false;
    writer.TimeStamp = &stamp;
    writer.Comment = "a comment";
    writer.GifControl = &gif;
    writer.Gamma = 0.45455;
    writer.Chromaticities = &white;
    // The lowest byte comes first in sBIT, so 0x060708 is written as 8, 7, 6.
    writer.SignificantBits = 0x060708;
    writer.BackgroundColor = PaletteIndexFlag | 7;
    // A transparent palette index writes tRNS entries up to that index: opaque before it, 0 at
    // index 2.
    writer.TransparentColor = PaletteIndexFlag | 2;
    writer.PhysUnit = TPngPhysUnit::Inch;
    writer.PhysX = 96;
    writer.PhysY = 72;
    const std::vector<PngChunk> chunks = writeChunks(writer, bitmap);
    // The comment's tEXt comes before the second tEXt, and PLTE sits between sBIT and bKGD.
    EXPECT_EQ(chunkTypes(chunks),
              (std::vector<std::string>{"IHDR", "tIME", "tEXt", "tEXt", "tpNG", "gIFg", "gAMA", "cHRM", "sBIT", "PLTE",
                                        "bKGD", "tRNS", "pHYs", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].Data, (Bytes{0x07, 0xE8, 2, 29, 23, 59, 60}));
    EXPECT_EQ(chunks[2].Data, textData("Comment", "a comment"));
    EXPECT_EQ(chunks[5].Data, (Bytes{2, 1, 0x01, 0x02}));
    // cHRM holds eight big-endian 32-bit values: the first (31270) at offset 0 and the last (6000)
    // at offset 28.
    EXPECT_EQ(chunks[7].Data.size(), 32u);
    EXPECT_EQ(bigEndian32(&chunks[7].Data[0]), 31270u);
    EXPECT_EQ(bigEndian32(&chunks[7].Data[28]), 6000u);
    EXPECT_EQ(chunks[8].Data, (Bytes{8, 7, 6}));
    // 8-bit palette output writes all 256 entries, three bytes each; entry 5's green byte is at
    // offset 16.
    EXPECT_EQ(chunks[9].Data.size(), 256u * 3);
    EXPECT_EQ(chunks[9].Data[3 * 5 + 1], bitmap.Palette()[5].Green);
    EXPECT_EQ(chunks[10].Data, (Bytes{7}));
    EXPECT_EQ(chunks[11].Data, (Bytes{255, 255, 0}));
    // 96 and 72 pixels per inch, as pixels per metre.
    EXPECT_EQ(chunks[12].Data, (Bytes{0, 0, 0x0E, 0xC3, 0, 0, 0x0B, 0x12, 1}));
    // The same settings are also written a second time and checked for structure by pngcheck.
    const PngCheckResult check = RunPngcheck(WritePng(writer, bitmap));
    EXPECT_TRUE(check.Passed) << check.Output;
}

// One case of the table below: a source, a few settings, and the chunks that must or must not
// appear with their data.
struct ChunkCase {
    std::string Name;
    TPixelFormat Format;
    bool Grayscale = false;
    // NoColor means no background or transparency was requested.
    std::int32_t Background = NoColor;
    std::int32_t Transparent = NoColor;
    std::int32_t SignificantBits = 0;
    // Any other width attaches a mask built at that width; a width unlike the bitmap's 12 tests
    // how a mismatch is handled.
    int MaskWidth = 0; // 0: no mask
    TPixelFormat MaskFormat = TPixelFormat::pf8bit;
    // Expected colour type, compared with IHDR byte 9.
    int ColorType = 0;
    // Chunks that must appear, each with its exact data; Absent lists chunk types that must not
    // appear at all.
    std::vector<std::pair<std::string, Bytes>> Present = {};
    std::vector<std::string> Absent = {};
};

class WriterChunkCases : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(WriterChunkCases, WritesTheChunksOfItsColourType)
{
    const ChunkCase& c = GetParam();
    // Every case writes a 12 x 6 picture from the same seed.
    TBitmap bitmap = MakeTestBitmap(c.Format, 12, 6, 21);
    if (c.Format == TPixelFormat::pf4bit || c.Format == TPixelFormat::pf8bit) {
        // Entry 3 is pure blue and no other entry comes near it.
        TPalette palette = bitmap.Palette();
        for (auto& e : palette)
            e.Blue = 0;
        palette[3] = {0, 0, 255, 0};
        bitmap.SetPalette(palette);
    }
    // A mask is always built, with width at least 1, but it is only attached when MaskWidth is
    // set. Its format is then overwritten so a wrong mask format can be tested.
    TBitmap mask = MakeMask(c.MaskWidth > 0 ? c.MaskWidth : 1, 6, 4);
    mask.SetPixelFormat(c.MaskFormat);
    TDOZORUWriteStream writer;
    writer.Grayscale = c.Grayscale;
    writer.BackgroundColor = c.Background;
    writer.TransparentColor = c.Transparent;
    writer.SignificantBits = c.SignificantBits;
    if (c.MaskWidth > 0)
        writer.AlphaBitmap = &mask;
    const Bytes png = WritePng(writer, bitmap);
    const std::vector<PngChunk> chunks = parseChunks(png);
    ASSERT_FALSE(chunks.empty());
    // Byte 9 of IHDR is the colour type.
    EXPECT_EQ(chunks[0].Data[9], c.ColorType);
    for (const auto& [type, data] : c.Present) {
        const PngChunk* chunk = findChunk(chunks, type);
        ASSERT_NE(chunk, nullptr) << type;
        EXPECT_EQ(chunk->Data, data) << type;
    }
    for (const std::string& type : c.Absent)
        EXPECT_EQ(findChunk(chunks, type), nullptr) << type;
    const PngCheckResult check = RunPngcheck(png);
    EXPECT_TRUE(check.Passed) << check.Output;
}

// sBIT follows the source's channel sizes (5,5,5 or 5,6,5), plus 8 for a mask's alpha. A zero byte
// in SignificantBits drops sBIT entirely. RGB colours are read as 0x00BBGGRR: 0x00FF8001 gives red
// 1, green 0x80, blue 0xFF as 16-bit samples. Colours on palette output pick the nearest entry,
// here the blue entry 3. Indexes past the palette write no chunk, and grey output converts colours
// through GreyOf. A mask of the wrong width or format gives colour type 2, and palette or 4-bit
// grey output never takes alpha.
const ChunkCase chunkCases[] = {
    {.Name = "FifteenBitsHaveFiveSignificantBitsEach",
     .Format = TPixelFormat::pf15bit,
     .ColorType = 2,
     .Present = {{"sBIT", {5, 5, 5}}}},
    {.Name = "SixteenBitsHaveSixGreenBits",
     .Format = TPixelFormat::pf16bit,
     .ColorType = 2,
     .Present = {{"sBIT", {5, 6, 5}}}},
    {.Name = "SixteenBitsWithMaskAddEightAlphaBits",
     .Format = TPixelFormat::pf16bit,
     .MaskWidth = 12,
     .ColorType = 6,
     .Present = {{"sBIT", {5, 6, 5, 8}}}},
    {.Name = "GreyOutputHasNoSignificantBits",
     .Format = TPixelFormat::pf16bit,
     .Grayscale = true,
     .ColorType = 0,
     .Absent = {"sBIT", "PLTE"}},
    {.Name = "SignificantBitsOfZeroAreLeftOut",
     .Format = TPixelFormat::pf24bit,
     .SignificantBits = 0x000808,
     .ColorType = 2,
     .Absent = {"sBIT"}},
    {.Name = "PaletteIndexThreeIsTheTransparentOne",
     .Format = TPixelFormat::pf4bit,
     .Transparent = PaletteIndexFlag | 3,
     .ColorType = 3,
     .Present = {{"tRNS", {255, 255, 255, 0}}}},
    {.Name = "NearestPaletteEntryForAColour",
     .Format = TPixelFormat::pf8bit,
     .Background = 0x00F00000,
     .Transparent = 0x00FF0000,
     .ColorType = 3,
     .Present = {{"bKGD", {3}}, {"tRNS", {255, 255, 255, 0}}}},
    {.Name = "IndexPastThePaletteWritesNoChunk",
     .Format = TPixelFormat::pf4bit,
     .Background = PaletteIndexFlag | 16,
     .Transparent = PaletteIndexFlag | 200,
     .ColorType = 3,
     .Absent = {"bKGD", "tRNS"}},
    {.Name = "RgbBackgroundAndTransparencyAsSixteenBitSamples",
     .Format = TPixelFormat::pf24bit,
     .Background = 0x00030201,
     .Transparent = 0x00FF8001,
     .ColorType = 2,
     .Present = {{"bKGD", {0, 1, 0, 2, 0, 3}}, {"tRNS", {0, 1, 0, 0x80, 0, 0xFF}}}},
    {.Name = "GreyLevelsOfTheColours",
     .Format = TPixelFormat::pf24bit,
     .Grayscale = true,
     .Background = 0x00FFFFFF,
     .Transparent = 0x000000FF,
     .ColorType = 0,
     .Present = {{"bKGD", {0, 255}}, {"tRNS", {0, 76}}}},
    {.Name = "AlphaChannelLeavesNoRoomForTransparency",
     .Format = TPixelFormat::pf32bit,
     .Transparent = 0x00FFFFFF,
     .MaskWidth = 12,
     .ColorType = 6,
     .Absent = {"tRNS"}},
    {.Name = "MaskOfAnotherWidthIsIgnored", .Format = TPixelFormat::pf24bit, .MaskWidth = 11, .ColorType = 2},
    {.Name = "MaskOfAnotherFormatIsIgnored",
     .Format = TPixelFormat::pf32bit,
     .MaskWidth = 12,
     .MaskFormat = TPixelFormat::pf24bit,
     .ColorType = 2},
    {.Name = "PaletteOutputNeverCarriesAlpha", .Format = TPixelFormat::pf8bit, .MaskWidth = 12, .ColorType = 3},
    {.Name = "FourBitGreyNeverCarriesAlpha",
     .Format = TPixelFormat::pf4bit,
     .Grayscale = true,
     .MaskWidth = 12,
     .ColorType = 0},
    {.Name = "EightBitGreyWithMaskHasAlpha",
     .Format = TPixelFormat::pf8bit,
     .Grayscale = true,
     .MaskWidth = 12,
     .ColorType = 4},
};

// Each instance is named by its case's Name, so names must be valid, unique test identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, WriterChunkCases, ::testing::ValuesIn(chunkCases),
                         [](const auto& info) { return info.param.Name; });

// With white as entry 0 and black as entry 1, a set bit means black, while 1-bit grey treats 1 as
// white. The written bytes must therefore be the bitwise inverse of the source bytes.
TEST(WriterChunks, OneBitGreyWithALightFirstEntryInvertsEveryByte)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf1bit, 21, 5, 2);
    bitmap.SetPalette({{255, 255, 255, 0}, {0, 0, 0, 0}});
    TDOZORUWriteStream writer;
    writer.Grayscale = true;
    const Bytes data = inflateImageData(writeChunks(writer, bitmap));
    // Width 21 packs into 3 bytes per row, plus the filter byte: 5 rows of 4 bytes. Whole bytes
    // are compared, so the 3 padding bits at the end of each row are inverted too.
    ASSERT_EQ(data.size(), 5u * 4);
    for (int y = 0; y < 5; ++y)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(data[static_cast<std::size_t>(y * 4 + 1 + i)], static_cast<std::uint8_t>(~bitmap.ScanLine(y)[i]));
}

TEST(WriterChunks, InterlacedSinglePixelWritesOnlyTheFirstPass)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 1, 1, 2);
    TDOZORUWriteStream writer;
    writer.Interlace = TPngInterlace::Adam7;
    const Bytes data = inflateImageData(writeChunks(writer, bitmap));
    const std::uint8_t* p = bitmap.ScanLine(0);
    // Only the first Adam7 pass holds the single pixel: a filter byte, then the colour, whose
    // source bytes are read in reverse order.
    EXPECT_EQ(data, (Bytes{0, p[2], p[1], p[0]}));
}

TEST(WriterChunks, TimeStampsOutsideTheCalendarWriteNoTime)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 4, 4, 2);
    // Month 13, second 61, year 0 and day 32 each fall outside the calendar; second 60 is accepted
    // in an earlier test.
    for (const TPngTimeStamp& stamp : {TPngTimeStamp{2020, 13, 1, 0, 0, 0}, TPngTimeStamp{2020, 1, 1, 0, 0, 61},
                                       TPngTimeStamp{0, 1, 1, 0, 0, 0}, TPngTimeStamp{2020, 1, 32, 0, 0, 0}}) {
        TDOZORUWriteStream writer;
        writer.UseCurrentTime = false;
        writer.TimeStamp = &stamp;
        EXPECT_EQ(findChunk(writeChunks(writer, bitmap), "tIME"), nullptr);
    }
    // With the current time off and no stamp given, no tIME is written either.
    TDOZORUWriteStream writer;
    writer.UseCurrentTime = false;
    EXPECT_EQ(findChunk(writeChunks(writer, bitmap), "tIME"), nullptr);
}

TEST(WriterChunks, PhysicalSizeInEveryUnit)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 4, 4, 2);
    // Inches convert to pixels per metre: 96 gives 3779 (0x0EC3) with unit byte 1. Metre values
    // pass through unchanged, and TPngPhysUnit::None writes the raw numbers with unit byte 0. A
    // zero or negative value writes no pHYs, and so does 2147483647 inches, which no longer fits
    // 32 bits once converted.
    const struct {
        TPngPhysUnit Unit;
        std::int32_t X, Y;
        Bytes Want; // empty: no pHYs
    } cases[] = {
        {TPngPhysUnit::Inch, 96, 96, {0, 0, 0x0E, 0xC3, 0, 0, 0x0E, 0xC3, 1}},
        {TPngPhysUnit::Metre, 2835, 2834, {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x12, 1}},
        {TPngPhysUnit::None, 1, 2, {0, 0, 0, 1, 0, 0, 0, 2, 0}},
        {TPngPhysUnit::Metre, 0, 2834, {}},
        {TPngPhysUnit::Metre, 2834, -1, {}},
        {TPngPhysUnit::Inch, 96, 2147483647, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("unit " + std::to_string(static_cast<int>(c.Unit)) + ", " + std::to_string(c.X) + " x "
                     + std::to_string(c.Y));
        TDOZORUWriteStream writer;
        writer.PhysUnit = c.Unit;
        writer.PhysX = c.X;
        writer.PhysY = c.Y;
        const std::vector<PngChunk> chunks = writeChunks(writer, bitmap);
        const PngChunk* phys = findChunk(chunks, "pHYs");
        if (c.Want.empty()) {
            EXPECT_EQ(phys, nullptr);
        } else {
            ASSERT_NE(phys, nullptr);
            EXPECT_EQ(phys->Data, c.Want);
        }
    }
}

TEST(WriterChunks, EmptyCommentWritesNoCommentText)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 4, 4, 2);
    TDOZORUWriteStream writer;
    writer.Comment = "";
    const std::vector<PngChunk> chunks = writeChunks(writer, bitmap);
    int texts = 0;
    for (const PngChunk& c : chunks)
        texts += c.Type == "tEXt";
    // Only the one remaining tEXt chunk is written.
    EXPECT_EQ(texts, 1);
}

TEST(WriterChunks, AnEmptyBitmapIsRefusedBeforeAnythingIsWritten)
{
    TBitmap empty;
    TDOZORUWriteStream writer;
    TMemoryStream stream;
    try {
        // The empty bitmap must throw before any byte reaches the stream, which the size check
        // below confirms.
        writer.WriteImage(empty, stream);
        ADD_FAILURE() << "an empty picture was written";
    } catch (const EDOZORU& e) {
        EXPECT_STREQ(e.what(), "Write Image (PNG): Empty Image");
    }
    EXPECT_EQ(stream.Size(), 0);
}

TEST(WriterChunks, ProgressRunsFromStartToEndThroughTheBitmap)
{
    TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 10, 50, 2);
    std::vector<std::pair<TProgressStage, int>> reports;
    bitmap.OnProgress = [&](TGraphic& sender, TProgressStage stage, int percent, bool, const TRect&,
                            const std::string&) {
        EXPECT_EQ(&sender, &bitmap);
        reports.emplace_back(stage, percent);
    };
    TDOZORUWriteStream writer;
    WritePng(writer, bitmap);
    // Starting and ending reports plus at least two running ones.
    ASSERT_GE(reports.size(), 4u);
    EXPECT_EQ(reports.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(reports.back(), std::make_pair(TProgressStage::psEnding, 100));
    // Reports in between are all psRunning, with percentages that strictly rise.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].first, TProgressStage::psRunning);
        EXPECT_GT(reports[i].second, reports[i - 1].second);
    }
}

} // namespace
} // namespace mottel::test
