/*
 * Wraps a toolbar's buttons into rows or columns and settles the size this needs with the toolbar.
 * Place() positions the buttons and, when the extent across has changed, calls updateGeometry();
 * the toolbar then reads sizeHint() and may resize the flow, which comes back to Place() through
 * resizeEvent. The stored length_ and extent_ end that round once nothing changes. LengthOf and
 * ExtentOf let the same code serve both orientations.
 */
#include "app/ToolbarFlow.h"

#include <algorithm>

#include <QAction>
#include <QResizeEvent>
#include <QToolBar>
#include <QToolButton>

namespace vistrel {

TToolbarFlow::TToolbarFlow(QToolBar& toolbar) : QWidget(&toolbar) {
    SetOrientation(toolbar.orientation());
    QObject::connect(&toolbar, &QToolBar::orientationChanged, this,
                     [this](Qt::Orientation orientation) { SetOrientation(orientation); });
}

QToolButton* TToolbarFlow::AddButton(QAction* action) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A default action does not pass its visibility on to a tool button, so it is copied here and
    // followed below, where Place() also closes or reopens the gap.
    button->setHidden(!action->isVisible());
    QObject::connect(action, &QAction::visibleChanged, button, [this, button, action] {
        button->setHidden(!action->isVisible());
        Place();
    });
    buttons_.push_back(button);
    Place();
    return button;
}

// Reaches only the buttons already added, so call it after the last AddButton.
void TToolbarFlow::SetIconSize(QSize size) {
    for (QToolButton* button : buttons_) button->setIconSize(size);
    Place();
}

void TToolbarFlow::SetOrientation(Qt::Orientation orientation) {
    orientation_ = orientation;
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred)
                                                : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding));
    // the size it has is the old orientation's: one line until the toolbar gives a new one
    length_ = extent_ = 0;
    // Place() still moves the buttons but records nothing until resizeEvent clears this.
    waitForSize_ = true;
    Place();
    updateGeometry();
}

// With buttons of 30 x 28 in a horizontal flow and a length of 100, three fit (90) and a fourth
// would reach 120, so seven buttons take three rows and the result is 84. The wrapping must match
// that in Place().
int TToolbarFlow::ExtentFor(int length) const {
    int along = 0, line = 0, extent = 0;
    for (const QToolButton* button : buttons_) {
        // isHidden() and not isVisible(), which is false for every button until the toolbar itself
        // is shown.
        if (button->isHidden()) continue;
        const QSize s = button->sizeHint();
        // along > 0 keeps a button longer than the line from leaving an empty line before it.
        if (along > 0 && along + LengthOf(s) > length) {
            extent += line;
            along = line = 0;
        }
        along += LengthOf(s);
        line = std::max(line, ExtentOf(s));
    }
    return extent + line;
}

int TToolbarFlow::OneLineLength() const {
    int length = 0;
    for (const QToolButton* button : buttons_)
        if (!button->isHidden()) length += LengthOf(button->sizeHint());
    return length;
}

QSize TToolbarFlow::sizeHint() const {
    // along the toolbar: every button on one line (a floating toolbar opens so); across:
    // the lines the buttons need at the length last laid out
    const int across = ExtentFor(length_ > 0 ? length_ : OneLineLength());
    const int along = OneLineLength();
    return orientation_ == Qt::Horizontal ? QSize(along, across) : QSize(across, along);
}

QSize TToolbarFlow::minimumSizeHint() const {
    // the widest button along, so that a short toolbar wraps rather than hides buttons
    int along = 0;
    for (const QToolButton* button : buttons_)
        if (!button->isHidden()) along = std::max(along, LengthOf(button->sizeHint()));
    const int across = ExtentFor(length_ > 0 ? length_ : OneLineLength());
    return orientation_ == Qt::Horizontal ? QSize(along, across) : QSize(across, along);
}

void TToolbarFlow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Cleared before Place(), which would otherwise return without recording the new size.
    waitForSize_ = false;
    Place();
}

void TToolbarFlow::Place() {
    const int length = LengthOf(size());
    int along = 0, across = 0, line = 0;
    for (QToolButton* button : buttons_) {
        if (button->isHidden()) continue;
        const QSize s = button->sizeHint();
        if (along > 0 && along + LengthOf(s) > length) {
            across += line;
            along = line = 0;
        }
        button->setGeometry(orientation_ == Qt::Horizontal ? QRect(QPoint(along, across), s)
                                                           : QRect(QPoint(across, along), s));
        along += LengthOf(s);
        line = std::max(line, ExtentOf(s));
    }
    // until its toolbar gives it a size the flow counts as one line
    if (!testAttribute(Qt::WA_Resized) || waitForSize_) return;
    const int extent = across + line;
    if (length != length_ || extent != extent_) {
        const bool changed = extent != extent_;
        length_ = length;
        extent_ = extent;
        // Both values are stored first because sizeHint() reads length_. A new length with the
        // same extent asks for nothing, which keeps resizing from going round in circles.
        if (changed) updateGeometry();
    }
}

} // namespace vistrel
