// The 3D surface plot: settings and their clamps, the exception texts, the geometry of
// a view against an independent walk, colours, the surface drawn, the mouse and the
// scrolling animation.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/view/Graph3D.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Must stay the same formula as in the Python script, since the geometry test compares the two
// results point by point. The remainder puts the value between -3 and 13, and k / 4 lifts later
// rows; quarters are exact in a float. For k = 2, i = 3: 53 % 17 = 2, less 3, plus 0.5, gives
// -0.5.
float OracleValue(int k, int i) { return float(((7 * k + 13 * i) % 17) - 3 + k / 4.0); }

// The lines of graph3d_oracle.py: row k, x = i, y = k.
void AddOracleLines(TGraph3D& g, int rows, int columns) {
    for (int k = 0; k < rows; ++k) {
        auto line = std::make_unique<TGraphLine>(columns);
        line->StartPoint = {0, float(k), 0};
        // The end point sits at columns - 1, not columns, so that the values lie one unit apart
        // and value i falls on x = i.
        line->EndPoint = {float(columns - 1), float(k), 0};
        for (int i = 0; i < columns; ++i) line->SetValue(i, OracleValue(k, i));
        g.AddLine(std::move(line));
    }
}

// Sets just the Y of both ends, so X keeps whatever a new TGraphLine starts with. Tests that
// depend on x positions use AddOracleLines instead.
void AddLine(TGraph3D& g, const std::vector<float>& values, float y) {
    auto line = std::make_unique<TGraphLine>(int(values.size()));
    line->StartPoint.Y = line->EndPoint.Y = y;
    for (size_t i = 0; i < values.size(); ++i) line->SetValue(int(i), values[i]);
    g.AddLine(std::move(line));
}

// Turns a raised Exception into its text, so that one comparison checks both that the action
// raised and what it said. An action that ends normally gives "(none)". An exception of another
// type is not caught here and fails the calling test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message;
    }
    return "(none)";
}

// Oracle: the documented clamps and wrap rules, worked by hand.
TEST(Graph3DTest, SettingsKeepTheirRanges) {
    // The field lines is the number of graph lines added before the setter runs. Angles wrap into
    // 0 .. 359 for negative input too: INT_MIN leaves -128 after division by 360, which reads as
    // 232. Line numbers clamp to 0 .. 3 with four lines, but read -1 while there are none. A NaN
    // zoom falls to the lower limit, 0.1.
    struct Case {
        const char* what;
        double set;
        double reads;
        int lines;
    } cases[] = {
        {"Theta", 725, 5, 0},          {"Theta", -30, 330, 0},       {"Theta", 360, 0, 0},
        {"Theta", 1e9, 280, 0},        {"Theta", INT_MIN, 232, 0},   {"Theta", INT_MAX, 127, 0},
        {"Phi", 725, 5, 0},            {"Phi", -30, 330, 0},         {"Phi", 359, 359, 0},
        {"ZoomX", 5, 3.0, 0},          {"ZoomX", 0.01, 0.1, 0},      {"ZoomX", 1.5, 1.5, 0},
        {"ZoomY", 5, 3.0, 0},          {"ZoomY", 0.01, 0.1, 0},      {"ZoomY", NAN, 0.1, 0},
        {"ViewPercentage", 127, 100, 0}, {"ViewPercentage", -5, 1, 0}, {"ViewPercentage", -128, 1, 0},
        {"ViewPercentage", 50, 50, 0}, {"FirstLine", -1, -1, 0},     {"FirstLine", 5, -1, 0},
        {"LastLine", 0, -1, 0},        {"FirstLine", -3, 0, 4},      {"FirstLine", 2, 2, 4},
        {"FirstLine", 4, 3, 4},        {"LastLine", 100, 3, 4},      {"LastLine", -1, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.set));
        TGraph3D g;
        // The lines have to be there before the setter is called, because FirstLine and LastLine
        // are clamped against the line count at that moment.
        for (int k = 0; k < c.lines; ++k) AddLine(g, {0, 1, 2}, float(k));
        const std::string w = c.what;
        // Converting NaN to int is undefined in C++, so it becomes 0 here. The zoom branches use
        // c.set itself, and so the NaN case still reaches SetZoomY.
        const int n = std::isnan(c.set) ? 0 : int(c.set);
        if (w == "Theta") {
            g.SetTheta(n);
            EXPECT_EQ(g.Theta(), int(c.reads));
        } else if (w == "Phi") {
            g.SetPhi(n);
            EXPECT_EQ(g.Phi(), int(c.reads));
        } else if (w == "ZoomX") {
            g.SetZoomX(float(c.set));
            EXPECT_FLOAT_EQ(g.ZoomX(), float(c.reads));
        } else if (w == "ZoomY") {
            g.SetZoomY(float(c.set));
            EXPECT_FLOAT_EQ(g.ZoomY(), float(c.reads));
        } else if (w == "ViewPercentage") {
            g.SetViewPercentage(n);
            EXPECT_EQ(g.ViewPercentage(), int(c.reads));
        } else if (w == "FirstLine") {
            g.SetFirstLine(n);
            EXPECT_EQ(g.FirstLine(), int(c.reads));
        } else {
            g.SetLastLine(n);
            EXPECT_EQ(g.LastLine(), int(c.reads));
        }
    }
}

