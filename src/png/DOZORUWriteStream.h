#pragma once

// The PNG writer: one bitmap of any pixel format into a complete PNG datastream.

#include "png/RowDeflater.h"
#include "png/SFunc.h"
#include "png/ZIDWriteStream.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mottel {

class TBitmap;

enum class TPngInterlace : std::uint8_t { None = 0, Adam7 = 1 };
// The unit of the physical pixel size; inches are written as pixels per metre.
enum class TPngPhysUnit : std::uint8_t { None = 0, Metre = 1, Inch = 2 };

// Called with a row's number before the writer reads that row of the bitmap, so that the
// bitmap can be filled while it is written: the call returns once the row is final, or throws
// to end the write.
using TPngRowWait = std::function<void(int row)>;

// The current time in UTC, as tIME records it.
TPngTimeStamp CurrentPngTime();

// Writes the signature, IHDR, a fixed set of ancillary chunks (tIME, "Comment" and "Software"
// texts, tpNG, gIFg, gAMA, cHRM, sBIT, PLTE, bKGD, tRNS, pHYs, each when it applies), the
// filtered and deflated rows in IDAT chunks of IDATSize bytes but the last, and IEND.
//
// 1-, 4- and 8-bit bitmaps become palette images, or grey images of the same depth with
// Grayscale; 15-, 16-, 24- and 32-bit bitmaps become 8-bit RGB, or 8-bit grey with Grayscale.
// An 8-bit mask in AlphaBitmap (0 opaque, 255 transparent) of the bitmap's size adds an alpha
// channel to RGB and 8-bit grey output.
class TDOZORUWriteStream : public TZIDCustomGraphicWriteStream {
public:
    static constexpr int MinIDATSize = 256;
    static constexpr int MaxIDATSize = 100000;
    static constexpr const char* SoftwareName = "DOZORU ver 3.4";

    TDOZORUWriteStream();
    ~TDOZORUWriteStream() override;

    int IDATSize() const { return idatSize_; }
    // Raises EDOZORU and keeps the old value outside MinIDATSize..MaxIDATSize.
    void SetIDATSize(int size);

    int CompressionLevel = -1; // 0..9; anything else is zlib's default level
    int FilterMode = FilterModeNone;
    TPngInterlace Interlace = TPngInterlace::None;
    bool Grayscale = false;
    std::int32_t BackgroundColor = NoColor;
    std::int32_t TransparentColor = NoColor;
    std::string Comment;
    double Gamma = 0;
    TPngPhysUnit PhysUnit = TPngPhysUnit::None;
    std::int32_t PhysX = 0;
    std::int32_t PhysY = 0;
    // Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; 0 for none.
    std::int32_t SignificantBits = 0;
    bool UseCurrentTime = true;
    const TPngTimeStamp* TimeStamp = nullptr;
    const TPngChromaticities* Chromaticities = nullptr;
    const TPngGifControl* GifControl = nullptr;
    const TBitmap* AlphaBitmap = nullptr;
    TPngRowWait WaitForRow;

protected:
    void Encode() override;

private:
    void ChooseOutputFormat();
    void WriteChunk(std::uint32_t type, const std::uint8_t* data, std::size_t length);
    void WriteHeaderChunks();
    void WriteTimeChunk();
    void WriteTextChunk(const std::string& keyword, const std::string& text);
    void WriteSignificantBitsChunk();
    void WritePaletteChunk();
    // bKGD or tRNS of grey or RGB output: the colour as one grey sample or three samples.
    void WriteSampleChunk(std::uint32_t type, std::int32_t color);
    void WriteBackgroundChunk();
    void WriteTransparencyChunk();
    void WritePhysChunk();
    void WriteImageData();
    // The index the palette output writes for a colour value; -1 when there is none.
    int PaletteIndexOf(std::int32_t color) const;
    // The grey sample the grey output writes for a colour value; -1 when there is none.
    int GreyLevelOf(std::int32_t color) const;

    int idatSize_ = 32768;

    // State of one write.
    int sourceBits_ = 0;
    int workingDepth_ = 0;
    int outputDepth_ = 0;
    int colorType_ = 0;
    int outputPixelBits_ = 0;
    bool greyOutput_ = false;
    bool alphaWritten_ = false;
    const TBitmap* mask_ = nullptr;
    int paletteEntries_ = 0; // entries written to PLTE
};

} // namespace mottel
