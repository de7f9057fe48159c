/*
 * Computes two vessel measurements each time they are painted and stores no result in the object.
 * PaintQCA walks the point pairs in order, carrying the proximal and minimum diameters and the
 * stenosis length forward until the fifth pair can turn them into a summary. PaintCA splits one
 * point list into two contours and joins them with nearest-point chords. Drawing uses screen
 * points, while the lengths shown come from the object's own coordinates.
 */
#include "dicom/dataset/DCM_QCA.h"

#include <cmath>
#include <vector>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Geometry.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Centimetres between two points of the object.
double Distance(const TDicomDrawObject& object, int a, int b) {
    // One spacing serves both axes. With 0.02 cm per unit, differences of 30 and 40 give 0.6 and
    // 0.8, so the length is 1.0 cm.
    const double s = object.Mapper().PixelSpacing;
    const double dx = std::fabs(double(object.GetX(b)) - object.GetX(a)) * s;
    const double dy = std::fabs(double(object.GetY(b)) - object.GetY(a)) * s;
    return std::sqrt(dx * dx + dy * dy);
}

// The nearest point to p on the polyline, the first segment winning ties; false
// without a segment.
bool NearestOnPolyline(const TPoint& p, const std::vector<TPoint>& line, TVector2& nearest) {
    // Starting at infinity lets the first finite distance win, and a value still infinite at the
    // end means that no segment was found.
    double best = INFINITY;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        TVector2 candidate;
        double t = 0;
        const float d = PointSegmentDistance(
            {double(p.X), double(p.Y)},
            {double(line[i].X), double(line[i].Y), double(line[i + 1].X), double(line[i + 1].Y)}, candidate, t);
        if (d < best) {
            best = d;
            nearest = candidate;
        }
    }
    return best < INFINITY;
}

} // namespace

void PaintQCA(TDicomDrawObject& object, TPlmBitmap32& bitmap) {
    const int n = object.GetPointCount();
    if (n < 2) return;
    bitmap.Font.Color = clRed32;
    const std::vector<TPoint> p = object.ScreenPoints();
    double proximal = 0, minimum = 0, stenosisLength = 0;
    static const char* const kPairTexts[5] = {"Procimal : %5.2f", "Stenosis Begin : %5.2f",
                                              "Minimum Diameter : %5.2f", "Stenosis End : %5.2f", "Distal : %5.2f"};
    // Only complete pairs count: with 5 points, pairs 0 and 1 are drawn and the last point is
    // ignored.
    for (int k = 0; k < 5 && 2 * k + 1 < n; ++k) {
        const TPoint& a = p[size_t(2 * k)];
        const TPoint& b = p[size_t(2 * k + 1)];
        bitmap.Line(a.X, a.Y, b.X, b.Y, object.Color);
        const double d = Distance(object, 2 * k, 2 * k + 1);
        bitmap.TextOut(b.X, b.Y, Format(kPairTexts[k], {d}));
        if (k == 0) proximal = d;
        if (k == 2) minimum = d;
        // The straight distance between the first points of the begin and end pairs, so it follows
        // one wall rather than the centre line. Index 6 exists because this pair already needs
        // point 7.
        if (k == 3) stenosisLength = Distance(object, 2, 6);
        if (k != 4) continue;
        // The ideal diameter is the mean of both references: 0.30 and 0.34 give 0.32, and a
        // minimum of 0.08 then means 75.00 percent stenosis.
        const double ideal = (d + proximal) / 2;
        // Sums in 64 bits cannot overflow before ClampToInt brings them back into range.
        const int64_t step = int64_t(bitmap.TextHeight("A")) + 1;
        // Without reference diameters there is no stenosis percent to show.
        const std::string percent = ideal > 0 ? Format("Stenosis Percent: %5.2f %%", {(1 - minimum / ideal) * 100})
                                              : Format("Stenosis Percent: %5s %%", {"--"});
        const std::string lines[4] = {percent, Format("Stenosis Diameter: %5.2f ", {minimum}),
                                      Format("Idea Diameter: %5.2f", {ideal}),
                                      Format("Steno sisLength: %5.2f ", {stenosisLength})};
        for (int i = 0; i < 4; ++i) bitmap.TextOut(b.X, ClampToInt(b.Y + (i + 1) * step), lines[i]);
        std::vector<TPoint> wall1, wall2;
        // Even points form one wall and odd points the other, so every pair must start on the same
        // side or the walls cross.
        for (int i = 0; i < 10; i += 2) {
            wall1.push_back(p[size_t(i)]);
            wall2.push_back(p[size_t(i + 1)]);
        }
        bitmap.PolyLine(wall1, clYellow32);
        bitmap.PolyLine(wall2, clYellow32);
    }
}

void PaintCA(TDicomDrawObject& object, TPlmBitmap32& bitmap) {
    const std::vector<TPoint> p = object.ScreenPoints();
    if (p.empty()) return;
    const int split = object.ContourSplit;
    // The sign is tested before the cast, since a negative split would become a huge index.
    // Without a usable split all points are one contour.
    if (split < 0 || size_t(split) >= p.size()) {
        bitmap.PolyLine(p, object.Color);
        return;
    }
    // ContourSplit is the index of the first contour's last point: 7 points with split 3 give
    // points 0 to 3 and 4 to 6.
    const std::vector<TPoint> first(p.begin(), p.begin() + split + 1);
    const std::vector<TPoint> second(p.begin() + split + 1, p.end());
    bitmap.PolyLine(first, object.Color);
    if (!second.empty()) bitmap.PolyLine(second, object.Color);
    if (second.size() < 3) return;
    auto chords = [&](const std::vector<TPoint>& from, const std::vector<TPoint>& to) {
        for (const TPoint& point : from) {
            TVector2 nearest;
            if (NearestOnPolyline(point, to, nearest))
                bitmap.Line(point.X, point.Y, TruncInt(nearest.X), TruncInt(nearest.Y), clRed32);
        }
    };
    // Both directions are needed because nearest points are not mutual. A first contour of a
    // single point has no segment, so the second call then draws nothing.
    chords(first, second);
    chords(second, first);
}

} // namespace vistrel
