#pragma once

#include "engine/ImageEffect.h"

#include <array>
#include <cstdint>
#include <vector>

// The conversions and filters written out step by step, pixel by pixel, with no shortcut: the
// yardstick the fast kernels are held to. The random diffusions here start the generator from
// seed (0, as with the random switch off, unless given); errorSums, when given, receives
// ErrorSum after every pixel in raster order.
namespace mottel::reference {

void DrawSimple2(TBitmap& bitmap, const TDotColors& colors, double lumThreshold);
double AutoThreshold(TBitmap& bitmap);
void DrawColor2(TBitmap& bitmap, const TDotColors& colors, std::vector<int>* errorSums = nullptr,
                std::uint32_t seed = 0);
void DrawColor4(TBitmap& bitmap, const TDotColors& colors, std::vector<int>* errorSums = nullptr,
                std::uint32_t seed = 0);
void DrawMonoTone(TBitmap& bitmap);
void ShadeOff(TBitmap& bitmap);
void MedianFilter(TBitmap& bitmap);

// One pixel's step of DrawColor2 (true for Black) and of DrawColor4 (the member 0..3).
bool Color2Step(int errorSum, double r, double lum);
int Color4Step(int errorSum, double r, double lum);

// The fifth smallest of nine by the exchange sort.
std::uint32_t MedianByExchangeSort(std::array<std::int32_t, 9> window);

} // namespace mottel::reference
