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
        return ImageOfBitmap(converted);
    }
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    if (image.isNull())
        throw std::bad_alloc();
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
    checkedImageBytes(image.width(), image.height(), 24);
    const QImage pixels = image.convertToFormat(QImage::Format_BGR888);
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSizeForOverwrite(pixels.width(), pixels.height());
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width()) * 3;
    for (int row = 0; row < pixels.height(); ++row)
        std::memcpy(bitmap.ScanLine(row), pixels.constScanLine(row), rowBytes);
    return bitmap;
}

} // namespace mottel
