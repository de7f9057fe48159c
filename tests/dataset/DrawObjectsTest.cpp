// The annotation list: the mouse state machine, dragging under every orientation,
// numbering, previews and the graphic annotations of presentation states.
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomInputQuery.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"
#include "tests/dataset/AnnotatedImage.h"
#include "tests/dataset/OrientationOracle.h"

using namespace vistrel;

namespace {

// Counting the list's events; a pixel spacing of 0.1 mm.
struct Annotated : test::TAnnotatedImage {
    // The handlers capture this object's address, so an Annotated has to stay where it was built;
    // a copy's list would not count into the copy. The counters start at zero and are compared as
    // totals since construction.
    explicit Annotated(int columns = 512, int rows = 512) : TAnnotatedImage(columns, rows) {
        objects->OnNewObject = [this](TObject*, TDicomDrawObject*) { ++newCalls; };
        objects->OnObjectSized = [this](TObject*, TDicomDrawObject*) { ++sizedCalls; };
        objects->OnObjectMoved = [this](TObject*, TDicomDrawObject*) { ++movedCalls; };
    }
    // Hides the base class's Map and fixes the spacing at 0.1, so the tests here give only the
    // zoom, the offset, the turns and the flips.
    void Map(double zoom, int left, int top, int turns, bool flipH, bool flipV) {
        TAnnotatedImage::Map(0.1, zoom, left, top, turns, flipH, flipV);
    }
    // Runs a script of "D|U|M button x y" (press, release, move; L, R or -) and
    // "K kind" (draw kind) steps; returns the results of the mouse calls.
    std::string Run(const std::string& script) {
        // Steps are split at semicolons. Calls to the mouse methods add one letter each to the
        // result, T for true and F for false, in script order; a K step adds none. So "D L 5 5;U L
        // 5 5;K 0" yields two letters.
        std::istringstream in(script);
        std::string step, results;
        while (std::getline(in, step, ';')) {
            std::istringstream f(step);
            char what = 0, button = 0;
            int x = 0, y = 0;
            f >> what;
            if (what == 'K') {
                int kind = 0;
                f >> kind;
                objects->SetDrawKind(TDrawObjectKind(kind));
                continue;
            }
            // The button letter has to be present even for a move, or the coordinates would be
            // read wrongly, but a move ignores it. A letter other than R counts as the left
            // button.
            f >> button >> x >> y;
            const TMouseButton b = button == 'R' ? mbRight : mbLeft;
            bool result = what == 'D' ? objects->MouseDown(b, 0, x, y)
                          : what == 'U' ? objects->MouseUp(b, x, y)
                                        : objects->MouseMove(x, y);
            results += result ? 'T' : 'F';
        }
        return results;
    }
    int newCalls = 0, sizedCalls = 0, movedCalls = 0;
};

// The text-input hook answers for one scope.
struct InputAnswer {
    explicit InputAnswer(std::string answer) {
        // The answer is captured by value, but the questions are stored in this object through its
        // address. The destructor removes the handler so that no later call reaches a dead object.
        DicomInputBoxHandler() = [this, answer](const std::string& caption, const std::string& prompt,
                                                const std::string&) {
            asked.push_back(caption + "|" + prompt);
            return answer;
        };
    }
    // Sets the hook to empty and does not bring back an earlier one, so only one InputAnswer can
    // be in use at a time.
    ~InputAnswer() { DicomInputBoxHandler() = nullptr; }
    std::vector<std::string> asked;
};

// A null object gives an empty text, which lets callers pass the last item of an empty list.
// Coordinates go through TruncInt, so differences in their fractions do not show in the text.
std::string PointsText(const TDicomDrawObject* object) {
    std::string text;
    for (int i = 0; object && i < object->GetPointCount(); ++i)
        text += "(" + std::to_string(TruncInt(object->GetX(i))) + "," + std::to_string(TruncInt(object->GetY(i))) + ")";
    return text;
}

} // namespace

