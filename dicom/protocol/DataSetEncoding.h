#pragma once
// A data set encoded for the network as a file save writes it: its pixel data readied by
// the pixel-write plan (re-encoded frames, the attributes that describe them), so that a
// target it cannot be written in raises before any byte is produced.
#include <cstdint>

#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// Appends data's encoding under transferSyntax to out; withGroupLengths recomputes them
// for the written copy first.
void EncodeDataSet(TDicomAttributes& data, TStream& out, int32_t transferSyntax, int quality, bool withGroupLengths);

} // namespace vistrel
