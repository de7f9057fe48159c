#pragma once
// A paint box showing a scrollable grid of cells: Row cells across, Column cells down,
// with a vertical range bar at the right edge, a selected and a hovered cell, and a
// collection of bitmap items drawn in item mode. Cell i counts from the first shown item.
#include <functional>
#include <memory>

#include "platform/graphics/DCM32.h"
#include "platform/graphics/PaintBox32.h"
#include "platform/graphics/RangeBar.h"

namespace vistrel {

VISTREL_EXCEPTION(EAssertionFailed, Exception);

using TMultiImageScrollToEvent = std::function<void(TObject* sender, int index)>;

// The strip's stage kinds are numbered 1 to 7: custom, clear buffer, clear background,
// cells, none, control frame, cell frame, i.e. the paint box's kind + 1.
constexpr TPaintStageKind PST_DRAW_CELLS = PST_DRAW_BITMAP;
constexpr TPaintStageKind PST_NONE = PST_DRAW_LAYERS;
constexpr TPaintStageKind PST_CELL_FRAME = PST_BITMAP_FRAME;
constexpr int StageKindNumber(TPaintStageKind kind) { return int(kind) + 1; }

class TPlmCustomMultiImage32 : public TPlmCustomPaintBox32 {
public:
    // A drag begins once a captured left move is more than this far from the press.
    static constexpr int DragThreshold = 20;

    TPlmCustomMultiImage32();
    ~TPlmCustomMultiImage32() override;

    int Row() const { return FRow; }
    int Column() const { return FColumn; }
    // Store, back to the first item, range bar at 0, Changed. 0 or less: no cells.
    virtual void SetGrid(int row, int column);
    void SetRow(int value) { SetGrid(value, FColumn); }
    void SetColumn(int value) { SetGrid(FRow, value); }

    TPlmBitmap32Collection<TPlmBitmap32ExItem> Bitmaps;
    bool DragEnabled = false;

    int FirstItem() const { return FFirstItem; }
    int SelectedCell() const { return FSelectedCell; }
    int HoverCell() const { return FHoverCell; }
    TPoint PressPoint() const { return FPressPoint; }

    // 0 takes the system's scroll-bar size.
    int BarWidth() const { return FBarWidth > 0 ? FBarWidth : SystemScrollBarSize; }
    void SetBarWidth(int value);
    TRangeBar& RangeBar() { return *FRangeBar; }

    bool UseItems() const { return FUseItems; }
    virtual void SetUseItems(bool value);

    // Items per range-bar step: Row x Column, or FPageSize when not by screen; at least 1.
    int PageSize() const;
    // Client rectangle less the range bar at the right.
    TRect GetViewportRect() const;
    // Cell size: viewport width div Row, height div Column (0 when there are no cells).
    int CellWidth() const;
    int CellHeight() const;
    // Cell Index from the viewport's origin.
    TRect GetCellRect(int index) const;
    // Cells shown: min(items after the first, Row x Column); 0 with zero-sized cells.
    int VisibleCellCount();
    // The cell under a client point; -1 outside the cells.
    int CellAt(int x, int y) const;

    // Index equal to the first item, negative or past the last: back to 0.
    virtual void ScrollTo(int index);
    virtual void RangeBarChange(TObject* sender);
    virtual int GetItemCount() { return Bitmaps.Count(); }
    virtual void UpdateRangeBar();

    void BeginUpdate() { TPlmCustomPaintBox32::BeginUpdate(); }
    // Raises "Unpaired EndUpdate call" without a BeginUpdate.
    void EndUpdate();

    const TPaintStage& GetStage(int index) const { return PaintStages[index]; }
    void InitDefaultStages() override;

    void Invalidate() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

    TMultiImageScrollToEvent OnMultiImageScrollTo;
    TNotifyEvent OnScroll;

protected:
    virtual void DoInitStages() { Fire(OnInitStages, this); }
    virtual void DoScroll() { Fire(OnScroll, this); }
    // OnMultiImageScrollTo(first + selected) when that is an item.
    void ScrolledTo();

    // The stage painters.
    virtual void PaintCellFrameStage(TPlmBitmap32& buffer);
    virtual void PaintClearBufferStage(TPlmBitmap32& buffer);
    virtual void PaintClearBackgroundStage(TPlmBitmap32& buffer);
    virtual void PaintControlFrameStage(TPlmBitmap32& buffer);
    virtual void PaintCustomStage(TPlmBitmap32& buffer, int stageNum);
    // Item mode: the items, the selected frame in red, else the hovered one in yellow.
    virtual void DrawCells(TPlmBitmap32& buffer);

    void DoPaintBuffer() override;
    void ExecutePaintStage(const TPaintStage& stage, int stageNum) override;
    void Resize() override;

    // The outer pixels one pixel inside cell index.
    void FrameCell(TPlmBitmap32& buffer, int index, TColor32 color) const;

    int FColumn = 1;
    int FRow = 1;
    bool FPageByScreen = true;
    int FPageSize = 0;
    int FHoverCell = -1;
    int FFirstItem = 0;
    int FSelectedCell = -1;
    int FBarWidth = 0;
    bool FUseItems = false;
    // The viewport the last paint laid the cells into; rebuilt after each invalidation.
    bool FCachedValid = false;
    TRect FCachedRect;
    TPoint FPressPoint;
    bool FCaptured = false;
    bool FBarUpdating = false;
    std::unique_ptr<TRangeBar> FRangeBar;

private:
    void PlaceRangeBar();
};

} // namespace vistrel
