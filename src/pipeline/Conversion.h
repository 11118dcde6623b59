#pragma once

#include "engine/ConversionSettings.h"

namespace mottel {

class TBitmap;

// Converts the raster in place: pre-blur, the conversion of the mode, median, post-blur. Every
// step leaves the raster at 24 bits per pixel; with cmNone and no filter it keeps its format.
// Errors propagate; the raster may then be partly converted, so callers that must keep the
// source convert a copy.
void ConvertPicture(TBitmap& raster, const TConversionSettings& settings);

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
