#pragma once
// The range bar: a scroll bar over a range of Range units whose thumb stands for Window
// units at Position (0 .. Range - Window, fractional while the thumb is dragged). Arrow
// buttons at both ends step by Increment, a press on the track beside the thumb steps by
// Window, and dragging the thumb moves Position in proportion.
#include "platform/graphics/Controls.h"

namespace vistrel {

// The platform's scroll-bar thickness, taken where a bar is given no size of its own.
constexpr int SystemScrollBarSize = 17;

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

class TRangeBar : public TCustomControl {
public:
    TRangeBar();

    TScrollBarKind Kind() const { return FKind; }
    void SetKind(TScrollBarKind value);

    // Negative values become 0; Position follows into its new bounds.
    double Range() const { return FRange; }
    void SetRange(double value);
    double Window() const { return FWindow; }
    void SetWindow(double value);
    double Increment = 1;

    // Clamped to 0 .. MaxPosition; OnChange on every change, also from code.
    double Position() const { return FPosition; }
    void SetPosition(double value);
    double MaxPosition() const { return std::max(0.0, FRange - FWindow); }

    TNotifyEvent OnChange;

    // Track and thumb in client coordinates along the bar (the arrows excluded).
    int ButtonSize() const;
    int TrackStart() const { return ButtonSize(); }
    int TrackLength() const;
    int ThumbLength() const;
    int ThumbStart() const;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

protected:
    void Paint() override;

private:
    int Along(int x, int y) const { return FKind == sbVertical ? y : x; }
    int Length() const { return FKind == sbVertical ? ClientHeight() : ClientWidth(); }
    int Thickness() const { return FKind == sbVertical ? ClientWidth() : ClientHeight(); }

    TScrollBarKind FKind = sbVertical;
    double FRange = 0;
    double FWindow = 0;
    double FPosition = 0;
    bool FDragging = false;
    int FDragOffset = 0;
};

} // namespace vistrel
