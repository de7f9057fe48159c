#pragma once
// Whole-buffer zlib (RFC 1950) compression of container blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

// Raised with "error" or "error <zlib code>".
VISTREL_EXCEPTION(EZLibError, Exception);

// Deflates size bytes at the given level (1..9) into a zlib stream.
std::vector<uint8_t> ZLibCompressBlock(const uint8_t* data, size_t size, int level);
// Inflates a complete zlib stream into out (capacity bytes, never more);
// returns the bytes it gave. A stream that would give more raises "error -5".
size_t ZLibDecompressBlock(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

} // namespace vistrel
