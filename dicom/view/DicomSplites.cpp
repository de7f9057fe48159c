#include "dicom/view/DicomSplites.h"

#include <algorithm>

namespace vistrel {

namespace {

// One arrow of the horizontal grip, 7 px wide, tip at row tipRow: black rows narrowing to
// the tip and a white base line.
void DrawArrow(TPlmBitmap32& grip, int left, bool up) {
    const int centre = left + 3;
    for (int i = 0; i < 3; ++i) {
        const int y = up ? i : TDicomSplites::GripThickness - 1 - i;
        grip.HorzLine(centre - i, y, centre + i, clBlack32);
    }
    grip.HorzLine(left, up ? TDicomSplites::GripThickness - 1 : 0, left + 6, clWhite32);
}

} // namespace

TDicomSplites::TDicomSplites() {
    Color = clBtnFace32;
    SetBounds(0, 0, Thickness, 100);
}

void TDicomSplites::SetAlign(TAlign value) {
    if (FAlign == value) return;
    FAlign = value;
    Invalidate();
}

void TDicomSplites::SetArrowPlace(TArrowPlace value) {
    if (FArrowPlace == value) return;
    FArrowPlace = value;
    Invalidate();
}

void TDicomSplites::SetArrowBackgr(bool value) {
    if (FArrowBackgr == value) return;
    FArrowBackgr = value;
    Invalidate();
}

// A 4 x 4 tile in the face colour with a white and a grey dot on its diagonal, twice
// across and twice down.
void TDicomSplites::BuildPattern() {
    FPattern.SetSize(PatternSize, PatternSize);
    FPattern.Clear(Color);
    for (int ty = 0; ty < PatternSize; ty += 4)
        for (int tx = 0; tx < PatternSize; tx += 4) {
            FPattern.SetPixel(tx, ty, clWhite32);
            FPattern.SetPixel(tx + 1, ty + 1, clGray32);
        }
}

// Two arrows pointing away from the split line: up and down across a horizontal splitter,
// left and right across a vertical one (the same picture turned).
void TDicomSplites::BuildGrip() {
    TPlmBitmap32 across(GripLength, GripThickness);
    across.Clear(Color);
    DrawArrow(across, 2, true);
    DrawArrow(across, GripLength - 9, false);
    if (IsHorizontal()) {
        FGrip = std::move(across);
    } else {
        FGrip.SetSize(GripThickness, GripLength);
        for (int y = 0; y < GripThickness; ++y)
            for (int x = 0; x < GripLength; ++x) FGrip.SetPixel(y, x, across.GetPixel(x, y));
    }
}

TPoint TDicomSplites::GripOrigin() const {
    const int w = ClientWidth(), h = ClientHeight();
    const int length = IsHorizontal() ? w : h;
    int along = (length - GripLength) / 2;
    if (FArrowPlace == apLeftOrTop) along = 0;
    else if (FArrowPlace == apRightOrBottom) along = length - GripLength;
    if (IsHorizontal()) return {along, (h - GripThickness) / 2};
    return {(w - GripThickness) / 2, along};
}

void TDicomSplites::Paint() {
    if (FPattern.Empty() || FBuiltColor != Color) BuildPattern();
    if (FGrip.Empty() || FBuiltHorizontal != IsHorizontal() || FBuiltColor != Color) {
        FBuiltHorizontal = IsHorizontal();
        BuildGrip();
    }
    FBuiltColor = Color;
    TPlmBitmap32& canvas = Canvas();
    const TPoint o = ClientOrigin();
    const int w = ClientWidth(), h = ClientHeight();
    // the pattern brush is aligned to the window's origin
    for (int y = 0; y < h; ++y) {
        TColor32* line = canvas.ScanLine(o.Y + y) + o.X;
        const TColor32* row = FPattern.ScanLine(y % PatternSize);
        for (int x = 0; x < w; ++x) line[x] = row[x % PatternSize];
    }
    const TPoint g = GripOrigin();
    if (FArrowBackgr) {
        if (IsHorizontal()) canvas.FillRect(o.X + g.X, o.Y, o.X + g.X + GripLength, o.Y + h, Color);
        else canvas.FillRect(o.X, o.Y + g.Y, o.X + w, o.Y + g.Y + GripLength, Color);
    }
    canvas.Draw(o.X + g.X, o.Y + g.Y, FGrip);
    if (Beveled && w > 0 && h > 0) {
        canvas.HorzLine(o.X, o.Y, o.X + w - 1, clWhite32);
        canvas.VertLine(o.X, o.Y, o.Y + h - 1, clWhite32);
        canvas.HorzLine(o.X, o.Y + h - 1, o.X + w - 1, clGray32);
        canvas.VertLine(o.X + w - 1, o.Y, o.Y + h - 1, clGray32);
    }
}

void TDicomSplites::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft) {
        FDragging = true;
        FDownPoint = {x, y};
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

// The splitter moves with the split, so the distance is always taken from the press point
// in the splitter's own coordinates.
void TDicomSplites::MouseMove(TShiftState shift, int x, int y) {
    if (FDragging && (shift & ssLeft)) {
        const int delta = IsHorizontal() ? y - FDownPoint.Y : x - FDownPoint.X;
        if (delta != 0) Fire(OnDrag, this, delta);
    }
    TCustomControl::MouseMove(shift, x, y);
}

void TDicomSplites::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    if (button == mbLeft) FDragging = false;
    TCustomControl::MouseUp(button, shift, x, y);
}

} // namespace vistrel
