/*
 * Turns mouse presses, moves and releases, given in screen pixels, into annotation objects whose
 * points are kept in image coordinates. With a creation kind set, a press adds an empty object and
 * sets Creating; each release then adds points until the kind has enough or a right click ends it,
 * while moves only refresh the preview. With dkNone a press hit-tests instead, and the hit left in
 * the selected object's HitCode makes later moves drag it. Selected points into Objects, so
 * whatever removes an object also resets the selection, Creating and Preview.
 */
#include "dicom/dataset/DCM_DrawObjects.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomInputQuery.h"
#include "platform/graphics/Raster.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Presentation-state coordinates come from outside: NaN reads as 0 and huge values
// are held where every later product stays finite and exact enough.
constexpr float kMaxCoordinate = 1.0e6f;

// NaN is tested first because each comparison with it is false, so clamp would hand it through.
// Clamping happens in double, before the narrowing to float: 2.5e7 and infinity both give 1.0e6.
float SaneCoordinate(double value) {
    if (std::isnan(value)) return 0;
    return float(std::clamp(value, double(-kMaxCoordinate), double(kMaxCoordinate)));
}

// The exclusive-or flips the three colour bytes and leaves alpha alone, so 0xFF102030 becomes
// 0xFFEFDFCF and a second call brings it back. The clip test must come first, as it bounds the row
// and column used for ScanLine.
void InvertPixel(TPlmBitmap32& bitmap, int x, int y) {
    if (!bitmap.ClipRect().Contains(x, y)) return;
    TColor32& pixel = bitmap.ScanLine(y)[x];
    pixel ^= 0x00FFFFFFu;
}

} // namespace

TDicomDrawObjects::TDicomDrawObjects(TDicomImage* image, TCoodZoom* mapper) : Image(image), Mapper(mapper) {}

TDicomDrawObjects::~TDicomDrawObjects() = default;

void TDicomDrawObjects::RequireImage() const {
    if (!Image || !Mapper) throw EDrawObjectError("No Image Data");
}

TDicomDrawObject* TDicomDrawObjects::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? Objects[size_t(index)].get() : nullptr;
}

// Compares addresses without reading the object, so null or a pointer from another list gives -1.
// Remove relies on that to ignore objects it does not hold.
int TDicomDrawObjects::IndexOf(const TDicomDrawObject* object) const {
    for (size_t i = 0; i < Objects.size(); ++i)
        if (Objects[i].get() == object) return int(i);
    return -1;
}

// The object joins the list only after OnInitDrawObject, so a handler that calls IndexOf on it
// gets -1. The returned pointer stays valid while the list grows, because the vector moves the
// owning pointers and not the objects.
TDicomDrawObject* TDicomDrawObjects::AddNew(TDrawObjectKind kind) {
    auto object = std::make_unique<TDicomDrawObject>(this, Mapper);
    object->Kind = kind;
    object->LabelMode = LabelMode;
    Fire(OnInitDrawObject, this, object.get());
    Objects.push_back(std::move(object));
    SetModified(true);
    return Objects.back().get();
}

void TDicomDrawObjects::Remove(TDicomDrawObject* object) {
    const int index = IndexOf(object);
    if (index < 0) return;
    // The selection is dropped before the erase destroys the object, and a half-drawn one takes
    // its drawing state and preview with it.
    if (Selected == object) {
        Select(nullptr);
        Creating = false;
        Preview = {};
    }
    Objects.erase(Objects.begin() + index);
    SetModified(true);
}

void TDicomDrawObjects::Clear() {
    // Clearing an empty list is no edit, so Modified keeps its value.
    if (!Objects.empty()) SetModified(true);
    Objects.clear();
    Select(nullptr);
    Creating = false;
    Preview = {};
}

void TDicomDrawObjects::DeleteSelected() {
    if (Selected) Remove(Selected);
}

void TDicomDrawObjects::SetLabelMode(TDrawLabelMode mode) {
    // A new label mode changes what is painted but not the annotations, so Revision moves while
    // Modified stays as it is.
    if (mode != LabelMode) ++Revision;
    LabelMode = mode;
    for (auto& object : Objects) object->SetLabelMode(mode);
}

