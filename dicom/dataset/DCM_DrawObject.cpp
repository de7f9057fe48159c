/*
 * Measures, hit-tests and paints the annotations drawn over an image, such as rulers, angles,
 * regions and reference lines. Points are kept in image coordinates; ImageToScreen applies the
 * view's rotation, flips and zoom, and both HitTest and PaintShape work on the result, so what is
 * drawn and what can be grabbed agree. Lengths, areas and volumes come from the same points times
 * the mapper's PixelSpacing. Body hits also rely on the Left, Top, Right and Bottom bounds, which
 * AddPoint widens and RecomputeBounds rebuilds. The pixels of a region are decided by
 * TRegionShape, which serves both RegionContains and DrawObjectRegionStatistics.
 */
#include "dicom/dataset/DCM_DrawObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Geometry.h"
#include "dicom/dataset/DCM_QCA.h"
#include "platform/graphics/Raster.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

struct TGraphicTypeName {
    const char* Name;
    TDrawObjectKind Kind;
};

// Names are compared exactly, case included. ELLIPSE and Cycle both lead to dkEllipse, so the
// mapping cannot be reversed without choosing one of them.
constexpr TGraphicTypeName kGraphicTypes[] = {
    {"Ruler", dkRuler},          {"RulerVer", dkRulerVer},     {"RulerHiz", dkRulerHiz},
    {"RulerVerHiz", dkRulerVerHiz}, {"POLYLINE", dkPolyline},  {"Angle", dkAngle},
    {"Cross", dkCross},          {"Arrow", dkArrow},           {"ROI_Cycle", dkROICircle},
    {"ROI_Rect", dkROIRect},     {"Rect", dkRect},             {"ELLIPSE", dkEllipse},
    {"Cycle", dkEllipse},        {"VitexObject", dkVitex},     {"Solid_Rect", dkSolidRect},
    {"CA", dkCA},                {"Ventricular", dkVentricular}, {"QCA", dkQCA},
};

std::string Number2(double value) { return FormatFloat("###,##0.00", value); }

// Kinds that HitTest treats as a box between points 0 and 1. The range test depends on the
// declaration order of TDrawObjectKind: a kind inserted between dkROICircle and dkEllipse becomes
// a box kind too.
bool IsBoxKind(TDrawObjectKind kind) {
    return (kind >= dkROICircle && kind <= dkEllipse) || kind == dkReferenceLine || kind == dkSelectRect ||
           kind == dkSolidRect;
}

bool IsRegionKind(TDrawObjectKind kind) { return kind == dkROICircle || kind == dkROIRect || kind == dkSolidRect; }

// Label lines split at CR LF (a lone LF or CR also ends a line).
std::vector<std::string> SplitLines(const std::string& text) {
    // The result has at least one entry, even for empty text, and PaintLabel relies on that when
    // it reads lines[0]. Empty lines are kept: "a\r\n\r\nb" gives "a", "" and "b".
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // Skips the LF of a CR LF pair, which would otherwise add an empty line after each
            // real one.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

// Segments of the object's pen: Bresenham for widths up to 1, wide lines above.
struct TPen {
    TPlmBitmap32& Bitmap;
    TColor32 Color;
    double Width;
    void Line(int x1, int y1, int x2, int y2, TColor32 color) const {
        Bitmap.PolyLine({{x1, y1}, {x2, y2}}, color, Width);
    }
    void Line(int x1, int y1, int x2, int y2) const { Line(x1, y1, x2, y2, Color); }
    void Line(const TPoint& a, const TPoint& b) const { Line(a.X, a.Y, b.X, b.Y, Color); }
    void Poly(const std::vector<TPoint>& points, bool closed) const {
        if (!points.empty()) Bitmap.PolyLine(points, Color, Width, closed);
    }
};

// The sum is taken in double, so a coordinate near the int limit does not overflow before it is
// truncated.
TPoint Offset(const TPoint& p, double dx, double dy) {
    return {TruncInt(double(p.X) + dx), TruncInt(double(p.Y) + dy)};
}

// A segment with a 9-pixel perpendicular tick on each side at both ends.
void TickedSegment(const TPen& pen, const TPoint& a, const TPoint& b) {
    pen.Line(a, b);
    double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y, length = std::hypot(dx, dy);
    // Points that coincide give no direction for the ticks and would divide by zero; written this
    // way the test also stops a NaN length.
    if (!(length > 0) || !std::isfinite(length)) return;
    // The unit direction turned by 90 degrees, times 9. For a segment from (0, 50) to (30, 50)
    // this is (0, 9), so the first tick runs from (0, 41) to (0, 59).
    double nx = -dy / length * 9, ny = dx / length * 9;
    for (const TPoint& end : {a, b}) pen.Line(Offset(end, -nx, -ny), Offset(end, nx, ny));
}

// A vertical dimension bar 15 pixels right of the rightmost point, spanning the rows of both
// points, with a level and a slanted tick at each end.
void HeightBar(const TPen& pen, const TPoint& a, const TPoint& b) {
    int x = std::max(a.X, b.X);
    for (int y : {a.Y, b.Y}) {
        pen.Line(x + 10, y, x + 20, y);
        pen.Line(x + 12, y + 3, x + 18, y - 3);
    }
    pen.Line(x + 15, a.Y, x + 15, b.Y);
}

// The same bar laid level, 15 pixels below the lower point and spanning the columns of both
// points.
void WidthBar(const TPen& pen, const TPoint& a, const TPoint& b) {
    int y = std::max(a.Y, b.Y);
    for (int x : {a.X, b.X}) {
        pen.Line(x, y + 10, x, y + 20);
        pen.Line(x - 3, y + 18, x + 3, y + 12);
    }
    pen.Line(a.X, y + 15, b.X, y + 15);
}

// Text in black with a white copy one pixel right and down.
void ShadowText(TPlmBitmap32& bitmap, int x, int y, const std::string& text) {
    bitmap.Font.Color = clBlack32;
    bitmap.TextOut(x, y, text);
    bitmap.Font.Color = clWhite32;
    bitmap.TextOut(x + 1, y + 1, text);
}

// A label of w x h placed at the line's end `at`, moved off the line from `at` to `to`:
// above a line that runs more across than down (below when there is no room above), left
// of a steeper one (else right), `gap` pixels clear of it over the label's whole extent.
void LabelBesideLine(TPoint at, TPoint to, int64_t w, int64_t h, int64_t gap, int& x, int& y) {
    // Worked case: at (100, 200), to (300, 100), label 50 x 20, gap 4. The line is at row 200
    // under the label's left edge and at row 175 under its right edge, so the label's top goes to
    // 175 - 4 - 20 = 151. Were that negative, it would go below the lower of the two rows instead.
    const int64_t dx = int64_t(to.X) - at.X, dy = int64_t(to.Y) - at.Y;
    const bool across = std::llabs(dx) >= std::llabs(dy);
    // the line's other coordinate where it passes the label's first and last row or column
    auto along = [&](int64_t v) {
        const int64_t start = across ? at.X : at.Y, run = across ? dx : dy, rise = across ? dy : dx;
        const int64_t from = across ? at.Y : at.X;
        // Both ends coincide, so there is nothing to interpolate and the division below would be
        // by zero.
        if (run == 0) return double(from);
        // Clamping holds the end's coordinate for a label that reaches past the line, instead of
        // following the line's extension.
        const double t = std::clamp(double(v - start) / double(run), 0.0, 1.0);
        return double(from) + t * double(rise);
    };
    if (across) {
        const double a = along(at.X), b = along(int64_t(at.X) + w);
        const int64_t above = int64_t(std::floor(std::min(a, b))) - gap - h;
        y = ClampToInt(above >= 0 ? above : int64_t(std::ceil(std::max(a, b))) + gap);
        x = at.X;
    } else {
        const double a = along(at.Y), b = along(int64_t(at.Y) + h);
        const int64_t left = int64_t(std::floor(std::min(a, b))) - gap - w;
        x = ClampToInt(left >= 0 ? left : int64_t(std::ceil(std::max(a, b))) + gap);
        y = at.Y;
    }
}

// Perpendicular distance from (x, y) to the segment, when (x, y) lies within the
// segment's span widened by `margin` in both axes; infinity otherwise.
double NearSegment(int x, int y, const TPoint& a, const TPoint& b, int margin) {
    // This check also shapes the hit area: near a level or upright segment the margin limits the
    // distance, while beside a slanted one the caller's own distance limit can take over.
    if (x < std::min(a.X, b.X) - margin || x > std::max(a.X, b.X) + margin ||
        y < std::min(a.Y, b.Y) - margin || y > std::max(a.Y, b.Y) + margin)
        return INFINITY;
    TVector2 nearest;
    double t = 0;
    return PointSegmentDistance({double(x), double(y)}, {double(a.X), double(a.Y), double(b.X), double(b.Y)},
                                nearest, t);
}

} // namespace

