/*
 * Checks that the shared picture loader picks a picture class by the file's extension in any case,
 * loads the file into it and reports each kind of failure with the file or the extension in the
 * message. The fixture makes a temporary folder per process holding one encoded 64 by 48 JPEG and
 * writes named files into it. loadError turns a thrown Exception into its message so that cases
 * can compare text. TPictureLoader::Instance() is one object for the whole process, so every test
 * that registers its own extension unregisters it again before it ends.
 */
#include "JpegFixtures.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"
#include "platform/PictureLoader.h"
#include "platform/Stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <unistd.h>

namespace mottel {
namespace {

namespace fs = std::filesystem;

// A picture class that only notes that it was asked to load, and says it is halfway.
class TRecordingPicture : public TGraphic {
public:
    // Width reads 0 until LoadFromStream has run, so a test can tell whether the loader called it;
    // the width field lets TEmptyPicture stay at zero even after loading.
    int Width() const override { return loaded ? width : 0; }
    int Height() const override { return loaded ? 1 : 0; }
    // Empty stays false even for TEmptyPicture, so the "holds no picture" error for that class can
    // only come from its zero width.
    bool Empty() const override { return false; }
    void LoadFromStream(TStream&) override
    {
        loaded = true;
        // Reports 50 percent once; TheProgressHandlerHearsTheReadOnly expects this to be the only
        // value its handler hears.
        Progress(TProgressStage::psRunning, 50);
    }
    void SaveToStream(TStream&) override {}
    bool loaded = false;
    int width = 1;
};

// Loads like TRecordingPicture but ends with width 0 and height 1: no pixels, yet not reported as
// empty.
class TEmptyPicture : public TRecordingPicture {
public:
    TEmptyPicture() { width = 0; }
};

class PictureLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that share TempDir apart; "my.pictures" is a folder
        // with a dot in its name, for the extension cases.
        folder_ = fs::path(::testing::TempDir()) / ("mottel-loader-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "my.pictures");
        test::JpegRecipe recipe;
        // One JPEG from the default recipe serves every test that needs a readable file.
        jpeg_ = test::encodeJpeg(recipe, test::blockSamples(recipe, false));
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string write(const std::string& name, const test::Bytes& bytes)
    {
        const std::string path = (folder_ / name).string();
        // Saves through TMemoryStream and returns the full path, ready for LoadFromFile.
        TMemoryStream(bytes).SaveToFile(path);
        return path;
    }
    // Returns the exception's message, or "(loaded)" when nothing was thrown, so a case that loads
    // unexpectedly fails on the text comparison instead of passing.
    std::string loadError(const std::string& path)
    {
        try {
            TPictureLoader::Instance().LoadFromFile(path);
        } catch (const Exception& e) {
            return e.what();
        }
        return "(loaded)";
    }

    fs::path folder_;
    test::Bytes jpeg_;
};

TEST_F(PictureLoader, ChoosesTheFormatByExtensionInAnyCase)
{
    // ".jpg" with no stem still counts as a jpg extension, and the file in "my.pictures" shows
    // that a dot in the folder name is not taken for the extension.
    for (const char* name : {"photo.JPG", "photo.jpeg", "photo.Jpg", "my.pictures/photo.jpg", ".jpg"}) {
        SCOPED_TRACE(name);
        const auto picture = TPictureLoader::Instance().LoadFromFile(write(name, jpeg_));
        ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.get()), nullptr);
        EXPECT_EQ(picture->Width(), 64);
        EXPECT_EQ(picture->Height(), 48);
    }
    // Description takes the extension without its dot, in either case.
    EXPECT_EQ(TPictureLoader::Instance().Description("BMP"), "Bitmaps");
    EXPECT_EQ(TPictureLoader::Instance().Description("jpeg"), "JPEG Image File");
}

TEST_F(PictureLoader, OpensABitmapAsABitmap)
{
    const auto picture =
        TPictureLoader::Instance().LoadFromFile(std::string(MOTTEL_TESTDATA_DIR) + "/photos/chelsea_24bit.bmp");
    ASSERT_NE(dynamic_cast<TBitmap*>(picture.get()), nullptr);
    EXPECT_EQ(picture->Width(), 451);
    EXPECT_EQ(picture->Height(), 300);
}

