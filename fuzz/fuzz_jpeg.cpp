// libFuzzer entry for the JPEG decoder: any bytes must end in a picture or a clean error.
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"
#include "platform/Stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    mottel::TMemoryStream stream(std::vector<std::uint8_t>(data, data + size));
    mottel::TJPEGImage jpeg;
    // Large enough for the photographs among the seeds, small enough that a fuzzed header
    // claiming a huge frame costs little memory and time.
    jpeg.SetMaxPixels(std::uint64_t{1} << 22);
    try {
        jpeg.LoadFromStream(stream);
    } catch (const mottel::Exception&) {}
    return 0;
}
