#pragma once

// Reading a PNG through the reader in the tests, and looking at what it produced.

#include "platform/Bitmap.h"
#include "png/DOZORUReadStream.h"

#include "PngFixtures.h"

#include <memory>

namespace mottel::test {

struct Decoded {
    TBitmap bitmap;
    TBitmap mask;
    TPngTimeStamp time;
    TPngChromaticities chromaticities;
    TPngGifControl gif;
    std::unique_ptr<TDOZORUReadStream> reader = std::make_unique<TDOZORUReadStream>();
};

// Reads the whole file from a memory stream into a bitmap with a mask target and every record.
std::unique_ptr<Decoded> decode(const Bytes& file);

// The pixel as a colour value 0x00BBGGRR, through the palette for 1, 4 and 8 bits.
std::uint32_t colorAt(const TBitmap& bitmap, int x, int y);
// The palette index (or byte) of a 1-, 4- or 8-bit pixel.
unsigned indexAt(const TBitmap& bitmap, int x, int y);

} // namespace mottel::test
