/*
 * Reads BMP files into a TBitmap and writes a TBitmap back out, whole or in bands. Reading goes
 * through readHeader, planFor, a size and length check in ReadBmp, and the palette, read where the
 * header ended. The stream then moves to the pixel offset for one of readRows, expandMaskedRows or
 * decodeRle. The picture is built in a local bitmap and moved into the caller's only when
 * everything has been read. Writing puts a 40-byte header with the full palette or 5-6-5 masks
 * before bottom-up rows whose tails are zeroed; WriteBmpWithAlpha writes 32-bit pixels behind a
 * 124-byte header instead.
 */
#include "platform/BmpCodec.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/PackedPixels.h"
#include "platform/SizeLimits.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace mottel {

namespace {

// These are the compression values of the info header; 4 and 5 are only named in messages.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_RLE8 = 1;
constexpr std::uint32_t BI_RLE4 = 2;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

// Header sizes count bytes; the info header's size is its first field, just after the 14-byte file
// header.
constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t CoreHeaderSize = 12;  // OS/2 1.x
constexpr std::size_t InfoHeaderSize = 40;  // Windows 3
constexpr std::size_t Os2v2HeaderSize = 64; // OS/2 2.x
// The largest info header accepted, and the one WriteBmpWithAlpha writes.
constexpr std::size_t LargestHeaderSize = 124;

// Every reading failure ends here as EInvalidGraphic with a "BMP: " prefix.
[[noreturn]] void fail(const std::string& reason)
{
    throw EInvalidGraphic("BMP: " + reason);
}

[[noreturn]] void failTruncated()
{
    fail("the file is truncated");
}

// Little-endian, as every BMP field is.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
           | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void putLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    putLe16(p, v);
    putLe16(p + 2, v >> 16);
}

// A short read means the file ended early.
void readOrFail(TStream& stream, void* buffer, std::size_t count)
{
    if (stream.Read(buffer, count) != count)
        failTruncated();
}

// Zeroes everything of a row past its last pixel: the unused bits of a partly used last byte
// and the padding, so that what a file left there never shows up as pixels later.
void clearRowTail(std::uint8_t* row, int width, int bits, std::size_t rowBytes)
{
    // For 3 pixels at 4 bits in a 4-byte row, 12 bits are used: byte 1 keeps only its high nibble
    // through 0xF0, and bytes 2 and 3 are zeroed.
    const std::uint64_t usedBits = static_cast<std::uint64_t>(width) * static_cast<unsigned>(bits);
    std::size_t fullBytes = static_cast<std::size_t>(usedBits / 8);
    if (const unsigned rest = usedBits % 8) {
        row[fullBytes] &= static_cast<std::uint8_t>(0xFF00u >> rest);
        ++fullBytes;
    }
    if (fullBytes < rowBytes)
        std::memset(row + fullBytes, 0, rowBytes - fullBytes);
}

// One colour channel of a bit-field pixel, scaled to 0..255 with rounding so that the full
// field maps to 255 whatever its width.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t maximum = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (mask != 0) {
            // The shift moves the field's lowest bit to bit 0; for a contiguous mask such as
            // 0x7C00 that gives shift 10 and maximum 31.
            shift = std::countr_zero(mask);
            maximum = mask >> shift;
        }
    }
    std::uint8_t operator()(std::uint32_t pixel) const
    {
        // A zero mask reads as 0 in every pixel.
        if (maximum == 0)
            return 0;
        const std::uint64_t v = (pixel & mask) >> shift;
        // This is computed in 64 bits, since a 32-bit field's maximum times 255 would overflow 32
        // bits. With maximum 31, a field of 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
        return static_cast<std::uint8_t>((v * 255 + maximum / 2) / maximum);
    }
};

