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
