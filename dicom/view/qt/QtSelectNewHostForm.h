#pragma once
// TQtNewHostForm: the "New Host" window of a TNewHostForm core, centred on the screen.
// OK writes the two edits to the core and runs its BitBtn1Click, which may keep the
// window open with a message.
#include <QDialog>

#include "dicom/client/SelectNewHost.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vistrel {

class TQtNewHostForm : public QDialog {
public:
    // The core outlives the window.
    explicit TQtNewHostForm(TNewHostForm& core, QWidget* parent = nullptr);

    // Shows the window modally; mrOk or mrCancel.
    int Exec();

    QLabel* Label1;        // "Host Name"
    QLineEdit* Edit1;
    QLabel* Label2;        // "Port"
    QLineEdit* Edit2;
    QPushButton* BitBtn1;  // "OK", default
    QPushButton* BitBtn2;  // "Cancel"

    void reject() override;

private:
    TNewHostForm& core_;
};

} // namespace vistrel
