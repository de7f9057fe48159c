/*
 * Finds where the plane of one image crosses a localizer image and gives that line in localizer
 * pixels, ready to be added as a drawing object. The attribute overload of CalcReferenceLine looks
 * up both image objects, turns each into plain geometry and hands over to the geometry overload,
 * which does all the computing. That one cuts rectangle edges with a plane, measures the two hits
 * against the localizer's edges and clips the result. The remaining functions draw text lines,
 * recognise localizers and pass reference line requests on to the image's drawing objects.
 */
#include "dicom/dataset/DCM_ReferenceLines.h"

#include <cmath>
#include <cstdlib>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Geometry.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Localizer pixel coordinates beyond this are not a line anyone can see, and
// keep the integer clipping far from overflow.
constexpr int64_t MaxPixelCoordinate = int64_t(1) << 24;

TVector3 Vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

bool Finite(const std::array<double, 3>& a) {
    return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// Spacings must be above zero because Axis divides by them, and a single infinite or NaN component
// would spread through every later distance.
bool Usable(const TReferenceGeometry& g) {
    return g.Columns > 0 && g.Rows > 0 && std::isfinite(g.ColumnSpacing) && std::isfinite(g.RowSpacing) &&
           g.ColumnSpacing > 0 && g.RowSpacing > 0 && Finite(g.Position) && Finite(g.RowDirection) &&
           Finite(g.ColumnDirection) && Finite(g.Normal);
}

TImagePlane PlaneOf(const TReferenceGeometry& g) {
    return {Vec(g.Position), Vec(g.Normal), Vec(g.RowDirection), Vec(g.ColumnDirection)};
}

// Pixel corner (c, r) in patient coordinates.
TVector3 Corner(const TReferenceGeometry& g, double c, double r) {
    // Position is the centre of the first pixel, so the outer corner lies half a pixel before it.
    // With 512 columns of 0.5 mm the edges sit at -0.25 and 255.75, which is 256 mm apart.
    return Vec3Add(Vec3Add(Vec(g.Position), Vec3Scale(Vec(g.RowDirection), (c - 0.5) * g.ColumnSpacing)),
                   Vec3Scale(Vec(g.ColumnDirection), (r - 0.5) * g.RowSpacing));
}

struct TEdge {
    TVector3 A, B;
};

// Left, right, top, bottom.
void EdgesOf(const TReferenceGeometry& g, TEdge (&edges)[4]) {
    // Callers rely on this order: entries 0 and 1 are opposite edges, as are 2 and 3.
    const double c = g.Columns, r = g.Rows;
    edges[0] = {Corner(g, 0, 0), Corner(g, 0, r)};
    edges[1] = {Corner(g, c, 0), Corner(g, c, r)};
    edges[2] = {Corner(g, 0, 0), Corner(g, c, 0)};
    edges[3] = {Corner(g, 0, r), Corner(g, c, r)};
}

// The edge line extended by 200 of its own lengths beyond both ends.
double DistanceToEdgeLine(const TEdge& e, const TVector3& p) {
    // The extension makes the segment act as an endless line, so a point past the end of an edge
    // still gets its perpendicular distance and not the distance to a corner.
    const TVector3 d = Vec3Sub(e.B, e.A);
    return PointSegmentDistance3D(Vec3Sub(e.A, Vec3Scale(d, 200)), Vec3Add(e.B, Vec3Scale(d, 200)), p);
}

// One pixel coordinate from the distances to the two opposite edge lines; a
// point outside the near edge gets a negative coordinate.
int64_t Axis(double dNear, double dFar, double extent, double spacing) {
    // Distances carry no sign, so the side is told from their sum. With extent 256 and spacing
    // 0.5, distances 64 and 192 add up to the extent and give pixel 128. Distances 20 and 276 add
    // up to 296, above 266, so the point lies before the near edge and becomes -40. Beyond the far
    // edge, 300 exceeds the extent and stays positive at 600.
    const int64_t v = Round(dNear / spacing);
    if (dNear <= extent && double(Round(dNear + dFar)) > extent + 10) return -v;
    return v;
}

} // namespace

