#pragma once
// The thin Qt widget of a control core: QEvents become the core's input calls (each
// through the error boundary), and paintEvent draws the core's window picture 1:1.
// The widget does not own the core; a core that goes first detaches itself.
#include <QWidget>

#include "platform/graphics/Controls.h"

namespace vistrel {

class TControlWidget : public QWidget, public TControlHost {
public:
    explicit TControlWidget(TCustomControl& core, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~TControlWidget() override;

    // nullptr once the core is gone.
    TCustomControl* Core() const { return core_; }

    // TControlHost
    void InvalidateControl() override;
    void RepaintControl() override;
    void BoundsChanged() override;
    void VisibleChanged() override;
    TPoint ClientToScreen(TPoint p) override;
    void ControlDestroyed() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Widget coordinates to the core's client coordinates.
    TPoint ToClient(const QPointF& p) const;
    void SyncCoreBounds();

    TCustomControl* core_;
    bool syncing_ = false;
};

} // namespace vistrel
