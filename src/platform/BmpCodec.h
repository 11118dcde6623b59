#pragma once

#include <cstdint>

namespace mottel {

class TBitmap;
class TStream;

// Reads a BMP file from the stream's position into the bitmap: OS/2 (12 and 64-byte), Windows
// (40-byte) and later (52, 56, 108, 124-byte) headers; 1, 4, 8, 16, 24 and 32 bits; RLE4, RLE8
// and bit fields; bottom-up and top-down. The bitmap keeps the file's format where the raster
// has it (1, 4, 8 bits with the palette, 5-5-5, 5-6-5, 24, 32 bits); other bit fields become
// 24 bits, or 32 with the alpha field in the fourth byte. Throws EInvalidGraphic with the
// reason for anything else, and leaves the bitmap as it was; on success the stream stands
// just behind the picture.
void ReadBmp(TStream& stream, TBitmap& bitmap);

// Writes the bitmap as a BMP file with a 40-byte header in its own pixel format, bottom-up,
// with the full palette for 1, 4 and 8 bits. Throws EWriteError for an empty bitmap.
void WriteBmp(TStream& stream, const TBitmap& bitmap);

// WriteBmp in parts, for rows that come in bands: the headers at the stream's position (the
// bitmap's size, format and palette final), giving the offset of the pixels from there; then
// each band of rows [firstRow, endRow) in its place, which needs a stream that can seek. Every
// row written once gives WriteBmp's bytes.
std::int64_t WriteBmpHeader(TStream& stream, const TBitmap& bitmap);
void WriteBmpRows(TStream& stream, const TBitmap& bitmap, std::int64_t pixelStart, int firstRow, int endRow);

// Writes the colours with an alpha channel: 32 bits per pixel, blue, green, red and alpha (not
// premultiplied), under a 124-byte header whose bit fields name the alpha byte, bottom-up. The
// alpha is 255 minus the mask byte (8 bits per pixel, the colours' size; 0 opaque). Throws
// EWriteError for an empty bitmap or a mask that does not fit it.
void WriteBmpWithAlpha(TStream& stream, const TBitmap& colors, const TBitmap& alphaMask);

} // namespace mottel
