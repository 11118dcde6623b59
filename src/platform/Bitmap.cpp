/*
 * Implements the raster behind TBitmap: sizing, pixel-format conversion, copying and moving, with
 * BMP reading and writing handed to the codec. SetSize and SetPixelFormat build the new bytes and
 * their TRasterReservation in locals and only then move both into the members, set the sizes and
 * raise Changed once, so a failure while building leaves the old picture. SetSizeForOverwrite
 * instead drops the old pixels first. Format conversion runs each row through a shared line of
 * blue-green-red triples: rowToBgr expands the old format, and bgrToRow packs the new one, looking
 * up the nearest palette entry where the target is indexed.
 */
#include "platform/Bitmap.h"

#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/PackedPixels.h"
#include "platform/SizeLimits.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace mottel {

namespace {

// The member order matches a 24-bit pixel's bytes, so a line of these is copied to and from
// pf24bit rows as it stands.
struct Bgr {
    std::uint8_t b, g, r;
};

// True for the indexed formats, the only ones whose pixels name palette entries; SetPixelFormat
// gives the others an empty palette.
bool hasPalette(TPixelFormat format)
{
    return format == TPixelFormat::pf1bit || format == TPixelFormat::pf4bit || format == TPixelFormat::pf8bit;
}

// Expands one row of any format into blue-green-red triples.
void rowToBgr(const std::uint8_t* row, int width, TPixelFormat format, const TPalette& palette, Bgr* out)
{
    switch (format) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        // Indices are packed into the row at 1, 4 or 8 bits each and read with the shared
        // packed-pixel helpers.
        const int bits = BitsPerPixelOf(format);
        for (int x = 0; x < width; ++x) {
            const unsigned index = IndexAt(row, x, bits);
            // An index past the palette reads as black rather than as memory past it.
            if (index < palette.size())
                out[x] = {palette[index].Blue, palette[index].Green, palette[index].Red};
            else
                out[x] = {0, 0, 0};
        }
        break;
    }
    case TPixelFormat::pf15bit:
        for (int x = 0; x < width; ++x) {
            // Each 16-bit word is split into its channels by the 5-5-5 helper here and by the
            // 5-6-5 one below.
            const TRgbBytes c = RgbOf555(WordAt(row, x));
            out[x] = {c.Blue, c.Green, c.Red};
        }
        break;
    case TPixelFormat::pf16bit:
        for (int x = 0; x < width; ++x) {
            const TRgbBytes c = RgbOf565(WordAt(row, x));
            out[x] = {c.Blue, c.Green, c.Red};
        }
        break;
    case TPixelFormat::pf24bit: std::memcpy(out, row, static_cast<std::size_t>(width) * 3); break;
    case TPixelFormat::pf32bit:
        // The fourth byte of each 32-bit pixel is skipped.
        for (int x = 0; x < width; ++x)
            out[x] = {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
        break;
    }
}

// Picks the entry with the least sum of absolute channel differences. The strict comparison keeps
// the lowest index on ties, an exact match ends the search, and an empty palette yields 0. For
// blue-green-red (10, 10, 250) against black (0, 0, 0) and red (255, 0, 0), the distances are 270
// and 25, so red wins.
unsigned nearestEntry(const TPalette& palette, const Bgr& c)
{
    unsigned best = 0;
    // This is larger than any real distance, which is at most 3 x 255 = 765, so the first entry is
    // always taken as a start.
    int bestDistance = 1 << 30;
    for (unsigned i = 0; i < palette.size(); ++i) {
        const int d =
            std::abs(palette[i].Red - c.r) + std::abs(palette[i].Green - c.g) + std::abs(palette[i].Blue - c.b);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0)
                break;
        }
    }
    return best;
}

