/*
 * Converts between TBitmap and QImage by copying row by row: a bitmap that is not 24-bit is first
 * converted on a copy, then each row's blue, green, red bytes are copied or repacked into the
 * target. The alpha mask holds 255 minus the alpha, so ImageOfPicture and AlphaMaskOfImage invert
 * it each way, and a fully opaque image gives an empty mask.
 */
#include "app/BitmapImage.h"

#include "platform/Bitmap.h"
#include "platform/SizeLimits.h"

#include <cstring>

namespace mottel {

QImage ImageOfBitmap(const TBitmap& bitmap)
{
    if (bitmap.Empty())
        return QImage();
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
        TBitmap converted(bitmap);
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        // The recursion ends after one step, since the copy is now 24-bit.
        return ImageOfBitmap(converted);
    }
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    // A null image here means Qt could not allocate the pixels, reported as bad_alloc.
    if (image.isNull())
        throw std::bad_alloc();
    // Format_BGR888 keeps the same byte order as a 24-bit row, so one memcpy of width * 3 bytes
    // per row copies it; any row padding is not copied.
    const std::size_t rowBytes = static_cast<std::size_t>(bitmap.Width()) * 3;
    for (int row = 0; row < bitmap.Height(); ++row)
        std::memcpy(image.scanLine(row), bitmap.ScanLine(row), rowBytes);
    return image;
}

TBitmap BitmapOfImage(const QImage& image)
{
    TBitmap bitmap;
    if (image.isNull())
        return bitmap;
    // The size is checked before convertToFormat allocates a copy.
    checkedImageBytes(image.width(), image.height(), 24);
    const QImage pixels = image.convertToFormat(QImage::Format_BGR888);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSizeForOverwrite(pixels.width(), pixels.height());
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width()) * 3;
    for (int row = 0; row < pixels.height(); ++row)
        std::memcpy(bitmap.ScanLine(row), pixels.constScanLine(row), rowBytes);
    return bitmap;
}

QImage ImageOfPicture(const TBitmap& bitmap, const TBitmap& alphaMask)
{
    if (bitmap.Empty())
        return QImage();
    if (bitmap.PixelFormat() != TPixelFormat::pf24bit) {
        TBitmap converted(bitmap);
        converted.SetPixelFormat(TPixelFormat::pf24bit);
        return ImageOfPicture(converted, alphaMask);
    }
    const bool alpha = !alphaMask.Empty();
    QImage image(bitmap.Width(), bitmap.Height(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    for (int row = 0; row < bitmap.Height(); ++row) {
        const std::uint8_t* pixel = bitmap.ScanLine(row);
        const std::uint8_t* mask = alpha ? alphaMask.ScanLine(row) : nullptr;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int x = 0; x < bitmap.Width(); ++x, pixel += 3)
            out[x] = qRgba(pixel[2], pixel[1], pixel[0], alpha ? 255 - mask[x] : 255);
    }
    return image;
}

TBitmap AlphaMaskOfImage(const QImage& image)
{
    TBitmap mask;
    if (image.isNull() || !image.hasAlphaChannel())
        return mask;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    bool transparent = false;
    mask.SetPixelFormat(TPixelFormat::pf8bit);
    mask.SetSizeForOverwrite(pixels.width(), pixels.height());
    for (int row = 0; row < pixels.height(); ++row) {
        const auto* pixel = reinterpret_cast<const QRgb*>(pixels.constScanLine(row));
        std::uint8_t* out = mask.ScanLine(row);
        for (int x = 0; x < pixels.width(); ++x) {
            out[x] = static_cast<std::uint8_t>(255 - qAlpha(pixel[x]));
            // Any pixel with an alpha below 255 marks the image as having transparency.
            transparent = transparent || out[x] != 0;
        }
    }
    // An all-zero mask means every pixel was opaque, so an empty bitmap is returned.
    return transparent ? mask : TBitmap();
}

} // namespace mottel
