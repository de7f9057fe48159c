#pragma once
// Whole-buffer bzip2 compression of container blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

// Raised with "error" or "error <bzip2 code>".
VISTREL_EXCEPTION(EBZip2Error, Exception);

// One complete bzip2 stream with blocks of blockSize100k x 100 KB (1..9).
std::vector<uint8_t> BZip2CompressBlock(const uint8_t* data, size_t size, int blockSize100k);
// Decompresses a bzip2 stream into out (capacity bytes, never more); returns
// the bytes it gave. A stream that would give more raises "error -8".
size_t BZip2DecompressBlock(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

} // namespace vistrel
