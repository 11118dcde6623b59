#pragma once

namespace mottel {

class TBitmap;

// The smallest palette picture that holds exactly the colours of a converted 24-bit raster:
// 1 bit per pixel for up to two colours, 4 for up to sixteen, otherwise 8; a picture of greys
// only (as the monotone mode leaves it) becomes 8 bits over the grey ramp, so that its PNG is
// greyscale. The palette lists the colours in the order they first appear. Throws EConvertError
// when the raster holds more than 256 colours (a blur after the conversion can mix them).
TBitmap IndexedPicture(const TBitmap& raster, bool preferGreyRamp);
// The same for a raster given up: its memory goes back to the system as its rows are packed,
// so that the two pictures never take their full size at once; it is left empty. On an error it
// stays as it was.
TBitmap IndexedPicture(TBitmap&& raster, bool preferGreyRamp);

} // namespace mottel
