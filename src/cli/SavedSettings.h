#pragma once

#include "pipeline/Conversion.h"

namespace mottel {

// The mode, switches and colours the desktop program saved for this user, as a conversion
// takes them (the threshold is never saved: automatic, as at the program's start).
TConversionSettings SavedConversionSettings();

} // namespace mottel
