#pragma once

#include "engine/ImageEffect.h"

#include <cstdint>

namespace mottel {

// Conversion mode codes, as stored in the settings ("ColorNum").
enum TColorMode : std::int32_t {
    cmNone = 0, // no conversion: only the filters run (batch converter only)
    cmSimple2 = -2,
    cmColor2 = 2,
    cmColor4 = 4,
    cmMonoTone = 256,
};

// Everything a conversion depends on besides the picture: the state the desktop program converts
// with, the settings store keeps (all but the threshold) and mottel-convert starts from.
struct TConversionSettings {
    TColorMode ColorMode = cmColor2;
    bool IsPreShadeOff = false;
    bool IsMedian = false;
    bool IsShadeOff = false;
    bool IsRandom = false;
    bool IsAutoThreshold = true;
    std::int32_t Threshold = 128; // manual threshold of the simple mode, 0..255
    TDotColorValues Colors = DefaultDotColors;
};

} // namespace mottel
