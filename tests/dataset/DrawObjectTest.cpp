// Annotation objects: measurement texts, the image-to-screen mapping, hit tests,
// painting and the statistics region of ROI circles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"
#include "tests/dataset/AnnotatedImage.h"
#include "tests/dataset/OrientationOracle.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

// The viewer's separators for the length of a test.
struct ViewerSeparators {
    // The old settings are copied in the initializer list, before the body changes the global
    // ones. Expected texts such as "5.000,00CM" depend on both separators, so without this they
    // would follow whatever settings the process has.
    ViewerSeparators() : saved(FormatSettings()) {
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
    }
    // Restoring in the destructor also covers a test that returns early from a failed ASSERT, so
    // later tests see the settings they started with.
    ~ViewerSeparators() { FormatSettings() = saved; }
    TFormatSettings saved;
};

using Annotated = test::TAnnotatedImage;

// Bounding box of the pixels that are not the background, and the set of their colours.
struct Painted {
    // Scans row by row and collects the box, the number of painted pixels and their distinct
    // colours in one pass. The bitmap must have been cleared to the background colour first, or
    // leftover pixels would count as painted.
    explicit Painted(const TPlmBitmap32& bitmap, TColor32 background = clBlack32) {
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                TColor32 c = bitmap.GetPixel(x, y);
                if (c == background) continue;
                // The first painted pixel starts the box as a single point and later ones widen
                // it. A line from (20,50) to (80,50) ends as {20,50,80,50}. Starting from the
                // default box instead would mix its values into the minimum and maximum.
                box = count == 0 ? TRect{x, y, x, y}
                                 : TRect{std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x),
                                         std::max(box.Bottom, y)};
                ++count;
                // Colours are kept in the order they are first met in the scan, so comparing this
                // vector with an expected list also compares that order.
                if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
            }
    }
    TRect box;  // edges inclusive
    // Zero means nothing was painted, and then the box holds no usable extent.
    int count = 0;
    std::vector<TColor32> colours;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

// Lengths are the pixel distance times the spacing: (10,10) to (13,14) is 5 pixels, so 0.1 gives
// 0,50CM, and in MM ten times that. The square of side 10 gives a perimeter of 40 x 0.1 = 4,00 and
// an area of 100 x 0.01 = 1,00. The cross gives 5,00 / 4,00 = 1,25. With no height the W/H part is
// left out, since it would divide by zero.
TEST(DrawObject, MeasureTexts) {
    // oracle: the documented examples, and lengths of 3-4-5 triangles and squares worked by hand
    ViewerSeparators separators;
    // The nearly collinear and folded angles sit at the ends of the range, 180 and 0 degrees,
    // where an arc cosine of a value rounded just past 1 would give NaN. Too few points or a NaN
    // coordinate must give an empty text, not a partial one.
    struct Case {
        const char* name;
        TDrawObjectKind kind;
        std::vector<TDrawPoint> points;
        double spacing;
        bool mm;
        std::string text;
    } cases[] = {
        {"ruler", dkRuler, {{10, 10}, {13, 14}}, 0.1, false, "0,50CM"},
        {"ruler in MM", dkRuler, {{10, 10}, {13, 14}}, 0.1, true, "5,00MM"},
        {"ruler, thousands", dkRuler, {{0, 0}, {3000, 4000}}, 1, false, "5.000,00CM"},
        {"ruler, zero spacing", dkRuler, {{0, 0}, {3, 4}}, 0, false, "0,00CM"},
        {"ruler, one point", dkRuler, {{0, 0}}, 0.1, false, ""},
        {"ruler, NaN point", dkRuler, {{kNaN, 0}, {3, 4}}, 0.1, false, ""},
        {"height ruler", dkRulerVer, {{0, 0}, {30, 40}}, 0.1, false, "5,00CM\r\n,H:4,00"},
        {"width ruler", dkRulerHiz, {{0, 0}, {30, 40}}, 0.1, false, "5,00CM\r\n,W:3,00"},
        {"both bars", dkRulerVerHiz, {{0, 0}, {30, 40}}, 0.1, false, "5,00CM\r\n,W:3,00\r\n,H:4,00,W/H:0,75"},
        {"both bars in MM keep cm", dkRulerVerHiz, {{0, 0}, {30, 40}}, 0.1, true,
         "50,00MM\r\n,W:3,00\r\n,H:4,00,W/H:0,75"},
        {"both bars, no height", dkRulerVerHiz, {{0, 0}, {30, 0}}, 0.1, false, "3,00CM\r\n,W:3,00\r\n,H:0,00"},
        {"polyline", dkPolyline, {{0, 0}, {30, 40}, {30, 0}}, 1, false, "90,00CM"},
        {"polygon", dkPolygon, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.1, false, "L:4,00CM\r\n;AREA:1,00"},
        {"volume", dkVolume, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}, 0.1, false, "V:1,46"},
        {"angle", dkAngle, {{10, 0}, {0, 0}, {0, 10}}, 0.1, false, "a=90,00D"},
        {"angle, two points", dkAngle, {{10, 0}, {0, 0}}, 0.1, false, ""},
        {"angle, nearly collinear", dkAngle, {{0, 0}, {1000, 0.0001f}, {2000, 0}}, 0.1, false, "a=180,00D"},
        {"angle, folded back", dkAngle, {{0, 0}, {1000, 0}, {0.0001f, 0}}, 0.1, false, "a=0,00D"},
        {"cross", dkCross, {{0, 0}, {30, 40}, {0, 0}, {40, 0}}, 0.1, false,
         "L1:5,00CM\r\n,L2:4,00CM\r\n,L1/L2:1,25\r\n,Angle:53,13"},
        {"cross, empty second segment", dkCross, {{0, 0}, {30, 40}, {5, 5}, {5, 5}}, 0.1, false, "L1:5,00CM"},
        {"cross, two points", dkCross, {{0, 0}, {30, 40}}, 0.1, true, "L1:50,00MM"},
        {"arrow", dkArrow, {{0, 0}, {30, 40}}, 0.1, false, ""},
        {"QCA", dkQCA, {{0, 0}, {30, 40}}, 0.1, false, ""},
        {"no meaning", TDrawObjectKind(22), {{0, 0}, {30, 40}}, 0.1, false, ""},
    };
    for (const Case& c : cases) {
        Annotated a;
        // The spacing reaches the object through the mapping of its image, so it is set here for
        // each case before the text is read.
        a.Map(c.spacing);
        TDicomDrawObject* object = a.Add(c.kind, c.points);
        object->SetUnitMM(c.mm);
        EXPECT_EQ(object->GetMeasureText(), c.text) << c.name;
    }
}

