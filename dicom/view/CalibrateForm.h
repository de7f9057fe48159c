#pragma once
// TCalibrateForm ("Calibração"): the known length of a calibration line, chosen from
// the predefined lengths or typed in centimetres. The caller sets DrawObject and Edit2,
// shows it through Ui().ShowModal and reads the length on mrOk.
#include <string>
#include <vector>

#include "dicom/view/CurrencyEdit.h"
#include "platform/graphics/UiServices.h"

namespace vistrel {

class TDicomDrawObject;

class TCalibrateForm : public TUiDialog {
public:
    TCalibrateForm();
    std::string DialogName() const override { return "TCalibrateForm"; }

    std::string Caption = "Calibração";
    std::string Label1 = "Cumprimento atual (em pixel)";
    // The current length in pixels (disabled).
    TCurrencyEdit Edit2;
    std::string RadioGroup1Caption = " Cumprimento pré-definido ";
    std::vector<std::string> RadioGroup1Items = {"0.1CM", " 1 CM", " 2 CM", " 5 CM", "10 CM", "Customizar"};
    int RadioGroup1Columns = 2;
    int RadioGroup1ItemIndex = 5;
    std::string Label2 = "Customizar cumprimento";
    // The custom length in centimetres, enabled only for "Customizar".
    TCurrencyEdit Edit1;
    std::string Label3 = "cm";
    std::string BtnOkCaption = "&Ok";
    std::string BtnCancelarCaption = "&Cancelar";
    // Edit1 takes the focus when the custom length is missing.
    bool Edit1Focused = false;

    // The annotation being calibrated (not owned).
    TDicomDrawObject* DrawObject = nullptr;

    void FormShow();
    void RadioGroup1Click();
    // Closes with mrOk, unless "Customizar" is chosen with no length: then the dialog stays
    // open with "Informe o valor do cumprimento." and Edit1 focused.
    void btnOkClick();
    void btnCancelarClick() { ModalResult = mrCancel; }

    // The chosen length in centimetres; 0 for "Customizar" without a length.
    double KnownLength() const;
};

} // namespace vistrel
