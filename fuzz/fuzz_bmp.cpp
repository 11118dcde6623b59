// Feeds arbitrary bytes to the BMP reader. Our own errors are the expected outcome of bad
// input; anything else (a crash, a sanitizer report, another exception) is a finding.
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        mottel::TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
        mottel::TBitmap bitmap;
        mottel::ReadBmp(stream, bitmap);
        // Take small results further, through the conversion every picture goes through.
        if (static_cast<std::int64_t>(bitmap.Width()) * bitmap.Height() <= (1 << 20)) {
            mottel::TMemoryStream written;
            mottel::WriteBmp(written, bitmap);
            bitmap.SetPixelFormat(mottel::TPixelFormat::pf24bit);
        }
    } catch (const mottel::Exception&) {
    }
    return 0;
}