// The points stay 10 pixels apart throughout, yet the text changes with CalibrationLength: a
// calibration object reports that field and not a measured distance.
TEST(DrawObject, CalibrationTextUsesItsOwnPattern) {
    // oracle: "###,###.00" writes no leading zero
    ViewerSeparators separators;
    Annotated a;
    TDicomDrawObject* object = a.Add(dkCalibration, {{0, 0}, {10, 0}});
    EXPECT_EQ(object->GetMeasureText(), "1,00CM");
    object->CalibrationLength = 0.5;
    EXPECT_EQ(object->GetMeasureText(), ",50CM");
    object->CalibrationLength = 1234.5;
    // The unit changes only the suffix here. 1234.5 is written as 1.234,50MM, whereas a ruler's
    // number is multiplied by ten when it switches to MM.
    object->SetUnitMM(true);
    EXPECT_EQ(object->GetMeasureText(), "1.234,50MM");
}

// Each case lists, for every displayed pixel, the row-major index of the source pixel shown there.
// The test goes backwards from the display to the source, places a point on that source pixel and
// expects it to come back to the displayed pixel.
TEST(DrawObject, ScreenPositionsFollowEveryOrientation) {
    // oracle: numpy rot90 and flips of an index image (orientation_oracle.py); the centre
    // of each source pixel must land in the middle of the displayed pixel it shows
    const auto cases = test::OrientationOracle();
    // Four quarter turns times two horizontal and two vertical flip states make 16. A shorter list
    // would silently leave orientations untested.
    ASSERT_EQ(cases.size(), 16u);
    const int zoom = 4, left = 7, top = 3;
    for (const auto& c : cases) {
        Annotated a(test::kOrientationColumns, test::kOrientationRows);
        a.Map(0.1, zoom, left, top, c.Turns, c.FlipHorizontal, c.FlipVertical);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) {
                // The remainder by the column count is the source column and the quotient is the
                // source row. Adding 0.5 moves the point from the pixel's corner to its centre.
                const int source = c.Source[size_t(y * c.Width + x)];
                TDicomDrawObject* object = a.objects->AddNew(dkCrosshair);
                object->AddPoint(source % test::kOrientationColumns + 0.5f, source / test::kOrientationColumns + 0.5f);
                // The middle of a displayed pixel is half a zoom step past its first screen pixel.
                // For displayed pixel (1,0) at zoom 4 with offset (7,3) that is x = 7 + 4 + 2 =
                // 13, and y = 3 + 0 + 2 = 5.
                EXPECT_EQ(object->GetScreenX(0), left + zoom * x + zoom / 2)
                    << c.Turns << c.FlipHorizontal << c.FlipVertical << " source " << source;
                EXPECT_EQ(object->GetScreenY(0), top + zoom * y + zoom / 2)
                    << c.Turns << c.FlipHorizontal << c.FlipVertical << " source " << source;
            }
    }
}

