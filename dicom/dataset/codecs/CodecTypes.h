#pragma once
// What the pixel codecs need to know about a frame, and their failures.
#include <cstddef>
#include <cstdint>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

// Image attributes a codec checks a stream against. Photometric is the
// TPhotometricCode of (0028,0004): MONOCHROME1 0, MONOCHROME2 1, RGB 2, ARGB 3,
// YBR_FULL_422 4, YBR_PARTIAL_422 5, YBR_FULL 6, CMYK 7; the 8-bit JPEG
// decoder also takes -1 ("decide by the stream's markers").
struct TCodecGeometry {
    int Rows = 0;
    int Columns = 0;
    int SamplesPerPixel = 1;
    int BitsAllocated = 8;
    int BitsStored = 8;
    int PixelRepresentation = 0;
    int PlanarConfiguration = 0;
    int Photometric = 1;

    int BytesPerSample() const { return (BitsAllocated + 7) / 8; }
    // Columns x Rows x SamplesPerPixel x bytes per sample; 0 for a negative or
    // absurd geometry (more than 2^40 bytes).
    size_t FrameSize() const {
        if (Rows <= 0 || Columns <= 0 || SamplesPerPixel <= 0 || BitsAllocated <= 0)
            return 0;
        uint64_t n = uint64_t(Rows) * uint64_t(Columns) * uint64_t(SamplesPerPixel) *
                     uint64_t(BytesPerSample());
        return n > (uint64_t(1) << 40) ? 0 : size_t(n);
    }
};

VISTREL_EXCEPTION(EJpegCodecError, Exception);
VISTREL_EXCEPTION(ERLECodecError, Exception);

} // namespace vistrel