bool DrawObjectKindOfGraphicType(std::string_view graphicType, TDrawObjectKind& kind) {
    for (const TGraphicTypeName& entry : kGraphicTypes)
        if (graphicType == entry.Name) {
            kind = entry.Kind;
            return true;
        }
    // kind is left untouched when the name is unknown, so a caller must look at the result first.
    return false;
}

// Both pointers are kept, not owned. Without an owner, changes are not reported and Paint works
// with an overlay font size of 0; without a mapper, Mapper throws.
TDicomDrawObject::TDicomDrawObject(TDicomDrawObjects* owner, TCoodZoom* mapper) : Owner(owner), MapperRef(mapper) {
    Font.Color = clRed32;
}

TDicomDrawObject::~TDicomDrawObject() = default;

void TDicomDrawObject::MarkModified() {
    if (Owner) Owner->SetModified(true);
}

// Every conversion to the screen and every measure that needs the pixel spacing passes through
// here, so those calls can throw EDrawObjectError. The owner's RequireImage runs before the mapper
// is tested.
const TCoodZoom& TDicomDrawObject::Mapper() const {
    if (Owner) Owner->RequireImage();
    if (!MapperRef) throw EDrawObjectError("No Image Data");
    return *MapperRef;
}

// Bounds can only grow here, with coordinates truncated to whole pixels. The first point also sets
// the label anchor, 20 image pixels to the right and below; later points leave the anchor alone.
void TDicomDrawObject::AddPoint(float x, float y) {
    Points.push_back({x, y});
    const int ix = TruncInt(x), iy = TruncInt(y);
    Left = std::min(Left, ix);
    Top = std::min(Top, iy);
    Right = std::max(Right, ix);
    Bottom = std::max(Bottom, iy);
    if (Points.size() == 1) {
        LabelX = x + 20;
        LabelY = y + 20;
    }
    MarkModified();
}

// Needed after points have been moved, since SetX and SetY do not touch the bounds. With no points
// the box stays inverted (Left 65535, Right 0), so no position falls inside it. Points (10.7, 20)
// and (5, 8) give Left 5, Top 8, Right 10, Bottom 20.
void TDicomDrawObject::RecomputeBounds() {
    Left = Top = 65535;
    Right = Bottom = 0;
    for (const TDrawPoint& p : Points) {
        Left = std::min(Left, TruncInt(p.X));
        Top = std::min(Top, TruncInt(p.Y));
        Right = std::max(Right, TruncInt(p.X));
        Bottom = std::max(Bottom, TruncInt(p.Y));
    }
}

// An index out of range reads as 0 instead of failing; GetMeasureText uses this for a cross whose
// second line is not placed yet.
float TDicomDrawObject::GetX(int index) const {
    return index >= 0 && index < GetPointCount() ? Points[size_t(index)].X : 0.0f;
}

