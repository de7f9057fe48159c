// Vector, plane, clipping and angle helpers: the hand cases with exact answers, then
// tests/dataset/geometry_oracle.py (numpy least squares, exact fractions, arc tangents).
#include "tests/support/TestSupport.h"
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Geometry.h"

using namespace vistrel;

namespace {

// Sets only the origin and the normal, which is all the plane tests here supply; the normal is
// stored as given, without being scaled to unit length.
TImagePlane Plane(TVector3 origin, TVector3 normal) {
    TImagePlane p;
    p.Origin = origin;
    p.Normal = normal;
    return p;
}

TEST(GeometryTest, PointSegmentDistanceExactCases) {
    // oracle: Pythagoras by hand
    struct Case { TVector2 p; TSegment2 s; float dist; TVector2 nearest; double t; };
    // A t of -1 in the last column means the function must not write t. In the first row the foot
    // of (5, 5) on the x axis is (5, 0), halfway along, so t is 0.5. In the fourth row the segment
    // is a single point, so the distance runs to (1, 1) and t again stays as it was.
    const Case cases[] = {
        {{5, 5}, {0, 0, 10, 0}, 5, {5, 0}, 0.5},
        {{-3, 4}, {0, 0, 10, 0}, 5, {0, 0}, -1},   // before A: t untouched
        {{13, -4}, {0, 0, 10, 0}, 5, {10, 0}, -1}, // beyond B: t untouched
        {{2, 2}, {1, 1, 1, 1}, float(std::sqrt(2.0)), {1, 1}, -1},
        {{0, 3}, {-4, 0, 4, 0}, 3, {0, 0}, 0.5},
    };
    for (const Case& c : cases) {
        // Both outputs restart for every case: 99 is no expected coordinate, so a nearest point
        // that was never written fails, and -1 matches the table only where t was left alone.
        TVector2 nearest{99, 99};
        double t = -1;
        EXPECT_FLOAT_EQ(PointSegmentDistance(c.p, c.s, nearest, t), c.dist);
        EXPECT_DOUBLE_EQ(nearest.X, c.nearest.X);
        EXPECT_DOUBLE_EQ(nearest.Y, c.nearest.Y);
        EXPECT_DOUBLE_EQ(t, c.t);
    }
}

TEST(GeometryTest, VectorBasicsAndSingleRounding) {
    EXPECT_FLOAT_EQ(Vec2Length({3, 4}), 5.0f);
    EXPECT_FLOAT_EQ(Vec2Distance({1, 1}, {4, 5}), 5.0f);
    EXPECT_DOUBLE_EQ(Vec2Dot({0.1, 0.2}, {0.3, 0.4}), 0.1 * 0.3 + 0.2 * 0.4);
    const TVector3 c = Vec3Cross({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(c.X, 0); EXPECT_EQ(c.Y, 0); EXPECT_EQ(c.Z, 1);
    // 1/3 + 1/3 in double differs from its single-float rounding
    const float dot = Vec3Dot({1.0 / 3, 1.0 / 3, 0}, {1, 1, 0});
    EXPECT_EQ(dot, float(2.0 / 3));
    // 2/3 has no exact float form, so this inequality shows that the equality above compares a
    // value rounded to float.
    EXPECT_NE(double(dot), 2.0 / 3);
    // The difference is (2, 3, 6), and 4 + 9 + 36 = 49.
    EXPECT_FLOAT_EQ(Vec3Distance({1, 2, 3}, {3, 5, 9}), 7.0f);
}

TEST(GeometryTest, PlaneIntersectionCases) {
    // oracle: the documented edge cases, exact
    TPlaneLine line;
    // The result tells the cases apart: 0 for parallel planes with a gap, 1 for the same plane, 2
    // for a real line, the only case in which the line is read here.
    EXPECT_EQ(IntersectPlanes(Plane({0, 0, 0}, {0, 0, 1}), Plane({0, 0, 5}, {0, 0, 1}), line), 0);
    // The origins differ in x and y but both lie at z 5, so the planes coincide; comparing origins
    // alone would miss that.
    EXPECT_EQ(IntersectPlanes(Plane({3, 4, 5}, {0, 0, 1}), Plane({-7, 1, 5}, {0, 0, 1}), line), 1);
    ASSERT_EQ(IntersectPlanes(Plane({0, 0, 0}, {0, 0, 1}), Plane({0, 0, 0}, {1, 0, 0}), line), 2);
    EXPECT_EQ(line.Point.X, 0); EXPECT_EQ(line.Point.Y, 0); EXPECT_EQ(line.Point.Z, 0);
    // The line runs along y, but its sense depends on the order of the two normals, so only the
    // magnitude of Y is fixed.
    EXPECT_EQ(line.Direction.X, 0); EXPECT_EQ(std::fabs(line.Direction.Y), 1); EXPECT_EQ(line.Direction.Z, 0);

    TVector3 point;
    const TImagePlane axial = Plane({0, 0, 10}, {0, 0, 1});
    // z goes from 0 to 20 and meets the plane at 10, halfway, hence the midpoint (4, 6, 10).
    ASSERT_EQ(IntersectSegmentPlane({2, 4, 0}, {6, 8, 20}, axial, point), 1);
    EXPECT_EQ(point.X, 4); EXPECT_EQ(point.Y, 6); EXPECT_EQ(point.Z, 10);
    // A segment lying in the plane gives 2. The two after it give 0: one is parallel above the
    // plane, the other slopes but has both ends above it.
    EXPECT_EQ(IntersectSegmentPlane({0, 0, 10}, {5, 5, 10}, axial, point), 2);
    EXPECT_EQ(IntersectSegmentPlane({0, 0, 11}, {5, 5, 11}, axial, point), 0);
    EXPECT_EQ(IntersectSegmentPlane({0, 0, 11}, {5, 5, 30}, axial, point), 0);
}

TEST(GeometryTest, ClipLineToRectCases) {
    // oracle: drawn on squared paper
    struct Case { int x1, y1, x2, y2; bool visible; int ex1, ey1, ex2, ey2; };
    // The box includes its edges, 0 to 10 on both axes. The row from (-10, 4) to (4, -10) runs
    // along x + y = -6, which no point of the box satisfies, yet its ends share no outer side, so
    // comparing the ends with the sides is not enough to reject it.
    const Case cases[] = {
        {-10, 5, 20, 5, true, 0, 5, 10, 5},
        {-10, -10, -5, -5, false, -10, -10, -5, -5},
        {2, 3, 7, 8, true, 2, 3, 7, 8},          // inside: untouched
        {5, -10, 5, 20, true, 5, 0, 5, 10},      // vertical through
        {-5, -5, 15, 15, true, 0, 0, 10, 10},    // corner to corner
        {-10, 4, 4, -10, false, 0, 0, 0, 0},     // passes outside the top-left corner
        {12, -3, 12, 13, false, 0, 0, 0, 0},     // right of the box, same side
        {5, 5, 25, 5, true, 5, 5, 10, 5},        // one end inside
    };
    for (const Case& c : cases) {
        // ClipLineToRect rewrites the ends in place, so it works on copies; the expected ends
        // count only for visible lines.
        int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        EXPECT_EQ(ClipLineToRect(x1, y1, x2, y2, 0, 0, 10, 10), c.visible) << c.x1 << "," << c.y1;
        if (c.visible) {
            EXPECT_EQ(x1, c.ex1); EXPECT_EQ(y1, c.ey1); EXPECT_EQ(x2, c.ex2); EXPECT_EQ(y2, c.ey2);
        }
    }
}

TEST(GeometryTest, AngleCases) {
    // oracle: exact angles
    EXPECT_NEAR(VertexAngleDeg({10, 0}, {0, 0}, {0, 10}), 90, 1e-12);
    EXPECT_NEAR(VertexAngleDeg({10, 0}, {0, 0}, {10, 10}), 45, 1e-12);
    EXPECT_EQ(VertexAngleDeg({0, 0}, {0, 0}, {0, 10}), 0);
    // collinear points whose law-of-cosines value strays beyond -1
    EXPECT_NEAR(VertexAngleDeg({0.1, 0.1}, {0.2, 0.2}, {0.3, 0.3}), 180, 1e-6);
    EXPECT_NEAR(SegmentAngle({0, 0}, {3, 0}, {3, 4}), std::numbers::pi / 2, 1e-15);
    EXPECT_EQ(SegmentAngle({1, 1}, {1, 1}, {3, 4}), 0);
    EXPECT_NEAR(ArcCosOf(0.5), std::numbers::pi / 3, 1e-15);
    // Arguments just outside [-1, 1] must give the angle of the nearer limit, where std::acos
    // would return NaN.
    EXPECT_EQ(ArcCosOf(1.0000001), 0);
    EXPECT_NEAR(ArcCosOf(-1.0000001), std::numbers::pi, 1e-15);
    EXPECT_NEAR(ArcTan2XY(-1, -1), -3 * std::numbers::pi / 4, 1e-15);
}

// Runs the oracle script and groups its lines by their first word, the kind; the numbers after it
// become one row. If the script prints nothing the map is empty, which Cases then reports.
std::map<std::string, std::vector<std::vector<double>>> Oracle() {
    std::map<std::string, std::vector<std::vector<double>>> cases;
    const std::string cmd = std::string(VISTREL_PYTHON) + " " VISTREL_SOURCE_DIR "/tests/dataset/geometry_oracle.py";
    const std::string text = vistrel::test::RunCommand(cmd).Output;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::vector<double> values;
        double v;
        while (fields >> v) values.push_back(v);
        cases[kind].push_back(values);
    }
    return cases;
}

// The script runs once for the suite, and its rows are shared by the tests through the static
// pointer, valid between SetUpTestSuite and TearDownTestSuite.
class GeometryOracleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cases_ = new auto(Oracle()); }
    static void TearDownTestSuite() { delete cases_; }
    const std::vector<std::vector<double>>& Cases(const std::string& kind) {
        // Indexing adds an empty entry for an unknown kind, so the check below is what keeps a
        // loop over no rows from passing unnoticed.
        auto& c = (*cases_)[kind];
        EXPECT_FALSE(c.empty()) << "no oracle cases of kind " << kind;
        return c;
    }
    static std::map<std::string, std::vector<std::vector<double>>>* cases_;
};
std::map<std::string, std::vector<std::vector<double>>>* GeometryOracleTest::cases_ = nullptr;

