// The PNG picture class: saving and loading through the writer and the reader, assigning, the
// transparent flag, resizing and the registration with the picture loader.

#include "PngTestSupport.h"

#include "platform/Exceptions.h"
#include "platform/PictureLoader.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"
#include "png/EDOZORU.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace mottel::test {
namespace {

Bytes save(TDOZORU& picture)
{
    TMemoryStream stream;
    picture.SaveToStream(stream);
    return stream.Bytes();
}

void load(TDOZORU& picture, const Bytes& png)
{
    TMemoryStream stream(png);
    picture.LoadFromStream(stream);
}

TEST(DOZORU, RoundTripKeepsPixelsMaskAndAncillaryValues)
{
    TDOZORU picture;
    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 45, 31, 1);
    picture.AlphaBitmap = MakeMask(45, 31, 2);
    picture.HasAlpha = true;
    picture.Comment = "made by a test";
    picture.BackgroundColor = 0x00102030;
    picture.PhysUnit = TPngPhysUnit::Metre;
    picture.PhysX = 3780;
    picture.PhysY = 2835;
    picture.Chromaticities = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
    picture.GifControl = {1, 0, {0, 9}};
    const Bytes png = save(picture);

    TDOZORU loaded;
    load(loaded, png);
    EXPECT_TRUE(samePixels(loaded.Bitmap, picture.Bitmap));
    EXPECT_TRUE(samePixels(loaded.AlphaBitmap, picture.AlphaBitmap));
    EXPECT_TRUE(loaded.HasAlpha);
    // The loaded comment ends in CR LF, which the saved one did not have.
    EXPECT_EQ(loaded.Comment, "made by a test\r\n");
    EXPECT_EQ(loaded.BackgroundColor, 0x00102030);
    EXPECT_EQ(loaded.TransparentColor, NoColor);
    // Gamma was never set on the saved picture, yet the file brings back 0.45455.
    EXPECT_DOUBLE_EQ(loaded.Gamma, 0.45455);
    EXPECT_EQ(loaded.PhysUnit, TPngPhysUnit::Metre);
    EXPECT_EQ(loaded.PhysX, 3780);
    EXPECT_EQ(loaded.PhysY, 2835);
    // RedX is the third of the eight values given above.
    EXPECT_EQ(loaded.Chromaticities.RedX, 64000u);
    EXPECT_EQ(loaded.GifControl.Delay[1], 9);
    EXPECT_FALSE(loaded.Grayscale);
    EXPECT_EQ(loaded.Interlace, TPngInterlace::None);
    EXPECT_EQ(loaded.Width(), 45);
    EXPECT_EQ(loaded.Height(), 31);

    // Saving what was loaded writes the alpha channel again.
    EXPECT_EQ(parseChunks(save(loaded))[0].Data[9], 6);
}

TEST(DOZORU, RoundTripOfAnInterlacedPaletteWithATransparentIndex)
{
    TDOZORU picture;
    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf4bit, 19, 13, 3);
    picture.Interlace = TPngInterlace::Adam7;
    picture.FilterMode = 0;
    // PaletteIndexFlag marks 3 as a palette index rather than an RGB colour.
    picture.TransparentColor = PaletteIndexFlag | 3;
    TDOZORU loaded;
    load(loaded, save(picture));
    EXPECT_TRUE(samePixels(loaded.Bitmap, picture.Bitmap));
    EXPECT_EQ(loaded.Bitmap.Palette(), picture.Bitmap.Palette());
    EXPECT_EQ(loaded.Interlace, TPngInterlace::Adam7);
    EXPECT_EQ(loaded.TransparentColor, PaletteIndexFlag | 3);
    EXPECT_TRUE(loaded.Bitmap.Transparent());
    EXPECT_TRUE(loaded.Transparent());
}

