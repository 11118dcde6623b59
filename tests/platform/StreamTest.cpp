#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>

namespace mottel {
namespace {

namespace fs = std::filesystem;

class TempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("mottel-stream-" + std::to_string(::getpid()) + "-"
                                               + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string contents(const std::string& name) const { return test::readText(path(name)); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    fs::path folder_;
};

TEST(MemoryStream, ExactReadThrowsOnAShortTransfer)
{
    TMemoryStream stream({1, 2, 3});
    std::uint8_t buffer[4] = {};
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError);
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(buffer, 4), 3u);
    EXPECT_EQ(stream.Read(buffer, 4), 0u);
    stream.SetPosition(1);
    stream.ReadBuffer(buffer, 2);
    EXPECT_EQ(buffer[1], 3);
}

TEST(MemoryStream, SeekSaturatesInsteadOfOverflowing)
{
    TMemoryStream stream({1, 2, 3});
    stream.SetPosition(2);
    EXPECT_EQ(stream.Seek(std::numeric_limits<std::int64_t>::max(), TSeekOrigin::Current),
              std::numeric_limits<std::int64_t>::max());
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_EQ(stream.Write(&byte, 1), 0u);
    EXPECT_EQ(stream.Seek(std::numeric_limits<std::int64_t>::min(), TSeekOrigin::End), 0);
}

TEST(MemoryStream, CopyFromTakesTheWholeSourceOrAnExactCount)
{
    TMemoryStream source({1, 2, 3, 4, 5});
    TMemoryStream all;
    EXPECT_EQ(all.CopyFrom(source, 0), 5);
    EXPECT_EQ(all.Bytes(), source.Bytes());
    source.SetPosition(3);
    TMemoryStream tooMuch;
    EXPECT_THROW(tooMuch.CopyFrom(source, 3), EReadError);
    EXPECT_THROW(tooMuch.CopyFrom(source, -1), EReadError);
}

using SafeFileWriter = TempFolder;

TEST_F(SafeFileWriter, CommitReplacesTheFile)
{
    write("picture.bmp", "old");
    {
        TSafeFileWriter writer(path("picture.bmp"));
        writer.Stream().WriteBuffer("new!", 4);
        writer.Commit();
    }
    EXPECT_EQ(contents("picture.bmp"), "new!");
    EXPECT_EQ(entries(), 1u);
    const auto permissions = fs::status(path("picture.bmp")).permissions();
    EXPECT_NE(permissions & fs::perms::owner_read, fs::perms::none);
}

TEST_F(SafeFileWriter, FailureBeforeCommitLeavesTheOldFileAndNoPartialOne)
{
    write("picture.bmp", "old");
    try {
        TSafeFileWriter writer(path("picture.bmp"));
        writer.Stream().WriteBuffer("partial", 7);
        throw EInvalidGraphic("the picture went away");
    } catch (const EInvalidGraphic&) {
    }
    EXPECT_EQ(contents("picture.bmp"), "old");
    EXPECT_EQ(entries(), 1u);
    {
        TSafeFileWriter writer(path("new.bmp"));
        writer.Stream().WriteBuffer("partial", 7);
    }
    EXPECT_FALSE(fs::exists(path("new.bmp")));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFileWriter, FailedCommitThrowsAndCleansUp)
{
    fs::create_directories(path("taken/inside"));
    {
        TSafeFileWriter writer(path("taken"));
        writer.Stream().WriteBuffer("data", 4);
        EXPECT_THROW(writer.Commit(), EWriteError);
    }
    EXPECT_TRUE(fs::is_directory(path("taken/inside")));
    EXPECT_EQ(entries(), 1u);
    EXPECT_THROW({ TSafeFileWriter writer(path("missing/picture.bmp")); }, EWriteError);
}

TEST(FileStream, OpenFailuresNameTheFile)
{
    try {
        TFileStream stream("/nonexistent/picture.bmp", TFileStream::Mode::OpenRead);
        FAIL() << "opened a missing file";
    } catch (const EReadError& e) {
        EXPECT_NE(std::string(e.what()).find("\"/nonexistent/picture.bmp\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(TFileStream(fs::temp_directory_path().string(), TFileStream::Mode::OpenRead), EReadError);
}

TEST(FileStream, CloseReportsDataThatDidNotReachTheFile)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TFileStream stream("/dev/full", TFileStream::Mode::Create);
    const std::string block(1 << 16, 'x');
    stream.Write(block.data(), block.size());
    EXPECT_THROW(stream.Close(), EWriteError);
}

} // namespace
} // namespace mottel
