#pragma once

#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"
#include "support/Pixels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace mottel::test {

// Colours far from their roles, so that a test sees the role, not the hue.
inline TDotColors oddColors()
{
    TDotColors colors;
    colors.Black().SetColor(0x00123456);
    colors.Gray1().SetColor(0x000000FF);
    colors.Gray2().SetColor(0x0000FF00);
    colors.White().SetColor(0x00654321);
    return colors;
}

// Sizes without pixels, in formats that must end as 24 bits.
struct EmptyPicture {
    int width, height;
    TPixelFormat format;
};
inline const EmptyPicture EmptyPictures[] = {
    {0, 0, TPixelFormat::pf8bit}, {5, 0, TPixelFormat::pf32bit}, {0, 5, TPixelFormat::pf24bit}};

inline TBitmap uniformPicture(int width, int height, Rgb color)
{
    return pictureOf(width, height, std::vector<Rgb>(static_cast<std::size_t>(width) * height, color));
}

// Pictures the fast kernels must agree with the plain versions on: noise over all colours, a
// few colours in random places (greys, colours whose weighted sum lies on a half or a whole
// level, which is where the extended precision decides), and smooth gradients with a little
// noise, as a photograph has them.
enum class Texture { Noise, FewColors, Gradient };

using PictureCase = std::tuple<Texture, int, int>; // texture, width, height

// A test name such as "Noise_301x97".
inline std::string pictureCaseName(const PictureCase& picture)
{
    const auto [texture, width, height] = picture;
    const char* names[] = {"Noise", "FewColors", "Gradient"};
    return names[static_cast<int>(texture)] + ("_" + std::to_string(width)) + "x" + std::to_string(height);
}

// Colours whose weighted sum 299 R + 587 G + 114 B leaves the given remainder by 1000: 500
// puts 255 × luminance on a half, 0 on a whole level.
inline std::vector<Rgb> colorsWithRemainder(int remainder, int count, std::mt19937& random)
{
    std::vector<Rgb> colors;
    while (static_cast<int>(colors.size()) < count) {
        const Rgb c{int(random() & 255), int(random() & 255), int(random() & 255)};
        if ((299 * c.r + 587 * c.g + 114 * c.b) % 1000 == remainder)
            colors.push_back(c);
    }
    return colors;
}

inline TBitmap texturedPicture(Texture texture, int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Rgb> fewColors{{0, 0, 0},       {255, 255, 255}, {128, 128, 128}, {85, 85, 85},
                               {170, 170, 170}, {4, 16, 8},      {0, 0, 250},     {255, 0, 0}};
    for (const Rgb& c : colorsWithRemainder(500, 8, random))
        fewColors.push_back(c);
    for (const Rgb& c : colorsWithRemainder(0, 8, random))
        fewColors.push_back(c);
    std::vector<Rgb> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            switch (texture) {
            case Texture::Noise:
                pixels.push_back({int(random() & 255), int(random() & 255), int(random() & 255)});
                break;
            case Texture::FewColors: pixels.push_back(fewColors[random() % fewColors.size()]); break;
            case Texture::Gradient: {
                const int noise = int(random() % 7) - 3;
                const auto channel = [&](int v) { return std::clamp(v + noise, 0, 255); };
                pixels.push_back({channel(255 * x / std::max(width - 1, 1)), channel(255 * y / std::max(height - 1, 1)),
                                  channel(128 + 100 * ((x + y) % 3 - 1))});
                break;
            }
            }
        }
    return pictureOf(width, height, pixels);
}

} // namespace mottel::test
