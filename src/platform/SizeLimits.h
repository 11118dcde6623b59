#pragma once

#include <cstddef>
#include <cstdint>

namespace mottel {

// Policy limit: no picture of more pixels than this is ever allocated, whatever its file says.
inline constexpr std::uint64_t MaxPicturePixels = std::uint64_t{1} << 28;

// Bytes of one row of width pixels of the given bits, padded to 4 bytes. Throws EInvalidGraphic
// for a negative width or when the arithmetic would overflow.
std::size_t checkedRowBytes(std::int64_t width, int bitsPerPixel);

// Checks a picture's dimensions against both the format's arithmetic and the pixel limit and
// returns the bytes its rows take. Every reader calls this before it allocates.
std::size_t checkedImageBytes(std::int64_t width, std::int64_t height, int bitsPerPixel);

} // namespace mottel