// Pixels, mask, chromaticities, comment and IDATSize are copied. GifControl and HasAlpha come back
// at their defaults, and the palette is marked as modified.
TEST(DOZORU, AssignFromAnotherPictureCopiesSettingsButNotGifControlOrHasAlpha)
{
    TDOZORU source;
    source.Bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 8, 8, 4);
    source.AlphaBitmap = MakeMask(8, 8, 4);
    source.HasAlpha = true;
    source.Chromaticities.WhiteX = 31270;
    source.GifControl.DisposalMethod = 2;
    source.Comment = "c";
    source.IDATSize = 4096;
    TDOZORU copy;
    copy.Assign(source);
    EXPECT_TRUE(samePixels(copy.Bitmap, source.Bitmap));
    EXPECT_TRUE(samePixels(copy.AlphaBitmap, source.AlphaBitmap));
    EXPECT_EQ(copy.Chromaticities.WhiteX, 31270u);
    EXPECT_EQ(copy.Comment, "c");
    EXPECT_EQ(copy.IDATSize, 4096);
    EXPECT_EQ(copy.GifControl.DisposalMethod, 0);
    EXPECT_FALSE(copy.HasAlpha);
    EXPECT_TRUE(copy.PaletteModified);

    TBitmap out;
    // AssignTo hands the pixels out to a plain bitmap.
    copy.AssignTo(out);
    EXPECT_TRUE(samePixels(out, source.Bitmap));
}

// A picture that cannot become a bitmap.
class OpaquePicture : public TGraphic {
public:
    // It reports a non-empty 1×1 picture, but it is no bitmap, so Assign has nothing to convert
    // from.
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
};

TEST(DOZORU, AssignFromAPictureThatIsNoBitmapRaisesTheConversionError)
{
    TDOZORU picture;
    OpaquePicture opaque;
    EXPECT_THROW(picture.Assign(opaque), EConvertError);
}

TEST(DOZORU, TakesOverTheTransparentFlagOfANewBitmapWithOneChange)
{
    for (bool flag : {false, true}) {
        TBitmap bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 4, 4, 1);
        bitmap.SetTransparent(flag);
        TDOZORU picture;
        int changes = 0;
        // With either flag value, Assign must raise OnChange exactly once.
        picture.OnChange = [&](TGraphic&) { ++changes; };
        picture.Assign(bitmap);
        EXPECT_EQ(picture.Transparent(), flag);
        EXPECT_EQ(changes, 1) << flag;
    }
    // Setting the picture's flag passes it on to the bitmap.
    TDOZORU picture;
    picture.SetTransparent(true);
    EXPECT_TRUE(picture.Bitmap.Transparent());
}

TEST(DOZORU, ResizingLeavesAnEmptyMaskEmpty)
{
    TDOZORU picture;
    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 10, 10, 1);
    // A mask that was empty stays empty through the resize. A mask that is present follows the new
    // size.
    picture.SetWidth(7);
    picture.SetHeight(5);
    EXPECT_EQ(picture.Width(), 7);
    EXPECT_EQ(picture.Height(), 5);
    EXPECT_TRUE(picture.AlphaBitmap.Empty());

    picture.AlphaBitmap = MakeMask(7, 5, 1);
    picture.SetWidth(3);
    EXPECT_EQ(picture.AlphaBitmap.Width(), 3);
}

TEST(DOZORU, BadIdatSizeIsRefusedBeforeAnythingIsWritten)
{
    TDOZORU picture;
    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 4, 4, 1);
    // The size is checked before any bytes go out, so the stream stays empty.
    picture.IDATSize = 255;
    TMemoryStream stream;
    EXPECT_THROW(picture.SaveToStream(stream), EDOZORU);
    EXPECT_EQ(stream.Size(), 0);
}

