// mottel-convert: the desktop program's conversions from the command line, byte for byte.
#include "cli/Batch.h"
#include "cli/ConvertFile.h"
#include "cli/Interruption.h"
#include "cli/Options.h"
#include "cli/SavedSettings.h"
#include "cli/StandardStreams.h"
#include "engine/EngineThreads.h"
#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "png/DOZORU.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Prints the hint on standard error and returns 2, which sets a command line that was not
// understood apart from a failed run, which returns 1.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "mottel-convert: %s (try 'mottel-convert --help')\n", message.c_str());
    return 2;
}

// Only "bmp" selects BMP; any other text, the default "png" included, gives PNG.
mottel::TOutputType formatType(const std::string& format)
{
    return format == "bmp" ? mottel::TOutputType::Bmp : mottel::TOutputType::Png;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace mottel;
    SetMessageLanguage(TMessageLanguage::English);
    ExitCleanlyOnSignals();
    TConvertOptions options;
    try {
        // The vector starts after argv[0], the program name; a usage error ends the run with
        // status 2 before any settings are read.
        options = ParseConvertOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& error) {
        return usageError(error.what());
    }
    // Help is checked before version, so with both asked only the usage text is printed; either
    // one ends the run with status 0.
    if (options.ShowHelp) {
        std::fputs(ConvertUsage().c_str(), stdout);
        return 0;
    }
    if (options.ShowVersion) {
        std::printf("mottel-convert %s\n", MOTTEL_VERSION);
        return 0;
    }

    // The defaults stay the base unless saved settings were asked for; a failure to read those
    // ends the run with 1 instead of falling back to the defaults.
    TConversionSettings base;
    if (options.UseSavedSettings) {
        try {
            base = SavedConversionSettings();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "mottel-convert: the saved settings could not be read: %s\n", error.what());
            return 1;
        }
    }
    // The overrides run in command-line order, so when two set the same field the later one wins.
    const TConversionSettings settings = options.SettingsOver(base);
    RegisterPngFormat();

    if (!options.IsBatch()) {
        TOutputType outputType;
        try {
            // A "-" output has no extension to go by, so its type comes from the format option; a
            // named output takes its type from its ending, and any ending other than .bmp or .png
            // comes back as ERangeError.
            outputType = IsStandardStream(options.Output) ? formatType(options.Format) : OutputTypeOf(options.Output);
        } catch (const ERangeError&) {
            return usageError("the output name must end in .bmp or .png");
        }
        if (options.PngLevel >= 0 && outputType != TOutputType::Png)
            return usageError("--png-level goes with PNG output");
        if (IsStandardStream(options.Inputs.front()) && ::isatty(STDIN_FILENO))
            return usageError("a picture is not read from a terminal; pipe it in or name the file");
        if (IsStandardStream(options.Output)) {
            if (::isatty(STDOUT_FILENO))
                return usageError("a picture is not written to a terminal; redirect standard output or name a file");
            // A reader that goes away must end the run with a message, not with a silent signal.
            std::signal(SIGPIPE, SIG_IGN);
        }
        // One file is a batch of one: its failure is reported the same way, with no summary.
        const TConvertJob job{options.Inputs.front(), options.Output, outputType, true};
        // A single run uses one worker; the status is 0 only when RunBatch reports no failures,
        // and 1 otherwise.
        return RunBatch({job}, settings, options.Indexed, 1, false, stderr, options.PngLevel) == 0 ? 0 : 1;
    }

    // In the batch form BatchJobs makes the output names, so the type comes from the format option
    // alone.
    const TOutputType type = formatType(options.Format);
    if (options.PngLevel >= 0 && type != TOutputType::Png)
        return usageError("--png-level goes with PNG output");
    if (!options.FilesFrom.empty()) {
        try {
            // With -0 each listed name ends in NUL, otherwise in a newline; the listed names
            // follow those given on the command line.
            const std::vector<std::string> listed = ReadNameList(options.FilesFrom, options.NulSeparated ? '\0' : '\n');
            options.Inputs.insert(options.Inputs.end(), listed.begin(), listed.end());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "mottel-convert: %s\n", error.what());
            return 1;
        }
        // An empty list, as find gives when nothing matches, is nothing to do.
        if (options.Inputs.empty())
            return 0;
    }

    std::error_code error;
    std::filesystem::create_directories(options.OutputDir, error);
    // create_directories gives no error when the path already exists, even as a file, so
    // is_directory catches that case and it is reported as not_a_directory.
    if (error || !std::filesystem::is_directory(options.OutputDir)) {
        std::fprintf(stderr, "%s: the output folder cannot be made: %s\n", options.OutputDir.c_str(),
                     (error ? error : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return 1;
    }
    const std::vector<TConvertJob> jobs = BatchJobs(options.Inputs, options.OutputDir, type);
    // hardware_concurrency may return 0 when the count is unknown; the max keeps cores at least 1.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = options.Jobs > 0 ? options.Jobs : cores;
    // Files at once share the cores with the bands inside each picture.
    const int filesAtOnce = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), jobs.size()));
    // Engine threads share the cores among the files converted at once: with 8 cores, 2 jobs and
    // 10 files, 2 files run at once and each gets 8 / 2 = 4 engine threads; with 3 files and 8
    // jobs, 3 run at once and each gets 8 / 3 = 2.
    SetEngineThreads(std::max(1, cores / filesAtOnce));
    const int failed =
        RunBatch(jobs, settings, options.Indexed, threads, ::isatty(STDERR_FILENO) != 0, stderr, options.PngLevel);
    if (failed > 0) {
        // Only the batch form prints this count; the single form reports its one failure through
        // RunBatch alone.
        std::fprintf(stderr, "mottel-convert: %d of %zu files failed\n", failed, jobs.size());
        return 1;
    }
    return 0;
}