struct BmpHeader {
    std::uint32_t pixelOffset = 0; // from the start of the file
    std::uint32_t headerSize = 0;
    // Signed 64 bits hold both the core header's unsigned 16-bit sizes and the info header's
    // signed 32-bit ones, as well as the negation of a negative height.
    std::int64_t width = 0;
    std::int64_t height = 0; // always positive; topDown tells the row order
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = BI_RGB;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    std::uint32_t paletteOffset = 0;       // from the start of the file
    // 3 for the core header's palette, 4 elsewhere.
    std::size_t paletteEntrySize = 4;
};

std::string compressionName(std::uint32_t compression)
{
    std::string text = std::to_string(compression);
    if (compression == 4)
        text += " (embedded JPEG)";
    else if (compression == 5)
        text += " (embedded PNG)";
    return text;
}

// Reads and checks the file header and the info header, leaving the stream just behind them, or
// behind the masks that follow a 40-byte header. The result's masks are nonzero only for bit-field
// pictures.
BmpHeader readHeader(TStream& stream)
{
    std::uint8_t bytes[FileHeaderSize + LargestHeaderSize];
    // At first only the file header and the header size field are read, so that the size can
    // choose how much more to read.
    const std::size_t got = stream.Read(bytes, FileHeaderSize + 4);
    // The signature is checked before the length, so a short file that is not a BMP is called that
    // rather than truncated.
    if (got >= 2 && (bytes[0] != 'B' || bytes[1] != 'M'))
        fail("not a BMP file (the signature \"BM\" is missing)");
    if (got < FileHeaderSize + 4)
        failTruncated();

    BmpHeader h;
    h.pixelOffset = le32(bytes + 10);
    h.headerSize = le32(bytes + 14);
    // 52 and 56 are the 40-byte header extended by three or four masks; 108 and 124 are the later
    // Windows headers.
    switch (h.headerSize) {
    case CoreHeaderSize:
    case InfoHeaderSize:
    case 52:
    case 56:
    case Os2v2HeaderSize:
    case 108:
    case LargestHeaderSize: break;
    default: fail("unsupported header size " + std::to_string(h.headerSize));
    }
    // The buffer holds the largest header, so any accepted size fits.
    readOrFail(stream, bytes + FileHeaderSize + 4, h.headerSize - 4);
    const std::uint8_t* info = bytes + FileHeaderSize;

    int planes = 0;
    if (h.headerSize == CoreHeaderSize) {
        // The core header has unsigned 16-bit sizes and no compression or top-down rows.
        h.width = le16(info + 4);
        h.height = le16(info + 6);
        planes = le16(info + 8);
        h.bits = le16(info + 10);
        h.paletteEntrySize = 3;
    } else {
        // Read as signed; a negative width is refused below.
        h.width = static_cast<std::int32_t>(le32(info + 4));
        const std::int32_t height = static_cast<std::int32_t>(le32(info + 8));
        // A negative height means top-down rows, but the most negative one has no positive twin.
        if (height == std::numeric_limits<std::int32_t>::min())
            fail("invalid height " + std::to_string(height));
        h.topDown = height < 0;
        h.height = h.topDown ? -static_cast<std::int64_t>(height) : height;
        planes = le16(info + 12);
        h.bits = le16(info + 14);
        h.compression = le32(info + 16);
        h.colorsUsed = le32(info + 32);
        if (h.headerSize >= 52)
            for (int i = 0; i < 3; ++i)
                h.masks[i] = le32(info + 40 + 4 * i);
        // The 64-byte OS/2 header is left out, so only the Windows headers give an alpha mask
        // here.
        if (h.headerSize >= 56 && h.headerSize != Os2v2HeaderSize)
            h.masks[3] = le32(info + 52);
    }
    // The palette, if any, begins right behind the header; for a 40-byte bit-field header it moves
    // past the masks below.
    h.paletteOffset = static_cast<std::uint32_t>(FileHeaderSize + h.headerSize);

    if (planes != 1)
        fail("the number of colour planes is " + std::to_string(planes) + ", not 1");
    if (h.width <= 0)
        fail("invalid width " + std::to_string(h.width));
    if (h.height == 0)
        fail("invalid height 0");
    switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: fail("unsupported bit count " + std::to_string(h.bits));
    }

    // OS/2 2.x numbers its own methods 3 (Huffman) and 4 (RLE24) where Windows has bit fields.
    const bool bitFields =
        h.headerSize != Os2v2HeaderSize && (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS);
    if (h.compression != BI_RGB && h.compression != BI_RLE8 && h.compression != BI_RLE4 && !bitFields)
        fail("unsupported compression " + compressionName(h.compression));
    if (h.compression == BI_RLE8 && h.bits != 8)
        fail("RLE8 compression with " + std::to_string(h.bits) + " bits per pixel");
    if (h.compression == BI_RLE4 && h.bits != 4)
        fail("RLE4 compression with " + std::to_string(h.bits) + " bits per pixel");
    if (bitFields && h.bits != 16 && h.bits != 32)
        fail("bit field compression with " + std::to_string(h.bits) + " bits per pixel");
    if (h.topDown && (h.compression == BI_RLE8 || h.compression == BI_RLE4))
        fail("a top-down picture cannot be RLE compressed");

    if (bitFields && h.headerSize == InfoHeaderSize) {
        // The 40-byte header keeps its masks just behind it, where the palette would be.
        const std::size_t count = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
        std::uint8_t maskBytes[16];
        readOrFail(stream, maskBytes, 4 * count);
        for (std::size_t i = 0; i < count; ++i)
            h.masks[i] = le32(maskBytes + 4 * i);
        h.paletteOffset += static_cast<std::uint32_t>(4 * count);
    }
    // Masks that a header carries without bit-field compression are ignored, so planFor and
    // Channel see zeros.
    if (!bitFields)
        std::fill(std::begin(h.masks), std::end(h.masks), 0u);
    // This also keeps pixelOffset - paletteOffset in readPalette from going below zero.
    if (h.pixelOffset < h.paletteOffset)
        fail("the pixel data offset " + std::to_string(h.pixelOffset) + " points inside the header");
    return h;
}

