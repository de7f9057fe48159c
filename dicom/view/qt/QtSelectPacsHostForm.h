#pragma once
// TQtSelectPacsHostForm: the "retry connection" window of a TSelectPacsHostForm core,
// centred on the screen. The radio buttons write the selection through to the core;
// "Setup" runs the core's Button1Click, whose New Host dialog may close the window with
// Retry.
#include <QDialog>
#include <vector>

#include "dicom/client/SelectPacsHost.h"

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vistrel {

class TQtSelectPacsHostForm : public QDialog {
public:
    // The core outlives the window.
    explicit TQtSelectPacsHostForm(TSelectPacsHostForm& core, QWidget* parent = nullptr);

    // Shows the window modally; mrAbort, mrRetry, or mrCancel when it was closed otherwise.
    int Exec();

    QPlainTextEdit* Memo1;
    QGroupBox* RadioGroup1;          // "Hosts", two columns filled top to bottom
    std::vector<QRadioButton*> RadioItems;
    QPushButton* BitBtn1;            // "&Abort"
    QPushButton* BitBtn2;            // "&Retry"
    QPushButton* Button1;            // "Setup"

    void reject() override;

private:
    void FillItems();

    TSelectPacsHostForm& core_;
    QButtonGroup* group_;
    QGridLayout* items_;
};

} // namespace vistrel
