#pragma once
// TQtCurrencyEdit: the line edit of a TCurrencyEdit core. Typed characters go through the
// core's key filter (dropped ones never reach the text); the text is the core's text at
// every moment; leaving the edit after a change runs the core's DoExit, whose conversion
// error shows the default error box. Navigation, Delete, Enter and Escape keep their usual meaning.
#include <QLineEdit>

#include "dicom/view/CurrencyEdit.h"

namespace vistrel {

class TQtCurrencyEdit : public QLineEdit {
public:
    // The core outlives the edit.
    explicit TQtCurrencyEdit(TCurrencyEdit& core, QWidget* parent = nullptr);

    TCurrencyEdit& Core() { return core_; }
    // Shows the core's text and enabling again (after SetValue on the core).
    void SyncFromCore();
    // The core's DoExit when the text changed since the last one or the last one failed;
    // false when its conversion failed (the error box has been shown).
    bool Exit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TCurrencyEdit& core_;
    bool exitPending_ = false;
    bool exitFailed_ = false;
};

} // namespace vistrel
