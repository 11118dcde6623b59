#include "cli/ConvertFile.h"

#include "cli/StandardStreams.h"
#include "pipeline/IndexedPicture.h"
#include "platform/Bitmap.h"
#include "platform/FileNames.h"
#include "platform/PictureLoader.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"

#include <memory>

namespace mottel {

namespace {

TBitmap loadPicture(const std::string& input)
{
    std::unique_ptr<TGraphic> picture = IsStandardStream(input) ? ReadStandardInputPicture()
                                                                : TPictureLoader::Instance().LoadFromFile(input);
    // A BMP already is a bitmap: take it over instead of copying a picture that may be large.
    if (auto* bitmap = dynamic_cast<TBitmap*>(picture.get()))
        return std::move(*bitmap);
    TBitmap bitmap;
    picture->AssignTo(bitmap);
    return bitmap;
}

// Standard output gets the picture only once it is complete, so a failure sends nothing.
void savePicture(TGraphic& picture, const std::string& output)
{
    if (!IsStandardStream(output)) {
        picture.SaveToFile(output);
        return;
    }
    TMemoryStream bytes;
    picture.SaveToStream(bytes);
    WriteStandardOutput(bytes.Bytes());
}

} // namespace

TOutputType OutputTypeOf(const std::string& fileName)
{
    // No filter index exists on the command line; the name alone must say the type.
    return GetFileType(fileName, 0) == FileTypePng ? TOutputType::Png : TOutputType::Bmp;
}

void ConvertFile(const std::string& input, const std::string& output, TOutputType type,
                 const TConversionSettings& settings, bool indexed, int pngLevel)
{
    TBitmap raster = loadPicture(input);
    // The batch converter keeps no source picture, so the conversion works on the one copy.
    ConvertPicture(raster, settings);
    bool greyscale = false;
    if (indexed) {
        raster = IndexedPicture(raster, settings.ColorMode == cmMonoTone);
        greyscale = raster.PixelFormat() == TPixelFormat::pf8bit && settings.ColorMode == cmMonoTone;
    }
    if (type == TOutputType::Bmp) {
        savePicture(raster, output);
        return;
    }
    TDOZORU png;
    // What the save command's copy into a fresh PNG picture gives, without a second raster.
    png.Bitmap = std::move(raster);
    png.Grayscale = greyscale;
    png.CompressionLevel = pngLevel;
    savePicture(png, output);
}

} // namespace mottel
