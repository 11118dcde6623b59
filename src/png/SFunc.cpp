/*
 * Helpers for the PNG codec that turn pixel widths into padded row sizes, build grey palettes,
 * convert between bitmap palettes and blue-green-red palette tables, find colours in palettes and
 * map bit counts to bitmap pixel formats. Each function stands alone and keeps no state.
 */
#include "png/SFunc.h"

#include "platform/ColorValue.h"
#include "platform/SizeLimits.h"

#include <algorithm>
#include <cstdlib>

namespace mottel {

std::size_t RowBytes(std::int64_t width, int bits)
{
    return checkedRowBytes(width, bits);
}

int GreyRamp(TPaletteTable& table, int depth)
{
    int count = 256;
    int step = 1;
    // The ramp always runs from 0 to 255 in even steps: depth 2 gives 4 entries of step 85, so 0,
    // 85, 170, 255, and depth 4 gives 16 entries of step 17.
    switch (depth) {
    case 1:
        count = 2;
        step = 255;
        break;
    case 2:
        count = 4;
        step = 85;
        break;
    case 4:
        count = 16;
        step = 17;
        break;
    default: break;
    }
    for (int i = 0; i < count; ++i) {
        const auto grey = static_cast<std::uint8_t>(i * step);
        table[i] = {grey, grey, grey, 0};
    }
    return count;
}

TPalette MakePalette(const TPaletteTable& table, int count)
{
    // A negative count gives an empty palette, and a count above 256 stops at the table's end.
    count = std::clamp(count, 0, static_cast<int>(table.size()));
    TPalette palette(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        palette[i] = {table[i].Red, table[i].Green, table[i].Blue, 0};
    return palette;
}

int PaletteToTable(const TPalette& palette, TPaletteTable& table)
{
    const int count = static_cast<int>(std::min(palette.size(), table.size()));
    for (int i = 0; i < count; ++i)
        table[i] = {palette[i].Blue, palette[i].Green, palette[i].Red, 0};
    return count;
}

std::int32_t PaletteColorAt(const TPalette& palette, int index)
{
    // Indexes past 255 are refused even when the palette is longer.
    if (index < 0 || index >= static_cast<int>(std::min<std::size_t>(palette.size(), 256)))
        return NoColor;
    const TPaletteEntry& e = palette[index];
    return ColorValueOf(e.Red, e.Green, e.Blue);
}

int NearestPaletteIndex(const TPalette& palette, std::int32_t color)
{
    const int count = static_cast<int>(std::min<std::size_t>(palette.size(), 256));
    if (count == 0)
        return -1;
    const auto [red, green, blue] = ChannelsOf(color);
    int best = 0;
    // 768 is above the largest possible distance, 3 × 255 = 765, so the first entry is always
    // taken as a start, and the strict comparison below keeps the first of equally close entries.
    // Colour (10,20,30) against entries (0,0,0) and (12,20,28) gives distances 60 and 4, so index
    // 1.
    int bestDistance = 3 * 256;
    for (int i = 0; i < count; ++i) {
        const int distance =
            std::abs(palette[i].Red - red) + std::abs(palette[i].Green - green) + std::abs(palette[i].Blue - blue);
        if (distance == 0)
            return i;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

TPixelFormat PixelFormatOfBits(int bits)
{
    switch (bits) {
    case 1: return TPixelFormat::pf1bit;
    case 4: return TPixelFormat::pf4bit;
    case 8: return TPixelFormat::pf8bit;
    case 15: return TPixelFormat::pf15bit;
    case 16: return TPixelFormat::pf16bit;
    case 32: return TPixelFormat::pf32bit;
    // Bit counts without a format of their own, such as 2 or 24, end here.
    default: return TPixelFormat::pf24bit;
    }
}

int BitsOfPixelFormat(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 15;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf32bit: return 32;
    case TPixelFormat::pf24bit: return 24;
    }
    return 24;
}

} // namespace mottel
