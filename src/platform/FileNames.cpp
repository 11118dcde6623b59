/*
 * Maps between file names and save types: GetFileType lower-cases the extension that
 * ExtractFileExt takes from the name's last path part and falls back to the dialog filter index,
 * while AddDefaultExt appends the type's extension only when the name holds no dot at all.
 */
#include "platform/FileNames.h"

#include "platform/Exceptions.h"

namespace mottel {

std::string ExtractFileExt(const std::string& fileName)
{
    const std::size_t nameStart = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a folder, so "a.b/c" gives an empty extension.
    if (dot == std::string::npos || (nameStart != std::string::npos && dot < nameStart))
        return {};
    return fileName.substr(dot);
}

std::string LowerCaseAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int GetFileType(const std::string& fileName, int filterIndex)
{
    const std::string extension = LowerCaseAscii(ExtractFileExt(fileName));
    if (extension == ".bmp")
        return FileTypeBmp;
    if (extension == ".png")
        return FileTypePng;
    if (filterIndex == 1)
        return FileTypeBmp;
    if (filterIndex == 2)
        return FileTypePng;
    throw ERangeError("Invalid index number(" + std::to_string(filterIndex) + ") at GetFileType");
}

std::string AddDefaultExt(const std::string& fileName, int fileType)
{
    if (fileName.find('.') != std::string::npos)
        return fileName;
    switch (fileType) {
    case FileTypeBmp: return fileName + ".bmp";
    case FileTypePng: return fileName + ".png";
    case FileTypeJpeg: return fileName + ".jpg";
    default: return fileName;
    }
}

} // namespace mottel
