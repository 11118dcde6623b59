#include "cli/ConvertFile.h"

#include "platform/Bitmap.h"

namespace mottel {

void ConvertFile(const std::string& input, const std::string& output, const TConversionSettings& settings)
{
    TBitmap raster;
    raster.LoadFromFile(input);
    // The batch converter keeps no source picture, so the conversion works on the one copy.
    ConvertPicture(raster, settings);
    raster.SaveToFile(output);
}

} // namespace mottel