TEST(DrawObject, QuarterTurnWithBothFlipsShowsRowsMinusY) {
    // oracle: the documented example, (x, y) shown at (R - y, x)
    Annotated a(512, 256);
    // One turn with both flips on a 512 x 256 image swaps the axes, so the screen x comes from 256
    // rows minus y: point (30,20) is shown at (236,30).
    a.Map(0.1, 1, 0, 0, 1, true, true);
    TDicomDrawObject* object = a.Add(dkCrosshair, {{30, 20}});
    EXPECT_EQ(object->GetScreenX(0), 256 - 20);
    EXPECT_EQ(object->GetScreenY(0), 30);
    // The object has a single point; an index past the end answers 0.
    EXPECT_EQ(object->GetScreenX(5), 0);
    // The 0 expected below is the position itself. Seven turns are not reduced to three, which
    // would show x = 256 - 20 = 236, nor treated as unturned, which would show x = 30.
    a.Map(0.1, 1, 0, 0, 7);
    EXPECT_EQ(object->GetScreenX(0), 0) << "turns beyond 3 map to 0";
}

// Region corner 0 is the left x with the bottom y, and corner 1 the right x with the top y. Edges
// count 0 top, 1 right, 2 bottom, 3 left. A region also answers hcBody at (85,125), outside its
// box, but not at (95,30), which is 45 pixels to the right. The plain rectangle is already missed
// 20 pixels to the right.
TEST(DrawObject, HitTests) {
    // oracle: the hit rules worked by hand on a ruler and a region at zoom 1
    struct Case {
        TDrawObjectKind kind;
        // The polyline is tested against its segments and not its bounding box: (50,45) lies about
        // 3.5 pixels from the first segment and hits, while (100,50) lies inside the box but far
        // from both segments and misses.
        std::vector<TDrawPoint> points;
        // The rows with an anchor of 500,500 keep the label far from the tested position, so that
        // its wide hit area cannot answer in place of the shape.
        float labelX, labelY;
        int x, y;
        uint8_t code;
        int hitPoint, hitEdge;
    } cases[] = {
        // label anchor 30 by 15 pixels away hits; 40 does not
        {dkRuler, {{100, 100}, {200, 100}}, 120, 120, 150, 135, hcHandle, -1, 0},
        {dkRuler, {{100, 100}, {200, 100}}, 120, 120, 160, 120, hcNone, 0, 0},
        {dkRuler, {{100, 100}, {200, 100}}, 120, 120, 102, 98, hcHandle, 0, 0},
        {dkRuler, {{100, 100}, {200, 100}}, 120, 120, 196, 104, hcHandle, 1, 0},
        {dkRuler, {{100, 100}, {200, 100}}, 120, 120, 170, 103, hcBody, 0, 0},
        {dkRuler, {{100, 100}, {200, 100}}, 120, 120, 170, 110, hcNone, 0, 0},
        {dkPolyline, {{0, 0}, {100, 100}, {200, 0}}, 500, 500, 50, 45, hcBody, 0, 0},
        {dkPolyline, {{0, 0}, {100, 100}, {200, 0}}, 500, 500, 100, 50, hcNone, 0, 0},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 12, 48, hcCorner, 0, 0},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 47, 13, hcCorner, 1, 0},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 30, 12, hcEdge, 0, 0},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 49, 30, hcEdge, 0, 1},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 30, 52, hcEdge, 0, 2},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 8, 30, hcEdge, 0, 3},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 30, 30, hcBody, 0, 0},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 85, 125, hcBody, 0, 0},
        {dkROIRect, {{10, 10}, {50, 50}}, 500, 500, 95, 30, hcNone, 0, 0},
        {dkRect, {{10, 10}, {50, 50}}, 500, 500, 52, 30, hcEdge, 0, 1},
        {dkRect, {{10, 10}, {50, 50}}, 500, 500, 70, 30, hcNone, 0, 0},
        {TDrawObjectKind(22), {{10, 10}, {50, 50}}, 500, 500, 30, 30, hcBody, 0, 0},
    };
    for (const Case& c : cases) {
        Annotated a;
        a.Map(0.1);
        TDicomDrawObject* object = a.Add(c.kind, c.points);
        object->LabelX = c.labelX;
        object->LabelY = c.labelY;
        // Both fields start at a known 0, so the values compared below for handles, corners and
        // edges are -1 for the label, or the index of what was hit.
        object->HitPoint = object->HitEdge = 0;
        EXPECT_EQ(object->HitTest(c.x, c.y), c.code) << int(c.kind) << " at " << c.x << "," << c.y;
        EXPECT_EQ(object->HitCode, c.code);
        // HitPoint is compared only for handles and corners, and HitEdge only for edges. The zeros
        // in the other rows of the table are fillers and promise nothing.
        if (c.code == hcHandle || c.code == hcCorner) {
            EXPECT_EQ(object->HitPoint, c.hitPoint);
        }
        if (c.code == hcEdge) {
            EXPECT_EQ(object->HitEdge, c.hitEdge);
        }
    }
}