bool CalcReferenceLine(const TReferenceGeometry& image, const TReferenceGeometry& localizer, TReferenceLine& line) {
    // Cleared first, so every failure below leaves an all-zero line.
    line = {};
    if (!Usable(image) || !Usable(localizer)) return false;
    const TImagePlane imagePlane = PlaneOf(image);
    const TImagePlane localizerPlane = PlaneOf(localizer);
    TPlaneLine common;
    // Parallel planes share no single line and end here. The common line itself is not used
    // further, as the end points come from the edges.
    if (IntersectPlanes(imagePlane, localizerPlane, common) != 2) return false;

    // The smaller image's edges are cut with the other's plane.
    const bool cutImage = localizer.Columns * localizer.ColumnSpacing > image.Rows * image.ColumnSpacing;
    TEdge edges[4];
    EdgesOf(cutImage ? image : localizer, edges);
    const TImagePlane& plane = cutImage ? localizerPlane : imagePlane;
    TVector3 points[2];
    int found = 0;
    for (const TEdge& e : edges) {
        // Stops at two hits, which is all that points can hold.
        if (found == 2) break;
        TVector3 p;
        // A result of 1 is a single crossing point; an edge that misses the plane adds nothing.
        if (IntersectSegmentPlane(e.A, e.B, plane, p) == 1) points[found++] = p;
    }
    if (found < 2) return false;

    TEdge frame[4];
    // Always the localizer's edges, whichever image was cut, because the result is in localizer
    // pixels. Both hits lie in the localizer's plane, so distances to its edges act as
    // coordinates.
    EdgesOf(localizer, frame);
    const double width = localizer.Columns * localizer.ColumnSpacing;
    const double height = localizer.Rows * localizer.RowSpacing;
    int64_t xy[4];
    for (int i = 0; i < 2; ++i) {
        const TVector3& p = points[i];
        xy[2 * i] = Axis(DistanceToEdgeLine(frame[0], p), DistanceToEdgeLine(frame[1], p), width,
                         localizer.ColumnSpacing);
        xy[2 * i + 1] = Axis(DistanceToEdgeLine(frame[2], p), DistanceToEdgeLine(frame[3], p), height,
                             localizer.RowSpacing);
    }
    // Tested while the values are still 64 bits wide, before they are narrowed to int.
    for (int64_t v : xy)
        if (std::llabs(v) > MaxPixelCoordinate) return false;
    int x1 = int(xy[0]), y1 = int(xy[1]), x2 = int(xy[2]), y2 = int(xy[3]);
    // Clipping keeps the line two pixels off the border, from 2 to 510 for 512 columns, and fails
    // when nothing of it lies inside.
    if (!ClipLineToRect(x1, y1, x2, y2, 2, 2, localizer.Columns - 2, localizer.Rows - 2)) return false;
    // A line cut down to one pixel is not reported.
    if (x1 == x2 && y1 == y2) return false;
    line = {double(x1), double(y1), double(x2), double(y2)};
    return true;
}

TReferenceGeometry ReferenceGeometryOf(TDicomImage& image) {
    TReferenceGeometry g;
    g.Columns = image.Columns;
    g.Rows = image.Rows;
    // the image object keeps centimetres
    g.ColumnSpacing = image.PixelSpacingX * 10;
    g.RowSpacing = image.PixelSpacingY * 10;
    TImagePlane plane;
    image.GetImagePlane(plane);
    auto array = [](const TVector3& v) { return std::array<double, 3>{v.X, v.Y, v.Z}; };
    g.Position = array(plane.Origin);
    g.RowDirection = array(plane.RowDirection);
    g.ColumnDirection = array(plane.ColumnDirection);
    g.Normal = array(plane.Normal);
    return g;
}

bool CalcReferenceLine(TDicomAttributes& image, TDicomAttributes& localizer, TReferenceLine& line) {
    // Cleared here as well, because a missing image returns before the other overload can do it.
    line = {};
    TDicomImage* a = ImageOf(&image);
    TDicomImage* b = ImageOf(&localizer);
    if (!a || !b) return false;
    return CalcReferenceLine(ReferenceGeometryOf(*a), ReferenceGeometryOf(*b), line);
}

void DrawInfoLines(TDicomImage& image, TPlmBitmap32& bitmap, double x, double y) {
    bitmap.Font.Color = clBlue32;
    const int h = bitmap.TextHeight("1");
    for (size_t i = 0; i < image.InfoLines.size(); ++i) {
        const std::string& entry = image.InfoLines[i];
        // Only the first equals sign splits, so "A=b=c" shows "A:" and "b=c". An entry without one
        // becomes a name with an empty value.
        const size_t eq = entry.find('=');
        const std::string name = (eq == std::string::npos ? entry : entry.substr(0, eq)) + ":";
        const std::string value = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
        const int top = TruncInt(y + double(i) * h);
        // The name is shifted left by its own width to end at x, and values start just right of
        // it, so the colons line up.
        bitmap.TextOut(TruncInt(x - bitmap.TextWidth(name)), top, name);
        bitmap.TextOut(TruncInt(x + 1), top, value);
    }
}

bool IsLocalizerImage(TDicomAttributes* attributes) {
    if (!attributes) return false;
    TDicomAttribute* type = attributes->Find(0x0008, 0x0008);
    // Image Type is multi-valued and the third value names the kind, as in
    // ORIGINAL\PRIMARY\LOCALIZER. The count test comes first because shorter lists have no third
    // value, and the match is case-sensitive.
    return type && type->GetCount() > 2 && Trim(type->GetAsString(2)) == "LOCALIZER";
}

bool IsLocalizerDataset(TDicomDataset* dataset) {
    return dataset && IsLocalizerImage(dataset->Attributes.get());
}

TDicomDrawObject* AddReferenceLine(TDicomImage& localizer, const TReferenceLine& line, const std::string& label,
                                   int datasetIndex) {
    // Lines from CalcReferenceLine hold whole numbers no larger than 2^24, which a float
    // represents exactly, so narrowing loses nothing.
    return localizer.DrawObjects->AddReferenceLine(float(line.X1), float(line.Y1), float(line.X2), float(line.Y2),
                                                   label, datasetIndex);
}

void RemoveReferenceLines(TDicomImage& image) { image.DrawObjects->RemoveReferenceLines(); }

int ReferenceLineAt(TDicomImage& image, int x, int y) { return image.DrawObjects->ReferenceLineAt(x, y); }

} // namespace vistrel
