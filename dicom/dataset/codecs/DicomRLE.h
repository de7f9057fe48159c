#pragma once
// The DICOM RLE Lossless codec: a 64-byte header of segment offsets and one
// PackBits segment per byte plane. Handles 8-bit monochrome (one segment),
// 16-bit monochrome (high bytes, then low bytes) and 8-bit colour (one
// segment per sample).
#include <cstddef>
#include <cstdint>
#include <span>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Decodes one stored frame into target, which must hold Columns x Rows x
// SamplesPerPixel x ((BitsAllocated + 7) div 8) bytes: 16-bit samples as
// little-endian words, colour interleaved, or as three planes when
// PlanarConfiguration is 1. Bytes a short segment does not reach are 0.
// Raises ERLECodecError for unsupported pixel kinds and for headers whose
// segment count or offsets do not fit the geometry or the item.
void DecodeRLEFrame(std::span<const uint8_t> data, std::span<uint8_t> target,
                    const TCodecGeometry& geometry);

// Writes one RLE frame (header and segments, not padded) at stream's
// position, leaving the position behind it. pixels in the layout above.
void EncodeRLEFrame(std::span<const uint8_t> pixels, TStream& stream,
                    const TCodecGeometry& geometry);

// PackBits-codes count bytes taken every step bytes from pixels onto stream.
void PackBitsSegment(const uint8_t* pixels, size_t count, size_t step, TStream& stream);

} // namespace vistrel
