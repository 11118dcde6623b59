#pragma once

// mottel-convert in a pipe: "-" for a picture read from standard input or written to standard
// output, and lists of input names read from a file or from standard input.

#include "platform/Graphic.h"

#include <memory>
#include <string>
#include <vector>

namespace mottel {

// The name that stands for standard input or standard output, as most Unix tools take it.
inline const std::string StandardStreamName = "-";

inline bool IsStandardStream(const std::string& name)
{
    return name == StandardStreamName;
}

// Reads the whole of standard input and decodes the picture its first bytes announce (the BMP,
// JPEG or PNG signature). Throws EInvalidGraphic for data that is no such picture, EReadError.
std::unique_ptr<TGraphic> ReadStandardInputPicture();

// Writes all the bytes to standard output; EWriteError with the system's reason otherwise
// (a closed pipe included, when the broken-pipe signal is ignored).
void WriteStandardOutput(const std::vector<std::uint8_t>& bytes);

// The names in a list file ("-": standard input), each ended by the separator ('\n', or '\0'
// as find -print0 writes them). Empty names are skipped; a listed "-" comes back as "./-", the
// file of that name. Throws EReadError.
std::vector<std::string> ReadNameList(const std::string& listName, char separator);

} // namespace mottel
