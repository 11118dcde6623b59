// Feeds arbitrary bytes to the PNG reader, with a mask target and every ancillary record. Our
// own errors are the expected outcome of bad input; anything else (a crash, a sanitizer report,
// another exception, a hang) is a finding.
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/DOZORUReadStream.h"
#include "png/SFunc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The reader allocates a picture only when its data could inflate to it, which still lets a
// few kilobytes stand for a picture of millions of pixels. Those only slow the search down, so
// a header-only pass skips them; absurd sizes still go through, to meet the size checks.
constexpr std::int64_t LargestFuzzedPixels = std::int64_t{1} << 22;
constexpr std::int64_t PolicyPixels = std::int64_t{1} << 28;

bool isLargePicture(const std::vector<std::uint8_t>& bytes)
{
    mottel::TMemoryStream stream(bytes);
    mottel::TDOZORUReadStream header;
    try {
        header.ReadImage(nullptr, stream, 0);
    } catch (const mottel::Exception&) {
        return false;
    }
    const std::int64_t pixels = std::int64_t{header.Width} * header.Height;
    return pixels > LargestFuzzedPixels && pixels <= PolicyPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (isLargePicture(bytes))
        return 0;
    mottel::TMemoryStream stream(bytes);
    mottel::TBitmap bitmap;
    mottel::TBitmap mask;
    mottel::TPngTimeStamp time;
    mottel::TPngChromaticities chromaticities;
    mottel::TPngGifControl gif;
    mottel::TDOZORUReadStream reader;
    reader.AlphaBitmap = &mask;
    reader.TimeStamp = &time;
    reader.Chromaticities = &chromaticities;
    reader.GifControl = &gif;
    try {
        reader.ReadImage(&bitmap, stream, 0);
    } catch (const mottel::Exception&) {}
    return 0;
}
