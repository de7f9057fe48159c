/*
 * Remembers how the bar looked at its last paint and drops slider changes that would draw the same
 * again.
 */
#include "dicom/view/qt/IndicatorScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace vistrel {

TIndicatorScrollBar::TIndicatorScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

TIndicatorScrollBar::TLook TIndicatorScrollBar::LookNow() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto part = [&](QStyle::SubControl control) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    TLook look;
    look.Slider = part(QStyle::SC_ScrollBarSlider);
    look.AddPage = part(QStyle::SC_ScrollBarAddPage);
    look.SubPage = part(QStyle::SC_ScrollBarSubPage);
    look.AddLine = part(QStyle::SC_ScrollBarAddLine);
    look.SubLine = part(QStyle::SC_ScrollBarSubLine);
    look.State = int(option.state);
    look.Active = int(option.activeSubControls);
    // Equal limits count as part of the look, since a style may draw a bar with nothing to scroll
    // differently.
    look.Empty = option.minimum == option.maximum;
    return look;
}

// Qt stores the new range or value before this call, so LookNow already sees it. The comparison is
// with the last paint, not the last change, so moves too small to show add up until a part's
// rectangle shifts.
void TIndicatorScrollBar::sliderChange(SliderChange change) {
    // what is on the screen stays right: only a change of look is painted
    if (FHasPainted && isVisible() && LookNow() == FPainted) return;
    QScrollBar::sliderChange(change);
}

void TIndicatorScrollBar::paintEvent(QPaintEvent* event) {
    FPainted = LookNow();
    FHasPainted = true;
    QScrollBar::paintEvent(event);
}

} // namespace vistrel