// Packs a line of blue-green-red triples into one row of the target format; the inverse of
// rowToBgr, except that indexed targets lose colours to the nearest entry, at a cost of width
// times palette size per row.
void bgrToRow(const Bgr* in, int width, TPixelFormat format, const TPalette& palette, std::uint8_t* row)
{
    switch (format) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: {
        const int bits = BitsPerPixelOf(format);
        // Packed indices are set bit by bit into bytes shared with neighbours, which is why
        // SetPixelFormat zeroes the partly used last byte first.
        for (int x = 0; x < width; ++x)
            SetIndexAt(row, x, bits, nearestEntry(palette, in[x]));
        break;
    }
    case TPixelFormat::pf15bit:
        for (int x = 0; x < width; ++x)
            SetWordAt(row, x, Word555Of(in[x].r, in[x].g, in[x].b));
        break;
    case TPixelFormat::pf16bit:
        for (int x = 0; x < width; ++x)
            SetWordAt(row, x, Word565Of(in[x].r, in[x].g, in[x].b));
        break;
    case TPixelFormat::pf24bit: std::memcpy(row, in, static_cast<std::size_t>(width) * 3); break;
    case TPixelFormat::pf32bit:
        for (int x = 0; x < width; ++x) {
            row[4 * x] = in[x].b;
            row[4 * x + 1] = in[x].g;
            row[4 * x + 2] = in[x].r;
            // The unread fourth byte is written as 0 rather than left undefined.
            row[4 * x + 3] = 0;
        }
        break;
    }
}

// The pixels come back unset, through TUninitialisedAllocator; a failed allocation becomes
// EOutOfResources, so callers see the program's own exception.
TPixelBytes allocatePixelsForOverwrite(std::size_t bytes)
{
    try {
        return TPixelBytes(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfResources("Not enough memory for the picture");
    }
}

// Zeroes each row from the byte that holds the last pixel's end on: what a raster whose pixels
// are all written next leaves undefined otherwise.
void clearRowTails(TPixelBytes& bits, int width, int bitsPerPixel, std::size_t rowBytes, int height)
{
    // Counts the bytes wholly filled by pixels, rounded down. For 3 pixels at 4 bits in a 4-byte
    // row this is 1, so bytes 1 to 3 are zeroed, byte 1 holding the third pixel's nibble. For 3
    // pixels at 24 bits in a 12-byte row it is 9, and bytes 9 to 11 are zeroed. Rows that pixels
    // fill exactly are left alone.
    const std::size_t whole = static_cast<std::size_t>(static_cast<std::uint64_t>(width) * bitsPerPixel / 8);
    if (whole < rowBytes)
        for (int y = 0; y < height; ++y)
            std::memset(bits.data() + static_cast<std::size_t>(y) * rowBytes + whole, 0, rowBytes - whole);
}

TPixelBytes allocatePixels(std::size_t bytes)
{
    TPixelBytes bits = allocatePixelsForOverwrite(bytes);
    // An empty vector may have no storage to point at, so memset is skipped for zero bytes.
    if (bytes != 0)
        std::memset(bits.data(), 0, bytes);
    return bits;
}

} // namespace

// Gives the storage bits per pixel: the 5-5-5 and 5-6-5 formats both take 16-bit words.
int BitsPerPixelOf(TPixelFormat format)
{
    switch (format) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    }
    // Reached only for a value outside the enumeration.
    return 24;
}

