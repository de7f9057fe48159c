#pragma once
// Expansion of segmented palette colour lookup table data (discrete, linear
// and indirect segments of 16-bit words) into a byte table.
#include <cstdint>

namespace vistrel {

// source: byteCount bytes of little-endian words in file order. Writes at
// most targetSize bytes; a linear segment with nothing before it starts at 0.
void ExpandSegmentedLUT(const uint8_t* source, int64_t byteCount, uint8_t* target, int64_t targetSize);

} // namespace vistrel
