#pragma once

#include "pipeline/Conversion.h"

#include <string>

namespace mottel {

enum class TOutputType { Bmp, Png };

// The output type as the save command decides it from the name: .bmp or .png in any case.
// Throws ERangeError for any other name.
TOutputType OutputTypeOf(const std::string& fileName);

// Reads a picture of any registered format, converts it and writes the result as BMP or PNG
// (the PNG exactly as the desktop program saves it), or, when indexed, as the smallest palette
// picture of the same pixels. Throws mottel::Exception with the reason; a failed write leaves
// no output file behind and an existing one untouched. The name "-" reads standard input or
// writes standard output. pngLevel is the deflate level of PNG output, 0..9; -1 is zlib's default.
void ConvertFile(const std::string& input, const std::string& output, TOutputType type,
                 const TConversionSettings& settings, bool indexed = false, int pngLevel = -1);

} // namespace mottel
