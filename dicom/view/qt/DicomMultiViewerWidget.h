#pragma once
// The pane grid's widget: owns its core, shows every pane in a pane widget at the pane's
// bounds and the core's position indicator as a disabled scroll bar at the right edge.
// Drags of our own mime type over a pane are the pane widget's; over the rest of the
// grid they are asked of the grid's own DragOver.
#include <QScrollBar>
#include <memory>
#include <vector>

#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/qt/ControlWidget.h"
#include "dicom/view/qt/DicomViewWidget.h"

namespace vistrel {

// Made before the widget base, so the base can take the core.
struct TDicomMultiViewerOwner {
    std::unique_ptr<TDicomMultiViewer> FGrid = std::make_unique<TDicomMultiViewer>();
};

class TDicomMultiViewerWidget : private TDicomMultiViewerOwner, public TControlWidget {
public:
    explicit TDicomMultiViewerWidget(QWidget* parent = nullptr);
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
    // The grid's DragOver at the event's point; false for other drags.
    bool AskDragOver(QDropEvent& event);
    void SyncViews();
    void SyncScrollBar();
    // Panes and widgets that left the grid, freed after the event that removed them.
    void FreeGone();

    std::vector<std::unique_ptr<TDicomViewWidget>> FViewWidgets;
    std::unique_ptr<QScrollBar> FScrollBar;
    std::vector<std::unique_ptr<TDicomViewWidget>> FGoneWidgets;
    std::vector<std::unique_ptr<TCustomDicomImage>> FGonePanes;
    bool FFreeQueued = false;
};

} // namespace vistrel
