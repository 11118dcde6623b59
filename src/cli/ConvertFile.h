#pragma once

#include "pipeline/Conversion.h"

#include <string>

namespace mottel {

// Reads a picture, converts it and writes the result, whose type follows the output name.
// Throws mottel::Exception with the reason; a failed write leaves no output file behind.
void ConvertFile(const std::string& input, const std::string& output, const TConversionSettings& settings);

} // namespace mottel