// A ruler needs two clicks, a region or circle gets its second corner 8 pixels further on after a
// single click, and a polyline runs until the right button, which adds no point of its own.
// OnNewObject is counted when the object is finished, not when it is begun.
TEST(DrawObjects, MouseScenarios) {
    // oracle: the list's state machine as specified, step by step
    struct Case {
        const char* name;
        int kind;
        // Setting kind 0 ends an open polygon: with one point it is dropped, with two it is kept.
        // The right button returns F while something is being drawn and T when nothing has been
        // started, even with a kind chosen.
        std::string script;
        std::string results;
        int count;
        std::string points;  // of the last object
        int newCalls;
        bool creating;
    } cases[] = {
        {"ruler, first click", dkRuler, "D L 10 10;U L 10 10", "FF", 1, "(10,10)", 0, true},
        {"ruler, two clicks", dkRuler, "D L 10 10;U L 10 10;D L 50 20;U L 50 20", "FFFF", 1, "(10,10)(50,20)", 1,
         false},
        {"region, one click", dkROIRect, "D L 30 40;U L 30 40", "FF", 1, "(30,40)(38,48)", 1, false},
        {"circle, one click", dkROICircle, "D L 30 40;U L 30 40", "FF", 1, "(30,40)(38,48)", 1, false},
        {"angle, three clicks", dkAngle, "D L 0 0;U L 0 0;D L 9 0;U L 9 0;D L 9 9;U L 9 9", "FFFFFF", 1,
         "(0,0)(9,0)(9,9)", 1, false},
        {"polyline ends with the right button", dkPolyline,
         "D L 0 0;U L 0 0;D L 30 40;U L 30 40;D L 60 0;U L 60 0;D R 60 0;U R 60 0", "FFFFFFFF", 1,
         "(0,0)(30,40)(60,0)", 1, false},
        {"polygon of one point is dropped", dkPolygon, "D L 5 5;U L 5 5;K 0", "FF", 0, "", 0, false},
        {"polygon of two points is kept", dkPolygon, "D L 5 5;U L 5 5;D L 9 5;U L 9 5;K 0", "FFFF", 1,
         "(5,5)(9,5)", 1, false},
        {"ventricular stays open", dkVentricular, "D L 5 5;U L 5 5;D R 5 5;U R 5 5", "FFFF", 1, "(5,5)", 0, true},
        {"right press with a kind is the pane's", dkRuler, "D R 5 5;U R 5 5", "TT", 0, "", 0, false},
        {"idle press on nothing is the pane's", dkNone, "D L 5 5;U L 5 5", "TT", 0, "", 0, false},
        {"moves while drawing", dkRuler, "D L 10 10;U L 10 10;M - 30 30;M - 40 40", "FFTT", 1, "(10,10)", 0, true},
    };
    for (const Case& c : cases) {
        Annotated a;
        a.objects->SetDrawKind(TDrawObjectKind(c.kind));
        EXPECT_EQ(a.Run(c.script), c.results) << c.name;
        EXPECT_EQ(a.objects->GetCount(), c.count) << c.name;
        // When the list is empty the index is -1, and the expected text is the empty one
        // PointsText gives for a null object.
        EXPECT_EQ(PointsText(a.objects->GetItem(a.objects->GetCount() - 1)), c.points) << c.name;
        EXPECT_EQ(a.newCalls, c.newCalls) << c.name;
        EXPECT_EQ(a.objects->IsCreating(), c.creating) << c.name;
    }
}

// The second click of the angle is its vertex, (10,0), so the label goes to (30,20). From the
// first point it would have been (20,20).
TEST(DrawObjects, LabelAnchorsAndLabelsOfFinishedObjects) {
    // oracle: point 2 + (20, 20) for angles, point 1 + (20, 20) otherwise; open kinds
    // compute their measurement text when they end
    Annotated a;
    a.objects->SetDrawKind(dkAngle);
    a.Run("D L 0 0;U L 0 0;D L 10 0;U L 10 0;D L 10 10;U L 10 10");
    TDicomDrawObject* angle = a.objects->GetItem(0);
    EXPECT_FLOAT_EQ(angle->LabelX, 30);
    EXPECT_FLOAT_EQ(angle->LabelY, 20);
    a.objects->SetDrawKind(dkPolygon);
    // The polygon is closed by the right button, and that is when its label must be filled in.
    a.Run("D L 0 0;U L 0 0;D L 100 0;U L 100 0;D L 100 100;U L 100 100;D R 0 0;U R 0 0");
    TDicomDrawObject* polygon = a.objects->GetItem(1);
    // Equality alone would also hold if both texts were empty, so the next check rules that out.
    EXPECT_EQ(polygon->Label, polygon->GetMeasureText());
    EXPECT_FALSE(polygon->Label.empty());
}

