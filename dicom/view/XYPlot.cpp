/*
 * Plots series of points against two axes with rounded tick steps, drawing grid, frame, labels,
 * lines and markers. Paint calls Layout afresh each time; Layout gathers the data range over all
 * series, chooses the scales and places the field and label boxes in client coordinates. Painting,
 * label placement and ToClient all go through Map, so they agree on where a value lies. Adding or
 * clearing points invalidates the plot the line belongs to.
 */
#include "dicom/view/XYPlot.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TXYLine::AddXY(double x, double y) {
    points_.push_back({x, y});
    if (plot_) plot_->Invalidate();
}

void TXYLine::Clear() {
    points_.clear();
    if (plot_) plot_->Invalidate();
}

namespace {

// Values beyond this are drawn at it, so that ranges and steps stay finite.
constexpr double MaxMagnitude = 1e300;
// Pixels per tick wanted along the bottom and the left axis.
constexpr int XTickPixels = 60;
constexpr int YTickPixels = 40;
constexpr int LabelGap = 2;

double Bounded(double v) { return std::clamp(v, -MaxMagnitude, MaxMagnitude); }

// Ticks at multiples of 1, 2, 2.5 or 5 times a power of ten, about `wanted` of them,
// the range widened to whole steps.
TAxisScale NiceScale(double lo, double hi, int wanted) {
    TAxisScale s;
    // A reversed range falls back to 0 to 1.
    if (lo > hi) lo = 0, hi = 1;
    // Flat data (equal within the precision of its magnitude) gets a range around it.
    const double magnitude = std::max(std::fabs(lo), std::fabs(hi));
    if (hi - lo <= magnitude * 1e-12) {
        // If every value is 5, half is 1 and the range becomes 4 to 6. At 1e12 half grows to 1000,
        // since a margin of 1 would be too small next to the magnitude.
        const double half = std::max(1.0, magnitude * 1e-9);
        const double mid = lo / 2 + hi / 2;
        lo = mid - half;
        hi = mid + half;
    }
    // For 0 to 97 with 5 wanted, raw is 19.4 and power 10; factor 1 is too small, factor 2 gives
    // step 20, and the axis runs from 0 to 100 with six ticks.
    const double raw = (hi - lo) / std::max(1, wanted);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Stays in force when raw exceeds 5 times power: a raw step of 7 becomes 10.
    double step = 10 * power;
    for (double f : {1.0, 2.0, 2.5, 5.0})
        if (f * power >= raw * (1 - 1e-9)) {
            step = f * power;
            break;
        }
    // The small tolerance keeps a bound that misses a multiple only by rounding error from adding
    // an empty step.
    const double first = std::floor(lo / step + 1e-9), last = std::ceil(hi / step - 1e-9);
    s.Step = step;
    s.Min = first * step;
    s.Max = last * step;
    // At least one step, so there are two ticks or more and callers may use Ticks.back(); the
    // upper limit bounds the loop.
    const int count = int(std::clamp(last - first, 1.0, 1000.0));
    for (int i = 0; i <= count; ++i) {
        double v = (first + i) * step;
        if (std::fabs(v) < step * 1e-6) v = 0;  // no "-0"
        s.Ticks.push_back(v);
    }
    return s;
}

// Linear from lo..hi to the pixels from..to, where from may be the larger, as on the upward y
// axis: 5 in 0..10 over 90..10 gives 50. Values outside lo..hi land outside the pixel range, and
// an empty range gives from.
int Map(double v, double lo, double hi, int from, int to) {
    if (hi <= lo) return from;
    return RoundInt(from + (Bounded(v) - lo) * (double(to) - from) / (hi - lo));
}

} // namespace

TXYPlot::TXYPlot() {
    Color = DefaultColor;
    SetSize(100, 100);
}

TXYLine& TXYPlot::AddSeries() {
    // Each line is its own heap object, so the returned reference stays valid when more series are
    // added.
    TXYLine& line = *series_.emplace_back(std::make_unique<TXYLine>());
    line.plot_ = this;
    Invalidate();
    return line;
}