// The tested positions are an end point, two positions on the line and a corner of its bounding
// box. With both locks set none of them may hit, so mouse handling passes over the line.
TEST(DrawObject, LockedReferenceLinesAreNotHit) {
    Annotated a;
    TDicomDrawObject* line = a.Add(dkReferenceLine, {{10, 10}, {100, 100}});
    line->BodyLocked = line->HandlesLocked = true;
    for (TPoint p : {TPoint{10, 10}, TPoint{30, 30}, TPoint{50, 50}, TPoint{10, 100}})
        EXPECT_EQ(line->HitTest(p.X, p.Y), hcNone);
    // IsNearLine pays no heed to the locks. (52,50) is about 1.4 pixels from the diagonal and
    // counts as near; (55,50) is about 3.5 pixels away and does not.
    EXPECT_TRUE(line->IsNearLine(52, 50));
    EXPECT_FALSE(line->IsNearLine(55, 50));
}

TEST(DrawObject, WithoutImageRaises) {
    // Declared before the list that receives its address, so it is destroyed after the list.
    TCoodZoom mapper;
    TDicomDrawObjects objects(nullptr, &mapper);
    TDicomDrawObject* object = objects.AddNew(dkRuler);
    object->AddPoint(1, 1);
    object->AddPoint(5, 5);
    // A try block is used here because the message is compared too; EXPECT_THROW checks only the
    // type. FAIL catches the case where HitTest returns normally.
    try {
        object->HitTest(1, 1);
        FAIL();
    } catch (const EDrawObjectError& e) {
        EXPECT_EQ(e.Message, "No Image Data");
    }
    EXPECT_THROW(object->GetMeasureText(), EDrawObjectError);
    TPlmBitmap32 bitmap(10, 10);
    EXPECT_THROW(objects.Paint(bitmap, 0, -1), EDrawObjectError);
}

