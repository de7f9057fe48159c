/*
 * Translates Qt's modifiers, buttons, keys and positions into the program's own input types, which
 * use Windows virtual-key codes. The functions keep no state and can be called in any order.
 */
#include "dicom/view/qt/QtInput.h"

#include <QKeyEvent>

#include "platform/runtime/Rounding.h"

namespace vistrel {

// The flags are independent bits, so Ctrl with the left button gives ssCtrl | ssLeft; modifiers
// and buttons without a test here are dropped.
TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

// On false, button keeps its old value, so callers must test the result before they use it.
bool MouseButtonFromQt(Qt::MouseButton qtButton, TMouseButton& button) {
    switch (qtButton) {
    case Qt::LeftButton: button = mbLeft; return true;
    case Qt::RightButton: button = mbRight; return true;
    case Qt::MiddleButton: button = mbMiddle; return true;
    default: return false;
    }
}

TKeyCode KeyFromQt(const QKeyEvent& event) {
    int key = event.key();
    bool keypad = event.modifiers() & Qt::KeypadModifier;
    // Must come before the plain digit test, which would also match: 5 on the keypad gives
    // VK_NUMPAD0 + 5, on the main row '5'.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return TKeyCode(VK_NUMPAD0 + (key - Qt::Key_0));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return TKeyCode('0' + (key - Qt::Key_0));
    // Qt reports a letter key by its capital whatever the Shift state, so both a and A give 'A'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return TKeyCode('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return TKeyCode(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; the Shift itself shows only in the modifiers.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : 0;
    // The keypad's decimal key yields a comma or a period depending on the keyboard layout, so
    // both become VK_DECIMAL.
    case Qt::Key_Comma: return keypad ? VK_DECIMAL : VK_OEM_COMMA;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    default: return 0;
    }
}

// Rounds down, not towards zero: -0.5 lies in pixel -1, not in pixel 0.
TPoint PointFromQt(const QPointF& p) { return {Floor(p.x()), Floor(p.y())}; }

} // namespace vistrel
