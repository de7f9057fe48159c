/*
 * Makes a spin box whose number exists only as the text of its line edit. Value, stepBy and
 * CheckRange read that text anew and leave the parsing, stepping and range rules to the FloatSpin
 * functions.
 */
#include "app/FloatSpinEdit.h"

#include <QLineEdit>

#include "app/core/FloatSpinText.h"
#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TFloatSpinEdit::TFloatSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    connect(this, &QAbstractSpinBox::editingFinished, this, GuardedSlot([this] { CheckRange(); }));
}

std::string TFloatSpinEdit::Text() const { return QStringToFileText(lineEdit()->text()); }

void TFloatSpinEdit::SetText(const std::string& text) { lineEdit()->setText(FileTextToQString(text)); }

double TFloatSpinEdit::Value() const { return FloatSpinValue(Text()); }

void TFloatSpinEdit::stepBy(int steps) {
    Guarded([&] { SetText(StepFloatSpinText(Text(), steps, Increment, MinValue, MaxValue)); });
}

// Accepts half-typed numbers such as "0," so that typing is not blocked; the range is applied when
// editing finishes.
QValidator::State TFloatSpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled TFloatSpinEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

void TFloatSpinEdit::CheckRange() {
    const std::string checked = CheckFloatSpinText(Text(), MinValue, MaxValue);
    // An unchanged text is not written back, since setText would move the cursor to the end and
    // clear the undo history.
    if (checked != Text()) SetText(checked);
}

} // namespace vistrel
