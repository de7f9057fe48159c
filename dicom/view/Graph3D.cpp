/*
 * Turns parallel lines of values into a wire-mesh surface and paints it, with axes and a caption,
 * as seen from a chosen pair of angles. Most setters only store a value and raise a change flag.
 * Prepare then runs the steps those flags call for, in a fixed order: build the trapezes, colour,
 * scale, centre, sort by distance, project. Drawing goes through the sorted trapezes from far to
 * near, between a pass for the axes behind the surface and one for those in front. Mouse drags
 * change the same angles, zoom and offset, and a scroll loop shows one line's strip at a time by
 * narrowing the drawn line range.
 */
#include "dicom/view/Graph3D.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Both factors are rounded, but their product is about 0.999987, so whole degrees survive the
// round trip: 359 comes back as 358.995, which Theta() and Phi() round to 359.
constexpr double DegToRad = 0.017453;
constexpr double RadToDeg = 57.296;
constexpr double ViewDistance = 10000;
// The platform's dashed pen: 18 pixels on, 6 off.
constexpr int DashOn = 18;
constexpr int DashOff = 6;
// The middle of the normalised 0..100 cube, used as the centre when there is no surface to take
// one from.
const TPoint3D DefaultCenter{50, 50, 50};

// The pixels whose centres lie inside the polygon (even-odd), row by row within the clip.
void FillPolygon(TPlmBitmap32& canvas, const std::array<TPoint, 4>& p, TColor32 color) {
    const TRect clip = canvas.ClipRect();
    if (clip.IsEmpty()) return;
    int top = p[0].Y, bottom = p[0].Y;
    for (const TPoint& q : p) {
        top = std::min(top, q.Y);
        bottom = std::max(bottom, q.Y);
    }
    top = std::max(top, clip.Top);
    bottom = std::min(bottom, clip.Bottom - 1);
    // Four edges cross a row at most once each, so four slots are enough.
    std::array<double, 4> xs{};
    for (int y = top; y <= bottom; ++y) {
        // Corners have whole coordinates, so a row taken at its half never passes through one. A
        // horizontal edge has both ends on the same side and is skipped below, which also keeps
        // the division from meeting zero.
        const double yc = y + 0.5;
        size_t n = 0;
        for (size_t i = 0; i < p.size(); ++i) {
            const TPoint& a = p[i];
            const TPoint& b = p[(i + 1) % p.size()];
            if ((a.Y <= yc) == (b.Y <= yc)) continue;
            xs[n++] = a.X + (yc - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y);
        }
        for (size_t i = 1; i < n; ++i)
            for (size_t j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
        for (size_t i = 0; i + 1 < n; i += 2) {
            // A pixel belongs to the span when its centre does, left end included and right end
            // excluded. Crossings at 2.0 and 5.0 give Ceil(1.5) = 2 and Ceil(4.5) - 1 = 4, so
            // pixels 2 to 4 are filled and a neighbour starting at 5.0 does not overlap them.
            const int x1 = std::max(Ceil(xs[i] - 0.5), clip.Left);
            const int x2 = std::min(Ceil(xs[i + 1] - 0.5) - 1, clip.Right - 1);
            if (x1 <= x2) canvas.HorzLine(x1, y, x2, color);
        }
    }
}

// Squared distance in the X/Y plane; Z is ignored. It serves for comparisons, so no root is taken.
double Distance2(double x, double y, const TPoint3D& v) {
    const double dx = x - v.X, dy = y - v.Y;
    return dx * dx + dy * dy;
}

} // namespace

// --- TGraphLine ---

TGraphLine::TGraphLine(int count) {
    // Point() divides by Count() - 1, so a line needs at least two values.
    if (count < 2) throw EGraph3DError("Cannot create a TGraphLine with " + IntToStr(count) + " value(s)");
    values_.assign(size_t(count), 0.0f);
    EndPoint.X = float(count - 1);
}

