#pragma once
// The pane grid's widget: shows every pane of its grid in a pane widget at the pane's
// bounds and the grid's position indicator as a disabled scroll bar at the right edge.
// Drags of our own mime type over a pane are the pane widget's; over the rest of the
// grid they are asked of the grid's own DragOver. The widget either owns its grid or
// shows one that another control owns (a leaf of the split layout).
#include <QScrollBar>
#include <memory>
#include <vector>

#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/qt/ControlWidget.h"
#include "dicom/view/qt/DicomViewWidget.h"

namespace vistrel {

// Made before the widget base, so the base can take the grid.
struct TDicomMultiViewerOwner {
    TDicomMultiViewerOwner() : FOwnGrid(std::make_unique<TDicomMultiViewer>()), FGrid(FOwnGrid.get()) {}
    explicit TDicomMultiViewerOwner(TDicomMultiViewer& grid) : FGrid(&grid) {}

    // Null over a grid that another control owns.
    std::unique_ptr<TDicomMultiViewer> FOwnGrid;
    TDicomMultiViewer* FGrid;
};

class TDicomMultiViewerWidget : private TDicomMultiViewerOwner, public TControlWidget {
public:
    // Over a grid of its own.
    explicit TDicomMultiViewerWidget(QWidget* parent = nullptr);
    // Over a grid it does not own, which must outlive the widget.
    TDicomMultiViewerWidget(TDicomMultiViewer& grid, QWidget* parent);
    ~TDicomMultiViewerWidget() override;

    TDicomMultiViewer& Grid() { return *FGrid; }
    // The widget of pane index; nullptr outside the grid.
    TDicomViewWidget* ViewWidget(int index) const;
    QScrollBar& ScrollBarWidget() { return *FScrollBar; }

    static constexpr const char* DragMimeType = TDicomViewWidget::DragMimeType;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Bind();
    // The grid's DragOver at the event's point; false for other drags.
    bool AskDragOver(QDropEvent& event);
    void SyncViews();
    void SyncScrollBar();
    // Panes and widgets that left the grid are freed after the event that removed them,
    // and only once no dialog or popup menu (opened by one of their handlers) is open.
    void FreeGoneWhenSafe();
    void FreeGone();

    std::vector<std::unique_ptr<TDicomViewWidget>> FViewWidgets;
    std::unique_ptr<QScrollBar> FScrollBar;
    std::vector<std::unique_ptr<TDicomViewWidget>> FGoneWidgets;
    std::vector<std::unique_ptr<TCustomDicomImage>> FGonePanes;
    bool FFreeQueued = false;
};

} // namespace vistrel
