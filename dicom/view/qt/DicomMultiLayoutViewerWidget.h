#pragma once
// The split layout's widget: owns the layout core and mirrors its tree, one widget per node,
// splitter and leaf grid at the core's bounds. Controls that leave the tree are handed to
// the widget and freed, after their widgets, once the event that removed them is over.
#include <map>
#include <memory>
#include <vector>

#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/qt/ControlWidget.h"
#include "dicom/view/qt/DicomMultiViewerWidget.h"

namespace vistrel {

// A leaf grid of the layout (the layout owns the grid).
class TLayoutGridWidget : public TDicomMultiViewerWidget {
public:
    TLayoutGridWidget(TDicomMultiViewer& grid, QWidget* parent) : TDicomMultiViewerWidget(grid, parent) {}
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
