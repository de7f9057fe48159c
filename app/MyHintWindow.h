#pragma once
// The application's hint window: an orange strip with a "?" beside the hint text, long
// hints wrapped. Painted by the raster layer into its window picture; a floating tool
// window that never takes the mouse or the focus shows it. TMyHintService makes it the
// hint window of every widget (their tool tips).
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "platform/graphics/Controls.h"

class QWidget;

namespace vistrel {

class TFloatingToolWidget;

// The short part of a hint "short|long" (the whole hint without '|'), and its long part
// (the whole hint without '|').
std::string GetShortHint(const std::string& hint);
std::string GetLongHint(const std::string& hint);

class TMyHintWindow : public TCustomControl {
public:
    // Hints are wrapped to lines of this many characters.
    static constexpr int WrapWidth = 500;
    // 0x00BBGGRR 33023: red 255, green 128, blue 0.
    static constexpr TColor32 StripColor = 0xFFFF8000;
    // The system's hint background and text colours.
    static constexpr TColor32 HintBackColor = 0xFFFFFFE1;
    static constexpr TColor32 HintTextColor = 0xFF000000;

    TMyHintWindow();
    ~TMyHintWindow() override;

    // The hint (UTF-8) wrapped and measured word-wrapped into maxWidth: (0, 0, text width
    // + 6, text height + 2).
    TRect CalcHintRect(int maxWidth, const std::string& hint);
    // Shows the wrapped hint in rect grown by 22 at the right and 5 at the bottom, moved
    // onto the desktop (and no larger than it), topmost, without activation.
    void ActivateHint(TRect rect, const std::string& hint);
    void ReleaseHint() { Hide(); }

    // The wrapped text of the last hint measured (8-bit).
    const std::string& WrappedText() const { return wrapped_; }

    // The desktop in screen coordinates; the screens' whole area when unset.
    std::function<TRect()> DesktopRect;
    TRect Desktop() const;

protected:
    void Paint() override;

private:
    std::string hint_;
    std::string wrapped_;
    std::unique_ptr<TFloatingToolWidget> widget_;
};

// Shows every widget's tool tip (its short part) in one TMyHintWindow below the mouse
// and hides it when the mouse leaves, a button or key is pressed, or after the hide
// pause (2500 ms unless set).
class TMyHintService : public QObject {
public:
    // Installs itself as the application's event filter.
    explicit TMyHintService(QObject* parent = nullptr);
    ~TMyHintService() override;

    TMyHintWindow& Window() { return window_; }
    // Shows hint for a mouse at the screen position pos.
    void ShowHint(const std::string& hint, TPoint pos);
    void HideHint();
    int HidePause() const { return hideTimer_.interval(); }
    void SetHidePause(int milliseconds) { hideTimer_.setInterval(milliseconds); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TMyHintWindow window_;
    QTimer hideTimer_;
    QPointer<QWidget> hintWidget_;
};

} // namespace vistrel
