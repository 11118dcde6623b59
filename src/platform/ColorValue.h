#pragma once

// The program's colour value: one 32-bit integer with red in bits 0-7, green in bits 8-15 and blue
// in bits 16-23 (0x00BBGGRR). The settings, the colour dialog, TRgb, the converter's options and
// the codecs exchange colours in this form.

#include <cstdint>

namespace mottel {

struct TColorChannels {
    int Red = 0;
    int Green = 0;
    int Blue = 0;
    friend bool operator==(const TColorChannels&, const TColorChannels&) = default;
};

// The three low bytes; bits 24-31 play no part.
constexpr TColorChannels ChannelsOf(std::int32_t color)
{
    return {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
}

// blue × 65536 + green × 256 + red, wrapping at 32 bits: channels in 0..255 give exactly their
// three bytes.
constexpr std::int32_t ColorValueOf(int red, int green, int blue)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(blue) * 65536u
                                     + static_cast<std::uint32_t>(green) * 256u + static_cast<std::uint32_t>(red));
}

constexpr std::int32_t ColorValueOf(const TColorChannels& channels)
{
    return ColorValueOf(channels.Red, channels.Green, channels.Blue);
}

} // namespace mottel
