/*
 * Passes DICOM frames to and from the 12-bit libjpeg through a bridge included into this build's
 * own namespace, after translating the photometric code into a colour space and sampling factors
 * for encoding.
 */
#include "dicom/dataset/codecs/Dcmjpeg12.h"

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

// The 12-bit build of libjpeg with the lossless extension (symbols prefixed
// gdcmjpeg12_). Its own namespace keeps its types apart from the other builds.
namespace vistrel::ijg12 {
extern "C" {
#include "/usr/include/gdcm-3.0/gdcmjpeg/12/jpeglib.h"
#include "/usr/include/gdcm-3.0/gdcmjpeg/12/jerror.h"
}
// Set ahead of the include so that the bridge can see it; including the bridge inside the
// namespace binds Decode, Encode and EncodeJob to this library's types.
#define VISTREL_JPEG_BITS 12
#include "dicom/dataset/codecs/DcmjpegBridge.inc"
} // namespace vistrel::ijg12

namespace vistrel {

std::vector<uint8_t> JpegDecode12(TStream& stream, const TCodecGeometry& geometry) {
    return ijg12::Decode(stream, geometry, geometry.Photometric, false);
}

void JpegEncode12(TMemoryStream& stream, std::span<const uint8_t> pixels,
                  const TCodecGeometry& geometry, int kind, int quality) {
    ijg12::EncodeJob job{};
    job.kind = kind;
    job.quality = quality;
    job.forceBaseline = false;
    const int code = geometry.Photometric;
    switch (code) {
    case 0: case 1: job.colourSpace = ijg12::JCS_GRAYSCALE; break;
    case 2: case 3: job.colourSpace = ijg12::JCS_RGB; break;
    case 4: case 5: case 6: job.colourSpace = ijg12::JCS_YCbCr; break;
    case 7: job.colourSpace = ijg12::JCS_CMYK; break;
    default: job.colourSpace = ijg12::JCS_UNKNOWN; break;
    }
    // Code 4 gives 2x1 and code 5 gives 2x2; code 6 is also YCbCr but stays 1x1, with colour at
    // full resolution.
    job.hSampling = code == 4 || code == 5 ? 2 : 1;
    job.vSampling = code == 5 ? 2 : 1;
    ijg12::Encode(stream, pixels, geometry, job);
}

} // namespace vistrel
