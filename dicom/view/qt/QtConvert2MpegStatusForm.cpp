/*
 * Runs the core's Work inside a modal progress window on the same thread. Exec starts the modal
 * loop and a zero timer calls RunWork from within it; Work keeps the window alive by calling
 * ProcessMessages, and done ends the loop when it returns.
 */
#include "dicom/view/qt/QtConvert2MpegStatusForm.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TQtConvert2MpegStatusForm::TQtConvert2MpegStatusForm(TConvert2MpegStatusForm& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ProgressBar1(new QProgressBar(this)),
      CancelButton(new QPushButton(UiTextToQString(core.CancelButtonCaption), this)),
      core_(core) {
    setObjectName("Convert2MpegStatusForm");
    setWindowTitle(UiTextToQString(core.Caption));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(300, 88);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(12, 14, 276, 18);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(112, 48, 75, 25);
    connect(CancelButton, &QPushButton::clicked, this, [this] { core_.CancelButtonClick(); });
}

int TQtConvert2MpegStatusForm::Exec() {
    // A maximum of 0 or less gives the range 0..0, which Qt shows as a busy bar. Positions are
    // clamped: 120 of 100 shows as 100.
    ProgressBar1->setRange(0, std::max(core_.ProgressBar1Max, 0));
    ProgressBar1->setValue(std::clamp(core_.ProgressBar1Position, 0, ProgressBar1->maximum()));
    core_.ModalResult = mrNone;
    core_.ProcessMessages = [this] {
        ProgressBar1->setValue(std::clamp(core_.ProgressBar1Position, 0, ProgressBar1->maximum()));
        QApplication::processEvents();
    };
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Fires only once exec's loop is running, so RunWork's done has a loop to end.
    QTimer::singleShot(0, this, [this] { RunWork(); });
    exec();
    // The callback captures this window, and the core outlives it.
    core_.ProcessMessages = nullptr;
    return core_.ModalResult;
}

void TQtConvert2MpegStatusForm::RunWork() {
    working_ = true;
    if (core_.Work) Guarded([this] { core_.Work(core_); });
    working_ = false;
    core_.ModalResult = core_.Cancelled ? mrCancel : mrOk;
    done(core_.ModalResult);
}

void TQtConvert2MpegStatusForm::reject() {
    core_.CancelButtonClick();
    // While Work runs, a cancel only informs the core; the window must stay until Work returns,
    // and RunWork then closes it.
    if (!working_) {
        core_.ModalResult = mrCancel;
        QDialog::reject();
    }
}

} // namespace vistrel