TEST(DOZORU, StoredFormUsesTheWriterDefaultsAndNothingForAnEmptyPicture)
{
    TDOZORU picture;
    TMemoryStream empty;
    // An empty picture writes nothing at all in the stored form.
    picture.WriteStoredData(empty);
    EXPECT_EQ(empty.Size(), 0);

    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 9, 9, 1);
    picture.IDATSize = 1; // not used by the stored form
    // The stored form ignores these settings: it is neither interlaced nor filtered.
    picture.Interlace = TPngInterlace::Adam7;
    picture.FilterMode = 5;
    TMemoryStream stored;
    picture.WriteStoredData(stored);
    const std::vector<PngChunk> chunks = parseChunks(stored.Bytes());
    ASSERT_FALSE(chunks.empty());
    // Byte 12 of the IHDR data is the interlace method.
    EXPECT_EQ(chunks[0].Data[12], 0);
    for (int filter : RowFilterTypes(inflateImageData(chunks), 9, 9, 24, false))
        EXPECT_EQ(filter, 0);

    TDOZORU loaded;
    loaded.Interlace = TPngInterlace::Adam7;
    int changes = 0;
    loaded.OnChange = [&](TGraphic&) { ++changes; };
    stored.SetPosition(0);
    loaded.ReadStoredData(stored);
    EXPECT_TRUE(samePixels(loaded.Bitmap, picture.Bitmap));
    // Reading the stored form keeps the picture's own Interlace setting and raises OnChange twice.
    EXPECT_EQ(loaded.Interlace, TPngInterlace::Adam7); // not taken from a stored form
    EXPECT_EQ(changes, 2);
}

TEST(DOZORU, FailedLoadKeepsTheValuesOfThePreviousOne)
{
    TDOZORU picture;
    picture.Comment = "before";
    picture.BackgroundColor = 5;
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '!'};
    try {
        load(picture, garbage);
        ADD_FAILURE() << "garbage was read";
    } catch (const EDOZORU& e) {
        // Comment and BackgroundColor must survive the failed load unchanged.
        EXPECT_STREQ(e.what(), "PNG LoadStream: Not PNG Format");
    }
    EXPECT_EQ(picture.Comment, "before");
    EXPECT_EQ(picture.BackgroundColor, 5);
}

TEST(DOZORU, ProgressOfASaveReachesThePictureAndTheBitmapKeepsItsHandler)
{
    TDOZORU picture;
    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf24bit, 8, 8, 1);
    int bitmapReports = 0;
    picture.Bitmap.OnProgress = [&](TGraphic&, TProgressStage, int, bool, const TRect&, const std::string&) {
        ++bitmapReports;
    };
    std::vector<int> percents;
    picture.OnProgress = [&](TGraphic&, TProgressStage, int percent, bool, const TRect&, const std::string&) {
        percents.push_back(percent);
    };
    save(picture);
    ASSERT_FALSE(percents.empty());
    // A save reports 0 % first and 100 % last to the picture's handler. The bitmap's handler
    // receives no reports and is still set afterwards.
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(bitmapReports, 0);
    ASSERT_TRUE(picture.Bitmap.OnProgress);
}

TEST(DOZORU, PngFilesOpenThroughThePictureLoader)
{
    RegisterPngFormat();
    // Registering a second time must not throw.
    RegisterPngFormat();
    EXPECT_EQ(TPictureLoader::Instance().Description("png"), "PNG Format");

    TDOZORU picture;
    picture.Bitmap = MakeTestBitmap(TPixelFormat::pf8bit, 6, 5, 9);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("mottel-dozoru-" + std::to_string(::getpid()) + ".PNG");
    picture.SaveToFile(file.string());
    std::unique_ptr<TGraphic> opened = TPictureLoader::Instance().LoadFromFile(file.string());
    // The file is removed before the checks below, so a failing ASSERT cannot leave it behind.
    std::filesystem::remove(file);
    auto* png = dynamic_cast<TDOZORU*>(opened.get());
    ASSERT_NE(png, nullptr);
    EXPECT_TRUE(samePixels(png->Bitmap, picture.Bitmap));

    UnregisterPngFormat();
    // Once unregistered, the loader gives an empty description for the extension.
    EXPECT_EQ(TPictureLoader::Instance().Description("png"), "");
}

} // namespace
} // namespace mottel::test
