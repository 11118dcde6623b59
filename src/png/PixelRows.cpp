/*
 * Chooses and implements the per-row pixel kernels of the PNG codec. ReadRowFormatOf picks a
 * converter that turns an unfiltered PNG row into bitmap bytes: blue-green-red order, the high
 * byte of each 16-bit sample, and alpha stored as 255 minus alpha. PixelPlacerOf picks how the
 * converted pixels of an interlaced pass are scattered into a bitmap row. TRowPacker's constructor
 * builds lookup tables from the palette and then picks a kernel that gathers bitmap pixels into
 * PNG samples. Each choice is a plain function pointer made once per picture, so the row loops
 * never branch on the format.
 */
#include "png/PixelRows.h"

#include "platform/PackedPixels.h"
#include "png/SFunc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mottel {

namespace {

// Row converters of the reader.

template <int Bits>
void copyRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t*, int pixels)
{
    // Rounds the bit count up to whole bytes. For 5 pixels of 4 bits that is 20 bits, so (20 + 7)
    // / 8 = 3 bytes are copied, including the unused low nibble of the last byte.
    std::memcpy(out, png, (static_cast<std::size_t>(pixels) * Bits + 7) / 8);
}

// Four 2-bit samples become two bytes of two 4-bit samples each, values unchanged.
void twoToFourRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t*, int pixels)
{
    // Each input byte holds four 2-bit samples, highest first, and yields two output bytes, so out
    // needs room for 2 * ((pixels + 3) / 4) bytes. For 0xE4 (samples 3, 2, 1, 0), the shifts put
    // sample 3 in bits 5-4 and sample 2 in bits 1-0, giving 0x32, and then 0x10.
    const int bytes = (pixels + 3) / 4;
    for (int i = 0; i < bytes; ++i) {
        const unsigned b = png[i];
        out[2 * i] = static_cast<std::uint8_t>(((b >> 2) & 0x30) | ((b >> 4) & 0x03));
        out[2 * i + 1] = static_cast<std::uint8_t>(((b << 2) & 0x30) | (b & 0x03));
    }
}

// 16-bit samples are reduced to their most significant byte, without rounding.
void high16Row(const std::uint8_t* png, std::uint8_t* out, std::uint8_t*, int pixels)
{
    // PNG stores 16-bit samples big-endian, so png[2 * x] is the high byte: a sample of 0x12FF
    // becomes 0x12.
    for (int x = 0; x < pixels; ++x)
        out[x] = png[2 * x];
}

// Grey and alpha alternate, each SampleBytes wide, so a pixel spans 2 * SampleBytes bytes. Only
// the high byte of each sample is read, and alpha is inverted so that 0 means opaque, as in the
// bitmap's mask.
template <int SampleBytes>
void greyAlphaRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t* alpha, int pixels)
{
    for (int x = 0; x < pixels; ++x) {
        out[x] = png[2 * SampleBytes * x];
        alpha[x] = static_cast<std::uint8_t>(255 - png[2 * SampleBytes * x + SampleBytes]);
    }
}

// Reads the high byte of red, green and blue (and of alpha) and writes them in the bitmap's blue,
// green, red order. For 16-bit RGBA a pixel is 8 bytes, so the stride is 4 * 2.
template <int SampleBytes, bool Alpha>
void colourRow(const std::uint8_t* png, std::uint8_t* out, std::uint8_t* alpha, int pixels)
{
    constexpr int stride = (Alpha ? 4 : 3) * SampleBytes;
    for (int x = 0; x < pixels; ++x, png += stride, out += 3) {
        const std::uint8_t red = png[0];
        const std::uint8_t green = png[SampleBytes];
        const std::uint8_t blue = png[2 * SampleBytes];
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        if constexpr (Alpha)
            alpha[x] = static_cast<std::uint8_t>(255 - png[3 * SampleBytes]);
    }
}

// Pixel placers of the reader's interlaced passes.

void placeBits(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    // Packed pixel k lands in bitmap column first + k * step. With first 2 and step 4, the pixels
    // go to columns 2, 6, 10 and so on.
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        SetBitAt(row, x, BitAt(packed, k));
}

