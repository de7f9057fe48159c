/*
 * Shows a page of items as a grid of cells beside a vertical range bar. FFirstItem is the item in
 * cell 0; the selected and hovered cells are counted on screen, so the item behind one is
 * FFirstItem plus the cell. The bar counts pages: UpdateRangeBar sets it from FFirstItem,
 * RangeBarChange turns it back into an item, and FBarUpdating keeps the first from setting off the
 * second. Painting goes through the stage list filled at construction, while the mouse changes
 * selection and hover or starts a drag.
 */
#include "dicom/view/PlmCustomMultiImage32.h"

#include <cstdlib>

#include "platform/graphics/UiServices.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

TPlmCustomMultiImage32::TPlmCustomMultiImage32() : FRangeBar(std::make_unique<TRangeBar>()) {
    FRangeBar->SetKind(sbVertical);
    FRangeBar->SetRange(100);
    FRangeBar->SetWindow(1);
    // Connected after the range and window are set, so that setting them does not run the handler
    // on a control still being built.
    FRangeBar->OnChange = [this](TObject* sender) { RangeBarChange(sender); };
    InitDefaultStages();
    PlaceRangeBar();
}

// The handler holds this, so it is cut off before the members go.
TPlmCustomMultiImage32::~TPlmCustomMultiImage32() { FRangeBar->OnChange = nullptr; }

void TPlmCustomMultiImage32::InitDefaultStages() {
    PaintStages.Clear();
    auto add = [this](TPaintStageKind kind, bool dsgnTime, bool runTime, int parameter = 0) {
        TPaintStage& s = PaintStages.Add();
        s.Stage = kind;
        s.DsgnTime = dsgnTime;
        s.RunTime = runTime;
        s.Parameter = parameter;
    };
    // Clearing fills the whole buffer, so it is listed ahead of the stages that draw on it.
    add(PST_CLEAR_BACKGND, true, true);
    add(PST_CONTROL_FRAME, true, false);
    add(PST_DRAW_CELLS, true, true);
    add(PST_CELL_FRAME, true, false);
    add(PST_NONE, false, true, int(0x80000000u));
    DoInitStages();
}

void TPlmCustomMultiImage32::SetGrid(int row, int column) {
    FRow = row;
    FColumn = column;
    FFirstItem = 0;
    // Muted, or RangeBarChange could report a scroll while the bar still has the old grid's range.
    FBarUpdating = true;
    FRangeBar->SetPosition(0);
    FBarUpdating = false;
    UpdateRangeBar();
    Changed();
}

void TPlmCustomMultiImage32::SetBarWidth(int value) {
    FBarWidth = std::max(0, value);
    PlaceRangeBar();
    Invalidate();
}

void TPlmCustomMultiImage32::SetUseItems(bool value) {
    if (value == FUseItems) return;
    FUseItems = value;
    Invalidate();
}

// Items per page: the grid's cells, or FPageSize when it is not 0 and FPageByScreen is off. At
// least 1, because UpdateRangeBar divides by it.
int TPlmCustomMultiImage32::PageSize() const {
    int64_t p = int64_t(std::max(0, FRow)) * std::max(0, FColumn);
    if (!FPageByScreen && FPageSize != 0) p = FPageSize;
    return int(std::clamp<int64_t>(p, 1, INT32_MAX));
}

TRect TPlmCustomMultiImage32::GetViewportRect() const {
    return {0, 0, std::max(0, ClientWidth() - BarWidth()), ClientHeight()};
}

// FRow counts the cells across and FColumn the cells down. The division drops the remainder: 100
// pixels for 3 cells give 33 each and leave a strip of 1 pixel outside the grid.
int TPlmCustomMultiImage32::CellWidth() const {
    return FRow > 0 && FColumn > 0 ? int(GetViewportRect().Width()) / FRow : 0;
}

int TPlmCustomMultiImage32::CellHeight() const {
    return FRow > 0 && FColumn > 0 ? int(GetViewportRect().Height()) / FColumn : 0;
}

// Cells run left to right, then down. With FRow 3 and cells of 100 x 80, index 4 is column 1, row
// 1: (100, 80, 200, 160). Right and Bottom lie just outside the cell.
TRect TPlmCustomMultiImage32::GetCellRect(int index) const {
    const int w = CellWidth(), h = CellHeight();
    if (w <= 0 || h <= 0 || index < 0) return {};
    const TRect v = GetViewportRect();
    const int left = v.Left + (index % FRow) * w, top = v.Top + (index / FRow) * h;
    return {left, top, left + w, top + h};
}