void TGraphLine::Check(int index) const {
    if (index < 0 || index >= Count()) throw EGraph3DError("Index out of bounds: " + IntToStr(index));
}

float TGraphLine::Value(int index) const {
    Check(index);
    return values_[size_t(index)];
}

void TGraphLine::SetValue(int index, float value) {
    Check(index);
    values_[size_t(index)] = value;
}

// The values stand at equal steps on the straight way from StartPoint to EndPoint, and the value
// itself is Z. With 5 values and X running from 0 to 8, index 1 has t = 0.25 and X = 2.
TPoint3D TGraphLine::Point(int index) const {
    const float z = Value(index);
    const double t = double(index) / double(Count() - 1);
    return {float(StartPoint.X + (double(EndPoint.X) - StartPoint.X) * t),
            float(StartPoint.Y + (double(EndPoint.Y) - StartPoint.Y) * t), z};
}

// --- TGraph3D ---

const std::array<TGraph3D::TColorBand, 10>& TGraph3D::ColorBands() {
    // Limits run 70, 73 .. 97 on the normalised Z scale, with reds from 25 up to 225; the tenth
    // band's red is then replaced by yellow. ColourStep relies on the limits rising.
    static const std::array<TColorBand, 10> bands = [] {
        std::array<TColorBand, 10> b{};
        for (int i = 0; i < 10; ++i) b[size_t(i)] = {float(70 + 3 * i), Color32(uint8_t(25 * (i + 1)), 0, 0)};
        b[9].Color = Color32(255, 255, 0);
        return b;
    }();
    return bands;
}

TGraph3D::TGraph3D() {
    Color = DefaultColor;
    SetSize(100, 100);
    SetTheta(60);
    SetPhi(330);
    offset_ = {0, -Height() / 10};
}

// RunScrolling keeps its own reference to this flag, so it can tell after a callback that the
// control is gone.
TGraph3D::~TGraph3D() {
    *alive_ = false;
    scrolling_ = false;
}

// Dividing the limit instead of multiplying the counts keeps the test itself from overflowing.
void TGraph3D::CheckSize(int64_t lines, int64_t valuesPerLine) {
    if (lines > 0 && valuesPerLine > 0 && lines > MaxValues / valuesPerLine)
        throw EGraph3DError("Graph3D: too many values: " + IntToStr(lines) + " lines of " + IntToStr(valuesPerLine) +
                            " (at most " + IntToStr(MaxValues) + ")");
}

// The first line fixes the length and later ones must match it; after ClearLines a new length may
// be chosen. A null line is ignored. Both checks come before any member changes, so a refused line
// leaves the graph as it was, but the line itself is freed because it was passed in by ownership.
void TGraph3D::AddLine(std::unique_ptr<TGraphLine> line) {
    if (!line) return;
    const int count = line->Count();
    if (count != valuesPerLine_ && !lines_.empty()) throw EGraph3DError("Given line does not match: wrong length");
    CheckSize(int64_t(lines_.size()) + 1, count);
    valuesPerLine_ = count;
    lines_.push_back(std::move(line));
    linesChanged_ = true;
}

// The trapezes stay until the next Prepare, which sees the flag and rebuilds from the empty list.
void TGraph3D::ClearLines() {
    lines_.clear();
    linesChanged_ = true;
}

void TGraph3D::ClearTrapezes() { trapezes_.clear(); }

void TGraph3D::Clear() {
    ClearLines();
    ClearTrapezes();
}

// --- properties ---

namespace {
double WrapDegrees(int degrees) {
    // The remainder keeps the sign of its left operand, so -30 stays -30 here and becomes 330
    // below.
    int d = degrees % 360;
    if (d < 0) d += 360;
    return d * DegToRad;
}
} // namespace

int TGraph3D::Theta() const { return RoundInt(theta_ * RadToDeg); }

