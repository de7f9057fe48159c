#include "dicom/dataset/codecs/Dcmjpeg16.h"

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

// The 16-bit build of libjpeg with the lossless extension (symbols prefixed
// gdcmjpeg16_). Its own namespace keeps its types apart from the other builds.
namespace vistrel::ijg16 {
extern "C" {
#include "/usr/include/gdcm-3.0/gdcmjpeg/16/jpeglib.h"
#include "/usr/include/gdcm-3.0/gdcmjpeg/16/jerror.h"
}
#define VISTREL_JPEG_BITS 16
#include "dicom/dataset/codecs/DcmjpegBridge.inc"
} // namespace vistrel::ijg16

namespace vistrel {

std::vector<uint8_t> JpegDecode16(TStream& stream, const TCodecGeometry& geometry) {
    return ijg16::Decode(stream, geometry, geometry.Photometric, true);
}

void JpegEncode16(TMemoryStream& stream, std::span<const uint8_t> pixels,
                  const TCodecGeometry& geometry) {
    ijg16::EncodeJob job{};
    job.kind = 2;
    job.quality = 100;
    switch (geometry.Photometric) {
    case 0: case 1: job.colourSpace = ijg16::JCS_GRAYSCALE; break;
    case 2: case 3: job.colourSpace = ijg16::JCS_RGB; break;
    case 4: case 5: case 6: job.colourSpace = ijg16::JCS_YCbCr; break;
    case 7: job.colourSpace = ijg16::JCS_CMYK; break;
    default: job.colourSpace = ijg16::JCS_UNKNOWN; break;
    }
    // Lossless: every component at full resolution.
    job.hSampling = 1;
    job.vSampling = 1;
    ijg16::Encode(stream, pixels, geometry, job);
}

} // namespace vistrel
