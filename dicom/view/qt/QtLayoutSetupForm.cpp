/*
 * Shows the grid settings of a core object in a small modal window. Exec fills the widgets from
 * the core, and only the button's handler writes them back, so a cancelled window leaves the
 * core's settings as they were. The spin boxes keep two lower limits: a wide one for typing, held
 * by QSpinBox, and minValue_ for stepping, applied by stepBy and stepEnabled together.
 */
#include "dicom/view/qt/QtLayoutSetupForm.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Any whole number down to this may be typed, so that the layout can refuse it; upward
// the edits stop at the largest grid a leaf can take.
constexpr int SpinLowest = -9999;

void Fill(TLayoutSpinBox& box, const TLayoutSpinEdit& edit) {
    int value = edit.MinValue;
    // Text that is no number falls back to the minimum; the assignment is repeated so that the
    // result does not depend on what a failed conversion leaves in value.
    if (!TryStrToInt(edit.Text, value)) value = edit.MinValue;
    box.setValue(value);
}

} // namespace

TLayoutSpinBox::TLayoutSpinBox(int minValue, QWidget* parent) : QSpinBox(parent), minValue_(minValue) {
    setRange(SpinLowest, TDicomMultiViewer::MaxGridSize);
}

// Cuts a downward step so that it ends at minValue_: with a minimum of 1, ten steps down from 3
// become two. From a typed 0 the distance to the minimum is +1, and the min with 0 turns it into
// no step, so stepping down never raises the value.
void TLayoutSpinBox::stepBy(int steps) {
    if (steps < 0 && value() + steps < minValue_) steps = std::min(0, minValue_ - value());
    if (steps != 0) QSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled TLayoutSpinBox::stepEnabled() const {
    StepEnabled steps = QSpinBox::stepEnabled();
    // Greys the down arrow at the minimum, and also below it after a lower number was typed;
    // QSpinBox alone would allow steps down to SpinLowest.
    if (value() <= minValue_) steps &= ~StepDownEnabled;
    return steps;
}

// The initializers read the parameter core because core_ is declared after the widgets and is not
// bound yet when they are built.
TQtLayoutSetupForm::TQtLayoutSetupForm(TLayoutSetupForm& core, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(UiTextToQString(core.Label1), this)),
      SpinEdit1(new TLayoutSpinBox(core.SpinEdit1.MinValue, this)),
      Label2(new QLabel(UiTextToQString(core.Label2), this)),
      SpinEdit2(new TLayoutSpinBox(core.SpinEdit2.MinValue, this)),
      CheckBox1(new QCheckBox(UiTextToQString(core.CheckBox1Caption), this)),
      CheckBox2(new QCheckBox(UiTextToQString(core.CheckBox2Caption), this)),
      BitBtn1(new QPushButton(UiTextToQString(core.BitBtn1Caption), this)),
      core_(core) {
    setObjectName("LayoutSetupForm");
    setWindowTitle(UiTextToQString(core.Caption));
    setFont(QFont("MS Sans Serif", 8));
    setFixedSize(290, 150);
    Label1->setObjectName("Label1");
    Label1->setGeometry(12, 14, 60, 16);
    SpinEdit1->setObjectName("SpinEdit1");
    SpinEdit1->setGeometry(76, 10, 60, 22);
    Label1->setBuddy(SpinEdit1);
    Label2->setObjectName("Label2");
    Label2->setGeometry(146, 14, 60, 16);
    SpinEdit2->setObjectName("SpinEdit2");
    SpinEdit2->setGeometry(210, 10, 60, 22);
    Label2->setBuddy(SpinEdit2);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox1->setGeometry(12, 46, 266, 20);
    CheckBox2->setObjectName("CheckBox2");
    CheckBox2->setGeometry(12, 72, 266, 20);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setGeometry(107, 110, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        core_.SpinEdit1.Text = QStringToUtf8(SpinEdit1->cleanText().trimmed());
        core_.SpinEdit2.Text = QStringToUtf8(SpinEdit2->cleanText().trimmed());
        core_.CheckBox1 = CheckBox1->isChecked();
        core_.CheckBox2 = CheckBox2->isChecked();
        core_.ModalResult = mrOk;
        accept();
    });
}

int TQtLayoutSetupForm::Exec() {
    Fill(*SpinEdit1, core_.SpinEdit1);
    Fill(*SpinEdit2, core_.SpinEdit2);
    CheckBox1->setChecked(core_.CheckBox1);
    CheckBox2->setChecked(core_.CheckBox2);
    core_.ModalResult = mrNone;
    // Asked before exec(), while the active window is still the one behind this dialog; with none
    // active, the placing is left to Qt.
    if (QWidget* main = QApplication::activeWindow()) move(main->frameGeometry().center() - rect().center());
    exec();
    return core_.ModalResult == mrOk ? mrOk : mrCancel;
}

void TQtLayoutSetupForm::reject() {
    core_.ModalResult = mrCancel;
    QDialog::reject();
}

} // namespace vistrel