TEST(Graph3DTest, StartsWithItsDefaults) {
    TGraph3D g;
    EXPECT_EQ(g.Width(), 100);
    EXPECT_EQ(g.Height(), 100);
    EXPECT_EQ(g.Theta(), 60);
    EXPECT_EQ(g.Phi(), 330);
    EXPECT_EQ(g.UserOffset(), (TPoint{0, -10}));
    EXPECT_FLOAT_EQ(g.ZoomX(), 0.55f);
    // The starting pair -10 and -9 differs from the -1 that the setters store on an empty graph,
    // so an untouched range can be told from one that was set. With two or more lines, Prepare
    // replaces -9 by the last line's number.
    EXPECT_EQ(g.FirstLine(), -10);
    EXPECT_EQ(g.LastLine(), -9);
    EXPECT_EQ(g.ValuesPerLine(), 50);
    EXPECT_EQ(g.MouseControl(), mcNone);
    EXPECT_TRUE(g.ShowFrame() && g.DrawHiddenLines() && g.DrawAxes() && !g.UseColors());
    // Joining the labels checks three defaults in one comparison: "X", "Y" and "Val".
    EXPECT_EQ(g.LabelX() + g.LabelY() + g.LabelZ(), "XYVal");
}

// Oracle: the documented exception texts.
TEST(Graph3DTest, RaisesItsTexts) {
    // The actions are stored as closures and run later inside ErrorOf, so building the table
    // raises nothing. Each one makes its own graph or line, and no state passes from case to case.
    struct Case {
        const char* what;
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {"line of 20 after lines of 30",
         [] {
             TGraph3D g;
             g.AddLine(std::make_unique<TGraphLine>(30));
             g.AddLine(std::make_unique<TGraphLine>(30));
             g.AddLine(std::make_unique<TGraphLine>(20));
         },
         "Given line does not match: wrong length"},
        {"line of 1", [] { TGraphLine line(1); }, "Cannot create a TGraphLine with 1 value(s)"},
        {"line of -5", [] { TGraphLine line(-5); }, "Cannot create a TGraphLine with -5 value(s)"},
        {"value -1", [] { TGraphLine(3).Value(-1); }, "Index out of bounds: -1"},
        {"value Count", [] { TGraphLine(30).SetValue(30, 1); }, "Index out of bounds: 30"},
        {"flat values",
         [] {
             // AddLine takes equal values without complaint. The range spans the lines together,
             // so the fault shows up in Prepare.
             TGraph3D g;
             AddLine(g, {4, 4, 4}, 0);
             AddLine(g, {4, 4, 4}, 1);
             g.Prepare();
         },
         "Graph3D.BuildTrapezes: Bad values: no range"},
        {"not a number",
         [] {
             TGraph3D g;
             AddLine(g, {1, NAN, 4}, 0);
             AddLine(g, {4, 2, 4}, 1);
             g.Prepare();
         },
         "Graph3D.BuildTrapezes: Bad values: not finite"},
        {"more than 1024 x 1024 values", [] { TGraph3D::CheckSize(1025, 1024); },
         "Graph3D: too many values: 1025 lines of 1024 (at most 1048576)"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.action), c.message) << c.what;
    // The limit itself is allowed: 1024 x 1024 is exactly 1048576, while 1025 x 1024 = 1049600 is
    // refused above. CheckSize is static, so the limit is tested without creating a million
    // values.
    EXPECT_EQ(ErrorOf([] { TGraph3D::CheckSize(1024, 1024); }), "(none)");
}