TPalette DefaultPalette(TPixelFormat format)
{
    TPalette palette;
    switch (format) {
    // Entries are red, green, blue, flags.
    case TPixelFormat::pf1bit: palette = {{0, 0, 0, 0}, {255, 255, 255, 0}}; break;
    case TPixelFormat::pf4bit: {
        // Each triple is red, green, blue, in the order pushed below.
        static const std::uint8_t standard[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                                     {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                                     {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
        for (const auto& c : standard)
            palette.push_back({c[0], c[1], c[2], 0});
        break;
    }
    case TPixelFormat::pf8bit:
        // Entry i is the grey (i, i, i).
        for (int i = 0; i < 256; ++i)
            palette.push_back(
                {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0});
        break;
    default: break;
    }
    return palette;
}

// The reservation is sized to the copied bytes and, being declared before bits_, is made before
// the copy. The base part is copied too, and its handlers are then cleared.
TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(other), width_(other.width_), height_(other.height_), format_(other.format_), rowBytes_(other.rowBytes_),
      reservation_(other.bits_.size()), bits_(other.bits_), palette_(other.palette_),
      transparentColor_(other.transparentColor_)
{
    // Event handlers belong to the object they were set on, not to its copies.
    OnChange = nullptr;
    OnProgress = nullptr;
}

TBitmap& TBitmap::operator=(const TBitmap& other)
{
    if (this != &other) {
        // The reservation for the new bytes is taken before they are copied, and it replaces the
        // old one only once the copy has succeeded.
        TRasterReservation reservation(other.bits_.size());
        bits_ = other.bits_;
        reservation_ = std::move(reservation);
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        rowBytes_ = other.rowBytes_;
        palette_ = other.palette_;
        transparentColor_ = other.transparentColor_;
        // The transparency flag lives in TGraphic and is set only when it differs.
        if (Transparent() != other.Transparent())
            TGraphic::SetTransparent(other.Transparent());
        // One notification covers the whole assignment; this object's handlers stay as they were.
        Changed();
    }
    return *this;
}

// The source is left a 0 x 0 bitmap without pixels, while its pixel format and transparent colour
// stay; the new object gets no handlers.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphic(other), width_(other.width_), height_(other.height_), format_(other.format_), rowBytes_(other.rowBytes_),
      reservation_(std::move(other.reservation_)), bits_(std::move(other.bits_)), palette_(std::move(other.palette_)),
      transparentColor_(other.transparentColor_)
{
    OnChange = nullptr;
    OnProgress = nullptr;
    other.width_ = other.height_ = 0;
    other.rowBytes_ = 0;
    other.bits_.clear();
}

TBitmap& TBitmap::operator=(TBitmap&& other)
{
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        format_ = other.format_;
        rowBytes_ = other.rowBytes_;
        reservation_ = std::move(other.reservation_);
        bits_ = std::move(other.bits_);
        palette_ = std::move(other.palette_);
        transparentColor_ = other.transparentColor_;
        if (Transparent() != other.Transparent())
            TGraphic::SetTransparent(other.Transparent());
        // As in the move constructor, the source ends up 0 x 0 with no pixel bytes; the handlers
        // of both objects are untouched.
        other.width_ = other.height_ = 0;
        other.rowBytes_ = 0;
        other.bits_.clear();
        Changed();
    }
    return *this;
}

void TBitmap::SetSize(int width, int height)
{
    // The same size is a no-op and raises no notification.
    if (width == width_ && height == height_)
        return;
    // Both sizes come from the checked helpers before anything is allocated.
    const std::size_t bytes = checkedImageBytes(width, height, BitsPerPixel());
    const std::size_t rowBytes = checkedRowBytes(width, BitsPerPixel());
    TRasterReservation reservation(bytes);
    TPixelBytes bits = allocatePixels(bytes);
    // Copy only the shared pixels: the padding and the unused bits of a row's last byte are
    // not pixels, and a wider row must get zeros there, not what a narrower one left behind.
    const int keepRows = std::min(height, height_);
    // For 4-bit pixels shrinking from 5 to 3 columns there are 12 bits: byte 0 is copied whole,
    // and byte 1 goes through the mask 0xF0, keeping the third pixel's high nibble and zeroing the
    // nibble that held the fourth.
    const std::uint64_t keepBits = static_cast<std::uint64_t>(std::min(width, width_)) * BitsPerPixel();
    const std::size_t keepBytes = static_cast<std::size_t>(keepBits / 8);
    const unsigned keepRest = keepBits % 8;
    // keepBits is 0 when either width is 0, which also keeps ScanLine off an old raster that has
    // no bytes.
    for (int y = 0; keepBits != 0 && y < keepRows; ++y) {
        std::uint8_t* to = bits.data() + static_cast<std::size_t>(y) * rowBytes;
        const std::uint8_t* from = ScanLine(y);
        std::memcpy(to, from, keepBytes);
        if (keepRest != 0)
            to[keepBytes] = static_cast<std::uint8_t>(from[keepBytes] & (0xFF00u >> keepRest));
    }
    // The commit comes only after the new raster is complete, so a failed reservation or
    // allocation leaves the bitmap as it was.
    bits_ = std::move(bits);
    reservation_ = std::move(reservation);
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    Changed();
}

void TBitmap::DiscardRows(int firstRow, int endRow)
{
    // Rows are clamped to the picture, and an end before the start becomes an empty range.
    firstRow = std::clamp(firstRow, 0, height_);
    endRow = std::clamp(endRow, firstRow, height_);
    // Only the pages wholly inside the rows: the rows around them share the ends.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(ScanLine(firstRow));
    // The start is rounded up and the end down to page boundaries. With 4096-byte pages, rows from
    // address 1000 spanning 12000 bytes release only the two pages from 4096 to 12288.
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(endRow - firstRow) * rowBytes_) / page * page;
    if (first < end)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void TBitmap::SetSizeForOverwrite(int width, int height)
{
    // Unlike SetSize, there is no shortcut for the same size: the raster is always replaced.
    const std::size_t bytes = checkedImageBytes(width, height, BitsPerPixel());
    const std::size_t rowBytes = checkedRowBytes(width, BitsPerPixel());
    // Drop the old pixels (and their share of the budget) first, so the two never take memory
    // together.
    bits_ = TPixelBytes();
    reservation_ = TRasterReservation();
    // If the reservation or allocation below throws, the bitmap stays 0 x 0 with its format and
    // palette.
    width_ = height_ = 0;
    rowBytes_ = 0;
    TRasterReservation reservation(bytes);
    TPixelBytes bits = allocatePixelsForOverwrite(bytes);
    // Only each row's tail is cleared; the pixels themselves stay undefined until the caller
    // writes them.
    clearRowTails(bits, width, BitsPerPixel(), rowBytes, height);
    bits_ = std::move(bits);
    reservation_ = std::move(reservation);
    width_ = width;
    height_ = height;
    rowBytes_ = rowBytes;
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == format_)
        return;
    // For an indexed target, the old palette is kept when the old format is indexed and no wider;
    // otherwise the default is used. So 4 to 8 bits keeps the 16 entries, 8 to 4 bits takes the 16
    // standard colours, and 24 to 8 bits takes the grey ramp. Other targets get no palette.
    TPalette palette = hasPalette(format) ? (hasPalette(format_) && BitsPerPixelOf(format_) <= BitsPerPixelOf(format)
                                                 ? palette_
                                                 : DefaultPalette(format))
                                          : TPalette{};
    // With width or height 0 the raster has no bytes, and only the format and palette change.
    const std::size_t rowBytes = checkedRowBytes(width_, BitsPerPixelOf(format));
    const std::size_t bytes = checkedImageBytes(width_, height_, BitsPerPixelOf(format));
    TRasterReservation reservation(bytes);
    // Every pixel is written below; packed pixels are set bit by bit into their bytes.
    TPixelBytes bits = allocatePixelsForOverwrite(bytes);
    clearRowTails(bits, width_, BitsPerPixelOf(format), rowBytes, height_);
    std::vector<Bgr> line(static_cast<std::size_t>(width_));
    // A picture without columns has rows of no bytes: nothing to convert (and no row address).
    for (int y = 0; width_ > 0 && y < height_; ++y) {
        // The old row is read with the old palette, then mapped into the new one.
        rowToBgr(ScanLine(y), width_, format_, palette_, line.data());
        bgrToRow(line.data(), width_, format, palette, bits.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    // The commit comes only after every row is converted, so a throw leaves the old pixels, format
    // and palette.
    bits_ = std::move(bits);
    reservation_ = std::move(reservation);
    rowBytes_ = rowBytes;
    format_ = format;
    palette_ = std::move(palette);
    Changed();
}

void TBitmap::SetPalette(TPalette palette)
{
    // More than 256 entries are cut to 256; the pixels are not remapped, and the size is not
    // checked against the pixel format.
    if (palette.size() > 256)
        palette.resize(256);
    palette_ = std::move(palette);
    Changed();
}

void TBitmap::LoadFromStream(TStream& stream)
{
    // The reader replaces the bitmap only once the whole picture is read; moving it in keeps
    // this bitmap's handlers and raises one change notification.
    ReadBmp(stream, *this);
}

void TBitmap::SaveToStream(TStream& stream)
{
    WriteBmp(stream, *this);
}

void TBitmap::Assign(const TGraphic& source)
{
    // A bitmap is copied through the copy assignment, which keeps this object's handlers; any
    // other graphic converts itself through AssignTo.
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&source)) {
        *this = *bitmap;
        return;
    }
    source.AssignTo(*this);
}

} // namespace mottel
