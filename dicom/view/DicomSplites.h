#pragma once
// TDicomSplites: the 6-pixel splitter between the two children of a split layout node.
// Its face is a dotted pattern; an arrow grip sits at its centre or at one end. Dragging it
// asks the owner to move the split by the distance dragged.
#include <cstdint>
#include <functional>

#include "platform/graphics/Controls.h"

namespace vistrel {

// Which side of its parent a child control sticks to.
enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TArrowPlace : uint8_t { apCenter, apLeftOrTop, apRightOrBottom };

// The face colour of panels and splitters.
constexpr TColor32 clBtnFace32 = 0xFFF0F0F0;

// A drag of the splitter by delta pixels along its axis; the owner moves the split and may
// move it less.
using TSplitterDragEvent = std::function<void(TObject* sender, int delta)>;

class TDicomSplites : public TCustomControl {
public:
    static constexpr int Thickness = 6;
    static constexpr int PatternSize = 8;
    static constexpr int GripLength = 24;
    static constexpr int GripThickness = 4;

    TDicomSplites();

    TAlign Align() const { return FAlign; }
    // Top and bottom splitters are horizontal, left and right ones vertical; the grip is
    // rebuilt when the orientation changes.
    void SetAlign(TAlign value);
    bool IsHorizontal() const { return FAlign == alTop || FAlign == alBottom; }

    TArrowPlace ArrowPlace() const { return FArrowPlace; }
    void SetArrowPlace(TArrowPlace value);
    bool ArrowBackgr() const { return FArrowBackgr; }
    void SetArrowBackgr(bool value);
    // A highlight and a shadow frame round the face.
    bool Beveled = false;

    const TPlmBitmap32& Pattern() const { return FPattern; }
    const TPlmBitmap32& Grip() const { return FGrip; }
    // The grip's place in the client area.
    TPoint GripOrigin() const;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

    TSplitterDragEvent OnDrag;

protected:
    void Paint() override;

private:
    void BuildPattern();
    void BuildGrip();

    TPlmBitmap32 FPattern;
    TPlmBitmap32 FGrip;
    TArrowPlace FArrowPlace = apCenter;
    bool FArrowBackgr = true;
    TAlign FAlign = alLeft;
    // The orientation the bitmaps were built for.
    bool FBuiltHorizontal = false;
    TColor32 FBuiltColor = 0;
    bool FDragging = false;
    TPoint FDownPoint;
};

} // namespace vistrel