// The sine and cosine are kept because each projected point needs them. The flag makes Prepare
// sort and project again, but nothing is recentred or repainted here; the caller does that, as
// MouseMove does.
void TGraph3D::SetTheta(int degrees) {
    theta_ = WrapDegrees(degrees);
    sinTheta_ = std::sin(theta_);
    cosTheta_ = std::cos(theta_);
    anglesChanged_ = true;
}

int TGraph3D::Phi() const { return RoundInt(phi_ * RadToDeg); }

void TGraph3D::SetPhi(int degrees) {
    phi_ = WrapDegrees(degrees);
    sinPhi_ = std::sin(phi_);
    cosPhi_ = std::cos(phi_);
    anglesChanged_ = true;
}

namespace {
float ClampZoom(float value) {
    if (!(value >= 0.1f)) return 0.1f;  // NaN too
    return std::min(value, 3.0f);
}
} // namespace

// Zoom is held to 0.1 .. 3. The new scale takes effect at the next Prepare.
void TGraph3D::SetZoomX(float value) {
    zoomX_ = ClampZoom(value);
    sizeChanged_ = true;
}

void TGraph3D::SetZoomY(float value) {
    zoomY_ = ClampZoom(value);
    sizeChanged_ = true;
}

void TGraph3D::SetViewPercentage(int value) { viewPercentage_ = std::clamp(value, 1, 100); }

// The order of the two limits matters for an empty graph: the value ends as -1, not 0. The range
// is compared with a trapeze's Line, which is the lower of the two line numbers it spans.
void TGraph3D::SetFirstLine(int value) {
    if (value < 0) value = 0;
    if (value >= LineCount()) value = LineCount() - 1;
    firstLine_ = value;
}

void TGraph3D::SetLastLine(int value) {
    if (value < 0) value = 0;
    if (value >= LineCount()) value = LineCount() - 1;
    lastLine_ = value;
}

// Small changes are painted straight into the existing picture and shown at once. Without a valid
// buffer there is nothing to add to, so a full paint is requested instead.
template <typename F>
void TGraph3D::DrawNow(F&& draw) {
    if (!BufferValid() || Buffer().Empty()) {
        Invalidate();
        return;
    }
    Buffer().ResetClipRect();
    draw(Buffer());
    FlushPicture();
}

void TGraph3D::SetShowFrame(bool value) {
    if (showFrame_ == value) return;
    showFrame_ = value;
    DrawNow([&](TPlmBitmap32& canvas) {
        if (showFrame_) DrawFrame(canvas);
        else {
            // The frame lies on the outermost pixels, so painting them in the background colour
            // removes it without a full redraw.
            const int w = canvas.Width(), h = canvas.Height();
            canvas.FrameRect(0, 0, w, h, Color);
        }
    });
}

void TGraph3D::SetDataColor(TColor32 value) {
    dataColor_ = value;
    coloursChanged_ = true;
}

void TGraph3D::SetUseColors(bool value) {
    if (useColors_ == value) return;
    useColors_ = value;
    coloursChanged_ = true;
    // Neither the projection nor the order changes, so the recoloured outlines land on the same
    // pixels as the old ones.
    DrawNow([&](TPlmBitmap32& canvas) {
        Prepare();
        DrawSurface(canvas);
    });
}

void TGraph3D::SetAxesColor(TColor32 value) { axesColor_ = value; }

void TGraph3D::SetDrawAxes(bool value) {
    if (drawAxes_ == value) return;
    drawAxes_ = value;
    Invalidate();
}

void TGraph3D::SetLabelX(const std::string& value) { labelX_ = value; }
void TGraph3D::SetLabelY(const std::string& value) { labelY_ = value; }
void TGraph3D::SetLabelZ(const std::string& value) { labelZ_ = value; }

void TGraph3D::SetCaption(const std::string& value) {
    std::string trimmed = Trim(value);
    if (trimmed == caption_) return;
    caption_ = std::move(trimmed);
    DrawNow([&](TPlmBitmap32& canvas) { DrawCaption(canvas); });
}