TEST_F(GeometryOracleTest, PointSegmentDistances) {
    // oracle: numpy, cross product over the segment length or the nearer end
    for (const auto& c : Cases("psd")) {
        TVector2 nearest;
        double t = 0;
        const float d = PointSegmentDistance({c[0], c[1]}, {c[2], c[3], c[4], c[5]}, nearest, t);
        // The distance is a float, so the tolerance grows with it: at 100 it is about 0.001.
        EXPECT_NEAR(d, c[6], 1e-5 * (1 + c[6]));
        EXPECT_NEAR(nearest.X, c[7], 1e-9);
        EXPECT_NEAR(nearest.Y, c[8], 1e-9);
    }
    // oracle: golden-section search along the 3D segment
    for (const auto& c : Cases("psd3"))
        EXPECT_NEAR(PointSegmentDistance3D({c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]}), c[9], 1e-7);
}

TEST_F(GeometryOracleTest, PlaneLines) {
    // oracle: numpy least squares on both plane equations
    for (const auto& c : Cases("planes")) {
        TPlaneLine line;
        ASSERT_EQ(IntersectPlanes(Plane({c[0], c[1], c[2]}, {c[3], c[4], c[5]}),
                                  Plane({c[6], c[7], c[8]}, {c[9], c[10], c[11]}), line), 2);
        const TVector3 oraclePoint{c[12], c[13], c[14]}, oracleDir{c[15], c[16], c[17]};
        // A zero cross product accepts a direction of either sense and any length.
        const TVector3 cross = Vec3Cross(line.Direction, oracleDir);
        EXPECT_LT(std::fabs(cross.X) + std::fabs(cross.Y) + std::fabs(cross.Z), 1e-12);
        // our point lies on the oracle's line (single-float plane offsets: about 1e-5)
        const TVector3 far = Vec3Add(oraclePoint, Vec3Scale(oracleDir, 1e6));
        // The two far points make a segment long enough to stand for the oracle's infinite line.
        const TVector3 back = Vec3Sub(oraclePoint, Vec3Scale(oracleDir, 1e6));
        const double dirLen = std::sqrt(oracleDir.X * oracleDir.X + oracleDir.Y * oracleDir.Y + oracleDir.Z * oracleDir.Z);
        // A short oracle direction loosens the limit: a length of 0.01 allows 0.1 instead of
        // 0.001.
        EXPECT_LT(PointSegmentDistance3D(back, far, line.Point), 1e-3 / std::min(1.0, dirLen));
    }
}

