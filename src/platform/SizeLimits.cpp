/*
 * Turns picture dimensions into byte counts, throwing EInvalidGraphic instead of returning any
 * that overflow or pass the policy limits.
 */
#include "platform/SizeLimits.h"

#include "platform/Exceptions.h"

#include <limits>
#include <string>

namespace mottel {

// Rows are rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, (72 + 31) / 32 * 4 =
// 12 bytes; width 1 at 1 bit takes 4.
std::size_t checkedRowBytes(std::int64_t width, int bitsPerPixel)
{
    if (width < 0 || bitsPerPixel <= 0 || bitsPerPixel > 64)
        throw EInvalidGraphic("Invalid picture size");
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t bits = static_cast<std::uint64_t>(bitsPerPixel);
    // Keeps w * bits + 31 within 64 bits.
    if (w > (std::numeric_limits<std::uint64_t>::max() - 31) / bits)
        throw EInvalidGraphic("Invalid picture size: the row arithmetic overflows");
    const std::uint64_t bytes = (w * bits + 31) / 32 * 4;
    // A row must also fit a signed 32-bit int.
    if (bytes > std::numeric_limits<std::size_t>::max() || bytes > std::numeric_limits<std::int32_t>::max())
        throw EInvalidGraphic("Invalid picture size: the row arithmetic overflows");
    return static_cast<std::size_t>(bytes);
}

std::size_t checkedImageBytes(std::int64_t width, std::int64_t height, int bitsPerPixel)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphic("Invalid picture size");
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    // Division instead of multiplication keeps the pixel test from overflowing: 16384 x 16384 is
    // exactly the limit and passes, one row more fails.
    if (w != 0 && h > MaxPicturePixels / w)
        throw EInvalidGraphic("Picture too large: " + std::to_string(width) + " x " + std::to_string(height)
                              + " pixels (the limit is " + std::to_string(MaxPicturePixels) + " pixels)");
    // When one side is 0 the test above is skipped; this one still refuses a side longer than the
    // pixel limit.
    if (w > MaxPicturePixels || h > MaxPicturePixels)
        throw EInvalidGraphic("Picture too large: " + std::to_string(width) + " x " + std::to_string(height)
                              + " pixels (the limit is " + std::to_string(MaxPicturePixels) + " pixels)");
    const std::size_t rowBytes = checkedRowBytes(width, bitsPerPixel);
    if (h != 0 && rowBytes > std::numeric_limits<std::size_t>::max() / h)
        throw EInvalidGraphic("Invalid picture size: the row arithmetic overflows");
    const std::uint64_t bytes = static_cast<std::uint64_t>(rowBytes) * h;
    // 16384 x 16384 at 24 bits takes 49152-byte rows, 768 MiB in all, under the 784 MiB limit.
    if (bytes > MaxRasterBytes)
        throw EInvalidGraphic("Picture too large: " + std::to_string(width) + " x " + std::to_string(height)
                              + " pixels of " + std::to_string(bitsPerPixel) + (bitsPerPixel == 1 ? " bit" : " bits")
                              + " take " + std::to_string(bytes >> 20) + " MiB (the limit is "
                              + std::to_string(MaxRasterBytes >> 20) + " MiB)");
    return static_cast<std::size_t>(bytes);
}

} // namespace mottel
