/*
 * Shows the application's tool tips in a self-drawn window with a question mark strip on the left.
 * The service filters the application's events, takes over each tool tip request for a widget and
 * passes the short part of its text to the window. The window first measures the wrapped text,
 * then widens the rectangle for the strip, fits it to the desktop and shows it; painting breaks
 * the same wrapped text again at the final width. A timer, the mouse leaving the widget, or a
 * click, key or wheel turn hides the hint.
 */
#include "app/MyHintWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/core/WrapHintText.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/ViewText.h"
#include "dicom/view/qt/FloatingToolWidget.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

// Below the mouse, clear of the cursor.
constexpr int CursorHeightMargin = 20;

} // namespace

// The text before the first bar is the short hint: "Open|Opens a study" gives "Open". Without a
// bar, find() returns npos and substr() takes the whole text; "|Opens a study" gives an empty one.
std::string GetShortHint(const std::string& hint) { return hint.substr(0, hint.find('|')); }

std::string GetLongHint(const std::string& hint) {
    const size_t bar = hint.find('|');
    // Only the first bar separates: "a|b|c" gives "b|c". A hint without a bar is its own long
    // form.
    return bar == std::string::npos ? hint : hint.substr(bar + 1);
}

TMyHintWindow::TMyHintWindow() {
    Color = HintBackColor;
    Hide();
}

TMyHintWindow::~TMyHintWindow() {
    // the widget lets go of the core before the core goes
    widget_.reset();
}

TRect TMyHintWindow::Desktop() const {
    if (DesktopRect) return DesktopRect();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {0, 0, 0, 0};
    const QRect r = screen->virtualGeometry();
    // Right and bottom are exclusive here, while QRect::right() is one less, so they are computed
    // from the size: a desktop 1920 wide at 0 gives 1920, not 1919.
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

TRect TMyHintWindow::CalcHintRect(int maxWidth, const std::string& hint) {
    // The text is kept as it came, before conversion, so that ActivateHint() can tell whether
    // wrapped_ already belongs to its hint.
    hint_ = hint;
    wrapped_ = WrapHintText(Utf8ToFileText(hint), WrapWidth);
    int width = 0;
    const std::vector<std::string> lines = WordBreakLines(Font, wrapped_, maxWidth);
    for (const std::string& line : lines) width = std::max(width, TextWidth(Font, line));
    const int64_t height = int64_t(lines.size()) * TextHeight(Font);
    // The rectangle starts at 0, 0 and covers the text and a small margin. The strip on the left
    // is not in it yet; ActivateHint() adds that.
    return {0, 0, ClampToInt(int64_t(width) + 6), ClampToInt(height + 2)};
}

void TMyHintWindow::ActivateHint(TRect rect, const std::string& hint) {
    if (hint != hint_) CalcHintRect(rect.Right - rect.Left, hint);
    const TRect desktop = Desktop();
    rect.Bottom = ClampToInt(int64_t(rect.Bottom) + 5);
    rect.Right = ClampToInt(int64_t(rect.Right) + 22);
    // a hint larger than the desktop is cut to it: its text is clipped
    const int width = int(std::min(rect.Width(), std::max<int64_t>(desktop.Width(), 0)));
    const int height = int(std::min(rect.Height(), std::max<int64_t>(desktop.Height(), 0)));
    int left = rect.Left, top = rect.Top;
    // A hint that would cross the bottom or right edge is moved back, not cut: 128 wide at 1900 on
    // a desktop ending at 1920 goes to 1792.
    if (int64_t(top) + height > desktop.Bottom) top = desktop.Bottom - height;
    if (int64_t(left) + width > desktop.Right) left = desktop.Right - width;
    if (left < desktop.Left) left = desktop.Left;
    SetBounds(left, top, width, height);
    // The widget is made at the first hint and kept for later ones. Qt widgets need a
    // QApplication, so without one the window works with no widget.
    if (!widget_ && QApplication::instance()) widget_ = std::make_unique<TFloatingToolWidget>(*this, nullptr);
    Show();
    if (widget_) widget_->raise();
    Repaint();
}

void TMyHintWindow::Paint() {
    TPlmBitmap32& canvas = Canvas();
    const int w = ClientWidth(), h = ClientHeight();
    canvas.FrameRect(0, 0, w, h, clBlack32);
    canvas.FillRect(1, 1, 21, h - 1, StripColor);
    canvas.Font = Font;
    canvas.Font.Style = fsBold;
    canvas.Font.Color = HintBackColor;
    // Centres the mark in the strip of 20 pixels that starts at 1: a mark 8 wide is drawn at 7.
    canvas.TextOut(1 + (20 - canvas.TextWidth("?")) / 2, 1 + 2, "?");
    canvas.Font = Font;
    canvas.Font.Style = 0;
    canvas.Font.Color = HintTextColor;
    const TRect textRect{22, 2, w, h};
    const TRect clip = canvas.ClipRect();
    // Keeps long lines off the strip. The former clip rectangle is put back at the end, since the
    // canvas outlives this call.
    canvas.SetClipRect(textRect);
    const int lineHeight = TextHeight(canvas.Font);
    int y = textRect.Top;
    for (const std::string& line : WordBreakLines(canvas.Font, wrapped_, int(textRect.Width()))) {
        if (y >= textRect.Bottom) break;
        canvas.TextOut(textRect.Left, y, line);
        y += lineHeight;
    }
    canvas.SetClipRect(clip);
}

TMyHintService::TMyHintService(QObject* parent) : QObject(parent) {
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(2500);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { HideHint(); });
    // A filter on the application object sees the events of its widgets, so no widget has to
    // register its hint.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TMyHintService::~TMyHintService() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TMyHintService::ShowHint(const std::string& hint, TPoint pos) {
    const std::string shown = GetShortHint(hint);
    if (shown.empty()) return HideHint();
    TRect r = window_.CalcHintRect(int(window_.Desktop().Width()), shown);
    const int dy = pos.Y + CursorHeightMargin;
    // The measured rectangle is moved to the mouse, 20 pixels lower; fitting it to the desktop is
    // left to ActivateHint().
    r = {pos.X + r.Left, dy + r.Top, pos.X + r.Right, dy + r.Bottom};
    window_.ActivateHint(r, shown);
    // Starting a running timer restarts it, so a new hint gets its full 2500 ms whatever was left
    // of the last one.
    hideTimer_.start();
}

void TMyHintService::HideHint() {
    hideTimer_.stop();
    hintWidget_ = nullptr;
    window_.ReleaseHint();
}

bool TMyHintService::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    GuardedSilent([&] {
        switch (event->type()) {
        case QEvent::ToolTip: {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget) return;
            // Set before the text is looked at: a widget's tool tip request stops here even when
            // its hint is empty, and Qt shows no tool tip of its own.
            handled = true;
            const std::string hint = QStringToUtf8(widget->toolTip());
            if (GetShortHint(hint).empty()) return HideHint();
            const QPoint p = static_cast<QHelpEvent*>(event)->globalPos();
            ShowHint(hint, {p.x(), p.y()});
            hintWidget_ = widget;
            return;
        }
        case QEvent::Leave:
            // Leave events arrive for other widgets too; only the one whose hint is shown closes
            // it.
            if (watched == hintWidget_) HideHint();
            return;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            // The hint goes, but handled stays false, so the click, key or wheel turn still
            // reaches its target.
            if (window_.Visible()) HideHint();
            return;
        default: return;
        }
    });
    return handled;
}

} // namespace vistrel