// The same scatter for 4-bit pixels; the other nibble of each target byte keeps its value.
void placeNibbles(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        SetNibbleAt(row, x, NibbleAt(packed, k));
}

void placeBytes(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        row[x] = packed[k];
}

// Three bytes per pixel. This serves 24-bit bitmaps and any bit count that PixelPlacerOf does not
// list.
void placeTriples(const std::uint8_t* packed, std::uint8_t* row, int pixels, int first, int step)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        std::memcpy(row + 3 * static_cast<std::size_t>(x), packed + 3 * static_cast<std::size_t>(k), 3);
}

// Packing kernels of the writer.

using TIndexSamples = TRowPacker::TIndexSamples;

// A whole row of 1- or 4-bit indices, byte by byte.
void packWholeBytes(const TIndexSamples& samples, const std::uint8_t* row, std::size_t bytes, std::uint8_t* out)
{
    // MapBytes is set only when the grey tables change the bytes. Palette output, and 1-bit grey
    // output that needs no inversion, copy the row as it stands.
    if (samples.MapBytes)
        for (std::size_t i = 0; i < bytes; ++i)
            out[i] = samples.OfByte[row[i]];
    else
        std::memcpy(out, row, bytes);
}

void packIndices1(const TIndexSamples& samples, const std::uint8_t* row, const std::uint8_t*, int first, int step,
                  int pixels, std::uint8_t* out)
{
    // A whole row (first 0, step 1) is byte-aligned in both the bitmap and the PNG row, so it is
    // packed byte by byte. Interlaced passes gather one bit at a time.
    if (first == 0 && step == 1) {
        packWholeBytes(samples, row, (static_cast<std::size_t>(pixels) + 7) / 8, out);
        return;
    }
    // Invert flips each gathered bit, which matches the ~b of OfByte on whole rows.
    const unsigned invert = samples.Invert ? 1u : 0u;
    std::uint8_t byte = 0;
    int k = 0;
    for (int x = first; k < pixels; ++k, x += step) {
        const unsigned bit = BitAt(row, x) ^ invert;
        // Bits fill from the most significant end, and after every eighth pixel the byte is stored
        // and restarted. For 10 pixels, out[0] gets pixels 0-7, and out[1] gets pixels 8 and 9 in
        // its top two bits with the rest zero.
        byte = static_cast<std::uint8_t>(byte | (bit << (7 - (k & 7))));
        if ((k & 7) == 7) {
            out[k >> 3] = byte;
            byte = 0;
        }
    }
    // Stores a partial last byte. When pixels is a multiple of 8, the loop has already stored
    // every byte.
    if (k & 7)
        out[k >> 3] = byte;
}

void packIndices4(const TIndexSamples& samples, const std::uint8_t* row, const std::uint8_t*, int first, int step,
                  int pixels, std::uint8_t* out)
{
    if (first == 0 && step == 1) {
        packWholeBytes(samples, row, (static_cast<std::size_t>(pixels) + 1) / 2, out);
        return;
    }
    int k = 0;
    for (int x = first; k < pixels; ++k, x += step) {
        // OfIndex is the identity for palette output and the 4-bit grey level for grey output.
        const unsigned level = samples.OfIndex[NibbleAt(row, x)];
        // An even k starts a byte with its sample in the high nibble and a zero low nibble; an odd
        // k fills the low nibble. An odd pixel count therefore leaves the last low nibble zero.
        if (k & 1)
            out[k >> 1] = static_cast<std::uint8_t>(out[k >> 1] | level);
        else
            out[k >> 1] = static_cast<std::uint8_t>(level << 4);
    }
}

void packIndices8(const TIndexSamples& samples, const std::uint8_t* row, const std::uint8_t*, int first, int step,
                  int pixels, std::uint8_t* out)
{
    // Grey output must go through OfIndex even for whole rows. For palette output OfIndex is the
    // identity, so its whole rows are a plain copy.
    if (first == 0 && step == 1 && !samples.Grey) {
        std::memcpy(out, row, static_cast<std::size_t>(pixels));
        return;
    }
    for (int k = 0, x = first; k < pixels; ++k, x += step)
        out[k] = samples.OfIndex[row[x]];
}

