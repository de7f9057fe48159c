// TCustomDicomImage's hot boxes: the corners a press toggles (the selected, key-image and
// lock boxes).
#include "dicom/view/CustomDicomImage.h"

#include "dicom/study/PlmDMTable.h"

namespace vistrel {

// Hot boxes -----------------------------------------------------------------------------

void TCustomDicomImage::HotBoxMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    (void)button;
    TDicomAttributes* attributes = GetAttributes();
    if (!FCanMultiSelect || !attributes) return;
    TDicomImage* image = Image();
    const int w = Width(), h = Height();
    // the current frame's flag of a multi-frame image; true when it was toggled
    auto toggleFrame = [&] {
        if (!image || image->GetFrameCount() <= 1) return false;
        if (TDicomImageData* frame = image->GetFrame(image->CurrentFrame)) frame->Selected = !frame->Selected;
        return true;
    };
    if (!(x <= 31 && y <= 31)) {
        if (x > w - 32 && y < 32) {
            if (!toggleFrame()) attributes->SetImageIsSelected1(!attributes->HasSelectedImage());
            Changed();
            if (auto* table = dynamic_cast<TPlmDMTable*>(FDicomDatasets)) {
                if (attributes->HasSelectedImage()) table->AddToPrintSelection(FDatasetIndex);
                else table->RemoveFromPrintSelection(FDatasetIndex);
            }
            Fire(OnViewFlagChange, attributes);
        } else if (x > w - 32 && y > h - 32 && CanLock()) {
            ToggleLock();
        }
    } else if (!(shift & ssCtrl)) {
        if (!toggleFrame()) attributes->SetImageIsSelected0(!attributes->GetImageIsSelected0());
        Changed();
    }
}

} // namespace vistrel