float TDicomDrawObject::GetY(int index) const {
    return index >= 0 && index < GetPointCount() ? Points[size_t(index)].Y : 0.0f;
}

// An index out of range is ignored. Neither the bounds nor the owner's modified mark follows, so
// code that moves points has to call RecomputeBounds and MarkModified itself.
void TDicomDrawObject::SetX(int index, float value) {
    if (index >= 0 && index < GetPointCount()) Points[size_t(index)].X = value;
}

void TDicomDrawObject::SetY(int index, float value) {
    if (index >= 0 && index < GetPointCount()) Points[size_t(index)].Y = value;
}

// Maps an image point into the turned and flipped picture, before zoom and scrolling. The flips
// act on the picture as already turned, which is why the quarter turns below choose their formula
// by the flips.
void TDicomDrawObject::ImageToDisplay(float x, float y, double& dx, double& dy) const {
    const TCoodZoom& m = Mapper();
    const double c = m.ImageWidth, r = m.ImageHeight;
    const bool h = m.FlipHorizontal, v = m.FlipVertical;
    const double fx = h ? c - x : x, fy = v ? r - y : y;
    switch (m.Rotation) {
    case 0: dx = fx; dy = fy; break;
    case 1:
        // In a 100 x 50 image without flips, (10, 20) goes to (20, 90). With the horizontal flip
        // the turned picture is 50 wide and dx becomes 50 - 20 = 30, while dy stays 90. With both
        // flips, or none, the flipped fx and fy give the same result directly.
        dx = h == v ? fy : (h ? r - y : y);
        dy = h == v ? c - fx : (v ? x : c - x);
        break;
    case 2: dx = c - fx; dy = r - fy; break;
    case 3:
        dx = h == v ? r - fy : (h ? y : r - y);
        dy = h == v ? fx : (v ? c - x : x);
        break;
    default: dx = dy = 0; break;
    }
}

TPoint TDicomDrawObject::ImageToScreen(float x, float y) const {
    const TCoodZoom& m = Mapper();
    // An unknown rotation gives screen (0, 0) itself, not the place where the mapper would put
    // display (0, 0).
    if (m.Rotation < 0 || m.Rotation > 3) return {0, 0};
    double dx, dy;
    ImageToDisplay(x, y, dx, dy);
    return {m.ImageToScreenX(float(dx)), m.ImageToScreenY(float(dy))};
}

int TDicomDrawObject::GetScreenX(int index) const {
    if (index < 0 || index >= GetPointCount()) return 0;
    return ImageToScreen(Points[size_t(index)].X, Points[size_t(index)].Y).X;
}

int TDicomDrawObject::GetScreenY(int index) const {
    if (index < 0 || index >= GetPointCount()) return 0;
    return ImageToScreen(Points[size_t(index)].X, Points[size_t(index)].Y).Y;
}

int TDicomDrawObject::GetLabelScreenX() const { return ImageToScreen(LabelX, LabelY).X; }
int TDicomDrawObject::GetLabelScreenY() const { return ImageToScreen(LabelX, LabelY).Y; }

std::vector<TPoint> TDicomDrawObject::ScreenPoints() const {
    std::vector<TPoint> points;
    points.reserve(Points.size());
    for (const TDrawPoint& p : Points) points.push_back(ImageToScreen(p.X, p.Y));
    return points;
}

// -1 stands for kinds without a fixed count, 0 for kinds not listed. This is not the count the
// other methods need: dkROICircle and dkROIRect give 1 here, yet painting, body hits and region
// statistics do nothing until there are two points.
int TDicomDrawObject::RequiredPoints(TDrawObjectKind kind) {
    switch (kind) {
    case dkCalibration:
    case dkRuler:
    case dkRulerVer:
    case dkRulerHiz:
    case dkRulerVerHiz:
    case dkArrow:
    case dkText:
    case dkRect:
    case dkEllipse:
    case dkReferenceLine:
    case dkSelectRect: return 2;
    case dkPolyline:
    case dkPolygon:
    case dkVolume:
    case dkCA:
    case dkVentricular: return -1;
    case dkAngle: return 3;
    case dkCross: return 4;
    case dkROICircle:
    case dkROIRect:
    case dkCrosshair:
    case dkSolidRect: return 1;
    case dkQCA: return 10;
    default: return 0;
    }
}

int TDicomDrawObject::GetRequiredPoints() const { return RequiredPoints(Kind); }

// Flag and text have to change together: GetLength scales by the flag while the measure text
// prints UnitText.
void TDicomDrawObject::SetUnitMM(bool value) {
    UnitMM = value;
    UnitText = value ? "MM" : "CM";
}

// The result is in centimetres, whatever UnitMM says; callers multiply by 10 for millimetres. One
// spacing serves both axes.
double TDicomDrawObject::SegmentLength(int a, int b) const {
    const double s = Mapper().PixelSpacing;
    const double dx = std::fabs(double(GetX(a)) - GetX(b)) * s, dy = std::fabs(double(GetY(a)) - GetY(b)) * s;
    return std::sqrt(dx * dx + dy * dy);
}

double TDicomDrawObject::GetLength() const {
    const int n = GetPointCount();
    double length = 0;
    if (n >= 3)
        for (int i = 0; i + 1 < n; ++i) length += SegmentLength(i, i + 1);
    // For two points this is their one segment, which the loop above leaves out; for a polygon it
    // is the side from the last point back to the first.
    if (n == 2 || (Kind == dkPolygon && n >= 3)) length += SegmentLength(n - 1, 0);
    return UnitMM ? length * 10 : length;
}

