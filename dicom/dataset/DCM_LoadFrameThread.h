#pragma once
// TDicomLoadFrameThread: takes the items of an encapsulated pixel-data element
// from a file stream one by one, with the attribute list's OnLoadFrame hook
// called after each frame. The reading runs in the caller's thread (the loader
// thread or the main thread), so the frames are complete when Start returns and
// the load-frame events fire in that thread; no thread of its own is started.
#include "dicom/dataset/DCM_Stream.h"

namespace vistrel {

class TDicomAttribute;

class TDicomLoadFrameThread {
public:
    TDicomLoadFrameThread() = default;
    TDicomLoadFrameThread(const TDicomLoadFrameThread&) = delete;
    TDicomLoadFrameThread& operator=(const TDicomLoadFrameThread&) = delete;

    // Reads the frame items at the stream's position into the element, then
    // ends (Terminated set, element and stream forgotten).
    void Start(TDicomAttribute& attribute, TDicomStream& stream);
    // The body: runs the same loop when both an element and a stream are set.
    void Execute();

    bool Terminated() const { return Done; }

private:
    TDicomAttribute* Attribute = nullptr;
    TDicomStream* Stream = nullptr;
    bool Done = false;
};

} // namespace vistrel