int TPlmCustomMultiImage32::VisibleCellCount() {
    if (CellWidth() <= 0 || CellHeight() <= 0) return 0;
    const int64_t cells = int64_t(FRow) * FColumn;
    // A last page may be short: 10 items from item 8 in a 2 x 2 grid leave 2 cells.
    const int64_t left = int64_t(GetItemCount()) - FFirstItem;
    return int(std::max<int64_t>(0, std::min(cells, left)));
}

int TPlmCustomMultiImage32::CellAt(int x, int y) const {
    const int w = CellWidth(), h = CellHeight();
    // Negative points need their own test, since division rounds toward zero and -5 / 100 would
    // land in column 0.
    if (w <= 0 || h <= 0 || x < 0 || y < 0) return -1;
    const int column = x / w, row = y / h;
    if (column >= FRow || row >= FColumn) return -1;
    return row * FRow + column;
}

// Reports the item under the selected cell, and stays silent when no cell is selected or the cell
// has no item.
void TPlmCustomMultiImage32::ScrolledTo() {
    const int64_t index = int64_t(FFirstItem) + FSelectedCell;
    if (FSelectedCell >= 0 && index < GetItemCount()) Fire(OnMultiImageScrollTo, this, int(index));
}

void TPlmCustomMultiImage32::ScrollTo(int index) {
    if (index == FFirstItem || index < 0 || index >= GetItemCount())
        FFirstItem = 0;
    else
        FFirstItem = index;
    ScrolledTo();
    Invalidate();
}

void TPlmCustomMultiImage32::UpdateRangeBar() {
    const int p = PageSize();
    const int count = std::max(0, GetItemCount());
    FBarUpdating = true;
    // the same range is not set again: the bar would paint again for nothing
    const double range = double((int64_t(count) + p - 1) / p);
    if (FRangeBar->Range() != range) FRangeBar->SetRange(range);
    FRangeBar->SetPosition(double(FFirstItem / p));
    FBarUpdating = false;
}

void TPlmCustomMultiImage32::RangeBarChange(TObject*) {
    if (FBarUpdating) return;
    // Rounded after multiplying, so a position between pages counts: 1.5 at 4 a page starts at
    // item 6.
    FFirstItem = ClampToInt(Round(FRangeBar->Position() * PageSize()));
    // The selected cell may have no item on a short page: from item 8 of 10, cell 3 would be item
    // 11, so cell 0 is selected.
    if (int64_t(FFirstItem) + FSelectedCell >= GetItemCount()) FSelectedCell = 0;
    ScrolledTo();
    DoScroll();
    Invalidate();
}

void TPlmCustomMultiImage32::EndUpdate() {
    // Checked first, so that an unpaired call never reaches the base class's count.
    if (UpdateCount() <= 0) throw EAssertionFailed("Unpaired EndUpdate call");
    TPlmCustomPaintBox32::EndUpdate();
}

// Each repaint request also drops the cached viewport, which DoPaintBuffer then takes again.
void TPlmCustomMultiImage32::Invalidate() {
    FCachedValid = false;
    TPlmCustomPaintBox32::Invalidate();
}

void TPlmCustomMultiImage32::DoPaintBuffer() {
    if (!FCachedValid) {
        // An empty client area has nothing to lay cells into: nothing is drawn.
        if (ClientWidth() <= 0 || ClientHeight() <= 0) return;
        FCachedRect = GetViewportRect();
        FCachedValid = true;
    }
    TPlmCustomPaintBox32::DoPaintBuffer();
}

void TPlmCustomMultiImage32::ExecutePaintStage(const TPaintStage& stage, int stageNum) {
    TPlmBitmap32& buffer = Buffer();
    switch (stage.Stage) {
    case PST_CUSTOM: PaintCustomStage(buffer, stageNum); break;
    case PST_CLEAR_BUFFER: PaintClearBufferStage(buffer); break;
    case PST_CLEAR_BACKGND: PaintClearBackgroundStage(buffer); break;
    case PST_DRAW_CELLS: DrawCells(buffer); break;
    case PST_CONTROL_FRAME: PaintControlFrameStage(buffer); break;
    case PST_CELL_FRAME: PaintCellFrameStage(buffer); break;
    default: break;
    }
}