TEST_F(PictureLoader, RefusesAnUnknownExtensionWithTheExtensionAsWritten)
{
    // The extension is judged before the file is opened, so none of these need to exist.
    const struct {
        std::string name, message;
    } cases[] = {
        {"notes.txt", "拡張子 .txt の画像形式は処理できません"},
        {"NOTES.TXT", "拡張子 .TXT の画像形式は処理できません"},
        {"archive.tar.gz", "拡張子 .gz の画像形式は処理できません"},
        {"photo", "拡張子 . の画像形式は処理できません"},
        {"photo.", "拡張子 . の画像形式は処理できません"},
        {(folder_ / "my.pictures" / "photo").string(), "拡張子 . の画像形式は処理できません"},
        {"/some.folder/photo", "拡張子 . の画像形式は処理できません"},
    };
    // Each name must throw EInvalidGraphic with a message quoting only the last extension, case
    // kept; a name with no dot, one ending in a dot, or one whose only dot is in a folder gives a
    // bare ".".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(TPictureLoader::Instance().LoadFromFile(c.name), EInvalidGraphic);
        EXPECT_EQ(loadError(c.name), c.message);
    }
}

TEST_F(PictureLoader, NamesAFileThatCannotBeRead)
{
    // A missing file gives EReadError with the full path in its message.
    const std::string missing = (folder_ / "missing.jpg").string();
    const std::string message = loadError(missing);
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    EXPECT_THROW(TPictureLoader::Instance().LoadFromFile(missing), EReadError);

    // A JPEG start-of-image marker followed at once by end-of-image: the file opens, so the error
    // comes from the JPEG decoder with its own text.
    const std::string broken = write("broken.jpg", {0xFF, 0xD8, 0xFF, 0xD9});
    EXPECT_EQ(loadError(broken), "JPEG datastream contains no image");
}

TEST_F(PictureLoader, TheNewestRegistrationWins)
{
    TPictureLoader& loader = TPictureLoader::Instance();
    const std::string path = write("photo.jpg", jpeg_);
    // "JPG" takes over the jpg entry, matched in any case, while the separately registered "jpeg"
    // entry keeps its class and description.
    loader.Register("JPG", "Recording", [] { return std::make_unique<TRecordingPicture>(); });
    auto picture = loader.LoadFromFile(path);
    auto* recording = dynamic_cast<TRecordingPicture*>(picture.get());
    ASSERT_NE(recording, nullptr);
    EXPECT_TRUE(recording->loaded);
    EXPECT_EQ(loader.Description("jpg"), "Recording");
    // jpeg is registered separately and stays as it was.
    EXPECT_EQ(loader.Description("jpeg"), "JPEG Image File");

    // After Unregister the jpg extension loads as TJPEGImage again, as it did before the
    // registration.
    loader.Unregister("jpg");
    EXPECT_NE(dynamic_cast<TJPEGImage*>(loader.LoadFromFile(path).get()), nullptr);

    loader.Register("Dot", "Dots", [] { return std::make_unique<TRecordingPicture>(); });
    // An empty file is enough, since TRecordingPicture reads nothing from its stream.
    EXPECT_NE(dynamic_cast<TRecordingPicture*>(loader.LoadFromFile(write("x.DOT", {})).get()), nullptr);
    loader.Unregister("DOT");
    EXPECT_EQ(loadError("x.dot"), "拡張子 .dot の画像形式は処理できません");
    // A second Unregister of an extension that is no longer registered must not throw.
    loader.Unregister("dot"); // nothing left to remove
}

TEST_F(PictureLoader, TheProgressHandlerHearsTheReadOnly)
{
    TPictureLoader& loader = TPictureLoader::Instance();
    loader.Register("dot", "Dots", [] { return std::make_unique<TRecordingPicture>(); });
    std::vector<int> heard;
    const auto picture =
        loader.LoadFromFile(write("x.dot", {}), [&](TGraphic&, TProgressStage, int percent, bool, const TRect&,
                                                    const std::string&) { heard.push_back(percent); });
    // Removed straight after the load, so the shared loader is back to its usual table before the
    // checks.
    loader.Unregister("dot");
    EXPECT_EQ(heard, std::vector<int>{50});
    // The handler may refer to the caller's state; the picture does not keep it.
    EXPECT_FALSE(picture->OnProgress);
}

TEST_F(PictureLoader, AFileThatDecodesToNoPixelsIsAnError)
{
    TPictureLoader& loader = TPictureLoader::Instance();
    loader.Register("void", "Nothing", [] { return std::make_unique<TEmptyPicture>(); });
    // The three bytes are never read; TEmptyPicture ignores its stream.
    const std::string path = write("nothing.void", {1, 2, 3});
    // The message quotes the full path in double quotes.
    EXPECT_EQ(loadError(path), "The file \"" + path + "\" holds no picture");
    loader.Unregister("void");
}

} // namespace
} // namespace mottel
