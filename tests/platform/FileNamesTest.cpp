/*
 * Table-driven tests for choosing a file type and adding a default extension. GetFileType lets the
 * extension of the last path component decide, ignoring case; otherwise filter index 1 gives BMP
 * and 2 gives PNG, and any other index then throws ERangeError. AddDefaultExt appends an extension
 * only for BMP, PNG and JPEG types, and only when the name has no dot anywhere.
 */
#include "platform/FileNames.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

namespace mottel {
namespace {

// The filter index is checked only when the extension does not decide: "OUT.Bmp" with index 7 is
// not an error.
TEST(GetFileType, TheExtensionDecidesBeforeTheFilter)
{
    const struct {
        const char* name;
        int filterIndex;
        int type;
    } cases[] = {
        {"out", 2, FileTypePng},         {"out", 1, FileTypeBmp},
        {"out.bmp", 2, FileTypeBmp},     {"out.png", 1, FileTypePng},
        {"out.PNG", 1, FileTypePng},     {"OUT.Bmp", 7, FileTypeBmp},
        {"out.jpg", 2, FileTypePng}, // another extension: the filter decides, the name stays
        {"out.gif", 1, FileTypeBmp},     {"my.pictures/out", 2, FileTypePng},
        {"my.png/out", 1, FileTypeBmp}, // a folder's extension does not count
        {"out.png.bmp", 2, FileTypeBmp}, {".png", 1, FileTypePng},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileType(c.name, c.filterIndex), c.type) << c.name << " with filter " << c.filterIndex;
}

TEST(GetFileType, AnUnusableFilterIndexIsARangeError)
{
    // Indexes 0, 3 and -1 surround the valid 1 and 2; the message must match exactly, index
    // included.
    for (const int index : {0, 3, -1}) {
        try {
            GetFileType("out.jpg", index);
            ADD_FAILURE() << "no error for filter " << index;
        } catch (const ERangeError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid index number(" + std::to_string(index) + ") at GetFileType");
        }
    }
}

TEST(AddDefaultExt, AddsTheTypesExtensionOnlyToANameWithoutADot)
{
    const struct {
        const char* name;
        int type;
        const char* result;
    } cases[] = {
        {"out", FileTypeBmp, "out.bmp"},
        {"out", FileTypePng, "out.png"},
        {"out", FileTypeJpeg, "out.jpg"},
        {"out", 3, "out"},
        {"out", 255, "out"},
        {"out.PNG", FileTypeBmp, "out.PNG"},
        {"out.", FileTypePng, "out."},
        {"/home/me/my.pictures/out", FileTypePng, "/home/me/my.pictures/out"}, // a dot anywhere counts
        {"/home/me/out", FileTypePng, "/home/me/out.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddDefaultExt(c.name, c.type), c.result) << c.name << " as type " << c.type;
}

} // namespace
} // namespace mottel