// The question may come only when the second point is set; after the first click the list of
// questions must still be empty.
TEST(DrawObjects, ArrowsAndTextsAskForTheirText) {
    // oracle: "Texto" / "Informe o texto" once the object is complete; Cancel leaves it empty
    {
        InputAnswer answer("seta");
        Annotated a;
        a.objects->SetDrawKind(dkArrow);
        a.Run("D L 0 0;U L 0 0");
        EXPECT_TRUE(answer.asked.empty());
        a.Run("D L 50 50;U L 50 50");
        ASSERT_EQ(answer.asked.size(), 1u);
        EXPECT_EQ(answer.asked[0], "Texto|Informe o texto");
        EXPECT_EQ(a.objects->GetItem(0)->UserText, "seta");
    }
    // The braces above have ended, so the InputAnswer is gone and its hook removed before this
    // part runs.
    Annotated a;  // no dialog installed: the default (empty) text
    a.objects->SetDrawKind(dkText);
    a.Run("D L 0 0;U L 0 0;D L 50 50;U L 50 50");
    EXPECT_EQ(a.objects->GetItem(0)->UserText, "");
}

// The drag to (90,95) is 10 and 5 pixels long, so both axes grow to 24 and the corner becomes
// (76,76). In the flat case x keeps its 60 pixels and only y grows, from 1 to 24. At zoom 2 the
// least size is still 24 screen pixels, which is 12 image pixels: (50,50) to (62,62).
TEST(DrawObjects, TextBoxesKeepALeastSize) {
    // oracle: the second corner is moved away from the first to 24 screen pixels on each
    // axis that is shorter, in the direction of the drag (right and down when there is
    // none); the text shows (white pixels of its shadowed glyphs) and a click in the box
    // picks it
    struct Case {
        const char* name;
        double zoom;
        std::string script;
        std::string points;
        // The middle is given in screen pixels: at zoom 2 the box (50,50)(62,62) covers 100..124
        // on the screen, so its middle is 112.
        int middleX, middleY;
    } cases[] = {
        {"one point clicked twice", 1, "D L 100 100;U L 100 100;D L 100 100;U L 100 100", "(100,100)(124,124)", 112,
         112},
        {"a short drag up and left", 1, "D L 100 100;U L 100 100;D L 90 95;U L 90 95", "(100,100)(76,76)", 88, 88},
        {"flat", 1, "D L 100 100;U L 100 100;D L 160 101;U L 160 101", "(100,100)(160,124)", 130, 112},
        {"large enough", 1, "D L 100 100;U L 100 100;D L 160 140;U L 160 140", "(100,100)(160,140)", 130, 120},
        {"on a view zoomed twice", 2, "D L 100 100;U L 100 100;D L 100 100;U L 100 100", "(50,50)(62,62)", 112, 112},
    };
    for (const Case& c : cases) {
        Annotated a;
        // The mapping has to be set before the script runs, because the clicks are turned into
        // image points with it.
        a.Map(c.zoom, 0, 0, 0, false, false);
        a.objects->SetDrawKind(dkText);
        a.Run(c.script);
        ASSERT_EQ(a.objects->GetCount(), 1) << c.name;
        TDicomDrawObject* text = a.objects->GetItem(0);
        EXPECT_EQ(PointsText(text), c.points) << c.name;
        EXPECT_NE(text->HitTest(c.middleX, c.middleY), hcNone) << c.name;
        // Set directly because no dialog is installed here, so the box would otherwise have no
        // text to show.
        text->UserText = "Nota";
        TPlmBitmap32 bitmap(400, 400);
        // On black, only the white copy of the glyphs can add to the count below; the black shadow
        // is invisible.
        bitmap.Clear(clBlack32);
        text->Paint(bitmap, 0);
        int white = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) white += bitmap.GetPixel(x, y) == clWhite32;
        EXPECT_GT(white, 40) << c.name;
    }
}

// The first contour has points 0 to 2, and ContourSplit is 2, the index of its last point. The
// right button after three points of the second contour leaves the object open; after a fourth it
// ends, with 3 + 4 = 7 points in total.
TEST(DrawObjects, TwoContourCA) {
    // oracle: the first right release closes the first contour, a second one ends the
    // object only after more than three points of the second contour
    Annotated a;
    a.objects->SetDrawKind(dkCA);
    a.Run("D L 0 0;U L 0 0;D L 10 0;U L 10 0;D L 20 0;U L 20 0;D R 0 0;U R 0 0");
    TDicomDrawObject* ca = a.objects->GetItem(0);
    EXPECT_EQ(ca->ContourSplit, 2);
    a.Run("D L 0 9;U L 0 9;D L 10 9;U L 10 9;D L 20 9;U L 20 9;D R 0 0;U R 0 0");
    EXPECT_TRUE(a.objects->IsCreating());
    a.Run("D L 30 9;U L 30 9;D R 0 0;U R 0 0");
    EXPECT_FALSE(a.objects->IsCreating());
    EXPECT_EQ(a.newCalls, 1);
    EXPECT_EQ(ca->GetPointCount(), 7);
}