void TGraph3D::SetFont(const TFont& font) {
    Font = font;
    Invalidate();
}

// While this is set, DrawSurface fills each trapeze with the background colour before outlining
// it, so nearer ones cover the lines behind them. Turning it on can be painted over the present
// picture. Turning it off has to bring covered lines back, which takes a full paint.
void TGraph3D::SetDrawHiddenLines(bool value) {
    if (drawHiddenLines_ == value) return;
    drawHiddenLines_ = value;
    if (!value) {
        Invalidate();
        return;
    }
    DrawNow([&](TPlmBitmap32& canvas) {
        Prepare();
        DrawSurface(canvas);
    });
}

// --- preparation ---

void TGraph3D::BuildTrapezes() {
    center_ = DefaultCenter;
    // A strip lies between two lines, so fewer than two give no trapezes and leave the default
    // centre.
    if (lines_.size() < 2) return;
    const size_t perLine = size_t(valuesPerLine_);
    double lo[3], hi[3], sum[3] = {0, 0, 0};
    bool first = true;
    std::vector<TPoint3D> points;
    points.reserve(lines_.size() * perLine);
    for (const auto& line : lines_)
        for (int i = 0; i < valuesPerLine_; ++i) {
            const TPoint3D p = line->Point(i);
            const double v[3] = {p.X, p.Y, p.Z};
            for (int a = 0; a < 3; ++a) {
                // One NaN or infinity would spoil the range and the mean of the whole axis, so the
                // build is given up; Prepare cleans up after it.
                if (!std::isfinite(v[a])) throw EGraph3DError("Graph3D.BuildTrapezes: Bad values: not finite");
                lo[a] = first ? v[a] : std::min(lo[a], v[a]);
                hi[a] = first ? v[a] : std::max(hi[a], v[a]);
                sum[a] += v[a];
            }
            first = false;
            points.push_back(p);
        }
    // An axis without extent would divide by zero in norm. This refuses a surface whose values are
    // all equal, as well as lines that all share one X or one Y.
    for (int a = 0; a < 3; ++a)
        if (lo[a] == hi[a]) throw EGraph3DError("Graph3D.BuildTrapezes: Bad values: no range");
    // Maps each axis on its own to 0..100: with a range of 20 to 60, the value 30 becomes 25.
    auto norm = [&](double v, int a) { return float((v - lo[a]) * 100.0 / (hi[a] - lo[a])); };
    for (TPoint3D& p : points) p = {norm(p.X, 0), norm(p.Y, 1), norm(p.Z, 2)};
    const double n = double(points.size());
    // The centre is the mean of all points, not the middle of the box. The mapping is linear, so
    // normalising the mean equals averaging the normalised points.
    center_ = {norm(sum[0] / n, 0), norm(sum[1] / n, 1), norm(sum[2] / n, 2)};

    trapezes_.reserve((lines_.size() - 1) * (perLine - 1));
    for (size_t k = 0; k + 1 < lines_.size(); ++k)
        for (size_t i = 0; i + 1 < perLine; ++i) {
            TGraphTrapeze t;
            // The corners go round the outline: along line k, then back along line k + 1. Any
            // other order would make the polygon cross itself.
            t.Corners = {points[k * perLine + i], points[k * perLine + i + 1], points[(k + 1) * perLine + i + 1],
                         points[(k + 1) * perLine + i]};
            t.Line = int(k);
            t.Index = int(i);
            double c[3] = {0, 0, 0};
            for (const TPoint3D& q : t.Corners) {
                c[0] += q.X;
                c[1] += q.Y;
                c[2] += q.Z;
            }
            t.Centroid = {float(c[0] / 4), float(c[1] / 4), float(c[2] / 4)};
            trapezes_.push_back(t);
        }
    // A successful build extends the drawn range to the new last line.
    lastLine_ = LineCount() - 1;
}

