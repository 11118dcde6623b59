/*
 * Tests TZIDCustomReadStream, each parameterised case running once over a memory stream and once
 * over a temporary file. open builds the source for the parameter and leaves it at a chosen start;
 * TearDown closes it and deletes any file. The cases check that reads stop at the limit and set
 * EndOfData, that a zero-length read sets Stopped, how Consumed counts, MacBinary skipping,
 * refills inside single numbers and that EndRead leaves the source just after the last byte taken.
 * One more test walks TProgressCounter through three sections.
 */
#include "png/ZIDReadStream.h"

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace mottel {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class SourceKind { Memory, File };

// i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so bytes 256 apart always
// differ and a read that lands at a wrong offset shows up.
Bytes patterned(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

std::uint32_t be32At(const Bytes& bytes, std::size_t at)
{
    // bytes[at] is widened to 32 bits before the shift by 24; the other bytes fit in an int at
    // their shifts.
    return (std::uint32_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

class ReadStreamTest : public ::testing::TestWithParam<SourceKind> {
protected:
    void TearDown() override
    {
        // The stream is released first, so a file stream is closed before its file is removed.
        source_.reset();
        if (!path_.empty())
            std::filesystem::remove(path_);
    }

    // The content as the parameter's kind of stream, standing at position start.
    TStream& open(const Bytes& content, std::int64_t start = 0)
    {
        if (GetParam() == SourceKind::Memory) {
            source_ = std::make_unique<TMemoryStream>(content);
        } else {
            // The process id and a counter shared by all instances give every opened file its own
            // name, even when one test opens twice or test processes run side by side.
            static std::atomic<int> counter{0};
            path_ = (std::filesystem::temp_directory_path()
                     / ("mottel-png-read-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                        .string();
            TMemoryStream(content).SaveToFile(path_);
            source_ = std::make_unique<TFileStream>(path_, TFileStream::Mode::OpenRead);
        }
        // BeginRead starts from the source's current position: the mixed-reads test opens at 5 and
        // expects content[5] first.
        source_->SetPosition(start);
        return *source_;
    }

    std::unique_ptr<TStream> source_;
    std::string path_;
};

TEST_P(ReadStreamTest, ReadPastLimitReadsNothingAndEndsTheData)
{
    TStream& source = open(patterned(10));
    TZIDCustomReadStream stream;
    stream.BeginRead(source, 0);
    Bytes first(7);
    ASSERT_TRUE(stream.ReadBuffer(first.data(), 7));
    // Only 3 of the 10 bytes are left, so the 4-byte number cannot be read: it gives 0, sets
    // EndOfData and leaves Consumed at 7.
    EXPECT_EQ(stream.ReadLongBE(), 0u);
    EXPECT_TRUE(stream.EndOfData);
    EXPECT_EQ(stream.Consumed, 7);
    EXPECT_EQ(stream.ReadByte(), 0u);
    EXPECT_EQ(stream.Consumed, 7);
    stream.EndRead();
    // The source stands after the 7 bytes actually delivered, not at the end of what was buffered.
    EXPECT_EQ(source.Position(), 7);
}

TEST_P(ReadStreamTest, ZeroByteReadStopsEveryLaterRead)
{
    TStream& source = open(patterned(10));
    TZIDCustomReadStream stream;
    stream.BeginRead(source, 0);
    std::uint8_t byte = 0;
    // A zero-length request returns false and sets Stopped; after that reads give 0 and Skip moves
    // nothing.
    EXPECT_FALSE(stream.ReadBuffer(&byte, 0));
    EXPECT_TRUE(stream.Stopped);
    EXPECT_EQ(stream.ReadByte(), 0u);
    stream.Skip(3);
    EXPECT_EQ(stream.Consumed, 0);
}

TEST_P(ReadStreamTest, MacBinaryHeaderIsSkippedAndTheRestReadsWithoutGapAcrossRefills)
{
    Bytes content = patterned(100000);
    // With bytes 0 and 74 set to zero, BeginRead is expected to take the first 128 bytes as a
    // MacBinary header.
    content[0] = 0;
    content[74] = 0;
    TStream& source = open(content);
    TZIDCustomReadStream stream;
    stream.SkipMacBinary = true;
    stream.BeginRead(source, 0);
    ASSERT_EQ(stream.Consumed, 128);
    // Blocks and single bytes in turn, so that refills fall at every kind of read.
    Bytes read;
    // 99872 bytes follow the header: 99 rounds of 999 + 1 read 99000, and the last 872 come a byte
    // at a time.
    while (content.size() - 128 - read.size() > 1000) {
        Bytes piece(999);
        ASSERT_TRUE(stream.ReadBuffer(piece.data(), 999));
        read.insert(read.end(), piece.begin(), piece.end());
        read.push_back(stream.ReadByte());
    }
    while (read.size() + 128 < content.size())
        read.push_back(stream.ReadByte());
    // Taking exactly the last byte does not set EndOfData; only a read past the end does.
    EXPECT_FALSE(stream.EndOfData);
    EXPECT_EQ(read, Bytes(content.begin() + 128, content.end()));
}

TEST_P(ReadStreamTest, MixedReadsGiveTheBytesAndLeaveTheSourceBehindTheLastOne)
{
    const Bytes content = patterned(300000);
    const std::int64_t start = 5;
    TStream& source = open(content, start);
    TZIDCustomReadStream stream;
    // A limit of 250000 counted from position 5.
    stream.BeginRead(source, 250000);
    std::size_t at = start;
    EXPECT_EQ(stream.ReadByte(), content[at]);
    at += 1;
    EXPECT_EQ(stream.ReadWordBE(), (content[at] << 8) | content[at + 1]);
    at += 2;
    EXPECT_EQ(stream.ReadLongBE(), be32At(content, at));
    at += 4;
    stream.Skip(10);
    at += 10;
    Bytes large(70000); // passes straight from the source for all but its last 64 KiB
    ASSERT_TRUE(stream.ReadBuffer(large.data(), static_cast<std::int64_t>(large.size())));
    EXPECT_EQ(large, Bytes(content.begin() + at, content.begin() + at + large.size()));
    at += large.size();
    stream.Skip(70000); // past the buffer: a seek
    at += 70000;
    EXPECT_EQ(stream.ReadLongBE(), be32At(content, at));
    at += 4;
    Bytes small(100);
    ASSERT_TRUE(stream.ReadBuffer(small.data(), 100));
    EXPECT_EQ(small, Bytes(content.begin() + at, content.begin() + at + 100));
    at += 100;
    // Consumed counts from where BeginRead began, not from the start of the source.
    EXPECT_EQ(stream.Consumed, static_cast<std::int64_t>(at) - start);
    stream.EndRead();
    EXPECT_EQ(source.Position(), static_cast<std::int64_t>(at));
}

TEST_P(ReadStreamTest, NumbersStraddlingTheBufferEndReadWhole)
{
    const Bytes content = patterned(70000);
    {
        TStream& source = open(content);
        TZIDCustomReadStream stream;
        stream.BeginRead(source, 0);
        stream.Skip(65535); // one byte left in the buffer
        EXPECT_EQ(stream.ReadWordBE(), (content[65535] << 8) | content[65536]);
    }
    // Closes and deletes the first file before open is called again, which would otherwise replace
    // source_ and path_ and leave that file behind.
    TearDown();
    TStream& source = open(content);
    TZIDCustomReadStream stream;
    stream.BeginRead(source, 0);
    stream.Skip(65534);
    EXPECT_EQ(stream.ReadLongBE(), be32At(content, 65534));
    // 70000 - 65538 = 4462 bytes, the rest after the number.
    Bytes rest(content.size() - 65538);
    ASSERT_TRUE(stream.ReadBuffer(rest.data(), static_cast<std::int64_t>(rest.size())));
    EXPECT_EQ(rest, Bytes(content.begin() + 65538, content.end()));
    EXPECT_FALSE(stream.EndOfData);
    EXPECT_EQ(stream.ReadByte(), 0u);
    EXPECT_TRUE(stream.EndOfData);
}

// The lambda names each instance Memory or File in the test names.
INSTANTIATE_TEST_SUITE_P(Sources, ReadStreamTest, ::testing::Values(SourceKind::Memory, SourceKind::File),
                         [](const auto& info) { return info.param == SourceKind::Memory ? "Memory" : "File"; });

TEST(ReadStreamSize, ASizeBeyondTheSourceIsAReadErrorForFilesAndTheEndForMemory)
{
    const Bytes content = patterned(100);
    // Built and removed here, since TEST has no fixture TearDown to do it.
    const auto path =
        (std::filesystem::temp_directory_path() / ("mottel-png-short-" + std::to_string(getpid()))).string();
    TMemoryStream(content).SaveToFile(path);
    {
        TFileStream file(path, TFileStream::Mode::OpenRead);
        TZIDCustomReadStream stream;
        // A file stream shorter than the requested 1000 bytes makes BeginRead throw EReadError.
        EXPECT_THROW(stream.BeginRead(file, 1000), EReadError);
    }
    std::filesystem::remove(path);

    TMemoryStream memory(content);
    TZIDCustomReadStream stream;
    stream.BeginRead(memory, 1000);
    // A memory stream instead cuts the limit to its own 100 bytes, and reading past them ends the
    // data.
    EXPECT_EQ(stream.Limit, 100);
    Bytes all(100);
    EXPECT_TRUE(stream.ReadBuffer(all.data(), 100));
    EXPECT_EQ(stream.ReadByte(), 0u);
    EXPECT_TRUE(stream.EndOfData);
}

// As the expected values show, Step takes a position within the section, not an increment, and
// returns -1 when the percentage does not advance.
TEST(ProgressCounter, SectionsShareTheRemainingSpanAndReportOnlyAdvances)
{
    TProgressCounter counter;
    counter.Start();
    counter.BeginSection(TProgressMode::Units, 10, 50); // half of 99
    // 5 of 10 units over a span of 49.5 gives 24.75, reported as 24; the same position again gives
    // -1.
    EXPECT_EQ(counter.Step(5), 24);
    EXPECT_EQ(counter.Step(5), -1);
    // 12 is past the total of 10 and reports the section's end, 49.
    EXPECT_EQ(counter.Step(12), 49);
    counter.BeginSection(TProgressMode::Bytes, 4'000'000'000LL, 0, 1000); // the rest, in bytes
    EXPECT_EQ(counter.Step(1000), -1);
    // Here the positions are counted from 1000: 2,000,000,000 of 4,000,000,000 is half of the
    // remaining 50, so 49 + 25 = 74.
    EXPECT_EQ(counter.Step(2'000'001'000LL), 74);
    EXPECT_EQ(counter.Step(4'000'001'000LL), 99);
    counter.BeginSection(TProgressMode::Units, 0, 10); // nothing left; a total of 0 counts as 1
    EXPECT_EQ(counter.Step(1), -1);
}

} // namespace
} // namespace mottel