void TDicomDrawObjects::SetDrawKind(TDrawObjectKind kind) {
    if (kind == CreationKind) return;
    CreationKind = kind;
    // Switching to dkNone ends the drawing in progress. Any other kind applies from the next
    // object on, and the one being drawn keeps its own.
    if (!Creating || kind != dkNone) return;
    TDicomDrawObject* object = Selected;
    Creating = false;
    Preview = {};
    if (!object) return;
    // With fewer than two points there is nothing worth keeping. Otherwise the object stays as
    // drawn and is announced, without the label text and label position that FinishObject would
    // set.
    if (object->GetPointCount() < 2)
        Remove(object);
    else
        Fire(OnNewObject, this, object);
}

void TDicomDrawObjects::Paint(TPlmBitmap32& bitmap, int fontSize, int frame) {
    for (size_t i = 0; i < Objects.size(); ++i) {
        TDicomDrawObject& object = *Objects[i];
        const int position = int(i) + 1;
        // The sign carries the mode: the third object gets 3 for dlmNumberBottom, -3 for
        // dlmNumberTop and 0 otherwise. Positions count over the whole list, also past objects of
        // other frames, and are renewed at each paint, so a removal renumbers what follows.
        object.Number = LabelMode == dlmNumberBottom ? position : LabelMode == dlmNumberTop ? -position : 0;
        if (frame == -1 || object.Frame == frame) object.Paint(bitmap, fontSize);
    }
    // Drawn after the loop so that no object covers the handles.
    if (Selected && (frame == -1 || Selected->Frame == frame)) Selected->DrawHandles(bitmap);
}

void TDicomDrawObjects::PaintPreview(TPlmBitmap32& bitmap) const {
    switch (Preview.Shape) {
    case dpsLine: XorLine(bitmap, Preview.X1, Preview.Y1, Preview.X2, Preview.Y2); break;
    case dpsEllipse: XorEllipse(bitmap, Preview.X1, Preview.Y1, Preview.X2, Preview.Y2); break;
    case dpsArrow: XorArrow(bitmap, Preview.X1, Preview.Y1, Preview.X2, Preview.Y2); break;
    case dpsRect: XorRect(bitmap, Preview.X1, Preview.Y1, Preview.X2, Preview.Y2); break;
    default: break;
    }
}

void TDicomDrawObjects::XorLine(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2) {
    raster::Line(x1, y1, x2, y2, bitmap.ClipRect(), [&](int x, int y, int64_t) { InvertPixel(bitmap, x, y); });
}

void TDicomDrawObjects::XorRect(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2) {
    // Each corner belongs to one edge only, so that the frame inverts every pixel once.
    if (x1 == x2 || y1 == y2) {
        // With no width or no height the four edges would fall on one another and cancel out, so a
        // single line stands for the frame.
        XorLine(bitmap, x1, y1, x2, y2);
        return;
    }
    // The steps point from the first corner to the second, whichever way the mouse went. For
    // (0,0)-(4,3) the edges cover x 0..3, y 0..2, x 4..1 and y 3..1, which is 14 pixels, the whole
    // outline.
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    XorLine(bitmap, x1, y1, x2 - sx, y1);
    XorLine(bitmap, x2, y1, x2, y2 - sy);
    XorLine(bitmap, x2, y2, x1 + sx, y2);
    XorLine(bitmap, x1, y2, x1, y1 + sy);
}

void TDicomDrawObjects::XorEllipse(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2) {
    XorLine(bitmap, x1, y1, x2, y2);
    // Only the part of the box inside the clip rectangle is scanned, so a far larger ellipse costs
    // no more than the bitmap. The test below still gets the unclipped bounds, or the curve would
    // change its shape at the border.
    const TRect box = IntersectRect({std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)},
                                    bitmap.ClipRect());
    const raster::TEllipseTest ellipse(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x)
            if (ellipse.Edge(x, y)) InvertPixel(bitmap, x, y);
}