TEST(DrawObjects, SelectingAndDeleting) {
    Annotated a;
    a.objects->SetDrawKind(dkRuler);
    a.Run("D L 100 100;U L 100 100;D L 200 100;U L 200 100");
    // With a draw kind still set, the next press would start a new ruler instead of selecting the
    // one just made.
    a.objects->SetDrawKind(dkNone);
    // The press lies one pixel below the line and away from both ends, so it picks the body. It
    // returns F because the list uses it; the press on empty ground below returns T and clears the
    // selection.
    EXPECT_EQ(a.Run("D L 170 101"), "F");
    EXPECT_EQ(a.objects->GetSelected(), a.objects->GetItem(0));
    EXPECT_EQ(a.Run("U L 170 101"), "T");
    EXPECT_EQ(a.Run("D L 170 300"), "T");
    EXPECT_EQ(a.objects->GetSelected(), nullptr);
    a.Run("U L 170 300;D L 170 101;U L 170 101");
    // Drawing the ruler may have marked the list as modified; clearing the flag lets the later
    // check show that the deletion sets it.
    a.objects->SetModified(false);
    a.objects->DeleteSelected();
    EXPECT_EQ(a.objects->GetCount(), 0);
    EXPECT_TRUE(a.objects->GetModified());
    EXPECT_EQ(a.objects->GetSelected(), nullptr);
}

// The click gives (100,100)(108,108). The press at (101,107) is next to the screen corner
// (100,108), and the drag by (-10,+20) takes the left x to 90 and the bottom y to 128. The other
// two coordinates stay as they were.
TEST(DrawObjects, RegionResizedByItsCorner) {
    // oracle: one click makes an 8 x 8 region; dragging its screen corner (x0, y1) moves
    // x of point 1 and y of point 2
    Annotated a;
    a.objects->SetDrawKind(dkROIRect);
    a.Run("D L 100 100;U L 100 100");
    a.objects->SetDrawKind(dkNone);
    TDicomDrawObject* region = a.objects->GetItem(0);
    // Moves the label away, so that the press next to the corner cannot be taken for a press on
    // the label.
    region->LabelX = region->LabelY = 400;
    a.Run("D L 101 107;M L 91 127;U L 91 127");
    EXPECT_EQ(PointsText(region), "(90,100)(108,128)");
    EXPECT_EQ(region->Left, 90);
    EXPECT_EQ(region->Bottom, 128);
    EXPECT_GE(a.sizedCalls, 1);
    // The release must clear the hit; otherwise the region would still appear to be held.
    EXPECT_EQ(region->HitCode, hcNone);
}

// Comparing screen positions before and after makes one expectation serve for all 16 orientations,
// although the matching change in image coordinates differs from one to the next.
TEST(DrawObjects, DragFollowsTheMouseInEveryOrientation) {
    // oracle: the screen positions before and after, whatever the turns and flips
    for (int turns = 0; turns < 4; ++turns)
        for (int flips = 0; flips < 4; ++flips) {
            // The two low bits of flips select the horizontal and the vertical flip, so 0 to 3
            // covers the four combinations.
            const bool flipH = flips & 1, flipV = flips & 2;
            Annotated a(300, 200);
            a.Map(2, 10, 20, turns, flipH, flipV);
            TDicomDrawObject* ruler = a.objects->AddNew(dkRuler);
            ruler->AddPoint(100, 50);
            ruler->AddPoint(150, 90);
            // Keeps the label anchor away from the press points; a hit on it would move the label
            // and leave the points in place.
            ruler->LabelX = ruler->LabelY = -1000;
            const std::vector<TPoint> before = ruler->ScreenPoints();
            // The middle of the line is far from both ends, so the press takes the body and not a
            // handle. Both offsets used below are even, so at zoom 2 they are whole image pixels,
            // 5 and 3, and no rounding enters the comparison.
            const int midX = (before[0].X + before[1].X) / 2, midY = (before[0].Y + before[1].Y) / 2;
            // Body: both points follow a move of (+10, -6) screen pixels.
            EXPECT_EQ(a.Run("D L " + std::to_string(midX) + " " + std::to_string(midY) + ";M L " +
                            std::to_string(midX + 10) + " " + std::to_string(midY - 6) + ";U L " +
                            std::to_string(midX + 10) + " " + std::to_string(midY - 6)),
                      "FFT");
            std::vector<TPoint> after = ruler->ScreenPoints();
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(after[i].X, before[i].X + 10) << turns << flipH << flipV << " point " << i;
                EXPECT_EQ(after[i].Y, before[i].Y - 6) << turns << flipH << flipV << " point " << i;
            }
            EXPECT_EQ(a.movedCalls, 2) << "one move and the release";
            // Point 2 alone follows (-4, +8).
            const std::string from = std::to_string(after[1].X) + " " + std::to_string(after[1].Y);
            const std::string to = std::to_string(after[1].X - 4) + " " + std::to_string(after[1].Y + 8);
            a.Run("D L " + from + ";M L " + to + ";U L " + to);
            const std::vector<TPoint> moved = ruler->ScreenPoints();
            EXPECT_EQ(moved[0], after[0]) << turns << flipH << flipV;
            EXPECT_EQ(moved[1].X, after[1].X - 4) << turns << flipH << flipV;
            EXPECT_EQ(moved[1].Y, after[1].Y + 8) << turns << flipH << flipV;
        }
}

