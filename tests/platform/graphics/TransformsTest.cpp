/*
 * Draws small pictures through affine transformations and checks where each pixel lands, which
 * target pixels stay as they were, and that unusable input draws nothing. Over gives a
 * transformation that covers a source, a test adds steps to it, and Transform draws into a Target
 * filled with K, so K still being there means a pixel was not drawn. The steps take effect in the
 * order of the calls. PointMapping checks the same mapping on bare points, forwards and back.
 */
#include "platform/graphics/DCM32_Transforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/graphics/DCM32_Resamplers.h"
#include "tests/platform/graphics/GraphicsTestUtil.h"

namespace vistrel {
namespace {

constexpr TColor32 K = 0xFF112233;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TAffineTransformation Over(const TPlmBitmap32& src) {
    TAffineTransformation t;
    // The rectangle runs from the first pixel centre to the last, so a source 9 wide gets 0 to 8.
    // With the width itself it would reach one pixel too far.
    t.SrcRect = {0, 0, double(src.Width() - 1), double(src.Height() - 1)};
    return t;
}

TPlmBitmap32 Target(int w, int h) {
    TPlmBitmap32 b(w, h);
    b.Clear(K);
    return b;
}

TEST(Transforms, IdentityAndWholeTranslationsCopy) {
    auto src = test::RandomBitmap(9, 7, 1);
    struct Case {
        int dx, dy;
    } cases[] = {{0, 0}, {3, 2}, {-4, 1}, {12, 0}};
    for (const auto& c : cases) {
        auto t = Over(src);
        t.Translate(c.dx, c.dy);
        auto dst = Target(12, 10);
        Transform(dst, src, t);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                // The target pixel is taken back to the source: with a shift of (-4, 1), target
                // (0, 1) shows source (4, 0).
                int sx = x - c.dx, sy = y - c.dy;
                TColor32 expected = sx >= 0 && sx < 9 && sy >= 0 && sy < 7 ? src.GetPixel(sx, sy) : K;
                ASSERT_EQ(dst.GetPixel(x, y), expected) << c.dx << "," << c.dy << " at " << x << "," << y;
            }
    }
}

// Oracle: the quarter-turn rule, a quarter turn is counter-clockwise on the screen:
// the pixel right of the centre goes above it.
TEST(Transforms, RotationIsCounterClockwiseOnScreen) {
    TPlmBitmap32 src(5, 5);
    src.Clear(clBlack32);
    src.SetPixel(4, 2, clRed32);    // right of centre
    src.SetPixel(2, 0, clGreen32);  // above centre
    // At 90 degrees red goes from the right to the top and green from the top to the left. Two
    // marks are needed, as one alone could not tell a turn from a mirror image. -90 and 270 must
    // agree, and 360 must end where it began.
    struct Case {
        double angle;
        TPoint red, green;
    } cases[] = {{90, {2, 0}, {0, 2}}, {180, {0, 2}, {2, 4}}, {270, {2, 4}, {4, 2}}, {-90, {2, 4}, {4, 2}},
                 {360, {4, 2}, {2, 0}}};
    for (const auto& c : cases) {
        auto t = Over(src);
        t.Rotate(2, 2, c.angle);
        auto dst = Target(5, 5);
        Transform(dst, src, t);
        EXPECT_EQ(dst.GetPixel(c.red.X, c.red.Y), clRed32) << c.angle;
        EXPECT_EQ(dst.GetPixel(c.green.X, c.green.Y), clGreen32) << c.angle;
    }
}

TEST(Transforms, PixelsOutsideTheTransformedSourceAreUntouched) {
    TPlmBitmap32 src(10, 10);
    src.Clear(clWhite32);
    auto t = Over(src);
    t.Scale(0.5);
    // Added after the scale, so it moves by 7 whole target pixels; before it, the shift would be
    // halved to 3.5. The 10 x 10 source becomes 5 x 5 at columns and rows 7 to 11, the 25 pixels
    // counted below.
    t.Translate(7, 7);
    auto dst = Target(20, 20);
    Transform(dst, src, t);
    int white = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            TColor32 p = dst.GetPixel(x, y);
            ASSERT_TRUE(p == K || p == clWhite32);
            if (p == clWhite32) {
                ++white;
                EXPECT_TRUE(x >= 7 && x < 12 && y >= 7 && y < 12) << x << "," << y;
            }
        }
    EXPECT_EQ(white, 25);
    // The source rectangle limits what is drawn.
    t = Over(src);
    // Both ends count, as in Over: columns and rows 2, 3 and 4 are drawn, 3 * 3 = 9 pixels.
    t.SrcRect = {2, 2, 4, 4};
    dst = Target(20, 20);
    Transform(dst, src, t);
    white = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) white += dst.GetPixel(x, y) == clWhite32;
    EXPECT_EQ(white, 9);
}