// The ruler's ticks widen its box from the line at y 50 to 41..59. The circle's box has half sides
// 20 and 10, so the radius is 20 about (70,60), which paints 50..89 across and 40..79 down: the
// far end is exclusive. The huge points must be clipped to the bitmap's columns 0..199.
TEST(DrawObject, PaintedShapesByBoxAndColour) {
    // oracle: the shapes' extents worked by hand (ticks 9 pixels, circle radius the
    // larger half side); 200 x 200 bitmaps give a pen of 1 pixel
    struct Case {
        const char* name;
        TDrawObjectKind kind;
        std::vector<TDrawPoint> points;
        TRect box;  // edges inclusive
        std::vector<TColor32> colours;
    } cases[] = {
        {"ruler", dkRuler, {{20, 50}, {80, 50}}, {20, 41, 80, 59}, {clRed32}},
        {"height ruler", dkRulerVer, {{20, 50}, {80, 90}}, {15, 42, 100, 97}, {clRed32}},
        {"region", dkROIRect, {{20, 30}, {60, 90}}, {20, 30, 60, 90}, {clRed32}},
        {"circle", dkROICircle, {{50, 50}, {90, 70}}, {50, 40, 89, 79}, {clRed32}},
        {"polygon", dkPolyline, {{10, 10}, {100, 10}, {100, 120}}, {10, 10, 100, 120}, {clRed32}},
        {"angle of two points", dkAngle, {{10, 10}, {100, 10}}, {10, 10, 100, 10}, {clRed32}},
        {"reference line without number", dkReferenceLine, {{0, 100}, {199, 100}}, {0, 100, 199, 100}, {clRed32}},
        {"ellipse draws nothing", dkEllipse, {{10, 10}, {100, 100}}, {}, {}},
        {"no meaning", TDrawObjectKind(23), {{10, 10}, {100, 100}}, {}, {}},
        {"huge points", dkRuler, {{-1e30f, 50}, {1e30f, 50}}, {0, 50, 199, 50}, {clRed32}},
        {"NaN points draw nothing", dkRuler, {{kNaN, kNaN}, {kNaN, 5}}, {}, {}},
    };
    for (const Case& c : cases) {
        Annotated a;
        a.Map(0.1);
        a.Add(c.kind, c.points);
        TPlmBitmap32 bitmap(200, 200);
        // Painted takes every pixel other than black as drawn, so the bitmap has to start out
        // completely black.
        bitmap.Clear(clBlack32);
        a.objects->Paint(bitmap, 0, -1);
        Painted painted(bitmap);
        // An empty colour list marks a kind or point set that must paint nothing. The box is
        // skipped then, since no pixel has set it.
        if (c.colours.empty()) {
            EXPECT_EQ(painted.count, 0) << c.name;
            continue;
        }
        EXPECT_EQ(painted.box, c.box) << c.name;
        EXPECT_EQ(painted.colours, c.colours) << c.name;
    }
}

// Each scene is painted twice, once with an empty label and once with "37". The difference between
// the two bitmaps isolates the label without having to know its font or exact position.
TEST(DrawObject, ReferenceLineLabelsStayOffTheirLine) {
    // oracle: the line painted alone; the label's pixels (those the label adds) keep a pixel
    // clear of every pixel of it, on the side named (above a line that runs across, left of
    // a steep one, the other side at the bitmap's edge)
    enum Side { Above, Below, Left, Right };
    struct Case {
        const char* name;
        std::vector<TDrawPoint> points;
        Side side;
    } cases[] = {
        {"across", {{20, 100}, {180, 100}}, Above},
        {"across, from the right", {{180, 100}, {20, 100}}, Above},
        {"across at the top", {{20, 3}, {180, 3}}, Below},
        {"rising", {{20, 150}, {180, 60}}, Above},
        {"falling", {{20, 60}, {180, 150}}, Above},
        {"steep", {{100, 20}, {100, 180}}, Left},
        {"steep at the left edge", {{3, 20}, {3, 180}}, Right},
        {"steep and slanted", {{80, 20}, {120, 180}}, Left},
    };
    for (const Case& c : cases) {
        // Builds a fresh list and bitmap for each call, so the two pictures differ only by the
        // label.
        auto paint = [&](const std::string& label) {
            Annotated a;
            a.Map(0.1);
            a.objects->AddReferenceLine(c.points[0].X, c.points[0].Y, c.points[1].X, c.points[1].Y, label, 0);
            auto bitmap = std::make_unique<TPlmBitmap32>(200, 200);
            bitmap->Clear(clBlack32);
            a.objects->Paint(*bitmap, 0, -1);
            return bitmap;
        };
        const auto line = paint(""), labelled = paint("37");
        int added = 0, touching = 0, wrongSide = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                // A label pixel that falls on the line in the line's own colour shows no
                // difference, but the added pixels beside it can still be caught by the neighbour
                // count below.
                if (labelled->GetPixel(x, y) == line->GetPixel(x, y)) continue;
                ++added;
                // Looks at the 3 x 3 block around the added pixel, cut at the bitmap's edges. Any
                // line pixel in it means the clear gap of one pixel is broken.
                for (int v = std::max(0, y - 1); v <= std::min(199, y + 1); ++v)
                    for (int u = std::max(0, x - 1); u <= std::min(199, x + 1); ++u)
                        touching += line->GetPixel(u, v) != clBlack32;
                // the line's nearest pixel in this column (across) or row (steep)
                int nearest = -1;
                // Relies on the order of Side: values up to Below search down the column of the
                // label pixel, the others search along its row. The search stops at the first line
                // pixel found.
                for (int k = 0; k < 200 && nearest < 0; ++k)
                    if (c.side <= Below ? line->GetPixel(x, k) != clBlack32 : line->GetPixel(k, y) != clBlack32)
                        nearest = k;
                // A label pixel beyond the ends of the line has no line pixel in its column or
                // row, so it has no side to judge. It still took part in the touching count.
                if (nearest < 0) continue;
                const bool ok = c.side == Above ? y < nearest : c.side == Below ? y > nearest
                                : c.side == Left ? x < nearest : x > nearest;
                wrongSide += !ok;
            }
        // Without this check a label that was not painted at all would pass the two zero counts
        // that follow.
        EXPECT_GT(added, 10) << c.name;
        EXPECT_EQ(touching, 0) << c.name;
        EXPECT_EQ(wrongSide, 0) << c.name;
    }
}

