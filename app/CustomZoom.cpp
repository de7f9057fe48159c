/*
 * Asks for one zoom factor in a small fixed-size modal dialog and turns the outcome into mrOk or
 * mrCancel. The buttons feed accept and reject, and both end in done, where an accepted text is
 * held to its range before the dialog closes. A caller runs ExecDialog first and reads ZoomFactor
 * after an mrOk.
 */
#include "app/CustomZoom.h"

#include <QLabel>
#include <QPushButton>

#include "app/FloatSpinEdit.h"
#include "app/FormPlacement.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TInputCustomZoomForm::TInputCustomZoomForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(UiTextToQString("Fator do zoom"), this)),
      Edit1(new TFloatSpinEdit(this)),
      BitBtn1(new QPushButton(UiTextToQString("&Aplicar"), this)),
      BitBtn2(new QPushButton(UiTextToQString("&Cancelar"), this)) {
    setObjectName("InputCustomZoomForm");
    setWindowTitle(UiTextToQString("Customizar Zoom"));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(226, 96);
    Label1->setObjectName("Label1");
    Label1->setGeometry(12, 12, 80, 16);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(96, 9, 118, 22);
    Edit1->MinValue = 0.01;
    Edit1->MaxValue = 100;
    Edit1->Increment = 1;
    Edit1->SetText("1");
    Label1->setBuddy(Edit1);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(58, 60, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(139, 60, 75, 25);
    setTabOrder(Edit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

int TInputCustomZoomForm::ExecDialog() {
    CenterOnScreen(*this);
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TInputCustomZoomForm::done(int result) {
    // Comes before the base call, so the text is already corrected when exec returns and
    // ZoomFactor is read. A typed 250 is held to 100. A cancel skips the check and leaves the text
    // as typed.
    if (result == QDialog::Accepted) Guarded([this] { Edit1->CheckRange(); });
    QDialog::done(result);
}

double TInputCustomZoomForm::ZoomFactor() const { return Edit1->Value(); }

} // namespace vistrel
