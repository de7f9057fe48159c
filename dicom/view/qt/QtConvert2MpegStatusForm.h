#pragma once
// TQtConvert2MpegStatusForm: the "Status" window of a TConvert2MpegStatusForm core,
// centred on the screen. Once shown it runs the core's Work (an error shows the default
// error box) and closes when Work returns; meanwhile the core's ProcessMessages paints the
// bar and lets a click on "Cancel", Escape or the close box set the cancelled flag.
#include <QDialog>

#include "dicom/view/Save2MpegStatus.h"

class QProgressBar;
class QPushButton;

namespace vistrel {

class TQtConvert2MpegStatusForm : public QDialog {
public:
    // The core outlives the window.
    explicit TQtConvert2MpegStatusForm(TConvert2MpegStatusForm& core, QWidget* parent = nullptr);

    // mrOk when Work ran through uncancelled, else mrCancel.
    int Exec();

    QProgressBar* ProgressBar1;
    QPushButton* CancelButton;  // "Cancel"

    // Escape and the close box cancel; the window closes when Work returns.
    void reject() override;

private:
    void RunWork();

    TConvert2MpegStatusForm& core_;
    bool working_ = false;
};

} // namespace vistrel
