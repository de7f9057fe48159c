// The cine surface's layout and drawing.
#include <gtest/gtest.h>

#include "dicom/view/DicomDirectDraw.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Oracle: the layout rule worked by hand (ratios r = bh / bw and t = H / W, rounding
// halves to even, centring with div).
TEST(DicomDirectDraw, UpdateLayoutTable) {
    // bw x bh is the frame and W x H the target; the last four fields are the expected
    // destination.
    struct Case {
        const char* name;
        int bw, bh, W, H;
        bool fit, centre;
        int left, top, width, height;
    };
    // When r <= t the width binds: 512 x 256 in 400 x 400 has r = 0.5 and t = 1, so the height is
    // 0.5 * 400 = 200 and the top (400 - 200) div 2 = 100. Otherwise the height binds: 100 x 300
    // in 640 x 200 has r = 3, so the width is 200 / 3, rounded to 67, and the left is 573 div 2 =
    // 286.
    const Case cases[] = {
        {"512 x 256 in 400 x 400", 512, 256, 400, 400, true, true, 0, 100, 400, 200},
        {"tall frame in a wide target", 100, 300, 640, 200, true, true, 286, 0, 67, 200},
        {"equal ratios", 256, 128, 512, 256, true, true, 0, 0, 512, 256},
        {"round half to even (r * W = 2.5)", 4, 1, 10, 10, true, true, 0, 4, 10, 2},
        {"round half to even (H / r = 10.5)", 2, 4, 100, 21, true, true, 45, 0, 10, 21},
        {"fit off, centred", 50, 40, 100, 100, false, true, 25, 30, 50, 40},
        {"fit off, bigger than the target", 300, 100, 100, 100, false, true, -100, 0, 300, 100},
        {"fit off, not centred", 50, 40, 100, 100, false, false, 0, 0, 50, 40},
        {"fit on, not centred", 512, 256, 400, 400, true, false, 0, 0, 400, 200},
        {"1 x 1 frame", 1, 1, 400, 300, true, true, 50, 0, 300, 300},
        {"1-pixel target (0.5 rounds to 0)", 512, 256, 1, 1, true, true, 0, 0, 1, 0},
        {"target 0 wide", 512, 256, 0, 400, true, true, 0, 0, 0, 0},
        {"target 0 high", 512, 256, 400, 0, true, true, 0, 0, 0, 0},
        {"frame 0 wide", 0, 256, 400, 400, true, true, 0, 0, 0, 0},
        {"very tall frame in a short target", 1, 1000, 400, 1, true, true, 200, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDicomDirectDraw dd;
        // Both flags go in first, as UpdateLayout works from them and from the bitmap's size.
        dd.FFit = c.fit;
        dd.FCentre = c.centre;
        dd.FBitmap->SetSize(c.bw, c.bh);
        dd.UpdateLayout(c.W, c.H);
        const TDirectDrawLayout& l = dd.FLayout;
        EXPECT_EQ(l.DestLeft, c.left);
        EXPECT_EQ(l.DestTop, c.top);
        EXPECT_EQ(l.DestWidth, c.width);
        EXPECT_EQ(l.DestHeight, c.height);
        EXPECT_EQ(l.Source, (TRect{0, 0, c.bw, c.bh}));
        EXPECT_EQ(dd.FTargetWidth, c.W);
        EXPECT_EQ(dd.FLayoutWidth, c.bw);
        // The zoom follows from the rounded width: the 100-pixel frame laid out 67 wide has zoom
        // 0.67, not 200 / 300. A width rounded to 0, as for the 1 x 1000 frame, has no inverse, so
        // both values are 0.
        if (c.bw > 0 && c.width > 0) {
            EXPECT_DOUBLE_EQ(l.Zoom, double(c.width) / c.bw);
            EXPECT_DOUBLE_EQ(l.InverseZoom, double(c.bw) / c.width);
        } else {
            EXPECT_EQ(l.Zoom, 0);
            EXPECT_EQ(l.InverseZoom, 0);
        }
    }
}

// A frame without rows must leave what UpdateLayout stored before, so even the remembered target
// width stays 400. A frame without columns is different: the table above expects an emptied layout
// for it.
TEST(DicomDirectDraw, NoRowsLeavesTheLayoutAlone) {
    TDicomDirectDraw dd;
    dd.FBitmap->SetSize(512, 256);
    dd.UpdateLayout(400, 400);
    TDirectDrawLayout before = dd.FLayout;
    dd.FBitmap->SetSize(512, 0);
    dd.UpdateLayout(100, 100);
    EXPECT_EQ(dd.FLayout, before);
    EXPECT_EQ(dd.FTargetWidth, 400);
}

// Oracle: nearest_oracle.py lays the frame out afresh and resizes it with numpy.
TEST(DicomDirectDraw, DrawAgainstNumpy) {
    struct Case {
        int bw, bh, W, H;
        bool fit, centre;
    };
    const Case cases[] = {
        {512, 256, 400, 400, true, true},  {100, 300, 640, 200, true, true}, {7, 5, 33, 17, true, true},
        {64, 64, 64, 64, true, true},      {50, 40, 100, 100, false, true},  {50, 40, 100, 100, false, false},
        {300, 100, 100, 100, false, true}, {3, 2, 2, 2, true, true},         {640, 480, 97, 301, true, true},
    };
    test::TTempDir dir;
    // Shows up pixels that Draw must not touch, such as the inset row and column. The script is
    // given the same value.
    const TColor32 sentinel = 0xFF123456;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " in " << c.W << "x" << c.H);
        TDicomDirectDraw dd;
        dd.FFit = c.fit;
        dd.FCentre = c.centre;
        *dd.FBitmap = test::RandomBitmap24(c.bw, c.bh, uint32_t(c.bw * 31 + c.W));
        std::string bmp = dir.File("frame.bmp"), raw = dir.File("expect.raw");
        dd.FBitmap->SaveToFile(bmp);
        TPlmBitmap32 canvas(c.W, c.H);
        canvas.Clear(sentinel);
        dd.Draw(canvas, c.W, c.H);
        std::string cmd = test::Python() + " " + test::SourceFile("tests/view/nearest_oracle.py") + " " + bmp + " " +
                          std::to_string(c.W) + " " + std::to_string(c.H) + " " + std::to_string(c.fit) + " " +
                          std::to_string(c.centre) + " " + std::to_string(sentinel) + " " + raw;
        ASSERT_EQ(test::Run(cmd), 0) << cmd;
        TPlmBitmap32 expect = test::ReadRaw32(raw, c.W, c.H);
        int64_t diff = test::FirstDifference(canvas, expect);
        // The difference is a row-major index: 250 in a 100-wide canvas is x 50, y 2. -1 means the
        // pictures are equal.
        EXPECT_EQ(diff, -1) << "first difference at x " << diff % c.W << " y " << diff / c.W;
        EXPECT_EQ(dd.FBitmapInfo.biWidth, c.bw);
        // A positive height, which in a Windows bitmap header means rows stored from the bottom
        // up.
        EXPECT_EQ(dd.FBitmapInfo.biHeight, c.bh);
    }
}

