#pragma once
// TQtCalibrateForm: the "Calibração" window of a TCalibrateForm core. The radio group
// and the two currency edits write through to the core; "&Ok" runs the custom length's
// exit first (typed and confirmed with Enter it has not left the edit yet) and then the
// core's btnOkClick, which may keep the window open.
#include <QDialog>

#include "dicom/view/CalibrateForm.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace vistrel {

class TQtCurrencyEdit;

class TQtCalibrateForm : public QDialog {
public:
    // The core outlives the window; its FormShow has run (or not) as its caller chose.
    explicit TQtCalibrateForm(TCalibrateForm& core, QWidget* parent = nullptr);

    // Shows the window modally, centred on the active window; the core's ModalResult.
    int Exec();

    TCalibrateForm& Core() { return core_; }

    QLabel* Label1;              // "Cumprimento atual (em pixel)"
    TQtCurrencyEdit* Edit2;      // the current length, disabled
    QGroupBox* RadioGroup1;      // " Cumprimento pré-definido "
    QRadioButton* RadioItems[6];
    QLabel* Label2;              // "Customizar cumprimento"
    TQtCurrencyEdit* Edit1;      // the custom length, right-aligned
    QLabel* Label3;              // "cm"
    QPushButton* btnOk;          // "&Ok", default
    QPushButton* btnCancelar;    // "&Cancelar", also Escape

    // Closing the window otherwise than by the buttons is Cancel.
    void reject() override;

private:
    void RadioGroup1Click(int index);
    void btnOkClick();

    TCalibrateForm& core_;
    QButtonGroup* group_;
};

} // namespace vistrel
