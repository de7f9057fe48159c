#pragma once
// Pixel encoding on save: a frame of the pixel-data element is written as
// stored when its bytes fit the target transfer syntax, otherwise it is
// decoded, its pixels are turned back into their stored form (float
// modality values to 16-bit samples, RGB to Y, Cb, Cr) and encoded for the
// target: native bytes, JPEG, RLE, JPEG 2000 or a compressed container.
//
// The writer (DCM_StreamWrite.cpp) asks FrameNeedsEncoding and
// IsPixelFrameValue, and calls ReencodeFrame through DicomFrameEncoder().
// A Part 10 save first makes a TPixelWritePlan through PixelWritePreparer(),
// which refuses targets that cannot be written before any byte goes out and
// gives the written copy the image attributes that describe the re-encoded
// frames.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dataset/codecs/CodecTypes.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

class TDicomAttribute;
class TDicomAttributes;
class TDicomImage;
class TDicomImageData;

VISTREL_EXCEPTION(EPixelEncodeError, Exception);

// 8193, 8194, 8195.
bool IsNativeTransferSyntax(int32_t transferSyntax);
// Codes whose frames this library can encode.
bool CanEncodeTransferSyntax(int32_t transferSyntax);
// Codes whose encoding may lose pixel values: JPEG baseline and extended (hierarchical
// or not), JPEG-LS near-lossless and JPEG 2000 (1.2.840.10008.1.2.4.91). Native, RLE,
// JPEG lossless, JPEG-LS lossless, JPEG 2000 lossless only and the private syntaxes are not.
bool IsLossyTransferSyntax(int32_t transferSyntax);

// The frame must be decoded and encoded again for the target: it is decoded
// (its pixels may have changed), or its stored syntax differs from the
// target and the two are neither both native nor JPEG baseline and extended.
bool FrameNeedsEncoding(const TDicomImageData& frame, int32_t transferSyntax);

// Value index of the pixel-data element is a frame to write: not an empty
// stored item and not a basic offset table of encapsulated data.
bool IsPixelFrameValue(const TDicomAttribute& pixelData, int index);

// The way back from float modality values: target[i] := the 16-bit stored
// value nearest to (source[i] - intercept) / slope, limited to the range of
// the type (unsigned / signed); width x height samples, little endian.
void FloatToWordPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                       uint8_t* target);
void FloatToSmallIntPixels(const uint8_t* source, int width, int height, double intercept, double slope,
                           uint8_t* target);

// A decoded RGB frame (R, G, B per pixel; B, G, R for planar configuration
// 2; three planes for 1) in its stored colour form for photometric:
// "YBR_FULL" Y, Cb, Cr per pixel (three planes for planar configuration 1);
// "YBR_FULL_422" packed Y1, Y2, Cb, Cr per pair of pixels when packed is set,
// else Y, Cb, Cr per pixel at full resolution (what the JPEG encoder
// subsamples). Empty for any other photometric.
std::vector<uint8_t> ConvertFrameToYBR(const TDicomImage& image, const uint8_t* rgb, int64_t size,
                                       const std::string& photometric, bool packed);

// The bytes to encode for one decoded frame, and what they hold.
struct TPreparedFrame {
    const uint8_t* Data = nullptr;
    int64_t Size = 0;
    // Set when Data points into Copy (a temporary copy, freed with this).
    bool Temporary = false;
    std::vector<uint8_t> Copy;
    // Geometry of the prepared bytes for the encoders.
    TCodecGeometry Geometry;
};

// Prepares a decoded frame for target: colour back to its stored form,
// float values back to 16-bit samples (or a verified copy of the stored
// samples), and for JPEG, RLE and JPEG 2000 colour interleaved R, G, B.
TPreparedFrame EncodeFrameForWrite(TDicomImage& image, TDicomImageData& frame, int32_t transferSyntax);

// The bytes of one frame under target and quality (the frame is decoded
// first). Raises EPixelEncodeError when the frame has no pixels or cannot be
// encoded for the target; container failures as "Save To ZIP Stream error:".
std::vector<uint8_t> ReencodeFrame(TDicomAttribute& pixelData, TDicomImageData& frame, int32_t transferSyntax,
                                   int quality);

// Installs ReencodeFrame as the writer's frame encoder and PreparePixelWrite as the
// data set's pixel write preparer (done at start; callable again).
void RegisterPixelEncoder();

// What one save of a data set does to its pixel data. While it lives, the
// attribute list holds the written copy's image attributes (restored when it
// goes) and encoded frames are served from it.
class TPixelWritePlan final : public TPixelWriteScope {
public:
    ~TPixelWritePlan() override;
    TPixelWritePlan(const TPixelWritePlan&) = delete;
    TPixelWritePlan& operator=(const TPixelWritePlan&) = delete;

    // Encoded bytes kept for a frame, handed over once; false when none.
    bool TakeEncoded(const TDicomImageData* frame, int32_t transferSyntax, std::vector<uint8_t>& bytes);

private:
    friend std::unique_ptr<TPixelWritePlan> PreparePixelWrite(TDicomAttributes& data, int32_t transferSyntax,
                                                              int quality, int frameIndex);
    explicit TPixelWritePlan(TDicomAttributes& data);
    void Remember(uint16_t group, uint16_t element);
    void SetString(uint16_t group, uint16_t element, const std::string& text);
    void SetInteger(uint16_t group, uint16_t element, int value);
    void Remove(uint16_t group, uint16_t element);

    TDicomAttributes& Data;
    int32_t TransferSyntax = 0;
    TPixelWritePlan* Previous = nullptr;
    // Elements as they were before the plan changed them (nullptr: absent).
    std::vector<std::pair<uint32_t, std::unique_ptr<TDicomAttribute>>> Saved;
    std::map<const TDicomImageData*, std::vector<uint8_t>> Encoded;
    // The written copy's colour form differs from the data set's.
    bool ColourChanged = false;
};

// Checks that every frame the save writes can be written under target
// (raises EPixelEncodeError otherwise, before anything is written), decodes
// what must be decoded for a consistent copy, and sets the written copy's
// attributes: palette colour written as RGB (Samples per Pixel 3, Planar
// Configuration 0, Bits 8/8/7, no tables), colour planar configuration 0 in
// JPEG and JPEG 2000, and Lossy Image Compression with its method and ratio
// for lossy JPEG. frameIndex -1: all frames.
std::unique_ptr<TPixelWritePlan> PreparePixelWrite(TDicomAttributes& data, int32_t transferSyntax, int quality,
                                                   int frameIndex);

} // namespace vistrel
