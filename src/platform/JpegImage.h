#pragma once

#include "platform/Bitmap.h"
#include "platform/Graphic.h"
#include "platform/SizeLimits.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace mottel {

// A JPEG picture, decoded at full size into a 24-bit bitmap by libjpeg: baseline and
// progressive, colour, greyscale (as grey 24-bit pixels) and CMYK/YCCK (converted to RGB).
// The EXIF orientation is applied, so a camera's upright photograph comes in upright.
// Reading only: the program never writes JPEG.
class TJPEGImage : public TGraphic {
public:
    int Width() const override { return bitmap_.Width(); }
    int Height() const override { return bitmap_.Height(); }
    bool Empty() const override { return bitmap_.Empty(); }

    // Reads from the stream's position to its end. Throws EInvalidGraphic with libjpeg's own
    // message for a file it cannot decode, and before any large allocation for one too large.
    void LoadFromStream(TStream& stream) override;

    // Called with each band of finished rows [firstRow, endRow) of the bitmap being decoded, top
    // to bottom, on the decoding thread; it may change those rows' pixels.
    using TRowsDecoded = std::function<void(TBitmap& bitmap, int firstRow, int endRow)>;
    static constexpr int RowsPerBand = 16;
    // Decodes the stream as LoadFromStream does, but into the given bitmap and handing each band
    // of rows on as soon as it is decoded, so that later stages can work while the rest decodes.
    // A picture that its EXIF orientation turns comes as one band once it is whole. On an error
    // the bitmap holds what was decoded so far.
    void DecodeInto(TStream& stream, TBitmap& bitmap, const TRowsDecoded& rowsDecoded) const;
    // Throws EConvertError.
    void SaveToStream(TStream& stream) override;

    void Assign(const TGraphic& source) override;
    void AssignTo(TBitmap& dest) const override { dest.Assign(bitmap_); }
    void MoveInto(TBitmap& dest) override { dest = std::move(bitmap_); }

    // The decoded picture, upright, 24 bits per pixel.
    const TBitmap& Bitmap() const { return bitmap_; }

    // Pictures of more pixels are refused before decoding. The default is the program's limit;
    // a fuzzer lowers it to keep each run small.
    std::uint64_t MaxPixels() const { return maxPixels_; }
    void SetMaxPixels(std::uint64_t pixels) { maxPixels_ = pixels; }

private:
    TBitmap bitmap_;
    std::uint64_t maxPixels_ = MaxPicturePixels;
};

// The EXIF orientation (1..8) of a JPEG APP1 segment's payload (starting with "Exif\0\0"),
// or 1 when the segment has none or cannot be read.
int ExifOrientation(const std::uint8_t* payload, std::size_t size);

// Turns a picture decoded as stored into the picture as seen, for EXIF orientation 1..8
// (row 0 at the top for 1; mirrored for 2; turned 180 degrees for 3; and so on).
void ApplyExifOrientation(TBitmap& bitmap, int orientation);

} // namespace mottel