void TDicomDrawObjects::XorArrow(TPlmBitmap32& bitmap, int x1, int y1, int x2, int y2) {
    XorLine(bitmap, x1, y1, x2, y2);
    const double dx = double(x2) - x1, dy = double(y2) - y1;
    // Below 11 pixels in either direction only the shaft is drawn, without head or cross.
    if (std::fabs(dx) < 11 || std::fabs(dy) < 11) return;
    const double length = std::hypot(dx, dy);
    // A quarter of the whole-pixel length, at most 8: a length of 20 gives 5, and 50 gives 8.
    const double g = double(std::min<int64_t>(Trunc(length) / 4, 8));
    // sqrt(4.25) g at an angle of atan(0.25) from the shaft is 2g back along it and g/2 aside, so
    // g = 8 puts the ends of the head 16 pixels back and 4 to each side.
    const double headLength = g * std::sqrt(4.25), shaft = std::atan2(dy, dx);
    for (double side : {1.0, -1.0}) {
        const double a = shaft + std::numbers::pi + side * std::atan(0.25);
        XorLine(bitmap, x2, y2, TruncInt(x2 + headLength * std::cos(a)), TruncInt(y2 + headLength * std::sin(a)));
    }
    XorLine(bitmap, x1 - 4, y1, x1 + 4, y1);
    // The upright arm leaves out the row y1, which the level arm has inverted already; a second
    // inversion would undo that pixel.
    XorLine(bitmap, x1, y1 - 4, x1, y1 - 1);
    XorLine(bitmap, x1, y1 + 1, x1, y1 + 4);
}

bool TDicomDrawObjects::MouseDown(TMouseButton button, int frame, int x, int y) {
    // While an object is drawn its points come from the releases in MouseUp, so further presses
    // are swallowed.
    if (Creating) return false;
    RequireImage();
    if (CreationKind == dkNone) {
        for (auto& object : Objects) {
            // HitTest leaves its result in the object, where MouseMove and MouseUp look for it.
            // Where objects overlap, the one added earlier wins.
            if (object->Frame != frame || object->HitTest(x, y) == hcNone) continue;
            Select(object.get());
            Creating = false;
            // The first Drag measures its movement from here.
            LastMouseX = x;
            LastMouseY = y;
            return false;
        }
    } else if (button != mbRight) {
        // The object starts without points; the release of this same click adds the first one.
        TDicomDrawObject* object = AddNew(CreationKind);
        object->Frame = frame;
        Select(object);
        Creating = true;
        return false;
    }
    // Reached when the press hit nothing, or by a right press while a creation kind is set.
    Select(nullptr);
    return true;
}

// Creating is cleared before OnNewObject fires, so a handler finds the list idle. MouseUp asks for
// the measured label only for kinds ended by a right click. The label goes 20 image pixels right
// of and below the first point, or the second point for dkAngle.
void TDicomDrawObjects::FinishObject(TDicomDrawObject& object, bool computeLabel) {
    Creating = false;
    Preview = {};
    if (computeLabel) object.Label = object.GetMeasureText();
    const int anchor = object.Kind == dkAngle ? 1 : 0;
    object.LabelX = object.GetX(anchor) + 20;
    object.LabelY = object.GetY(anchor) + 20;
    Fire(OnNewObject, this, &object);
}

namespace {

// The second corner (x, y) moved away from the first, on the screen, to the least size.
void KeepLeastTextBox(const TDicomDrawObject& text, int& x, int& y) {
    // Keeps the direction of the drag and extends only its length; a distance of zero counts as
    // positive, so a click on the first point opens the box right and down. The difference is
    // taken in 64 bits because two int positions can lie further apart than an int holds.
    auto away = [](int from, int to) {
        const int64_t d = int64_t(to) - from;
        if (d >= TDicomDrawObject::MinTextBox || d <= -TDicomDrawObject::MinTextBox) return to;
        return ClampToInt(int64_t(from) + (d < 0 ? -TDicomDrawObject::MinTextBox : TDicomDrawObject::MinTextBox));
    };
    x = away(text.GetScreenX(0), x);
    y = away(text.GetScreenY(0), y);
}

} // namespace

