#pragma once

#include "pipeline/Conversion.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mottel {

// What one run of mottel-convert is asked to do.
struct TConvertOptions {
    // The conversion: the defaults, or the desktop program's saved settings (UseSavedSettings),
    // with what the command line says applied on top (Overrides, in the order given).
    std::vector<std::function<void(TConversionSettings&)>> Overrides;
    bool UseSavedSettings = false;

    std::vector<std::string> Inputs;
    std::string Output;    // the single INPUT OUTPUT form
    std::string OutputDir; // the batch form: INPUT... --output-dir DIR
    std::string Format = "png";
    int Jobs = 0; // 0: one per core
    bool Indexed = false;
    int PngLevel = -1;         // --png-level 0..9; -1 leaves zlib's default
    std::string FilesFrom;     // --files-from: more input names, one per line ("-": standard input)
    bool NulSeparated = false; // -0: the list's names end in NUL, as find -print0 writes them
    bool ShowHelp = false;
    bool ShowVersion = false;

    bool IsBatch() const { return !OutputDir.empty(); }
    // The settings to convert with: base (the defaults or the saved ones) with the overrides.
    TConversionSettings SettingsOver(TConversionSettings base) const
    {
        for (const auto& apply : Overrides)
            apply(base);
        return base;
    }
};

// Thrown for a command line that cannot be understood; the message is the one-line hint.
class EUsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Throws EUsageError.
TConvertOptions ParseConvertOptions(const std::vector<std::string>& args);

// "#RRGGBB" to a colour value 0x00BBGGRR; nothing when the text is not such a colour.
std::optional<std::int32_t> ParseHexColor(const std::string& text);

std::string ConvertUsage();

} // namespace mottel