// Oracle: graph3d_oracle.py walks normalisation, centre, viewpoint, order (distance, then
// line and value index) and projection in Python floats.
TEST(Graph3DTest, GeometryMatchesPythonWalk) {
    test::TTempDir dir;
    // The sizes include an odd one, 101 x 99, whose middle is (50, 49) by integer division. The
    // angles 725 and -30 lie outside the stored range on purpose.
    struct Case {
        int w, h;
        float zoomX, zoomY;
        int theta, phi, rows, columns;
    } cases[] = {
        {825, 616, 0.55f, 0.55f, 60, 330, 5, 7}, {400, 300, 1.0f, 0.7f, 0, 0, 4, 4},
        {300, 500, 2.5f, 0.3f, 135, 45, 6, 3},   {640, 480, 0.55f, 0.55f, 270, 300, 3, 9},
        {101, 99, 3.0f, 3.0f, 725, -30, 2, 2},   {512, 512, 0.1f, 1.9f, 90, 180, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.theta) + " " + std::to_string(c.phi));
        TGraph3D g;
        g.SetSize(c.w, c.h);
        g.SetZoomX(c.zoomX);
        g.SetZoomY(c.zoomY);
        g.SetTheta(c.theta);
        g.SetPhi(c.phi);
        AddOracleLines(g, c.rows, c.columns);
        // Centre, origin and trapezes are read after this call, so the size, zooms, angles and
        // lines must be set first.
        g.Prepare();
        const std::string out = dir.File("geometry.txt");
        std::ostringstream cmd;
        // The script gets the settings as given in the table, not as read back from the graph. For
        // 725 and -30 it therefore has to reach the same picture as the wrapped 5 and 330.
        cmd << test::Python() << " " << test::SourceFile("tests/view/graph3d_oracle.py") << " " << c.w << " " << c.h
            << " " << c.zoomX << " " << c.zoomY << " " << c.theta << " " << c.phi << " " << c.rows << " " << c.columns
            << " > " << out;
        // An assertion and not an expectation: if the script fails there is no output worth
        // reading, and the comparisons below would only add noise.
        ASSERT_EQ(test::Run(cmd.str()), 0);
        std::istringstream in(test::ReadText(out));
        // Takes the labels in front of the centre and the origin; their text is not checked.
        std::string word;
        double cx, cy, cz;
        int ox, oy;
        in >> word >> cx >> cy >> cz >> word >> ox >> oy;
        EXPECT_FLOAT_EQ(g.Center().X, float(cx));
        EXPECT_FLOAT_EQ(g.Center().Y, float(cy));
        EXPECT_FLOAT_EQ(g.Center().Z, float(cz));
        EXPECT_EQ(g.Origin(), (TPoint{ox, oy}));
        // The centre lands in the middle of the control.
        EXPECT_EQ(g.Project(g.Center()), (TPoint{c.w / 2, c.h / 2}));
        const auto& traps = g.Trapezes();
        ASSERT_EQ(traps.size(), size_t((c.rows - 1) * (c.columns - 1)));
        // The order counts as well as the contents: the n-th trapeze must match the n-th record,
        // which is its line, its index and then the x and y of its corners. A record that is
        // missing or cannot be read stops the test at the assertion.
        for (const TGraphTrapeze& t : traps) {
            int k, i;
            ASSERT_TRUE(in >> k >> i);
            EXPECT_EQ(t.Line, k);
            EXPECT_EQ(t.Index, i);
            for (const TPoint& p : t.Screen) {
                TPoint q;
                in >> q.X >> q.Y;
                // Pixels must agree exactly, with no tolerance, so a change in how the projection
                // rounds shows up here.
                EXPECT_EQ(p, q) << "trapeze " << k << "," << i;
            }
        }
    }
}

