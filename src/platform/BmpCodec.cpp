#include "platform/BmpCodec.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace mottel {

void ReadBmp(TStream&, TBitmap&)
{
    throw EInvalidGraphic("BMP reading is not built yet");
}

void WriteBmp(TStream&, const TBitmap&)
{
    throw EWriteError("BMP writing is not built yet");
}

} // namespace mottel
