// Screen-to-image mapping: the image corner at the top-left of each displayed pixel, and
// the image pixel it shows, for every orientation, checked at the first and last screen
// pixel over each displayed pixel.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "tests/dataset/OrientationOracle.h"

using namespace vistrel;

namespace {

TEST(CoodZoomTest, NewMappingDefaults) {
    const TCoodZoom z;
    EXPECT_EQ(z.Zoom, 1.0);
    EXPECT_EQ(z.InverseZoom, 1.0);
    EXPECT_EQ(z.PixelSpacing, 1.0);
    EXPECT_EQ(z.ScreenLeft, 0);
    EXPECT_EQ(z.Rotation, 0);
    EXPECT_FALSE(z.FlipHorizontal);
    EXPECT_EQ(z.ImageWidth, 0);
}

struct Placement { double zoom; int left, top; };
const Placement kPlacements[] = {{1, 0, 0}, {2, 7, -3}, {3, -11, 5}, {4, 100, 200}};

// Calls check(x, y, j, i) for the first and last screen pixel, in both axes, over each
// displayed pixel (j, i) of a width x height grid.
template <class Check>
void ForScreenPixels(const Placement& p, int width, int height, Check check) {
    const int step = int(p.zoom);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            for (int dx : {0, step - 1})
                for (int dy : {0, step - 1}) check(p.left + j * step + dx, p.top + i * step + dy, j, i);
}

TCoodZoom Mapping(const test::TOrientationCase& c, const Placement& p) {
    TCoodZoom z;
    z.SetMapping({p.left, p.top, 0, 0}, {0, 0, 0, 0}, 0.05, p.zoom, test::kOrientationColumns,
                 test::kOrientationRows, c.FlipHorizontal, c.FlipVertical, c.Turns);
    return z;
}

TEST(CoodZoomTest, ScreenToImageGivesTheCornerOfEveryOrientation) {
    // oracle: numpy rot90 and flips of the grid of pixel corners; a displayed pixel's
    // top-left corner is the image point it maps to
    const auto cases = test::OrientationOracle(true);
    ASSERT_EQ(cases.size(), 16u);
    const int stride = test::kOrientationColumns + 1;
    for (const auto& c : cases)
        for (const Placement& p : kPlacements) {
            const TCoodZoom z = Mapping(c, p);
            ForScreenPixels(p, c.Width - 1, c.Height - 1, [&](int x, int y, int j, int i) {
                const int corner = c.Source[size_t(i * c.Width + j)];
                EXPECT_EQ(z.ScreenToImageX(x, y), float(corner % stride))
                    << "turns " << c.Turns << " flips " << c.FlipHorizontal << c.FlipVertical << " zoom " << p.zoom
                    << " at " << j << "," << i;
                EXPECT_EQ(z.ScreenToImageY(x, y), float(corner / stride));
            });
        }
}

TEST(CoodZoomTest, ScreenToPixelInvertsEveryOrientation) {
    // oracle: numpy rot90 and flips of an index image
    const auto cases = test::OrientationOracle();
    ASSERT_EQ(cases.size(), 16u);
    for (const auto& c : cases)
        for (const Placement& p : kPlacements) {
            const TCoodZoom z = Mapping(c, p);
            ForScreenPixels(p, c.Width, c.Height, [&](int x, int y, int j, int i) {
                const int src = c.Source[size_t(i * c.Width + j)];
                EXPECT_EQ(z.ScreenToPixel(x, y), (TPoint{src % test::kOrientationColumns, src / test::kOrientationColumns}))
                    << "turns " << c.Turns << " flips " << c.FlipHorizontal << c.FlipVertical << " zoom " << p.zoom
                    << " at " << j << "," << i;
            });
        }
}

TEST(CoodZoomTest, TurnedAndFlippedExample) {
    // 512 x 256, one quarter turn, horizontal flip: the screen point over displayed pixel
    // (10, 20) is image point (512 - 20, 256 - 10); the pixel shown there is (491, 245)
    TCoodZoom z;
    z.SetMapping({0, 0, 0, 0}, {0, 0, 0, 0}, 0.1, 1.0, 512, 256, true, false, 1);
    EXPECT_EQ(z.ScreenToImageX(10, 20), 492.0f);
    EXPECT_EQ(z.ScreenToImageY(10, 20), 246.0f);
    EXPECT_EQ(z.ScreenToPixel(10, 20), (TPoint{491, 245}));
}

TEST(CoodZoomTest, SourceOffsetAndOutside) {
    TCoodZoom z;
    z.SetMapping({10, 20, 0, 0}, {3, 4, 0, 0}, 1, 2.0, 100, 50, false, false, 0);
    EXPECT_EQ(z.ScreenToImageX(10, 20), 3.0f);
    EXPECT_EQ(z.ScreenToImageY(11, 21), 4.0f);
    EXPECT_EQ(z.ScreenToPixel(11, 21), (TPoint{3, 4}));
    // half a bitmap pixel left of and above the bitmap: the point is cut toward zero,
    // the pixel stays outside
    z.SetMapping({10, 20, 0, 0}, {0, 0, 0, 0}, 1, 2.0, 100, 50, false, false, 0);
    EXPECT_EQ(z.ScreenToImageX(9, 20), 0.0f);
    EXPECT_EQ(z.ScreenToImageY(10, 19), 0.0f);
    EXPECT_EQ(z.ScreenToImageY(10, 18), -1.0f);
    EXPECT_EQ(z.ScreenToPixel(9, 20), (TPoint{-1, 0}));
    EXPECT_EQ(z.ScreenToPixel(10, 18), (TPoint{0, -1}));
}

TEST(CoodZoomTest, ImageToScreenTruncates) {
    TCoodZoom z;
    z.SetMapping({5, -7, 0, 0}, {0, 0, 0, 0}, 1, 1.5, 10, 10, false, false, 0);
    struct Case { float in; int x; int y; };
    const Case cases[] = {{0, 5, -7}, {1, 6, -5}, {3, 9, -2}, {-3.5f, 0, -12}, {-4, -1, -13}};
    for (const Case& c : cases) {
        EXPECT_EQ(z.ImageToScreenX(c.in), c.x) << c.in;
        EXPECT_EQ(z.ImageToScreenY(c.in), c.y) << c.in;
    }
}

TEST(CoodZoomTest, ZeroAndNaNZoom) {
    TCoodZoom z;
    z.SetMapping({0, 0, 0, 0}, {0, 0, 0, 0}, 1, 4.0, 10, 10, false, false, 0);
    z.SetMapping({0, 0, 0, 0}, {0, 0, 0, 0}, 1, 0.0, 10, 10, false, false, 0);
    EXPECT_EQ(z.Zoom, 0.0);
    EXPECT_EQ(z.InverseZoom, 0.25);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    z.SetMapping({0, 0, 0, 0}, {0, 0, 0, 0}, 1, nan, 10, 10, true, true, 3);
    // NaN saturates to bitmap pixel 0, whose corner both flips take to the far side
    EXPECT_EQ(z.ScreenToImageX(4, 4), 10.0f);
    EXPECT_EQ(z.ScreenToImageY(4, 4), 0.0f);
    EXPECT_EQ(z.ScreenToPixel(4, 4), (TPoint{0, 0}));
    EXPECT_EQ(z.ImageToScreenX(3), 0);
}

} // namespace
