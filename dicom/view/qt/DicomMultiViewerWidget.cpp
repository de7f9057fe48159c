/*
 * Keeps one pane widget per pane of a TDicomMultiViewer and copies the grid's scroll bar record to
 * a disabled bar. Bind hooks the grid's callbacks; after that, changes flow from grid to widgets,
 * SyncViews matching the widget list and SyncScrollBar the bar. Removed panes and widgets are
 * parked in two lists and freed later from a timer, because the handler that removed them may
 * still be running. Drags go the other way, from Qt to the grid's DragOver and DragDrop.
 */
#include "dicom/view/qt/DicomMultiViewerWidget.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/IndicatorScrollBar.h"
#include "dicom/view/qt/QtInput.h"

namespace vistrel {

namespace {

// A zero timer also fires inside the event loop of a dialog or popup menu that a handler
// of a freed pane opened; freeing then waits for the loop to end.
constexpr int FreeRetryMs = 50;

bool NestedLoopOpen() { return QApplication::activeModalWidget() || QApplication::activePopupWidget(); }

} // namespace

TDicomMultiViewerWidget::TDicomMultiViewerWidget(QWidget* parent)
    : TControlWidget(*FGrid, parent), FScrollBar(std::make_unique<TIndicatorScrollBar>(Qt::Vertical, this)) {
    Bind();
}

TDicomMultiViewerWidget::TDicomMultiViewerWidget(TDicomMultiViewer& grid, QWidget* parent)
    : TDicomMultiViewerOwner(grid), TControlWidget(*FGrid, parent),
      FScrollBar(std::make_unique<TIndicatorScrollBar>(Qt::Vertical, this)) {
    Bind();
}

// Both constructors end here. A grid passed in may already hold panes that no callback has
// reported, so the two syncs at the end take over its present state.
void TDicomMultiViewerWidget::Bind() {
    setAcceptDrops(true);
    // an indicator only
    FScrollBar->setEnabled(false);
    FScrollBar->setFocusPolicy(Qt::NoFocus);
    FScrollBar->hide();
    FGrid->OnViewsChanged = [this](TObject*) { SyncViews(); };
    FGrid->OnScrollBarChanged = [this](TObject*) { SyncScrollBar(); };
    FGrid->OnViewFreed = [this](TObject*, std::unique_ptr<TCustomDicomImage>& pane) {
        FGonePanes.push_back(std::move(pane));
        // One timer serves a whole batch: four panes removed in one handler are parked together
        // and queue one call. The flag stays set while FreeGoneWhenSafe keeps retrying.
        if (!FFreeQueued) {
            FFreeQueued = true;
            QTimer::singleShot(0, this, [this] { FreeGoneWhenSafe(); });
        }
    };
    SyncViews();
    SyncScrollBar();
}

// The pane widgets go before the panes, the panes before an owned grid.
TDicomMultiViewerWidget::~TDicomMultiViewerWidget() {
    // Unhooked first: a grid owned elsewhere lives on and would otherwise call into a destroyed
    // widget.
    FGrid->OnViewsChanged = nullptr;
    FGrid->OnScrollBarChanged = nullptr;
    FGrid->OnViewFreed = nullptr;
    FViewWidgets.clear();
    FreeGone();
    FScrollBar.reset();
}

TDicomViewWidget* TDicomMultiViewerWidget::ViewWidget(int index) const {
    return index >= 0 && index < int(FViewWidgets.size()) ? FViewWidgets[size_t(index)].get() : nullptr;
}

void TDicomMultiViewerWidget::SyncViews() {
    const int count = FGrid->GetViewCount();
    // panes are only appended and taken from the end
    while (int(FViewWidgets.size()) > count ||
           (!FViewWidgets.empty() && FViewWidgets.back()->Pane() != FGrid->GetView(int(FViewWidgets.size()) - 1))) {
        // With 4 widgets and a count of 2, the last two are parked. They stay alive until
        // FreeGone, so they are hidden at once.
        FViewWidgets.back()->hide();
        FGoneWidgets.push_back(std::move(FViewWidgets.back()));
        FViewWidgets.pop_back();
    }
    for (int i = int(FViewWidgets.size()); i < count; ++i) {
        auto widget = std::make_unique<TDicomViewWidget>(*FGrid->GetView(i), this);
        widget->show();
        FViewWidgets.push_back(std::move(widget));
    }
    // New children stack above their older siblings, so the bar is lifted over them again.
    FScrollBar->raise();
}

bool TDicomMultiViewerWidget::AskDragOver(QDropEvent& event) {
    if (!event.mimeData() || !event.mimeData()->hasFormat(DragMimeType)) return false;
    const TPoint p = PointFromQt(event.position());
    bool accept = false;
    GuardedSilent([&] { FGrid->DragOver(Ui().DragSource(), p.X, p.Y, accept); });
    return accept;
}

void TDicomMultiViewerWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (AskDragOver(*event)) event->acceptProposedAction();
    else event->ignore();
}

void TDicomMultiViewerWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (AskDragOver(*event)) event->acceptProposedAction();
    else event->ignore();
}

void TDicomMultiViewerWidget::dropEvent(QDropEvent* event) {
    if (!AskDragOver(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const TPoint p = PointFromQt(event->position());
    Guarded([&] { FGrid->DragDrop(Ui().DragSource(), p.X, p.Y); });
}

void TDicomMultiViewerWidget::SyncScrollBar() {
    const TGridScrollBar& bar = FGrid->ScrollBar();
    FScrollBar->setGeometry(bar.Left, bar.Top, TGridScrollBar::Width, bar.Height);
    // Range before value, as Qt clamps the value to the range: going from 0..3 to 0..9 with
    // position 7, the other order would stop at 3.
    FScrollBar->setRange(bar.Min, bar.Max);
    FScrollBar->setPageStep(bar.PageSize);
    FScrollBar->setValue(bar.Position);
    FScrollBar->setEnabled(false);
    FScrollBar->setVisible(bar.Visible);
}

void TDicomMultiViewerWidget::FreeGoneWhenSafe() {
    if (NestedLoopOpen()) QTimer::singleShot(FreeRetryMs, this, [this] { FreeGoneWhenSafe(); });
    else FreeGone();
}

void TDicomMultiViewerWidget::FreeGone() {
    FFreeQueued = false;
    // Widgets first, since a pane widget's destructor still reaches into its pane.
    FGoneWidgets.clear();
    FGonePanes.clear();
}

} // namespace vistrel
