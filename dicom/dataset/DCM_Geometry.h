#pragma once
// Plane and segment geometry: 2D vectors for annotation hit tests, 3D vectors and
// image planes for reference lines, line clipping to a rectangle, and angles.
// Pure functions without state.
#include "platform/graphics/GraphicsTypes.h"

namespace vistrel {

struct TVector2 {
    double X = 0;
    double Y = 0;
};

struct TSegment2 {
    double X1 = 0;
    double Y1 = 0;
    double X2 = 0;
    double Y2 = 0;
};

struct TVector3 {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

// An image plane: Image Position (Patient) as origin, row x column as normal.
struct TImagePlane {
    TVector3 Origin;
    TVector3 Normal;
    TVector3 RowDirection;
    TVector3 ColumnDirection;
};

// The line two planes share.
struct TPlaneLine {
    TVector3 Point;
    TVector3 Direction;
};

TVector2 Vec2Add(const TVector2& a, const TVector2& b);
TVector2 Vec2Sub(const TVector2& a, const TVector2& b);
double Vec2Dot(const TVector2& a, const TVector2& b);
float Vec2Length(const TVector2& a);
float Vec2Distance(const TVector2& a, const TVector2& b);
TVector2 Vec2Scale(const TVector2& a, float s);

// Distance from p to the segment; `nearest` gets the closest point of the segment and
// `t` its parameter along it, except at the ends, where `t` is left alone.
float PointSegmentDistance(const TVector2& p, const TSegment2& segment, TVector2& nearest, double& t);

TVector3 Vec3Cross(const TVector3& a, const TVector3& b);
// Rounded to a single float.
float Vec3Dot(const TVector3& a, const TVector3& b);
TVector3 Vec3Scale(const TVector3& a, double s);
TVector3 Vec3Add(const TVector3& a, const TVector3& b);
TVector3 Vec3Sub(const TVector3& a, const TVector3& b);
float Vec3Distance(const TVector3& a, const TVector3& b);
double PointSegmentDistance3D(const TVector3& a, const TVector3& b, const TVector3& p);

// 0: parallel planes, 1: the same plane, 2: `line` holds the common line.
int IntersectPlanes(const TImagePlane& plane1, const TImagePlane& plane2, TPlaneLine& line);
// 0: no crossing within the segment, 1: `point` holds the crossing, 2: the segment lies
// in the plane.
int IntersectSegmentPlane(const TVector3& p0, const TVector3& p1, const TImagePlane& plane, TVector3& point);

// Cohen-Sutherland on integers, edges inclusive; False when the line misses the
// rectangle. The ends are moved onto its border.
bool ClipLineToRect(int& x1, int& y1, int& x2, int& y2, int left, int top, int right, int bottom);

// -pi .. pi.
double ArcTan2XY(double y, double x);
// Arc cosine through the arc tangent; arguments beyond -1 .. 1 count as -1 or 1.
double ArcCosOf(double x);
// Radians 0 .. pi between u = p1 - p0 and v = p2 - p1; 0 when either is empty.
double SegmentAngle(const TPoint& p0, const TPoint& p1, const TPoint& p2);
// Degrees: the angle at p1 of the triangle p0, p1, p2; 0 when two points coincide.
double VertexAngleDeg(const TVector2& p0, const TVector2& p1, const TVector2& p2);

} // namespace vistrel
