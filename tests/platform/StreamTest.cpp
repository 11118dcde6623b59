/*
 * Exercises TMemoryStream reads, seeks and copies, TFileStream opening and closing, and
 * TSafeFileWriter, which writes into a temporary file and changes the target only on Commit. The
 * TempFolder fixture gives each test an empty folder named by process id and test name; entries()
 * counts what it holds, so a test can show that no temporary file was left behind. The file
 * defines umask itself, so every umask call in the process, UmaskScope's included, passes a
 * counter before the system call; a test therefore resets the counter after setting its mask. Most
 * writer tests run once with an unnamed and once with a named temporary file.
 */
#include "platform/Stream.h"
#include "platform/Exceptions.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mottel {
namespace {

namespace fs = std::filesystem;

class TempFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The test's name keeps the tests of one process apart, and remove_all clears anything an
        // earlier run with the same pid left.
        folder_ = fs::temp_directory_path()
                  / ("mottel-stream-" + std::to_string(::getpid()) + "-"
                     + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string contents(const std::string& name) const { return test::readText(path(name)); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(path(name)) << text; }
    // Counts only the folder's top level; a subfolder counts as one entry.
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
    // ReadBuffer demands all 4 bytes and throws when only 3 exist, whereas Read below returns the
    // short count and then 0 at the end.
    EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError);
    // Set back to 0 so the Read checks do not depend on where the failed ReadBuffer left the
    // position.
    stream.SetPosition(0);
    EXPECT_EQ(stream.Read(buffer, 4), 3u);
    EXPECT_EQ(stream.Read(buffer, 4), 0u);
    stream.SetPosition(1);
    // From position 1 the two bytes are 2 and 3, so buffer[1] is 3.
    stream.ReadBuffer(buffer, 2);
    EXPECT_EQ(buffer[1], 3);
}

TEST(MemoryStream, SeekSaturatesInsteadOfOverflowing)
{
    TMemoryStream stream({1, 2, 3});
    stream.SetPosition(2);
    // Position 2 plus the int64 maximum would overflow; the seek stops at the maximum instead,
    // where reads and writes then move 0 bytes.
    EXPECT_EQ(stream.Seek(std::numeric_limits<std::int64_t>::max(), TSeekOrigin::Current),
              std::numeric_limits<std::int64_t>::max());
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_EQ(stream.Write(&byte, 1), 0u);
    // End is 3; adding the int64 minimum clamps at position 0.
    EXPECT_EQ(stream.Seek(std::numeric_limits<std::int64_t>::min(), TSeekOrigin::End), 0);
}

TEST(MemoryStream, CopyFromTakesTheWholeSourceOrAnExactCount)
{
    TMemoryStream source({1, 2, 3, 4, 5});
    TMemoryStream all;
    // A count of 0 means the whole source, here all 5 bytes.
    EXPECT_EQ(all.CopyFrom(source, 0), 5);
    EXPECT_EQ(all.Bytes(), source.Bytes());
    source.SetPosition(3);
    TMemoryStream tooMuch;
    // From position 3 only 2 bytes remain, so asking for exactly 3 throws rather than copying 2; a
    // negative count throws as well.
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
    // One entry: no temporary file is left beside the replaced picture.
    EXPECT_EQ(entries(), 1u);
    const auto permissions = fs::status(path("picture.bmp")).permissions();
    // The replacement must at least be readable by its owner.
    EXPECT_NE(permissions & fs::perms::owner_read, fs::perms::none);
}

TEST_F(SafeFileWriter, FailureBeforeCommitLeavesTheOldFileAndNoPartialOne)
{
    write("picture.bmp", "old");
    try {
        TSafeFileWriter writer(path("picture.bmp"));
        writer.Stream().WriteBuffer("partial", 7);
        // The exception leaves the scope before Commit, so the writer's destructor must discard
        // the partial data and keep the old file.
        throw EInvalidGraphic("the picture went away");
    } catch (const EInvalidGraphic&) {}
    EXPECT_EQ(contents("picture.bmp"), "old");
    EXPECT_EQ(entries(), 1u);
    {
        TSafeFileWriter writer(path("new.bmp"));
        writer.Stream().WriteBuffer("partial", 7);
    }
    // Without Commit a target that did not exist is not created either.
    EXPECT_FALSE(fs::exists(path("new.bmp")));
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SafeFileWriter, FailedCommitThrowsAndCleansUp)
{
    // A non-empty folder stands at the target path, so Commit cannot replace it; afterwards the
    // folder is intact and no temporary file remains.
    fs::create_directories(path("taken/inside"));
    {
        TSafeFileWriter writer(path("taken"));
        writer.Stream().WriteBuffer("data", 4);
        EXPECT_THROW(writer.Commit(), EWriteError);
    }
    EXPECT_TRUE(fs::is_directory(path("taken/inside")));
    EXPECT_EQ(entries(), 1u);
    // A missing parent folder fails already in the constructor.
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
    // A directory opened for reading throws EReadError too.
    EXPECT_THROW(TFileStream(fs::temp_directory_path().string(), TFileStream::Mode::OpenRead), EReadError);
}

