#include "pipeline/Conversion.h"

#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"

namespace mottel {

namespace {

bool isDiffusion(TColorMode colorMode)
{
    return colorMode == cmColor2 || colorMode == cmColor4;
}

} // namespace

void ConvertPicture(TBitmap& raster, const TConversionSettings& settings)
{
    const TDotColors colors(settings.Colors);

    if (settings.IsPreShadeOff)
        ShadeOff(raster);

    switch (settings.ColorMode) {
    case cmSimple2: {
        // The automatic threshold is taken from the copy as it stands now, after the pre-blur.
        const double threshold = settings.IsAutoThreshold ? AutoThreshold(raster)
                                                          : LevelThreshold(settings.Threshold);
        DrawSimple2(raster, colors, threshold);
        break;
    }
    case cmColor2:
        DrawColor2(raster, colors, settings.IsRandom);
        break;
    case cmColor4:
        DrawColor4(raster, colors, settings.IsRandom);
        break;
    case cmMonoTone:
        DrawMonoTone(raster);
        break;
    default:
        break;
    }

    if (settings.IsMedian)
        MedianFilter(raster);
    if (settings.IsShadeOff)
        ShadeOff(raster);
}

bool ConvertsRowByRow(const TConversionSettings& settings)
{
    return !settings.IsPreShadeOff && !settings.IsMedian && !settings.IsShadeOff
        && !(settings.ColorMode == cmSimple2 && settings.IsAutoThreshold);
}

TRowConversion::TRowConversion(const TConversionSettings& settings) : settings_(settings)
{
    if (isDiffusion(settings.ColorMode))
        seed_ = DiffusionSeed(settings.IsRandom);
}

void TRowConversion::ConvertRows(TBitmap& raster, int firstRow, int endRow) const
{
    switch (settings_.ColorMode) {
    case cmSimple2:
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
    if (isDiffusion(settings_.ColorMode))
        EndDiffusion(seed_, raster);
    raster.Changed();
}

} // namespace mottel
