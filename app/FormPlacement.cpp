/*
 * Centres a window, frame included, in the screen area left free by panels, and leaves it in place
 * without a screen.
 */
#include "app/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vistrel {

void CenterOnScreen(QWidget& window) {
    QScreen* screen = window.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace vistrel
