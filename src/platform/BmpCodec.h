#pragma once

namespace mottel {

class TBitmap;
class TStream;

// Reads a BMP file from the stream's position into the bitmap: OS/2 (12-byte), Windows (40-byte)
// and later (52, 56, 108, 124-byte) headers; 1, 4, 8, 16, 24 and 32 bits; RLE4, RLE8 and bit
// fields; bottom-up and top-down. Throws EInvalidGraphic with the reason for anything else.
void ReadBmp(TStream& stream, TBitmap& bitmap);

// Writes the bitmap as a BMP file in its own pixel format.
void WriteBmp(TStream& stream, const TBitmap& bitmap);

} // namespace mottel