TEST(DrawObject, CrosshairLinesAndBox) {
    // oracle: two red rows, one column of the value 0x00FF0000 and a 40 x 40 frame
    Annotated a;
    a.Add(dkCrosshair, {{100, 60}});
    TPlmBitmap32 bitmap(200, 200);
    bitmap.Clear(clBlack32);
    a.objects->Paint(bitmap, 0, -1);
    EXPECT_EQ(bitmap.GetPixel(0, 59), clRed32);
    EXPECT_EQ(bitmap.GetPixel(199, 60), clRed32);
    // The column is compared with the exact value whose top byte is zero, not with clRed32 as the
    // rows are.
    EXPECT_EQ(bitmap.GetPixel(100, 0), 0x00FF0000u);
    EXPECT_EQ(bitmap.GetPixel(100, 199), 0x00FF0000u);
    // The frame runs from 100 - 20 = 80 to 100 + 19 = 119 across and from 40 to 79 down. (81,41),
    // one pixel inside the corner, must stay black because the frame is one pixel thick and not
    // filled.
    EXPECT_EQ(bitmap.GetPixel(80, 40), clRed32);
    EXPECT_EQ(bitmap.GetPixel(119, 79), clRed32);
    EXPECT_EQ(bitmap.GetPixel(81, 41), clBlack32);
}

TEST(DrawObject, LabelLinesLegendAndLeader) {
    // oracle: label lines one text height + 3 apart at point 1; legend rows of the
    // numbered modes at width / 3
    Annotated a;
    TRecordingTextSink sink;
    TPlmBitmap32 bitmap(300, 200);
    bitmap.SetTextSink(&sink);
    TDicomDrawObject* object = a.Add(dkRuler, {{40, 50}, {120, 50}});
    // The empty middle line produces no text record but still takes up its place, so "B" is
    // expected two steps below the first line.
    object->Label = "0,50CM\r\n\r\nB";
    a.objects->Paint(bitmap, 0, -1);
    ASSERT_EQ(sink.Records.size(), 2u);
    const int step = bitmap.TextHeight("0,50CM") + 3;
    EXPECT_EQ(sink.Records[0].Text, "0,50CM");
    EXPECT_EQ(sink.Records[0].X, 40);
    EXPECT_EQ(sink.Records[0].Y, 50);
    EXPECT_EQ(sink.Records[1].Text, "B");
    EXPECT_EQ(sink.Records[1].Y, 50 + 2 * step);
    EXPECT_EQ(sink.Records[0].Font.Color, clRed32);

    // In both numbered modes the object shows only its number, and the label moves to a legend row
    // at x = 300 / 3 = 100 with its lines joined by a space. The row lies one row height from the
    // top, or three row heights above the bottom edge.
    for (TDrawLabelMode mode : {dlmNumberBottom, dlmNumberTop}) {
        sink.Clear();
        a.objects->SetLabelMode(mode);
        a.objects->Paint(bitmap, 0, -1);
        ASSERT_EQ(sink.Records.size(), 2u);
        EXPECT_EQ(sink.Records[0].Text, "1");
        EXPECT_EQ(sink.Records[1].Text, "1:0,50CM B");
        EXPECT_EQ(sink.Records[1].X, 100);
        const int row = bitmap.TextHeight("A") + 2;
        EXPECT_EQ(sink.Records[1].Y, mode == dlmNumberTop ? row : 200 - 3 * row);
    }

    a.objects->SetLabelMode(dlmAnchor);
    object->LabelX = 40;
    object->LabelY = 150;
    // The earlier paintings left pixels on this bitmap; they must go, or the clear gaps of the
    // leader could not be checked.
    bitmap.Clear(clBlack32);
    sink.Clear();
    a.objects->Paint(bitmap, 0, -1);
    EXPECT_EQ(sink.Records[0].Y, 150);
    // The leader runs down from point 1 with the stipple colour, colour, clear, clear,
    // colour, colour (below the ruler's end tick, which ends at y 59).
    for (int y = 60; y < 72; ++y) {
        // The pattern has a period of 6 counted from the point at y 50. Row 60 gives 10 % 6 = 4
        // and is coloured, rows 64 and 65 give 2 and 3 and are clear. The 12 rows cover two full
        // periods.
        const int i = (y - 50) % 6;
        EXPECT_EQ(bitmap.GetPixel(40, y), i == 2 || i == 3 ? clBlack32 : clRed32) << y;
    }
}

