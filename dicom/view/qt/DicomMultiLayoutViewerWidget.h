#pragma once
// The split layout's widget: owns the layout core and mirrors its tree, one widget per node,
// splitter and leaf grid at the core's bounds. Controls that leave the tree are handed to
// the widget and freed, after their widgets, once the event that removed them is over.
#include <QScrollBar>
#include <map>
#include <memory>
#include <vector>

#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/qt/ControlWidget.h"
#include "dicom/view/qt/DicomViewWidget.h"

namespace vistrel {

// A leaf grid of the layout (the layout owns the grid): a pane widget at every pane's
// bounds and the position indicator at the right edge.
class TLayoutGridWidget : public TControlWidget {
public:
    TLayoutGridWidget(TDicomMultiViewer& grid, QWidget* parent);
    ~TLayoutGridWidget() override;

    TDicomMultiViewer& Grid() { return grid_; }
    // The widget of pane index; nullptr outside the grid.
    TDicomViewWidget* ViewWidget(int index) const;
    QScrollBar& ScrollBarWidget() { return *scrollBar_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool AskDragOver(QDropEvent& event);
    void SyncViews();
    void SyncScrollBar();
    void FreeGoneWhenSafe();
    void FreeGone();

    TDicomMultiViewer& grid_;
    std::vector<std::unique_ptr<TDicomViewWidget>> viewWidgets_;
    std::unique_ptr<QScrollBar> scrollBar_;
    std::vector<std::unique_ptr<TDicomViewWidget>> goneWidgets_;
    std::vector<std::unique_ptr<TCustomDicomImage>> gonePanes_;
    bool freeQueued_ = false;
};

// Made before the widget base, so the base can take the core.
struct TDicomMultiLayoutViewerOwner {
    std::unique_ptr<TDicomMultiLayoutViewer> FLayout = std::make_unique<TDicomMultiLayoutViewer>();
};

class TDicomMultiLayoutViewerWidget : private TDicomMultiLayoutViewerOwner, public TControlWidget {
public:
    explicit TDicomMultiLayoutViewerWidget(QWidget* parent = nullptr);
    ~TDicomMultiLayoutViewerWidget() override;

    TDicomMultiLayoutViewer& Layout() { return *FLayout; }
    // The widget of a node, splitter or grid in the tree (this for the root); nullptr when
    // there is none.
    TControlWidget* WidgetOf(const TCustomControl* control) const;
    // The widget of a leaf grid.
    TLayoutGridWidget* GridWidget(const TDicomMultiViewer* grid) const;

private:
    void SyncTree();
    void SyncNode(TDicomMultiLayoutViewer& node, QWidget& widget);
    QWidget& Ensure(TCustomControl& control, QWidget& parent);
    void TakeFreed(std::unique_ptr<TCustomControl>& control);
    // Frees what left the tree once no handler of the layout and no nested event loop (a
    // dialog, a popup menu) may still be running on it; else tries again a little later.
    void FreeGoneWhenSafe();
    void FreeGone();

    // Widgets of the tree's controls; each is owned by its Qt parent.
    std::map<const TCustomControl*, TControlWidget*> FWidgets;
    std::vector<std::unique_ptr<QWidget>> FGoneWidgets;
    std::vector<std::unique_ptr<TCustomControl>> FGoneControls;
    bool FFreeQueued = false;
};

} // namespace vistrel
