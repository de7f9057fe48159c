/*
 * Fixes a dialog's size and position at construction and leaves the two stored callbacks to its
 * first show event; later shows reach only QDialog.
 */
#include "app/FormDialog.h"

#include <QApplication>

#include "app/FormPlacement.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TFormDialog::TFormDialog(const char* name, int width, int height, std::function<void()> onShow,
                         std::function<std::string()> caption)
    : QDialog(QApplication::activeWindow(),
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      onShow_(std::move(onShow)),
      caption_(std::move(caption)) {
    setObjectName(name);
    setFixedSize(width, height);
    CenterOnScreen(*this);
}

void TFormDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_) return;
    // Set before the callback, so a show event that arrives while it runs cannot start it again.
    shown_ = true;
    Guarded(onShow_);
    setWindowTitle(UiTextToQString(caption_()));
}

} // namespace vistrel
