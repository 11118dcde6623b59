#include "engine/ImageEffect.h"

#include "engine/DiffusionKernel.h"
#include "engine/EngineThreads.h"
#include "engine/ExtendedPrecisionScope.h"
#include "engine/LuminanceKernel.h"
#include "engine/RandomSource.h"
#include "platform/Bitmap.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace mottel {

TDotColors::TDotColors(const TDotColorValues& values)
{
    black_.SetColor(values[0]);
    gray1_.SetColor(values[1]);
    gray2_.SetColor(values[2]);
    white_.SetColor(values[3]);
}

void LoadPixel(TRgb& color, const std::uint8_t* pixel)
{
    color.SetB(pixel[0]);
    color.SetG(pixel[1]);
    color.SetR(pixel[2]);
}

void StorePixel(const TRgb& color, std::uint8_t* pixel)
{
    pixel[0] = static_cast<std::uint8_t>(color.B());
    pixel[1] = static_cast<std::uint8_t>(color.G());
    pixel[2] = static_cast<std::uint8_t>(color.R());
}

namespace {

// A colour as the three bytes StorePixel writes.
using PixelBytes = std::array<std::uint8_t, 3>;

PixelBytes bytesOf(const TRgb& color)
{
    PixelBytes bytes;
    StorePixel(color, bytes.data());
    return bytes;
}

void storeBytes(const PixelBytes& bytes, std::uint8_t* pixel)
{
    pixel[0] = bytes[0];
    pixel[1] = bytes[1];
    pixel[2] = bytes[2];
}

void reseedRandom(bool isRandom)
{
    if (isRandom)
        SeedFromClock();
    else
        ResetRandom();
}

// DrawSimple2's test on weighted sums. The luminance lies so close to weightedSum / 255000
// (within LevelErrorBound / 255) that every sum below blackBelow is certainly black and every sum
// from whiteFrom on certainly white; for the one sum that may lie between, the luminance itself
// decides.
class SimpleThreshold {
public:
    explicit SimpleThreshold(double lumThreshold) : threshold_(lumThreshold)
    {
        if (std::isnan(lumThreshold))
            return; // no luminance lies below a NaN: everything is white
        // Sums run 0..255000; held to just outside that, the bounds keep their meaning.
        const double sum = std::fmin(std::fmax(lumThreshold * 255000.0, -2.0), 255002.0);
        const double margin = DecisionMargin * 1000.0;
        blackBelow_ = static_cast<std::int32_t>(std::ceil(sum - margin));
        whiteFrom_ = static_cast<std::int32_t>(std::floor(sum + margin)) + 1;
    }

    // 1 for White, 0 for Black.
    std::int32_t isWhite(const std::uint8_t* pixel, std::int32_t weightedSum)
    {
        const std::uint32_t undecided =
            static_cast<std::uint32_t>(whiteFrom_) - static_cast<std::uint32_t>(blackBelow_);
        if (static_cast<std::uint32_t>(weightedSum) - static_cast<std::uint32_t>(blackBelow_) < undecided) [[unlikely]]
            return exactlyWhite(pixel);
        return weightedSum >= whiteFrom_ ? 1 : 0;
    }

private:
    std::int32_t exactlyWhite(const std::uint8_t* pixel)
    {
        // Such colours tend to come in runs: remember the last one.
        const std::int32_t color = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
        if (color != cachedColor_) {
            cachedColor_ = color;
            cachedWhite_ = threshold_ > LuminanceOfPixel(pixel) ? 0 : 1;
        }
        return cachedWhite_;
    }

    double threshold_;
    std::int32_t blackBelow_ = std::numeric_limits<std::int32_t>::min();
    std::int32_t whiteFrom_ = std::numeric_limits<std::int32_t>::min();
    std::int32_t cachedColor_ = -1;
    std::int32_t cachedWhite_ = 0;
};

} // namespace

void DrawSimple2Rows(TBitmap& bitmap, const TDotColors& colors, double lumThreshold, int firstRow, int endRow)
{
    const ExtendedPrecisionScope precision;
    // Locals, not references: the pixel stores could otherwise alias them.
    const std::array<PixelBytes, 2> blackWhite{bytesOf(colors.Black()), bytesOf(colors.White())};
    const int width = bitmap.Width();
    SimpleThreshold threshold(lumThreshold);
    for (int y = firstRow; y < endRow; ++y) {
        std::uint8_t* pixel = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, pixel += 3)
            storeBytes(blackWhite[threshold.isWhite(pixel, WeightedSumOfPixel(pixel))], pixel);
    }
}

void DrawSimple2(TBitmap& bitmap, const TDotColors& colors, double lumThreshold)
{
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    RunInBands(TRowBands(bitmap.Height(), bitmap.Width()),
               [&](int, int firstRow, int endRow) { DrawSimple2Rows(bitmap, colors, lumThreshold, firstRow, endRow); });
    bitmap.Changed();
}

double AutoThreshold(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    using Histogram = std::array<std::uint32_t, 256>;
    const TRowBands bands(bitmap.Height(), bitmap.Width());
    std::vector<Histogram> bandCounts(static_cast<std::size_t>(bands.Count()));
    const int width = bitmap.Width();
    RunInBands(bands, [&bitmap, &bandCounts, width](int band, int firstRow, int endRow) {
        const ExtendedPrecisionScope precision;
        // Four histograms taken in turns, so that a run of one level does not wait on its own
        // counter; they are added up afterwards.
        std::array<Histogram, 4> partCounts{};
        PixelLevels levels;
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint8_t* pixel = bitmap.ScanLine(y);
            for (int x = 0; x < width; ++x, pixel += 3)
                ++partCounts[x & 3][levels(pixel, WeightedSumOfPixel(pixel))];
        }
        for (const Histogram& part : partCounts)
            for (int level = 0; level < 256; ++level)
                bandCounts[band][level] += part[level];
    });
    Histogram counts{};
    for (const Histogram& part : bandCounts)
        for (int level = 0; level < 256; ++level)
            counts[level] += part[level];

    // The picture is at most 2^28 pixels, so the product fits.
    const std::int32_t half = bitmap.Height() * bitmap.Width() / 2;
    int i = 0;
    std::int64_t count = 0;
    while (half > count)
        count += counts[i++];
    return LevelThreshold(i);
}