// No button is down and no kind is set, so the move only looks for something under the mouse. It
// changes the cursor but must clear the hit it used for that, since a hit left behind would look
// like a drag in progress.
TEST(DrawObjects, HoverSetsTheCursorAndLeavesNoHit) {
    Annotated a;
    TDicomDrawObject* ruler = a.objects->AddNew(dkRuler);
    ruler->AddPoint(100, 100);
    ruler->AddPoint(200, 100);
    ruler->LabelX = ruler->LabelY = -1000;
    EXPECT_EQ(a.Run("M - 150 101"), "F");
    EXPECT_EQ(a.objects->GetCursor(), dcSizeAll);
    EXPECT_EQ(ruler->HitCode, hcNone);
    a.Run("M - 300 300");
    EXPECT_EQ(a.objects->GetCursor(), dcDefault);
}

TEST(DrawObjects, NumbersCountTheWholeList) {
    // oracle: the third object of the list is number 3 even alone on its frame
    Annotated a;
    // Two objects lie on frame 0 and one on frame 1. Painting frame 1 shows only the last one, but
    // its number still counts the two that are not painted.
    for (int frame : {0, 0, 1}) {
        TDicomDrawObject* object = a.objects->AddNew(dkRuler);
        object->Frame = frame;
        object->AddPoint(10, 10 + 20 * frame);
        object->AddPoint(40, 10 + 20 * frame);
        object->Label = "x";
    }
    TPlmBitmap32 bitmap(120, 120);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    a.objects->SetLabelMode(dlmNumberBottom);
    a.objects->Paint(bitmap, 0, 1);
    // One record is the number at the object and the other its legend row.
    ASSERT_EQ(sink.Records.size(), 2u);
    EXPECT_EQ(sink.Records[1].Text, "3:x");
    a.objects->SetLabelMode(dlmNumberTop);
    // The mode set on the list has to reach the objects as well.
    EXPECT_EQ(a.objects->GetItem(2)->LabelMode, dlmNumberTop);
    a.objects->Paint(bitmap, 0, -1);
    // With the legend at the top the number is stored with a negative sign, so its size is still
    // the position in the list.
    EXPECT_EQ(a.objects->GetItem(2)->Number, -3);
}

TEST(DrawObjects, PreviewsInvertAndErase) {
    // oracle: drawing a preview twice restores the picture
    TPlmBitmap32 bitmap(64, 48);
    // Each pixel gets its own colour, so a restore that writes a fixed colour would be noticed.
    // The largest values, 63 x 4 = 252 and 47 x 5 = 235, still fit in a byte.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) bitmap.SetPixel(x, y, Color32(uint8_t(x * 4), uint8_t(y * 5), 77));
    const TPlmBitmap32 original = bitmap;
    using Draw = void (*)(TPlmBitmap32&, int, int, int, int);
    // The casts give the four functions one pointer type, so that they can share a list and the
    // same check.
    for (Draw draw : {Draw(&TDicomDrawObjects::XorLine), Draw(&TDicomDrawObjects::XorRect),
                      Draw(&TDicomDrawObjects::XorEllipse), Draw(&TDicomDrawObjects::XorArrow)}) {
        draw(bitmap, 5, 6, 50, 40);
        // A function that draws nothing would also leave the picture unchanged after two calls, so
        // the first call has to change something.
        EXPECT_NE(std::vector<TColor32>(bitmap.Bits(), bitmap.Bits() + 64 * 48),
                  std::vector<TColor32>(original.Bits(), original.Bits() + 64 * 48));
        draw(bitmap, 5, 6, 50, 40);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(bitmap.GetPixel(x, y), original.GetPixel(x, y)) << x << "," << y;
    }
    TDicomDrawObjects::XorRect(bitmap, 5, 6, 50, 40);
    // Two edges meet at this corner. It must be inverted just once, because a second inversion
    // would cancel the first and leave a hole. The mask leaves the top byte as it was.
    EXPECT_EQ(bitmap.GetPixel(50, 6), original.GetPixel(50, 6) ^ 0x00FFFFFFu);
    // A point inside the rectangle stays as it was: only the outline is inverted.
    EXPECT_EQ(bitmap.GetPixel(20, 20), original.GetPixel(20, 20));
}

