#pragma once

// mottel-convert in a pipe: "-" for a picture read from standard input or written to standard
// output, and lists of input names read from a file or from standard input.

#include "platform/Graphic.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mottel {

// The name that stands for standard input or standard output, as most Unix tools take it.
inline const std::string StandardStreamName = "-";

inline bool IsStandardStream(const std::string& name) { return name == StandardStreamName; }

// The picture class for the data's first bytes (BMP, JPEG or PNG signature), or nothing.
std::unique_ptr<TGraphic> PictureForSignature(const std::vector<std::uint8_t>& bytes);

// Decodes a picture from bytes whose name says nothing of their type; `source` names them in
// messages. Throws EInvalidGraphic for unknown or undecodable data.
std::unique_ptr<TGraphic> LoadPictureFromBytes(const std::vector<std::uint8_t>& bytes, const std::string& source);

// Reads the whole of standard input and decodes the picture its signature announces.
std::unique_ptr<TGraphic> ReadStandardInputPicture();

// Writes all the bytes to standard output; EWriteError with the system's reason otherwise
// (a closed pipe included, when the broken-pipe signal is ignored).
void WriteStandardOutput(const std::vector<std::uint8_t>& bytes);

// The names in a list file ("-": standard input), each ended by the separator ('\n', or '\0'
// as find -print0 writes them). Empty names are skipped; a listed "-" comes back as "./-", the
// file of that name. Throws EReadError.
std::vector<std::string> ReadNameList(const std::string& listName, char separator);

} // namespace mottel