// Reads from the stream's position, which readHeader left at paletteOffset. For 8 bits with
// colorsUsed 0 the count is 256, but if only 512 bytes lie between palette and pixels, just 128
// entries of 4 bytes are read, and pixels naming later entries then read as black.
TPalette readPalette(TStream& stream, const BmpHeader& h)
{
    const std::uint32_t full = 1u << h.bits;
    std::uint32_t count = h.colorsUsed == 0 ? full : std::min(h.colorsUsed, full);
    // Some writers keep the palette shorter than they say; take what lies before the pixels.
    count = std::min<std::uint32_t>(count,
                                    static_cast<std::uint32_t>((h.pixelOffset - h.paletteOffset) / h.paletteEntrySize));
    std::vector<std::uint8_t> bytes(count * h.paletteEntrySize);
    readOrFail(stream, bytes.data(), bytes.size());
    TPalette palette(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + i * h.paletteEntrySize;
        // File entries are blue, green, red, with a fourth byte in all but the core header.
        palette[i] = {entry[2], entry[1], entry[0], 0};
    }
    return palette;
}

// How the file's pixels become the bitmap's.
enum class Decoding { CopyRows, ExpandMasks, Rle8, Rle4 };

struct Plan {
    Decoding decoding = Decoding::CopyRows;
    TPixelFormat format = TPixelFormat::pf24bit;
};