bool TDicomDrawObjects::MouseUp(TMouseButton button, int x, int y) {
    if (Creating && Selected) {
        RequireImage();
        TDicomDrawObject& object = *Selected;
        const TCoodZoom& m = *Mapper;
        // A positive count means a fixed number of points, where any button adds one. Otherwise
        // left clicks add points without limit and a right click ends the object without adding
        // one.
        const int required = object.GetRequiredPoints();
        // The corner is corrected before the conversion to image coordinates, so the least size
        // holds on the screen at any zoom.
        if (object.Kind == dkText && object.GetPointCount() == 1) KeepLeastTextBox(object, x, y);
        const float ix = m.ScreenToImageX(x, y), iy = m.ScreenToImageY(x, y);
        if (required > 0) {
            SetModified(true);
            object.AddPoint(ix, iy);
            // These kinds get both points from one click: at image point (100, 50) the second is
            // (108, 58), a starting size to be dragged later.
            if (object.Kind == dkROICircle || object.Kind == dkROIRect || object.Kind == dkSolidRect)
                object.AddPoint(ix + 8, iy + 8);
            LastMouseX = x;
            LastMouseY = y;
            if (object.GetPointCount() >= required) {
                FinishObject(object, false);
                // Asked only after OnNewObject, so its handlers see the text still empty. A text
                // that is already there is kept.
                if (object.UserText.empty() && (object.Kind == dkText || object.Kind == dkArrow))
                    object.UserText = DicomInputBox("Texto", "Informe o texto", "");
            }
        } else if (button == mbRight) {
            SetModified(true);
            // A dkCA object holds two runs of points in one list, with ContourSplit as the index
            // of the last point of the first run. The first right click sets it once there are
            // three points; a later one ends the object when the second run has at least four.
            // With 5 points the split is 4, and the end is accepted from 9 points on (9 - 5 = 4).
            // Right clicks that come too early leave the drawing going.
            if (object.Kind == dkCA) {
                if (object.ContourSplit < 1) {
                    if (object.GetPointCount() > 2) object.ContourSplit = object.GetPointCount() - 1;
                } else if (object.GetPointCount() - (object.ContourSplit + 1) > 3) {
                    FinishObject(object, true);
                }
            } else if (object.Kind != dkVentricular) {
                // A dkVentricular object is not ended by a right click; SetDrawKind(dkNone) can
                // end it.
                FinishObject(object, true);
            }
        } else {
            object.AddPoint(ix, iy);
            LastMouseX = x;
            LastMouseY = y;
            SetModified(true);
        }
        return false;
    }
    if (!Creating && Selected && Selected->HitCode != hcNone) {
        // Takes in the movement since the last MouseMove. The hit code is cleared afterwards, or
        // the object would go on following the mouse with the button up.
        Drag(x, y);
        Selected->HitCode = hcNone;
        Cursor = dcDefault;
        return true;
    }
    return true;
}

bool TDicomDrawObjects::MouseMove(int x, int y) {
    if (Creating) {
        if (!Selected) return true;
        TDicomDrawObject& object = *Selected;
        const int n = object.GetPointCount();
        if (n >= 1 && (object.Kind == dkAngle || n != 2)) {
            TDrawPreviewShape shape = dpsLine;
            switch (object.Kind) {
            case dkArrow: shape = dpsArrow; break;
            case dkROICircle:
            case dkEllipse:
            case dkSolidRect: shape = dpsEllipse; break;
            case dkROIRect:
            case dkText:
            case dkRect:
            case dkReferenceLine:
            case dkSelectRect: shape = dpsRect; break;
            default: break;
            }
            LastMouseX = x;
            LastMouseY = y;
            // The band starts at the last point placed, taken to the screen again at each move.
            Preview = {shape, object.GetScreenX(n - 1), object.GetScreenY(n - 1), x, y};
        }
        return true;
    }
    if (Selected && Selected->HitCode != hcNone) {
        Drag(x, y);
        Cursor = CursorFor(*Selected);
        return false;
    }
    Cursor = dcDefault;
    // Hovering without an image is quietly ignored, where a press would raise.
    if (!Image || !Mapper) return false;
    for (auto& object : Objects) {
        if (object->HitTest(x, y) == hcNone) continue;
        Cursor = CursorFor(*object);
        // HitTest has just set this code for the cursor. Left in place on the selected object, it
        // would make the next move start a drag without a press.
        object->HitCode = hcNone;
        break;
    }
    return false;
}