// Oracle: (rows - 1) x (columns - 1) trapezes, none from a single line (as documented).
TEST(Graph3DTest, BuildsATrapezePerPairOfNeighbours) {
    // For example 10 rows of 7 values give 9 x 6 = 54 trapezes, and 64 x 64 gives 63 x 63 = 3969.
    struct Case {
        int rows, columns;
        size_t trapezes;
    } cases[] = {{1, 10, 0}, {2, 2, 1}, {3, 5, 8}, {10, 7, 54}, {64, 64, 3969}};
    for (const Case& c : cases) {
        TGraph3D g;
        AddOracleLines(g, c.rows, c.columns);
        EXPECT_NO_THROW(g.Prepare());
        EXPECT_EQ(g.Trapezes().size(), c.trapezes) << c.rows << " x " << c.columns;
        // A single line has no neighbour to join, so LastLine keeps its starting value -9 instead
        // of becoming 0.
        EXPECT_EQ(g.LastLine(), c.rows > 1 ? c.rows - 1 : -9);
    }
}

// Oracle: the documented rule: drawn from the farthest down to round((100 - p) x count / 100).
TEST(Graph3DTest, ViewPercentageLeavesOutTheNearest) {
    // With 54 trapezes, 75 % starts at round(25 x 54 / 100) = round(13.5) = 14. For 1 % it is
    // round(53.46) = 53, which still leaves one trapeze to draw.
    struct Case {
        int percentage, start;
    } cases[] = {{100, 0}, {50, 27}, {1, 53}, {75, 14}};  // 54 trapezes
    for (const Case& c : cases) {
        TGraph3D g;
        g.SetSize(300, 300);
        AddOracleLines(g, 10, 7);
        g.SetViewPercentage(c.percentage);
        g.Prepare();
        EXPECT_EQ(g.SurfaceStart(), c.start) << c.percentage;
        // Those left out are the nearest.
        const auto& t = g.Trapezes();
        // The list runs from nearest to farthest, so the entries below SurfaceStart are the
        // nearest ones. Equal distances are allowed.
        for (int i = 1; i < int(t.size()); ++i) EXPECT_LE(t[size_t(i) - 1].Distance, t[size_t(i)].Distance);
    }
    // The picture: a view of the farther half differs from the whole and from 1 %.
    auto picture = [](int percentage) {
        // The graph is local to the lambda, so the bitmap is returned by value and outlives it.
        // PaintWindow prepares the graph itself, and no call to Prepare is needed.
        TGraph3D g;
        g.SetSize(300, 300);
        AddOracleLines(g, 10, 7);
        g.SetViewPercentage(percentage);
        return g.PaintWindow();
    };
    const TPlmBitmap32 all = picture(100), half = picture(50), least = picture(1);
    EXPECT_NE(test::FirstDifference(all, half), -1);
    EXPECT_NE(test::FirstDifference(half, least), -1);
}