// One click and one move are enough for a preview. Its first corner stays at the press, (10,20),
// and the second follows the mouse to (60,70).
TEST(DrawObjects, PreviewShapeByKind) {
    // oracle: arrow, ellipse and rectangle kinds, lines for the others
    struct Case {
        TDrawObjectKind kind;
        TDrawPreviewShape shape;
    } cases[] = {{dkArrow, dpsArrow},   {dkEllipse, dpsEllipse}, {dkRect, dpsRect},
                 {dkText, dpsRect},     {dkRuler, dpsLine},      {dkPolygon, dpsLine}};
    for (const Case& c : cases) {
        Annotated a;
        a.objects->SetDrawKind(c.kind);
        a.Run("D L 10 20;U L 10 20;M - 60 70");
        EXPECT_EQ(a.objects->GetPreview().Shape, c.shape) << int(c.kind);
        EXPECT_EQ(a.objects->GetPreview().X1, 10);
        EXPECT_EQ(a.objects->GetPreview().Y1, 20);
        EXPECT_EQ(a.objects->GetPreview().X2, 60);
        EXPECT_EQ(a.objects->GetPreview().Y2, 70);
    }
}

namespace {

// Finds the sequence or creates it, then appends a new item, so repeated calls give more items in
// the same sequence. The sequence owns the item, and the returned reference is good only while the
// list lives.
TDicomAttributes& AddItem(TDicomAttributes& list, uint16_t group, uint16_t element) {
    TDicomAttribute* sequence = list.FindOrAdd(group, element);
    const int index = sequence->AddValue(std::make_unique<TDicomAttributes>());
    return *sequence->GetItem(index);
}

// Writes into group 0070, one value per index. An empty vector still creates the attribute, which
// then has no values.
void SetFloats(TDicomAttributes& list, uint16_t element, std::vector<double> values) {
    TDicomAttribute* attribute = list.FindOrAdd(0x0070, element);
    for (size_t i = 0; i < values.size(); ++i) attribute->SetAsFloat(int(i), values[i]);
}

// Each call adds a new item to the Graphic Annotation Sequence, holding a Graphic Object Sequence
// with one item. The point count is passed apart from the data, so that a test can declare a
// number that does not match it.
TDicomAttributes& AddGraphic(TDicomAttributes& state, const std::string& type, std::vector<double> data,
                             int declaredPoints) {
    TDicomAttributes& graphic = AddItem(AddItem(state, 0x0070, 0x0001), 0x0070, 0x0009);
    graphic.SetString(0x0070, 0x0023, type);
    graphic.SetInteger(0x0070, 0x0021, declaredPoints);
    SetFloats(graphic, 0x0022, std::move(data));
    return graphic;
}

} // namespace