TEST(FileStream, CloseReportsDataThatDidNotReachTheFile)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TFileStream stream("/dev/full", TFileStream::Mode::Create);
    const std::string block(1 << 16, 'x');
    // Write may keep the 64 KiB in a buffer, so the device's failure can surface only at Close,
    // which must throw instead of dropping the data.
    stream.Write(block.data(), block.size());
    EXPECT_THROW(stream.Close(), EWriteError);
}

// Every call of umask in the process, counted (this definition takes the C library's place).
std::atomic<int> umaskCalls{0};

} // namespace
} // namespace mottel

// Takes the C library's place for the whole test program: counts the call, then sets the mask
// through the raw system call so umask still works.
extern "C" mode_t umask(mode_t mask)
{
    ++mottel::umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace mottel {
namespace {

// Writes text through a safe writer, with a named or an unnamed temporary file.
void safeWrite(const std::string& fileName, const std::string& text, bool unnamed = true)
{
    // Commit must be reached; a throw anywhere before it leaves the target untouched.
    TSafeFileWriter writer(fileName, unnamed);
    writer.Stream().WriteBuffer(text.data(), text.size());
    writer.Commit();
}

unsigned modeOf(const std::string& fileName)
{
    struct stat status {};
    EXPECT_EQ(::stat(fileName.c_str(), &status), 0) << fileName;
    // Keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits.
    return status.st_mode & 07777;
}

// Sets the umask for one test and puts the old one back.
class UmaskScope {
public:
    // This ::umask call goes through the counting definition above too.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

// The umask belongs to the whole process: a writer that set it, even for a moment, would give
// files created at that moment on other threads (its own or anybody's) the wrong mode. The
// moment is too short to be caught reliably, so the calls are counted as well.
TEST_F(SafeFileWriter, NewFilesTakeTheUmaskWhileOtherThreadsWrite)
{
    // With 077 a file created with mode 0666 gets 0600.
    const UmaskScope mask(077);
    umaskCalls = 0;
    std::atomic<bool> writing{true};
    // Creates files with mode 0666 over 50 names until the writers are done; under umask 077 each
    // must come out 0600, so one made while a writer had the mask changed would show another mode.
    std::thread bystander([&] {
        for (int i = 0; writing; ++i) {
            const std::string name = path("plain" + std::to_string(i % 50));
            ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0666));
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                safeWrite(path("out" + std::to_string(t) + "-" + std::to_string(i)), "data", (i & 1) != 0);
        });
    for (std::thread& writer : writers)
        writer.join();
    writing = false;
    bystander.join();
    EXPECT_EQ(umaskCalls, 0);

    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(modeOf(entry.path().string()), 0600u) << entry.path();
    // Setting 077 returns the mask in force, which must still be 077 after all the writers.
    EXPECT_EQ(::umask(077), 077u);
}

TEST_F(SafeFileWriter, ReplacedFilesKeepTheirPermissionsAndOwner)
{
    const UmaskScope mask(022);
    // Replaced files keep the mode chmod gave them, including 0444 without write permission and
    // 0755 with execute bits, whatever the umask.
    for (const unsigned mode : {0600u, 0444u, 0640u, 0755u}) {
        for (const bool unnamed : {true, false}) {
            write("kept", "old");
            ::chmod(path("kept").c_str(), mode);
            safeWrite(path("kept"), "new", unnamed);
            EXPECT_EQ(contents("kept"), "new");
            EXPECT_EQ(modeOf(path("kept")), mode) << std::oct << mode;
            fs::remove(path("kept"));
        }
    }
    safeWrite(path("fresh"), "new");
    // A fresh target follows the umask: 022 gives 0644.
    EXPECT_EQ(modeOf(path("fresh")), 0644u);

    // Only root can give a file another owner, so the ownership check runs only then.
    if (::geteuid() == 0) {
        write("given", "old");
        ASSERT_EQ(::chown(path("given").c_str(), 65534, 65534), 0);
        safeWrite(path("given"), "new");
        struct stat status {};
        ::stat(path("given").c_str(), &status);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
}

TEST_F(SafeFileWriter, WritingToALinkWritesTheFileItPointsTo)
{
    fs::create_directories(path("real"));
    write("real/picture.png", "old");
    fs::create_symlink("real/picture.png", path("link.png"));
    // chain.png points to link.png, which points to real/picture.png: a chain of two links.
    fs::create_symlink("link.png", path("chain.png"));
    for (const bool unnamed : {true, false}) {
        safeWrite(path("chain.png"), unnamed ? "unnamed" : "named", unnamed);
        // Both links stay links after each write; only the file at the end of the chain changes.
        EXPECT_TRUE(fs::is_symlink(path("chain.png")));
        EXPECT_TRUE(fs::is_symlink(path("link.png")));
        EXPECT_EQ(contents("real/picture.png"), unnamed ? "unnamed" : "named");
    }
    // A link to nothing yet makes the file it names.
    fs::create_symlink("real/new.png", path("dangling.png"));
    safeWrite(path("dangling.png"), "made");
    EXPECT_TRUE(fs::is_symlink(path("dangling.png")));
    EXPECT_EQ(contents("real/new.png"), "made");
    // Four entries: the real folder and the three links.
    EXPECT_EQ(entries(), 4u) << "no temporary file left";
}

TEST_F(SafeFileWriter, NamesAsLongAsTheFolderTakesWork)
{
    for (const std::size_t length : {200u, 248u, 250u, 255u})
        for (const bool unnamed : {true, false}) {
            // The length counts ".png", so each name is exactly length bytes, up to 255.
            const std::string name = std::string(length - 4, unnamed ? 'u' : 'n') + ".png";
            safeWrite(path(name), "data", unnamed);
            EXPECT_EQ(contents(name), "data") << length;
        }
    // Cut short for the temporary name, a multi-byte character is not split.
    const std::string wide = std::string(1, 'a') + [] {
        std::string text;
        for (int i = 0; i < 81; ++i)
            text += "\xE7\x94\xBB"; // 画
        return text;
    }() + ".bmp";
    // 1 plus 81 three-byte characters plus ".bmp" is 248 bytes.
    safeWrite(path(wide), "data", false);
    EXPECT_EQ(contents(wide), "data");
    // Eight names from the loop plus the wide one.
    EXPECT_EQ(entries(), 9u);
}

TEST_F(SafeFileWriter, AFullDiskGivesTheReasonAndTheName)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // The target is a link to /dev/full, so the writer has to follow it to the device.
    fs::create_symlink("/dev/full", path("out.png"));
    std::string message;
    try {
        TSafeFileWriter writer(path("out.png"));
        const std::string block(1 << 16, 'x');
        writer.Stream().WriteBuffer(block.data(), block.size());
        writer.Commit();
    } catch (const EWriteError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
    // The message must carry both the system's reason and the path as the caller gave it.
    EXPECT_NE(message.find(path("out.png")), std::string::npos) << message;
    EXPECT_TRUE(fs::is_symlink(path("out.png")));
    // The link still points to the device, which is still a character device.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A signal that ends the program takes the named temporary files in progress with it.
TEST_F(SafeFileWriter, ExitRemovesTheTemporaryFilesInProgress)
{
    write("old.png", "old");
    const pid_t child = ::fork();
    if (child == 0) {
        // The child keeps two named writers, one over an existing file and one for a new file, and
        // exits with 143 without committing either.
        TSafeFileWriter first(path("old.png"), false);
        TSafeFileWriter second(path("new.png"), false);
        first.Stream().WriteBuffer("partial", 7);
        // Flushed so the partial bytes are really on disk in the temporary file.
        dynamic_cast<TFileStream&>(first.Stream()).Flush();
        ExitRemovingTemporaryFiles(143);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    // Only old.png is left, unchanged: both temporary files went with the exit.
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(contents("old.png"), "old");
}

using FileStreamInput = TempFolder;

// Opening a pipe for reading waits for a writer and a device may never end: neither is a picture.
TEST_F(FileStreamInput, OnlyRegularFilesAreOpenedForReading)
{
    // A FIFO in the folder, next to two devices from /dev.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    for (const std::string& name : {path("pipe.png"), std::string("/dev/zero"), std::string("/dev/null")}) {
        std::string message;
        try {
            TFileStream stream(name, TFileStream::Mode::OpenRead);
        } catch (const EReadError& e) {
            message = e.what();
        }
        // Each must be refused when it is opened, with the path quoted in the message.
        EXPECT_EQ(message, "Cannot open file \"" + name + "\": not a regular file");
    }
}

} // namespace
} // namespace mottel