// Sums the signed trapezoids under the sides, closing side included, so the direction of drawing
// does not matter once the sign is dropped. The square (0, 0), (10, 0), (10, 10), (0, 10) sums to
// 200, half of which is 100 square pixels, or 1 square centimetre at a spacing of 0.1. UnitMM has
// no effect.
double TDicomDrawObject::GetArea() const {
    const int n = GetPointCount();
    if (n < 1) return 0;
    const double s = Mapper().PixelSpacing;
    double sum = 0;
    for (int i = 0; i + 1 < n; ++i)
        sum += (double(Points[size_t(i)].X) - Points[size_t(i + 1)].X) *
               (double(Points[size_t(i + 1)].Y) + Points[size_t(i)].Y);
    sum += (double(Points[size_t(n - 1)].X) - Points[0].X) * (double(Points[0].Y) + Points[size_t(n - 1)].Y);
    return std::fabs(s * sum * s) / 2;
}

// Treats the outline as a chamber whose base joins the first and last points. The height runs from
// the middle of the base to the farthest point, the width is the largest chord found across that
// axis, and the result is width x width x height x pi / 3 in cubic centimetres. Three points leave
// no pair to form a chord, so they give 0.
double TDicomDrawObject::GetVolume() const {
    const int n = GetPointCount();
    if (n < 3) return 0;
    const double s = Mapper().PixelSpacing;
    auto at = [&](int i) { return TVector2{Points[size_t(i)].X, Points[size_t(i)].Y}; };
    const TVector2 m{(at(0).X + at(n - 1).X) / 2, (at(0).Y + at(n - 1).Y) / 2};
    int apex = 1;
    double height = -1;
    for (int i = 1; i <= n - 2; ++i) {
        double d = std::hypot(at(i).X - m.X, at(i).Y - m.Y);
        if (d > height) {
            height = d;
            apex = i;
        }
    }
    const TVector2 axis = Vec2Sub(at(apex), m);
    double width = 0;
    for (int u = 1; u <= n - 2; ++u) {
        const TVector2 pu = at(u);
        // Tells on which side of the line through U, perpendicular to the axis, a point lies. Two
        // neighbouring points on different sides mean the outline crosses that line between them.
        auto side = [&](const TVector2& p) { return Vec2Dot(axis, Vec2Sub(p, pu)) > 0; };
        // Pairs from two and three places after U round to the pair that ends just before U.
        for (int k = u + 2; k <= u + n - 2; ++k) {
            const TVector2 c = at(k % n), d = at((k + 1) % n);
            if (side(c) == side(d)) continue;
            // The chord is measured to the middle of the crossing pair, not to the exact crossing,
            // so its precision depends on how closely the points are spaced.
            double chord = std::hypot((c.X + d.X) / 2 - pu.X, (c.Y + d.Y) / 2 - pu.Y);
            width = std::max(width, chord);
        }
    }
    return (width * s) * (width * s) * (height * s) * std::numbers::pi / 3;
}

double TDicomDrawObject::GetAngle() const {
    if (GetPointCount() < 3) return 0;
    return VertexAngleDeg({GetX(0), GetY(0)}, {GetX(1), GetY(1)}, {GetX(2), GetY(2)});
}

std::string TDicomDrawObject::GetMeasureText() const {
    const int n = GetPointCount();
    // Relies on the enum order: kinds declared after dkCross have no measure text. Returning here,
    // before Mapper is called, also lets an unfinished object be asked without an image.
    if (n < 2 || Kind == dkNone || Kind > dkCross) return "";
    // Points from outside (presentation states, callers) may be NaN or infinite.
    for (const TDrawPoint& p : Points)
        if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return "";
    const double s = Mapper().PixelSpacing;
    if (!std::isfinite(s)) return "";
    const double width = std::fabs(double(GetX(0)) - GetX(1)) * s;
    const double height = std::fabs(double(GetY(0)) - GetY(1)) * s;
    switch (Kind) {
    case dkCalibration: return FormatFloat("###,###.00", CalibrationLength) + UnitText;
    case dkRuler:
    case dkPolyline: return Number2(GetLength()) + UnitText;
    case dkRulerVer: return Number2(GetLength()) + UnitText + "\r\n,H:" + Number2(height);
    case dkRulerHiz: return Number2(GetLength()) + UnitText + "\r\n,W:" + Number2(width);
    case dkRulerVerHiz: {
        std::string text = Number2(GetLength()) + UnitText + "\r\n,W:" + Number2(width) + "\r\n,H:" + Number2(height);
        // A level ruler has no height to divide by, so the ratio is left out.
        if (height != 0) text += ",W/H:" + Number2(width / height);
        return text;
    }
    case dkPolygon: return "L:" + Number2(GetLength()) + UnitText + "\r\n;AREA:" + Number2(GetArea());
    case dkVolume: return "V:" + Number2(GetVolume());
    case dkAngle: return n == 3 ? "a=" + Number2(GetAngle()) + "D" : "";
    case dkCross: {
        const double factor = UnitMM ? 10 : 1;
        const double l1 = SegmentLength(0, 1) * factor, l2 = SegmentLength(2, 3) * factor;
        // Covers a second line of zero length, which would divide by zero below, and a cross with
        // just two points: points 2 and 3 then both read as (0, 0), so l2 is 0.
        if (l2 == 0) return "L1:" + Number2(l1) + UnitText;
        const double ux = double(GetX(1)) - GetX(0), uy = double(GetY(1)) - GetY(0);
        const double vx = double(GetX(3)) - GetX(2), vy = double(GetY(3)) - GetY(2);
        const double dot = ux * vx + uy * vy, cross = ux * vy - uy * vx;
        // By the identity of dot and cross product this equals the product of both lengths.
        // Directions (10, 0) and (0, 5) give dot 0, cross 50, norm 50 and an angle of 90 degrees;
        // opposite directions give 180. It is 0 when the first line has no length, and the angle
        // is then reported as 0.
        const double norm = std::sqrt(dot * dot + cross * cross);
        const double angle = norm > 0 ? ArcCosOf(dot / norm) * 180 / std::numbers::pi : 0;
        return "L1:" + Number2(l1) + UnitText + "\r\n,L2:" + Number2(l2) + UnitText + "\r\n,L1/L2:" +
               Number2(l1 / l2) + "\r\n,Angle:" + Number2(angle);
    }
    default: return "";
    }
}

