#pragma once
// Pixel decoding helpers shared by the image object, the encoder and the
// exports. The TDicomImage members DecodeFrame, SwapFrameBytes,
// ConvertColourToRGB and the range scans live in DCM_PixelDecode.cpp.
#include <cstdint>
#include <string_view>

namespace vistrel {

// Integer code of a Photometric Interpretation text (any other text 0).
enum TPhotometricCode {
    pcMonochrome1 = 0,
    pcMonochrome2 = 1,
    pcRGB = 2,
    pcARGB = 3,
    pcYBRFull422 = 4,
    pcYBRPartial422 = 5,
    pcYBRFull = 6,
    pcCMYK = 7,
};
TPhotometricCode PhotometricCode(std::string_view photometric);

// Sample precision of the first start-of-frame marker of a JPEG stream; 0
// when none is found.
int JpegPrecisionProbe(const uint8_t* data, int64_t length);

// target[i] := source[i] x slope + intercept as 32-bit floats for width x
// height little-endian 16-bit samples (unsigned / signed); target holds
// width x height x 4 bytes of native floats. Both are WordsToFloats
// (DicomFloatSamples) over the frame's words.
void WordToFloatPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                       uint8_t* target);
void SmallIntToFloatPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                           uint8_t* target);

// Largest decoded frame the decoder allocates (bytes); larger geometries are
// refused before any allocation.
constexpr int64_t MaxDecodedFrameBytes = int64_t(1) << 31;

} // namespace vistrel