// The order matters: the y scale depends only on the height, its label widths fix the left edge,
// and only then can the x scale be fitted to the remaining width.
TXYPlot::TLayout TXYPlot::Layout() const {
    TLayout layout;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    bool any = false;
    for (const auto& line : series_)
        for (const TFloatPoint& p : line->Points()) {
            // A point with a NaN or infinite coordinate is left out here and again in Paint, so it
            // cannot distort the range.
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
            const double x = Bounded(p.X), y = Bounded(p.Y);
            xlo = any ? std::min(xlo, x) : x;
            xhi = any ? std::max(xhi, x) : x;
            ylo = any ? std::min(ylo, y) : y;
            yhi = any ? std::max(yhi, y) : y;
            any = true;
        }
    if (!any) xlo = ylo = 0, xhi = yhi = 1;

    const int w = ClientWidth(), h = ClientHeight();
    const int th = TextHeight(Font);
    const int m = std::max(0, AxisMargin);
    // The top label is centred on its tick, so half its height must fit above the field.
    const int top = m + std::max(TickLength, th / 2);
    const int bottom = h - m - th - LabelGap - TickLength;  // one past the bottom axis
    layout.Y = NiceScale(ylo, yhi, std::max(1, (bottom - top) / YTickPixels));
    const auto text = [&](double v) { return FormatFloat(LabelFormat, v, FormatSettings()); };
    int labelWidth = 0;
    for (double v : layout.Y.Ticks) labelWidth = std::max(labelWidth, TextWidth(Font, text(v)));
    const int left = m + labelWidth + LabelGap + TickLength;
    // The last bottom label is centred on the right axis.
    int right = w - m - TickLength;
    // The right margin depends on the last label's width, which depends on the ticks chosen for
    // that margin. The second pass chooses the ticks again with the margin from the first.
    for (int pass = 0; pass < 2; ++pass) {
        layout.X = NiceScale(xlo, xhi, std::max(1, (right - left) / XTickPixels));
        const int lastWidth = TextWidth(Font, text(layout.X.Ticks.back()));
        right = w - m - std::max(TickLength, (lastWidth + 1) / 2);
    }
    // The field keeps at least 2 pixels each way, even when the control is too small for its
    // labels.
    layout.Field = {left, top, std::max(left + 2, right), std::max(top + 2, bottom)};

    const TRect& f = layout.Field;
    for (double v : layout.Y.Ticks) {
        TAxisLabel label{v, text(v), {}};
        const int tw = TextWidth(Font, label.Text);
        // Right and Bottom are exclusive, so the last pixel is one less. Starting from the bottom
        // makes larger values go up.
        const int y = Map(v, layout.Y.Min, layout.Y.Max, f.Bottom - 1, f.Top);
        const int x2 = f.Left - TickLength - LabelGap;
        label.Box = {x2 - tw, y - th / 2, x2, y - th / 2 + th};
        layout.LeftLabels.push_back(std::move(label));
    }
    for (double v : layout.X.Ticks) {
        TAxisLabel label{v, text(v), {}};
        const int tw = TextWidth(Font, label.Text);
        const int x = Map(v, layout.X.Min, layout.X.Max, f.Left, f.Right - 1);
        const int y1 = f.Bottom - 1 + TickLength + LabelGap;
        label.Box = {x - tw / 2, y1, x - tw / 2 + tw, y1 + th};
        layout.BottomLabels.push_back(std::move(label));
    }
    return layout;
}

TPoint TXYPlot::ToClient(const TLayout& layout, double x, double y) {
    const TRect& f = layout.Field;
    return {Map(x, layout.X.Min, layout.X.Max, f.Left, f.Right - 1),
            Map(y, layout.Y.Min, layout.Y.Max, f.Bottom - 1, f.Top)};
}

void TXYPlot::Paint() {
    if (ClientWidth() == 0 || ClientHeight() == 0) return;
    TPlmBitmap32& c = Canvas();
    const TPoint o = ClientOrigin();
    const TLayout layout = Layout();
    TRect f = layout.Field;
    f = {f.Left + o.X, f.Top + o.Y, f.Right + o.X, f.Bottom + o.Y};
    const int xl = f.Left, xr = f.Right - 1, yt = f.Top, yb = f.Bottom - 1;
    c.FillRect(f, FieldColor);

    const std::vector<TColor32> dots{GridColor, clTransparent32};
    // Map works in client coordinates and the origin is added after rounding, so grid lines and
    // ticks meet the labels that Layout placed.
    const auto xAt = [&](double v) { return o.X + Map(v, layout.X.Min, layout.X.Max, f.Left - o.X, f.Right - 1 - o.X); };
    const auto yAt = [&](double v) { return o.Y + Map(v, layout.Y.Min, layout.Y.Max, f.Bottom - 1 - o.Y, f.Top - o.Y); };
    if (LeftGrid)
        for (double v : layout.Y.Ticks) {
            c.SetStipple(dots);
            c.LineStippled(xl, yAt(v), xr, yAt(v));
        }
    if (BottomGrid)
        for (double v : layout.X.Ticks) {
            c.SetStipple(dots);
            c.LineStippled(xAt(v), yt, xAt(v), yb);
        }

    // Drawn after the grid, so the frame covers the dotted lines at the field's edges.
    c.FrameRect(f, AxisColor);
    for (double v : layout.Y.Ticks) {
        const int y = yAt(v);
        c.HorzLine(xl - TickLength, y, xl, AxisColor);
        c.HorzLine(xr, y, xr + TickLength, AxisColor);
    }
    for (double v : layout.X.Ticks) {
        const int x = xAt(v);
        c.VertLine(x, yb, yb + TickLength, AxisColor);
        c.VertLine(x, yt - TickLength, yt, AxisColor);
    }
    c.Font = Font;
    for (const auto* labels : {&layout.LeftLabels, &layout.BottomLabels})
        for (const TAxisLabel& label : *labels) c.TextOut(label.Box.Left + o.X, label.Box.Top + o.Y, label.Text);

    for (const auto& line : series_) {
        std::vector<TPoint> points;
        for (const TFloatPoint& p : line->Points()) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
            // Skipped points leave no gap: the line joins the neighbours on either side.
            points.push_back({xAt(p.X), yAt(p.Y)});
        }
        if (line->ShowLine && points.size() > 1) c.PolyLine(points, line->LineColor);
        if (!line->ShowPoints) continue;
        const int pw = std::max(1, line->PointWidth), ph = std::max(1, line->PointHeight);
        for (const TPoint& p : points) {
            // Centres the marker's box on the point: a width of 5 at x = 10 spans 8 to 13.
            const int x1 = p.X - pw / 2, y1 = p.Y - ph / 2;
            c.FillEllipse(x1, y1, x1 + pw, y1 + ph, line->PointColor);
            c.FrameEllipse(x1, y1, x1 + pw, y1 + ph, line->PointBorderColor);
        }
    }
}

} // namespace vistrel
