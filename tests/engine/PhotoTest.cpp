// Every conversion and filter over the shared photographs, split into bands on several threads,
// against the plain versions computed on the x87 unit where there is one: the engine built with
// the software extended precision is held to the hardware here, byte for byte.

#include "engine/EngineThreads.h"
#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"
#include "platform/PictureLoader.h"
#include "png/DOZORU.h"

#include "ReferenceEffect.h"
#include "TestRasters.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace mottel;
using namespace mottel::test;

namespace {

// Read while the tests are being registered: a missing folder gives no files here and a failure
// of PhotoFiles.AreThere below.
std::vector<std::string> photoFiles()
{
    std::vector<std::string> files;
    for (const auto& path : filesIn(std::string(MOTTEL_TESTDATA_DIR) + "/photos"))
        files.push_back(path.string());
    return files;
}

TEST(PhotoFiles, AreThere)
{
    EXPECT_FALSE(photoFiles().empty()) << "no photographs in " MOTTEL_TESTDATA_DIR "/photos";
}

TBitmap loadPhoto(const std::string& file)
{
    RegisterPngFormat();
    TBitmap bitmap;
    TPictureLoader::Instance().LoadFromFile(file)->AssignTo(bitmap);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    return bitmap;
}

class Photo : public testing::TestWithParam<std::string> {
protected:
    // Three bands at least wherever the photograph is large enough to split.
    void SetUp() override { SetEngineThreads(3); }
    void TearDown() override { SetEngineThreads(savedThreads_); }

private:
    int savedThreads_ = EngineThreads();
};

TEST_P(Photo, EveryConversionAndFilterAgreesWithThePlainVersion)
{
    const TBitmap source = loadPhoto(GetParam());
    ASSERT_GT(static_cast<std::int64_t>(source.Width()) * source.Height(), 3 * DefaultMinimumBandPixels / 2);
    const TDotColors colors;
    using Step = std::function<void(TBitmap&)>;
    const struct {
        const char* name;
        Step engine, plain;
    } cases[] = {
        {"DrawSimple2", [&](TBitmap& b) { DrawSimple2(b, colors, LevelThreshold(128)); },
         [&](TBitmap& b) { reference::DrawSimple2(b, colors, LevelThreshold(128)); }},
        {"AutoThreshold",
         [&](TBitmap& b) {
             const double threshold = AutoThreshold(b);
             DrawSimple2(b, colors, threshold);
         },
         [&](TBitmap& b) {
             const double threshold = reference::AutoThreshold(b);
             reference::DrawSimple2(b, colors, threshold);
         }},
        {"DrawColor2", [&](TBitmap& b) { DrawColor2(b, colors, false); },
         [&](TBitmap& b) { reference::DrawColor2(b, colors); }},
        {"DrawColor4", [&](TBitmap& b) { DrawColor4(b, colors, false); },
         [&](TBitmap& b) { reference::DrawColor4(b, colors); }},
        {"DrawMonoTone", [](TBitmap& b) { DrawMonoTone(b); }, [](TBitmap& b) { reference::DrawMonoTone(b); }},
        {"ShadeOff", [](TBitmap& b) { ShadeOff(b); }, [](TBitmap& b) { reference::ShadeOff(b); }},
        {"MedianFilter", [](TBitmap& b) { MedianFilter(b); }, [](TBitmap& b) { reference::MedianFilter(b); }},
    };
    for (const auto& c : cases) {
        TBitmap fast = source;
        TBitmap plain = source;
        c.engine(fast);
        c.plain(plain);
        EXPECT_TRUE(samePixels(fast, plain)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Photos, Photo, testing::ValuesIn(photoFiles()), [](const auto& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

} // namespace
