#pragma once
// The Qt-free core of a control: bounds, visibility, input as plain calls with our own
// button, shift and key values, and the whole window picture composed into a back buffer.
// A host (the Qt widget) turns its events into these calls and blits the picture 1:1.
#include <cstdint>
#include <functional>

#include "platform/graphics/DCM32.h"
#include "platform/runtime/Events.h"

namespace vistrel {

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during an input call.
using TShiftState = uint16_t;
enum : TShiftState {
    ssShift = 1,
    ssAlt = 2,
    ssCtrl = 4,
    ssLeft = 8,
    ssRight = 16,
    ssMiddle = 32,
    ssDouble = 64,
};

// Virtual-key codes: letters and digits are their upper-case characters.
using TKeyCode = uint16_t;
enum : TKeyCode {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_NUMPAD0 = 0x60,  // to VK_NUMPAD0 + 9
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,  // to VK_F1 + 23 (F24)
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
};

// One wheel notch.
constexpr int WHEEL_DELTA = 120;

using TMouseEvent = std::function<void(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;
using TMouseWheelEvent =
    std::function<void(TObject* sender, TShiftState shift, int wheelDelta, TPoint mousePos, bool& handled)>;
using TKeyEvent = std::function<void(TObject* sender, TKeyCode& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

// What a control asks of the window that shows it.
class TControlHost {
public:
    virtual ~TControlHost() = default;
    // Paint at the next chance / now.
    virtual void InvalidateControl() = 0;
    virtual void RepaintControl() = 0;
    // The core's bounds or visibility changed; the window follows.
    virtual void BoundsChanged() = 0;
    virtual void VisibleChanged() = 0;
    // A point of the control's client area in screen coordinates.
    virtual TPoint ClientToScreen(TPoint p) = 0;
    // The core is going away; the host must not call it again.
    virtual void ControlDestroyed() = 0;
};

class TCustomControl : public TObject {
public:
    TCustomControl();
    ~TCustomControl() override;
    TCustomControl(const TCustomControl&) = delete;
    TCustomControl& operator=(const TCustomControl&) = delete;

    // Not owned; the host detaches itself (SetHost(nullptr)) before it goes.
    void SetHost(TControlHost* host) { host_ = host; }
    TControlHost* Host() const { return host_; }

    // Left and Top are in the parent's client coordinates, screen coordinates for a
    // top-level window. Negative sizes become 0; a size change calls Resize.
    void SetBounds(int left, int top, int width, int height);
    void SetSize(int width, int height) { SetBounds(left_, top_, width, height); }
    void SetPosition(int left, int top) { SetBounds(left, top, width_, height_); }
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // A raised 1-pixel outer edge round the whole window, drawn outside the client area.
    bool RaisedEdge() const { return raisedEdge_; }
    void SetRaisedEdge(bool value);
    int EdgeWidth() const { return raisedEdge_ ? 1 : 0; }
    int ClientWidth() const { return std::max(0, width_ - 2 * EdgeWidth()); }
    int ClientHeight() const { return std::max(0, height_ - 2 * EdgeWidth()); }
    // Where client pixel (0, 0) lies in the window picture.
    TPoint ClientOrigin() const { return {EdgeWidth(), EdgeWidth()}; }
    TPoint ClientToScreen(TPoint p) const;

    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    // Client background, 0xAARRGGBB.
    TColor32 Color = clWhite32;
    TFont Font;
    // Takes the keyboard focus when clicked (read when the host window is made).
    bool TabStop = false;

    // Input, in client coordinates. The defaults raise the events.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // True when the wheel was handled.
    virtual bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos);
    virtual void KeyDown(TKeyCode& key, TShiftState shift);
    virtual void KeyUp(TKeyCode& key, TShiftState shift);
    // One Windows-1252 character; 0 drops it.
    virtual void KeyPress(char& key);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void DblClick();

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TMouseWheelEvent OnMouseWheel;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;

    // Asks the host for a paint later / now; nothing without a host.
    virtual void Invalidate();
    void Repaint();
    // Shows the picture as it stands at once, without painting it again: what was drawn
    // straight into a paint box's buffer (a cine frame) reaches the screen as it is.
    void FlushPicture();

    // The whole window picture, Width x Height: what the host blits.
    virtual const TPlmBitmap32& PaintWindow();

protected:
    // Client drawing on Canvas() (client pixel (0, 0) at ClientOrigin(), clipped to the
    // client area), after the background is filled with Color.
    virtual void Paint() {}
    virtual void Resize();
    // The window picture; Paint draws on it.
    TPlmBitmap32& Canvas() { return picture_; }
    void DrawRaisedEdge(TPlmBitmap32& target) const;

private:
    TControlHost* host_ = nullptr;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = true;
    bool raisedEdge_ = false;
    TPlmBitmap32 picture_;
};

// Colours of the raised outer edge: light on the top and left, dark on the bottom and right.
constexpr TColor32 clEdgeLight32 = 0xFFE3E3E3;
constexpr TColor32 clEdgeDark32 = 0xFF696969;

} // namespace vistrel
