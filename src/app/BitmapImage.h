#pragma once

#include <QImage>

namespace mottel {

class TBitmap;

// The bridge between the program's raster and Qt's: the picture for the screen and the
// clipboard. Both make copies; an empty picture gives an empty one.
QImage ImageOfBitmap(const TBitmap& bitmap);
// Throws EInvalidGraphic for a picture larger than the program allocates.
TBitmap BitmapOfImage(const QImage& image);

} // namespace mottel
