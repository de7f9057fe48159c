#pragma once
// The pane grid's widget: owns its core, shows every pane in a pane widget at the pane's
// bounds and the core's position indicator as a disabled scroll bar at the right edge.
// Drags of our own mime type over a pane widget are asked of the grid.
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

    // The in-process drag's mime type (the source is the UI services' DragSource()).
    static constexpr const char* DragMimeType = "application/x-vistrel-object";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