namespace {

// The frame of the random diffusions: start from the seed, then walk each row from an ErrorSum of 0 with one
// draw per pixel. Choose(shiftedError, pixel, weightedSum, draw) gives the index of the member
// the pixel becomes, whose level is index × memberStep. The index picks the colour, not a
// branch: in the middle tones the choice is a coin toss. Choose is a template argument so that
// it is inlined into the pixel loop rather than called through a pointer for every pixel.
//
// Rows restart their ErrorSum and draw in raster order, so a band of rows needs only the state
// the generator has at its first row, which is a jump of row × width steps from the seed.
template <auto Choose, std::size_t MemberCount>
void diffuseRows(TBitmap& bitmap, std::uint32_t seed, const std::array<PixelBytes, MemberCount>& bandMembers,
                 std::int32_t memberStep, int firstRow, int endRow)
{
    const ExtendedPrecisionScope precision;
    // A local copy: the pixel stores could otherwise alias the members.
    const std::array<PixelBytes, MemberCount> members = bandMembers;
    const int width = bitmap.Width();
    PixelLevels levels;
    std::uint32_t state = JumpRandomState(seed, static_cast<std::uint64_t>(firstRow) * width);
    for (int y = firstRow; y < endRow; ++y) {
        std::uint8_t* pixel = bitmap.ScanLine(y);
        std::int32_t shiftedError = ErrorShift;
        for (int x = 0; x < width; ++x, pixel += 3) {
            const std::int32_t sum = WeightedSumOfPixel(pixel);
            const std::int32_t level = levels(pixel, sum);
            state = NextRandomState(state);
            const std::int32_t member = Choose(shiftedError, pixel, sum, RandomFraction(state));
            shiftedError += member * memberStep - level;
            storeBytes(members[member], pixel);
        }
    }
}

std::array<PixelBytes, 2> color2Members(const TDotColors& colors)
{
    return {bytesOf(colors.Black()), bytesOf(colors.White())};
}

std::array<PixelBytes, 4> color4Members(const TDotColors& colors)
{
    return {bytesOf(colors.Black()), bytesOf(colors.Gray1()), bytesOf(colors.Gray2()), bytesOf(colors.White())};
}

template <auto Choose, std::size_t MemberCount>
void diffuse(TBitmap& bitmap, std::uint32_t seed, const std::array<PixelBytes, MemberCount>& members,
             std::int32_t memberStep)
{
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    RunInBands(TRowBands(bitmap.Height(), bitmap.Width()), [&](int, int firstRow, int endRow) {
        diffuseRows<Choose>(bitmap, seed, members, memberStep, firstRow, endRow);
    });
    EndDiffusion(seed, bitmap);
    bitmap.Changed();
}

} // namespace

std::uint32_t DiffusionSeed(bool isRandom)
{
    reseedRandom(isRandom);
    return RandomState;
}

void EndDiffusion(std::uint32_t seed, const TBitmap& bitmap)
{
    RandomState = JumpRandomState(seed, static_cast<std::uint64_t>(bitmap.Height()) * bitmap.Width());
}

void DrawColor2Rows(TBitmap& bitmap, const TDotColors& colors, std::uint32_t seed, int firstRow, int endRow)
{
    diffuseRows<Color2Choice>(bitmap, seed, color2Members(colors), 255, firstRow, endRow);
}

void DrawColor4Rows(TBitmap& bitmap, const TDotColors& colors, std::uint32_t seed, int firstRow, int endRow)
{
    diffuseRows<Color4Choice>(bitmap, seed, color4Members(colors), Color4MemberStep, firstRow, endRow);
}

void DrawColor2(TBitmap& bitmap, const TDotColors& colors, bool isRandom)
{
    diffuse<Color2Choice>(bitmap, DiffusionSeed(isRandom), color2Members(colors), 255);
}

void DrawColor4(TBitmap& bitmap, const TDotColors& colors, bool isRandom)
{
    diffuse<Color4Choice>(bitmap, DiffusionSeed(isRandom), color4Members(colors), Color4MemberStep);
}

void DrawColor2From(TBitmap& bitmap, const TDotColors& colors, std::uint32_t startState)
{
    diffuse<Color2Choice>(bitmap, startState, color2Members(colors), 255);
}

void DrawColor4From(TBitmap& bitmap, const TDotColors& colors, std::uint32_t startState)
{
    diffuse<Color4Choice>(bitmap, startState, color4Members(colors), Color4MemberStep);
}

void DrawMonoToneRows(TBitmap& bitmap, int firstRow, int endRow)
{
    const ExtendedPrecisionScope precision;
    const int width = bitmap.Width();
    PixelLevels levels;
    for (int y = firstRow; y < endRow; ++y) {
        std::uint8_t* pixel = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            const auto level = static_cast<std::uint8_t>(levels(pixel, WeightedSumOfPixel(pixel)));
            storeBytes({level, level, level}, pixel);
        }
    }
}

void DrawMonoTone(TBitmap& bitmap)
{
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    RunInBands(TRowBands(bitmap.Height(), bitmap.Width()),
               [&](int, int firstRow, int endRow) { DrawMonoToneRows(bitmap, firstRow, endRow); });
    bitmap.Changed();
}

} // namespace mottel