// Seven objects go in and five come out: "CIRCLE" and the lower-case "ruler" are not known names
// and are skipped without stopping the load.
TEST(DrawObjects, GraphicAnnotationsOfAPresentationState) {
    // oracle: the presentation state built here item by item
    TDicomAttributes state;
    TDicomAttributes& text = AddItem(AddItem(state, 0x0070, 0x0001), 0x0070, 0x0008);
    SetFloats(text, 0x0010, {10, 20});
    SetFloats(text, 0x0011, {110, 60});
    text.SetString(0x0070, 0x0006, "Nota");
    TDicomAttributes& rect = AddGraphic(state, "Rect", {10, 10, 50, 50}, 2);
    // An anchor point given in the file takes the place of the usual label position, first point
    // plus (20,20).
    SetFloats(rect, 0x0014, {200, 210});
    AddGraphic(state, "CIRCLE", {0, 0, 5, 5}, 2);
    AddGraphic(state, "ruler", {0, 0, 5, 5}, 2);
    // Five values hold two whole points and one left over. The declared 40 must not lead to
    // reading past the data, so the angle ends with (0,0)(10,0), and its label is at the second
    // point plus 20.
    AddGraphic(state, "Angle", {0, 0, 10, 0, 10}, 40);
    // Values out of range are held to plus or minus 1000000 and NaN becomes 0, so the points
    // become (1000000,0) and (5,-1000000).
    AddGraphic(state, "Ruler", {1e30, std::nan(""), 5, -1e30}, 2);
    AddGraphic(state, "POLYLINE", {}, 9);
    // This text sits on the annotation item, one level above the text object, so it must not
    // replace "Nota".
    state.Find(0x0070, 0x0001)->GetItem(0)->SetString(0x0070, 0x0006, "ignored");

    Annotated a;
    a.objects->AddNew(dkRuler);  // cleared by the load
    a.objects->LoadGraphicAnnotations(state);
    ASSERT_EQ(a.objects->GetCount(), 5);
    struct Expected {
        TDrawObjectKind kind;
        std::string points;
        float labelX, labelY;
    } expected[] = {
        {dkText, "(10,20)(110,60)", 30, 40},
        {dkRect, "(10,10)(50,50)", 200, 210},
        {dkAngle, "(0,0)(10,0)", 30, 20},
        {dkRuler, "(1000000,0)(5,-1000000)", 1000020, 20},
        {dkPolyline, "", 0, 0},
    };
    for (int i = 0; i < 5; ++i) {
        TDicomDrawObject* object = a.objects->GetItem(i);
        EXPECT_EQ(object->Kind, expected[i].kind) << i;
        EXPECT_EQ(PointsText(object), expected[i].points) << i;
        // The polyline has no points and therefore no position to derive a label from, so the
        // label is not compared.
        if (object->GetPointCount() > 0) {
            EXPECT_FLOAT_EQ(object->LabelX, expected[i].labelX) << i;
            EXPECT_FLOAT_EQ(object->LabelY, expected[i].labelY) << i;
        }
    }
    EXPECT_EQ(a.objects->GetItem(0)->UserText, "Nota");
    // OnNewObject is counted for the four graphics but not for the text object, while
    // OnObjectSized is counted for all five.
    EXPECT_EQ(a.newCalls, 4) << "graphics only";
    EXPECT_EQ(a.sizedCalls, 5) << "every object made";

    TDicomAttributes empty;
    // Loading a state without annotations still empties the list.
    a.objects->LoadGraphicAnnotations(empty);
    EXPECT_EQ(a.objects->GetCount(), 0);
}

TEST(DrawObjects, ReferenceLinesAndSelectedRegion) {
    // oracle: lines found from the end within 3 pixels; they ignore the mouse
    Annotated a;
    a.objects->AddNew(dkRuler);
    a.objects->AddReferenceLine(0, 100, 500, 100, "7", 6);
    a.objects->AddReferenceLine(250, 0, 250, 500, "8", 9);
    // Both lines pass within 3 pixels of (250,102). The search starts at the end of the list, so
    // the line added last, with 9, answers.
    EXPECT_EQ(a.objects->ReferenceLineAt(250, 102), 9);
    EXPECT_EQ(a.objects->ReferenceLineAt(100, 102), 6);
    EXPECT_EQ(a.objects->ReferenceLineAt(100, 110), -1);
    EXPECT_EQ(a.Run("D L 100 100"), "T") << "a locked line is not selected";
    // Only the two reference lines go; the ruler added before them stays.
    a.objects->RemoveReferenceLines();
    ASSERT_EQ(a.objects->GetCount(), 1);
    EXPECT_EQ(a.objects->GetItem(0)->Kind, dkRuler);

    TRect region;
    EXPECT_FALSE(a.objects->GetSelectedRegion(region));
    TDicomDrawObject* select = a.objects->AddNew(dkSelectRect);
    // The corners are given in reverse order and with fractions. The region must come out sorted
    // and rounded to the nearest whole number: 40.4 gives 40 and 30.6 gives 31.
    select->AddPoint(40.4f, 30.6f);
    select->AddPoint(10, 5);
    a.objects->SetSelected(select);
    ASSERT_TRUE(a.objects->GetSelectedRegion(region));
    EXPECT_EQ(region, (TRect{10, 5, 40, 31}));
}

