/*
 * Reads the pixel values along a line of an image and adds them to a plot series.
 * ShowLineProfileForm stores the image and end points and runs the form; FormShow then plots, and
 * the form's destruction runs the shared layout hook.
 */
#include "app/QzLineProfile.h"

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dictionary/PlmMsg.h"
#include "dicom/view/UiGuard.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::function<void()>& ResetLayoutToolsHook() {
    static std::function<void()> hook;
    return hook;
}

void ResetLayoutTools() noexcept {
    // An empty std::function throws when called, so an unset hook is skipped.
    if (const auto& hook = ResetLayoutToolsHook()) GuardedSilent(hook);
}

// sp_XYLine1 refers to a series obtained from sp_XYPlot1, so the plot has to stay declared before
// it.
TLineProfileForm::TLineProfileForm() : sp_XYLine1(sp_XYPlot1.AddSeries()) {
    sp_XYPlot1.SetBounds(0, 0, FormWidth, FormHeight);
    FormCreate();
}

TLineProfileForm::~TLineProfileForm() { FormDestroy(); }

void TLineProfileForm::FormCreate() {
    Caption = std::string(KitMessages[107]);
    Attributes = nullptr;
}

void TLineProfileForm::PlotProfile() {
    if (!Attributes || (X1 == X2 && Y1 == Y2)) return;
    TDicomImage* image = Attributes->ImageData();
    if (!image) return;
    TDCMIntegerArray values;
    const int n = GetLineProfile(*image, values, X1, Y1, X2, Y2);
    Caption = Format("(%d,%d)--(%d,%d)", {X1, Y1, X2, Y2});
    for (int i = 0; i < n; ++i) sp_XYLine1.AddXY(i, values[size_t(i)]);
}

int ShowLineProfileForm(TLineProfileForm& form, TDicomAttributes* attributes, int x1, int y1, int x2, int y2) {
    form.Attributes = attributes;
    form.X1 = x1;
    form.Y1 = y1;
    form.X2 = x2;
    form.Y2 = y2;
    return Ui().ShowModal(form);
}

} // namespace vistrel
