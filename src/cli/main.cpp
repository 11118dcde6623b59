// mottel-convert: the desktop program's conversions from the command line, byte for byte.
#include "cli/Batch.h"
#include "cli/ConvertFile.h"
#include "cli/Interruption.h"
#include "cli/Options.h"
#include "cli/SavedSettings.h"
#include "engine/EngineThreads.h"
#include "platform/Exceptions.h"
#include "platform/Messages.h"
#include "png/DOZORU.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int usageError(const std::string& message)
{
    std::fprintf(stderr, "mottel-convert: %s (try 'mottel-convert --help')\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace mottel;
    SetMessageLanguage(TMessageLanguage::English);
    ExitCleanlyOnSignals();
    TConvertOptions options;
    try {
        options = ParseConvertOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsageError& error) {
        return usageError(error.what());
    }
    if (options.ShowHelp) {
        std::fputs(ConvertUsage().c_str(), stdout);
        return 0;
    }
    if (options.ShowVersion) {
        std::printf("mottel-convert %s\n", MOTTEL_VERSION);
        return 0;
    }

    TConversionSettings base;
    if (options.UseSavedSettings) {
        try {
            base = SavedConversionSettings();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "mottel-convert: the saved settings could not be read: %s\n", error.what());
            return 1;
        }
    }
    const TConversionSettings settings = options.SettingsOver(base);
    RegisterPngFormat();

    if (!options.IsBatch()) {
        TOutputType outputType;
        try {
            outputType = OutputTypeOf(options.Output);
        } catch (const ERangeError&) {
            return usageError("the output name must end in .bmp or .png");
        }
        // One file is a batch of one: its failure is reported the same way, with no summary.
        const TConvertJob job{options.Inputs.front(), options.Output, outputType, true};
        return RunBatch({job}, settings, options.Indexed, 1, false, stderr) == 0 ? 0 : 1;
    }

    std::error_code error;
    std::filesystem::create_directories(options.OutputDir, error);
    if (error || !std::filesystem::is_directory(options.OutputDir)) {
        std::fprintf(stderr, "%s: the output folder cannot be made: %s\n", options.OutputDir.c_str(),
                     (error ? error : std::make_error_code(std::errc::not_a_directory)).message().c_str());
        return 1;
    }
    const TOutputType type = options.Format == "bmp" ? TOutputType::Bmp : TOutputType::Png;
    const std::vector<TConvertJob> jobs = BatchJobs(options.Inputs, options.OutputDir, type);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = options.Jobs > 0 ? options.Jobs : cores;
    // Files at once share the cores with the bands inside each picture.
    const int filesAtOnce = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), jobs.size()));
    SetEngineThreads(std::max(1, cores / filesAtOnce));
    const int failed = RunBatch(jobs, settings, options.Indexed, threads, ::isatty(STDERR_FILENO) != 0, stderr);
    if (failed > 0) {
        std::fprintf(stderr, "mottel-convert: %d of %zu files failed\n", failed, jobs.size());
        return 1;
    }
    return 0;
}
