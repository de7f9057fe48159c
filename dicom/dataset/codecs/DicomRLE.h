#pragma once
// The DICOM RLE Lossless codec: a 64-byte header of segment offsets and one
// PackBits segment per byte plane. Handles 8-bit monochrome (one segment),
// 16-bit monochrome (high bytes, then low bytes) and 8-bit colour (one
// segment per sample).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Decodes one stored frame: Columns x Rows x SamplesPerPixel x ((BitsAllocated
// + 7) div 8) bytes, 16-bit samples as little-endian words, colour interleaved,
// or as three planes when PlanarConfiguration is 1; 1-bit frames one byte (0 or
// 1) per pixel, from a segment of one byte per pixel or of the pixels packed
// eight to a byte. Bytes a short segment does not reach are 0. Raises
// ERLECodecError for unsupported pixel kinds, for headers whose segment count or
// offsets do not fit the geometry or the item, and for segments too short to
// fill their plane (at most 128 bytes come from each stored byte); the frame is
// allocated only once these checks hold.
std::vector<uint8_t> DecodeRLEFrame(std::span<const uint8_t> data, const TCodecGeometry& geometry);
// The same into target, which must hold the frame.
void DecodeRLEFrame(std::span<const uint8_t> data, std::span<uint8_t> target,
                    const TCodecGeometry& geometry);

// Writes one RLE frame (header and segments, not padded) at stream's
// position, leaving the position behind it. pixels in the layout above.
void EncodeRLEFrame(std::span<const uint8_t> pixels, TStream& stream,
                    const TCodecGeometry& geometry);

// PackBits-codes count bytes taken every step bytes from pixels onto stream.
void PackBitsSegment(const uint8_t* pixels, size_t count, size_t step, TStream& stream);

} // namespace vistrel
