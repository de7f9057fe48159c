// Screen-to-image mapping: the inverse of the displayed grid for every orientation,
// checked at the first and last screen pixel over each displayed pixel.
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

TEST(CoodZoomTest, ScreenToImageInvertsEveryOrientation) {
    // oracle: numpy rot90 and flips of an index image
    const auto cases = test::OrientationOracle();
    ASSERT_EQ(cases.size(), 16u);
    struct Placement { double zoom; int left, top; };
    const Placement placements[] = {{1, 0, 0}, {2, 7, -3}, {3, -11, 5}, {4, 100, 200}};
    for (const auto& c : cases) {
        for (const Placement& p : placements) {
            TCoodZoom z;
            z.SetMapping({p.left, p.top, 0, 0}, {0, 0, 0, 0}, 0.05, p.zoom, test::kOrientationColumns,
                         test::kOrientationRows, c.FlipHorizontal, c.FlipVertical, c.Turns);
            const int step = int(p.zoom);
            for (int i = 0; i < c.Height; ++i)
                for (int j = 0; j < c.Width; ++j) {
                    const int src = c.Source[size_t(i * c.Width + j)];
                    // first and last screen pixel over displayed pixel (j, i), both axes
                    for (int dx : {0, step - 1})
                        for (int dy : {0, step - 1}) {
                            const int x = p.left + j * step + dx, y = p.top + i * step + dy;
                            EXPECT_EQ(z.ScreenToImageX(x, y), float(src % test::kOrientationColumns))
                                << "turns " << c.Turns << " flips " << c.FlipHorizontal << c.FlipVertical
                                << " zoom " << p.zoom << " at " << j << "," << i;
                            EXPECT_EQ(z.ScreenToImageY(x, y), float(src / test::kOrientationColumns));
                        }
                }
        }
    }
}

TEST(CoodZoomTest, TurnedAndFlippedExample) {
    // 512 x 256, one quarter turn, horizontal flip: displayed pixel (10, 20) is image
    // pixel (491, 245): turned row 20 reads source column 511 - 20, flipped column 10 is
    // turned column 245 (the source row)
    TCoodZoom z;
    z.SetMapping({0, 0, 0, 0}, {0, 0, 0, 0}, 0.1, 1.0, 512, 256, true, false, 1);
    EXPECT_EQ(z.ScreenToImageX(10, 20), 491.0f);
    EXPECT_EQ(z.ScreenToImageY(10, 20), 245.0f);
}

TEST(CoodZoomTest, SourceOffsetAndOutside) {
    TCoodZoom z;
    z.SetMapping({10, 20, 0, 0}, {3, 4, 0, 0}, 1, 2.0, 100, 50, false, false, 0);
    EXPECT_EQ(z.ScreenToImageX(10, 20), 3.0f);
    EXPECT_EQ(z.ScreenToImageY(11, 21), 4.0f);
    // left of and above the bitmap stays outside it
    z.SetMapping({10, 20, 0, 0}, {0, 0, 0, 0}, 1, 2.0, 100, 50, false, false, 0);
    EXPECT_EQ(z.ScreenToImageX(9, 20), -1.0f);
    EXPECT_EQ(z.ScreenToImageY(10, 18), -1.0f);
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
    EXPECT_EQ(z.ScreenToImageX(4, 4), 0.0f);  // NaN saturates to 0
    EXPECT_EQ(z.ImageToScreenX(3), 0);
}

} // namespace
