// Runs the real mottel-convert program and checks its output files, messages and exit codes.
#include "pipeline/Conversion.h"
#include "platform/Bitmap.h"
#include "platform/PictureLoader.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"
#include "settings/UMottelRegistry.h"
#include "support/Files.h"
#include "support/Pixels.h"
#include "support/PngChunks.h"

#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace mottel;
using namespace mottel::test;
namespace fs = std::filesystem;

namespace {

// Outcome of one run of the command: `exitCode` stays -1 when the child did not end through a
// normal exit, for example when a signal killed it, and `out` and `err` hold what it wrote to
// standard output and standard error.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Makes text one word for the shell. It wraps the text in single quotes and turns each quote
// inside it into '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s' and no character
// in a path or option is read by the shell.
std::string quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Each test gets its own scratch folder and runs the built program through the shell. Outputs,
// captured streams and fixtures all live in that folder, and TearDown deletes it whether the test
// passed or not.
class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the process id and the test's name, so two tests, or two runs of
        // the suite at once, never share files.
        dir_ = fs::temp_directory_path()
               / ("mottel-cli-" + std::to_string(::getpid()) + "-"
                  + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Anything left under the same name by an earlier run is removed first, so no old output
        // can make a check pass.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Builds one shell line: the `environment` text first, then the quoted program path, the
    // quoted arguments, and redirections of both streams into files in the scratch folder. The
    // `environment` text can be variable assignments, a wrapper such as "timeout 60", or a full
    // command ending in ';'. Because the streams land in the folder, every listing of it also
    // shows "stdout" and "stderr".
    RunResult run(const std::vector<std::string>& args, const std::string& environment = {})
    {
        std::string command = environment + " " + quote(MOTTEL_CONVERT_PATH);
        for (const std::string& arg : args)
            command += " " + quote(arg);
        command += " >" + quote((dir_ / "stdout").string()) + " 2>" + quote((dir_ / "stderr").string());
        // std::system blocks until the shell is done and returns a wait status, not the exit code
        // itself.
        const int status = std::system(command.c_str());
        RunResult result;
        // WEXITSTATUS is only read after WIFEXITED confirms a normal exit; a run that ended by
        // signal gives -1. Under "timeout 60", a command that timed out shows up as the wrapper's
        // own exit code, not 1.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readText(dir_ / "stdout");
        result.err = readText(dir_ / "stderr");
        return result;
    }

    // Every file a test names is resolved inside the scratch folder.
    fs::path path(const std::string& name) const { return dir_ / name; }

    // A small photo-like picture: gradients with noise, an odd width to exercise row padding.
    std::string writeFixture(const std::string& name)
    {
        // 37 pixels at 3 bytes give 111 bytes per row, which BMP pads to 112. One padding byte per
        // row is what lets a writer that gets row padding wrong fail here.
        TBitmap bitmap;
        bitmap.SetSize(37, 21);
        // A fixed seed makes every call write the same pixels. Tests rely on this when they
        // rebuild the expected picture from the file, or compare copies of the fixture.
        std::mt19937 random(5);
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                std::uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
                // The uint8_t cast wraps values past 255. For example, x = 36 gives 252 plus up to
                // 15 of noise, which can wrap to a small value, adding sharp edges to the
                // gradient.
                pixel[0] = static_cast<std::uint8_t>(x * 7 + random() % 16);
                pixel[1] = static_cast<std::uint8_t>(y * 12 + random() % 16);
                pixel[2] = static_cast<std::uint8_t>((x + y) * 4 + random() % 16);
            }
        bitmap.SaveToFile(path(name).string());
        return path(name).string();
    }

    fs::path dir_;
};

// Encodes the bitmap with the library's own BMP writer, so a test can demand the command's output
// byte for byte.
std::vector<std::uint8_t> bmpBytesOf(TBitmap& bitmap)
{
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

// The PNG file with the time stamp's data blanked, since it records the moment of saving.
Bytes withoutTimeStamp(const Bytes& png)
{
    // Each chunk is rebuilt from its type and data with the support helpers. The tIME chunk keeps
    // its length but its bytes become zero, so two files saved at different moments compare equal
    // while every other chunk must match exactly. `c` is a copy, so `png` itself is left as it
    // was.
    std::vector<Bytes> chunks;
    for (PngChunk c : parseChunks(png)) {
        if (c.Type == "tIME")
            std::fill(c.Data.begin(), c.Data.end(), 0);
        chunks.push_back(chunk(c.Type, c.Data));
    }
    return pngFile(chunks);
}

// PNG support is registered before loading so the loader can open .png files as well as the
// formats it already handles. The file is decoded through the loader and copied into a plain
// bitmap.
TBitmap loadAsBitmap(const fs::path& file)
{
    RegisterPngFormat();
    TBitmap bitmap;
    TPictureLoader::Instance().LoadFromFile(file.string())->AssignTo(bitmap);
    return bitmap;
}

} // namespace

