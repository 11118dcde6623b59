// Every PNG of the shared test folders goes through the reader. Where the independent reference
// decoder (QImage) reads a file, the pixels must agree after the reader's reductions: 16-bit
// samples to their high byte, alpha as 255 minus the mask, palette and grey through the
// bitmap's palette, and transparency as the reader reports it. The corrupt x files of the
// conformance suite give their fixed outcome, and every other file reads or fails cleanly.

#include "platform/Exceptions.h"
#include "png/DOZORUReadStream.h"

#include "ReaderSupport.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

namespace mottel {
namespace {

using namespace test;
namespace fs = std::filesystem;

struct SuiteFile {
    std::string path;
    std::string name; // relative to the folder, for messages and test names
};

std::vector<SuiteFile> pngFilesIn(const std::string& folder)
{
    std::vector<SuiteFile> files;
    const fs::path root = fs::path(MOTTEL_TESTDATA_DIR) / folder;
    for (const fs::path& path : filesIn(root, ".png", true))
        files.push_back({path.string(), fs::relative(path, root).string()});
    return files;
}

// The outcome of each corrupt file of the conformance suite: a message, or "" for a normal
// read (faults the reader does not look for: CRCs, a missing IDAT).
const std::map<std::string, std::string> CorruptOutcomes = {
    {"xc1n0g08.png", "Read Header(PNG): Error ColorType"},
    {"xc9n2c08.png", "Read Header(PNG): Error ColorType"},
    {"xcrn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xcsn0g01.png", ""},
    {"xd0n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd3n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xd9n2c08.png", "Read Header(PNG): Error BitDepth"},
    {"xdtn0g01.png", ""},
    {"xhdn0g08.png", ""},
    {"xlfn0g04.png", "PNG LoadStream: Not PNG Format"},
    {"xs1n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs2n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs4n0g01.png", "PNG LoadStream: Not PNG Format"},
    {"xs7n0g01.png", "PNG LoadStream: Not PNG Format"},
};

struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

std::string describe(const Rgba& c)
{
    std::ostringstream out;
    out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
    return out.str();
}

Rgba referencePixel(const QImage& image, int x, int y)
{
    const QRgba64 c = image.pixelColor(x, y).rgba64();
    return {c.red() >> 8, c.green() >> 8, c.blue() >> 8, c.alpha() >> 8};
}

Rgba decodedPixel(const Decoded& d, int x, int y)
{
    const std::uint32_t color = colorAt(d.bitmap, x, y);
    Rgba p{static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
           static_cast<int>((color >> 16) & 0xFF), 255};
    if (d.reader->HasAlpha && !d.mask.Empty()) {
        p.a = 255 - d.mask.ScanLine(y)[x];
    } else if (d.bitmap.Transparent()) {
        const std::int32_t t = d.bitmap.TransparentColor();
        bool transparent;
        if (t & 0x01000000)
            transparent = indexAt(d.bitmap, x, y) == static_cast<unsigned>(t & 0xFF);
        else if (d.reader->ColorType == 0)
            // A grey sample s is reported as s x 0x010101, whatever the depth's scale.
            transparent = indexAt(d.bitmap, x, y) * 0x010101u == static_cast<std::uint32_t>(t);
        else
            transparent = color == static_cast<std::uint32_t>(t);
        p.a = transparent ? 0 : 255;
    }
    return p;
}

// A 16-bit transparent colour is reported by its high bytes only, and the reference misplaces
// the pixels of such files. There the colours are compared with the reference's reading of the
// file without its tRNS chunk, and transparency not at all.
bool sixteenBitTransparency(const Decoded& d)
{
    return d.bitmap.Transparent() && (d.reader->BitDepth == 16 || d.reader->BitDepth == 48);
}

Bytes withoutTransparency(const Bytes& file)
{
    std::vector<Bytes> chunks;
    for (const PngChunk& c : parseChunks(file))
        if (c.Type != "tRNS")
            chunks.push_back(chunk(c.Type, c.Data));
    return pngFile(chunks);
}

// Indexes past the end of the palette have no colour of their own.
bool outsidePalette(const Decoded& d, int x, int y)
{
    return d.bitmap.BitsPerPixel() <= 8 && indexAt(d.bitmap, x, y) >= d.bitmap.Palette().size();
}

class Conformance : public ::testing::TestWithParam<SuiteFile> {};

TEST_P(Conformance, ReadsLikeTheReferenceOrFailsCleanly)
{
    const SuiteFile& file = GetParam();
    const Bytes bytes = readFile(file.path);
    std::unique_ptr<Decoded> decoded;
    std::string error;
    try {
        decoded = decode(bytes);
    } catch (const Exception& e) {
        error = e.what();
    }

    const std::string base = fs::path(file.name).filename().string();
    if (file.path.find("/pngsuite/") != std::string::npos && base[0] == 'x') {
        const auto expected = CorruptOutcomes.find(base);
        ASSERT_NE(expected, CorruptOutcomes.end()) << "no outcome listed for " << base;
        EXPECT_EQ(error, expected->second);
        return;
    }

    // Damaged on purpose: any clean outcome will do.
    if (file.name.starts_with("crashers/"))
        return;
    QImage reference;
    if (!reference.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG"))
        return;
    ASSERT_EQ(error, "") << file.name;
    const Decoded& d = *decoded;
    const bool coloursOnly = sixteenBitTransparency(d);
    if (coloursOnly) {
        const Bytes opaque = withoutTransparency(bytes);
        ASSERT_TRUE(reference.loadFromData(opaque.data(), static_cast<int>(opaque.size()), "PNG"));
    }
    ASSERT_EQ(d.bitmap.Width(), reference.width());
    ASSERT_EQ(d.bitmap.Height(), reference.height());

    int differences = 0;
    std::string first;
    for (int y = 0; y < reference.height(); ++y) {
        for (int x = 0; x < reference.width(); ++x) {
            if (outsidePalette(d, x, y))
                continue;
            Rgba want = referencePixel(reference, x, y);
            Rgba got = decodedPixel(d, x, y);
            if (coloursOnly)
                got.a = want.a;
            // The reference drops the colour of fully transparent pixels.
            if (want.a == 0 && got.a == 0)
                got = want;
            if (got != want && differences++ == 0)
                first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + describe(got) + " instead of "
                        + describe(want);
        }
    }
    EXPECT_EQ(differences, 0) << file.name << ", first " << first;
}

std::string testName(const ::testing::TestParamInfo<SuiteFile>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

const char* const SuiteFolders[] = {"pngsuite", "libpng-pngsuite", "testpngs", "photos"};

INSTANTIATE_TEST_SUITE_P(PngSuite, Conformance, ::testing::ValuesIn(pngFilesIn(SuiteFolders[0])), testName);
INSTANTIATE_TEST_SUITE_P(LibpngSuite, Conformance, ::testing::ValuesIn(pngFilesIn(SuiteFolders[1])), testName);
INSTANTIATE_TEST_SUITE_P(TestPngs, Conformance, ::testing::ValuesIn(pngFilesIn(SuiteFolders[2])), testName);
INSTANTIATE_TEST_SUITE_P(Photos, Conformance, ::testing::ValuesIn(pngFilesIn(SuiteFolders[3])), testName);

// The tables above are read from disk: a folder that gives no files fails here instead of
// leaving its part of the suite with nothing to run.
TEST(ConformanceFiles, EveryFolderHoldsPngFiles)
{
    for (const char* folder : SuiteFolders)
        EXPECT_FALSE(pngFilesIn(folder).empty()) << "no PNG files in " << MOTTEL_TESTDATA_DIR << "/" << folder;
}

} // namespace
} // namespace mottel