TDrawCursor TDicomDrawObjects::CursorFor(const TDicomDrawObject& object) const {
    // Compares the hit point with its neighbour to find which diagonal it moves on. A corner takes
    // its X from one point and its Y from the other, so its Y test is reversed: for points (10,10)
    // and (50,40), corner 1 lies at (50,10), the tests differ and the cursor is dcSizeNESW. The
    // label (HitPoint -1) or a lone point has no diagonal and gets dcSizeAll.
    auto diagonal = [&](bool lessEqual) {
        const int n = object.GetPointCount();
        const int i = object.HitPoint;
        if (i < 0 || i >= n || n < 2) return dcSizeAll;
        const int next = i + 1 < n ? i + 1 : i - 1;
        const bool xs = object.GetX(i) >= object.GetX(next);
        const bool ys = lessEqual ? object.GetY(i) <= object.GetY(next) : object.GetY(i) >= object.GetY(next);
        return xs != ys ? dcSizeNESW : dcSizeNWSE;
    };
    switch (object.HitCode) {
    case hcBody: return dcSizeAll;
    case hcHandle: return diagonal(false);
    case hcCorner: return diagonal(true);
    case hcEdge: return object.HitEdge == 0 || object.HitEdge == 2 ? dcSizeNS : dcSizeWE;
    default: return dcDefault;
    }
}

// Selected must be set; both callers check it. The screen movement is scaled to image pixels, then
// the flips and the rotation are undone in that order. With InverseZoom 0.5, no flip and Rotation
// 1, 10 pixels to the right become (0, 5) in the image.
void TDicomDrawObjects::Drag(int x, int y) {
    RequireImage();
    TDicomDrawObject& object = *Selected;
    const TCoodZoom& m = *Mapper;
    double dx = (double(x) - LastMouseX) * m.InverseZoom, dy = (double(y) - LastMouseY) * m.InverseZoom;
    if (m.FlipHorizontal) dx = -dx;
    if (m.FlipVertical) dy = -dy;
    switch (m.Rotation) {
    // The pair copies both values before tie assigns them, so the new dy still comes from the old
    // dx.
    case 1: std::tie(dx, dy) = std::pair(-dy, dx); break;
    case 2: std::tie(dx, dy) = std::pair(-dx, -dy); break;
    case 3: std::tie(dx, dy) = std::pair(dy, -dx); break;
    default: break;
    }
    const float fx = float(dx), fy = float(dy);
    switch (object.HitCode) {
    case hcBody:
        for (TDrawPoint& p : object.Points) {
            p.X += fx;
            p.Y += fy;
        }
        object.LabelX += fx;
        object.LabelY += fy;
        object.Label = object.GetMeasureText();
        Fire(OnObjectMoved, this, &object);
        break;
    case hcHandle:
        // HitPoint -1 stands for the label, which moves without the points.
        if (object.HitPoint == -1) {
            object.LabelX += fx;
            object.LabelY += fy;
        } else {
            object.SetX(object.HitPoint, object.GetX(object.HitPoint) + fx);
            object.SetY(object.HitPoint, object.GetY(object.HitPoint) + fy);
        }
        Fire(OnObjectSized, this, &object);
        break;
    case hcCorner:
        // These are the two corners that are not stored points, so each moves one coordinate of
        // either point. Dragging corner 1 of (10,10)-(50,40) by (5,-3) gives (10,7)-(55,40).
        if (object.HitPoint == 1) {
            object.SetX(1, object.GetX(1) + fx);
            object.SetY(0, object.GetY(0) + fy);
        } else {
            object.SetX(0, object.GetX(0) + fx);
            object.SetY(1, object.GetY(1) + fy);
        }
        object.Label = object.GetMeasureText();
        Fire(OnObjectSized, this, &object);
        break;
    case hcEdge:
        switch (object.HitEdge) {
        case 0: object.SetY(0, object.GetY(0) + fy); break;
        case 1: object.SetX(1, object.GetX(1) + fx); break;
        case 2: object.SetY(1, object.GetY(1) + fy); break;
        default: object.SetX(0, object.GetX(0) + fx); break;
        }
        // A region resized by an edge needs its statistics again, as by a corner.
        Fire(OnObjectSized, this, &object);
        break;
    default: break;
    }
    // The body case writes Points directly, so the bounds are brought up to date here for all
    // cases.
    object.RecomputeBounds();
    SetModified(true);
    // Each call applies only the movement since the previous one; without this the object would
    // run ahead of the mouse.
    LastMouseX = x;
    LastMouseY = y;
}

TDicomDrawObject* TDicomDrawObjects::AddReferenceLine(float x1, float y1, float x2, float y2,
                                                      const std::string& label, int datasetIndex) {
    TDicomDrawObject* line = AddNew(dkReferenceLine);
    line->AddPoint(x1, y1);
    line->AddPoint(x2, y2);
    line->Label = label;
    line->ReferenceDataset = datasetIndex;
    line->BodyLocked = line->HandlesLocked = true;
    return line;
}

