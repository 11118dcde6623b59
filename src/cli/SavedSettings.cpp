/*
 * Reads the saved conversion settings through a fresh TMottelRegistry.
 */
#include "cli/SavedSettings.h"

#include "settings/UMottelRegistry.h"

namespace mottel {

TConversionSettings SavedConversionSettings()
{
    return TMottelRegistry().Conversion;
}

} // namespace mottel
