/*
 * Reads the frame items in the calling thread, once per object, since Done stays set.
 */
#include "dicom/dataset/DCM_LoadFrameThread.h"

namespace vistrel {

void TDicomLoadFrameThread::Start(TDicomAttribute& attribute, TDicomStream& stream) {
    Attribute = &attribute;
    Stream = &stream;
    Execute();
}

void TDicomLoadFrameThread::Execute() {
    if (!Attribute || !Stream || Done) return;
    // The destructor sets the end state even when ReadFrameItems throws.
    struct TEnd {
        TDicomLoadFrameThread& t;
        ~TEnd() {
            t.Attribute = nullptr;
            t.Stream = nullptr;
            t.Done = true;
        }
    } end{*this};
    Stream->ReadFrameItems(*Attribute);
}

} // namespace vistrel
