#pragma once
// Deterministic sample contents for the compression tests.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vistrel::testdata {

// 16-bit little-endian CT-like rows: a smooth body with noise, air around it.
std::vector<uint8_t> PixelLike(size_t bytes, uint32_t seed);
std::vector<uint8_t> Random(size_t bytes, uint32_t seed);
// English-like words separated by blanks.
std::vector<uint8_t> TextLike(size_t bytes, uint32_t seed);

} // namespace vistrel::testdata
