/*
 * Translates between Qt and a control core. Qt events become shift states, buttons, key codes and
 * client coordinates and go to the core inside Guarded; the core's host calls come back as
 * updates, repaints, geometry and visibility changes. Geometry flows both ways, and syncing_ keeps
 * one direction from setting off the other. The core is borrowed and core_ turns null in
 * ControlDestroyed, so handlers test it, and test it again where an earlier call in the same event
 * may have freed the core.
 */
#include "dicom/view/qt/ControlWidget.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtInput.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

TControlWidget::TControlWidget(TCustomControl& core, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), core_(&core) {
    // Without tracking, Qt sends move events only while a button is held, and the core would miss
    // hovering.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(core.TabStop ? Qt::StrongFocus : Qt::NoFocus);
    core_->SetHost(this);
    BoundsChanged();
    // Windows wait for the caller's show(); hidden cores stay hidden.
    if (!core_->Visible()) hide();
    else if (!isWindow()) show();
}

TControlWidget::~TControlWidget() {
    // A core that outlives the widget must drop its host pointer, or it would call into a
    // destroyed object.
    if (core_) core_->SetHost(nullptr);
}

void TControlWidget::InvalidateControl() { update(); }

// Unlike update(), which queues and merges paints, repaint() runs paintEvent before it returns.
void TControlWidget::RepaintControl() {
    if (isVisible()) repaint();
}

void TControlWidget::BoundsChanged() {
    if (!core_ || syncing_) return;
    QRect r(core_->Left(), core_->Top(), core_->Width(), core_->Height());
    if (geometry() == r) return;
    // setGeometry can send move and resize events at once; the flag keeps SyncCoreBounds from
    // writing the same bounds back into the core.
    syncing_ = true;
    setGeometry(r);
    syncing_ = false;
}

void TControlWidget::VisibleChanged() {
    if (core_) setVisible(core_->Visible());
}

// Client points count from the core's ClientOrigin, not from the widget's corner. With an origin
// of (2, 2), client point (10, 5) is widget point (12, 7); ToClient subtracts the same origin.
TPoint TControlWidget::ClientToScreen(TPoint p) {
    TPoint o = core_ ? core_->ClientOrigin() : TPoint{};
    QPoint g = mapToGlobal(QPoint(p.X + o.X, p.Y + o.Y));
    return {g.x(), g.y()};
}

void TControlWidget::ControlDestroyed() { core_ = nullptr; }

TPoint TControlWidget::ToClient(const QPointF& p) const {
    TPoint q = PointFromQt(p);
    TPoint o = core_ ? core_->ClientOrigin() : TPoint{};
    return {q.X - o.X, q.Y - o.Y};
}

void TControlWidget::SyncCoreBounds() {
    if (!core_ || syncing_) return;
    syncing_ = true;
    QRect g = geometry();
    Guarded([&] { core_->SetBounds(g.x(), g.y(), g.width(), g.height()); });
    syncing_ = false;
}

void TControlWidget::paintEvent(QPaintEvent*) {
    if (!core_) return;
    Guarded([&] {
        const TPlmBitmap32& picture = core_->PaintWindow();
        if (picture.Empty()) return;
        // The image wraps the picture's pixels without copying them, at four bytes a pixel with no
        // row padding, so it must not outlive this paint.
        QImage image(reinterpret_cast<const uchar*>(picture.Bits()), picture.Width(), picture.Height(),
                     qsizetype(picture.Width()) * 4, QImage::Format_RGB32);
        image.setDevicePixelRatio(1);
        QPainter painter(this);
        painter.drawImage(0, 0, image);
    });
}

void TControlWidget::mousePressEvent(QMouseEvent* event) {
    event->accept();
    TMouseButton button;
    if (!core_ || !MouseButtonFromQt(event->button(), button)) return;
    TPoint p = ToClient(event->position());
    TShiftState shift = ShiftFromQt(event->modifiers(), event->buttons());
    Guarded([&] { core_->MouseDown(button, shift, p.X, p.Y); });
}

void TControlWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    TMouseButton button;
    if (!core_ || !MouseButtonFromQt(event->button(), button)) return;
    TPoint p = ToClient(event->position());
    TShiftState shift = ShiftFromQt(event->modifiers(), event->buttons()) | ssDouble;
    // The platform's order: the double click first, then the press.
    if (button == mbLeft) Guarded([&] { core_->DblClick(); });
    // DblClick may have destroyed the core, so core_ is read again here.
    if (core_) Guarded([&] { core_->MouseDown(button, shift, p.X, p.Y); });
}

void TControlWidget::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!core_) return;
    TPoint p = ToClient(event->position());
    TShiftState shift = ShiftFromQt(event->modifiers(), event->buttons());
    Guarded([&] { core_->MouseMove(shift, p.X, p.Y); });
}

void TControlWidget::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    TMouseButton button;
    if (!core_ || !MouseButtonFromQt(event->button(), button)) return;
    TPoint p = ToClient(event->position());
    TShiftState shift = ShiftFromQt(event->modifiers(), event->buttons());
    Guarded([&] { core_->MouseUp(button, shift, p.X, p.Y); });
}

void TControlWidget::wheelEvent(QWheelEvent* event) {
    if (!core_) return event->ignore();
    TPoint p = ToClient(event->position());
    TShiftState shift = ShiftFromQt(event->modifiers(), event->buttons());
    int delta = event->angleDelta().y();
    // Stays true if MouseWheel fails before returning; a false result passes the wheel on to the
    // parent widget.
    bool handled = true;
    Guarded([&] { handled = core_->MouseWheel(shift, delta, p); });
    event->setAccepted(handled);
}

void TControlWidget::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (!core_) return;
    TKeyCode key = KeyFromQt(*event);
    TShiftState shift = ShiftFromQt(event->modifiers(), Qt::NoButton);
    if (key != 0) Guarded([&] { core_->KeyDown(key, shift); });
    std::string text = QStringToFileText(event->text());
    // KeyPress takes one byte of text: 0x20 and above, or Enter, Backspace or Escape, so a Tab (9)
    // is dropped. The cast matters where char is signed: 0xE9 would be negative and fail the
    // comparison. core_ is tested again because KeyDown may have freed the core.
    if (core_ && text.size() == 1 && (uint8_t(text[0]) >= 0x20 || text[0] == '\r' || text[0] == '\b' || text[0] == 27)) {
        char c = text[0];
        Guarded([&] { core_->KeyPress(c); });
    }
}

void TControlWidget::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (!core_) return;
    TKeyCode key = KeyFromQt(*event);
    TShiftState shift = ShiftFromQt(event->modifiers(), Qt::NoButton);
    if (key != 0) Guarded([&] { core_->KeyUp(key, shift); });
}

void TControlWidget::enterEvent(QEnterEvent*) {
    if (core_) Guarded([&] { core_->MouseEnter(); });
}

void TControlWidget::leaveEvent(QEvent*) {
    if (core_) Guarded([&] { core_->MouseLeave(); });
}

void TControlWidget::resizeEvent(QResizeEvent*) { SyncCoreBounds(); }

void TControlWidget::moveEvent(QMoveEvent*) { SyncCoreBounds(); }

} // namespace vistrel
