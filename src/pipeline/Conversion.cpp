/*
 * Converts a raster in place, either whole or a band of rows at a time. ConvertPicture runs the
 * optional pre-blur, then the drawing of the colour mode, then the median and post-blur. With a
 * dot size above 1 it works on a cell picture and expands that back into the raster. The alpha
 * overload first composites over white. TRowConversion fixes the diffusion start once, so every
 * ConvertRows call shares it, and Finish closes the diffusion with that same start.
 */
#include "pipeline/Conversion.h"

#include "engine/DotCells.h"
#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"

#include <array>
#include <cstdint>

namespace mottel {

namespace {

bool isDiffusion(TColorMode colorMode)
{
    // Only these two modes draw from a pseudo-random start, so only they need seeding.
    return colorMode == cmColor2 || colorMode == cmColor4;
}

// Where the dots' pseudo-random source starts: at the seed given for random dots, else where
// the switch's reseeding puts it.
std::uint32_t diffusionStart(const TConversionSettings& settings)
{
    // A random run without a seed, and every non-random run, both take their start from
    // DiffusionSeed.
    return settings.IsRandom && settings.Seed ? *settings.Seed : DiffusionSeed(settings.IsRandom);
}

void convertSteps(TBitmap& raster, const TConversionSettings& settings)
{
    // Built once and shared by whichever drawing step the mode picks.
    const TDotColors colors(settings.Colors);

    if (settings.IsPreShadeOff)
        ShadeOff(raster);

    switch (settings.ColorMode) {
    case cmSimple2: {
        // The automatic threshold is taken from the copy as it stands now, after the pre-blur.
        const double threshold = settings.IsAutoThreshold ? AutoThreshold(raster) : LevelThreshold(settings.Threshold);
        DrawSimple2(raster, colors, threshold);
        break;
    }
    case cmColor2: DrawColor2From(raster, colors, diffusionStart(settings)); break;
    case cmColor4: DrawColor4From(raster, colors, diffusionStart(settings)); break;
    case cmMonoTone: DrawMonoTone(raster); break;
    // With cmNone the pixels are changed only by the filters.
    default: break;
    }

    if (settings.IsMedian)
        MedianFilter(raster);
    if (settings.IsShadeOff)
        ShadeOff(raster);
}

} // namespace

void ConvertPicture(TBitmap& raster, const TConversionSettings& settings)
{
    // At dot size 1 each cell is one pixel, so the raster is converted directly with no cell copy.
    if (settings.DotSize == 1) {
        convertSteps(raster, settings);
        return;
    }
    TBitmap cells = CellPicture(raster, settings.DotSize);
    convertSteps(cells, settings);
    // Each converted cell becomes a DotSize block of the raster again.
    ExpandCells(cells, settings.DotSize, raster);
}

void ConvertPicture(TBitmap& raster, const TBitmap& alphaMask, const TConversionSettings& settings)
{
    // An empty mask marks an opaque picture; without KeepAlpha the stored colours are converted as
    // they are.
    if (settings.KeepAlpha && !alphaMask.Empty())
        CompositeOverWhite(raster, alphaMask);
    ConvertPicture(raster, settings);
}

void CompositeOverWhite(TBitmap& raster, const TBitmap& alphaMask)
{
    if (alphaMask.Width() != raster.Width() || alphaMask.Height() != raster.Height()
        || alphaMask.PixelFormat() != TPixelFormat::pf8bit)
        throw ERangeError("the alpha mask does not fit the picture");
    // Three bytes per pixel are needed by the loop's pixel += 3 stepping.
    raster.SetPixelFormat(TPixelFormat::pf24bit);
    // over[a][c]: channel c over white at alpha a, so the pixel loop only looks values up.
    static const auto over = [] {
        std::array<std::array<std::uint8_t, 256>, 256> table{};
        for (int alpha = 0; alpha < 256; ++alpha)
            for (int channel = 0; channel < 256; ++channel)
                table[alpha][channel] = static_cast<std::uint8_t>((channel * alpha + 255 * (255 - alpha) + 127) / 255);
        return table;
    }();
    for (int y = 0; y < raster.Height(); ++y) {
        std::uint8_t* pixel = raster.ScanLine(y);
        const std::uint8_t* mask = alphaMask.ScanLine(y);
        for (int x = 0; x < raster.Width(); ++x, pixel += 3) {
            // The mask holds 255 minus alpha, so it is flipped back first: mask 0 keeps the pixel
            // and mask 255 turns it white.
            const auto& channelOver = over[255 - mask[x]];
            pixel[0] = channelOver[pixel[0]];
            pixel[1] = channelOver[pixel[1]];
            pixel[2] = channelOver[pixel[2]];
        }
    }
    raster.Changed();
}

bool ConvertsRowByRow(const TConversionSettings& settings)
{
    // A dot size converts a cell picture made from the whole one first.
    return !settings.IsPreShadeOff && !settings.IsMedian && !settings.IsShadeOff
           && !(settings.ColorMode == cmSimple2 && settings.IsAutoThreshold) && settings.DotSize == 1;
}

TRowConversion::TRowConversion(const TConversionSettings& settings) : settings_(settings)
{
    // The start is computed once here, so every band draws from the same start.
    if (isDiffusion(settings.ColorMode))
        seed_ = diffusionStart(settings);
}

void TRowConversion::ConvertRows(TBitmap& raster, int firstRow, int endRow) const
{
    switch (settings_.ColorMode) {
    case cmSimple2:
        // ConvertsRowByRow rules out the automatic threshold, so only the fixed level applies
        // here.
        DrawSimple2Rows(raster, TDotColors(settings_.Colors), LevelThreshold(settings_.Threshold), firstRow, endRow);
        break;
    case cmColor2: DrawColor2Rows(raster, TDotColors(settings_.Colors), seed_, firstRow, endRow); break;
    case cmColor4: DrawColor4Rows(raster, TDotColors(settings_.Colors), seed_, firstRow, endRow); break;
    case cmMonoTone: DrawMonoToneRows(raster, firstRow, endRow); break;
    default: break;
    }
}

void TRowConversion::Finish(TBitmap& raster) const
{
    // Uses the same seed, so the pseudo-random state ends where a whole-picture conversion leaves
    // it.
    if (isDiffusion(settings_.ColorMode))
        EndDiffusion(seed_, raster);
    raster.Changed();
}

} // namespace mottel
