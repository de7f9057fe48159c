/*
 * Maps a position within a numeric range to pixels along a bar and mouse input back to a position.
 * The setters, arrow presses, page presses and drags all end in SetPosition, which clamps,
 * repaints and raises OnChange. The pixel geometry is not stored: painting and hit testing both
 * compute it from the current client size, range, window and position, so they agree after a
 * resize. A drag lives from MouseDown to MouseUp in FDragging and FDragOffset.
 */
#include "platform/graphics/RangeBar.h"

#include <cmath>

#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

constexpr TColor32 TrackColor = 0xFFE8E8E8;
constexpr TColor32 FaceColor = 0xFFC8C8C8;
constexpr TColor32 ArrowColor = 0xFF404040;
constexpr int MinThumb = 8;

} // namespace

TRangeBar::TRangeBar() { Color = TrackColor; }

void TRangeBar::SetKind(TScrollBarKind value) {
    if (value == FKind) return;
    FKind = value;
    Invalidate();
}

void TRangeBar::SetRange(double value) {
    FRange = std::isfinite(value) ? std::max(0.0, value) : 0.0;
    // Runs the old position through the clamp again, because a smaller range lowers MaxPosition;
    // OnChange fires only if that moves it.
    SetPosition(FPosition);
    Invalidate();
}

void TRangeBar::SetWindow(double value) {
    FWindow = std::isfinite(value) ? std::max(0.0, value) : 0.0;
    SetPosition(FPosition);
    Invalidate();
}

void TRangeBar::SetPosition(double value) {
    // Replaced before the clamp, since NaN compares false with both bounds and would pass through
    // it.
    if (!std::isfinite(value)) value = 0;
    value = std::clamp(value, 0.0, MaxPosition());
    // Ends the recursion when an OnChange handler sets the same position again.
    if (value == FPosition) return;
    FPosition = value;
    Invalidate();
    Fire(OnChange, this);
}

// Half the length at most, so both buttons fit: a bar 17 thick and 20 long gets two buttons of 10
// and no track.
int TRangeBar::ButtonSize() const { return std::max(0, std::min(Thickness(), Length() / 2)); }

int TRangeBar::TrackLength() const { return std::max(0, Length() - 2 * ButtonSize()); }

int TRangeBar::ThumbLength() const {
    const int track = TrackLength();
    if (FRange <= 0 || FWindow >= FRange) return track;
    // With a track of 100, a window of 50 and a range of 200 the thumb is 25 long; a window of 5
    // gives 2, raised to MinThumb.
    return std::min(track, std::max(MinThumb, TruncInt(track * FWindow / FRange)));
}

int TRangeBar::ThumbStart() const {
    const double max = MaxPosition();
    const int free = TrackLength() - ThumbLength();
    // Continuing that example, 75 pixels stay free for a MaxPosition of 150, so position 60 puts
    // the thumb 30 pixels into the track.
    return TrackStart() + (max > 0 ? TruncInt(free * FPosition / max) : 0);
}

void TRangeBar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft && Length() > 0) {
        const int p = Along(x, y);
        const int thumb = ThumbStart();
        if (p < TrackStart())
            SetPosition(FPosition - Increment);
        else if (p >= TrackStart() + TrackLength())
            SetPosition(FPosition + Increment);
        else if (p < thumb)
            SetPosition(FPosition - std::max(FWindow, 1.0));
        else if (p >= thumb + ThumbLength())
            SetPosition(FPosition + std::max(FWindow, 1.0));
        else {
            FDragging = true;
            // Keeps the grabbed point of the thumb under the mouse, so the press itself moves
            // nothing.
            FDragOffset = p - thumb;
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void TRangeBar::MouseMove(TShiftState shift, int x, int y) {
    if (FDragging) {
        const int free = TrackLength() - ThumbLength();
        // The inverse of ThumbStart: 75 free pixels for 150 units make one pixel worth 2 units. A
        // thumb that fills the track leaves free at 0, and the division is skipped.
        if (free > 0) SetPosition(double(Along(x, y) - FDragOffset - TrackStart()) * MaxPosition() / free);
    }
    TCustomControl::MouseMove(shift, x, y);
}

void TRangeBar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft) FDragging = false;
    TCustomControl::MouseUp(button, shift, x, y);
}

void TRangeBar::Paint() {
    TPlmBitmap32& c = Canvas();
    const TPoint o = ClientOrigin();
    const int thick = Thickness(), button = ButtonSize();
    if (thick <= 0 || Length() <= 0) return;
    // A rectangle across the bar from a to b along it.
    auto across = [&](int a, int b) {
        return FKind == sbVertical ? TRect{o.X, o.Y + a, o.X + thick, o.Y + b}
                                   : TRect{o.X + a, o.Y, o.X + b, o.Y + thick};
    };
    auto face = [&](const TRect& r) {
        c.FillRect(r, FaceColor);
        c.FrameRect(r, clEdgeDark32);
    };
    // A triangle pointing towards the bar's start (up) or end (down).
    auto arrow = [&](const TRect& r, bool towardsStart) {
        face(r);
        const int n = std::max(1, std::min(int(r.Width()), int(r.Height())) / 4);
        const int cx = r.Left + int(r.Width()) / 2, cy = r.Top + int(r.Height()) / 2;
        for (int i = 0; i < n; ++i) {
            // Step 0 is the tip and each further step is wider; the sign of d decides which way
            // the tip points.
            const int d = towardsStart ? i - n / 2 : n / 2 - i;
            if (FKind == sbVertical)
                c.HorzLine(cx - i, cy + d, cx + i, ArrowColor);
            else
                c.VertLine(cx + d, cy - i, cy + i, ArrowColor);
        }
    };
    arrow(across(0, button), true);
    arrow(across(Length() - button, Length()), false);
    if (TrackLength() > 0 && FRange > 0 && FWindow < FRange) face(across(ThumbStart(), ThumbStart() + ThumbLength()));
}

} // namespace vistrel