// Indexed and 24-bit pictures keep their layout; 16- and 32-bit ones are copied when their masks
// match a bitmap format and expanded otherwise.
Plan planFor(const BmpHeader& h)
{
    switch (h.bits) {
    case 1: return {Decoding::CopyRows, TPixelFormat::pf1bit};
    case 4: return {h.compression == BI_RLE4 ? Decoding::Rle4 : Decoding::CopyRows, TPixelFormat::pf4bit};
    case 8: return {h.compression == BI_RLE8 ? Decoding::Rle8 : Decoding::CopyRows, TPixelFormat::pf8bit};
    case 24: return {Decoding::CopyRows, TPixelFormat::pf24bit};
    default: break;
    }
    const std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2], a = h.masks[3];
    const bool bitFields = h.compression != BI_RGB;
    if (h.bits == 16) {
        // Plain 16-bit pixels are 5-5-5, as are bit fields whose masks say so.
        if (!bitFields || (r == 0x7C00 && g == 0x03E0 && b == 0x001F && a == 0))
            return {Decoding::CopyRows, TPixelFormat::pf15bit};
        if (r == 0xF800 && g == 0x07E0 && b == 0x001F && a == 0)
            return {Decoding::CopyRows, TPixelFormat::pf16bit};
    } else if (!bitFields || (r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF && (a == 0 || a == 0xFF000000))) {
        // 32-bit rows with the standard masks are copied as they are, the alpha byte ending up in
        // the fourth byte that nothing reads.
        return {Decoding::CopyRows, TPixelFormat::pf32bit};
    }
    // Any other masks, such as 4-4-4 in 16 bits, are expanded: to 32 bits when an alpha mask
    // exists, otherwise to 24.
    return {Decoding::ExpandMasks, a != 0 ? TPixelFormat::pf32bit : TPixelFormat::pf24bit};
}

// Uncompressed rows in the file's own layout, which is also the bitmap's: one read per row.
void readRows(TStream& stream, const BmpHeader& h, TBitmap& bitmap)
{
    // CopyRows is chosen only where the bitmap's bits per pixel equal the file's, and both pad
    // rows to 4 bytes, so file rows land in the raster as they are.
    const int height = bitmap.Height();
    const std::size_t rowBytes = bitmap.RowBytes();
    // The last row is read without its padding, which files often leave out.
    const std::size_t lastRowBytes = (static_cast<std::size_t>(h.width) * h.bits + 7) / 8;
    for (int i = 0; i < height; ++i) {
        // File rows run bottom-up unless the header's height was negative.
        std::uint8_t* row = bitmap.ScanLine(h.topDown ? i : height - 1 - i);
        readOrFail(stream, row, i + 1 < height ? rowBytes : lastRowBytes);
        // This also zeroes the last row's unread padding and any bits a file left past the last
        // pixel.
        clearRowTail(row, bitmap.Width(), bitmap.BitsPerPixel(), rowBytes);
    }
}

void expandMaskedRows(TStream& stream, const BmpHeader& h, TBitmap& bitmap)
{
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    // File rows are padded to 4 bytes; the last one is read without its padding.
    const std::size_t fileRowBytes = checkedRowBytes(width, h.bits);
    const std::size_t lastRowBytes = static_cast<std::size_t>(width) * (h.bits / 8);
    // This is 3 or 4, from the format planFor chose.
    const int outBytes = bitmap.BitsPerPixel() / 8;
    std::vector<std::uint8_t> line(fileRowBytes);
    for (int i = 0; i < height; ++i) {
        readOrFail(stream, line.data(), i + 1 < height ? fileRowBytes : lastRowBytes);
        std::uint8_t* out = bitmap.ScanLine(h.topDown ? i : height - 1 - i);
        for (int x = 0; x < width; ++x, out += outBytes) {
            // 16-bit pixels are words and 32-bit ones double words, both little-endian.
            const std::uint32_t pixel = h.bits == 16 ? le16(line.data() + 2 * x) : le32(line.data() + 4 * x);
            out[0] = blue(pixel);
            out[1] = green(pixel);
            out[2] = red(pixel);
            if (outBytes == 4)
                out[3] = alpha(pixel);
        }
    }
}

// Hands out the compressed bytes in blocks, never past the end of the picture's data.
class ByteSource {
public:
    // size caps the bytes taken from the stream, so nothing past the picture's data is read.
    ByteSource(TStream& stream, std::uint64_t size) : stream_(stream), left_(size) {}

