// Feeds arbitrary bytes to the BMP reader. Our own errors are the expected outcome of bad
// input; anything else (a crash, a sanitizer report, another exception) is a finding.
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::int64_t le32At(const std::uint8_t* data, std::size_t at)
{
    return static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)
                                     | (static_cast<std::uint32_t>(data[at + 3]) << 24));
}

// An RLE picture is allocated at its full size before its data is read, since a few bytes may
// legitimately stand for a large blank picture. The reader allows that up to 2^28 pixels;
// here such pictures would only slow the search down, so the harness skips the large ones.
bool isLargeRle(const std::uint8_t* data, std::size_t size)
{
    if (size < 34 || le32At(data, 14) < 40)
        return false;
    const std::int64_t compression = le32At(data, 30);
    if (compression != 1 && compression != 2)
        return false;
    return std::llabs(le32At(data, 18)) * std::llabs(le32At(data, 22)) > (std::int64_t{1} << 22);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (isLargeRle(data, size))
        return 0;
    try {
        mottel::TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
        mottel::TBitmap bitmap;
        mottel::ReadBmp(stream, bitmap);
        // Take small results further: through the writer and the conversion to 24 bits.
        if (static_cast<std::int64_t>(bitmap.Width()) * bitmap.Height() <= (1 << 16)) {
            mottel::TMemoryStream written;
            mottel::WriteBmp(written, bitmap);
            bitmap.SetPixelFormat(mottel::TPixelFormat::pf24bit);
        }
    } catch (const mottel::Exception&) {}
    return 0;
}
