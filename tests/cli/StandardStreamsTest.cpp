// mottel-convert in pipes: pictures through standard input and output, lists of names, the PNG
// compression level. Runs the real program with its standard streams connected as a shell would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string Photos = std::string(MOTTEL_TESTDATA_DIR) + "/photos/";

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the program's standard output goes.
enum class TStdout { Captured, ClosedPipe, Terminal };

struct TStdin {
    std::optional<std::string> Bytes; // fed through a pipe
    std::string Path;                 // or opened from a file (a device included)
    bool Terminal = false;
};

TStdin fed(std::string bytes)
{
    TStdin input;
    input.Bytes = std::move(bytes);
    return input;
}

TStdin redirectedFrom(std::string path)
{
    TStdin input;
    input.Path = std::move(path);
    return input;
}

struct TRun {
    int ExitCode = -1;
    bool TimedOut = false;
    std::string Out, Err;
};

std::string drain(int descriptor)
{
    std::string text;
    char block[65536];
    for (ssize_t n; (n = ::read(descriptor, block, sizeof block)) != 0;) {
        if (n > 0)
            text.append(block, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(descriptor);
    return text;
}

int openTerminal(int& master)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return -1;
    return ::open(::ptsname(master), O_RDWR | O_NOCTTY);
}

// Runs mottel-convert with the arguments; a run that does not end within a minute is killed.
TRun runConvert(const std::vector<std::string>& args, const TStdin& input = {}, TStdout output = TStdout::Captured)
{
    // Our own end of a pipe the program left must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    int inFd = -1, outFd = -1, master = -1;
    if (input.Bytes) {
        EXPECT_EQ(::pipe(inPipe), 0);
        inFd = inPipe[0];
    } else if (input.Terminal) {
        inFd = openTerminal(master);
    } else {
        inFd = ::open(input.Path.empty() ? "/dev/null" : input.Path.c_str(), O_RDONLY);
    }
    EXPECT_EQ(::pipe(errPipe), 0);
    if (output == TStdout::Terminal) {
        outFd = openTerminal(master);
    } else {
        EXPECT_EQ(::pipe(outPipe), 0);
        outFd = outPipe[1];
        if (output == TStdout::ClosedPipe) {
            ::close(outPipe[0]);
            outPipe[0] = -1;
        }
    }
    EXPECT_GE(inFd, 0);
    EXPECT_GE(outFd, 0);

    std::vector<std::string> argv{MOTTEL_CONVERT_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(inFd, STDIN_FILENO);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        for (int fd : {inPipe[1], outPipe[0], errPipe[0], master})
            if (fd >= 0)
                ::close(fd);
        // As a shell starts it: the program must deal with a closed pipe itself.
        std::signal(SIGPIPE, SIG_DFL);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    for (int fd : {inFd, outFd, errPipe[1]})
        ::close(fd);
    std::thread feeder;
    if (input.Bytes)
        feeder = std::thread([fd = inPipe[1], &bytes = *input.Bytes] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    TRun run;
    std::thread outReader;
    if (outPipe[0] >= 0)
        outReader = std::thread([&] { run.Out = drain(outPipe[0]); });
    std::thread errReader([&] { run.Err = drain(errPipe[0]); });

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.TimedOut = true;
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (master >= 0)
        ::close(master);
    for (std::thread* thread : {&feeder, &outReader, &errReader})
        if (thread->joinable())
            thread->join();
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A PNG's bytes but for its time stamp, the 19 bytes of the tIME chunk that our writer puts
// right after the header, which record the moment of saving.
std::string withoutTime(const std::string& png)
{
    EXPECT_GT(png.size(), 52u);
    EXPECT_EQ(png.substr(37, 4), "tIME");
    return png.substr(0, 33) + png.substr(52);
}

class StandardStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path()
               / ("mottel-streams-" + std::to_string(::getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

} // namespace

TEST_F(StandardStreams, ReadsAPictureFromStandardInputByItsSignature)
{
    for (const std::string name : {"chelsea_24bit.bmp", "ladybird.jpg", "camera.png", "rocket_pal256.png"}) {
        const TRun byName = runConvert({"--mode", "color4", Photos + name, path("named.bmp")});
        ASSERT_EQ(byName.ExitCode, 0) << byName.Err;
        const TRun piped = runConvert({"--mode", "color4", "-", path("piped.bmp")}, fed(fileText(Photos + name)));
        ASSERT_EQ(piped.ExitCode, 0) << name << ": " << piped.Err;
        EXPECT_EQ(piped.Out + piped.Err, "");
        EXPECT_EQ(fileText(path("piped.bmp")), fileText(path("named.bmp"))) << name;
    }
    // A regular file as standard input, as `< file` gives it, reads the same way.
    ASSERT_EQ(runConvert({"--mode", "color4", "-", path("redirected.bmp")},
                         redirectedFrom(Photos + "coins_gray_progressive.jpg"))
                  .ExitCode,
              0);
    ASSERT_EQ(runConvert({"--mode", "color4", Photos + "coins_gray_progressive.jpg", path("named.bmp")}).ExitCode, 0);
    EXPECT_EQ(fileText(path("redirected.bmp")), fileText(path("named.bmp")));
}

TEST_F(StandardStreams, WritesOnlyThePictureToStandardOutput)
{
    const std::string input = Photos + "chelsea_24bit.bmp";
    struct Case {
        std::vector<std::string> options;
        std::string file;
    } const cases[] = {
        {{}, "out.png"},
        {{"--format", "png"}, "out.png"},
        {{"--format", "bmp"}, "out.bmp"},
        {{"--format", "png", "--indexed", "--mode", "color4"}, "out.png"},
        {{"--format", "bmp", "--indexed", "--mode", "mono"}, "out.bmp"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> toFile = c.options, toStdout = c.options;
        // --format belongs to standard output; the file's name says the same type.
        if (toFile.size() >= 2 && toFile[0] == "--format")
            toFile.erase(toFile.begin(), toFile.begin() + 2);
        toFile.insert(toFile.end(), {input, path(c.file)});
        toStdout.insert(toStdout.end(), {input, "-"});
        ASSERT_EQ(runConvert(toFile).ExitCode, 0);
        const TRun run = runConvert(toStdout);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Err, "");
        const std::string expected = fileText(path(c.file));
        if (c.file.ends_with(".png"))
            EXPECT_EQ(withoutTime(run.Out), withoutTime(expected)) << c.file;
        else
            EXPECT_EQ(run.Out, expected) << c.file;
    }

    // From one pipe to the other.
    const TRun piped = runConvert({"--format", "bmp", "-", "-"}, fed(fileText(Photos + "camera.png")));
    ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
    ASSERT_EQ(runConvert({Photos + "camera.png", path("camera.bmp")}).ExitCode, 0);
    EXPECT_EQ(piped.Out, fileText(path("camera.bmp")));
}

TEST_F(StandardStreams, BadInputOnStandardInputIsReportedAndNothingIsWritten)
{
    const std::string png = fileText(Photos + "camera.png");
    const std::string cases[] = {"", "plain text, no picture", png.substr(0, 8), png.substr(0, png.size() / 2), "BM"};
    for (const std::string& bytes : cases) {
        const TRun run = runConvert({"-", "-"}, fed(bytes));
        EXPECT_EQ(run.ExitCode, 1) << bytes.size();
        EXPECT_EQ(run.Out, "") << bytes.size();
        EXPECT_EQ(run.Err.rfind("-: ", 0), 0u) << run.Err;
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    }
    // Endless data that is no picture is refused from its first bytes, not read to the end.
    const TRun endless = runConvert({"-", path("out.png")}, redirectedFrom("/dev/zero"));
    EXPECT_FALSE(endless.TimedOut);
    EXPECT_EQ(endless.ExitCode, 1);
    EXPECT_NE(endless.Err.find("holds no BMP, JPEG or PNG picture"), std::string::npos) << endless.Err;
    EXPECT_FALSE(fs::exists(path("out.png")));

    // A conversion that fails sends nothing down the pipe.
    const TRun missing = runConvert({path("missing.bmp"), "-"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_EQ(missing.Out, "");
}

TEST_F(StandardStreams, RefusesPicturesToAndFromATerminal)
{
    const TRun toTerminal = runConvert({Photos + "chelsea_24bit.bmp", "-"}, {}, TStdout::Terminal);
    EXPECT_EQ(toTerminal.ExitCode, 2);
    EXPECT_NE(toTerminal.Err.find("terminal"), std::string::npos) << toTerminal.Err;
    EXPECT_EQ(std::count(toTerminal.Err.begin(), toTerminal.Err.end(), '\n'), 1) << toTerminal.Err;

    TStdin terminal;
    terminal.Terminal = true;
    const TRun fromTerminal = runConvert({"-", path("out.bmp")}, terminal);
    EXPECT_FALSE(fromTerminal.TimedOut) << "waited for a picture typed on the terminal";
    EXPECT_EQ(fromTerminal.ExitCode, 2);
    EXPECT_NE(fromTerminal.Err.find("terminal"), std::string::npos) << fromTerminal.Err;
    EXPECT_FALSE(fs::exists(path("out.bmp")));
}

TEST_F(StandardStreams, AReaderThatWentAwayEndsTheRunWithAMessage)
{
    for (const char* format : {"png", "bmp"}) {
        const TRun run = runConvert({"--format", format, Photos + "chelsea_24bit.bmp", "-"}, {}, TStdout::ClosedPipe);
        EXPECT_FALSE(run.TimedOut);
        EXPECT_EQ(run.ExitCode, 1) << "killed by the broken pipe signal instead of reporting it";
        EXPECT_NE(run.Err.find(Photos + "chelsea_24bit.bmp: Cannot write to standard output: Broken pipe"),
                  std::string::npos)
            << run.Err;
    }
}

TEST_F(StandardStreams, FilesFromAListGiveWhatTheSameNamesOnTheCommandLineGive)
{
    // Names with a space and with a line break, which only the NUL-separated list can carry.
    const std::vector<std::string> sources = {"chelsea_24bit.bmp", "ladybird.jpg", "camera.png"};
    const std::vector<std::string> names = {path("a b.bmp"), path("line\nbreak.jpg"), path("c.png")};
    for (std::size_t i = 0; i < names.size(); ++i)
        fs::copy_file(Photos + sources[i], names[i]);
    std::vector<std::string> reference = names;
    reference.insert(reference.end(), {"--format", "bmp", "--output-dir", path("reference")});
    ASSERT_EQ(runConvert(reference).ExitCode, 0);

    const auto sameAsReference = [&](const std::string& folder) {
        for (const std::string output : {"a b.bmp", "line\nbreak.bmp", "c.bmp"})
            EXPECT_EQ(fileText(path(folder + "/" + output)), fileText(path("reference/" + output))) << folder << output;
    };
    std::string nulList;
    for (const std::string& name : names)
        nulList += name + '\0';
    std::ofstream(path("nul.list"), std::ios::binary) << nulList;
    ASSERT_EQ(
        runConvert({"--files-from", path("nul.list"), "-0", "--format", "bmp", "--output-dir", path("nul")}).ExitCode,
        0);
    sameAsReference("nul");

    // A list from a pipe by name, as a shell's <(find ... -print0) hands it over.
    ASSERT_EQ(::mkfifo(path("piped.list").c_str(), 0600), 0);
    std::thread writer([&] { std::ofstream(path("piped.list"), std::ios::binary) << nulList; });
    const TRun piped =
        runConvert({"--files-from", path("piped.list"), "-0", "--format", "bmp", "--output-dir", path("piped")});
    // Should the converter never open the pipe, the writer sees a reader come and go.
    if (const int end = ::open(path("piped.list").c_str(), O_RDONLY | O_NONBLOCK); end >= 0)
        ::close(end);
    writer.join();
    ASSERT_EQ(piped.ExitCode, 0) << piped.Err;
    sameAsReference("piped");

    // A line list from standard input, blank lines skipped, with a name on the command line too.
    const std::string lines = names[0] + "\n\n" + names[2] + "\n";
    const TRun fromStdin =
        runConvert({names[1], "--files-from", "-", "--format", "bmp", "--output-dir", path("lines")}, fed(lines));
    ASSERT_EQ(fromStdin.ExitCode, 0) << fromStdin.Err;
    sameAsReference("lines");
}

TEST_F(StandardStreams, ListFailuresAndEmptyLists)
{
    // A listed file that fails is reported like one on the command line; the others go on.
    fs::copy_file(Photos + "camera.png", path("good.png"));
    const std::string list = path("good.png") + "\n" + path("missing.png") + "\n-\n";
    const TRun failing = runConvert({"--files-from", "-", "--output-dir", path("out")}, fed(list));
    EXPECT_EQ(failing.ExitCode, 1);
    EXPECT_NE(failing.Err.find(path("missing.png") + ": "), std::string::npos) << failing.Err;
    // A listed "-" is a file of that name, not standard input read a second time.
    EXPECT_NE(failing.Err.find("./-: "), std::string::npos) << failing.Err;
    EXPECT_NE(failing.Err.find("2 of 3 files failed"), std::string::npos) << failing.Err;
    EXPECT_TRUE(fs::exists(path("out/good.png")));

    const TRun noList = runConvert({"--files-from", path("no.list"), "--output-dir", path("out2")});
    EXPECT_EQ(noList.ExitCode, 1);
    EXPECT_NE(noList.Err.find(path("no.list")), std::string::npos) << noList.Err;

    // find with no match gives an empty list: nothing to do, and nothing wrong.
    const TRun empty = runConvert({"--files-from", "-", "-0", "--output-dir", path("out3")}, fed(""));
    EXPECT_EQ(empty.ExitCode, 0) << empty.Err;
    EXPECT_EQ(empty.Out + empty.Err, "");
}

TEST_F(StandardStreams, PngLevelChangesOnlyTheCompression)
{
    const std::string input = Photos + "chelsea_24bit.bmp";
    ASSERT_EQ(runConvert({input, path("default.png")}).ExitCode, 0);
    ASSERT_EQ(runConvert({"--png-level", "6", input, path("6.png")}).ExitCode, 0);
    // zlib's default level is 6: asking for it gives today's bytes.
    EXPECT_EQ(withoutTime(fileText(path("6.png"))), withoutTime(fileText(path("default.png"))));

    ASSERT_EQ(runConvert({path("default.png"), "--mode", "none", path("default.bmp")}).ExitCode, 0);
    std::map<int, std::size_t> sizes;
    for (int level : {0, 1, 9}) {
        const std::string name = path(std::to_string(level) + ".png");
        ASSERT_EQ(runConvert({"--png-level", std::to_string(level), input, name}).ExitCode, 0);
        sizes[level] = fs::file_size(name);
        // The same pixels whatever the level.
        ASSERT_EQ(runConvert({name, "--mode", "none", path(std::to_string(level) + ".bmp")}).ExitCode, 0);
        EXPECT_EQ(fileText(path(std::to_string(level) + ".bmp")), fileText(path("default.bmp"))) << level;
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GE(sizes[1], sizes[9]);

    // The level reaches batch and standard output too.
    ASSERT_EQ(runConvert({"--png-level", "0", input, "--output-dir", path("batch")}).ExitCode, 0);
    EXPECT_EQ(withoutTime(fileText(path("batch/chelsea_24bit.png"))), withoutTime(fileText(path("0.png"))));
    const TRun piped = runConvert({"--png-level", "0", input, "-"});
    EXPECT_EQ(withoutTime(piped.Out), withoutTime(fileText(path("0.png"))));

    for (const std::vector<std::string>& bmp : std::vector<std::vector<std::string>>{
             {"--png-level", "1", input, path("x.bmp")},
             {"--png-level", "1", "--format", "bmp", input, "-"},
             {"--png-level", "1", "--format", "bmp", input, "--output-dir", path("bmp")}}) {
        const TRun run = runConvert(bmp);
        EXPECT_EQ(run.ExitCode, 2) << bmp.back();
        EXPECT_NE(run.Err.find("--png-level goes with PNG output"), std::string::npos) << run.Err;
    }
}
