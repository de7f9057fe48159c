#pragma once
// Qt input values in our own terms.
#include <QPointF>
#include <Qt>

#include "platform/graphics/Controls.h"

class QKeyEvent;

namespace vistrel {

TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
// False for buttons other than left, right and middle.
bool MouseButtonFromQt(Qt::MouseButton qtButton, TMouseButton& button);
// The virtual-key code of a key event; 0 for keys without one.
TKeyCode KeyFromQt(const QKeyEvent& event);
// The pixel a position lies in.
TPoint PointFromQt(const QPointF& p);

} // namespace vistrel
