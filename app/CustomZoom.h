#pragma once
// TInputCustomZoomForm: "Customizar Zoom", a zoom factor typed in the user's number
// form (the viewer's "," decimal separator).
#include <string>

#include <QDialog>

#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"

class QLabel;
class QPushButton;

namespace vistrel {

class TFloatSpinEdit;

class TInputCustomZoomForm : public QDialog, public TUiDialog, public TQtDialog {
public:
    explicit TInputCustomZoomForm(QWidget* owner = nullptr);

    std::string DialogName() const override { return "TInputCustomZoomForm"; }
    int ExecDialog() override;

    // Edit1's text as a number; raises EConvertError when it is not one.
    double ZoomFactor() const;

    QLabel* Label1;        // "Fator do zoom"
    TFloatSpinEdit* Edit1; // 0,01 to 100, the factors a zoom accepts
    QPushButton* BitBtn1;  // "&Aplicar", default, OK
    QPushButton* BitBtn2;  // "&Cancelar", Cancel

    // OK holds Edit1 to its range first, however the dialog was closed.
    void done(int result) override;
};

} // namespace vistrel
