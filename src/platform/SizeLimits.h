#pragma once

#include <cstddef>
#include <cstdint>

namespace mottel {

// Policy limit: no picture of more pixels than this is ever allocated, whatever its file says.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t{1} << 28;

// Policy limit on the bytes of one raster, row padding included: a 24-bit picture of the pixel
// limit (16384 x 16384, say) and up to 3 bytes of padding on each of 5.5 million rows. Pixels
// alone do not bound memory: every row is padded to 4 bytes, so a picture 1 pixel wide takes
// 4 bytes a pixel at any depth, and 2^28 of them would take 1 GiB.
inline constexpr std::uint64_t MaxRasterBytes = 3 * MaxPicturePixels + (std::uint64_t{1} << 24);

// The raster bytes that the pictures converted at once by one batch share: the rasters of one
// picture of the limits at its fullest (the decoded picture and its copy for the conversion,
// an alpha mask or a palette output beside them) fit, so any picture that opens alone also
// converts in a batch; more files at once then wait for memory instead of multiplying it.
inline constexpr std::uint64_t SharedRasterBytes = 4 * MaxRasterBytes;

// Bytes of one row of width pixels of the given bits, padded to 4 bytes. Throws EInvalidGraphic
// for a negative width or when the arithmetic would overflow.
std::size_t checkedRowBytes(std::int64_t width, int bitsPerPixel);

// Checks a picture's dimensions against the format's arithmetic, the pixel limit and the raster
// byte limit and returns the bytes its rows take. Every reader calls this before it allocates.
std::size_t checkedImageBytes(std::int64_t width, std::int64_t height, int bitsPerPixel);

} // namespace mottel