    bool Take(std::uint8_t& byte)
    {
        // When the block is used up, its length joins consumed_ and a new block of at most left_
        // bytes is read; a zero read, or no bytes left, ends the source.
        if (position_ == end_) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
            consumed_ += end_;
            end_ = want == 0 ? 0 : stream_.Read(buffer_.data(), want);
            position_ = 0;
            left_ -= end_;
            if (end_ == 0)
                return false;
        }
        byte = buffer_[position_++];
        return true;
    }
    // Gives the bytes handed out so far, which ReadBmp adds to the pixel start to leave the stream
    // behind the picture.
    std::uint64_t Consumed() const { return consumed_ + position_; }
    // Like Take, but running out of bytes fails as a truncated file.
    std::uint8_t Next()
    {
        std::uint8_t byte;
        if (!Take(byte))
            failTruncated();
        return byte;
    }

private:
    TStream& stream_;
    std::uint64_t left_;
    // The 64 KiB block lives inside the object.
    std::array<std::uint8_t, 65536> buffer_{};
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0; // bytes of the blocks before the current one
};

// RLE8 and RLE4 share their escapes: 0 0 ends a row, 0 1 ends the picture, 0 2 dx dy moves,
// 0 n is a run of n literal pixels padded to a 16-bit boundary. Rows run bottom-up. Pixels
// that would land past a row or above the picture are dropped.
void decodeRle(ByteSource& source, bool fourBits, TBitmap& bitmap)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    int x = 0;
    int y = 0; // counted from the bottom row
    // The loop also ends when row ends or moves take y to the height, even without the
    // end-of-picture escape.
    while (y < height) {
        std::uint8_t count;
        if (!source.Take(count))
            failTruncated();
        const std::uint8_t value = source.Next();
        // y is always below height here, so the row exists.
        std::uint8_t* row = bitmap.ScanLine(height - 1 - y);
        if (count > 0) {
            // A run is clipped at the right edge, and x stays there, so later pixels of that row
            // are dropped.
            const int end = std::min(width, x + count);
            // 4-bit runs alternate the byte's high and low nibble from the run's start: 5 pixels
            // of 0x12 give 1, 2, 1, 2, 1.
            if (fourBits) {
                for (int i = x; i < end; ++i)
                    SetNibbleAt(row, i, (i - x) & 1 ? value : value >> 4);
            } else if (x < end) {
                // 8-bit runs take one byte per pixel.
                std::memset(row + x, value, static_cast<std::size_t>(end - x));
            }
            x = end;
            continue;
        }
        switch (value) {
        case 0:
            x = 0;
            ++y;
            break;
        case 1: return;
        case 2: {
            const int dx = source.Next();
            const int dy = source.Next();
            // A move right is clipped at the edge; a move up past the top ends the loop.
            x = std::min(width, x + dx);
            y += dy;
            break;
        }
        default: {
            // A literal of n pixels is n bytes, or (n + 1) / 2 for 4 bits, read up to an even
            // count: 5 pixels at 4 bits take 3 bytes plus 1 pad. That is at most 256 bytes, which
            // literal holds.
            const std::size_t bytes = fourBits ? (value + 1u) / 2 : value;
            std::uint8_t literal[256];
            for (std::size_t i = 0; i < bytes + (bytes & 1); ++i)
                literal[i] = source.Next();
            const int end = std::min(width, x + value);
            for (int i = x; i < end; ++i) {
                // An even k takes the high nibble of byte k / 2, an odd k the low one.
                const int k = i - x;
                if (fourBits)
                    SetNibbleAt(row, i, k & 1 ? literal[k / 2] : literal[k / 2] >> 4);
                else
                    row[i] = literal[k];
            }
            x = end;
            break;
        }
        }
    }
}

} // namespace

