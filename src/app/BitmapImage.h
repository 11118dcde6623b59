#pragma once

#include <QImage>

namespace mottel {

class TBitmap;

// The bridge between the program's raster and Qt's: the picture for the screen and the
// clipboard. Both make copies; an empty picture gives an empty one.
QImage ImageOfBitmap(const TBitmap& bitmap);
// Throws EInvalidGraphic for a picture larger than the program allocates.
TBitmap BitmapOfImage(const QImage& image);

// The picture for the view and the clipboard: 32-bit RGB, or, with an alpha mask (8 bits,
// 255 minus the alpha), 32-bit ARGB holding that alpha. An empty picture gives an empty one.
QImage ImageOfPicture(const TBitmap& bitmap, const TBitmap& alphaMask);
// The alpha of an image as a mask (255 minus the alpha); empty when the image is opaque.
TBitmap AlphaMaskOfImage(const QImage& image);

} // namespace mottel