void TGraph3D::ColourStep() {
    const auto& bands = ColorBands();
    for (TGraphTrapeze& t : trapezes_) {
        if (!useColors_) {
            t.Color = dataColor_;
            continue;
        }
        // The first band whose limit reaches the centroid's Z wins: 71 takes the band ending at
        // 73, anything up to 70 takes the darkest red, and above 97 the last colour set here
        // stays.
        t.Color = bands[9].Color;
        for (const TColorBand& band : bands)
            if (band.Limit >= t.Centroid.Z) {
                t.Color = band.Color;
                break;
            }
    }
}

// Pixels per normalised unit: a width of 200 at zoom 0.5 gives 1, so the 100 units of an axis span
// 100 pixels.
void TGraph3D::ScaleStep() {
    scaleX_ = Width() * double(zoomX_) / 100;
    scaleY_ = Height() * double(zoomY_) / 100;
}

// Solves Project for the origin that puts center_ in the middle of the control, so its formulas
// must stay in step with Project. It uses the current angles and scale, hence ScaleStep has to run
// before it. Any panning done by the user is dropped.
void TGraph3D::CentreStep() {
    offset_ = {0, 0};
    const TPoint3D& c = center_;
    origin_.X = ClampToInt(int64_t(Width() / 2) - RoundInt((c.X * sinTheta_ - c.Y * cosTheta_) * scaleX_));
    origin_.Y = ClampToInt(int64_t(Height() / 2) +
                           RoundInt((c.X * cosTheta_ * sinPhi_ + c.Y * sinTheta_ * sinPhi_ + c.Z * cosPhi_) * scaleY_));
    offsetChanged_ = true;
}

// Places the viewer far from the centre in the direction of the two angles and sorts the nearest
// trapezes first. The sort works on the already sorted list, so Line and Index settle equal
// distances; otherwise the order could depend on earlier views.
void TGraph3D::OrderStep() {
    viewpoint_ = {float(ViewDistance * cosPhi_ * cosTheta_ + center_.X),
                  float(ViewDistance * cosPhi_ * sinTheta_ + center_.Y), float(center_.Z - ViewDistance * sinPhi_)};
    for (TGraphTrapeze& t : trapezes_) t.Distance = Distance2(t.Centroid.X, t.Centroid.Y, viewpoint_);
    std::stable_sort(trapezes_.begin(), trapezes_.end(), [](const TGraphTrapeze& a, const TGraphTrapeze& b) {
        if (a.Distance != b.Distance) return a.Distance < b.Distance;
        if (a.Line != b.Line) return a.Line < b.Line;
        return a.Index < b.Index;
    });
}

void TGraph3D::ProjectionStep() {
    for (TGraphTrapeze& t : trapezes_)
        for (size_t j = 0; j < 4; ++j) t.Screen[j] = Project(t.Corners[j]);
}

// The sum is formed in 64 bits and then clamped, so long panning cannot overflow.
TPoint TGraph3D::Origin() const {
    return {ClampToInt(int64_t(origin_.X) + offset_.X), ClampToInt(int64_t(origin_.Y) + offset_.Y)};
}

// A parallel projection: h runs across the screen and v upwards, and distance does not change
// size. Screen Y grows downwards, so v is subtracted.
TPoint TGraph3D::Project(const TPoint3D& p) const {
    const TPoint o = Origin();
    const double h = p.X * sinTheta_ - p.Y * cosTheta_;
    const double v = p.X * cosTheta_ * sinPhi_ + p.Y * sinTheta_ * sinPhi_ + p.Z * cosPhi_;
    return {ClampToInt(int64_t(RoundInt(h * scaleX_)) + o.X), ClampToInt(int64_t(o.Y) - RoundInt(v * scaleY_))};
}