// Oracle: the documented ten bands (limits 70 + 3 i, red 25 (i + 1), the tenth yellow), at and
// between the limits. Values 0 .. 100 keep their heights when normalised.
TEST(Graph3DTest, ColoursFollowTheBands) {
    // Centroid heights of neighbouring value pairs of two equal lines.
    const std::vector<float> values{0, 100, 70, 70, 70.5f, 70.5f, 94, 94, 97, 97, 97.5f};
    // A limit belongs to the band below it: 70 is still red 25, and 70.25 is already red 50. For
    // 82.25 the first limit not below it is 85, with i = 5, hence red 150. Heights above 94 are
    // yellow, even 97.25, which lies past the last limit of 97.
    struct Case {
        float centroid;
        TColor32 color;
    } expected[] = {
        {50, Color32(25, 0, 0)},      {85, Color32(150, 0, 0)},     {70, Color32(25, 0, 0)},
        {70.25f, Color32(50, 0, 0)},  {70.5f, Color32(50, 0, 0)},   {82.25f, Color32(150, 0, 0)},
        {94, Color32(225, 0, 0)},     {95.5f, Color32(255, 255, 0)}, {97, Color32(255, 255, 0)},
        {97.25f, Color32(255, 255, 0)},
    };
    TGraph3D g;
    AddLine(g, values, 0);
    AddLine(g, values, 1);
    g.SetUseColors(true);
    g.Prepare();
    ASSERT_EQ(g.Trapezes().size(), values.size() - 1);
    for (const TGraphTrapeze& t : g.Trapezes()) {
        // The trapezes come sorted by distance, so the expected entry is found by Index and not by
        // position. That is enough because two lines give a single row of trapezes.
        const Case& c = expected[t.Index];
        EXPECT_FLOAT_EQ(t.Centroid.Z, c.centroid);
        EXPECT_EQ(t.Color, c.color) << "centroid " << t.Centroid.Z;
    }
    g.SetUseColors(false);
    g.SetDataColor(clGreen32);
    // The colour is stored in the trapezes, so they are read again after a new Prepare once the
    // colour settings have changed.
    g.Prepare();
    for (const TGraphTrapeze& t : g.Trapezes()) EXPECT_EQ(t.Color, clGreen32);
}

TEST(Graph3DTest, FlatSurfaceRaisesOnceThenPaintsAxesOnly) {
    TGraph3D g;
    g.SetSize(200, 200);
    for (int k = 0; k < 3; ++k) AddLine(g, {7, 7, 7, 7}, float(k));
    EXPECT_EQ(ErrorOf([&] { g.Prepare(); }), "Graph3D.BuildTrapezes: Bad values: no range");
    // The failed build counts as done, so asking again without a change does not raise a second
    // time. This is what lets PaintWindow below run without an exception.
    EXPECT_EQ(ErrorOf([&] { g.Prepare(); }), "(none)");
    const TPlmBitmap32& picture = g.PaintWindow();
    EXPECT_TRUE(g.Trapezes().empty());
    // The axes are there.
    int blue = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) blue += picture.GetPixel(x, y) == clBlue32;
    // A loose lower bound, because the exact number of axis pixels depends on the view and is not
    // what this test is about.
    EXPECT_GT(blue, 50);
    // New lines build again.
    AddLine(g, {7, 8, 9, 10}, 3);
    // The flat lines remain in the graph; the new one supplies the missing range. Four lines of
    // four values make 3 x 3 = 9 trapezes.
    EXPECT_NO_THROW(g.Prepare());
    EXPECT_EQ(g.Trapezes().size(), 9u);
}