// Reads a BMP from the stream's position. On any failure the bitmap is untouched; on success it is
// replaced and the stream is left behind the picture data.
void ReadBmp(TStream& stream, TBitmap& bitmap)
{
    const std::int64_t start = stream.Position();
    const std::int64_t end = stream.Size();
    // Offsets in the file count from where the picture starts, so the size is what lies from here
    // to the end.
    const std::uint64_t fileSize = end > start ? static_cast<std::uint64_t>(end - start) : 0;
    const BmpHeader h = readHeader(stream);
    const Plan plan = planFor(h);
    std::uint64_t fileBytes = 0;
    try {
        // Only checks that the raster's size is acceptable, so the value is dropped; errors from
        // both size checks are raised again with the BMP prefix.
        checkedImageBytes(h.width, h.height, BitsPerPixelOf(plan.format));
        // The file's own rows are read a row at a time, so only the raster counts against memory.
        fileBytes = checkedRowBytes(h.width, h.bits) * static_cast<std::uint64_t>(h.height);
    } catch (const EInvalidGraphic& e) {
        fail(e.what());
    }
    if (h.pixelOffset > fileSize)
        fail("the pixel data offset " + std::to_string(h.pixelOffset) + " points past the end of the file");
    // These are the bytes available for pixels, from the pixel offset to the end of the stream.
    const std::uint64_t pixelBytes = fileSize - h.pixelOffset;
    const bool compressed = plan.decoding == Decoding::Rle8 || plan.decoding == Decoding::Rle4;
    if (!compressed) {
        // A few bytes cannot hold a large picture: say so before allocating for it. The last
        // row's padding is often left out of files, so it is not asked for.
        const std::uint64_t rowBytes = fileBytes / static_cast<std::uint64_t>(h.height);
        const std::uint64_t lastRowBytes = (static_cast<std::uint64_t>(h.width) * h.bits + 7) / 8;
        // With 10 pixels of 24 bits the rows are 32 bytes; for 100 rows fileBytes is 3200, and
        // 3198 bytes are required, since the last row needs only 30.
        if (fileBytes - rowBytes + lastRowBytes > pixelBytes)
            failTruncated();
    }

    TBitmap result;
    // On the still empty bitmap this only sets the format and its default palette.
    result.SetPixelFormat(plan.format);
    // The stream is still at the palette, just behind the header, and the file's palette replaces
    // the default.
    if (h.bits <= 8)
        result.SetPalette(readPalette(stream, h));
    // Rows read as they stand or expanded from bit fields are written whole; run lengths may
    // skip pixels, which stay 0.
    if (compressed)
        result.SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
    else
        result.SetSizeForOverwrite(static_cast<int>(h.width), static_cast<int>(h.height));
    const std::int64_t pixelStart = start + h.pixelOffset;
    stream.SetPosition(pixelStart);
    // Uncompressed data ends after fileBytes, or at the end of the stream when the last padding is
    // missing; for run lengths it ends where decoding stopped.
    std::uint64_t consumed = std::min(pixelBytes, fileBytes);
    if (compressed) {
        ByteSource source(stream, pixelBytes);
        decodeRle(source, plan.decoding == Decoding::Rle4, result);
        consumed = source.Consumed();
    } else if (plan.decoding == Decoding::CopyRows) {
        readRows(stream, h, result);
    } else {
        expandMaskedRows(stream, h, result);
    }
    // Leave the stream just behind the picture, whatever follows it.
    stream.SetPosition(pixelStart + static_cast<std::int64_t>(consumed));
    // The move assignment keeps the caller's handlers and raises one change notification.
    bitmap = std::move(result);
}

