#pragma once

namespace mottel {

class TBitmap;

// The dot size: each dot of the result an N x N block of pixels.
inline constexpr int MinDotSize = 1;
inline constexpr int MaxDotSize = 64;

// The cell picture of a dot size N: ceil(W / N) x ceil(H / N) pixels, each channel of a cell the
// rounded mean floor((S + C / 2) / C) of the C source pixels of its N x N block that lie inside
// the picture (blocks at the right and bottom edges may be partial). The source is turned into
// 24 bits per pixel first. Throws ERangeError for a size outside MinDotSize..MaxDotSize.
TBitmap CellPicture(TBitmap& source, int dotSize);

// Each cell as an N x N block of its colour, cut to the target's size; the target becomes a
// 24-bit picture and keeps its width and height. Throws ERangeError when the cells are not the
// cell picture of a picture of that size.
void ExpandCells(const TBitmap& cells, int dotSize, TBitmap& target);

} // namespace mottel
