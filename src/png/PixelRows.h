#pragma once

// The pixel-row formats of the PNG codec: how an unfiltered PNG row becomes a bitmap row (the
// reader's converters and placers) and how a bitmap row becomes a PNG row (the writer's packer).
// Each picture chooses its kernels once; the row loops then make no decision about the format.

#include "platform/Bitmap.h"

#include <array>
#include <cstdint>

namespace mottel {

// Reading.

// One unfiltered PNG row of `pixels` pixels into the bitmap's layout, and each pixel's alpha, as
// 255 minus alpha, into one byte of `alpha` each (untouched when the PNG has no alpha).
using TRowConverter = void (*)(const std::uint8_t* png, std::uint8_t* out, std::uint8_t* alpha, int pixels);

// How the rows of one PNG colour type and bit depth read: 16-bit samples keep their high byte,
// 2-bit samples become 4-bit ones of the same value, truecolour becomes blue, green, red.
struct TReadRowFormat {
    int BitmapBits = 24; // bits per pixel of the bitmap: 1, 4, 8 or 24
    int PngBits = 24;    // bits per PNG pixel
    TRowConverter Convert = nullptr;
};

// colorType without its alpha bit (ColorTypeGrey, ColorTypeRgb, ColorTypePalette), with a depth
// that the type allows: the reader checks it first. Anything else reads as 8-bit truecolour.
TReadRowFormat ReadRowFormatOf(int colorType, int depth, bool alpha);

// Puts the `pixels` converted pixels of an interlaced pass into a bitmap row at the columns
// first, first + step, ...; the bitmap's other pixels stay.
using TPixelPlacer = void (*)(const std::uint8_t* converted, std::uint8_t* row, int pixels, int first, int step);

// For bitmaps of 1, 4, 8 and 24 bits per pixel (8 also serves the alpha mask).
TPixelPlacer PixelPlacerOf(int bitmapBits);

// Writing.

// The grey sample the writer gives a colour: weights that sum to 256, so white stays 255.
constexpr std::uint8_t GreySampleOf(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue) >> 8);
}

// Packs bitmap rows into PNG rows of samples: palette indices as they stand, grey samples, or red,
// green, blue; with a mask, each pixel is followed by 255 minus its mask byte (the mask keeps 0
// for opaque).
class TRowPacker {
public:
    // sourceBits: 1, 4, 8, 15, 16, 24 or 32. grey: grey output, whose samples of 1-, 4- and 8-bit
    // sources come from the palette's entries (indices past it count as black). alpha: rows come
    // with a mask row. The writer leaves alpha out where the output cannot hold it.
    TRowPacker(int sourceBits, bool grey, bool alpha, const TPalette& palette);

    // Packs the `pixels` pixels first, first + step, ... of row (and of mask) into out. A partial
    // last byte is filled with zero bits.
    void Pack(const std::uint8_t* row, const std::uint8_t* mask, int first, int step, int pixels,
              std::uint8_t* out) const
    {
        kernel_(samples_, row, mask, first, step, pixels, out);
    }

    // What the kernels of 1-, 4- and 8-bit sources look up: the sample of each index (the index
    // itself for palette output), and with MapBytes what each byte of a whole row of 1- or 4-bit
    // indices becomes (otherwise it is copied). Invert: 1-bit grey output whose palette runs from
    // light to dark, every bit inverted.
    struct TIndexSamples {
        std::array<std::uint8_t, 256> OfIndex{};
        std::array<std::uint8_t, 256> OfByte{};
        bool MapBytes = false;
        bool Invert = false;
        bool Grey = false;
    };

private:
    using TKernel = void (*)(const TIndexSamples& samples, const std::uint8_t* row, const std::uint8_t* mask, int first,
                             int step, int pixels, std::uint8_t* out);

    TIndexSamples samples_;
    TKernel kernel_ = nullptr;
};

} // namespace mottel
