/*
 * Ties one TCustomDicomImage to Qt. The constructor hooks the pane's cursor callback and binds its
 * cine timer, hint and magnifier; from then on drag events are translated to the pane's
 * coordinates and passed to it. Pane and widget can go in either order, so later code reaches the
 * pane through Pane(), which answers nullptr once Core() does.
 */
#include "dicom/view/qt/DicomViewWidget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPixmap>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtInput.h"

namespace vistrel {

QCursor QtCursor(TCursor cursor) {
    // The table is searched before the built-in numbers, so a picture stored under crCross
    // replaces Qt's cross. An entry without a picture, or one that fails to load, falls through to
    // the switch.
    auto it = ScreenCursors().find(cursor);
    if (it != ScreenCursors().end() && it->second.Xpm) {
        QPixmap picture(it->second.Xpm);
        if (!picture.isNull()) return QCursor(picture, it->second.HotX, it->second.HotY);
    }
    switch (cursor) {
    case crNone: return QCursor(Qt::BlankCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crSizeNESW: return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS: return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE: return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE: return QCursor(Qt::SizeHorCursor);
    case crUpArrow: return QCursor(Qt::UpArrowCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crDrag:
    case crMultiDrag: return QCursor(Qt::DragCopyCursor);
    case crNoDrop: return QCursor(Qt::ForbiddenCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crSizeAll: return QCursor(Qt::SizeAllCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

TDicomViewWidget::TDicomViewWidget(TCustomDicomImage& pane, QWidget* parent)
    : TControlWidget(pane, parent), pane_(&pane) {
    setAcceptDrops(true);
    pane.OnCursorChange = [this](TObject*, TCursor cursor) { setCursor(QtCursor(cursor)); };
    // The callback reports later changes only; the cursor the pane has now is set here.
    setCursor(QtCursor(pane.Cursor()));
    cineTimer_ = std::make_unique<TQtTimerBinding>(pane.CineTimer(), this);
    hintWidget_ = std::make_unique<TFloatingToolWidget>(pane.Hint(), this);
    magnifierWidget_ = std::make_unique<TFloatingToolWidget>(pane.Magnifier(), this);
}

TDicomViewWidget::~TDicomViewWidget() {
    // The helpers go while the widget is still whole. The pane may already be gone, so its
    // callback is cleared only if Pane() finds it.
    magnifierWidget_.reset();
    hintWidget_.reset();
    cineTimer_.reset();
    if (TCustomDicomImage* pane = Pane()) pane->OnCursorChange = nullptr;
}

void TDicomViewWidget::ControlDestroyed() {
    // The binding lets go of the pane's timer before the base class handles the loss of the pane.
    if (cineTimer_) cineTimer_->Forget();
    TControlWidget::ControlDestroyed();
}

TCustomDicomImage* TDicomViewWidget::Pane() const { return Core() ? pane_ : nullptr; }

bool TDicomViewWidget::event(QEvent* event) {
    // the pane's keys reach keyPressEvent instead of a menu shortcut
    if (event->type() == QEvent::ShortcutOverride && Pane()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt sends ShortcutOverride before it tries shortcuts; accepting it makes the key arrive
        // as an ordinary key press. Other keys go on to the base class.
        if (TCustomDicomImage::WantSpecialKey(KeyFromQt(*key))) {
            event->accept();
            return true;
        }
    }
    return TControlWidget::event(event);
}

bool TDicomViewWidget::AskDragOver(QDropEvent& event) {
    TCustomDicomImage* pane = Pane();
    if (!pane || !event.mimeData() || !event.mimeData()->hasFormat(DragMimeType)) return false;
    const TPoint p = PointFromQt(event.position());
    const TPoint origin = pane->ClientOrigin();
    bool accept = false;
    // The pane is asked relative to its client origin: a point at 110,45 with the origin at 10,5
    // becomes 100,40. accept starts false, so a DragOver that leaves it alone refuses.
    GuardedSilent([&] { pane->DragOver(Ui().DragSource(), p.X - origin.X, p.Y - origin.Y, accept); });
    return accept;
}

void TDicomViewWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (AskDragOver(*event)) event->acceptProposedAction();
    else event->ignore();
}

void TDicomViewWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (AskDragOver(*event)) event->acceptProposedAction();
    else event->ignore();
}

void TDicomViewWidget::dropEvent(QDropEvent* event) {
    if (!AskDragOver(*event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    TCustomDicomImage* pane = Pane();
    const TPoint p = PointFromQt(event->position());
    const TPoint origin = pane->ClientOrigin();
    Guarded([&] { pane->DragDrop(Ui().DragSource(), p.X - origin.X, p.Y - origin.Y); });
}

} // namespace vistrel