// The box starts at y 20, so a bottom of 60 gives 40 - 4 = 36. Bottoms of 22 and 20 give -2 and
// -4, which are raised to 1, and 1e9 is cut to 512.
TEST(DrawObject, TextBoxFontHeightIsClamped) {
    // oracle: the box height less 4, held to 1..512 pixels
    struct Case {
        float bottom;
        int height;
    } cases[] = {{60, 36}, {22, 1}, {20, 1}, {1e9f, 512}};
    for (const Case& c : cases) {
        Annotated a(512, 512);
        TDicomDrawObject* object = a.Add(dkText, {{10, 20}, {100, c.bottom}});
        object->UserText = "Nota";
        TRecordingTextSink sink;
        TPlmBitmap32 bitmap(100, 100);
        bitmap.SetTextSink(&sink);
        a.objects->Paint(bitmap, 0, -1);
        // The text is painted twice: first in black as the shadow, then in white one pixel further
        // right. The order matters, since the white copy must end up on top.
        ASSERT_EQ(sink.Records.size(), 2u) << c.bottom;
        EXPECT_EQ(sink.Records[0].Font.Height(), c.height) << c.bottom;
        EXPECT_EQ(sink.Records[0].Font.Color, clBlack32);
        EXPECT_EQ(sink.Records[1].Font.Color, clWhite32);
        EXPECT_EQ(sink.Records[1].X, sink.Records[0].X + 1);
    }
}

TEST(DrawObject, HandlesOfTheSelectedObject) {
    // oracle: 9 x 9 blue frames centred on the points
    Annotated a;
    TDicomDrawObject* object = a.Add(dkRuler, {{50, 50}, {150, 50}});
    a.objects->SetSelected(object);
    TPlmBitmap32 bitmap(200, 200);
    bitmap.Clear(clBlack32);
    a.objects->Paint(bitmap, 0, -1);
    // With a half size of 4, the frame about (50,50) runs from 46 to 54. The corners are probed
    // because the ruler's own red line and ticks do not reach them; (45,45) is just outside.
    for (TPoint p : {TPoint{46, 46}, TPoint{54, 54}, TPoint{146, 54}, TPoint{154, 46}})
        EXPECT_EQ(bitmap.GetPixel(p.X, p.Y), clBlue32) << p.X << "," << p.Y;
    EXPECT_EQ(bitmap.GetPixel(45, 45), clBlack32);
}