// Takes screen coordinates and tries the label, the points, the box corners, the box edges and
// then the body; the first match wins, so a small target is not hidden by the body around it.
// HandlesLocked turns off all but the body, BodyLocked the body. HitCode alone is reset: HitPoint
// has meaning after hcHandle or hcCorner, HitEdge after hcEdge.
uint8_t TDicomDrawObject::HitTest(int x, int y) {
    HitCode = hcNone;
    const int n = GetPointCount();
    if (!HandlesLocked) {
        if (std::abs(int64_t(x) - GetLabelScreenX()) < 40 && std::abs(int64_t(y) - GetLabelScreenY()) < 20) {
            // -1 means the label anchor was hit, not one of the points.
            HitPoint = -1;
            HitCode = hcHandle;
        } else {
            for (int i = 0; i < n; ++i)
                if (std::abs(int64_t(x) - GetScreenX(i)) < 5 && std::abs(int64_t(y) - GetScreenY(i)) < 5) {
                    HitPoint = i;
                    HitCode = hcHandle;
                    break;
                }
        }
    }
    if (HitCode == hcNone && !HandlesLocked && n >= 2 && IsBoxKind(Kind)) {
        const TPoint a{GetScreenX(0), GetScreenY(0)}, b{GetScreenX(1), GetScreenY(1)};
        auto near = [&](int cx, int cy) { return std::abs(int64_t(x) - cx) <= 5 && std::abs(int64_t(y) - cy) <= 5; };
        // These are the two corners that are not stored as points. HitPoint names the point that
        // shares the corner's X; the other point supplies its Y.
        if (near(a.X, b.Y)) {
            HitPoint = 0;
            HitCode = hcCorner;
        } else if (near(b.X, a.Y)) {
            HitPoint = 1;
            HitCode = hcCorner;
        } else {
            // Edge numbers follow the order of the points, not the screen: 0 lies at the first
            // point's Y, 1 at the second's X, 2 at the second's Y and 3 at the first's X. After a
            // flip or a drag across, edge 0 may be the lower one.
            const TPoint edges[4][2] = {{{a.X, a.Y}, {b.X, a.Y}},
                                        {{b.X, a.Y}, {b.X, b.Y}},
                                        {{a.X, b.Y}, {b.X, b.Y}},
                                        {{a.X, a.Y}, {a.X, b.Y}}};
            for (int e = 0; e < 4; ++e)
                if (NearSegment(x, y, edges[e][0], edges[e][1], 4) < 4) {
                    HitEdge = e;
                    HitCode = hcEdge;
                    break;
                }
        }
    }
    if (HitCode == hcNone && !BodyLocked && n >= 2) {
        const TCoodZoom& m = Mapper();
        // The body is tested in image coordinates, so the margins below are image pixels and look
        // larger on screen when zoomed in.
        const double ix = m.ScreenToImageX(x, y), iy = m.ScreenToImageY(x, y);
        if (IsRegionKind(Kind)) {
            if (ix >= Left - 4.0 && ix <= Right + 40.0 && iy >= Top - 4.0 && iy <= Bottom + 80.0) HitCode = hcBody;
        } else if (Kind == dkText || Kind == dkRect || Kind == dkEllipse || Kind == dkReferenceLine ||
                   Kind == dkSelectRect) {
            if (ix >= Left && ix <= Right && iy >= Top && iy <= Bottom) HitCode = hcBody;
        } else if (ix >= Left - 4.0 && ix <= Right + 4.0 && iy >= Top - 4.0 && iy <= Bottom + 4.0) {
            // The bounds serve as a cheap first test; the distance to the segments is then taken
            // on screen. NearSegment's margin of 4 applies as well: 6 pixels off a level segment
            // misses, 6 pixels off the middle of a long diagonal one hits.
            const std::vector<TPoint> screen = ScreenPoints();
            for (size_t i = 0; i + 1 < screen.size(); ++i)
                if (NearSegment(x, y, screen[i], screen[i + 1], 4) < 8) {
                    HitCode = hcBody;
                    break;
                }
        }
    }
    return HitCode;
}

// Unlike HitTest, this compares (x, y) with the stored points directly, so it expects image
// coordinates. Just the segment between the first two points counts, within less than 3 image
// pixels.
bool TDicomDrawObject::IsNearLine(int x, int y) const {
    if (GetPointCount() < 2) return false;
    TVector2 nearest;
    double t = 0;
    return PointSegmentDistance({double(x), double(y)}, {GetX(0), GetY(0), GetX(1), GetY(1)}, nearest, t) < 3;
}

void TDicomDrawObject::Paint(TPlmBitmap32& bitmap, int fontSize) {
    const int overlayFontSize = Owner ? Owner->OverlayFontSize(bitmap.Width(), bitmap.Height()) : 0;
    // Points from outside may be NaN: such an object has no place to be drawn.
    for (const TDrawPoint& p : Points)
        if (std::isnan(p.X) || std::isnan(p.Y)) return;
    // The bitmap's font is working state: PaintLabel may change its size and PaintShape then
    // writes its own letters with whatever was left, so the order of the two calls affects the
    // look.
    bitmap.Font = Font;
    if (fontSize > 0) bitmap.Font.SetSize(fontSize);
    PaintLabel(bitmap, overlayFontSize);
    PaintShape(bitmap, overlayFontSize);
}

