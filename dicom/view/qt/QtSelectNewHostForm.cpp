/*
 * Edits a host name and a port held by a core object. Exec loads both texts and runs the modal
 * loop; OK sends them back and lets the core decide whether the window may close. Cancel, Escape
 * and the title bar's close box all end in reject.
 */
#include "dicom/view/qt/QtSelectNewHostForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

// The widgets are built from the parameter core, since core_ is declared last and is bound only
// after them.
TQtNewHostForm::TQtNewHostForm(TNewHostForm& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(UiTextToQString(core.Label1), this)),
      Edit1(new QLineEdit(this)),
      Label2(new QLabel(UiTextToQString(core.Label2), this)),
      Edit2(new QLineEdit(this)),
      BitBtn1(new QPushButton(UiTextToQString(core.BitBtn1Caption), this)),
      BitBtn2(new QPushButton(UiTextToQString(core.BitBtn2Caption), this)),
      core_(core) {
    setObjectName("NewHostForm");
    setWindowTitle(UiTextToQString(core.Caption));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(260, 128);
    Label1->setObjectName("Label1");
    Label1->setGeometry(12, 12, 70, 16);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(88, 10, 160, 21);
    Label1->setBuddy(Edit1);
    Label2->setObjectName("Label2");
    Label2->setGeometry(12, 46, 70, 16);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(88, 44, 80, 21);
    Label2->setBuddy(Edit2);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(92, 90, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(173, 90, 75, 25);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // Both texts must be in the core before BitBtn1Click, which takes no arguments and can see
        // only the core's fields.
        core_.Edit1 = QStringToUtf8(Edit1->text());
        core_.Edit2 = QStringToUtf8(Edit2->text());
        Guarded([this] { core_.BitBtn1Click(); });
        // Any result but mrOk keeps the window open with the typed texts, so the user can correct
        // them.
        if (core_.ModalResult == mrOk) accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

int TQtNewHostForm::Exec() {
    Edit1->setText(UiTextToQString(core_.Edit1));
    Edit2->setText(UiTextToQString(core_.Edit2));
    core_.ModalResult = mrNone;
    if (QScreen* screen = QApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
    exec();
    // Every result other than mrOk, including mrNone, counts as a cancel.
    return core_.ModalResult == mrOk ? mrOk : mrCancel;
}

void TQtNewHostForm::reject() {
    core_.BitBtn2Click();
    QDialog::reject();
}

} // namespace vistrel
