#pragma once

#include "platform/Bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

// The shared reference pictures: MOTTEL_TESTDATA_DIR from the environment, else the folder the
// build was configured with, else shared/testdata beside the checkout.
inline std::string testDataDir()
{
    if (const char* dir = std::getenv("MOTTEL_TESTDATA_DIR"))
        return dir;
#ifdef MOTTEL_TESTDATA_DIR
    return MOTTEL_TESTDATA_DIR;
#else
    return (std::filesystem::path(__FILE__).parent_path() / "../../shared/testdata").string();
#endif
}

// The 6000 x 4000 photograph that bench/run.sh names in MOTTEL_BENCH_PICTURE (a 24-bit BMP);
// without it, a synthesised picture of the same size: smooth gradients with a little noise.
inline mottel::TBitmap benchPicture()
{
    using namespace mottel;
    TBitmap picture;
    if (const char* file = std::getenv("MOTTEL_BENCH_PICTURE"); file != nullptr && *file != 0) {
        picture.LoadFromFile(file);
        picture.SetPixelFormat(TPixelFormat::pf24bit);
        return picture;
    }
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SetSize(6000, 4000);
    for (int y = 0; y < picture.Height(); ++y) {
        std::uint8_t* pixel = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x, pixel += 3) {
            pixel[0] = static_cast<std::uint8_t>(x / 24);
            pixel[1] = static_cast<std::uint8_t>(y / 16);
            pixel[2] = static_cast<std::uint8_t>((x + y) / 40 + (x * 7 + y * 13) % 5);
        }
    }
    return picture;
}
