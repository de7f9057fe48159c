/*
 * Passes DICOM frames to and from the 8-bit libjpeg through a bridge included into this build's
 * own namespace, after translating the photometric code into a colour space and sampling factors
 * for encoding.
 */
#include "dicom/dataset/codecs/Dcmjpeg8.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"
#include "platform/runtime/SysUtils.h"

static_assert(std::endian::native == std::endian::little, "decoded words are little endian");

// The 8-bit build of libjpeg with the lossless extension (symbols prefixed
// gdcmjpeg8_). Its own namespace keeps its types apart from the other builds.
namespace vistrel::ijg8 {
extern "C" {
#include "/usr/include/gdcm-3.0/gdcmjpeg/8/jpeglib.h"
#include "/usr/include/gdcm-3.0/gdcmjpeg/8/jerror.h"
}
#define VISTREL_JPEG_BITS 8
#include "dicom/dataset/codecs/DcmjpegBridge.inc"
} // namespace vistrel::ijg8

namespace vistrel {

std::vector<uint8_t> JpegDecode8(TStream& stream, const TCodecGeometry& geometry) {
    return ijg8::Decode(stream, geometry, geometry.Photometric, false);
}

void JpegEncode8(TMemoryStream& stream, std::span<const uint8_t> pixels,
                 const TCodecGeometry& geometry, int kind, int quality) {
    ijg8::EncodeJob job{};
    job.kind = kind;
    job.quality = quality;
    // Only kind 0 is held to baseline; the 12-bit encoder leaves this off, because baseline JPEG
    // is limited to 8-bit samples.
    job.forceBaseline = kind == 0;
    int code = geometry.Photometric;
    switch (code) {
    case 0: case 1: job.colourSpace = ijg8::JCS_GRAYSCALE; break;
    case 2: case 3: job.colourSpace = ijg8::JCS_RGB; break;
    case 4: job.colourSpace = ijg8::JCS_YCbCr; break;
    // Setting code to 5 as well makes these cases take the 2x2 sampling chosen below.
    default: job.colourSpace = ijg8::JCS_YCbCr; code = 5; break;
    }
    // Codes 0 to 3 give 1x1, 4 gives 2x1 and 5 gives 2x2.
    job.hSampling = code == 4 || code >= 5 ? 2 : 1;
    job.vSampling = code >= 5 ? 2 : 1;
    ijg8::Encode(stream, pixels, geometry, job);
}

} // namespace vistrel
