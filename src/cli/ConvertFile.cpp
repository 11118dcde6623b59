#include "cli/ConvertFile.h"

#include "pipeline/IndexedPicture.h"
#include "platform/Bitmap.h"
#include "platform/FileNames.h"
#include "platform/PictureLoader.h"
#include "png/DOZORU.h"

#include <memory>

namespace mottel {

namespace {

TBitmap loadPicture(const std::string& input)
{
    std::unique_ptr<TGraphic> picture = TPictureLoader::Instance().LoadFromFile(input);
    // The picture is not needed afterwards: take its pixels over instead of copying them.
    TBitmap bitmap;
    picture->MoveInto(bitmap);
    return bitmap;
}

} // namespace

TOutputType OutputTypeOf(const std::string& fileName)
{
    // No filter index exists on the command line; the name alone must say the type.
    return GetFileType(fileName, 0) == FileTypePng ? TOutputType::Png : TOutputType::Bmp;
}

void ConvertFile(const std::string& input, const std::string& output, TOutputType type,
                 const TConversionSettings& settings, bool indexed)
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
        raster.SaveToFile(output);
        return;
    }
    TDOZORU png;
    // What the save command's copy into a fresh PNG picture gives, without a second raster.
    png.Bitmap = std::move(raster);
    png.Grayscale = greyscale;
    png.SaveToFile(output);
}

} // namespace mottel
