#pragma once

#include "engine/ConversionSettings.h"

namespace mottel {

class TBitmap;

// Converts the raster in place: pre-blur, the conversion of the mode, median, post-blur. Every
// step leaves the raster at 24 bits per pixel; with cmNone and no filter it keeps its format.
// With a dot size above 1 the steps run on the raster's cell picture, whose cells then become
// blocks of the raster again. Errors propagate; the raster may then be partly converted, so
// callers that must keep the source convert a copy.
void ConvertPicture(TBitmap& raster, const TConversionSettings& settings);

// The same for a picture with an alpha mask (8 bits per pixel, 255 minus the alpha; empty for
// an opaque picture): with KeepAlpha the colours are composited over white first. The mask
// itself is left to the caller, whose result keeps it.
void ConvertPicture(TBitmap& raster, const TBitmap& alphaMask, const TConversionSettings& settings);

// Each pixel as its colour composited over white: a channel c of alpha a becomes
// (c a + 255 (255 - a) + 127) div 255. The raster becomes 24 bits per pixel; a mask of another
// size throws ERangeError.
void CompositeOverWhite(TBitmap& raster, const TBitmap& alphaMask);

// Whether ConvertPicture works on each row apart from the others with these settings: no filter
// around the conversion, and no automatic threshold (which looks at the whole picture first).
bool ConvertsRowByRow(const TConversionSettings& settings);

// ConvertPicture a band of rows at a time, for settings that convert row by row and a 24-bit
// raster, so that rows can be converted as a decoder delivers them. Converting every row once,
// in bands of any size and order, and then Finish gives the bytes and the pseudo-random state
// that ConvertPicture gives. Created on the thread that converts, since that thread's
// pseudo-random source is reseeded as the conversion of the whole picture reseeds it.
class TRowConversion {
public:
    explicit TRowConversion(const TConversionSettings& settings);
    void ConvertRows(TBitmap& raster, int firstRow, int endRow) const;
    void Finish(TBitmap& raster) const;

private:
    TConversionSettings settings_;
    std::uint32_t seed_ = 0;
};

} // namespace mottel
