#pragma once
// DICOM JPEG lossless frames of up to 16-bit samples through the 16-bit
// libjpeg build.
#include <cstdint>
#include <span>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// As JpegDecode12, but returns an empty buffer, without raising, when the
// stream's header cannot be read.
std::vector<uint8_t> JpegDecode16(TStream& stream, const TCodecGeometry& geometry);

// Lossless (predictor 1) encoding of little-endian 16-bit samples with the
// full 16-bit precision, so signed and wide values round-trip unchanged.
void JpegEncode16(TMemoryStream& stream, std::span<const uint8_t> pixels,
                  const TCodecGeometry& geometry);

} // namespace vistrel
