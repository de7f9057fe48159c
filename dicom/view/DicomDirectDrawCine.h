#pragma once
// The cine surface of a pane: renders a frame of the shown data set into the 24-bit
// bitmap, burns in the Instance Number and the frame number, and tells the pane.
#include <functional>

#include "dicom/view/DicomDirectDraw.h"

namespace vistrel {

class TDicomAttributes;

using TCineFrameEvent = std::function<void(TObject* sender, int frame)>;

class TDicomDirectDrawCine : public TDicomDirectDraw {
public:
    // The data set whose frames are shown (not owned); nullptr for none. The pane sets
    // it whenever its own data set changes or goes, so it never outlives the data set.
    void SetAttributes(TDicomAttributes* attributes) { FAttributes = attributes; }

    // Frame n (from 0) into FBitmap with the Instance Number in 16 points at (0,0) and
    // n + 1 in 24 points at (0,20), blue, without background; then OnFrame(this, n).
    // Nothing without a data set or image, or for n outside 0 .. frame count - 1.
    void ShowFrame(int n);

    TDicomAttributes* FAttributes = nullptr;
    TCineFrameEvent OnFrame;
};

} // namespace vistrel