// Oracle: a click is painted where it was made. In every quarter turn and flip, at
// zooms 1, 2 and 4: a crosshair clicked on any screen pixel over the picture is painted
// on the first screen pixel of the displayed pixel clicked (the click itself at zoom 1),
// and an object at any image grid point maps back to that point.
TEST(DrawObjects, ClicksArePaintedWhereMadeInEveryOrientation) {
    // The last placement starts left of the screen, so some clicks there have negative x.
    struct Placement {
        int zoom, left, top;
    } const placements[] = {{1, 0, 0}, {2, 10, 20}, {4, -7, 3}};
    // Unequal sides make a mix-up of columns and rows visible, and so small an image keeps it
    // cheap to click every pixel at every zoom.
    const int columns = 7, rows = 4;
    for (int turns = 0; turns < 4; ++turns)
        for (int flips = 0; flips < 4; ++flips)
            for (const Placement& p : placements) {
                SCOPED_TRACE(testing::Message() << "turns " << turns << " flips " << flips << " zoom " << p.zoom);
                const bool flipH = flips & 1, flipV = flips & 2;
                Annotated a(columns, rows);
                a.Map(p.zoom, p.left, p.top, turns, flipH, flipV);
                const TCoodZoom& m = *a.image->CoordZoom;
                // An odd number of quarter turns swaps the displayed width and height.
                const int wd = turns % 2 ? rows : columns, hd = turns % 2 ? columns : rows;
                a.objects->SetDrawKind(dkCrosshair);
                for (int y = p.top; y < p.top + hd * p.zoom; ++y)
                    for (int x = p.left; x < p.left + wd * p.zoom; ++x) {
                        // Removes the previous crosshair, so that item 0 is the one this click
                        // makes.
                        a.objects->Clear();
                        a.Run("D L " + std::to_string(x) + " " + std::to_string(y) + ";U L " + std::to_string(x) +
                              " " + std::to_string(y));
                        ASSERT_EQ(a.objects->GetCount(), 1);
                        const TDicomDrawObject* object = a.objects->GetItem(0);
                        ASSERT_EQ(object->GetPointCount(), 1);
                        // Integer division drops the position within the zoomed pixel. At zoom 4
                        // with left -7, a click at x = -2 gives 5 / 4 * 4 = 4 and so -3. The
                        // offset is taken off first, which keeps the dividend from being negative.
                        const int cellX = p.left + (x - p.left) / p.zoom * p.zoom;
                        const int cellY = p.top + (y - p.top) / p.zoom * p.zoom;
                        ASSERT_EQ(object->GetScreenX(0), cellX) << "click " << x << "," << y;
                        ASSERT_EQ(object->GetScreenY(0), cellY) << "click " << x << "," << y;
                    }
                a.objects->Clear();
                // The limits are inclusive because grid points are the corners of pixels: 7
                // columns have 8 of them, and the far border has to map back as well.
                for (int gy = 0; gy <= rows; ++gy)
                    for (int gx = 0; gx <= columns; ++gx) {
                        const TDicomDrawObject* object = a.Add(dkCrosshair, {{float(gx), float(gy)}});
                        const int sx = object->GetScreenX(0), sy = object->GetScreenY(0);
                        // Both screen coordinates are passed because after a quarter turn the
                        // image x depends on the screen y. Exact equality is possible since the
                        // zooms are powers of two.
                        ASSERT_EQ(m.ScreenToImageX(sx, sy), float(gx)) << "point " << gx << "," << gy;
                        ASSERT_EQ(m.ScreenToImageY(sx, sy), float(gy)) << "point " << gx << "," << gy;
                    }
            }
}

// Two turns take (10,20) to (512 - 10, 256 - 20) = (502,236), and three turns take it to (20, 256
// - 10) = (20,246). The click must then map back to the screen pixel it came from.
TEST(DrawObjects, FlippedAndTurnedClicksLandOnTheirPoints) {
    // oracle: the documented mapping: a horizontal flip takes screen x to C - x, and on
    // a 512 x 256 image turned once and flipped horizontally displayed pixel (10, 20) is
    // image point (512 - 20, 256 - 10)
    struct Case {
        int columns, rows, turns;
        bool flipH, flipV;
        int x, y;
        float imageX, imageY;
    } const cases[] = {
        {512, 512, 0, true, false, 502, 100, 10, 100},
        {512, 512, 0, false, true, 100, 502, 100, 10},
        {512, 256, 1, true, false, 10, 20, 492, 246},
        {512, 256, 2, false, false, 10, 20, 502, 236},
        {512, 256, 3, false, false, 10, 20, 20, 246},
    };
    for (const Case& c : cases) {
        Annotated a(c.columns, c.rows);
        a.Map(1, 0, 0, c.turns, c.flipH, c.flipV);
        a.objects->SetDrawKind(dkCrosshair);
        a.Run("D L " + std::to_string(c.x) + " " + std::to_string(c.y) + ";U L " + std::to_string(c.x) + " " +
              std::to_string(c.y));
        ASSERT_EQ(a.objects->GetCount(), 1);
        const TDicomDrawObject* object = a.objects->GetItem(0);
        EXPECT_EQ(object->GetX(0), c.imageX) << c.turns << c.flipH << c.flipV;
        EXPECT_EQ(object->GetY(0), c.imageY) << c.turns << c.flipH << c.flipV;
        EXPECT_EQ(object->GetScreenX(0), c.x) << c.turns << c.flipH << c.flipV;
        EXPECT_EQ(object->GetScreenY(0), c.y) << c.turns << c.flipH << c.flipV;
    }
}
