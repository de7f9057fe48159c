/*
 * Builds a small modal dialog with a number field and two buttons, and turns its outcome into mrOk
 * or mrCancel. The buttons end the exec() loop through accept and reject; the number stays in
 * SpinEdit1 for the caller to read afterwards.
 */
#include "app/GotoImage.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "app/FormPlacement.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TGotoImageForm::TGotoImageForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(UiTextToQString("Informe o número da imagem para iniciar a pesquisa"), this)),
      SpinEdit1(new QSpinBox(this)),
      BitBtn1(new QPushButton(UiTextToQString("&Localizar"), this)),
      BitBtn2(new QPushButton(UiTextToQString("&Cancelar"), this)) {
    setObjectName("GotoImageForm");
    setWindowTitle(UiTextToQString("Localizar imagem"));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(250, 116);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setGeometry(12, 8, 226, 32);
    SpinEdit1->setObjectName("SpinEdit1");
    SpinEdit1->setGeometry(12, 44, 121, 22);
    SpinEdit1->setKeyboardTracking(true);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(82, 80, 75, 25);
    // Enter pressed in the number field triggers this button.
    BitBtn1->setDefault(true);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn2->setGeometry(163, 80, 75, 25);
    setTabOrder(SpinEdit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

int TGotoImageForm::ExecDialog() {
    // Centred at each run, so a reused dialog the user had moved returns to the middle.
    CenterOnScreen(*this);
    // Esc and the title bar's close button also reject, so they give mrCancel.
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

} // namespace vistrel