// Only grey output of 8-bit sources carries alpha.
void packIndices8WithAlpha(const TIndexSamples& samples, const std::uint8_t* row, const std::uint8_t* mask, int first,
                           int step, int pixels, std::uint8_t* out)
{
    for (int k = 0, x = first; k < pixels; ++k, x += step) {
        // The mask is read at the same bitmap column x as the pixel, so it must span the row's
        // full width.
        out[2 * k] = samples.OfIndex[row[x]];
        out[2 * k + 1] = static_cast<std::uint8_t>(255 - mask[x]);
    }
}

struct Read15 {
    static TRgbBytes At(const std::uint8_t* row, int x) { return RgbOf555(WordAt(row, x)); }
};

struct Read16 {
    static TRgbBytes At(const std::uint8_t* row, int x) { return RgbOf565(WordAt(row, x)); }
};

struct Read24 {
    static TRgbBytes At(const std::uint8_t* row, int x)
    {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        // A 24-bit bitmap pixel is stored blue, green, red; it is returned as red, green, blue.
        return {p[2], p[1], p[0]};
    }
};

struct Read32 {
    static TRgbBytes At(const std::uint8_t* row, int x)
    {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        // Read at a 4-byte stride; the fourth byte is ignored.
        return {p[2], p[1], p[0]};
    }
};

// Pixels first, first + step, ... of a row of 15-, 16-, 24- or 32-bit pixels as RGB or grey
// samples, each followed by its alpha when a mask is given.
template <class Reader, bool Grey, bool Alpha>
void packTrueColour(const std::uint8_t* row, const std::uint8_t* mask, int first, int step, int pixels,
                    std::uint8_t* out)
{
    // out advances 3 bytes per RGB pixel or 1 per grey pixel, plus 1 with alpha, so an RGB pixel
    // with alpha takes 4 bytes.
    for (int k = 0, x = first; k < pixels; ++k, x += step) {
        const TRgbBytes c = Reader::At(row, x);
        if constexpr (Grey) {
            *out++ = GreySampleOf(c.Red, c.Green, c.Blue);
        } else {
            out[0] = c.Red;
            out[1] = c.Green;
            out[2] = c.Blue;
            out += 3;
        }
        if constexpr (Alpha)
            *out++ = static_cast<std::uint8_t>(255 - mask[x]);
    }
}

template <class Reader, bool Grey, bool Alpha>
void packTrueColourKernel(const TIndexSamples&, const std::uint8_t* row, const std::uint8_t* mask, int first, int step,
                          int pixels, std::uint8_t* out)
{
    // A constant step lets the compiler turn the whole-row case of plain colour into a copy loop.
    if (!Grey && !Alpha && step == 1)
        packTrueColour<Reader, Grey, Alpha>(row, mask, first, 1, pixels, out);
    else
        packTrueColour<Reader, Grey, Alpha>(row, mask, first, step, pixels, out);
}

// Maps the run-time grey and alpha flags onto one of four instantiations, so the per-pixel loop
// tests neither flag.
template <class Reader>
auto trueColourKernel(bool grey, bool alpha)
{
    if (grey)
        return alpha ? packTrueColourKernel<Reader, true, true> : packTrueColourKernel<Reader, true, false>;
    return alpha ? packTrueColourKernel<Reader, false, true> : packTrueColourKernel<Reader, false, false>;
}

} // namespace

