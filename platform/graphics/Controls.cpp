/*
 * Holds a control's bounds, visibility and edge, turns input calls into events and composes the
 * window picture. Changes flow out to the host, which calls back in with input and fetches the
 * picture from PaintWindow. The host is optional: without one, state still changes and events
 * still fire, but nothing is shown.
 */
#include "platform/graphics/Controls.h"

namespace vistrel {

TCustomControl::TCustomControl() = default;

// Derived parts are already destroyed here, so the host must drop its pointer and not call back.
TCustomControl::~TCustomControl() {
    if (host_) host_->ControlDestroyed();
}

// Sizes are clamped before the comparison, so -5 on a zero-width control is no change. The host is
// told before Resize, so OnResize handlers run after the window has been notified; a pure move
// skips Resize.
void TCustomControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    bool resized = width != width_ || height != height_;
    if (!resized && left == left_ && top == top_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (host_) host_->BoundsChanged();
    if (resized) Resize();
}

// The outer bounds stay the same but the client area changes, for example from 100 to 98 wide, so
// layout is redone without telling the host of new bounds.
void TCustomControl::SetRaisedEdge(bool value) {
    if (raisedEdge_ == value) return;
    raisedEdge_ = value;
    Resize();
}

TPoint TCustomControl::ClientToScreen(TPoint p) const {
    if (host_) return host_->ClientToScreen(p);
    // Without a host, Left and Top are taken as screen coordinates: (3, 4) in an edged control at
    // (100, 50) gives (104, 55).
    return {p.X + left_ + EdgeWidth(), p.Y + top_ + EdgeWidth()};
}

void TCustomControl::SetVisible(bool value) {
    if (visible_ == value) return;
    visible_ = value;
    if (host_) host_->VisibleChanged();
}

void TCustomControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    Fire(OnMouseDown, this, button, shift, x, y);
}

void TCustomControl::MouseMove(TShiftState shift, int x, int y) { Fire(OnMouseMove, this, shift, x, y); }

void TCustomControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    Fire(OnMouseUp, this, button, shift, x, y);
}

// Stays false unless a handler sets it.
bool TCustomControl::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    bool handled = false;
    Fire(OnMouseWheel, this, shift, wheelDelta, mousePos, handled);
    return handled;
}

// The key is passed by reference, so a handler's change reaches the caller.
void TCustomControl::KeyDown(TKeyCode& key, TShiftState shift) { Fire(OnKeyDown, this, key, shift); }
void TCustomControl::KeyUp(TKeyCode& key, TShiftState shift) { Fire(OnKeyUp, this, key, shift); }
void TCustomControl::KeyPress(char& key) { Fire(OnKeyPress, this, key); }
void TCustomControl::MouseEnter() { Fire(OnMouseEnter, this); }
void TCustomControl::MouseLeave() { Fire(OnMouseLeave, this); }
void TCustomControl::DblClick() { Fire(OnDblClick, this); }

void TCustomControl::Invalidate() {
    if (host_) host_->InvalidateControl();
}

void TCustomControl::Repaint() {
    Invalidate();
    if (host_) host_->RepaintControl();
}

// Calls the host directly rather than through Invalidate, which is virtual and may do more in a
// derived control.
void TCustomControl::FlushPicture() {
    if (!host_) return;
    host_->InvalidateControl();
    host_->RepaintControl();
}

// The returned picture is the control's own buffer, redrawn by the next call. Background and Paint
// are clipped to the client area; the clip is lifted before the edge is drawn because the edge
// lies outside it.
const TPlmBitmap32& TCustomControl::PaintWindow() {
    picture_.SetSize(width_, height_);
    picture_.ResetClipRect();
    TPoint o = ClientOrigin();
    picture_.SetClipRect({o.X, o.Y, o.X + ClientWidth(), o.Y + ClientHeight()});
    picture_.FillRect(picture_.ClipRect(), Color);
    Paint();
    picture_.ResetClipRect();
    DrawRaisedEdge(picture_);
    return picture_;
}

void TCustomControl::Resize() { Fire(OnResize, this); }

void TCustomControl::DrawRaisedEdge(TPlmBitmap32& target) const {
    if (!raisedEdge_ || target.Empty()) return;
    int w = target.Width(), h = target.Height();
    // The light lines stop one pixel short, so the top-right and bottom-left corners are left to
    // the dark lines.
    target.FillRect(0, 0, w - 1, 1, clEdgeLight32);
    target.FillRect(0, 0, 1, h - 1, clEdgeLight32);
    target.FillRect(0, h - 1, w, h, clEdgeDark32);
    target.FillRect(w - 1, 0, w, h, clEdgeDark32);
}

} // namespace vistrel
