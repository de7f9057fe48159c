/*
 * Packs and unpacks single memory buffers with libbzip2 and raises EBZip2Error when the library
 * fails. Compression guesses an output size, retries with more room while the library reports a
 * full buffer, and trims the result; decompression writes straight into the caller's buffer.
 */
#include "dicom/dataset/compression/ECLBZip2.h"

#include <bzlib.h>
#include <string>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

[[noreturn]] void Fail(int code) { throw EBZip2Error("error " + IntToStr(code)); }

size_t RoundUp256(size_t n) { return (n + 255) / 256 * 256; }

} // namespace

std::vector<uint8_t> BZip2CompressBlock(const uint8_t* data, size_t size, int blockSize100k) {
    // libbzip2 takes 32-bit lengths, so larger sizes are refused before the casts below could cut
    // them.
    if (blockSize100k < 1 || blockSize100k > 9 || size > 0x7FFFFFFF) throw EBZip2Error("error");
    std::vector<uint8_t> out(RoundUp256(size + size / 10 + 12));
    for (;;) {
        // In and out value: capacity before the call, bytes written after it, so it is set again
        // for each grown buffer.
        unsigned int outSize = static_cast<unsigned int>(out.size());
        int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &outSize,
                                          const_cast<char*>(reinterpret_cast<const char*>(data)),
                                          static_cast<unsigned int>(size), blockSize100k, 0, 0);
        if (rc == BZ_OK) {
            out.resize(outSize);
            return out;
        }
        if (rc != BZ_OUTBUFF_FULL) Fail(rc);
        out.resize(out.size() + 256);
    }
}

size_t BZip2DecompressBlock(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    if (size > 0x7FFFFFFF || capacity > 0x7FFFFFFF) throw EBZip2Error("error");
    unsigned int outSize = static_cast<unsigned int>(capacity);
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out), &outSize,
                                        const_cast<char*>(reinterpret_cast<const char*>(data)),
                                        static_cast<unsigned int>(size), 0, 0);
    if (rc != BZ_OK) Fail(rc);
    return outSize;
}

} // namespace vistrel
