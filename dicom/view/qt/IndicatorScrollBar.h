#pragma once
// The pane grid's position indicator: a scroll bar that paints again only when what it
// shows changes. A range or value that leaves the slider, pages and arrows where they
// were (the slider at its least length, as over a long series) asks for no paint, so a
// hand-over that grows the range repaints neither the bar nor the grid beneath it.
#include <QRect>
#include <QScrollBar>

class QStyleOptionSlider;

namespace vistrel {

class TIndicatorScrollBar : public QScrollBar {
public:
    explicit TIndicatorScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws from: its parts' rectangles and the bar's state.
    struct TLook {
        QRect Slider, AddPage, SubPage, AddLine, SubLine;
        int State = 0, Active = 0;
        bool Empty = false;
        bool operator==(const TLook&) const = default;
    };
    TLook LookNow() const;

    TLook FPainted;
    bool FHasPainted = false;
};

} // namespace vistrel