// The command's colour4 PNG must equal, apart from the time stamp, what the PNG class writes after
// ConvertPicture runs on the same picture. The upper-case ".PNG" must still count as a PNG name.
TEST_F(ConvertCommand, PngOutputIsWhatTheSaveCommandWrites)
{
    const std::string input = writeFixture("in.bmp");
    TBitmap expected;
    expected.LoadFromFile(input);
    TConversionSettings settings;
    settings.ColorMode = cmColor4;
    ConvertPicture(expected, settings);

    const RunResult result = run({"--mode", "color4", input, path("out.PNG").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    TDOZORU saved;
    saved.Assign(expected);
    TMemoryStream stream;
    saved.SaveToStream(stream);
    EXPECT_EQ(withoutTimeStamp(readFile(path("out.PNG"))), withoutTimeStamp(stream.Bytes()));
    // The bytes alone could match two wrong encodings, so the PNG is also decoded and its colours
    // are checked against the converted picture.
    EXPECT_TRUE(sameColours(loadAsBitmap(path("out.PNG")), expected));
}

// A JPEG written as a PNG or a BMP is decoded, converted and written at once; the bytes must be
// those of the steps one after the other, and a file that breaks off must leave no output.
TEST_F(ConvertCommand, JpegWrittenWhileDecodingIsWhatTheSaveCommandWrites)
{
    // Each case pairs command-line options with the settings the test gives ConvertPicture
    // directly. Case 0 keeps default settings against "--mode color2", so it relies on the
    // defaults converting as color2 does.
    const std::string photos = std::string(MOTTEL_TESTDATA_DIR) + "/photos/";
    struct Case {
        std::vector<std::string> options;
        TConversionSettings settings;
        // -1 is passed as CompressionLevel when no --png-level is given. It also marks the cases
        // whose output is checked as BMP too.
        int pngLevel = -1;
    };
    std::vector<Case> cases(7);
    cases[0].options = {"--mode", "color2"};
    cases[1].options = {"--mode", "color4", "--colors", "#102030,#405060,#708090,#a0b0c0"};
    cases[1].settings.ColorMode = cmColor4;
    // The command's "#rrggbb" colours reach the settings with red in the low byte: "#102030" is
    // red 0x10, green 0x20, blue 0x30, which gives 0x302010.
    cases[1].settings.Colors = {0x302010, 0x605040, 0x908070, 0xC0B0A0};
    cases[2].options = {"--mode", "mono"};
    cases[2].settings.ColorMode = cmMonoTone;
    cases[3].options = {"--mode", "simple2", "--threshold", "90"};
    cases[3].settings.ColorMode = cmSimple2;
    cases[3].settings.IsAutoThreshold = false;
    cases[3].settings.Threshold = 90;
    cases[4].options = {"--mode", "none"};
    cases[4].settings.ColorMode = cmNone;
    cases[5].options = {"--mode", "color2", "--png-level", "1"};
    cases[5].pngLevel = 1;
    // 4000000000 is above the largest 32-bit signed value (2147483647), so the seed has to be read
    // over the full unsigned 32-bit range.
    cases[6].options = {"--mode", "color4", "--seed", "4000000000"};
    cases[6].settings.ColorMode = cmColor4;
    cases[6].settings.IsRandom = true;
    cases[6].settings.Seed = 4000000000u;
    for (const std::string name : {"ladybird.jpg", "coins_gray_progressive.jpg"})
        for (const Case& c : cases) {
            std::vector<std::string> args = c.options;
            args.push_back(photos + name);
            args.push_back(path("out.png").string());
            const RunResult result = run(args);
            ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
            TBitmap expected = loadAsBitmap(photos + name);
            ConvertPicture(expected, c.settings);
            // A BMP's rows go to their places as they come (the coins' rows are padded); each
            // case after the first replaces the file the one before wrote.
            if (c.pngLevel < 0) {
                args.back() = path("out.bmp").string();
                const RunResult bmp = run(args);
                ASSERT_EQ(bmp.exitCode, 0) << name << ": " << bmp.err;
                // The case's mode name is added to the failure message, because the loop repeats
                // one file name across seven cases.
                EXPECT_EQ(readFile(path("out.bmp")), bmpBytesOf(expected)) << name << " " << c.options[1];
            }
            TDOZORU saved;
            saved.Assign(expected);
            // The PNG class gets the same level the command was given, so compressed bytes can
            // match exactly.
            saved.CompressionLevel = c.pngLevel;
            TMemoryStream stream;
            saved.SaveToStream(stream);
            EXPECT_EQ(withoutTimeStamp(readFile(path("out.png"))), withoutTimeStamp(stream.Bytes()))
                << name << " " << c.options[1] << " level " << c.pngLevel;
        }

    // The writer fails (no such folder) while the decoder goes on: the failure is the file's.
    const RunResult failed = run({photos + "ladybird.jpg", path("missing/out.png").string()});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("ladybird.jpg: "), std::string::npos) << failed.err;
    // A file that breaks off fails while rows are being written, and leaves no output and no
    // temporary file.
    std::vector<std::uint8_t> cut = readFile(photos + "ladybird.jpg");
    // Half of the JPEG is kept, so decoding stops partway through while rows are already being
    // written.
    cut.resize(cut.size() / 2);
    TMemoryStream(cut).SaveToFile(path("cut.jpg").string());
    for (const std::string output : {"cut.png", "cut.bmp"}) {
        const RunResult broken = run({path("cut.jpg").string(), path(output).string()});
        EXPECT_EQ(broken.exitCode, 1);
        // Both the PNG and the BMP writer must report the decoder's message and exit with 1,
        // leaving no output file.
        EXPECT_NE(broken.err.find("JPEG data ends early"), std::string::npos) << broken.err;
        EXPECT_FALSE(fs::exists(path(output)));
    }
    // A pipe takes a BMP's rows only in the file's order.
    ASSERT_EQ(::mkfifo(path("pipe.bmp").c_str(), 0600), 0);
    std::vector<std::uint8_t> piped;
    // Opening a FIFO for reading blocks until a writer opens it, so the read runs on its own
    // thread while the command runs.
    std::thread reader([&] { piped = readFile(path("pipe.bmp")); });
    const RunResult toPipe = run({"--mode", "none", photos + "coins_gray_progressive.jpg", path("pipe.bmp").string()});
    // Should the converter never open the pipe, the reader sees its end instead of waiting.
    if (const int end = ::open(path("pipe.bmp").c_str(), O_WRONLY | O_NONBLOCK); end >= 0)
        ::close(end);
    reader.join();
    EXPECT_EQ(toPipe.exitCode, 0) << toPipe.err;
    // With --mode none the piped bytes must equal the decoded JPEG, written with the library's own
    // BMP writer.
    TBitmap coins = loadAsBitmap(photos + "coins_gray_progressive.jpg");
    EXPECT_EQ(piped, bmpBytesOf(coins));
    // No name may start with a dot, which rules out leftover hidden temporary files from any of
    // the runs above.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Two runs with no conversion go BMP, then PNG, then BMP. The final file must hold the original
// colours and also the exact bytes the library's writer gives for the original, both for the
// fixture and for a 24-bit photo.
TEST_F(ConvertCommand, BmpToPngToBmpIsLosslessFor24BitPictures)
{
    const std::string synthetic = writeFixture("in.bmp");
    const std::string photo = std::string(MOTTEL_TESTDATA_DIR) + "/photos/chelsea_24bit.bmp";
    for (const std::string& input : {synthetic, photo}) {
        ASSERT_EQ(run({"--mode", "none", input, path("step.png").string()}).exitCode, 0);
        ASSERT_EQ(run({"--mode", "none", path("step.png").string(), path("back.bmp").string()}).exitCode, 0);
        TBitmap original;
        original.LoadFromFile(input);
        EXPECT_TRUE(sameColours(loadAsBitmap(path("back.bmp")), original)) << input;
        // Our own writer gives the same bytes both ways round.
        EXPECT_EQ(readFile(path("back.bmp")), bmpBytesOf(original)) << input;
    }
}

// Each decoder path (baseline and progressive JPEG, palette PNG and another PNG) must feed the
// mono conversion the same pixels the in-process loader gives.
TEST_F(ConvertCommand, ReadsJpegAndPngPictures)
{
    const std::string photos = std::string(MOTTEL_TESTDATA_DIR) + "/photos/";
    for (const std::string name : {"ladybird.jpg", "coins_gray_progressive.jpg", "rocket_pal256.png", "camera.png"}) {
        const RunResult result = run({"--mode", "mono", photos + name, path("out.bmp").string()});
        ASSERT_EQ(result.exitCode, 0) << name << ": " << result.err;
        TBitmap expected = loadAsBitmap(photos + name);
        TConversionSettings settings;
        settings.ColorMode = cmMonoTone;
        ConvertPicture(expected, settings);
        EXPECT_EQ(readFile(path("out.bmp")), bmpBytesOf(expected)) << name;
    }
}

// An unknown extension, a missing one, or a readable but unwritable one (JPEG) is a usage error.
// It must give status 2, one line on stderr, and no file.
TEST_F(ConvertCommand, OutputNameMustSayBmpOrPng)
{
    const std::string input = writeFixture("in.bmp");
    for (const std::string output : {"out.gif", "out", "out.jpg"}) {
        const RunResult result = run({input, path(output).string()});
        EXPECT_EQ(result.exitCode, 2) << output;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(path(output)));
    }
}

// Five modes times the eight values of a 3-bit mask give 40 runs. Bit 0 adds --pre-blur, bit 1
// --median and bit 2 --post-blur, so switches = 5 turns on both blurs without the median.
TEST_F(ConvertCommand, EveryModeAndSwitchGivesTheConversionRoutinesBytes)
{
    const std::string input = writeFixture("in.bmp");
    TBitmap source;
    source.LoadFromFile(input);

    const std::pair<const char*, TColorMode> modes[] = {
        {"simple2", cmSimple2}, {"color2", cmColor2}, {"color4", cmColor4}, {"mono", cmMonoTone}, {"none", cmNone}};
    for (const auto& [name, mode] : modes)
        for (int switches = 0; switches < 8; ++switches) {
            SCOPED_TRACE(std::string(name) + " switches " + std::to_string(switches));
            TConversionSettings settings;
            settings.ColorMode = mode;
            std::vector<std::string> args = {"--mode", name, "--colors", "#ff0000,#00ff00,#0000ff,#ffff00"};
            // The same byte order as above: "#ff0000" is 0x0000FF. The colours are passed in every
            // mode, so modes that ignore them must still match.
            settings.Colors = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
            if (switches & 1) {
                args.push_back("--pre-blur");
                settings.IsPreShadeOff = true;
            }
            if (switches & 2) {
                args.push_back("--median");
                settings.IsMedian = true;
            }
            if (switches & 4) {
                args.push_back("--post-blur");
                settings.IsShadeOff = true;
            }
            // Every run writes the same file. Each check reads it back before the next run
            // replaces it.
            const fs::path output = path("out.bmp");
            args.push_back(input);
            args.push_back(output.string());
            const RunResult result = run(args);
            ASSERT_EQ(result.exitCode, 0) << result.err;

            TBitmap expected = source;
            ConvertPicture(expected, settings);
            EXPECT_EQ(readFile(output), bmpBytesOf(expected)) << name << " switches " << switches;
        }
}

// A fixed threshold of 90 with auto threshold off must reach the simple two-colour conversion
// unchanged.
TEST_F(ConvertCommand, ManualThresholdReachesTheSimpleMode)
{
    const std::string input = writeFixture("in.bmp");
    TBitmap expected;
    expected.LoadFromFile(input);
    TConversionSettings settings;
    settings.ColorMode = cmSimple2;
    settings.IsAutoThreshold = false;
    settings.Threshold = 90;
    ConvertPicture(expected, settings);

    const RunResult result = run({"--mode", "simple2", "--threshold", "90", input, path("out.bmp").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(path("out.bmp")), bmpBytesOf(expected));
}

// With --random alone the dots cannot be predicted, so only their range is checked. Each colour
// byte must be 0 or 255, and the width must stay 37.
TEST_F(ConvertCommand, RandomDotsStillGiveAPictureOfTheTwoColours)
{
    const std::string input = writeFixture("in.bmp");
    const RunResult result = run({"--random", input, path("out.bmp").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    TBitmap output;
    output.LoadFromFile(path("out.bmp").string());
    ASSERT_EQ(output.Width(), 37);
    for (int y = 0; y < output.Height(); ++y)
        for (int x = 0; x < output.Width() * 3; ++x)
            ASSERT_TRUE(output.ScanLine(y)[x] == 0 || output.ScanLine(y)[x] == 255);
}

// Five inputs that fail in different ways: a missing file, a BMP that has only a header signature,
// a folder named like a BMP, an output in a missing folder, and a text file. Each must give status
// 1, exactly one stderr line beginning with the input's path, and no output.
TEST_F(ConvertCommand, FailuresNameTheInputAndLeaveNoOutput)
{
    const std::string good = writeFixture("good.bmp");
    {
        std::ofstream corrupt(path("corrupt.bmp"), std::ios::binary);
        corrupt << "BM this is not a picture";
    }
    fs::create_directories(path("folder.bmp"));
    std::ofstream(path("notes.txt")) << "not a picture";

    struct Case {
        std::string input;
        std::string output;
    } const cases[] = {
        {path("missing.bmp").string(), path("out1.bmp").string()},
        {path("corrupt.bmp").string(), path("out2.bmp").string()},
        {path("folder.bmp").string(), path("out3.bmp").string()},
        {good, path("no-such-folder/out4.bmp").string()},
        {path("notes.txt").string(), path("out5.png").string()},
    };
    for (const Case& c : cases) {
        const RunResult result = run({c.input, c.output});
        EXPECT_EQ(result.exitCode, 1) << c.input;
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        EXPECT_EQ(result.err.rfind(c.input + ": ", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(fs::exists(c.output)) << c.output;
    }
    // The text file's error must name the extension it cannot read.
    EXPECT_NE(run({path("notes.txt").string(), path("out5.png").string()})
                  .err.find("Cannot read pictures of the extension .txt"),
              std::string::npos);
    // Nothing but the inputs is left in the folder: no temporary files either.
    std::vector<std::string> names;
    // The folder is listed and sorted so the exact set of names can be compared. "stdout" and
    // "stderr" come from run itself.
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"corrupt.bmp", "folder.bmp", "good.bmp", "notes.txt", "stderr", "stdout"}));
}

// No arguments, an unknown mode, an unknown option, and a lone input each give status 2 and one
// line that points to --help.
TEST_F(ConvertCommand, UsageErrorsGiveOneLineAndStatusTwo)
{
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--mode", "sepia", "a.bmp", "b.bmp"}, {"--bogus"}, {"a.bmp"}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    }
}

TEST_F(ConvertCommand, HelpAndVersion)
{
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: mottel-convert"), std::string::npos);
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The version line is compared in full, with its newline.
    EXPECT_EQ(version.out, "mottel-convert 0.13.0\n");
}

// Options may come after the inputs. Each input is written into the nested output folder under its
// base name with the .png extension, two at a time. The missing input only costs its own file.
TEST_F(ConvertCommand, BatchWritesEachInputUnderItsBaseNameAndGoesOnAfterFailures)
{
    const std::string photos = std::string(MOTTEL_TESTDATA_DIR) + "/photos/";
    const std::string fixture = writeFixture("picture.bmp");
    const RunResult result = run({"--mode", "color4", photos + "ladybird.jpg", path("missing.png").string(), fixture,
                                  photos + "camera.png", "--output-dir", path("out/deeper").string(), "-j", "2"});
    EXPECT_EQ(result.exitCode, 1);
    // The failure is reported by name, the others are converted, and one summary line closes.
    EXPECT_NE(result.err.find(path("missing.png").string() + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("1 of 4 files failed"), std::string::npos) << result.err;
    // Exactly two lines: the missing file's error and the summary.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
    // Standard error is a file here, so no progress line with carriage returns may appear.
    EXPECT_EQ(result.err.find('\r'), std::string::npos) << "no progress line when not on a terminal";

    TConversionSettings settings;
    settings.ColorMode = cmColor4;
    // "camera.png" keeps its name, while "ladybird.jpg" and "picture.bmp" take ".png", as the base
    // names decide.
    for (const auto& [input, output] :
         std::vector<std::pair<std::string, std::string>>{{photos + "ladybird.jpg", "ladybird.png"},
                                                          {fixture, "picture.png"},
                                                          {photos + "camera.png", "camera.png"}}) {
        SCOPED_TRACE(output);
        TBitmap expected = loadAsBitmap(input);
        ConvertPicture(expected, settings);
        EXPECT_TRUE(sameColours(loadAsBitmap(path("out/deeper/" + output)), expected)) << output;
    }
    EXPECT_FALSE(fs::exists(path("out/deeper/missing.png")));
}

// Batch output must not depend on how many files run at once. For two modes, -j 1 and -j 4 must
// give identical bytes for each of four inputs.
TEST_F(ConvertCommand, BatchGivesTheSameBytesWhateverTheNumberOfFilesAtOnce)
{
    const std::string photos = std::string(MOTTEL_TESTDATA_DIR) + "/photos/";
    const std::vector<std::string> inputs = {photos + "ladybird.jpg", photos + "camera.png",
                                             photos + "chelsea_24bit.bmp", photos + "rocket_pal256.png"};
    for (const char* mode : {"color2", "color4"}) {
        std::vector<std::string> one = inputs, two = inputs;
        // The shared options are appended to both argument lists through pointers, so only the
        // output folder and -j differ.
        for (auto* args : {&one, &two})
            args->insert(args->end(), {"--mode", mode, "--format", "bmp", "--output-dir"});
        one.insert(one.end(), {path("one").string(), "-j", "1"});
        two.insert(two.end(), {path("two").string(), "-j", "4"});
        ASSERT_EQ(run(one).exitCode, 0);
        ASSERT_EQ(run(two).exitCode, 0);
        for (const char* name : {"ladybird.bmp", "camera.bmp", "chelsea_24bit.bmp", "rocket_pal256.bmp"})
            EXPECT_EQ(readFile(path("one/") / name), readFile(path("two/") / name)) << mode << " " << name;
    }
}

// Both inputs map to out/same.png. The first one is written; the second is refused with its own
// name and must not replace the first.
TEST_F(ConvertCommand, TwoInputsWithOneBaseNameDoNotOverwriteEachOther)
{
    fs::create_directories(path("a"));
    fs::create_directories(path("b"));
    const std::string first = writeFixture("a/same.bmp");
    fs::copy_file(first, path("b/same.bmp"));
    const RunResult result = run({first, path("b/same.bmp").string(), "--output-dir", path("out").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(path("b/same.bmp").string() + ": "), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(path("out/same.png")));
}

// For each case, the --indexed output is compared with a 24-bit run of the same mode. The colours
// must match, and the file must use the smaller pixel format.
TEST_F(ConvertCommand, IndexedOutputHoldsTheSamePixelsInAPalette)
{
    const std::string input = writeFixture("in.bmp");
    struct Case {
        const char* mode;
        const char* output;
        TPixelFormat format;
        std::uint8_t pngBitDepth, pngColourType;
    } const cases[] = {
        {"color2", "c2.png", TPixelFormat::pf1bit, 1, 3}, {"simple2", "s2.bmp", TPixelFormat::pf1bit, 0, 0},
        {"color4", "c4.png", TPixelFormat::pf4bit, 4, 3}, {"color4", "c4.bmp", TPixelFormat::pf4bit, 0, 0},
        {"mono", "m.png", TPixelFormat::pf8bit, 8, 0},    {"mono", "m.bmp", TPixelFormat::pf8bit, 0, 0},
    };
    for (const Case& c : cases) {
        const RunResult result = run({"--indexed", "--median", "--mode", c.mode, input, path(c.output).string()});
        ASSERT_EQ(result.exitCode, 0) << c.output << ": " << result.err;
        // The same conversion written at 24 bits, for the pixels the palette picture must hold.
        ASSERT_EQ(run({"--mode", c.mode, "--median", input, path("plain.bmp").string()}).exitCode, 0);
        TBitmap plain;
        plain.LoadFromFile(path("plain.bmp").string());
        EXPECT_TRUE(sameColours(loadAsBitmap(path(c.output)), plain)) << c.output;
        const std::vector<std::uint8_t> bytes = readFile(path(c.output));
        if (c.pngBitDepth != 0) {
            // In a PNG, byte 24 is the IHDR bit depth and byte 25 the colour type, after the
            // 8-byte signature and the chunk's length, type, width and height. Type 3 is palette;
            // type 0 is greyscale, expected for mono at 8 bits.
            EXPECT_EQ(bytes[24], c.pngBitDepth) << c.output;
            EXPECT_EQ(bytes[25], c.pngColourType) << c.output;
        } else {
            // For BMP the format is checked by decoding the file rather than by reading header
            // bytes.
            EXPECT_EQ(loadAsBitmap(path(c.output)).PixelFormat(), c.format) << c.output;
        }
    }
}

// Both "--dot-size N" and "--dot-size=N" must work. A --seed with no mode must mean color2 with
// random dots. The dot size defaults to 1.
TEST_F(ConvertCommand, DotSizeAndSeedGiveTheConversionRoutinesBytes)
{
    const std::string input = writeFixture("in.bmp");
    struct Case {
        std::vector<std::string> args;
        TColorMode mode;
        int dotSize;
        std::optional<std::uint32_t> seed;
    } const cases[] = {
        {{"--dot-size", "3"}, cmColor2, 3, {}},
        {{"--dot-size=7", "--mode", "color4"}, cmColor4, 7, {}},
        {{"--seed", "12345"}, cmColor2, 1, 12345u},
        {{"--mode", "color4", "--seed", "4000000000", "--dot-size", "2"}, cmColor4, 2, 4000000000u},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(input);
        args.push_back(path("out.bmp").string());
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        TBitmap expected;
        expected.LoadFromFile(input);
        TConversionSettings settings;
        settings.ColorMode = c.mode;
        settings.DotSize = c.dotSize;
        // The random dots are switched on exactly when the case gives a seed.
        settings.IsRandom = c.seed.has_value();
        settings.Seed = c.seed;
        ConvertPicture(expected, settings);
        EXPECT_EQ(readFile(path("out.bmp")), bmpBytesOf(expected)) << ::testing::PrintToString(c.args);
    }
    // Two runs with one seed agree; another seed, or none, gives other dots.
    const auto dots = [&](const std::vector<std::string>& seed) {
        std::vector<std::string> args = seed;
        args.insert(args.end(), {input, path("seeded.png").string()});
        EXPECT_EQ(run(args).exitCode, 0);
        return loadAsBitmap(path("seeded.png"));
    };
    EXPECT_TRUE(samePixels(dots({"--seed", "77"}), dots({"--seed", "77"})));
    EXPECT_FALSE(samePixels(dots({"--seed", "77"}), dots({"--seed", "78"})));
    EXPECT_FALSE(samePixels(dots({"--seed", "77"}), dots({})));
    // A seed of 0 must give exactly the pixels of a run with no seed. Seed 77 must repeat itself,
    // and must differ both from seed 78 and from a run with no seed.
    EXPECT_TRUE(samePixels(dots({"--seed", "0"}), dots({})));
}

TEST_F(ConvertCommand, KeepAlphaKeepsTheSourcesAlphaInPngAndBmp)
{
    const std::string input = std::string(MOTTEL_TESTDATA_DIR) + "/photos/astronaut_rgba.png";
    // Qt decodes the source on its own as an independent reference, converted to ARGB32 so pixel()
    // gives straight alpha.
    const QImage source = QImage(QString::fromStdString(input)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(source.isNull());
    // No conversion: the colours as composited over white, the alpha as it was.
    for (const char* output : {"kept.png", "kept.bmp"}) {
        const RunResult result = run({"--mode", "none", "--keep-alpha", input, path(output).string()});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const QImage written =
            QImage(QString::fromStdString(path(output).string())).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(written.size(), source.size()) << output;
        ASSERT_TRUE(written.hasAlphaChannel()) << output;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb in = source.pixel(x, y), out = written.pixel(x, y);
                const int alpha = qAlpha(in);
                // Composites a channel over white with rounding. For channel 100 at alpha 128:
                // (12800 + 32385 + 127) / 255 = 177. Alpha 255 leaves the channel as it is; alpha
                // 0 gives 255.
                const auto over = [alpha](int channel) { return (channel * alpha + 255 * (255 - alpha) + 127) / 255; };
                ASSERT_EQ(qAlpha(out), alpha) << output << " at " << x << ", " << y;
                ASSERT_EQ(qRed(out), over(qRed(in))) << output << " at " << x << ", " << y;
                ASSERT_EQ(qGreen(out), over(qGreen(in))) << output << " at " << x << ", " << y;
                ASSERT_EQ(qBlue(out), over(qBlue(in))) << output << " at " << x << ", " << y;
            }
    }
    // The PNG is RGBA; the BMP 32 bits under a header that names the alpha.
    const std::vector<std::uint8_t> png = readFile(path("kept.png"));
    // Bit depth 8 with colour type 6 is RGBA.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    const std::vector<std::uint8_t> bmp = readFile(path("kept.bmp"));
    // Byte 14 begins the BMP info header with its size. 124 is the size of the version 5 header,
    // which has fields for an alpha mask. Byte 28 is its bits-per-pixel field.
    EXPECT_EQ(bmp[14], 124);
    EXPECT_EQ(bmp[28], 32);

    // A dot picture: its pixels are the conversion of the picture over white.
    ASSERT_EQ(run({"--mode", "color4", "--dot-size", "3", "--keep-alpha", input, path("dots.png").string()}).exitCode,
              0);
    TBitmap expected;
    TDOZORU png2;
    png2.LoadFromFile(input);
    expected = png2.Bitmap;
    TConversionSettings settings;
    settings.ColorMode = cmColor4;
    settings.DotSize = 3;
    settings.KeepAlpha = true;
    // The expected dots come from the alpha-aware ConvertPicture, given the PNG's colour and alpha
    // bitmaps with KeepAlpha set.
    ConvertPicture(expected, png2.AlphaBitmap, settings);
    EXPECT_TRUE(samePixels(loadAsBitmap(path("dots.png")), expected));

    // Without the switch the alpha is left out, as before.
    ASSERT_EQ(run({input, path("plain.png").string()}).exitCode, 0);
    // Colour type 2 is RGB without alpha.
    EXPECT_EQ(readFile(path("plain.png"))[25], 2);
}

TEST_F(ConvertCommand, SavedSettingsAreTheDesktopProgramsOnes)
{
    const fs::path config = path("config");
    fs::create_directories(config);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    {
        TMottelRegistry saved;
        saved.SetColorNum(4);
        saved.Conversion.IsMedian = true;
        saved.Conversion.Colors[0] = 0x0000FF;
        saved.Conversion.Colors[3] = 0x00FFFF;
        saved.Flush();
    }
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string input = writeFixture("in.bmp");
    const RunResult result =
        run({"--settings", input, path("out.bmp").string()}, "XDG_CONFIG_HOME=" + quote(config.string()));
    ASSERT_EQ(result.exitCode, 0) << result.err;

    TBitmap expected;
    expected.LoadFromFile(input);
    TConversionSettings settings;
    settings.ColorMode = cmColor4;
    settings.IsMedian = true;
    // SetColorNum(4) must become colour4. Entries 1 and 2 were not set here; 0x555555 and 0xAAAAAA
    // are the values the command must use for them.
    settings.Colors = {0x0000FF, 0x555555, 0xAAAAAA, 0x00FFFF};
    ConvertPicture(expected, settings);
    EXPECT_EQ(readFile(path("out.bmp")), bmpBytesOf(expected));
}

TEST_F(ConvertCommand, ABatchNeverWritesOverItsOwnInputs)
{
    const std::string bmp = writeFixture("x.bmp");
    ASSERT_EQ(run({bmp, path("x.png").string()}).exitCode, 0);
    const std::string other = writeFixture("other.bmp");
    fs::create_directories(path("out"));
    const std::string linked = writeFixture("linked.bmp");
    // The link sits in the output folder and points back at an input, so writing through it would
    // replace that input.
    fs::create_symlink("../linked.bmp", path("out/linked.bmp"));
    const auto png = readFile(path("x.png"));
    const auto bmpBytes = readFile(bmp);

    // x.bmp's result would replace x.png, and x.png's its own original: both are refused, the
    // other file is still converted.
    RunResult result = run({bmp, path("x.png").string(), other, "--output-dir", dir_.string(), "-j", "2"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(bmp + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(path("x.png").string() + ": "), std::string::npos) << result.err;
    EXPECT_EQ(readFile(path("x.png")), png);
    EXPECT_TRUE(fs::exists(path("other.png")));

    // The same file under other names: "./", and a link in the output folder.
    result =
        run({(dir_ / "." / "x.bmp").string(), linked, "--format", "bmp", "--output-dir", path("out/../.").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("x.bmp: "), std::string::npos) << result.err;
    // Here the target out/linked.bmp is the link to linked.bmp. The input is refused, and the link
    // itself must survive.
    result = run({linked, "--format", "bmp", "--output-dir", path("out").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(linked + ": "), std::string::npos) << result.err;
    EXPECT_EQ(readFile(bmp), bmpBytes);
    EXPECT_TRUE(fs::is_symlink(path("out/linked.bmp")));

    // One INPUT OUTPUT naming the same file is what the user asked for.
    EXPECT_EQ(
        run({"--colors", "#ff0000,#00ff00,#0000ff,#ffff00", path("x.png").string(), path("x.png").string()}).exitCode,
        0);
    // New colours make the rewritten file differ, proving it really was replaced.
    EXPECT_NE(readFile(path("x.png")), png);
}

// On SIGINT or SIGTERM the files in progress go, and the status says which signal ended it.
TEST_F(ConvertCommand, AnInterruptedBatchLeavesNoPartialFiles)
{
    // Twelve 1200×900 inputs with median and post-blur take long enough that a signal arrives
    // while files are being written.
    TBitmap big;
    big.SetSize(1200, 900);
    for (int y = 0; y < big.Height(); ++y)
        for (int x = 0; x < 3 * big.Width(); ++x)
            big.ScanLine(y)[x] = static_cast<std::uint8_t>(x * 7 + y * 13 + (x * y) % 31);
    std::vector<std::string> inputs;
    for (int i = 0; i < 12; ++i) {
        inputs.push_back(path("in" + std::to_string(i) + ".bmp").string());
        big.SaveToFile(inputs.back());
    }
    for (const int signal : {SIGINT, SIGTERM}) {
        const fs::path out = path("out" + std::to_string(signal));
        fs::create_directories(out);
        const pid_t child = ::fork();
        // Child side: stderr is sent to /dev/null to keep the test log clean. Exit 127 is reached
        // only if execv fails.
        if (child == 0) {
            std::vector<std::string> args = {
                MOTTEL_CONVERT_PATH, "--median", "--post-blur", "--output-dir", out.string(), "-j", "2"};
            args.insert(args.end(), inputs.begin(), inputs.end());
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::freopen("/dev/null", "w", stderr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Interrupted once the first result is there, while the others are being written.
        for (int wait = 0; wait < 6000 && fs::is_empty(out); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The command must catch the signal and exit itself with 128 plus its number: 130 for
        // SIGINT (2) and 143 for SIGTERM (15). Being killed by the signal fails the test.
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        // Each file left must be complete and readable, with no hidden temporary file.
        for (const auto& entry : fs::directory_iterator(out)) {
            EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
            EXPECT_NO_THROW(loadAsBitmap(entry.path())) << entry.path();
        }
    }
}

// A pipe or a device is no picture: refused at once, never read, never waited on.
TEST_F(ConvertCommand, InputsThatAreNoRegularFilesAreRefused)
{
    // The FIFO would block a reader forever, and /dev/zero never ends. "timeout 60" bounds the
    // run, and the exact message shows the input was refused before any read.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", path("zero.jpg"));
    for (const std::string& input : {path("pipe.png").string(), path("zero.jpg").string()}) {
        const RunResult result = run({input, path("out.png").string()}, "timeout 60");
        EXPECT_EQ(result.exitCode, 1) << input;
        EXPECT_EQ(result.err, input + ": Cannot open file \"" + input + "\": not a regular file\n");
    }
}

TEST_F(ConvertCommand, SettingsThatAreNoFileGiveTheReasonInEnglish)
{
    const fs::path settings = path("config/Ketlow/Mottel.ini");
    fs::create_directories(settings.parent_path());
    const std::string input = writeFixture("in.bmp");
    struct Case {
        const char* kind;
        const char* reason;
    } const cases[] = {
        {"folder", "it is a folder"}, {"device", "it is not a regular file"}, {"pipe", "it is not a regular file"}};
    for (const Case& c : cases) {
        // remove_all deletes a symlink without following it, so /dev/zero is never touched between
        // cases.
        fs::remove_all(settings);
        if (c.kind == std::string("folder"))
            fs::create_directories(settings);
        else if (c.kind == std::string("device"))
            fs::create_symlink("/dev/zero", settings);
        else
            ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        const RunResult result = run({"--settings", input, path("out.bmp").string()},
                                     "XDG_CONFIG_HOME=" + quote(path("config").string()) + " timeout 60");
        EXPECT_EQ(result.exitCode, 1) << c.kind;
        // The whole stderr text is compared, so the reason has to be this exact English wording
        // for each kind of non-file.
        EXPECT_EQ(result.err, "mottel-convert: the saved settings could not be read: Cannot read the settings file "
                                  + settings.string() + ": " + c.reason + "\n");
    }
}

TEST_F(ConvertCommand, AFullDiskGivesTheSystemsReason)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // Writes to /dev/full fail with ENOSPC. The output name is a link to it, so the system's own
    // text must appear in the message.
    fs::create_symlink("/dev/full", path("out.bmp"));
    const RunResult result = run({writeFixture("in.bmp"), path("out.bmp").string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot write file \"" + path("out.bmp").string() + "\": No space left on device"),
              std::string::npos)
        << result.err;
}

// The umask belongs to the process: files written at once must all get what it leaves.
TEST_F(ConvertCommand, BatchOutputsGetTheModeTheUmaskGives)
{
    const std::string input = writeFixture("in.bmp");
    // Forty files at eight at a time make outputs be created in parallel, while the shell sets
    // umask 077 for the command.
    std::vector<std::string> args = {"--output-dir", path("out").string(), "-j", "8", "--format", "bmp"};
    for (int i = 0; i < 40; ++i) {
        args.push_back(path("in" + std::to_string(i) + ".bmp").string());
        fs::copy_file(input, args.back());
    }
    ASSERT_EQ(run(args, "umask 077;").exitCode, 0);
    for (const auto& entry : fs::directory_iterator(path("out")))
        EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
}

TEST_F(ConvertCommand, SavedDotSizeAndTransparencyAreRead)
{
    // The desktop program's settings file, as it writes them.
    const fs::path config = path("config");
    fs::create_directories(config / "Ketlow");
    // A hand-written settings file with only these keys. The command must read DotSize and
    // KeepAlpha from the [View] group.
    std::ofstream(config / "Ketlow" / "Mottel.ini") << "[View]\nDotSize=4\nKeepAlpha=1\n";
    const std::string input = std::string(MOTTEL_TESTDATA_DIR) + "/photos/astronaut_rgba.png";
    const RunResult result =
        run({"--settings", input, path("out.png").string()}, "XDG_CONFIG_HOME=" + quote(config.string()));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(run({"--dot-size", "4", "--keep-alpha", input, path("given.png").string()}).exitCode, 0);
    // Reading the settings must give the same PNG bytes, apart from the time stamp, as passing the
    // two options directly.
    EXPECT_EQ(withoutTimeStamp(readFile(path("out.png"))), withoutTimeStamp(readFile(path("given.png"))));
}
