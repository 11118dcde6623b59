// The buffered output stream and the row deflater's own rules.

#include "png/RowDeflater.h"
#include "png/ZIDWriteStream.h"

#include "PngTestSupport.h"

#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace mottel {
namespace {

// Records the size of every write that reaches the target.
class RecordingStream : public TMemoryStream {
public:
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        Writes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<std::size_t> Writes;
};

class PlainWriteStream : public TZIDCustomWriteStream {};

TEST(WriteStream, LargeBlocksBypassTheBufferAfterWritingItOut)
{
    const std::vector<std::uint8_t> block(65520, 7);
    RecordingStream target;
    PlainWriteStream stream;
    stream.BeginWrite(target);
    stream.WriteLongBE(0x01020304);
    stream.WriteBuffer(block.data(), 65520);
    EXPECT_EQ(target.Writes, (std::vector<std::size_t>{4, 65520}));

    // One byte less joins the held bytes in the buffer.
    RecordingStream second;
    stream.BeginWrite(second);
    stream.WriteLongBE(0x01020304);
    stream.WriteBuffer(block.data(), 65519);
    EXPECT_TRUE(second.Writes.empty());
    EXPECT_EQ(stream.BufferedBytes(), 65523u);
    stream.FlushBuffer();
    EXPECT_EQ(second.Writes, (std::vector<std::size_t>{65523}));
    EXPECT_EQ(second.Bytes()[0], 1);
    EXPECT_EQ(second.Bytes()[3], 4);
}

TEST(WriteStream, AnEmptyWriteStopsEveryLaterWrite)
{
    TMemoryStream target;
    PlainWriteStream stream;
    stream.BeginWrite(target);
    const std::uint8_t byte = 1;
    stream.WriteBuffer(&byte, 0);
    EXPECT_TRUE(stream.Stopped);
    stream.WriteBuffer(&byte, 1);
    stream.WriteLongBE(5);
    stream.FlushBuffer();
    EXPECT_TRUE(target.Bytes().empty());
}

TEST(RowDeflater, OutOfRangeBufferSizesBecome32768)
{
    const auto discard = [](const std::uint8_t*, std::size_t) { return 0; };
    for (int size : {0, -5, 0x40000, 300000})
        EXPECT_EQ(TRowDeflater(-1, size, discard, {}, 16).OutputBufferSize(), 32768) << size;
    EXPECT_EQ(TRowDeflater(9, 0x3FFFF, discard, {}, 16).OutputBufferSize(), 0x3FFFF);
}

// Every full buffer goes out as it fills, the rest at the end, and together they inflate to the
// rows with their filter bytes.
TEST(RowDeflater, HandsOverFullBuffersAndTheRestAtTheEnd)
{
    std::vector<test::PngChunk> pieces;
    TRowDeflater deflater(
        0, 256,
        [&](const std::uint8_t* data, std::size_t count) {
            pieces.push_back({"IDAT", test::Bytes(data, data + count)});
            return 0;
        },
        {8, FilterModeNone, 8}, 100);
    deflater.BeginPass(100);
    test::Bytes rows;
    for (int y = 0; y < 10; ++y) {
        rows.push_back(pfNone);
        for (int x = 0; x < 100; ++x) {
            deflater.Row()[x] = static_cast<std::uint8_t>(x * 7 + y);
            rows.push_back(deflater.Row()[x]);
        }
        ASSERT_GE(deflater.WriteRow(), 0);
    }
    ASSERT_EQ(deflater.Finish(), 0);
    ASSERT_GT(pieces.size(), 2u);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_EQ(pieces[i].Data.size(), 256u);
    EXPECT_LE(pieces.back().Data.size(), 256u);
    EXPECT_EQ(test::inflateImageData(pieces), rows);
}

// An output that refuses a full buffer ends the writing with its own code.
TEST(RowDeflater, AnOutputErrorEndsTheWriting)
{
    constexpr std::size_t length = 70000;
    TRowDeflater deflater(
        1, 256, [](const std::uint8_t*, std::size_t) { return 7; }, {8, FilterModeNone, 8}, length);
    deflater.BeginPass(length);
    // Noise, which compresses to more than the buffer holds before the row ends.
    std::uint32_t state = 99;
    for (std::size_t x = 0; x < length; ++x) {
        state = state * 1103515245u + 12345u;
        deflater.Row()[x] = static_cast<std::uint8_t>(state >> 24);
    }
    EXPECT_EQ(deflater.WriteRow(), 7);
    EXPECT_EQ(deflater.Finish(), 7);
}

} // namespace
} // namespace mottel