void TDicomDrawObjects::RemoveReferenceLines() {
    // the revision moves with each line removed
    Modified = true;
    // Goes from the end because Remove erases from the vector, which shifts only entries already
    // visited.
    for (size_t i = Objects.size(); i-- > 0;)
        if (Objects[i]->Kind == dkReferenceLine) Remove(Objects[i].get());
}

int TDicomDrawObjects::ReferenceLineAt(int x, int y) const {
    for (size_t i = Objects.size(); i-- > 0;)
        if (Objects[i]->Kind == dkReferenceLine && Objects[i]->IsNearLine(x, y)) return Objects[i]->ReferenceDataset;
    return -1;
}

bool TDicomDrawObjects::GetSelectedRegion(TRect& region) const {
    if (!Selected || Selected->Kind != dkSelectRect || Selected->GetPointCount() < 2) return false;
    const int x0 = RoundInt(Selected->GetX(0)), y0 = RoundInt(Selected->GetY(0));
    const int x1 = RoundInt(Selected->GetX(1)), y1 = RoundInt(Selected->GetY(1));
    // Dragging a corner or an edge past the opposite side leaves the points in reverse order, so
    // they are sorted here.
    region = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    return true;
}

void TDicomDrawObjects::LoadGraphicAnnotations(TDicomAttributes& attributes) {
    // Comes before the checks, so a presentation state without annotations leaves an empty list.
    Clear();
    TDicomAttribute* annotations = attributes.Find(0x0070, 0x0001);
    if (!annotations || annotations->ValueKind != vkSequence) return;
    for (int i = 0; i < annotations->GetCount(); ++i) {
        TDicomAttributes* item = annotations->GetItem(i);
        if (!item) continue;
        TDicomDrawObject* object = nullptr;
        // An item yields at most one object: its first text object, or its first graphic object
        // when it has no text.
        if (TDicomAttributes* text = item->FirstItem(0x0070, 0x0008)) {
            object = AddNew(dkText);
            for (uint16_t corner : {uint16_t(0x0010), uint16_t(0x0011)}) {
                TDicomAttribute* point = text->Find(0x0070, corner);
                // A missing corner counts as (0, 0), so a text object gets its two points in any
                // case.
                object->AddPoint(SaneCoordinate(point ? point->GetAsFloat(0) : 0),
                                 SaneCoordinate(point ? point->GetAsFloat(1) : 0));
            }
            object->UserText = text->GetString(0x0070, 0x0006);
        } else if (TDicomAttributes* graphic = item->FirstItem(0x0070, 0x0009)) {
            TDrawObjectKind kind;
            // Trim drops the padding of a CS value only; the name itself must match exactly.
            if (!DrawObjectKindOfGraphicType(Trim(graphic->GetString(0x0070, 0x0023)), kind)) continue;
            object = AddNew(kind);
            object->UserText = graphic->GetString(0x0070, 0x0006);
            // Number of Graphic Points (0070,0021) may disagree with the data: the
            // values that are there decide, and an odd last one is dropped.
            if (TDicomAttribute* data = graphic->Find(0x0070, 0x0022))
                for (int v = 0; v + 1 < data->GetCount(); v += 2)
                    object->AddPoint(SaneCoordinate(data->GetAsFloat(v)), SaneCoordinate(data->GetAsFloat(v + 1)));
            TDicomAttribute* anchor = graphic->Find(0x0070, 0x0014);
            if (anchor && anchor->GetCount() >= 2) {
                object->LabelX = SaneCoordinate(anchor->GetAsFloat(0));
                object->LabelY = SaneCoordinate(anchor->GetAsFloat(1));
            } else {
                // The same default label position as in FinishObject.
                const int at = kind == dkAngle ? 1 : 0;
                object->LabelX = object->GetX(at) + 20;
                object->LabelY = object->GetY(at) + 20;
            }
            Fire(OnNewObject, this, object);
        }
        // Text objects are announced by this event alone; graphic objects have fired OnNewObject
        // before it.
        if (object) Fire(OnObjectSized, this, object);
    }
}

} // namespace vistrel
