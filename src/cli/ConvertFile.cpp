#include "cli/ConvertFile.h"

#include "pipeline/IndexedPicture.h"
#include "pipeline/SourcePicture.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/FileNames.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"

namespace mottel {

TOutputType OutputTypeOf(const std::string& fileName)
{
    // No filter index exists on the command line; the name alone must say the type.
    return GetFileType(fileName, 0) == FileTypePng ? TOutputType::Png : TOutputType::Bmp;
}

void ConvertFile(const std::string& input, const std::string& output, TOutputType type,
                 const TConversionSettings& settings, bool indexed)
{
    TSourcePicture source = LoadSourcePicture(input);
    TBitmap& raster = source.Bitmap;
    // The batch converter keeps no source picture, so the conversion works on the one copy.
    ConvertPicture(raster, source.AlphaMask, settings);
    if (settings.KeepAlpha && !source.AlphaMask.Empty() && !indexed) {
        // The result keeps the source's alpha, as the desktop program saves it. A palette
        // picture holds none: there the transparent areas stay as converted over white.
        if (type == TOutputType::Bmp) {
            TSafeFileWriter writer(output);
            WriteBmpWithAlpha(writer.Stream(), raster, source.AlphaMask);
            writer.Commit();
            return;
        }
        TDOZORU png;
        png.Bitmap = std::move(raster);
        png.AlphaBitmap = std::move(source.AlphaMask);
        png.HasAlpha = true;
        png.SaveToFile(output);
        return;
    }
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