TEST(DrawObject, CircleStatisticsCountTheDrawnCircle) {
    // oracle: numpy, pixel centres inside the circle drawn about the box, on a gradient image
    Annotated a(64, 64);
    TDicomDrawObject* circle = a.Add(dkROICircle, {{3, 4}, {12, 13}});
    // Stands in for the image: it writes a value that grows with column and row, and returns true
    // to say that the pixel has one. Different weights for column and row make swapped axes show
    // up in the mean.
    auto value = [](int c, int r, double& v) {
        v = 7.0 * c + 3.0 * r;
        return true;
    };
    TRegionStatistics stats;
    ASSERT_TRUE(DrawObjectRegionStatistics(*circle, 64, 64, value, 0.1, 0.2, stats));
    // The box (3,4) to (12,13) includes both ends and so spans 10 x 10 pixels, which gives the
    // centre (8,9) and radius 5 in the formula. numpy's std divides by the count, so StdDev must
    // do the same. The test fails if Python or numpy cannot run.
    const test::CommandResult numpy = test::RunCommand(
        test::PythonCommand() +
        " -c \"import numpy as np; r,c=np.mgrid[4:14,3:13]; "
        "m=((c+0.5-8)/5)**2+((r+0.5-9)/5)**2<=1; v=(7*c+3*r)[m]; "
        "print(m.sum(), repr(v.mean()), repr(v.std()))\"");
    ASSERT_EQ(numpy.ExitCode, 0);
    long count = 0;
    double mean = 0, sd = 0;
    // All three numbers must be read, or the comparisons would run on the zeros they start with.
    ASSERT_EQ(std::sscanf(numpy.Output.c_str(), "%ld %lf %lf", &count, &mean, &sd), 3);
    EXPECT_EQ(stats.Count, count);
    EXPECT_NEAR(stats.Mean, mean, 1e-9);
    EXPECT_NEAR(stats.StdDev, sd, 1e-9);
    // One pixel covers 0.1 x 0.2 = 0.02, so the area follows directly from the count.
    EXPECT_NEAR(stats.Area, count * 0.02, 1e-12);
    EXPECT_LT(stats.Count, 100) << "the corners of the square are left out";

    // a wide box: the circle drawn about its middle with half its width as radius reaches
    // above and below the box, and so does the count
    TDicomDrawObject* wide = a.Add(dkROICircle, {{20, 30}, {39, 33}});
    ASSERT_TRUE(DrawObjectRegionStatistics(*wide, 64, 64, value, 0.1, 0.2, stats));
    // The box is 20 pixels wide and 4 high, so the circle has the centre (30,32) and radius 10,
    // whose square is the 100 in the formula. The grid spans the whole image because the circle
    // leaves the box.
    const test::CommandResult drawn = test::RunCommand(
        test::PythonCommand() +
        " -c \"import numpy as np; r,c=np.mgrid[0:64,0:64]; "
        "m=(c+0.5-30)**2+(r+0.5-32)**2<=100; v=(7*c+3*r)[m]; "
        "print(m.sum(), repr(v.mean()), repr(v.std()))\"");
    ASSERT_EQ(drawn.ExitCode, 0);
    ASSERT_EQ(std::sscanf(drawn.Output.c_str(), "%ld %lf %lf", &count, &mean, &sd), 3);
    EXPECT_EQ(stats.Count, count);
    EXPECT_NEAR(stats.Mean, mean, 1e-9);
    EXPECT_NEAR(stats.StdDev, sd, 1e-9);
    EXPECT_GT(stats.Count, 20 * 4) << "more than the box holds";

    TDicomDrawObject* rect = a.Add(dkROIRect, {{3, 4}, {12, 13}});
    ASSERT_TRUE(DrawObjectRegionStatistics(*rect, 64, 64, value, 0.1, 0.2, stats));
    EXPECT_EQ(stats.Count, 100);
    // A region far outside the image reads nothing and costs nothing.
    TDicomDrawObject* far = a.Add(dkROICircle, {{-1e9f, -1e9f}, {1e9f, 1e9f}});
    // The circle covers the whole image, and only pixels that exist are counted: 64 x 64 = 4096.
    ASSERT_TRUE(DrawObjectRegionStatistics(*far, 64, 64, value, 0.1, 0.1, stats));
    EXPECT_EQ(stats.Count, 0 + 64 * 64) << "the whole image lies inside the huge ellipse";
    TDicomDrawObject* outside = a.Add(dkROIRect, {{100, 100}, {120, 120}});
    // The rectangle starts at column 100 of a 64-column image, so it holds no pixel and the
    // function reports failure instead of statistics over nothing.
    EXPECT_FALSE(DrawObjectRegionStatistics(*outside, 64, 64, value, 0.1, 0.1, stats));
}

// Matching is case sensitive, so "ruler" is unknown while "Ruler" is found. Two names lead to
// dkEllipse, and "ROI_Cycle" is a different kind from "Cycle".
TEST(DrawObject, GraphicTypeNamesMatchExactly) {
    // oracle: the kinds table
    struct Case {
        const char* name;
        bool found;
        TDrawObjectKind kind;
    } cases[] = {{"Ruler", true, dkRuler},         {"RulerVerHiz", true, dkRulerVerHiz},
                 {"POLYLINE", true, dkPolyline},   {"ROI_Cycle", true, dkROICircle},
                 {"Cycle", true, dkEllipse},       {"ELLIPSE", true, dkEllipse},
                 {"Solid_Rect", true, dkSolidRect}, {"QCA", true, dkQCA},
                 {"ruler", false, dkNone},         {"CIRCLE", false, dkNone},
                 {"POINT", false, dkNone},         {"", false, dkNone}};
    for (const Case& c : cases) {
        // Reset for each case, so a result left from the previous name cannot pass for this one.
        TDrawObjectKind kind = dkNone;
        EXPECT_EQ(DrawObjectKindOfGraphicType(c.name, kind), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(kind, c.kind) << c.name;
        }
    }
}
