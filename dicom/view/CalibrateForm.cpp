/*
 * Lets the user choose a known length, one of five presets or a typed number, and sets mrOk unless
 * the typed choice is zero.
 */
#include "dicom/view/CalibrateForm.h"

namespace vistrel {

TCalibrateForm::TCalibrateForm() {
    Edit2.Enabled = false;
    RadioGroup1Click();
}

void TCalibrateForm::FormShow() { Edit1.SetValue(2000); }

void TCalibrateForm::RadioGroup1Click() { Edit1.Enabled = RadioGroup1ItemIndex == 5; }

void TCalibrateForm::btnOkClick() {
    if (RadioGroup1ItemIndex == 5 && Edit1.Value() == 0) {
        Ui().ShowInformation("Informe o valor do cumprimento.");
        Edit1Focused = true;
        return;
    }
    ModalResult = mrOk;
}

// Index 3 gives 5 from the table; index 5 falls through to Edit1.
double TCalibrateForm::KnownLength() const {
    static constexpr double lengths[] = {0.1, 1, 2, 5, 10};
    if (RadioGroup1ItemIndex >= 0 && RadioGroup1ItemIndex < 5) return lengths[RadioGroup1ItemIndex];
    return Edit1.AsFloat();
}

} // namespace vistrel
