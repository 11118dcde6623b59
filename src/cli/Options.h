#pragma once

#include "pipeline/Conversion.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mottel {

// What one run of mottel-convert is asked to do.
struct TConvertOptions {
    TConversionSettings Settings;
    std::string Input;
    std::string Output;
    bool ShowHelp = false;
    bool ShowVersion = false;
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

inline constexpr const char* MottelVersion = "0.13.0";

} // namespace mottel