void TGraph3D::Prepare() {
    std::exception_ptr failure;
    const bool newBuild = linesChanged_ || !built_;
    if (newBuild) {
        // The flags are cleared before the build, so lines that fail are not tried again on each
        // paint, only after they change.
        linesChanged_ = false;
        built_ = true;
        ClearTrapezes();
        try {
            BuildTrapezes();
        } catch (...) {
            ClearTrapezes();
            center_ = DefaultCenter;
            // The error is held back so the remaining steps still run on an empty surface; the
            // axes can then be drawn with a valid scale and origin.
            failure = std::current_exception();
        }
    }
    if (newBuild || coloursChanged_) ColourStep();
    if (newBuild || sizeChanged_) ScaleStep();
    // Only a new build centres here, so changes of zoom or angle made through the setters keep the
    // user's panning. Centring raises offsetChanged_, so it has to come before the projection
    // test.
    if (newBuild) CentreStep();
    if (newBuild || anglesChanged_) OrderStep();
    if (newBuild || sizeChanged_ || anglesChanged_ || offsetChanged_) ProjectionStep();
    coloursChanged_ = sizeChanged_ = anglesChanged_ = offsetChanged_ = false;
    if (failure) std::rethrow_exception(failure);
}

// --- drawing ---

void TGraph3D::DrawFrame(TPlmBitmap32& canvas) const {
    const int w = canvas.Width(), h = canvas.Height();
    if (w == 0 || h == 0) return;
    canvas.HorzLine(0, 0, w - 1, FrameShadowColor);
    canvas.VertLine(0, 0, h - 1, FrameShadowColor);
    canvas.HorzLine(0, h - 1, w - 1, FrameHighlightColor);
    canvas.VertLine(w - 1, 0, h - 1, FrameHighlightColor);
}

void TGraph3D::DrawCaption(TPlmBitmap32& canvas) const {
    if (caption_.empty()) return;
    canvas.Font = Font;
    canvas.TextOut(15, 15, caption_);
}

// Called once before the surface for the axes behind it, dashed, and once after it for those in
// front, solid. Besides the three axes it draws the two edges that close the ground square at 100.
void TGraph3D::DrawAxesPass(TPlmBitmap32& canvas, bool farOnes) {
    struct TAxis {
        TPoint3D From, To;
        double RefX, RefY;
        const std::string* Label;
        int LabelDx;
    };
    const TPoint3D& c = center_;
    const TAxis axes[] = {
        {{0, 0, 0}, {110, 0, 0}, c.X, 0, &labelX_, 0},
        {{0, 0, 0}, {0, 110, 0}, 0, c.Y, &labelY_, 0},
        {{0, 0, 0}, {0, 0, 110}, 0, 0, &labelZ_, 5},
        {{0, 100, 0}, {100, 100, 0}, c.X, 100, nullptr, 0},
        {{100, 0, 0}, {100, 100, 0}, 100, c.Y, nullptr, 0},
    };
    const double centre = Distance2(c.X, c.Y, viewpoint_);
    canvas.Font = Font;
    for (const TAxis& axis : axes) {
        // An axis is far when its reference point, level with the centre, is farther from the
        // viewer than the centre is. At theta 60 and phi 330 the viewer stands about 4330 along X
        // and 7500 along Y from the centre, so the X axis at Y = 0 is far and the parallel edge at
        // Y = 100 is near.
        const bool isFar = Distance2(axis.RefX, axis.RefY, viewpoint_) > centre;
        if (isFar != farOnes) continue;
        const TPoint a = Project(axis.From), b = Project(axis.To);
        if (isFar) {
            std::vector<TColor32> dash(size_t(DashOn), axesColor_);
            dash.resize(size_t(DashOn + DashOff), clTransparent32);
            canvas.SetStipple(std::move(dash));
            canvas.LineStippled(a.X, a.Y, b.X, b.Y);
        } else {
            canvas.Line(a.X, a.Y, b.X, b.Y, axesColor_);
        }
        if (axis.Label) canvas.TextOut(ClampToInt(int64_t(b.X) + axis.LabelDx), b.Y, *axis.Label);
    }
}

