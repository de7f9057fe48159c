/*
 * Builds a fixed-size dialog from the captions, items and edits of a TCalibrateForm and passes its
 * clicks to that core, which makes the decisions. Exec reloads the edits, clears the core's
 * ModalResult and runs the modal loop. OK closes the window only when the core answers mrOk; the
 * other ways out meet in reject. The core's state is written before its handlers run and read back
 * after them.
 */
#include "dicom/view/qt/QtCalibrateForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtCurrencyEdit.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TQtCalibrateForm::TQtCalibrateForm(TCalibrateForm& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(UiTextToQString(core.Label1), this)),
      Edit2(new TQtCurrencyEdit(core.Edit2, this)),
      RadioGroup1(new QGroupBox(UiTextToQString(core.RadioGroup1Caption), this)),
      RadioItems{},
      Label2(new QLabel(UiTextToQString(core.Label2), this)),
      Edit1(new TQtCurrencyEdit(core.Edit1, this)),
      Label3(new QLabel(UiTextToQString(core.Label3), this)),
      btnOk(new QPushButton(UiTextToQString(core.BtnOkCaption), this)),
      btnCancelar(new QPushButton(UiTextToQString(core.BtnCancelarCaption), this)),
      core_(core),
      group_(new QButtonGroup(this)) {
    setObjectName("CalibrateForm");
    setWindowTitle(UiTextToQString(core.Caption));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(260, 232);
    Label1->setObjectName("Label1");
    Label1->setGeometry(12, 8, 236, 16);
    Edit2->setObjectName("Edit2");
    Edit2->setGeometry(12, 26, 120, 21);
    Edit2->setAlignment(Qt::AlignRight);

    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(12, 54, 236, 84);
    QFont bold = RadioGroup1->font();
    bold.setBold(true);
    RadioGroup1->setFont(bold);
    auto* layout = new QGridLayout(RadioGroup1);  // owned by the group box
    // At most 6 items, the size of RadioItems; slots without an item stay null. A column count of
    // 0 or less becomes 1, which keeps the division below valid.
    const int count = int(core.RadioGroup1Items.size()) < 6 ? int(core.RadioGroup1Items.size()) : 6;
    const int columns = core.RadioGroup1Columns > 0 ? core.RadioGroup1Columns : 1;
    // Rounded up: 5 items in 2 columns need 3 rows. Item 3 then lands in row 0, column 1, and item
    // 4 below it. With no items rows is 0, but the loop that divides by it does not run.
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        // a radio group fills its columns top to bottom
        RadioItems[i] = new QRadioButton(UiTextToQString(core.RadioGroup1Items[size_t(i)]), RadioGroup1);
        RadioItems[i]->setObjectName(QString("RadioItem%1").arg(i));
        group_->addButton(RadioItems[i], i);
        layout->addWidget(RadioItems[i], i % rows, i / rows);
    }
    // An index without a button, such as -1, leaves the group unchosen. Checking a button from
    // code does not emit idClicked, so the core's click handler does not run here.
    if (QAbstractButton* chosen = group_->button(core.RadioGroup1ItemIndex)) chosen->setChecked(true);

    Label2->setObjectName("Label2");
    Label2->setGeometry(12, 146, 236, 16);
    Edit1->setObjectName("Edit1");
    Edit1->setGeometry(12, 164, 120, 21);
    Edit1->setAlignment(Qt::AlignRight);
    Label2->setBuddy(Edit1);
    Label3->setObjectName("Label3");
    Label3->setGeometry(138, 167, 30, 16);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(92, 198, 75, 25);
    btnOk->setDefault(true);
    btnCancelar->setObjectName("btnCancelar");
    btnCancelar->setGeometry(173, 198, 75, 25);

    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { RadioGroup1Click(index); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { reject(); });
}

int TQtCalibrateForm::Exec() {
    Edit1->SyncFromCore();
    Edit2->SyncFromCore();
    // Cleared so that a result left from an earlier run cannot be taken for this one.
    core_.ModalResult = mrNone;
    // Read before exec, while the caller's window is still the active one. Half of this 260 by 232
    // window is 129,115, so a centre at 500,400 puts its corner at 371,285.
    if (QWidget* main = QApplication::activeWindow()) move(main->frameGeometry().center() - rect().center());
    exec();
    return core_.ModalResult == mrOk ? mrOk : mrCancel;
}

void TQtCalibrateForm::RadioGroup1Click(int index) {
    // The index goes in first because the core's handler takes no argument. That handler may
    // switch the custom length on or off, so the edit's enabled state is copied back afterwards.
    core_.RadioGroup1ItemIndex = index;
    Guarded([this] { core_.RadioGroup1Click(); });
    Edit1->setEnabled(core_.Edit1.Enabled);
}

void TQtCalibrateForm::btnOkClick() {
    // the custom length is read from its Value: its exit comes first (Enter on the
    // default button leaves the focus in the edit)
    if (Edit1->isEnabled() && !Edit1->Exit()) return;
    // Serves as a request from the core: cleared before the call, and if btnOkClick sets it, the
    // focus moves to the custom length.
    core_.Edit1Focused = false;
    Guarded([this] { core_.btnOkClick(); });
    if (core_.Edit1Focused) {
        Edit1->setFocus();
        core_.Edit1Focused = false;
    }
    if (core_.ModalResult == mrOk) accept();
}

// The Cancel button, Escape and the close box all arrive here, so the core hears of each cancel
// before the dialog closes.
void TQtCalibrateForm::reject() {
    core_.btnCancelarClick();
    QDialog::reject();
}

} // namespace vistrel