// Writes the label at the first point, the last point or the anchor, depending on LabelMode. A
// numbered object shows just its number there and its text in a legend elsewhere on the bitmap.
void TDicomDrawObject::PaintLabel(TPlmBitmap32& bitmap, int overlayFontSize) {
    if (Label.empty() && LabelPrefix.empty()) return;
    const int n = GetPointCount();
    if (n == 0) return;
    const std::vector<std::string> lines = SplitLines(LabelPrefix + Label);
    int lx = GetScreenX(0), ly = GetScreenY(0);
    if (LabelMode == dlmLastPoint) {
        lx = GetScreenX(n - 1);
        ly = GetScreenY(n - 1);
    } else if (LabelMode == dlmAnchor) {
        lx = GetLabelScreenX();
        ly = GetLabelScreenY();
        // The dotted leader starts at the first point, except that a region uses its middle and an
        // angle its vertex.
        int rx = GetScreenX(0), ry = GetScreenY(0);
        if (IsRegionKind(Kind)) {
            rx = TruncInt((double(GetScreenX(0)) + GetScreenX(1)) / 2);
            ry = TruncInt((double(GetScreenY(0)) + GetScreenY(1)) / 2);
        } else if (Kind == dkAngle) {
            rx = GetScreenX(1);
            ry = GetScreenY(1);
        }
        const TColor32 c = bitmap.Font.Color;
        bitmap.SetStipple({c, c, clTransparent32, clTransparent32, c, c});
        bitmap.LineStippled(rx, ry, lx, ly);
    }
    if (overlayFontSize > 0) bitmap.Font.SetSize(overlayFontSize);
    if (Number != 0) {
        // Widened before the sign is dropped, because the smallest int has no positive
        // counterpart.
        const int64_t number = std::llabs(int64_t(Number));
        bitmap.TextOut(lx, ly, IntToStr(number));
        // Joins the lines that are not empty into one row: number 2 with the lines "a", "" and "b"
        // becomes "2:a b".
        std::string legend = IntToStr(number) + ":";
        bool first = true;
        for (const std::string& line : lines)
            if (!line.empty()) {
                if (!first) legend += ' ';
                legend += line;
                first = false;
            }
        const int64_t step = int64_t(bitmap.TextHeight("A")) + 2;
        // Negative numbers are listed from the top, positive ones upwards from the bottom. With a
        // height of 512 and a step of 16, number -3 goes to row 48 and number 3 to 512 - 5 * 16 =
        // 432. Numbers must differ within a bitmap or their legends overlap.
        const int64_t y = Number < 0 ? number * step : int64_t(bitmap.Height()) - (number + 2) * step;
        bitmap.TextOut(bitmap.Width() / 3, ClampToInt(y), legend);
    } else {
        const int64_t step = int64_t(bitmap.TextHeight(lines[0])) + 3;
        if (Kind == dkReferenceLine && n >= 2 && LabelMode != dlmAnchor) {
            // its own line would run through the text
            int64_t w = 0;
            for (const std::string& line : lines) w = std::max<int64_t>(w, bitmap.TextWidth(line));
            // The end that carries the label; n - 1 - end is the opposite one, towards which the
            // line runs away from the text.
            const int end = LabelMode == dlmLastPoint ? n - 1 : 0;
            const TPoint at{lx, ly}, to{GetScreenX(n - 1 - end), GetScreenY(n - 1 - end)};
            // The gap is half the pen width that PaintShape uses (overlayFontSize / 8) plus 2
            // pixels: a size of 32 gives a pen of 4 and a gap of 4.
            LabelBesideLine(at, to, w, int64_t(lines.size()) * step, overlayFontSize / 16 + 2, lx, ly);
        }
        // An empty line draws nothing but keeps its row, so the lines after it stay in place.
        for (size_t k = 0; k < lines.size(); ++k)
            if (!lines[k].empty()) bitmap.TextOut(lx, ClampToInt(ly + int64_t(k) * step), lines[k]);
    }
}

