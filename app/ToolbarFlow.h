#pragma once
// TToolbarFlow: the panel that holds the main window's toolbar buttons. Docked at the
// top or bottom (or floating) it lays them out in rows and wraps onto a new row where
// the toolbar ends; docked left or right it does the same in columns. A button shows
// and hides with its action.
#include <vector>

#include <QSize>
#include <QWidget>

class QAction;
class QToolBar;
class QToolButton;

namespace vistrel {

class TToolbarFlow : public QWidget {
public:
    // Placed inside toolbar (its single item), following its orientation.
    explicit TToolbarFlow(QToolBar& toolbar);

    // A button at the end, showing action (its picture, check mark, hint and visibility).
    QToolButton* AddButton(QAction* action);
    void SetIconSize(QSize size);
    const std::vector<QToolButton*>& Buttons() const { return buttons_; }
    Qt::Orientation Orientation() const { return orientation_; }
    void SetOrientation(Qt::Orientation orientation);

    // The extent across the flow (rows' height, or columns' width) that the visible
    // buttons need when the flow is length pixels long.
    int ExtentFor(int length) const;
    // One line's length: every visible button side by side.
    int OneLineLength() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Puts the buttons in place for the current size; asks for a new size when the
    // extent they need changed.
    void Place();
    int LengthOf(QSize size) const { return orientation_ == Qt::Horizontal ? size.width() : size.height(); }
    int ExtentOf(QSize size) const { return orientation_ == Qt::Horizontal ? size.height() : size.width(); }

    std::vector<QToolButton*> buttons_;
    Qt::Orientation orientation_ = Qt::Horizontal;
    // The length last laid out (0 before the first); the extent reported for it.
    int length_ = 0;
    int extent_ = 0;
    bool waitForSize_ = false;
};

} // namespace vistrel
