#pragma once

#include "engine/ConversionSettings.h"

namespace mottel {

class TBitmap;

// Converts the raster in place: pre-blur, the conversion of the mode, median, post-blur. Every
// step leaves the raster at 24 bits per pixel; with cmNone and no filter it keeps its format.
// Errors propagate; the raster may then be partly converted, so callers that must keep the
// source convert a copy.
void ConvertPicture(TBitmap& raster, const TConversionSettings& settings);

} // namespace mottel
