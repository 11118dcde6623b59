#pragma once

#include "platform/Graphic.h"
#include "platform/MemoryBudget.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace mottel {

// pf15bit is 5-5-5 and pf16bit is 5-6-5, both little-endian 16-bit words.
enum class TPixelFormat { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit };

int BitsPerPixelOf(TPixelFormat format);

struct TPaletteEntry {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    std::uint8_t Flags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};
using TPalette = std::vector<TPaletteEntry>;

// Allocates pixel memory without clearing it: a decoder or a conversion that writes every
// pixel next need not pay for a pass of zeros first. Whoever needs zeros clears the bytes.
template <typename T>
struct TUninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = TUninitialisedAllocator<U>;
    };
    TUninitialisedAllocator() = default;
    template <typename U>
    TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept
    {}
    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using TPixelBytes = std::vector<std::uint8_t, TUninitialisedAllocator<std::uint8_t>>;

// The raster of the program: width x height pixels of one pixel format, rows top-down, each
// row padded to a multiple of 4 bytes. 24-bit pixels are blue, green, red; 32-bit pixels are
// blue, green, red and a fourth byte that nothing reads.
class TBitmap : public TGraphic {
public:
    TBitmap() = default;
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&& other) noexcept;
    // Not noexcept: taking over new pixels raises the change notification, whose handler may throw.
    TBitmap& operator=(TBitmap&& other);
    ~TBitmap() override = default;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool Empty() const override { return width_ == 0 || height_ == 0; }

    // Changing the size keeps the pixels of the area both sizes share; new pixels are 0.
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    void SetSize(int width, int height);
    // Gives the bitmap a new size whose pixels the caller writes next: the old pixels are
    // dropped and the new ones left undefined, except that each row's padding (from the byte
    // that holds the last pixel's end on) is zero. Saves clearing a large picture twice.
    void SetSizeForOverwrite(int width, int height);
    // Says that rows [firstRow, endRow) are read no more: their memory goes back to the system
    // where it fills whole pages, and what they hold afterwards is undefined. For a picture
    // given up while its rows are turned into another, so the two never take their full size
    // at once.
    void DiscardRows(int firstRow, int endRow);

    TPixelFormat PixelFormat() const { return format_; }
    // Converts the pixels to the new format: palette entries or 16-bit words are expanded when
    // going to 24 or 32 bits; going to a palette format maps each colour to its nearest entry.
    void SetPixelFormat(TPixelFormat format);

    const TPalette& Palette() const { return palette_; }
    void SetPalette(TPalette palette);

    std::uint8_t* ScanLine(int row) { return bits_.data() + static_cast<std::size_t>(row) * rowBytes_; }
    const std::uint8_t* ScanLine(int row) const { return bits_.data() + static_cast<std::size_t>(row) * rowBytes_; }
    std::size_t RowBytes() const { return rowBytes_; }
    int BitsPerPixel() const { return BitsPerPixelOf(format_); }

    // Transparent colour as a colour value 0x00BBGGRR (the flag is TGraphic's).
    std::int32_t TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(std::int32_t color) { transparentColor_ = color; }

    // Back to an empty 0 x 0 bitmap; the pixel format and palette stay.
    void Clear() { SetSize(0, 0); }

    void LoadFromStream(TStream& stream) override; // BMP
    void SaveToStream(TStream& stream) override;   // BMP in the bitmap's own format

    void Assign(const TGraphic& source) override;
    void AssignTo(TBitmap& dest) const override { dest = *this; }
    void MoveInto(TBitmap& dest) override { dest = std::move(*this); }

    // Raises the change notification; callers that edit pixels in place call it when done.
    void Changed() override { TGraphic::Changed(); }

private:
    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf24bit;
    std::size_t rowBytes_ = 0;
    TRasterReservation reservation_; // bits_'s share of a batch's memory; before bits_, so taken first
    TPixelBytes bits_;
    TPalette palette_;
    std::int32_t transparentColor_ = 0;
};

// The palette a bitmap of the format starts with: black and white for 1 bit, the 16 standard
// colours for 4 bits, a grey ramp for 8 bits; empty for the formats without a palette.
TPalette DefaultPalette(TPixelFormat format);

} // namespace mottel
