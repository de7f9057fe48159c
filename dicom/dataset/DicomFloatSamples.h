#pragma once
// The modality values of float mode. A 16-bit monochrome frame keeps its stored
// words; its 32-bit float modality values (word x slope + intercept) are made on
// demand and kept only for the most recently used frames, within a budget of bytes,
// so that a viewed series holds its pixels once. Read through TDicomImage::FloatSamples
// by the probes, the subtraction and blend renders, and the range scan of a rescale
// that is not finite; a frame shown alone is walked from its words. The words become
// values here only (WordsToFloats, for the walk and the decoder too). One concern with
// DicomImageData, which includes it back: a frame's change or end drops what is kept of it.
#include <cstdint>
#include <memory>
#include <vector>

namespace vistrel {

class TDicomImageData;

// How the words of a frame become modality values.
struct TFloatSampleRule {
    bool Signed = false;
    double Slope = 1;
    double Intercept = 0;
    bool operator==(const TFloatSampleRule&) const = default;
};

// target[i] := word i of source x slope + intercept for n little-endian 16-bit words,
// unsigned or signed: each computed in double and rounded to a native 32-bit float.
void WordsToFloats(const uint8_t* source, int64_t n, bool isSigned, double slope, double intercept, uint8_t* target);

// Held by a reader for as long as it reads: the cache may move on meanwhile.
using TFloatSamples = std::shared_ptr<const std::vector<float>>;

// The first `count` little-endian words of the frame's data as modality values;
// the caller has checked that the data holds them.
TFloatSamples FloatSamplesOf(TDicomImageData& frame, int64_t count, const TFloatSampleRule& rule);
// Drops what is kept for a frame (by its FrameKey) whose data changed or that goes away.
void ForgetFloatSamples(uint64_t frameKey);

// Bytes of float values kept at most (64 MiB at start); the frame made last is kept
// even when it alone is larger.
int64_t FloatSamplesBudget();
void SetFloatSamplesBudget(int64_t bytes);
// What is kept now.
int FloatSamplesKeptFrames();
int64_t FloatSamplesKeptBytes();

} // namespace vistrel
