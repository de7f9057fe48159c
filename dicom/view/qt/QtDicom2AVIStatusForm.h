#pragma once
// TQtDicom2AVIStatusForm: the "Status" window of a TDicom2AVIStatusForm core, centred on
// the screen. "Create" hands the edits' texts to the core and runs its export (an error
// shows the default error box), moving the bar after each frame; "View" and "Close" run
// the core's. The compression, quality and frame-rate controls are shown only.
#include <QDialog>

#include "dicom/view/Dicom2AVIStatusForm.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace vistrel {

class TQtDicom2AVIStatusForm : public QDialog {
public:
    // The core outlives the window.
    explicit TQtDicom2AVIStatusForm(TDicom2AVIStatusForm& core, QWidget* parent = nullptr);

    // Shows the window modally; the core's ModalResult (mrCancel when closed).
    int Exec();

    QProgressBar* ProgressBar1;
    QPushButton* BitBtn1;  // "Abort", no handler
    QGroupBox* GroupBox1;  // "Compression"
    QComboBox* ComboBox1;
    QLabel* Label1;        // "Quality"
    QSlider* TrackBar1;
    QGroupBox* GroupBox2;  // "Dimensions"
    QLabel* Label2;        // "Image Width:"
    QLineEdit* SpinEdit1;
    QLabel* Label3;        // "Image Height:"
    QLineEdit* SpinEdit2;
    QGroupBox* GroupBox3;  // "Frame Rate"
    QCheckBox* CheckBox1;  // "Use DICOM Frame Rate"
    QLabel* Label4;        // "Frames Per Second"
    QLineEdit* SpinEdit3;
    QLabel* Label5;        // "Total Running TIme:"
    QLineEdit* Edit1;
    QLabel* Label6;        // "(in seconds)"
    QPushButton* Button1;  // "Create"
    QPushButton* Button2;  // "View"
    QPushButton* Button3;  // "Close"

    void reject() override;

private:
    void Button1Click();

    TDicom2AVIStatusForm& core_;
};

} // namespace vistrel