TEST(Graph3DTest, HugeValuesAndZeroSizesDrawWithoutFault) {
    TGraph3D g;
    // The span from -3e38 to 3e38 is 6e38, more than a float can hold, so these values exercise
    // the overflow in normalisation.
    AddLine(g, {-3e38f, 3e38f, 0}, 0);
    AddLine(g, {3e38f, -3e38f, 1}, 1e30f);
    EXPECT_NO_THROW(g.PaintWindow());
    g.SetSize(0, 0);
    g.SetMouseControl(mcRotate);
    g.MouseDown(mbLeft, ssLeft, 0, 0);
    g.MouseMove(ssLeft, 50, 50);
    // The rotation formula divides by the control's width. With a width of 0 the drag must leave
    // the angle at its default.
    EXPECT_EQ(g.Theta(), 60);
    EXPECT_NO_THROW(g.PaintWindow());
    g.SetSize(1, 1);
    EXPECT_NO_THROW(g.PaintWindow());
}

// Oracle: the documented mouse formulas, worked by hand (Round halves to even).
TEST(Graph3DTest, MouseMovesRotatesAndZooms) {
    // Holds the mouse position and the state expected after moving there. Steps build on each
    // other: dx and dy count from the previous position, and the first step counts from the press
    // at (100, 100).
    struct Step {
        int x, y;
        int theta, phi;
        float zoomX, zoomY;
        TPoint offset;
    };
    // First rotation: dx = 30 gives 60 - 13.5 = 46.5, which rounds to 46, and dy = -20 gives 330 -
    // 12 = 318. The third has dy = 200, so Phi becomes 327 + 120 = 447 and wraps to 87. The second
    // zoom step runs far past both limits and ends at 3.0 and 0.1.
    struct Case {
        TMouseControl control;
        std::vector<Step> steps;
    } cases[] = {
        // Theta := round(Theta - dx 180 / 400); Phi := round(dy 180 / 300 + Phi).
        {mcRotate, {{130, 80, 46, 318, 0.55f, 0.55f, {0, 0}}, {120, 95, 50, 327, 0.55f, 0.55f, {0, 0}},
                    {-100, 295, 149, 87, 0.55f, 0.55f, {0, 0}}}},
        // ZoomX := dx / 400 + ZoomX; ZoomY := ZoomY - dy / 300.
        {mcZoom, {{140, 130, 60, 330, 0.65f, 0.45f, {0, 0}}, {2000, 2000, 60, 330, 3.0f, 0.1f, {0, 0}}}},
        {mcMove, {{110, 90, 60, 330, 0.55f, 0.55f, {10, -10}}, {105, 120, 60, 330, 0.55f, 0.55f, {5, 20}}}},
        {mcNone, {{300, 300, 60, 330, 0.55f, 0.55f, {0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.control));
        TGraph3D g;
        g.SetSize(400, 300);
        AddOracleLines(g, 4, 5);
        g.PaintWindow();  // prepared: the user offset is reset
        g.SetMouseControl(c.control);
        // Taken after the first paint, since preparing sets the origin, and before the drag, so
        // that the move case can compare against it.
        const TPoint origin = g.Origin();
        g.MouseDown(mbLeft, ssLeft, 100, 100);
        for (const Step& s : c.steps) {
            g.MouseMove(ssLeft, s.x, s.y);
            EXPECT_EQ(g.Theta(), s.theta);
            EXPECT_EQ(g.Phi(), s.phi);
            EXPECT_FLOAT_EQ(g.ZoomX(), s.zoomX);
            EXPECT_FLOAT_EQ(g.ZoomY(), s.zoomY);
            EXPECT_EQ(g.UserOffset(), s.offset);
            if (c.control == mcMove) {
                EXPECT_EQ(g.Origin(), (TPoint{origin.X + s.offset.X, origin.Y + s.offset.Y}));
            } else if (c.control == mcZoom) {
                // The scale follows the zoom during the drag without another paint: 400 x 0.65 /
                // 100 = 2.6 after the first step.
                EXPECT_NEAR(g.ScaleX(), 400 * double(s.zoomX) / 100, 1e-5);
            } else if (c.control == mcRotate) {
                EXPECT_EQ(g.Project(g.Center()), (TPoint{200, 150}));
            }
        }
        // Leaving the control ends the drag.
        g.MouseLeave();
        const int theta = g.Theta();
        // The button is still reported as down, so it is the ended drag that keeps the angle. In
        // the rotate case a live drag would go from x = -100 to 0 and turn Theta from 149 to 104.
        g.MouseMove(ssLeft, 0, 0);
        EXPECT_EQ(g.Theta(), theta);
    }
}

TEST(Graph3DTest, ScrollingShowsOneLineAtATimeThroughTheInjectedPause) {
    TGraph3D g;
    g.SetSize(200, 150);
    g.SetMouseControl(mcRotate);
    AddOracleLines(g, 4, 5);
    g.PaintWindow();
    std::vector<std::pair<int, int>> seen;
    std::vector<int> sleeps;
    int scrolls = 0, stops = 0;
    bool inside = true;
    g.OnScroll = [&](TObject*) { ++scrolls; };
    g.OnStopScrolling = [&](TObject*) { ++stops; };
    g.CursorOverControl = [&] { return inside; };
    g.ScrollSpeed = 25;
    // StartScrolling runs its loop before it returns, so this hook is where the test can act in
    // the middle of it. It records the visible range and the pause asked for, and it counts pauses
    // through the size of seen, across both runs of the loop.
    g.ScrollPause = [&](TGraph3D& sender, int ms) {
        seen.emplace_back(sender.FirstLine(), sender.LastLine());
        sleeps.push_back(ms);
        if (seen.size() == 6) sender.MouseMove(0, 5, 5);   // the mouse moved: the loop ends
        if (seen.size() == 8) inside = false;              // the cursor leaves: scrolling stops
    };
    g.StartScrolling();
    const std::vector<std::pair<int, int>> lines{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 0}, {1, 1}};
    EXPECT_EQ(seen, lines);
    EXPECT_EQ(sleeps, std::vector<int>(6, 25));
    EXPECT_EQ(scrolls, 6);
    EXPECT_EQ(g.ScrollIndex(), 2);
    EXPECT_TRUE(g.Scrolling());
    // A click carries on until the cursor is outside.
    g.MouseDown(mbLeft, ssLeft, 5, 5);
    g.MouseUp(mbLeft, 0, 5, 5);
    EXPECT_FALSE(g.Scrolling());
    // Two more pauses after the click bring the count to eight, where the hook moves the cursor
    // outside. Stopping then raises OnStopScrolling once and restores the full range, 0 to 3.
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(g.FirstLine(), 0);
    EXPECT_EQ(g.LastLine(), 3);

    // Without incremental drawing, full draws.
    g.IncrementalScroll = false;
    // The new hook stops at a size of three, so the eight old entries must go first. The cursor
    // flag was left false by the first half and has to be set again before the restart.
    seen.clear();
    inside = true;
    g.ScrollPause = [&](TGraph3D& sender, int) {
        seen.emplace_back(sender.FirstLine(), sender.LastLine());
        // Here the stop comes from inside the pause, with the cursor still over the control. No
        // further pause may follow, and OnStopScrolling is raised a second time.
        if (seen.size() == 3) sender.StopScrolling();
    };
    g.StartScrolling();
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(stops, 2);
}

TEST(Graph3DTest, FreedDuringItsAnimationStopsSafely) {
    auto g = std::make_unique<TGraph3D>();
    AddOracleLines(*g, 3, 3);
    int pauses = 0;
    g->ScrollPause = [&](TGraph3D&, int) {
        // Destroys the graph while its own StartScrolling is still on the call stack. When the
        // hook returns, the loop has to notice this without reading a member of the graph.
        if (++pauses == 2) g.reset();
    };
    g->StartScrolling();
    EXPECT_EQ(g, nullptr);
    // The count lives in the test and not in the graph, so it can still be read. A value of 2
    // shows that the loop did not go round again.
    EXPECT_EQ(pauses, 2);
}

} // namespace
} // namespace vistrel
