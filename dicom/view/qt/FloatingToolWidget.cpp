/*
 * Sets up a tool window that takes neither activation, mouse nor focus, and shows it at once if
 * its core is already visible.
 */
#include "dicom/view/qt/FloatingToolWidget.h"

namespace vistrel {

TFloatingToolWidget::TFloatingToolWidget(TCustomControl& core, QWidget* pane) : TControlWidget(core, pane, Flags) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    if (core.Visible()) show();
}

} // namespace vistrel
