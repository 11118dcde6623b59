// The transparency a loaded picture brings, held against Qt's own PNG reader.
#include "pipeline/SourcePicture.h"

#include "png/DOZORU.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

using namespace mottel;

namespace {

class SourcePictureMask : public ::testing::TestWithParam<const char*> {};

TEST_P(SourcePictureMask, IsTheFilesAlphaExactly)
{
    RegisterPngFormat();
    const std::string file = std::string(MOTTEL_TESTDATA_DIR) + "/" + GetParam();
    const TSourcePicture source = LoadSourcePicture(file);
    const QImage reference = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(source.Bitmap.Width(), reference.width());
    ASSERT_EQ(source.Bitmap.Height(), reference.height());
    ASSERT_FALSE(source.AlphaMask.Empty());
    ASSERT_EQ(source.AlphaMask.Width(), reference.width());
    ASSERT_EQ(source.AlphaMask.Height(), reference.height());
    int transparent = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) {
            const int alpha = qAlpha(reference.pixel(x, y));
            ASSERT_EQ(255 - source.AlphaMask.ScanLine(y)[x], alpha) << "at " << x << ", " << y;
            transparent += alpha < 255;
        }
    EXPECT_GT(transparent, 0);
}

// An alpha channel, grey with alpha, palette transparency of several levels, one transparent
// palette entry, one transparent colour and transparent greys. (A 16-bit transparent colour is
// matched on the 8 bits a sample keeps here, so colours that differ only below them count as
// transparent too: pngsuite/tbbn2c16.png shows it.)
INSTANTIATE_TEST_SUITE_P(Files, SourcePictureMask,
                         ::testing::Values("photos/astronaut_rgba.png", "testpngs/gray-alpha-8.png",
                                           "testpngs/palette-8-tRNS.png", "pngsuite/tbbn3p08.png",
                                           "pngsuite/tp1n3p08.png", "pngsuite/tbrn2c08.png", "pngsuite/tbbn0g04.png",
                                           "testpngs/gray-2-tRNS.png", "testpngs/rgb-8-tRNS.png",
                                           "pngsuite/tbwn0g16.png"));

TEST(SourcePicture, OpaquePicturesHaveNoMask)
{
    RegisterPngFormat();
    for (const char* name :
         {"photos/camera.png", "photos/rocket_pal256.png", "photos/chelsea_24bit.bmp", "photos/ladybird.jpg"}) {
        const TSourcePicture source = LoadSourcePicture(std::string(MOTTEL_TESTDATA_DIR) + "/" + name);
        EXPECT_FALSE(source.Bitmap.Empty()) << name;
        EXPECT_TRUE(source.AlphaMask.Empty()) << name;
    }
}

} // namespace
