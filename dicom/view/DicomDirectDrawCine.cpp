/*
 * Renders one frame into the inherited bitmap and writes two numbers over it; the pixels reach a
 * target when Draw is called.
 */
#include "dicom/view/DicomDirectDrawCine.h"

#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TDicomDirectDrawCine::ShowFrame(int n) {
    if (!FAttributes) return;
    TDicomImage* image = FAttributes->ImageData();
    if (!image || n < 0 || n >= image->GetFrameCount()) return;
    // Comes before DrawToBitmap, which is given no frame number.
    SetCurrentFrame(*image, n);
    DrawToBitmap(*image, *FBitmap, false);
    TCanvas& canvas = FBitmap->Canvas();
    canvas.Brush.Style = bsClear;
    canvas.Font.Color = clBlue32;
    canvas.Font.SetSize(16);
    canvas.TextOut(0, 0, FAttributes->GetString(0x0020, 0x0013));
    canvas.Font.SetSize(24);
    canvas.TextOut(0, 20, IntToStr(n + 1));
    // Fired last, when the bitmap already holds the finished frame.
    Fire(OnFrame, this, n);
}

} // namespace vistrel