namespace {

// The file header and the fields every info header shares, at the start of header; refuses a
// file of over 4 GiB. The header's other bytes are the caller's.
void putHeaders(std::uint8_t* header, std::uint64_t headerBytes, std::uint32_t infoSize, int width, int height,
                int bits, std::uint32_t compression, std::uint64_t pixelBytes)
{
    if (headerBytes + pixelBytes > std::numeric_limits<std::uint32_t>::max())
        throw EWriteError("BMP: the picture is too large for a BMP file (over 4 GiB)");
    header[0] = 'B';
    header[1] = 'M';
    // File size, then the offset of the pixels, which follow the headers directly.
    putLe32(&header[2], static_cast<std::uint32_t>(headerBytes + pixelBytes));
    putLe32(&header[10], static_cast<std::uint32_t>(headerBytes));
    std::uint8_t* info = &header[FileHeaderSize];
    putLe32(info, infoSize);
    putLe32(info + 4, static_cast<std::uint32_t>(width));
    // The height is positive, so rows are stored bottom-up, as writeRows writes them.
    putLe32(info + 8, static_cast<std::uint32_t>(height));
    putLe16(info + 12, 1);
    putLe16(info + 14, static_cast<std::uint32_t>(bits));
    putLe32(info + 16, compression);
    // Size of the pixel data, padding included.
    putLe32(info + 20, static_cast<std::uint32_t>(pixelBytes));
    putLe32(info + 24, 2835); // 72 dots per inch
    putLe32(info + 28, 2835);
}

// Rows [firstRow, endRow) bottom-up from the stream's position, each with its tail zeroed.
void writeRows(TStream& stream, const TBitmap& bitmap, int firstRow, int endRow)
{
    const std::size_t rowBytes = bitmap.RowBytes();
    const int bits = bitmap.BitsPerPixel();
    // Rows need a scratch copy only when pixels do not fill them exactly; the tail is then zeroed
    // in the copy, and the const bitmap stays as it is.
    const bool tails = static_cast<std::uint64_t>(bitmap.Width()) * static_cast<unsigned>(bits) != 8 * rowBytes;
    std::vector<std::uint8_t> row(tails ? rowBytes : 0);
    // Bottom-up: the band's lowest row goes first.
    for (int y = endRow - 1; y >= firstRow; --y) {
        if (!tails) {
            // Rows that pixels fill exactly are written straight from the raster.
            stream.WriteBuffer(bitmap.ScanLine(y), rowBytes);
            continue;
        }
        std::memcpy(row.data(), bitmap.ScanLine(y), rowBytes);
        clearRowTail(row.data(), bitmap.Width(), bits, rowBytes);
        stream.WriteBuffer(row.data(), rowBytes);
    }
}

} // namespace

void WriteBmp(TStream& stream, const TBitmap& bitmap)
{
    WriteBmpHeader(stream, bitmap);
    writeRows(stream, bitmap, 0, bitmap.Height());
}

// Writes the header for the bitmap's own format and returns its length, which is where the pixels
// begin, counted from the header's start.
std::int64_t WriteBmpHeader(TStream& stream, const TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw EWriteError("BMP: cannot write an empty picture");
    const int bits = bitmap.BitsPerPixel();
    // Indexed formats always get 2, 16 or 256 entries.
    const std::uint32_t paletteEntries = bits <= 8 ? 1u << bits : 0;
    // 5-6-5 needs its masks; 5-5-5 is what a plain 16-bit BMP means.
    const bool masks = bitmap.PixelFormat() == TPixelFormat::pf16bit;
    const std::size_t rowBytes = bitmap.RowBytes();
    // For 8 bits this is 14 + 40 + 1024 = 1078 bytes; for 5-6-5 it is 14 + 40 + 12 = 66, and for
    // 24 bits 54.
    const std::uint64_t headerBytes = FileHeaderSize + InfoHeaderSize + (masks ? 12 : 0) + 4 * paletteEntries;
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(bitmap.Height());
    // Zero-filled, so unset fields, each entry's fourth byte, and entries past the bitmap's
    // palette are 0.
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerBytes), 0);
    putHeaders(header.data(), headerBytes, InfoHeaderSize, bitmap.Width(), bitmap.Height(), bits,
               masks ? BI_BITFIELDS : BI_RGB, pixelBytes);
    std::uint8_t* info = &header[FileHeaderSize];
    // The colours-used field names the full palette written.
    putLe32(info + 32, paletteEntries);
    std::uint8_t* next = info + InfoHeaderSize;
    if (masks) {
        putLe32(next, 0xF800);
        putLe32(next + 4, 0x07E0);
        putLe32(next + 8, 0x001F);
        next += 12;
    }
    // Always the full palette: entries the bitmap lacks are black, as such pixels read.
    const TPalette& palette = bitmap.Palette();
    for (std::uint32_t i = 0; i < paletteEntries && i < palette.size(); ++i, next += 4) {
        next[0] = palette[i].Blue;
        next[1] = palette[i].Green;
        next[2] = palette[i].Red;
    }
    stream.WriteBuffer(header.data(), header.size());
    return static_cast<std::int64_t>(headerBytes);
}

