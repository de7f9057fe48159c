#pragma once
// Where the application's dialogs appear.
class QWidget;

namespace vistrel {

// Centres the window on the screen it is on (the primary screen before it has one).
void CenterOnScreen(QWidget& window);

} // namespace vistrel