// The stretch of a pixel aspect ratio 2 (scale (1, 2) of a 100-row picture) fills all 200
// rows of its target; the source area reaches half a pixel past the pixel centres.
TEST(Transforms, AspectStretchFillsItsTarget) {
    TPlmBitmap32 src(10, 100);
    src.Clear(clWhite32);
    // A cubic kernel reaches past the picture's edge, so the edge rows stay white only if what
    // lies outside does not weigh in as another colour.
    src.SetResampler(std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>()));
    auto t = Over(src);
    // Row centres 0 to 99 land on rows 0 to 198. Row 199 maps back to 99.5, so it is filled only
    // through the half pixel beyond the last centre.
    t.Scale(1, 2);
    auto dst = Target(10, 200);
    Transform(dst, src, t);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.GetPixel(x, y), clWhite32) << x << "," << y;
}

TEST(Transforms, BadInputDrawsNothing) {
    auto src = test::RandomBitmap(8, 8, 2);
    struct Case {
        const char* what;
        double sx, sy, dx, dy, angle;
    } cases[] = {
        {"singular", 0, 1, 0, 0, 0},        {"singular both", 0, 0, 0, 0, 0}, {"nan scale", NaN, 1, 0, 0, 0},
        {"inf scale", Inf, 1, 0, 0, 0},     {"nan shift", 1, 1, NaN, 0, 0},  {"inf shift", 1, 1, 0, -Inf, 0},
        {"huge shift", 1, 1, 1e300, 0, 0},  {"nan angle", 1, 1, 0, 0, NaN},  {"inf angle", 1, 1, 0, 0, Inf},
        {"tiny scale", 1e-300, 1e-300, 0, 0, 0},
    };
    // Each case spoils one part of the transformation. The tiny scale counts as singular too:
    // 1e-300 * 1e-300 is below the smallest double, so the product is 0.
    for (const auto& c : cases) {
        auto t = Over(src);
        t.Scale(c.sx, c.sy);
        t.Translate(c.dx, c.dy);
        t.Rotate(c.angle);
        auto dst = Target(10, 10);
        Transform(dst, src, t);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(dst.GetPixel(x, y), K) << c.what;
    }
    auto t = Over(src);
    t.SrcRect = {NaN, 0, 5, 5};
    auto dst = Target(10, 10);
    Transform(dst, src, t);
    EXPECT_EQ(dst.GetPixel(0, 0), K);
    TPlmBitmap32 empty;
    // Over(src) supplies a usable rectangle, so the empty bitmap is the only thing wrong with
    // these two calls.
    Transform(dst, empty, Over(src));
    Transform(empty, src, Over(src));
    // A huge magnification only computes the visible pixels.
    t = Over(src);
    // The 8 pixel source would cover about 8e9 pixels each way, more than an int can count. The
    // result is not compared; the call has to return in reasonable time.
    t.Scale(1e9);
    Transform(dst, src, t);
}

TEST(Transforms, HonoursTheTargetClip) {
    auto src = test::RandomBitmap(10, 10, 3);
    auto dst = Target(10, 10);
    dst.SetClipRect({2, 3, 5, 6});
    Transform(dst, src, Over(src));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(dst.GetPixel(x, y), TRect({2, 3, 5, 6}).Contains(x, y) ? src.GetPixel(x, y) : K);
}

TEST(Transforms, PointMapping) {
    TAffineTransformation t;
    // Calls apply in order: (2, 3) is shifted to (1, 1), scaled to (2, 3), then turned. With y
    // growing downwards a counter-clockwise quarter turn takes (x, y) to (y, -x), hence (3, -2).
    t.Translate(-1, -2);
    t.Scale(2, 3);
    t.Rotate(90);
    TFloatPoint p = t.Transform({2, 3});  // (1, 1) -> (2, 3) -> rotated to (3, -2)
    EXPECT_NEAR(p.X, 3, 1e-12);
    EXPECT_NEAR(p.Y, -2, 1e-12);
    ASSERT_TRUE(t.Invertible());
    TFloatPoint q = t.ReverseTransform(p);
    EXPECT_NEAR(q.X, 2, 1e-12);
    EXPECT_NEAR(q.Y, 3, 1e-12);
    // Clear drops all three steps, so points map to themselves again.
    t.Clear();
    EXPECT_EQ(t.Transform({5, 6}).X, 5);
}

} // namespace
} // namespace vistrel
