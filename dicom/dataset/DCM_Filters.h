#pragma once
// The 3 x 3 convolution filter bank applied to a rendered 32-bit bitmap in place.
#include <array>
#include <cstdint>

namespace vistrel {

class TPlmBitmap32;

constexpr int ConvolutionFilterCount = 18;

// A weight spread over the blue, green, red and alpha lanes of a pixel.
using TWordLanes = std::array<int16_t, 4>;
void FillWordLanes(TWordLanes& lanes, int16_t value);

// Kernel Index (0..17) over every pixel but the border rows and columns, which keep
// theirs; each channel sums with 16-bit saturation and is clamped to 0..255, and the
// result is opaque. Any other index, or a bitmap without inner pixels, is left alone.
void ApplyConvolutionFilter(int index, TPlmBitmap32& bitmap);

} // namespace vistrel
