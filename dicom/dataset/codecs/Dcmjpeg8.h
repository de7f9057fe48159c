#pragma once
// DICOM JPEG frames of 8-bit samples through the 8-bit libjpeg build
// (baseline, extended and lossless process 14 selection value 1).
#include <cstdint>
#include <span>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Decodes the JPEG stream read from stream's position into Rows x Columns x
// SamplesPerPixel bytes (R, G, B per pixel for colour). geometry.Photometric
// picks the stream's colour space: 4, 5, 6, 8, 9 YCbCr; 2 RGB; otherwise
// YCbCr with a JFIF marker or an Adobe marker with a transform, else RGB.
// Raises EJpegCodecError on a library failure or when the stream's size,
// components or precision do not fit the geometry (nothing is written then).
std::vector<uint8_t> JpegDecode8(TStream& stream, const TCodecGeometry& geometry);

// Appends one frame, padded to even size, to stream. kind: 0 baseline,
// 1 extended, 2 lossless (predictor 1); quality 1..100 for the lossy kinds.
// Uses geometry Rows, Columns, SamplesPerPixel and Photometric. On failure
// EJpegCodecError with libjpeg's message and nothing is appended.
void JpegEncode8(TMemoryStream& stream, std::span<const uint8_t> pixels,
                 const TCodecGeometry& geometry, int kind, int quality);

} // namespace vistrel