// The documented example by hand: strips above and below are black, the first row and column
// of the destination are left as they were, the frame is upright.
TEST(DicomDirectDraw, StripsInsetAndOrientation) {
    // Fit and centring are left at their defaults. The frame then takes rows 100 to 299 of the
    // 400, which is why rows 99 and 300 are probed for the strips.
    TDicomDirectDraw dd;
    dd.FBitmap->SetSize(512, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x) dd.FBitmap->SetPixel(x, y, y < 128 ? clRed32 : clBlue32);
    TPlmBitmap32 canvas(400, 400);
    canvas.Clear(clWhite32);
    dd.Draw(canvas, 400, 400);
    EXPECT_EQ(canvas.GetPixel(200, 99), clBlack32);
    EXPECT_EQ(canvas.GetPixel(200, 300), clBlack32);
    EXPECT_EQ(canvas.GetPixel(200, 100), clWhite32);  // the inset row
    EXPECT_EQ(canvas.GetPixel(0, 200), clWhite32);    // the inset column
    EXPECT_EQ(canvas.GetPixel(1, 101), clRed32);      // top of the frame at the top
    EXPECT_EQ(canvas.GetPixel(399, 299), clBlue32);
}

// Strips may still be painted, so white and black both pass. In a 1 x 1 target the destination is
// a single pixel, lost to the inset, and 1 x 1000 in 400 x 1 rounds to a width of 0.
TEST(DicomDirectDraw, EmptyBitmapsTargetsAndTinyDestinationsDrawNothing) {
    struct Case {
        int bw, bh, W, H;
    };
    const Case cases[] = {{0, 0, 100, 100}, {10, 0, 100, 100}, {0, 10, 100, 100}, {10, 10, 0, 0},
                          {10, 10, 0, 50},  {10, 10, 50, 0},   {10, 10, 1, 1},    {1, 1000, 400, 1},
                          {10, 10, -5, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bw << "x" << c.bh << " in " << c.W << "x" << c.H);
        TDicomDirectDraw dd;
        dd.FBitmap->SetSize(c.bw, c.bh);
        // At least one pixel each way, so that there is something to look at, while Draw still
        // gets the case's own size, down to -5.
        TPlmBitmap32 canvas(std::max(c.W, 1), std::max(c.H, 1));
        canvas.Clear(clWhite32);
        TPlmBitmap32 before = canvas;
        dd.Draw(canvas, c.W, c.H);
        bool onlyStrips = true;
        for (int y = 0; y < canvas.Height(); ++y)
            for (int x = 0; x < canvas.Width(); ++x)
                onlyStrips &= canvas.GetPixel(x, y) == clWhite32 || canvas.GetPixel(x, y) == clBlack32;
        EXPECT_TRUE(onlyStrips);  // no frame pixel anywhere
    }
    // A canvas smaller than the target it is drawn as: clipped, no write outside it.
    TDicomDirectDraw dd;
    *dd.FBitmap = test::RandomBitmap24(64, 64, 5);
    // The frame is laid out 400 x 400, so just its top left corner falls on this canvas.
    TPlmBitmap32 small(10, 10);
    dd.Draw(small, 400, 400);
}

} // namespace
} // namespace vistrel
