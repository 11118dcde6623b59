#pragma once

// The PNG picture class: a bitmap and its alpha mask, the PNG settings used for saving, and the
// ancillary values of the last file read. To the rest of the program it behaves like a bitmap.

#include "platform/Bitmap.h"
#include "platform/Graphic.h"
#include "png/DOZORUWriteStream.h"
#include "png/SFunc.h"

#include <cstdint>
#include <string>

namespace mottel {

class TDOZORUReadStream;
class TStream;

class TDOZORU : public TGraphic {
public:
    TDOZORU();
    ~TDOZORU() override = default;
    TDOZORU(const TDOZORU&) = delete;
    TDOZORU& operator=(const TDOZORU&) = delete;

    int Width() const override { return Bitmap.Width(); }
    int Height() const override { return Bitmap.Height(); }
    bool Empty() const override { return Bitmap.Empty(); }
    // Resize the picture and, when it holds one, the mask.
    void SetWidth(int width);
    void SetHeight(int height);
    const TPalette& Palette() const { return Bitmap.Palette(); }
    void SetPalette(TPalette palette);
    void SetTransparent(bool value) override;

    // Reads a PNG file from the stream's position to its end.
    void LoadFromStream(TStream& stream) override;
    // Writes the picture as PNG with the settings below; a bad IDATSize raises before anything
    // is written.
    void SaveToStream(TStream& stream) override;
    // The picture's stored form (as kept inside another document): PNG with the writer's
    // defaults for compression, filtering, interlace and time; nothing for an empty picture.
    void WriteStoredData(TStream& stream);
    void ReadStoredData(TStream& stream);

    // From another TDOZORU: both bitmaps and the save settings (not HasAlpha, GifControl,
    // SkipMacBinary or BitDepth). From any other picture: its pixels, as a bitmap takes them.
    void Assign(const TGraphic& source) override;
    // Hands over the colour bitmap; the mask stays here.
    void AssignTo(TBitmap& dest) const override;
    // Moves Bitmap out; the mask and the settings stay.
    void MoveInto(TBitmap& dest) override;

    // Settings and the values of the last file read. Changing them is the owner's business.
    int IDATSize = 32768;
    int CompressionLevel = -1;
    std::uint8_t FilterMode = FilterModeNone;
    TPngInterlace Interlace = TPngInterlace::None;
    bool Grayscale = false;
    // Created before AlphaBitmap and so destroyed after it.
    TBitmap Bitmap;
    // One byte per pixel: 0 opaque, 255 fully transparent. Written only when HasAlpha is set.
    TBitmap AlphaBitmap;
    bool HasAlpha = false;
    int BitDepth = 0;
    std::int32_t BackgroundColor = NoColor;
    std::int32_t TransparentColor = NoColor;
    std::string Comment;
    double Gamma = 0.45455;
    std::int32_t SignificantBits = 0;
    TPngPhysUnit PhysUnit = TPngPhysUnit::None;
    std::int32_t PhysX = 0;
    std::int32_t PhysY = 0;
    bool SkipMacBinary = true;
    bool UseCurrentTime = true;
    TPngTimeStamp TimeStamp;
    TPngChromaticities Chromaticities;
    TPngGifControl GifControl;
    // Passed to the writer: a caller that fills Bitmap while it is being saved waits there.
    TPngRowWait WaitForRow;

    // Set by every load, assign and palette change; nothing here clears it.
    bool PaletteModified = false;

private:
    enum class TStoredForm { No, Yes };

    void ConfigureWriter(TDOZORUWriteStream& writer, TStoredForm stored);
    void ConfigureReader(TDOZORUReadStream& reader);
    void TakeReadResults(const TDOZORUReadStream& reader, TStoredForm stored);
    void ReadPng(TStream& stream, TStoredForm stored);
    // After every load or assign: take over the bitmap's transparent flag and signal one change.
    void BitmapChanged();

    bool syncTransparentGuard_ = false;
};

// Makes ".png" files open as TDOZORU through the picture loader; registers once however often
// it is called.
void RegisterPngFormat();
// Undoes RegisterPngFormat.
void UnregisterPngFormat();

} // namespace mottel