// Draws whatever can be drawn from the points placed so far; the tests on n in the cases keep an
// unfinished object from reading points it does not have.
void TDicomDrawObject::PaintShape(TPlmBitmap32& bitmap, int overlayFontSize) {
    const int n = GetPointCount();
    if (n == 0) return;
    // A whole-number division: a size of 20 gives width 2, and sizes below 16 give 0 or 1, both
    // drawn as thin lines.
    const TPen pen{bitmap, Color, double(overlayFontSize / 8)};
    const std::vector<TPoint> p = ScreenPoints();
    switch (Kind) {
    case dkRuler:
    case dkRulerVer:
    case dkRulerHiz:
    case dkRulerVerHiz:
    case dkCalibration:
        if (n < 2) break;
        TickedSegment(pen, p[0], p[1]);
        if (Kind == dkRulerVer || Kind == dkRulerVerHiz) HeightBar(pen, p[0], p[1]);
        if (Kind == dkRulerHiz || Kind == dkRulerVerHiz) WidthBar(pen, p[0], p[1]);
        if (Kind == dkCalibration && !UserText.empty())
            bitmap.TextOut(p[0].X, ClampToInt(int64_t(p[0].Y) + bitmap.TextHeight("=" + UserText)), "=" + UserText);
        break;
    case dkPolyline: pen.Poly(p, false); break;
    case dkPolygon:
    case dkVolume:
        pen.Poly(p, true);
        // A and B mark the first and last points, the ends of the base from which GetVolume
        // measures the height.
        bitmap.TextOut(p[0].X, p[0].Y, "A");
        bitmap.TextOut(p[size_t(n - 1)].X, p[size_t(n - 1)].Y, "B");
        break;
    case dkAngle:
        // While the angle is being placed just its first leg exists, and it is shown in red
        // instead of the object's colour.
        if (n == 2) {
            pen.Line(p[0].X, p[0].Y, p[1].X, p[1].Y, clRed32);
        } else if (n >= 3) {
            pen.Line(p[0], p[1]);
            pen.Line(p[1], p[2]);
            // Joins the points one tenth along each leg to mark the vertex. With the vertex at
            // (100, 100) and legs to (200, 100) and (100, 50), the mark runs from (110, 100) to
            // (100, 95).
            pen.Line(Offset(p[1], (double(p[0].X) - p[1].X) / 10, (double(p[0].Y) - p[1].Y) / 10),
                     Offset(p[1], (double(p[2].X) - p[1].X) / 10, (double(p[2].Y) - p[1].Y) / 10));
        }
        break;
    case dkCross:
        if (n < 2) break;
        TickedSegment(pen, p[0], p[1]);
        bitmap.TextOut(p[1].X, p[1].Y, "L1");
        if (n >= 4) {
            TickedSegment(pen, p[2], p[3]);
            bitmap.TextOut(p[3].X, p[3].Y, "L2");
        }
        break;
    case dkArrow: {
        if (n < 2) break;
        pen.Line(p[0], p[1]);
        const double dx = double(p[1].X) - p[0].X, dy = double(p[1].Y) - p[0].Y, length = std::hypot(dx, dy);
        // An arrow without length has no direction for its head; the cross at its start and the
        // text are still drawn.
        if (length > 0 && std::isfinite(length)) {
            const double ux = dx / length, uy = dy / length;
            // Each arm goes 33 pixels back along the shaft and 5.5 to one side. An arrow from (0,
            // 50) to (100, 50) gets arms ending at (67, 55) and (67, 44).
            pen.Line(p[1], Offset(p[1], -33 * ux - 5.5 * uy, -33 * uy + 5.5 * ux));
            pen.Line(p[1], Offset(p[1], -33 * ux + 5.5 * uy, -33 * uy - 5.5 * ux));
        }
        pen.Line(p[0].X - 4, p[0].Y, p[0].X + 4, p[0].Y);
        pen.Line(p[0].X, p[0].Y - 4, p[0].X, p[0].Y + 4);
        if (!UserText.empty()) {
            if (overlayFontSize > 0) bitmap.Font.SetSize(overlayFontSize);
            ShadowText(bitmap, p[0].X, p[0].Y, UserText);
        }
        break;
    }
    case dkROICircle: {
        if (n < 2) break;
        const double cx = (double(p[0].X) + p[1].X) / 2, cy = (double(p[0].Y) + p[1].Y) / 2;
        // The larger side decides, so a box that is not square still gives a circle, reaching
        // beyond the box on its shorter axis. TRegionShape uses the same rule for the pixels it
        // counts; change both together.
        const double r = std::max(std::fabs(double(p[1].X) - p[0].X), std::fabs(double(p[1].Y) - p[0].Y)) / 2;
        std::vector<TPoint> circle;
        for (int k = 0;; ++k) {
            // Steps of 0.2 radians from -pi. The last one kept is k = 32, at about 3.26, which is
            // past pi, so the open polyline overlaps its start and leaves no gap.
            const double a = -std::numbers::pi + 0.2 * k;
            if (a > 3.34) break;
            circle.push_back({TruncInt(cx + r * std::cos(a)), TruncInt(cy + r * std::sin(a))});
        }
        pen.Poly(circle, false);
        break;
    }
    case dkROIRect:
    case dkRect:
    case dkSelectRect:
        if (n < 2) break;
        pen.Poly({{p[0].X, p[0].Y}, {p[1].X, p[0].Y}, {p[1].X, p[1].Y}, {p[0].X, p[1].Y}}, true);
        break;
    case dkText: {
        if (n < 2 || UserText.empty()) break;
        // The box may come from a presentation state: keep the font within what can be drawn.
        const int64_t boxHeight = std::llabs(int64_t(p[1].Y) - p[0].Y) - 4;
        // The text is sized from the height of the box less 4 pixels, so a box 40 high gives 36.
        // The width is not considered, and long text runs out of the box.
        bitmap.Font.SetHeight(int(std::clamp<int64_t>(boxHeight, TFont::MinPixels, TFont::MaxPixels)));
        ShadowText(bitmap, std::min(p[0].X, p[1].X), std::min(p[0].Y, p[1].Y), UserText);
        break;
    }
    case dkCrosshair: {
        const int x = p[0].X, y = p[0].Y;
        bitmap.HorzLine(0, ClampToInt(int64_t(y) - 1), bitmap.Width() - 1, clRed32);
        bitmap.HorzLine(0, y, bitmap.Width() - 1, clRed32);
        bitmap.VertLine(x, 0, bitmap.Height() - 1, 0x00FF0000u);
        bitmap.FrameRect(ClampToInt(int64_t(x) - 20), ClampToInt(int64_t(y) - 20), ClampToInt(int64_t(x) + 20),
                         ClampToInt(int64_t(y) + 20), Color);
        break;
    }
    case dkReferenceLine: {
        if (n < 2) break;
        pen.Line(p[0].X, p[0].Y, p[1].X, p[1].Y, UserText.empty() ? Color : clYellow32);
        if (UserText.empty()) break;
        int number = 0;
        // Odd numbers go to the first end and even ones to the second, so lines with consecutive
        // numbers carry them at opposite ends. Text that is not a number is treated as even.
        // Testing for != 0 also catches negative odd numbers, whose remainder is -1.
        const bool odd = TryStrToInt(UserText, number) && number % 2 != 0;
        int tx = odd ? p[0].X : p[1].X, ty = odd ? p[0].Y : p[1].Y;
        if (int64_t(p[1].X) - p[0].X >= int64_t(p[1].Y) - p[0].Y)
            ty = ClampToInt(int64_t(ty) - 10);
        else
            tx = ClampToInt(int64_t(tx) - 10);
        bitmap.Font.Color = clRed32;
        bitmap.TextOut(tx, ty, UserText);
        break;
    }
    case dkCA: PaintCA(*this, bitmap); break;
    case dkQCA: PaintQCA(*this, bitmap); break;
    default: break;
    }
}

