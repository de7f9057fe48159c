/*
 * Draws a table whose row backgrounds are picked cell by cell in an item delegate. The grid holds
 * the stripe switch and the two colours; the delegate reads them back at each paint, asks
 * SoftDBGridCellBrush which brush applies, and puts it in the style option. The setters therefore
 * only store a value and request a repaint.
 */
#include "app/SoftDBGrid.h"

#include <QStyledItemDelegate>

#include "app/core/SoftDBGridBrush.h"

namespace vistrel {

namespace {

// Cell drawing: the stripe brush under the default drawing.
class TSoftDBGridDelegate : public QStyledItemDelegate {
public:
    // The grid is also the Qt parent and so owns the delegate; grid_ is a plain back pointer.
    explicit TSoftDBGridDelegate(TSoftDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills the option from the model first, so the brushes set below replace
        // the model's background and Default keeps it.
        QStyledItemDelegate::initStyleOption(option, index);
        const QModelIndex current = grid_->currentIndex();
        const bool currentRow = current.isValid() && current.row() == index.row();
        const bool highlighted = option->state.testFlag(QStyle::State_Selected);
        // Rows are passed counting from 1, so the view's row 0 goes in as 1.
        switch (SoftDBGridCellBrush(grid_->GetAlternateColor(), index.row() + 1, currentRow, grid_->RowSelect(),
                                    highlighted)) {
        case TGridCellBrush::ColorHigh: option->backgroundBrush = WindowsColorToQColor(grid_->GetColorHigh()); break;
        case TGridCellBrush::ColorLow: option->backgroundBrush = WindowsColorToQColor(grid_->GetColorLow()); break;
        case TGridCellBrush::Highlight:
            // The system highlight, also while the grid has no focus.
            for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
                option->palette.setBrush(QPalette::Inactive, role, option->palette.brush(QPalette::Active, role));
            option->backgroundBrush = option->palette.brush(QPalette::Active, QPalette::Highlight);
            break;
        case TGridCellBrush::Default: break;
        }
    }

private:
    TSoftDBGrid* grid_;
};

} // namespace

QColor WindowsColorToQColor(uint32_t color) {
    // Red is the lowest byte: 0x00E3E9E0 gives red 224, green 233, blue 227. The top byte is
    // ignored.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

TSoftDBGrid::TSoftDBGrid(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new TSoftDBGridDelegate(this));
    // The stripes come from the delegate, never from the view's own alternation.
    setAlternatingRowColors(false);
}

void TSoftDBGrid::SetAlternateColor(bool value) {
    if (alternateColor_ == value) return;
    alternateColor_ = value;
    // Cells are painted on the viewport, so the update has to go there and not to the view itself.
    viewport()->update();
}

void TSoftDBGrid::SetColorLow(uint32_t value) {
    if (colorLow_ == value) return;
    colorLow_ = value;
    viewport()->update();
}

void TSoftDBGrid::SetColorHigh(uint32_t value) {
    if (colorHigh_ == value) return;
    colorHigh_ = value;
    viewport()->update();
}

} // namespace vistrel
