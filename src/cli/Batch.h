#pragma once

#include "cli/ConvertFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace mottel {

struct TConvertJob {
    std::string Input;
    std::string Output;
    TOutputType Type = TOutputType::Png;
    // The single INPUT OUTPUT form: the user named the output, so it may be the input itself.
    // Otherwise an output that is any input of the run is refused.
    bool MayReplaceInput = false;
};

// The jobs for INPUT... --output-dir DIR: each input's base name with the format's extension.
std::vector<TConvertJob> BatchJobs(const std::vector<std::string>& inputs, const std::string& outputDir,
                                   TOutputType type);

// Converts the jobs, `threads` files at once, their rasters sharing one memory budget. Each
// failure is written to `errors` as "INPUT: reason" as soon as it happens, and the other files
// go on; with showProgress a line on `errors` keeps the count, the current file and the time
// elapsed. Returns how many failed. pngLevel is ConvertFile's.
int RunBatch(const std::vector<TConvertJob>& jobs, const TConversionSettings& settings, bool indexed, int threads,
             bool showProgress, std::FILE* errors, int pngLevel = -1);

} // namespace mottel
