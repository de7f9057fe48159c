/*
 * Lays out a small fixed-size dialog with a 0 to 100 progress bar and one button, and turns the
 * way it ends into mrOk or mrCancel.
 */
#include "app/ProcessBar.h"

#include <QProgressBar>
#include <QPushButton>

#include "app/FormPlacement.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TProcessBarForm::TProcessBarForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowStaysOnTopHint),
      ProgressBar1(new QProgressBar(this)),
      BitBtn1(new QPushButton(UiTextToQString("&Abortar"), this)) {
    setObjectName("ProcessBarForm");
    setWindowTitle(UiTextToQString("Processando..."));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(FormWidth, FormHeight);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setGeometry(8, 8, 354, 20);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(148, 38, 75, 25);
    // Escape and the close box of a visible dialog also go through reject(), so they end exec()
    // the same way as the button.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
}

int TProcessBarForm::ExecDialog() {
    CenterOnScreen(*this);
    // Nothing in this class calls accept(), so its own controls lead to mrCancel.
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

} // namespace vistrel
