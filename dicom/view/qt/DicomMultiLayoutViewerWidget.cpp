#include "dicom/view/qt/DicomMultiLayoutViewerWidget.h"

#include <QApplication>
#include <QTimer>

namespace vistrel {

namespace {

// A zero timer also fires inside the event loop of a dialog or popup menu that a handler
// of a freed control opened; freeing then waits for the loop to end.
constexpr int FreeRetryMs = 50;

bool NestedLoopOpen() { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); }

} // namespace

// Layout --------------------------------------------------------------------------------

TDicomMultiLayoutViewerWidget::TDicomMultiLayoutViewerWidget(QWidget* parent) : TControlWidget(*FLayout, parent) {
    FLayout->OnLayoutChanged = [this](TObject*) { SyncTree(); };
    FLayout->OnControlFreed = [this](TObject*, std::unique_ptr<TCustomControl>& control) { TakeFreed(control); };
    SyncTree();
}

// The tree's widgets go with this one (they are its Qt children), before the cores.
TDicomMultiLayoutViewerWidget::~TDicomMultiLayoutViewerWidget() {
    FLayout->OnLayoutChanged = nullptr;
    FLayout->OnControlFreed = nullptr;
    FreeGone();
}

TControlWidget* TDicomMultiLayoutViewerWidget::WidgetOf(const TCustomControl* control) const {
    if (control == FLayout.get()) return const_cast<TDicomMultiLayoutViewerWidget*>(this);
    auto it = FWidgets.find(control);
    return it == FWidgets.end() ? nullptr : it->second;
}

TLayoutGridWidget* TDicomMultiLayoutViewerWidget::GridWidget(const TDicomMultiViewer* grid) const {
    return dynamic_cast<TLayoutGridWidget*>(WidgetOf(grid));
}

void TDicomMultiLayoutViewerWidget::SyncTree() { SyncNode(*FLayout, *this); }

// Later widgets lie over earlier ones: a node's children over its old grid.
void TDicomMultiLayoutViewerWidget::SyncNode(TDicomMultiLayoutViewer& node, QWidget& widget) {
    if (node.Viewer()) Ensure(*node.Viewer(), widget);
    if (!node.IsSplit()) return;
    QWidget& first = Ensure(*node.First(), widget);
    QWidget& splitter = Ensure(*node.Splitter(), widget);
    QWidget& second = Ensure(*node.Second(), widget);
    first.raise();
    splitter.raise();
    second.raise();
    SyncNode(*node.First(), first);
    SyncNode(*node.Second(), second);
}

QWidget& TDicomMultiLayoutViewerWidget::Ensure(TCustomControl& control, QWidget& parent) {
    if (TControlWidget* widget = WidgetOf(&control)) return *widget;
    // owned by its Qt parent
    TControlWidget* widget = nullptr;
    if (auto* grid = dynamic_cast<TDicomMultiViewer*>(&control)) {
        widget = new TLayoutGridWidget(*grid, &parent);
    } else {
        widget = new TControlWidget(control, &parent);
        if (auto* splitter = dynamic_cast<TDicomSplites*>(&control))
            widget->setCursor(splitter->IsHorizontal() ? Qt::SplitVCursor : Qt::SplitHCursor);
    }
    FWidgets[&control] = widget;
    return *widget;
}

void TDicomMultiLayoutViewerWidget::TakeFreed(std::unique_ptr<TCustomControl>& control) {
    // the control and everything below it leave the map; the top widget takes its Qt
    // children along
    TControlWidget* top = WidgetOf(control.get());
    std::vector<TCustomControl*> stack{control.get()};
    while (!stack.empty()) {
        TCustomControl* c = stack.back();
        stack.pop_back();
        FWidgets.erase(c);
        if (auto* node = dynamic_cast<TDicomMultiLayoutViewer*>(c)) {
            for (TCustomControl* child : {static_cast<TCustomControl*>(node->Viewer()),
                                          static_cast<TCustomControl*>(node->First()),
                                          static_cast<TCustomControl*>(node->Splitter()),
                                          static_cast<TCustomControl*>(node->Second())})
                if (child) stack.push_back(child);
        }
    }
    if (top) {
        top->hide();
        top->setParent(nullptr);
        FGoneWidgets.emplace_back(top);
    }
    FGoneControls.push_back(std::move(control));
    if (!FFreeQueued) {
        FFreeQueued = true;
        QTimer::singleShot(0, this, [this] { FreeGoneWhenSafe(); });
    }
}

void TDicomMultiLayoutViewerWidget::FreeGoneWhenSafe() {
    if (FLayout->HandlerRunning() || NestedLoopOpen())
        QTimer::singleShot(FreeRetryMs, this, [this] { FreeGoneWhenSafe(); });
    else
        FreeGone();
}

void TDicomMultiLayoutViewerWidget::FreeGone() {
    FFreeQueued = false;
    FGoneWidgets.clear();
    FGoneControls.clear();
}

} // namespace vistrel
