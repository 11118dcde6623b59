#include "ReaderSupport.h"

#include "platform/Stream.h"

namespace mottel::test {

std::unique_ptr<Decoded> decode(const Bytes& file)
{
    auto decoded = std::make_unique<Decoded>();
    TMemoryStream stream(file);
    TDOZORUReadStream& reader = *decoded->reader;
    reader.AlphaBitmap = &decoded->mask;
    reader.TimeStamp = &decoded->time;
    reader.Chromaticities = &decoded->chromaticities;
    reader.GifControl = &decoded->gif;
    reader.ReadImage(&decoded->bitmap, stream, 0);
    return decoded;
}

unsigned indexAt(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* row = bitmap.ScanLine(y);
    switch (bitmap.BitsPerPixel()) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0Fu;
    default: return row[x];
    }
}

std::uint32_t colorAt(const TBitmap& bitmap, int x, int y)
{
    if (bitmap.BitsPerPixel() <= 8) {
        const unsigned index = indexAt(bitmap, x, y);
        if (index >= bitmap.Palette().size())
            return 0xFF000000u; // no such entry: never equal to a colour
        const TPaletteEntry& e = bitmap.Palette()[index];
        return e.Red | (e.Green << 8) | (e.Blue << 16);
    }
    const std::uint8_t* p = bitmap.ScanLine(y) + 3 * x;
    return p[2] | (p[1] << 8) | (p[0] << 16);
}

} // namespace mottel::test