void TPlmCustomMultiImage32::PaintCellFrameStage(TPlmBitmap32& buffer) {
    for (int i = 0, n = VisibleCellCount(); i < n; ++i) {
        buffer.SetStipple({clBlack32, clWhite32});
        const TRect r = GetCellRect(i);
        // The far edges are drawn at Right - 1 and Bottom - 1, the last pixels inside the cell.
        buffer.LineStippled(r.Left, r.Top, r.Right - 1, r.Top);
        buffer.LineStippled(r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
        buffer.LineStippled(r.Right - 1, r.Bottom - 1, r.Left, r.Bottom - 1);
        buffer.LineStippled(r.Left, r.Bottom - 1, r.Left, r.Top);
    }
}

void TPlmCustomMultiImage32::PaintClearBufferStage(TPlmBitmap32& buffer) { buffer.Clear(Color); }

void TPlmCustomMultiImage32::PaintClearBackgroundStage(TPlmBitmap32& buffer) { buffer.Clear(Color); }

void TPlmCustomMultiImage32::PaintControlFrameStage(TPlmBitmap32& buffer) {
    const int w = buffer.Width() - 1, h = buffer.Height() - 1;
    if (w < 0 || h < 0) return;
    buffer.SetStipple({clBlack32, clWhite32});
    buffer.LineStippled(0, 0, w, 0);
    buffer.LineStippled(w, 0, w, h);
    buffer.LineStippled(w, h, 0, h);
    buffer.LineStippled(0, h, 0, 0);
}

void TPlmCustomMultiImage32::PaintCustomStage(TPlmBitmap32& buffer, int stageNum) {
    Fire(OnPaintStage, this, buffer, stageNum);
}

void TPlmCustomMultiImage32::FrameCell(TPlmBitmap32& buffer, int index, TColor32 color) const {
    const TRect r = GetCellRect(index);
    // A negative index, such as -1 for no cell, gives an empty rectangle and no frame.
    if (r.IsEmpty()) return;
    buffer.FrameRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1, color);
}

void TPlmCustomMultiImage32::DrawCells(TPlmBitmap32& buffer) {
    if (!FUseItems || Bitmaps.Count() == 0) return;
    const int n = VisibleCellCount();
    // Bounded by Bitmaps as well, since the visible cells are counted from GetItemCount.
    for (int i = 0; i < n && FFirstItem + i < Bitmaps.Count(); ++i) {
        Bitmaps[FFirstItem + i].Draw(buffer, GetCellRect(i));
        // The frame follows the bitmap so that it stays on top; a cell both selected and hovered
        // shows red.
        if (i == FSelectedCell)
            FrameCell(buffer, i, clRed32);
        else if (i == FHoverCell)
            FrameCell(buffer, i, clYellow32);
    }
}

void TPlmCustomMultiImage32::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    FPressPoint = {x, y};
    // Any button selects the cell under it, but only the left one arms a drag. A press outside the
    // grid selects -1, no cell.
    FCaptured = button == mbLeft;
    FSelectedCell = CellAt(x, y);
    ScrolledTo();
    Invalidate();
    TPlmCustomPaintBox32::MouseDown(button, shift, x, y);
}

void TPlmCustomMultiImage32::MouseMove(TShiftState shift, int x, int y) {
    // The distance from the press must exceed DragThreshold on one axis: with 5, a move of 5
    // pixels is still hovering and 6 starts the drag. The 64-bit difference cannot overflow.
    if (FCaptured && DragEnabled &&
        (std::abs(int64_t(x) - FPressPoint.X) > DragThreshold || std::abs(int64_t(y) - FPressPoint.Y) > DragThreshold)) {
        // The drag takes the mouse over.
        FCaptured = false;
        Ui().BeginDrag(*this);
    } else {
        const int hover = CellAt(x, y);
        // Repaints only when the pointer enters another cell, not on every move.
        if (hover != FHoverCell) {
            FHoverCell = hover;
            Invalidate();
        }
    }
    TPlmCustomPaintBox32::MouseMove(shift, x, y);
}

void TPlmCustomMultiImage32::MouseUp(TMouseButton, TShiftState, int, int) { FCaptured = false; }

void TPlmCustomMultiImage32::Resize() {
    FCachedValid = false;
    PlaceRangeBar();
    UpdateRangeBar();
    TPlmCustomPaintBox32::Resize();
}

void TPlmCustomMultiImage32::PlaceRangeBar() {
    // When the control is narrower than the bar, the viewport has width 0 and the bar takes the
    // whole client width.
    FRangeBar->SetBounds(int(GetViewportRect().Right), 0, std::min(BarWidth(), ClientWidth()), ClientHeight());
}

} // namespace vistrel