// Writes a band of rows into a file whose header WriteBmpHeader wrote, with pixels at pixelStart;
// bands may come in any order.
void WriteBmpRows(TStream& stream, const TBitmap& bitmap, std::int64_t pixelStart, int firstRow, int endRow)
{
    // An empty band leaves the stream where it is.
    if (firstRow >= endRow)
        return;
    // The file holds the rows bottom-up: the band's last row comes first.
    const auto rowsBelow = static_cast<std::int64_t>(bitmap.Height() - endRow);
    // With 100 rows of 32 bytes and the band from 20 to 40, 60 rows lie below it, so writing
    // starts 1920 bytes in and ends at 2560, where row 19 begins.
    stream.SetPosition(pixelStart + rowsBelow * static_cast<std::int64_t>(bitmap.RowBytes()));
    writeRows(stream, bitmap, firstRow, endRow);
}

// Writes colours and an 8-bit mask of the same size as a 32-bit BMP with alpha, the mask holding
// 255 minus alpha, as in TSourcePicture.
void WriteBmpWithAlpha(TStream& stream, const TBitmap& colors, const TBitmap& alphaMask)
{
    if (colors.Empty())
        throw EWriteError("BMP: cannot write an empty picture");
    if (alphaMask.Width() != colors.Width() || alphaMask.Height() != colors.Height()
        || alphaMask.PixelFormat() != TPixelFormat::pf8bit)
        throw EWriteError("BMP: the alpha mask does not fit the picture");
    // Four bytes a pixel always fill a row, so no padding is needed.
    const std::size_t rowBytes = static_cast<std::size_t>(colors.Width()) * 4;
    const std::uint64_t headerBytes = FileHeaderSize + LargestHeaderSize;
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(rowBytes) * static_cast<std::uint64_t>(colors.Height());
    // Zero-filled, so fields not set below are 0.
    std::array<std::uint8_t, FileHeaderSize + LargestHeaderSize> header{};
    putHeaders(header.data(), headerBytes, LargestHeaderSize, colors.Width(), colors.Height(), 32, BI_BITFIELDS,
               pixelBytes);
    std::uint8_t* info = &header[FileHeaderSize];
    putLe32(info + 40, 0x00FF0000); // red, green, blue and alpha masks
    putLe32(info + 44, 0x0000FF00);
    putLe32(info + 48, 0x000000FF);
    putLe32(info + 52, 0xFF000000);
    putLe32(info + 56, 0x73524742); // colour space "sRGB"
    putLe32(info + 108, 4);         // rendering intent: pictures
    stream.WriteBuffer(header.data(), header.size());

    TBitmap converted;
    // Other formats are converted on a copy, leaving the caller's bitmap unchanged; for 24-bit
    // colours the copy stays empty and the colours are read directly.
    if (colors.PixelFormat() != TPixelFormat::pf24bit) {
        converted = colors;
        converted.SetPixelFormat(TPixelFormat::pf24bit);
    }
    const TBitmap& source = converted.Empty() ? colors : converted;
    std::vector<std::uint8_t> row(rowBytes);
    // Bottom-up, as the positive height says.
    for (int y = colors.Height() - 1; y >= 0; --y) {
        const std::uint8_t* pixel = source.ScanLine(y);
        const std::uint8_t* mask = alphaMask.ScanLine(y);
        std::uint8_t* out = row.data();
        for (int x = 0; x < colors.Width(); ++x, pixel += 3, out += 4) {
            out[0] = pixel[0];
            out[1] = pixel[1];
            out[2] = pixel[2];
            // Mask 0 gives alpha 255, fully opaque; mask 255 gives 0.
            out[3] = static_cast<std::uint8_t>(255 - mask[x]);
        }
        stream.WriteBuffer(row.data(), rowBytes);
    }
}

} // namespace mottel