// The list is sorted nearest first, so a view percentage below 100 leaves out the front: at 25
// with 80 trapezes the start is 75 x 80 / 100 = 60, and just the 20 farthest are drawn.
int TGraph3D::SurfaceStart() const {
    return ClampToInt(Round((100.0 - viewPercentage_) * double(trapezes_.size()) / 100.0));
}

void TGraph3D::DrawSurface(TPlmBitmap32& canvas) const {
    const int64_t count = int64_t(trapezes_.size());
    // Going down from the end paints far to near, which the covering fill below depends on.
    for (int64_t i = count - 1, last = SurfaceStart(); i >= last; --i) {
        const TGraphTrapeze& t = trapezes_[size_t(i)];
        if (t.Line < firstLine_ || t.Line > lastLine_) continue;
        if (drawHiddenLines_) FillPolygon(canvas, t.Screen, Color);
        canvas.Polygon({t.Screen.begin(), t.Screen.end()}, t.Color);
    }
}

void TGraph3D::Draw(TPlmBitmap32& canvas, bool full) {
    canvas.ResetClipRect();
    canvas.FillRect(canvas.BoundsRect(), Color);
    if (showFrame_) DrawFrame(canvas);
    DrawCaption(canvas);
    // A failed build must not cost the rest of the picture: axes and frame are still drawn, and
    // the error is raised again at the end.
    std::exception_ptr failure;
    try {
        Prepare();
    } catch (...) {
        failure = std::current_exception();
    }
    if (drawAxes_) DrawAxesPass(canvas, true);
    DrawSurface(canvas);
    if (drawAxes_) DrawAxesPass(canvas, false);
    // The surface and axes may have run over the frame, so it is drawn once more on top.
    if (showFrame_) DrawFrame(canvas);
    if (full) Fire(AfterDraw, this);
    if (failure) std::rethrow_exception(failure);
}

void TGraph3D::DoPaintBuffer() {
    Draw(Buffer(), true);
    Fire(OnPaintBuffer, this);
}

// Recentres at once, which drops any panning; the corners are projected again at the next Prepare
// because sizeChanged_ stays set.
void TGraph3D::Resize() {
    TPlmCustomPaintBox32::Resize();
    sizeChanged_ = true;
    if (trapezes_.size() > 1) {
        ScaleStep();
        CentreStep();
    }
}

// --- mouse ---

void TGraph3D::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TPlmCustomPaintBox32::MouseDown(button, shift, x, y);
    if (button != mbLeft || mouseControl_ == mcNone) return;
    dragging_ = true;
    lastPoint_ = {x, y};
}

void TGraph3D::MouseMove(TShiftState shift, int x, int y) {
    TPlmCustomPaintBox32::MouseMove(shift, x, y);
    // Any mouse movement over the control halts a running scroll loop, with or without a drag.
    // scrolling_ stays set, so EndDrag can take the scrolling up again.
    if (scrollLoop_) scrollInterrupted_ = true;
    if (!dragging_ || mouseControl_ == mcNone) return;
    const int64_t dx = int64_t(x) - lastPoint_.X, dy = int64_t(y) - lastPoint_.Y;
    lastPoint_ = {x, y};
    const int w = Width(), h = Height();
    switch (mouseControl_) {
    case mcMove:
        offset_ = {ClampToInt(offset_.X + dx), ClampToInt(offset_.Y + dy)};
        offsetChanged_ = true;
        break;
    case mcRotate:
        // Dragging across the full width turns the graph by 180 degrees: 20 pixels of 400 turn it
        // by 9, from 60 to 51.
        if (w > 0) SetTheta(RoundInt(Theta() - double(dx) * 180 / w));
        if (h > 0) SetPhi(RoundInt(double(dy) * 180 / h + Phi()));
        // New angles move the projected centre, so without this the graph would swing away from
        // the middle.
        CentreStep();
        break;
    case mcZoom:
        // A drag across the full width changes the zoom by 1, so 20 pixels of 400 add 0.05.
        // Dragging down shrinks the Y zoom.
        if (w > 0) SetZoomX(float(double(dx) / w + zoomX_));
        if (h > 0) SetZoomY(float(zoomY_ - double(dy) / h));
        ScaleStep();
        CentreStep();
        break;
    case mcNone: break;
    }
    Repaint();
}

