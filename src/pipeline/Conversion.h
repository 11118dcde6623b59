#pragma once

#include <array>
#include <cstdint>

namespace mottel {

class TBitmap;

// Conversion mode codes, as stored in the settings ("ColorNum").
enum TColorMode : std::int32_t {
    cmNone = 0, // no conversion: only the filters run (batch converter only)
    cmSimple2 = -2,
    cmColor2 = 2,
    cmColor4 = 4,
    cmMonoTone = 256,
};

// Everything a conversion depends on besides the picture.
struct TConversionSettings {
    std::int32_t ColorMode = cmColor2;
    bool IsPreShadeOff = false;
    bool IsMedian = false;
    bool IsShadeOff = false;
    bool IsRandom = false;
    bool IsAutoThreshold = true;
    std::int32_t Threshold = 128; // manual threshold of the simple mode, 0..255
    // Colour values 0x00BBGGRR of Black, Gray1, Gray2 and White, darkest role first.
    std::array<std::int32_t, 4> Colors{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
};

// Converts the raster in place: pre-blur, the conversion of the mode, median, post-blur. Every
// step leaves the raster at 24 bits per pixel; with cmNone and no filter it keeps its format.
// Errors propagate; the raster may then be partly converted, so callers that must keep the
// source convert a copy.
void ConvertPicture(TBitmap& raster, const TConversionSettings& settings);

} // namespace mottel
