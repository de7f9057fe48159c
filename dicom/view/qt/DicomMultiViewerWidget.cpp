#include "dicom/view/qt/DicomMultiViewerWidget.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

#include "dicom/view/UiGuard.h"

namespace vistrel {

TDicomMultiViewerWidget::TDicomMultiViewerWidget(QWidget* parent)
    : TControlWidget(*FGrid, parent), FScrollBar(std::make_unique<QScrollBar>(Qt::Vertical, this)) {
    // an indicator only
    FScrollBar->setEnabled(false);
    FScrollBar->setFocusPolicy(Qt::NoFocus);
    FScrollBar->hide();
    FGrid->OnViewsChanged = [this](TObject*) { SyncViews(); };
    FGrid->OnScrollBarChanged = [this](TObject*) { SyncScrollBar(); };
    FGrid->OnViewFreed = [this](TObject*, std::unique_ptr<TCustomDicomImage>& pane) {
        FGonePanes.push_back(std::move(pane));
        if (!FFreeQueued) {
            FFreeQueued = true;
            QTimer::singleShot(0, this, [this] { FreeGone(); });
        }
    };
    SyncViews();
    SyncScrollBar();
}

// The pane widgets go before the panes, the panes before the core.
TDicomMultiViewerWidget::~TDicomMultiViewerWidget() {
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
        FViewWidgets.back()->hide();
        FGoneWidgets.push_back(std::move(FViewWidgets.back()));
        FViewWidgets.pop_back();
    }
    for (int i = int(FViewWidgets.size()); i < count; ++i) {
        auto widget = std::make_unique<TDicomViewWidget>(*FGrid->GetView(i), this);
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
        widget->show();
        FViewWidgets.push_back(std::move(widget));
    }
    FScrollBar->raise();
}

bool TDicomMultiViewerWidget::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return TControlWidget::eventFilter(watched, event);
    auto* widget = dynamic_cast<TDicomViewWidget*>(watched);
    TCustomDicomImage* pane = widget ? widget->Pane() : nullptr;
    auto* drop = static_cast<QDropEvent*>(event);
    if (!pane || !drop->mimeData() || !drop->mimeData()->hasFormat(DragMimeType)) {
        event->ignore();
        return true;
    }
    bool accepted = false;
    if (type == QEvent::Drop) {
        accepted = FGrid->ViewDragOver(*pane, Ui().DragSource());
        if (accepted) Guarded([&] { FGrid->ViewDragDrop(*pane, Ui().DragSource()); });
    } else {
        GuardedSilent([&] { accepted = FGrid->ViewDragOver(*pane, Ui().DragSource()); });
    }
    if (accepted) drop->acceptProposedAction();
    else drop->ignore();
    return true;
}

void TDicomMultiViewerWidget::SyncScrollBar() {
    const TGridScrollBar& bar = FGrid->ScrollBar();
    FScrollBar->setGeometry(bar.Left, bar.Top, TGridScrollBar::Width, bar.Height);
    FScrollBar->setRange(bar.Min, bar.Max);
    FScrollBar->setPageStep(bar.PageSize);
    FScrollBar->setValue(bar.Position);
    FScrollBar->setEnabled(false);
    FScrollBar->setVisible(bar.Visible);
}

void TDicomMultiViewerWidget::FreeGone() {
    FFreeQueued = false;
    FGoneWidgets.clear();
    FGonePanes.clear();
}

} // namespace vistrel
