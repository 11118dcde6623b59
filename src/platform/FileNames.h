#pragma once

#include <string>

namespace mottel {

// File type codes of the save command.
inline constexpr int FileTypeBmp = 0;
inline constexpr int FileTypePng = 1;
inline constexpr int FileTypeJpeg = 2;

// The extension of the file's own name (not of a folder's), from its last dot on, dot
// included, as written; empty when the name has no dot.
std::string ExtractFileExt(const std::string& fileName);

// File extensions are compared in ASCII lower case; other bytes (UTF-8 included) stay as they are.
std::string LowerCaseAscii(std::string text);

// The type to save as: the extension of the file's own name decides (.bmp or .png, in any
// case); otherwise the save dialog's filter (1 BMP, 2 PNG). Anything else throws ERangeError.
int GetFileType(const std::string& fileName, int filterIndex);

// The name to write: unchanged when it holds a dot anywhere (a folder's included), otherwise
// with the extension of the file type (".bmp", ".png", ".jpg"; nothing for other codes).
std::string AddDefaultExt(const std::string& fileName, int fileType);

} // namespace mottel