TEST_F(GeometryOracleTest, SegmentCrossings) {
    // oracle: exact fractions
    for (const auto& c : Cases("segplane")) {
        TVector3 point;
        const int r = IntersectSegmentPlane({c[0], c[1], c[2]}, {c[3], c[4], c[5]},
                                            Plane({c[6], c[7], c[8]}, {c[9], c[10], c[11]}), point);
        ASSERT_EQ(r, int(c[12]));
        // The crossing point is compared only for result 1, so the columns from 13 on are not read
        // for other rows.
        if (r == 1) {
            EXPECT_NEAR(point.X, c[13], 1e-9); EXPECT_NEAR(point.Y, c[14], 1e-9); EXPECT_NEAR(point.Z, c[15], 1e-9);
        }
    }
}

TEST_F(GeometryOracleTest, Clipping) {
    // oracle: Liang-Barsky in exact fractions; integer ends within two pixels
    for (const auto& c : Cases("clip")) {
        int x1 = int(c[0]), y1 = int(c[1]), x2 = int(c[2]), y2 = int(c[3]);
        const bool visible = ClipLineToRect(x1, y1, x2, y2, int(c[4]), int(c[5]), int(c[6]), int(c[7]));
        ASSERT_EQ(visible, c[8] != 0) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        if (visible) {
            EXPECT_NEAR(x1, c[9], 2); EXPECT_NEAR(y1, c[10], 2);
            EXPECT_NEAR(x2, c[11], 2); EXPECT_NEAR(y2, c[12], 2);
            // The ends may be up to two pixels off the exact ones, but never outside the box.
            EXPECT_TRUE(x1 >= c[4] && x1 <= c[6] && y1 >= c[5] && y1 <= c[7]);
            EXPECT_TRUE(x2 >= c[4] && x2 <= c[6] && y2 >= c[5] && y2 <= c[7]);
        }
    }
}

TEST_F(GeometryOracleTest, Angles) {
    // oracle: numpy arc tangent of |cross| and dot
    for (const auto& c : Cases("angle")) {
        const TPoint p0{int(c[0]), int(c[1])}, p1{int(c[2]), int(c[3])}, p2{int(c[4]), int(c[5])};
        EXPECT_NEAR(SegmentAngle(p0, p1, p2), c[6], 1e-7) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
        // Column 6 is in radians and column 7 in degrees, so the limit of 1e-5 here is about
        // 1.7e-7 radians, close to the one above.
        EXPECT_NEAR(VertexAngleDeg({c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}), c[7], 1e-5);
    }
}

} // namespace
