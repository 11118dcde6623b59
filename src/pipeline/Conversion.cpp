#include "pipeline/Conversion.h"

#include "engine/ImageEffect.h"
#include "platform/Bitmap.h"

namespace mottel {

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

} // namespace mottel
