// TCustomDicomImage's keys: stepping through the list, the lock, and the keys the pane
// takes before the window's shortcuts.
#include "dicom/view/CustomDicomImage.h"

#include "platform/runtime/Rounding.h"

namespace vistrel {

// Keys, stepping and the lock ---------------------------------------------------------

void TCustomDicomImage::NextImage() {
    if (!FDicomDatasets || FDatasetIndex >= FDicomDatasets->GetCount() - 1) return;
    SetDatasetIndex(FDatasetIndex + 1);
    Fire(OnDatasetChanged, this);
}

void TCustomDicomImage::PriorImage() {
    if (!FDicomDatasets || FDatasetIndex <= 0) return;
    SetDatasetIndex(FDatasetIndex - 1);
    Fire(OnDatasetChanged, this);
}

bool TCustomDicomImage::CanLock() {
    bool canLock = true;
    Fire(OnCanLock, this, canLock);
    return canLock;
}

void TCustomDicomImage::ToggleLock() {
    SetLocked(!FLocked);
    Fire(OnDicomImageLock, this, FLocked);
    Changed();
}

void TCustomDicomImage::KeyDown(TKeyCode& key, TShiftState shift) {
    TDicomImage* image = Image();
    const int wStep = (shift & ssCtrl) ? 3 : (shift & ssAlt) ? 1 : 0;
    // a window key steps from the window the image shows; a plain step renders nothing here
    if (wStep) SettleRender();
    switch (key) {
    case VK_RETURN:
        if (image && image->GetFrameCount() > 1) SetCineEnabled(!IsCineRunning());
        break;
    case VK_SPACE:
        if (GetAttributes() && FCanMultiSelect && CanLock()) ToggleLock();
        break;
    case VK_DELETE:
        if (TDicomDrawObjects* objects = DrawObjects(); objects && GetAttributes()) {
            objects->DeleteSelected();
            Changed();
        }
        break;
    case VK_OEM_COMMA:
    case VK_OEM_PERIOD:
        SetScale(Scale() + (key == VK_OEM_COMMA ? -0.1f : 0.1f));
        StorePan();
        break;
    case VK_LEFT:
    case VK_RIGHT:
        // a window at the int range's end (the automatic window of an extreme rescale) stays there
        if (image && wStep)
            SetWindow(ClampToInt(int64_t(image->WindowWidth) + (key == VK_LEFT ? wStep : -wStep)), image->WindowCenter);
        RefreshImage();
        break;
    case VK_UP:
    case VK_DOWN:
        if (image && wStep)
            SetWindow(image->WindowWidth, ClampToInt(int64_t(image->WindowCenter) + (key == VK_UP ? -wStep : wStep)));
        RefreshImage();
        break;
    default:
        break;
    }
    TPlmCustomImage32::KeyDown(key, shift);
}

bool TCustomDicomImage::WantSpecialKey(TKeyCode key) {
    switch (key) {
    case VK_RETURN:
    case VK_SPACE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_SNAPSHOT:
    case VK_DELETE:
    case VK_ADD:
    case VK_SUBTRACT: return true;
    default: break;
    }
    return (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) || (key >= VK_F1 && key < VK_F1 + 24);
}

} // namespace vistrel
