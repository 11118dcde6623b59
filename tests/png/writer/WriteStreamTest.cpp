// The buffered output stream and the row deflater's own rules.

#include "png/RowDeflater.h"
#include "png/ZIDWriteStream.h"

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

int discardOutput(void*, const std::uint8_t*, std::size_t) { return 0; }

TEST(RowDeflater, OutOfRangeBufferSizesBecome32768)
{
    for (int size : {0, -5, 0x40000, 300000}) {
        RowDeflater deflater;
        ASSERT_EQ(RowDeflaterOpen(deflater, -1, size), 0);
        EXPECT_EQ(deflater.OutputBufferSize, 32768) << size;
        RowDeflaterClose(deflater);
    }
    RowDeflater deflater;
    ASSERT_EQ(RowDeflaterOpen(deflater, 9, 0x3FFFF), 0);
    EXPECT_EQ(deflater.OutputBufferSize, 0x3FFFF);
    RowDeflaterClose(deflater);
}

TEST(RowDeflater, WritingWithoutAnOpenStreamFails)
{
    RowDeflater deflater;
    deflater.Flush = discardOutput;
    const std::uint8_t data[4] = {};
    EXPECT_LT(RowDeflaterWrite(deflater, data, sizeof data), 0);
    EXPECT_LT(RowDeflaterFinish(deflater), 0);
}

} // namespace
} // namespace mottel
