#pragma once
// One value of the pixel-data element: a frame, or an encapsulated fragment
// before the fragments are merged. Frames read on demand remember where their
// bytes lie in a source stream and load them on first use. One concern with
// DicomFloatSamples: a frame's change or end drops the float values kept of it.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/runtime/Streams.h"

namespace vistrel {

class TDicomImageData {
public:
    // A frame over bytes that it then owns; not decoded, no source stream.
    TDicomImageData(int transferSyntax, std::vector<uint8_t> data);
    // A frame of `length` bytes at the stream's position, read on first use;
    // the stream (not owned) is moved past the bytes.
    static std::unique_ptr<TDicomImageData> CreateDeferred(int transferSyntax, int64_t length, TStream& stream);
    // An independent resident copy (a deferred source is loaded first).
    static std::unique_ptr<TDicomImageData> CreateCopy(TDicomImageData& source);
    ~TDicomImageData();
    TDicomImageData(const TDicomImageData&) = delete;
    TDicomImageData& operator=(const TDicomImageData&) = delete;

    // The bytes; a deferred frame is read from its stream first. nullptr for
    // a deferred frame without a stream or when the stream is short.
    uint8_t* GetData();
    // Gives the buffer of a frame with a source stream back; the next
    // GetData reads the stored bytes again.
    void Unload();
    // Replaces the bytes (a codec's decoded pixels); Size follows.
    void SetData(std::vector<uint8_t> data);
    // Names this frame, never another, for the float values kept of it
    // (DicomFloatSamples); those are dropped when the data changes through
    // SetData or Unload, and when the frame goes.
    uint64_t FrameKey() const { return Key; }

    bool Selected = false;
    std::vector<uint8_t> Data;
    int64_t Size = 0;
    int MinValue = 0;
    int MaxValue = 0;
    int TransferSyntax = 0;
    bool Decoded = false;
    bool ColourConverted = false;
    TStream* SourceStream = nullptr;
    int64_t SourceOffset = 0;
    int64_t SourceLength = 0;
    bool Deferred = false;
    // Float values of this frame may be kept.
    bool FloatSamplesKept = false;

private:
    TDicomImageData();
    void ForgetFloatSamples();

    uint64_t Key;
};

} // namespace vistrel