void TGraph3D::EndDrag() {
    if (!dragging_) return;
    dragging_ = false;
    if (!scrolling_) {
        Repaint();
        return;
    }
    // The loop may still be on the stack, when the mouse events arrived from within its pause.
    // Then it just continues; otherwise it is started anew from the kept scrollIndex_.
    if (scrollLoop_) scrollInterrupted_ = false;
    else RunScrolling();
}

void TGraph3D::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TPlmCustomPaintBox32::MouseUp(button, shift, x, y);
    if (button == mbLeft) EndDrag();
}

void TGraph3D::MouseLeave() {
    TPlmCustomPaintBox32::MouseLeave();
    EndDrag();
}

// --- scrolling ---

void TGraph3D::StartScrolling() {
    scrolling_ = true;
    scrollIndex_ = 0;
    RunScrolling();
}

// Opens the drawn range to all lines again before the handler runs.
void TGraph3D::StopScrolling() {
    scrolling_ = false;
    SetFirstLine(0);
    SetLastLine(LineCount() - 1);
    Fire(OnStopScrolling, this);
    Invalidate();
}

void TGraph3D::RunScrolling() {
    // A pause can let events in that call this again; a second loop inside the first would move
    // the same index twice.
    if (scrollLoop_) return;
    const std::shared_ptr<bool> alive = alive_;
    struct TLoopFlag {
        TGraph3D& Graph;
        const std::shared_ptr<bool>& Alive;
        // Clears the flag on every way out, exceptions included, but does not touch the control
        // once it has been freed.
        ~TLoopFlag() {
            if (*Alive) Graph.scrollLoop_ = false;
        }
    } loopFlag{*this, alive};
    scrollLoop_ = true;
    scrollInterrupted_ = false;
    while (scrolling_ && !scrollInterrupted_) {
        // First and last line are the same, so DrawSurface shows a single strip.
        SetFirstLine(scrollIndex_);
        SetLastLine(scrollIndex_);
        if (CursorOverControl && !CursorOverControl()) {
            StopScrolling();
            break;
        }
        if (ScrollPause) {
            // A copy: the pause may free the control, and its pause with it.
            const auto pause = ScrollPause;
            pause(*this, ScrollSpeed);
            // The pause may have freed the control or stopped the scrolling; existence has to be
            // tested before any member is read.
            if (!*alive) return;
            if (!scrolling_) break;
        }
        if (IncrementalScroll) {
            DrawNow([&](TPlmBitmap32& canvas) {
                Prepare();
                const bool anew = firstLine_ == 0;
                if (anew) {
                    canvas.FillRect(canvas.BoundsRect(), Color);
                    DrawCaption(canvas);
                    if (drawAxes_) DrawAxesPass(canvas, true);
                }
                DrawSurface(canvas);
                if (anew && drawAxes_) DrawAxesPass(canvas, false);
                if (showFrame_) DrawFrame(canvas);
            });
        } else if (BufferValid() && !Buffer().Empty()) {
            // Each step redraws the whole picture with its one strip, without raising AfterDraw.
            Draw(Buffer(), false);
            FlushPicture();
        } else {
            Invalidate();
        }
        Fire(OnScroll, this);
        // The scroll handler may free the control too, so this comes before the index is advanced.
        if (!*alive) return;
        // Wraps to the first line after the last: with 5 lines the index runs 0 to 4 and then 0.
        if (++scrollIndex_ > LineCount() - 1) scrollIndex_ = 0;
    }
}

} // namespace vistrel
