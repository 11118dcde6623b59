#pragma once

#include "engine/ImageEffect.h"

#include <cstdint>
#include <optional>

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

    // Additions; at their defaults the conversion is the one above, byte for byte.
    // Each dot a block of DotSize x DotSize pixels: the conversion runs on the picture of the
    // blocks' means and each result cell becomes a block again (1..64; 1: pixel by pixel).
    std::int32_t DotSize = 1;
    // A picture with an alpha mask is converted as its colours composited over white, and the
    // result keeps the mask.
    bool KeepAlpha = false;
    // With IsRandom, the state the random diffusions start from; none: a state from the clock.
    std::optional<std::uint32_t> Seed;
};

} // namespace mottel
