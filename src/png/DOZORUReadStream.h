#pragma once

// The PNG reader: decodes a PNG stream into a bitmap of 1, 4, 8 or 24 bits per pixel, an
// optional 8-bit mask (255 minus alpha) and the ancillary values the picture keeps.
//
// Entry point for a decode (also what a benchmark should time):
//     TDOZORUReadStream reader;
//     reader.AlphaBitmap = &mask;            // optional
//     reader.ReadImage(&bitmap, stream, 0);  // 0: the rest of the stream
// A TMemoryStream source is read in place, without copying it.

#include "png/PixelRows.h"
#include "png/ZIDReadStream.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace mottel {

class TRowInflater;

class TDOZORUReadStream : public TZIDCustomGraphicReadStream {
public:
    // Bits of State.
    enum : std::uint8_t { HeaderRead = 1, ImageRead = 2, EndReached = 4, PaletteRead = 8, PrivateRead = 16 };

    TDOZORUReadStream();

    // Owner-supplied targets, each optional. The records are zero-filled at the start of a read.
    TBitmap* AlphaBitmap = nullptr;
    TPngTimeStamp* TimeStamp = nullptr;
    TPngChromaticities* Chromaticities = nullptr;
    TPngGifControl* GifControl = nullptr;

    // What the read found.
    std::uint8_t State = 0;
    bool CheckSignature = true;
    int ColorType = -1; // 0 grey, 2 truecolour, 3 palette, without the alpha bit
    bool HasAlpha = false;
    bool Grayscale = false;
    int Interlace = 0;
    std::int32_t TransparentColor = NoColor;
    std::int32_t BackgroundColor = NoColor;
    double Gamma = 0;
    std::uint32_t SignificantBits = 0;
    std::array<std::uint8_t, 256> PaletteAlpha{};

protected:
    void Decode() override;
    void SetupBitmap() override;

private:
    void ReadChunks();
    void ReadHeader();
    void ReadPalette();
    void ReadTransparency();
    void ReadBackground();
    void ReadSignificantBits();
    void ReadText();
    void ReadPrivate();
    // A grey or colour value of a tRNS or bKGD chunk, as a colour value.
    std::int32_t ReadColorValue();
    void ReadImageData();
    void SelectRowFormat();
    void DecodePasses(TRowInflater& inflater);
    void BuildPaletteMask();
    // The row inflater's input: the image data from this IDAT chunk and the IDAT chunks after it.
    bool RefillInput(const std::uint8_t*& data, std::size_t& count);

    std::int32_t remaining_ = 0; // bytes left in the current chunk
    int sampleDepth_ = 0;        // the IHDR bit depth, which BitDepth stops being for colour
    bool maskNeeded_ = false;
    bool maskInUse_ = false;
    TReadRowFormat rowFormat_;
};

} // namespace mottel
