#include "dicom/view/qt/QtCurrencyEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TQtCurrencyEdit::TQtCurrencyEdit(TCurrencyEdit& core, QWidget* parent) : QLineEdit(parent), core_(core) {
    SyncFromCore();
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        core_.Text = QStringToUtf8(text);
        exitPending_ = true;
        exitFailed_ = false;
    });
}

void TQtCurrencyEdit::SyncFromCore() {
    const QSignalBlocker block(this);
    setText(UiTextToQString(core_.Text));
    setEnabled(core_.Enabled);
    exitPending_ = false;
    exitFailed_ = false;
}

bool TQtCurrencyEdit::Exit() {
    if (!exitPending_ && !exitFailed_) return true;
    core_.Text = QStringToUtf8(text());
    exitFailed_ = !Guarded([this] { core_.DoExit(); });
    exitPending_ = false;
    return !exitFailed_;
}

void TQtCurrencyEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const char16_t c = typed.size() == 1 ? typed[0].unicode() : 0;
    // keys without a character, Enter, Escape and Delete are not the filter's
    if (c == 0 || c == '\r' || c == 27 || c == 127) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (c >= 128) return;  // no such key passes the filter
    char key = char(c);
    core_.Text = QStringToUtf8(text());
    const std::string before = core_.Text;
    core_.KeyPress(key);
    core_.Text = before;  // the line edit applies the key at its cursor
    if (key == 0 || key == 28) return;
    if (key == '\b') QLineEdit::keyPressEvent(event);
    else insert(QString(QChar(key)));
}

void TQtCurrencyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // leaving the window is no exit from the edit; an unchanged text that failed is not
    // converted again on the way out (Cancel stays quiet), only by Exit
    if (exitPending_ && event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Exit();
}

} // namespace vistrel
