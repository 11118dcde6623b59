#include "cli/SavedSettings.h"

#include "settings/UMottelRegistry.h"

namespace mottel {

TConversionSettings SavedConversionSettings()
{
    const TMottelRegistry saved("Ketlow", "Mottel");
    TConversionSettings settings;
    settings.ColorMode = static_cast<TColorMode>(saved.ColorNum());
    settings.IsMedian = saved.IsMedian;
    settings.IsPreShadeOff = saved.IsPreShadeOff;
    settings.IsRandom = saved.IsRandom;
    settings.IsShadeOff = saved.IsShadeOff;
    settings.Colors = {saved.Black, saved.Gray1, saved.Gray2, saved.White};
    return settings;
}

} // namespace mottel
