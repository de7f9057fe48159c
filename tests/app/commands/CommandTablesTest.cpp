// The commands' tag tables, the cine speeds and the auto-hide band.
#include <gtest/gtest.h>

#include "app/core/CommandAutoHide.h"
#include "app/core/CommandTables.h"

namespace vistrel {
namespace {

// Oracle: the mouse-tool table of the main window's commands (tag, left tool, right tool).
TEST(CommandTablesTest, MouseToolOfTag) {
    // The rows for -1, 3 and 11 lie outside the table and expect miNone on the left with miWindow
    // on the right, so an unknown tag behaves like "no tool". Tag 8 is the only row that moves the
    // right button away from miWindow.
    struct Case { int Tag; TMouseInteract Left, Right; };
    const Case cases[] = {
        {0, miStack, miWindow},       {1, miWindow, miWindow},   {2, miSelectROI, miWindow},
        {4, miScroll, miWindow},      {5, miZoom, miWindow},     {6, miSelectZoom, miWindow},
        {7, miLineProfile, miWindow}, {8, miNone, mi3DCursor},   {9, miProbe, miWindow},
        {10, miMagnifier, miWindow},  {-1, miNone, miWindow},    {3, miNone, miWindow},
        {11, miNone, miWindow},
    };
    for (const Case& c : cases) {
        const TMouseToolChoice choice = MouseToolOfTag(c.Tag);
        EXPECT_EQ(choice.Left, c.Left) << c.Tag;
        EXPECT_EQ(choice.Right, c.Right) << c.Tag;
        // A mouse tool's choice carries dkNone for every tag here, known or not, so applying it
        // also ends a measurement drawing mode.
        EXPECT_EQ(choice.DrawKind, dkNone) << c.Tag;
        // Only tag 7 answers false; the unknown tags answer true as well. The same rule shows in
        // the main window's test, where LineProfile1 sets its tool and yet stays unchecked.
        EXPECT_EQ(MouseToolChecks(c.Tag), c.Tag != 7) << c.Tag;
    }
}

// Oracle: the measurement table (tag, draw kind).
TEST(CommandTablesTest, MeasurementKindOfTag) {
    // These tags are numbered apart from the mouse tools: 8 means dkROICircle here but mi3DCursor
    // there. The table runs from 0 to 12, and its two neighbours, -1 and 13, must give dkNone.
    const std::pair<int, TDrawObjectKind> cases[] = {
        {0, dkRuler},    {1, dkRulerHiz},   {2, dkRulerVer}, {3, dkRulerVerHiz}, {4, dkPolyline},
        {5, dkPolygon},  {6, dkAngle},      {7, dkCross},    {8, dkROICircle},   {9, dkArrow},
        {10, dkText},    {11, dkCalibration}, {12, dkROIRect}, {13, dkNone},      {-1, dkNone},
    };
    for (const auto& [tag, kind] : cases) EXPECT_EQ(MeasurementKindOfTag(tag), kind) << tag;
}

// Oracle: "Ordenação da pilha" (tag, order) and "Opções de zoom" (tag, factor).
TEST(CommandTablesTest, StackOrdersAndZoomOptions) {
    const std::pair<int, TDatasetSortOrder> orders[] = {{0, soInstanceNumber}, {1, soSliceLocationAscending},
                                                        {2, soSliceLocationDescending}, {3, soContentTime},
                                                        {4, soAcquisitionTime}};
    for (const auto& [tag, order] : orders) {
        // The start value equals what tag 0 must deliver, so for that row only the true result
        // proves anything. The other four rows show that the out parameter is really written.
        TDatasetSortOrder got = soInstanceNumber;
        ASSERT_TRUE(StackOrderOfTag(tag, got)) << tag;
        EXPECT_EQ(got, order) << tag;
    }
    // Left without a value, because both calls below must return false and nothing reads it
    // afterwards.
    TDatasetSortOrder unused;
    EXPECT_FALSE(StackOrderOfTag(5, unused));
    EXPECT_FALSE(StackOrderOfTag(-1, unused));

    // Zero stands for "no fixed factor": tag 3, the menu's "Customizar..." entry, gets it just
    // like the unknown tag 7.
    const std::pair<int, double> zooms[] = {{0, 1.0}, {1, 2.0}, {2, 4.0}, {3, 0}, {7, 0}};
    for (const auto& [tag, zoom] : zooms) EXPECT_EQ(ZoomOfTag(tag), zoom) << tag;
}

// Oracle: the pane's speed table (ms) under the labels "30fps" .. "1fps". From "20fps"
// on the labels do not match the intervals (44 ms is about 22.7 fps); kept as given.
TEST(CommandTablesTest, CineSpeeds) {
    // Sizing the array by CineSpeedCount ties the two together: a smaller count no longer
    // compiles, and a larger one leaves zeros at the end that any new interval would contradict.
    const int intervals[CineSpeedCount] = {33, 40, 44, 50, 66, 100, 200, 500};
    for (int tag = 0; tag < CineSpeedCount; ++tag) EXPECT_EQ(CineIntervalOfSpeed(tag), intervals[tag]) << tag;
    EXPECT_EQ(CineIntervalOfSpeed(8), 0);
}

// Oracle: the timer's band rule on an 800 x 600 client, toolbar 40 high (hand-computed).
TEST(CommandAutoHideTest, Bands) {
    using A = TAutoHideAction;
    struct Case {
        const char* What;
        TPoint Mouse;
        bool Visible;
        int Edge;
        A::TKind Kind;
        int Width, PlaceY, NewEdge;
    };
    // On 600 pixels of height the top band is y < 10 and the bottom one y > 590. A shown toolbar
    // stays up to y = 40 at the top and from y = 600 - 40 = 560 at the bottom, so 41 and 559 hide
    // it. The zeros for width and place in rows other than Float are fillers and are not compared.
    const Case cases[] = {
        {"top band floats along the top", {400, 5}, false, teNone, A::Float, 800, 0, teTop},
        {"bottom band floats above the bottom", {400, 595}, false, teNone, A::Float, 800, 600 - 40 - 8, teBottom},
        {"corner: the top wins", {3, 3}, false, teBottom, A::Float, 800, 0, teTop},
        {"left band before any float: nothing", {5, 300}, false, teNone, A::None, 0, 0, teNone},
        {"left band shows it at its last place", {5, 300}, false, teTop, A::ShowAgain, 0, 0, teTop},
        {"right band likewise", {795, 300}, false, teBottom, A::ShowAgain, 0, 0, teBottom},
        {"shown and in the band: stays", {400, 5}, true, teTop, A::None, 0, 0, teTop},
        {"top: within its height stays", {400, 40}, true, teTop, A::None, 0, 0, teTop},
        {"top: below its height hides", {400, 41}, true, teTop, A::Hide, 0, 0, teTop},
        {"bottom: within its height stays", {400, 560}, true, teBottom, A::None, 0, 0, teBottom},
        {"bottom: above its height hides", {400, 559}, true, teBottom, A::Hide, 0, 0, teBottom},
        {"hidden, outside: nothing", {400, 300}, false, teTop, A::None, 0, 0, teTop},
        {"x = 10 is outside the band", {10, 300}, true, teTop, A::Hide, 0, 0, teTop},
        {"y = 590 is outside the band", {400, 590}, false, teNone, A::None, 0, 0, teNone},
    };
    for (const Case& c : cases) {
        TAutoHideState state;
        state.Mouse = c.Mouse;
        state.ClientWidth = 800;
        state.ClientHeight = 600;
        state.ToolbarVisible = c.Visible;
        state.ToolbarHeight = 40;
        // Edge is the rule's memory between ticks: the last floating edge goes in here and the new
        // one comes back in action.Edge. The side bands need it, since they only bring the toolbar
        // back where it was.
        state.Edge = c.Edge;
        const A action = AutoHideStep(state);
        EXPECT_EQ(action.Kind, c.Kind) << c.What;
        EXPECT_EQ(action.Edge, c.NewEdge) << c.What;
        if (c.Kind == A::Float) {
            EXPECT_EQ(action.Width, c.Width) << c.What;
            EXPECT_EQ(action.Place, (TPoint{0, c.PlaceY})) << c.What;
        }
    }
}

// The bottom band leaves the status bar out when it is shown.
TEST(CommandAutoHideTest, StatusBarHeightLeftOut) {
    EXPECT_EQ(AutoHideHeight(600, true, 25), 575);
    EXPECT_EQ(AutoHideHeight(600, false, 25), 600);
    TAutoHideState state;
    state.ClientWidth = 800;
    // The client height becomes 600 - 25 = 575, so the band begins beyond 565: y = 566 floats the
    // toolbar at 575 - 40 - 8 = 527, and y = 565 does nothing.
    state.ClientHeight = AutoHideHeight(600, true, 25);
    state.ToolbarHeight = 40;
    state.Mouse = {400, 580};  // over the status bar, still beyond H - 10
    EXPECT_EQ(AutoHideStep(state).Kind, TAutoHideAction::Float);
    state.Mouse = {400, 566};
    const TAutoHideAction action = AutoHideStep(state);
    EXPECT_EQ(action.Kind, TAutoHideAction::Float);
    EXPECT_EQ(action.Place.Y, 575 - 40 - 8);
    state.Mouse = {400, 565};
    EXPECT_EQ(AutoHideStep(state).Kind, TAutoHideAction::None);
}

} // namespace
} // namespace vistrel
