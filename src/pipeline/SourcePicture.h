#pragma once

#include "platform/Bitmap.h"
#include "platform/Graphic.h"

#include <memory>
#include <string>

namespace mottel {

// A picture as the conversions start from it: its colours and, where it has transparency, its
// alpha mask of 8 bits per pixel, 255 minus the alpha (0 opaque), as the PNG codec keeps it;
// an empty mask for an opaque picture.
struct TSourcePicture {
    TBitmap Bitmap;
    TBitmap AlphaMask;
};

// Takes over a loaded picture. A PNG brings its mask; one with a transparent colour instead
// (tRNS naming one grey, colour or palette entry) gets a mask of that colour's pixels.
TSourcePicture SourcePictureOf(std::unique_ptr<TGraphic> picture);

// Reads the file with the picture loader, as SourcePictureOf takes it.
TSourcePicture LoadSourcePicture(const std::string& fileName, TProgressEvent onProgress = {});

} // namespace mottel
