#pragma once
// Display helpers around the data-set list: the image of a list as a guarded
// lookup, the key-image test, the grid size for a number of images and the
// colour histogram of a rendered bitmap.
#include <array>
#include <cstdint>

namespace vistrel {

class TDicomAttributes;
class TDicomImage;
class TPlmBitmap32;

// The image object of the list; nullptr when it has none or the image cannot
// be made from the list (a failure to make it is no image).
TDicomImage* ImageOf(TDicomAttributes* attributes);

// HasSelectedImage, false for a list without a usable image.
bool IsKeyImage(TDicomAttributes* attributes);

// Rows >= Columns >= Rows - 1, the smallest such grid holding count images.
void AutoGridSize(int count, int& rows, int& columns);

// Per entry: red, green, blue and grey counters.
struct THistogramEntry {
    uint32_t Red = 0;
    uint32_t Green = 0;
    uint32_t Blue = 0;
    uint32_t Gray = 0;
};
using TBitmapHistogram = std::array<THistogramEntry, 256>;

// Grey of a pixel: (21 R + 71 G + 7 B) div 100.
void BitmapHistogram(const TPlmBitmap32& bitmap, TBitmapHistogram& histogram);

} // namespace vistrel
