#include "pipeline/SourcePicture.h"

#include "platform/PictureLoader.h"
#include "png/DOZORU.h"

#include <cstdint>

namespace mottel {

namespace {

// The palette index of pixel x of a row of 1, 4 or 8 bits.
unsigned paletteIndex(const std::uint8_t* row, int x, int bits)
{
    return bits == 1   ? (row[x >> 3] >> (7 - (x & 7))) & 1u
           : bits == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu
                       : row[x];
}

// 255 where a pixel is the transparent colour, 0 elsewhere. A palette picture compares indices
// (a grey one's index is its sample); others compare colours.
TBitmap transparentColorMask(const TBitmap& picture, std::int32_t transparentColor, bool grayscale)
{
    TBitmap mask;
    mask.SetPixelFormat(TPixelFormat::pf8bit);
    mask.SetSize(picture.Width(), picture.Height());
    const int bits = picture.BitsPerPixel();
    const bool byIndex = bits <= 8 && (grayscale || (transparentColor & PaletteIndexFlag) != 0);
    TBitmap converted;
    if (!byIndex && picture.PixelFormat() != TPixelFormat::pf24bit) {
        converted = picture;
        converted.SetPixelFormat(TPixelFormat::pf24bit);
    }
    const TBitmap& bitmap = converted.Empty() ? picture : converted;
    const unsigned index = static_cast<unsigned>(transparentColor) & 0xFFu;
    const std::uint8_t red = transparentColor & 0xFF;
    const std::uint8_t green = (transparentColor >> 8) & 0xFF;
    const std::uint8_t blue = (transparentColor >> 16) & 0xFF;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        std::uint8_t* out = mask.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* pixel = row + 3 * x;
            const bool transparent = byIndex ? paletteIndex(row, x, bits) == index
                                             : pixel[0] == blue && pixel[1] == green && pixel[2] == red;
            out[x] = transparent ? 255 : 0;
        }
    }
    return mask;
}

} // namespace

TSourcePicture SourcePictureOf(std::unique_ptr<TGraphic> picture)
{
    TSourcePicture source;
    // Bitmaps are taken over, not copied: a picture may be large.
    if (auto* bitmap = dynamic_cast<TBitmap*>(picture.get())) {
        source.Bitmap = std::move(*bitmap);
        return source;
    }
    if (auto* png = dynamic_cast<TDOZORU*>(picture.get())) {
        source.Bitmap = std::move(png->Bitmap);
        if (png->HasAlpha && !png->AlphaBitmap.Empty())
            source.AlphaMask = std::move(png->AlphaBitmap);
        else if (source.Bitmap.Transparent() && png->TransparentColor != NoColor && !source.Bitmap.Empty())
            source.AlphaMask = transparentColorMask(source.Bitmap, png->TransparentColor, png->Grayscale);
        return source;
    }
    // Other pictures hand their pixels over too (a JPEG's decoded raster is as large as it gets).
    picture->MoveInto(source.Bitmap);
    return source;
}

TSourcePicture LoadSourcePicture(const std::string& fileName, TProgressEvent onProgress)
{
    return SourcePictureOf(TPictureLoader::Instance().LoadFromFile(fileName, std::move(onProgress)));
}

} // namespace mottel
