/*
 * Packs and unpacks single memory buffers with zlib and raises EZLibError with the library's code
 * on failure. The compressor grows its buffer until the stream fits; the decompressor depends on
 * the capacity its caller gives.
 */
#include "dicom/dataset/compression/ECLZlib.h"

#include <string>
#include <zlib.h>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

[[noreturn]] void Fail(int code) { throw EZLibError("error " + IntToStr(code)); }

size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

} // namespace

std::vector<uint8_t> ZLibCompressBlock(const uint8_t* data, size_t size, int level) {
    // uLong has only 32 bits on some platforms; this limit keeps the casts below exact.
    if (level < 1 || level > 9 || size > 0x7FFFFFFF) throw EZLibError("error");
    // For 1000 bytes: 1000 + 100 + 12 = 1112, rounded up to 1280.
    std::vector<uint8_t> out(RoundUp256(size + size / 10 + 12));
    for (;;) {
        uLongf outSize = static_cast<uLongf>(out.size());
        int rc = compress2(out.data(), &outSize, data, static_cast<uLong>(size), level);
        if (rc == Z_OK) {
            out.resize(outSize);
            return out;
        }
        if (rc != Z_BUF_ERROR) Fail(rc);
        out.resize(out.size() + 256);
    }
}

size_t ZLibDecompressBlock(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    if (size > 0x7FFFFFFF || capacity > 0x7FFFFFFF) throw EZLibError("error");
    // uncompress stops at capacity and fails on a stream that is cut short.
    uLongf outSize = static_cast<uLongf>(capacity);
    uLong inSize = static_cast<uLong>(size);
    int rc = uncompress2(out, &outSize, data, &inSize);
    if (rc != Z_OK) Fail(rc);
    return outSize;
}

} // namespace vistrel
