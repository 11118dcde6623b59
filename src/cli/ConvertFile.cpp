#include "cli/ConvertFile.h"

#include "cli/StandardStreams.h"
#include "pipeline/IndexedPicture.h"
#include "pipeline/SourcePicture.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/FileNames.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"

#include <functional>

namespace mottel {

namespace {

TSourcePicture loadPicture(const std::string& input)
{
    return IsStandardStream(input) ? SourcePictureOf(ReadStandardInputPicture()) : LoadSourcePicture(input);
}

// Standard output gets the picture only once it is complete, so a failure sends nothing.
void saveOutput(const std::string& output, const std::function<void(TStream&)>& write)
{
    if (!IsStandardStream(output)) {
        TSafeFileWriter writer(output);
        write(writer.Stream());
        writer.Commit();
        return;
    }
    TMemoryStream bytes;
    write(bytes);
    WriteStandardOutput(bytes.Bytes());
}

void savePicture(TGraphic& picture, const std::string& output)
{
    saveOutput(output, [&picture](TStream& stream) { picture.SaveToStream(stream); });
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
    TSourcePicture source = loadPicture(input);
    TBitmap& raster = source.Bitmap;
    // The batch converter keeps no source picture, so the conversion works on the one copy.
    ConvertPicture(raster, source.AlphaMask, settings);
    if (settings.KeepAlpha && !source.AlphaMask.Empty() && !indexed) {
        // The result keeps the source's alpha, as the desktop program saves it. A palette
        // picture holds none: there the transparent areas stay as converted over white.
        if (type == TOutputType::Bmp) {
            saveOutput(output, [&](TStream& stream) { WriteBmpWithAlpha(stream, raster, source.AlphaMask); });
            return;
        }
        TDOZORU png;
        png.Bitmap = std::move(raster);
        png.AlphaBitmap = std::move(source.AlphaMask);
        png.HasAlpha = true;
        png.CompressionLevel = pngLevel;
        savePicture(png, output);
        return;
    }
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
