#pragma once
// DICOM JPEG frames of 9 to 12-bit samples through the 12-bit libjpeg build.
#include <cstdint>
#include <span>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Decodes into Rows x Columns x SamplesPerPixel little-endian 16-bit words;
// the library's own rules choose the stream's colour space. Needs Bits
// Allocated 9..16. Failures as JpegDecode8.
std::vector<uint8_t> JpegDecode12(TStream& stream, const TCodecGeometry& geometry);

// pixels: little-endian 16-bit samples, each at most 4095. kind 0 and 1 are
// both extended (not forced baseline), 2 lossless. Failures as JpegEncode8.
void JpegEncode12(TMemoryStream& stream, std::span<const uint8_t> pixels,
                  const TCodecGeometry& geometry, int kind, int quality);

} // namespace vistrel