// Returns the bitmap bits, the PNG bits per pixel and the converter. For example, RGB with alpha
// at depth 16 gives {24, 64, colourRow<2, true>}: a 64-bit PNG pixel becomes a 24-bit bitmap pixel
// plus one alpha byte.
TReadRowFormat ReadRowFormatOf(int colorType, int depth, bool alpha)
{
    switch (colorType) {
    case ColorTypeGrey:
        // Grey with alpha has 8- or 16-bit samples, so a pixel is 16 or 32 bits, and it always
        // reads into an 8-bit bitmap.
        if (alpha)
            return {8, 2 * depth, depth == 8 ? greyAlphaRow<1> : greyAlphaRow<2>};
        switch (depth) {
        case 1: return {1, 1, copyRow<1>};
        // 2-bit samples have no bitmap of their own and are widened into a 4-bit bitmap.
        case 2: return {4, 2, twoToFourRow};
        case 4: return {4, 4, copyRow<4>};
        case 8: return {8, 8, copyRow<8>};
        // Depth 16 is the one grey depth left.
        default: return {8, 16, high16Row};
        }
    case ColorTypeRgb:
        if (depth == 16)
            return {24, alpha ? 64 : 48, alpha ? colourRow<2, true> : colourRow<2, false>};
        return {24, alpha ? 32 : 24, alpha ? colourRow<1, true> : colourRow<1, false>};
    case ColorTypePalette:
        switch (depth) {
        case 1: return {1, 1, copyRow<1>};
        case 2: return {4, 2, twoToFourRow};
        case 4: return {4, 4, copyRow<4>};
        default: return {8, 8, copyRow<8>};
        }
    // Any other colour type reads as 8-bit RGB.
    default: return {24, 24, colourRow<1, false>};
    }
}

TPixelPlacer PixelPlacerOf(int bitmapBits)
{
    switch (bitmapBits) {
    case 1: return placeBits;
    case 4: return placeNibbles;
    case 8: return placeBytes;
    default: return placeTriples;
    }
}

// The lookup tables are built first, because the kernel chosen below reads them on every call.
TRowPacker::TRowPacker(int sourceBits, bool grey, bool alpha, const TPalette& palette)
{
    // Palette output writes the indices as they are.
    for (int i = 0; i < 256; ++i)
        samples_.OfIndex[i] = static_cast<std::uint8_t>(i);
    samples_.Grey = grey;
    // At most 256 palette entries count. With an empty palette, grey output keeps the identity
    // tables, so the indices themselves are written as samples.
    const int count = static_cast<int>(std::min<std::size_t>(palette.size(), 256));
    if (grey && sourceBits <= 8 && count > 0) {
        // Indices past the palette show as black, so they count as black here too.
        auto levelOf = [&](int i) -> int {
            return i < count ? GreySampleOf(palette[i].Red, palette[i].Green, palette[i].Blue) : 0;
        };
        switch (sourceBits) {
        case 1:
            // 1-bit grey output writes the index bits themselves, so only their sense can change.
            // A palette whose entry 0 is lighter than entry 1 (for example levels 255 and 0) is
            // inverted, so that a 0 bit stays dark. Without inversion, MapBytes stays off and
            // whole rows are copied.
            samples_.Invert = levelOf(0) > levelOf(1);
            samples_.MapBytes = samples_.Invert;
            for (int b = 0; b < 256; ++b)
                samples_.OfByte[b] = static_cast<std::uint8_t>(~b);
            break;
        case 4:
            for (int i = 0; i < 16; ++i)
                samples_.OfIndex[i] = static_cast<std::uint8_t>(levelOf(i) >> 4);
            samples_.MapBytes = true;
            for (int b = 0; b < 256; ++b)
                samples_.OfByte[b] =
                    static_cast<std::uint8_t>((samples_.OfIndex[b >> 4] << 4) | samples_.OfIndex[b & 0x0F]);
            break;
        default:
            // 8-bit grey gives each index its full level.
            for (int i = 0; i < 256; ++i)
                samples_.OfIndex[i] = static_cast<std::uint8_t>(levelOf(i));
            break;
        }
    }

    // Sources of 1 and 4 bits have no alpha kernel, and their kernels ignore the mask. Any
    // unlisted bit count packs as 24-bit.
    switch (sourceBits) {
    case 1: kernel_ = packIndices1; break;
    case 4: kernel_ = packIndices4; break;
    case 8: kernel_ = alpha ? packIndices8WithAlpha : packIndices8; break;
    case 15: kernel_ = trueColourKernel<Read15>(grey, alpha); break;
    case 16: kernel_ = trueColourKernel<Read16>(grey, alpha); break;
    case 32: kernel_ = trueColourKernel<Read32>(grey, alpha); break;
    default: kernel_ = trueColourKernel<Read24>(grey, alpha); break;
    }
}

} // namespace mottel
