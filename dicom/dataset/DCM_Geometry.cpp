/*
 * Measures distances, intersects lines and planes, clips lines and computes angles, mostly in
 * double with some results narrowed to float. The 2D and 3D point-to-segment distances share one
 * scheme: project the point on the segment, compare the projection with 0 and the squared length,
 * and divide only when it lies between. The plane functions build on the vector helpers, so their
 * exact zero tests see dot products already rounded to float. SegmentAngle and VertexAngleDeg both
 * end in ArcCosOf. Output parameters are written only on the outcomes that define them.
 */
#include "dicom/dataset/DCM_Geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/runtime/Rounding.h"

namespace vistrel {

TVector2 Vec2Add(const TVector2& a, const TVector2& b) { return {a.X + b.X, a.Y + b.Y}; }
TVector2 Vec2Sub(const TVector2& a, const TVector2& b) { return {a.X - b.X, a.Y - b.Y}; }
double Vec2Dot(const TVector2& a, const TVector2& b) { return a.X * b.X + a.Y * b.Y; }
float Vec2Length(const TVector2& a) { return float(std::sqrt(Vec2Dot(a, a))); }
float Vec2Distance(const TVector2& a, const TVector2& b) { return Vec2Length(Vec2Sub(a, b)); }
TVector2 Vec2Scale(const TVector2& a, float s) { return {double(s) * a.X, double(s) * a.Y}; }

float PointSegmentDistance(const TVector2& p, const TSegment2& segment, TVector2& nearest, double& t) {
    const TVector2 a{segment.X1, segment.Y1};
    const TVector2 b{segment.X2, segment.Y2};
    const TVector2 d = Vec2Sub(b, a);
    const double along = Vec2Dot(Vec2Sub(p, a), d);
    // A segment of zero length has along = 0 and leaves here, so the division below never meets a
    // zero length.
    if (along <= 0) {
        nearest = a;
        return Vec2Distance(p, a);
    }
    const double squared = Vec2Dot(d, d);
    if (along >= squared) {
        nearest = b;
        return Vec2Distance(p, b);
    }
    // For p (3, 4) and the segment (0, 0) to (10, 0), along is 30 and squared 100: t = 0.3,
    // nearest (3, 0), distance 4.
    t = along / squared;
    nearest = {a.X + t * d.X, a.Y + t * d.Y};
    return Vec2Distance(p, nearest);
}

TVector3 Vec3Cross(const TVector3& a, const TVector3& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
float Vec3Dot(const TVector3& a, const TVector3& b) { return float(a.X * b.X + a.Y * b.Y + a.Z * b.Z); }
TVector3 Vec3Scale(const TVector3& a, double s) { return {s * a.X, s * a.Y, s * a.Z}; }
TVector3 Vec3Add(const TVector3& a, const TVector3& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
TVector3 Vec3Sub(const TVector3& a, const TVector3& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }

float Vec3Distance(const TVector3& a, const TVector3& b) {
    const TVector3 d = Vec3Sub(a, b);
    return float(std::sqrt(d.X * d.X + d.Y * d.Y + d.Z * d.Z));
}

double PointSegmentDistance3D(const TVector3& a, const TVector3& b, const TVector3& p) {
    const TVector3 d = Vec3Sub(b, a);
    const TVector3 w = Vec3Sub(p, a);
    const double along = w.X * d.X + w.Y * d.Y + w.Z * d.Z;
    const double squared = d.X * d.X + d.Y * d.Y + d.Z * d.Z;
    TVector3 nearest;
    if (along <= 0)
        nearest = a;
    else if (along >= squared)
        nearest = b;
    else
        nearest = Vec3Add(a, Vec3Scale(d, along / squared));
    const TVector3 e = Vec3Sub(p, nearest);
    return std::sqrt(e.X * e.X + e.Y * e.Y + e.Z * e.Z);
}

int IntersectPlanes(const TImagePlane& plane1, const TImagePlane& plane2, TPlaneLine& line) {
    const TVector3& n1 = plane1.Normal;
    const TVector3& n2 = plane2.Normal;
    const TVector3 u = Vec3Cross(n1, n2);
    const double ax = std::fabs(u.X), ay = std::fabs(u.Y), az = std::fabs(u.Z);
    // Parallel normals have no cross product. The planes then coincide only if the second origin
    // also lies in the first plane.
    if (ax + ay + az < 1e-8)
        return Vec3Dot(n1, Vec3Sub(plane2.Origin, plane1.Origin)) == 0 ? 1 : 0;

    // Each plane is written as n . x + d = 0. The coordinate along the largest component of u is
    // set to 0 and the other two are solved, so the divisor is the largest available. Planes z = 5
    // and x = 2 give u = (0, 1, 0), d1 = -5, d2 = -2 and the point (2, 0, 5).
    const double d1 = -double(Vec3Dot(n1, plane1.Origin));
    const double d2 = -double(Vec3Dot(n2, plane2.Origin));
    TVector3 x;
    if (ax > ay && ax > az)
        x = {0, (d2 * n1.Z - d1 * n2.Z) / u.X, (d1 * n2.Y - d2 * n1.Y) / u.X};
    else if (ay > az)
        x = {(d1 * n2.Z - d2 * n1.Z) / u.Y, 0, (d2 * n1.X - d1 * n2.X) / u.Y};
    else
        x = {(d2 * n1.Y - d1 * n2.Y) / u.Z, (d1 * n2.X - d2 * n1.X) / u.Z, 0};
    line.Point = x;
    line.Direction = u;
    return 2;
}

int IntersectSegmentPlane(const TVector3& p0, const TVector3& p1, const TImagePlane& plane, TVector3& point) {
    const TVector3 dir = Vec3Sub(p1, p0);
    const double den = Vec3Dot(plane.Normal, dir);
    const double num = -double(Vec3Dot(plane.Normal, Vec3Sub(p0, plane.Origin)));
    // The segment runs parallel to the plane or has no length; num == 0 then tells that p0 lies in
    // the plane.
    if (std::fabs(den) < 1e-8) return num == 0 ? 2 : 0;
    const double t = num / den;
    if (t < 0 || t > 1) return 0;
    point = Vec3Add(p0, Vec3Scale(dir, t));
    return 1;
}

namespace {

// One bit a side, so that ANDing two codes finds a side both ends lie beyond. Above means a
// smaller y.
constexpr int kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8;

int HorizontalCode(int x, int left, int right) { return x < left ? kLeft : x > right ? kRight : 0; }

int OutCode(int x, int y, int left, int top, int right, int bottom) {
    return HorizontalCode(x, left, right) | (y < top ? kAbove : y > bottom ? kBelow : 0);
}

} // namespace

bool ClipLineToRect(int& x1, int& y1, int& x2, int& y2, int left, int top, int right, int bottom) {
    int c1 = OutCode(x1, y1, left, top, right, bottom);
    int c2 = OutCode(x2, y2, left, top, right, bottom);
    if (c1 == 0 && c2 == 0) return true;
    if (c1 & c2) return false;

    // The ends share no above or below bit here, so y2 - y1 is not 0. From (0, -10) to (20, 10)
    // with top 0, x moves by 10 * 20 / 20 to (10, 0). The horizontal code is taken again because x
    // has changed.
    auto clipVertical = [&](int& x, int& y, int& code) {
        if (!(code & (kAbove | kBelow))) return;
        const int ny = (code & kAbove) ? top : bottom;
        x += MulDiv(ny - y, x2 - x1, y2 - y1);
        y = ny;
        code = HorizontalCode(x, left, right);
    };
    clipVertical(x1, y1, c1);
    clipVertical(x2, y2, c2);

    if ((c1 & c2) == 0 && (c1 | c2) != 0) {
        auto clipHorizontal = [&](int& x, int& y, int code) {
            if (!code) return;
            const int nx = (code & kLeft) ? left : right;
            y += MulDiv(nx - x, y2 - y1, x2 - x1);
            x = nx;
        };
        clipHorizontal(x1, y1, c1);
        clipHorizontal(x2, y2, c2);
        return true;
    }
    // Reached with both ends inside, or both beyond the same side after the vertical pass. In the
    // second case the ends may already have moved, so a caller must not use them after False.
    return c1 == 0 && c2 == 0;
}

double ArcTan2XY(double y, double x) { return std::atan2(y, x); }

double ArcCosOf(double x) {
    // Rounding lets the cosine of collinear points stray just beyond 1.
    x = std::clamp(x, -1.0, 1.0);
    // The root is never negative, which keeps the result in 0 .. pi: x = 0 gives pi / 2 and x = -1
    // gives pi.
    return std::atan2(std::sqrt(1 - x * x), x);
}

// This is the turn at p1, not the inner angle: going straight on gives 0, doubling back gives pi.
double SegmentAngle(const TPoint& p0, const TPoint& p1, const TPoint& p2) {
    const double ux = double(p1.X) - p0.X, uy = double(p1.Y) - p0.Y;
    const double vx = double(p2.X) - p1.X, vy = double(p2.Y) - p1.Y;
    const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    if (lengths == 0) return 0;
    return ArcCosOf((ux * vx + uy * vy) / lengths);
}

double VertexAngleDeg(const TVector2& p0, const TVector2& p1, const TVector2& p2) {
    auto length = [](const TVector2& d) { return std::sqrt(Vec2Dot(d, d)); };
    const double a = length(Vec2Sub(p2, p1));
    const double b = length(Vec2Sub(p1, p0));
    const double c = length(Vec2Sub(p2, p0));
    if (a == 0 || b == 0 || c == 0) return 0;
    // Law of cosines, with c opposite p1: sides 3, 4 and 5 give (9 + 16 - 25) / 24 = 0, hence 90
    // degrees.
    return ArcCosOf((a * a + b * b - c * c) / (2 * a * b)) * 180 / std::numbers::pi;
}

} // namespace vistrel
