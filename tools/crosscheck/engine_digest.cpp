// Prints digests of everything the dot engine computes: the luminance and level of all 2^24
// colours, and every conversion mode with and without the filters over deterministic rasters
// and a photograph. Built for two processors, the two outputs must be identical.
#include "engine/EngineThreads.h"
#include "engine/Rgblib.h"
#include "pipeline/Conversion.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace mottel;

namespace {

// Each byte is XORed in and then multiplied by a fixed constant, so the order of the bytes changes
// the result. Unsigned wraparound is defined, so both builds compute identical values.
struct Digest {
    std::uint64_t value = 1469598103934665603ull;
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

std::uint32_t nextNoise(std::uint32_t& state)
{
    // The state is updated in place, so successive calls continue one sequence. A zero state stays
    // zero, which is why the seeds start at 1.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Smooth gradients with noise, as a photograph has them, and a second of pure noise.
TBitmap raster(int width, int height, std::uint32_t seed, bool smooth)
{
    TBitmap bitmap;
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows are written at 3 bytes per pixel.
            std::uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
            for (int c = 0; c < 3; ++c) {
                // Channel c rises with x by weight c+1 and with y by 3-c. Width 128, x = 64, y =
                // 0, c = 0 gives 127 / 4 = 31.
                const int base = smooth ? (x * (c + 1) * 255 / width + y * (3 - c) * 255 / height) / 4 : 0;
                // Noise is drawn per channel in row, pixel, channel order, so one seed always
                // gives the same raster.
                const int noise = static_cast<int>(nextNoise(seed) % (smooth ? 24 : 256));
                pixel[c] = static_cast<std::uint8_t>((base + noise) & 0xFF);
            }
        }
    return bitmap;
}

std::uint64_t conversionDigest(const TBitmap& source)
{
    Digest digest;
    for (TColorMode mode : {cmSimple2, cmColor2, cmColor4, cmMonoTone, cmNone})
        for (int switches = 0; switches < 8; ++switches) {
            TConversionSettings settings;
            settings.ColorMode = mode;
            settings.IsPreShadeOff = switches & 1;
            settings.IsMedian = switches & 2;
            settings.IsShadeOff = switches & 4;
            settings.Colors = {0x101010, 0x4080C0, 0xC08040, 0xF0F0F0};
            // Each conversion starts from a fresh copy, so the results do not build on one
            // another.
            TBitmap picture = source;
            ConvertPicture(picture, settings);
            for (int y = 0; y < picture.Height(); ++y)
                digest.add(picture.ScanLine(y), static_cast<std::size_t>(picture.Width()) * 3);
        }
    // Fixed thresholds at both ends and on either side of the middle, with the automatic threshold
    // turned off.
    for (int threshold : {0, 1, 127, 128, 254, 255}) {
        TConversionSettings settings;
        settings.ColorMode = cmSimple2;
        settings.IsAutoThreshold = false;
        settings.Threshold = threshold;
        TBitmap picture = source;
        ConvertPicture(picture, settings);
        for (int y = 0; y < picture.Height(); ++y)
            digest.add(picture.ScanLine(y), static_cast<std::size_t>(picture.Width()) * 3);
    }
    return digest.value;
}

} // namespace

int main(int argc, char** argv)
{
    // A fixed thread count, so both builds run with the same number of engine threads on any
    // processor.
    SetEngineThreads(2);
    Digest luminance, level;
    for (int colour = 0; colour < (1 << 24); ++colour) {
        // Red is the low byte: colour 0x0000FF is red 255. The double's raw bytes are hashed, so
        // even a last-bit difference shows.
        const double lum = LuminanceOf(colour & 0xFF, (colour >> 8) & 0xFF, colour >> 16);
        luminance.add(&lum, sizeof lum);
        const std::int32_t l = LevelOf(lum);
        level.add(&l, sizeof l);
    }
    std::printf("luminance of every colour %016llx\n", static_cast<unsigned long long>(luminance.value));
    std::printf("level of every colour     %016llx\n", static_cast<unsigned long long>(level.value));

    for (std::uint32_t seed : {1u, 2u, 3u})
        for (bool smooth : {true, false}) {
            // Widths of 128, 159 and 190 at height 61.
            const TBitmap source = raster(97 + static_cast<int>(seed) * 31, 61, seed, smooth);
            std::printf("raster %u %-6s            %016llx\n", seed, smooth ? "smooth" : "noise",
                        static_cast<unsigned long long>(conversionDigest(source)));
        }
    for (int i = 1; i < argc; ++i) {
        TBitmap photo;
        // Each argument is an image file. Only the part after the last '/' is printed.
        photo.LoadFromFile(argv[i]);
        std::printf("%-25s %016llx\n", std::strrchr(argv[i], '/') ? std::strrchr(argv[i], '/') + 1 : argv[i],
                    static_cast<unsigned long long>(conversionDigest(photo)));
    }
    return 0;
}
