#pragma once
// The JPEG 2000 bridge over OpenJPEG: J2K codestreams and JP2 files decoded
// from memory, lossless J2K codestreams encoded into a memory stream.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Receives the library's error and warning texts, and the bridge's own.
using TCodecMessageEvent = std::function<void(const std::string& message)>;

// format: 0 J2K codestream (or a JP2 file, known by its signature), 1 JP2
// file, 2 JPT stream (no decoder: refused).
// Returns Columns x Rows pixels: one byte (precision up to 8) or one
// little-endian word (9..16, the low 16 bits) for one component; three bytes
// R, G, B (the low bytes of components 0..2) for three or more. Returns an
// empty buffer after reporting through onMessage when decoding fails or the
// codestream's components (size, subsampling, precision) do not fit the
// geometry's Rows, Columns, SamplesPerPixel and Bits Allocated.
std::vector<uint8_t> Jpeg2000Decode(std::span<const uint8_t> data, int format,
                                    const TCodecGeometry& geometry,
                                    const TCodecMessageEvent& onMessage = {});

// The threads one decode may use: 0 (the default) takes the machine's cores, at most 8;
// a caller that already decodes on several threads sets 1. Set before decoding starts.
int& Jpeg2000DecodeThreads();

// Appends a lossless J2K codestream to stream; 0 on success, 1 on failure
// (nothing appended). Three samples: three 8-bit components from interleaved
// bytes. Otherwise one component of Bits Stored precision read as bytes (up
// to 8 bits) or little-endian words, signed and sign-extended when
// PixelRepresentation is 1. rate is accepted and not used.
int Jpeg2000Encode(TMemoryStream& stream, std::span<const uint8_t> pixels, int rate,
                   const TCodecGeometry& geometry);

} // namespace vistrel
