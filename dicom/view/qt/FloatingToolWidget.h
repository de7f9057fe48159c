#pragma once
// The window of a pane's hint or magnifier: a top-level tool window owned by the pane's
// widget (freed with it) that never takes the mouse or the focus, so the pane below keeps
// every mouse move. Shown without activation, at the core's screen position.
#include "dicom/view/qt/ControlWidget.h"

namespace vistrel {

class TFloatingToolWidget : public TControlWidget {
public:
    static constexpr Qt::WindowFlags Flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                             Qt::BypassWindowManagerHint | Qt::WindowTransparentForInput |
                                             Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;

    TFloatingToolWidget(TCustomControl& core, QWidget* pane);
};

} // namespace vistrel