// Regions, crosshairs and objects with fewer than two points get no handles, although HitTest can
// still report a hit on their points.
void TDicomDrawObject::DrawHandles(TPlmBitmap32& bitmap) {
    const int n = GetPointCount();
    if (n < 2 || Kind == dkROICircle || Kind == dkROIRect || Kind == dkCrosshair || Kind == dkSolidRect) return;
    auto handle = [&](int64_t x, int64_t y) {
        bitmap.FrameRect(ClampToInt(x - 4), ClampToInt(y - 4), ClampToInt(x + 5), ClampToInt(y + 5), clBlue32);
    };
    const std::vector<TPoint> p = ScreenPoints();
    for (const TPoint& point : p) handle(point.X, point.Y);
    // Shapes spanned by two opposite corners also show the two corners that are not stored as
    // points.
    if (Kind == dkText || Kind == dkRect || Kind == dkEllipse || Kind == dkReferenceLine || Kind == dkSelectRect) {
        handle(p[0].X, p[1].Y);
        handle(p[1].X, p[0].Y);
    }
    if (Kind == dkText)
        bitmap.PolyLine({{p[0].X, p[0].Y}, {p[1].X, p[0].Y}, {p[1].X, p[1].Y}, {p[0].X, p[1].Y}}, clBlue32, 1, true);
}

namespace {

// The pixels a region object covers, in doubled coordinates so that half pixels stay
// exact: the box between the rounded corners (edges included) has outer edges
// left .. right + 1; a circle is the one drawn, about the box's middle with the larger
// of its half width and half height as radius.
struct TRegionShape {
    bool Circle = false;
    // The defaults describe an empty area (Right below Left), so an object with fewer than two
    // points contains no pixel.
    int64_t Left = 0, Top = 0, Right = -1, Bottom = -1;  // pixel bounds, inclusive
    int64_t CentreX2 = 0, CentreY2 = 0, Diameter = 0;      // doubled centre, full width

    // Anything but dkROICircle is taken as the box of its first two points. A circle with corners
    // (10, 10) and (13, 11) gets the doubled centre (24, 22) and diameter 4, and its bounds become
    // columns 10 to 13 and rows 9 to 12.
    explicit TRegionShape(const TDicomDrawObject& object) {
        if (object.GetPointCount() < 2) return;
        const int64_t x0 = RoundInt(object.GetX(0)), y0 = RoundInt(object.GetY(0));
        const int64_t x1 = RoundInt(object.GetX(1)), y1 = RoundInt(object.GetY(1));
        Left = std::min(x0, x1), Right = std::max(x0, x1), Top = std::min(y0, y1), Bottom = std::max(y0, y1);
        Circle = object.Kind == dkROICircle;
        if (!Circle) return;
        CentreX2 = Left + Right + 1, CentreY2 = Top + Bottom + 1;
        Diameter = std::max(Right + 1 - Left, Bottom + 1 - Top);
        // pixel centres 2c + 1 within the diameter of the doubled centre
        Left = FloorDiv(CentreX2 - Diameter, 2), Right = FloorDiv(CentreX2 + Diameter - 1, 2);
        Top = FloorDiv(CentreY2 - Diameter, 2), Bottom = FloorDiv(CentreY2 + Diameter - 1, 2);
    }

    // Plain division rounds towards zero, which would shift the bounds of a circle left of or
    // above the image by a pixel: -3 / 2 must give -2 here. b has to be positive.
    static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    bool Contains(int64_t column, int64_t row) const {
        if (column < Left || column > Right || row < Top || row > Bottom) return false;
        if (!Circle) return true;
        using i128 = __int128;
        // Compares doubled distance with the full diameter, which equals comparing distance with
        // radius. In the circle above, pixel (10, 10) gives 9 + 1 = 10 <= 16 and is inside, while
        // (10, 9) gives 9 + 9 = 18 and is outside. Squares of doubled coordinates can exceed 64
        // bits, hence the wider type.
        const i128 x = 2 * column + 1 - CentreX2, y = 2 * row + 1 - CentreY2;
        return x * x + y * y <= i128(Diameter) * Diameter;
    }
};

} // namespace

// Builds the shape anew on every call; a loop over many pixels should keep one TRegionShape, as
// DrawObjectRegionStatistics does.
bool TDicomDrawObject::RegionContains(int column, int row) const {
    return TRegionShape(*this).Contains(column, row);
}

// Gathers count, mean, standard deviation and area over the region's pixels that lie in the image.
// result is cleared first, and false means that it holds no usable figures: too few points, or no
// pixel counted.
bool DrawObjectRegionStatistics(const TDicomDrawObject& object, int columns, int rows,
                                const std::function<bool(int column, int row, double& value)>& pixel,
                                double pixelSpacingX, double pixelSpacingY, TRegionStatistics& result) {
    result = {};
    if (object.GetPointCount() < 2) return false;
    const TRegionShape shape(object);
    // Clipping happens in 64 bits before the narrowing to int. A region wholly outside the image
    // ends up with left above right or top above bottom, so the loops do not run.
    const int left = int(std::max<int64_t>(shape.Left, 0)), right = int(std::min<int64_t>(shape.Right, columns - 1));
    const int top = int(std::max<int64_t>(shape.Top, 0)), bottom = int(std::min<int64_t>(shape.Bottom, rows - 1));
    double sum = 0, squares = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            double value = 0;
            // A pixel for which the callback returns false is left out of the count, and so of the
            // mean and the area as well.
            if (!shape.Contains(c, r) || !pixel(c, r, value)) continue;
            sum += value;
            squares += value * value;
            ++result.Count;
        }
    if (result.Count == 0) return false;
    const double count = double(result.Count);
    result.Mean = sum / count;
    // The population form, dividing by the count. The difference is minus the variance, so fabs
    // turns its sign and also keeps rounding from giving sqrt a negative value. Values 2 and 4
    // have mean 3 and squares 20: (2 * 9 - 20) / 2 = -1, so the deviation is 1.
    result.StdDev = std::sqrt(std::fabs((count * result.Mean * result.Mean - squares) / count));
    result.Area = count * pixelSpacingX * pixelSpacingY;
    return true;
}

} // namespace vistrel
