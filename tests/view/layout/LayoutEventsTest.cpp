// The split layout's events, other grid, reference-line clicks and layout dialog.
// Files: tests/view/make_grid_files.py (series A: a0..a5, series B: b0..b3).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/LayoutSetupForm.h"
#include "dicom/view/ThumbnailDrag.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Checks how a split layout and the grids in its leaves talk to each other, by calling grid, pane
// and dialog entry points directly and reading the result from the root. Build makes one row of
// leaves with a grid in each, Click then presses in a leaf's first pane, and Load fills the list
// that tests lend to the grids as a raw pointer. Dialogs, popups and message boxes go through the
// scripted services, so a script or popup choice has to be in place before the call that opens it.
// Lists local to a test are taken out of the grids again before they go out of scope.
const char* const SeriesB = "1.2.826.0.1.3680043.8.498.20";

class LayoutEventsTest : public ::testing::Test {
protected:
    // The script writes its files once for the whole suite, into a directory shared by the tests.
    // A non-zero exit code of the script is reported here rather than as a missing file later.
    static void SetUpTestSuite() {
        Dir = new test::TTempDir;
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_grid_files.py") + " " +
                            Dir->File("")),
                  0);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    // The root gets a size before it is split, so the leaves have room from the start: three
    // columns come out 300, 300 and 288 wide, with two 6-pixel splitters between them.
    void SetUp() override {
        LoadViewCursors();
        root.SetBounds(0, 0, 900, 300);
    }
    // With a single row the leaf number is the column counted from the left, which is what the
    // case tables rely on. It may be called again on a root that is already split; the new grids
    // start with no active and no previous one.
    void Build(int columns) {
        root.SplitGrid(1, columns);
        root.BuildViewers();
    }
    // The press is handed straight to the grid with its pane 0, without going through window
    // coordinates. GetViewer gives null for a number out of range and the result is used
    // unchecked, so leaf must be below the count given to Build.
    void Click(int leaf) {
        TDicomMultiViewer* g = root.GetViewer(leaf);
        g->ViewMouseDown(*g->GetView(0), mbLeft, 0, 1, 1);
    }
    // The order of the names fixes the indexes used by the tests: a0 to a5 are 0 to 5 and b0 to b3
    // are 6 to 9, so index 7 is b1.
    void Load() {
        list = std::make_unique<TDicomDatasets>();
        for (const char* n : {"a0", "a1", "a2", "a3", "a4", "a5", "b0", "b1", "b2", "b3"})
            list->AddFromFile(Dir->File(std::string(n) + ".dcm"));
    }

    static test::TTempDir* Dir;
    // Has to come before scope, which takes it by reference, so that it is there for as long as
    // the scope is.
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    std::unique_ptr<TDicomDatasets> list;
    // Declared last and therefore destroyed first, while list and the scripted services still
    // exist; its grids may still point at the list then.
    TDicomMultiLayoutViewer root;
};

test::TTempDir* LayoutEventsTest::Dir = nullptr;

// A null Sender means that no handler has run since the last reset.
struct TRaised {
    TObject* Sender = nullptr;
    std::string Args;
};

// Oracle: what the test passes to the leaf grid's event comes out of the root's event of
// the same name, same Sender and same arguments; an answer given by reference goes back.
TEST_F(LayoutEventsTest, EveryGridEventIsReRaisedUnchanged) {
    Build(2);
    // With two leaves the grid belongs to a child node, so the event has to travel from there to
    // the root.
    TDicomMultiViewer& grid = *root.GetViewer(1);
    TObject sender;
    TObject* s = &sender;
    TRaised got;
    // Only the address counts here: the handlers compare the pointer, and nothing in this test
    // reads a draw object through it.
    TDicomDrawObject* object = reinterpret_cast<TDicomDrawObject*>(&sender);
    // Replaces both fields, so text that a raise function adds after the event call ends up behind
    // what the handler saw.
    auto note = [&](TObject* from, std::string args) { got = {from, std::move(args)}; };
    struct Case {
        const char* name;
        std::function<void()> bindRoot;
        std::function<void()> raise;
        // What the handler received, followed by what the caller got back where the event has a
        // reference parameter. For OnCanLock the handler sees true and notes 1, then sets false,
        // and the caller adds " no", giving "1 no".
        std::string args;
    };
    const Case cases[] = {
        {"OnCanLock",
         [&] { root.OnCanLock = [&](TObject* f, bool& can) { note(f, can ? "1" : "0"); can = false; }; },
         [&] { bool can = true; grid.OnCanLock(s, can); got.Args += can ? " yes" : " no"; }, "1 no"},
        {"OnShowToolbarOrView",
         [&] { root.OnShowToolbarOrView = [&](TObject* f, int i) { note(f, IntToStr(i)); }; },
         [&] { grid.OnShowToolbarOrView(s, 3); }, "3"},
        {"OnViewSelected", [&] { root.OnViewSelected = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnViewSelected(s); }, "-"},
        {"OnViewFlagChange", [&] { root.OnViewFlagChange = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnViewFlagChange(s); }, "-"},
        {"On3DCursorMove",
         [&] { root.On3DCursorMove = [&](TObject* f, int x, int y) { note(f, IntToStr(x) + "," + IntToStr(y)); }; },
         [&] { grid.On3DCursorMove(s, 7, -2); }, "7,-2"},
        {"OnReturnObjectSelect", [&] { root.OnReturnObjectSelect = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnReturnObjectSelect(s); }, "-"},
        {"OnCurrentImageTo",
         [&] { root.OnCurrentImageTo = [&](TObject* f, int a, int b) { note(f, IntToStr(a) + ">" + IntToStr(b)); }; },
         [&] { grid.OnCurrentImageTo(s, 2, 5); }, "2>5"},
        {"OnImageCineTo", [&] { root.OnImageCineTo = [&](TObject* f, int i) { note(f, IntToStr(i)); }; },
         [&] { grid.OnImageCineTo(s, 11); }, "11"},
        {"OnDicomSave",
         [&] {
             root.OnDicomSave = [&](TObject* f, TDicomDatasets* d, bool image) {
                 note(f, std::string(d == list.get() ? "list" : "?") + (image ? " image" : ""));
             };
         },
         [&] { grid.OnDicomSave(s, list.get(), true); }, "list image"},
        {"OnViewDblClickSelect", [&] { root.OnViewDblClickSelect = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnViewDblClickSelect(s); }, "-"},
        {"OnViewKeyDown",
         [&] {
             root.OnViewKeyDown = [&](TObject* f, TKeyCode& k, TShiftState sh) {
                 note(f, IntToStr(k) + "/" + IntToStr(sh));
                 // Changes the caller's variable through the reference. Page Down is 34 and ssCtrl
                 // prints as 4, so the handler notes "34/4" and the raise function then adds " 0"
                 // for the cleared key.
                 k = 0;
             };
         },
         [&] { TKeyCode k = VK_NEXT; grid.OnViewKeyDown(s, k, ssCtrl); got.Args += " " + IntToStr(k); }, "34/4 0"},
        {"OnCreateDicomViewItem",
         [&] {
             root.OnCreateDicomViewItem = [&](TObject* f, int r, int c, std::unique_ptr<TCustomDicomImage>& item) {
                 note(f, IntToStr(r) + "," + IntToStr(c));
                 // Ownership passes to the caller through the reference; the raise function sees a
                 // filled pointer and adds " made".
                 item = std::make_unique<TCustomDicomImage>();
             };
         },
         [&] {
             std::unique_ptr<TCustomDicomImage> item;
             grid.OnCreateDicomViewItem(s, 1, 2, item);
             got.Args += item ? " made" : "";
         },
         "1,2 made"},
        {"OnImageWinLevelChange",
         [&] { root.OnImageWinLevelChange = [&](TObject* f, int w, int l) { note(f, IntToStr(w) + "/" + IntToStr(l)); }; },
         [&] { grid.OnImageWinLevelChange(s, 400, -40); }, "400/-40"},
        {"OnImageScrollChange",
         [&] { root.OnImageScrollChange = [&](TObject* f, int x, int y) { note(f, IntToStr(x) + "/" + IntToStr(y)); }; },
         [&] { grid.OnImageScrollChange(s, -3, 9); }, "-3/9"},
        {"OnImageZoomChange",
         [&] { root.OnImageZoomChange = [&](TObject* f, double z) { note(f, FloatToStr(z)); }; },
         [&] { grid.OnImageZoomChange(s, 2.5); }, FloatToStr(2.5)},
        {"OnDicomLockChange", [&] { root.OnDicomLockChange = [&](TObject* f, int n) { note(f, IntToStr(n)); }; },
         [&] { grid.OnDicomLockChange(s, 2); }, "2"},
        {"OnDatasetChanged", [&] { root.OnDatasetChanged = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnDatasetChanged(s); }, "-"},
        {"OnCustomPopupMenuPopup", [&] { root.OnCustomPopupMenuPopup = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnCustomPopupMenuPopup(s); }, "-"},
        {"OnCustomDrawObjectPopupMenuPopup",
         [&] { root.OnCustomDrawObjectPopupMenuPopup = [&](TObject* f) { note(f, "-"); }; },
         [&] { grid.OnCustomDrawObjectPopupMenuPopup(s); }, "-"},
        {"OnAfterNewDrawObject",
         [&] { root.OnAfterNewDrawObject = [&](TObject* f, TDicomDrawObject* o) { note(f, o == object ? "o" : "?"); }; },
         [&] { grid.OnAfterNewDrawObject(s, object); }, "o"},
        {"OnAfterObjectSize",
         [&] { root.OnAfterObjectSize = [&](TObject* f, TDicomDrawObject* o) { note(f, o == object ? "o" : "?"); }; },
         [&] { grid.OnAfterObjectSize(s, object); }, "o"},
        {"OnAfterObjectMove",
         [&] { root.OnAfterObjectMove = [&](TObject* f, TDicomDrawObject* o) { note(f, o == object ? "o" : "?"); }; },
         [&] { grid.OnAfterObjectMove(s, object); }, "o"},
    };
    // Each case binds a different event, so handlers left on the root by earlier cases do not
    // disturb the unset check of a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        got = {};
        c.raise();  // the root's event unset: nothing
        // Args is not compared here, because some raise functions append to it even if no handler
        // ran: the OnCanLock case leaves " yes", its own starting value.
        EXPECT_EQ(got.Sender, nullptr);
        got = {};
        c.bindRoot();
        c.raise();
        EXPECT_EQ(got.Sender, s);
        EXPECT_EQ(got.Args, c.args);
    }

    // drags over the grid itself: a thumbnail strip is accepted, anything else refused
    struct TStrip : TObject, TThumbnailDragSource {
        // A default item will do, since accepting the drag is expected to depend on the kind of
        // source and not on what it carries.
        TThumbnailDragItem DraggedThumbnail() override { return {}; }
    } strip;
    // Starts as false and is true before the second call, so both expectations hold only if
    // DragOver writes its answer each time.
    bool accept = false;
    grid.DragOver(&strip, 5, 5, accept);
    EXPECT_TRUE(accept);
    grid.DragOver(&sender, 5, 5, accept);
    EXPECT_FALSE(accept);
    grid.DragDrop(&strip, 5, 5);

    // 3D cursor end: set on the root, reached through the grid's panes
    TObject* ended = nullptr;
    root.Set3DCursorEnd([&](TObject* f) { ended = f; });
    // Called on the pane itself, so this shows that the setter handed the handler down to a pane
    // that already existed.
    grid.GetView(0)->On3DCursorEnd(grid.GetView(0));
    EXPECT_EQ(ended, grid.GetView(0));
}

TEST_F(LayoutEventsTest, PressInAGridMakesItActiveAndRaisesMultiViewSelected) {
    Build(3);
    std::vector<TObject*> selected;
    root.OnMultiViewSelected = [&](TObject* s) { selected.push_back(s); };
    Click(2);
    Click(0);
    Click(0);
    // The repeated press on leaf 0 is reported again although that grid is already active.
    EXPECT_EQ(selected, (std::vector<TObject*>{root.GetViewer(2), root.GetViewer(0), root.GetViewer(0)}));
    EXPECT_EQ(root.GetActiveViewer(), root.GetViewer(0));
    // The second press on leaf 0 must not make it its own predecessor, so leaf 2 stays the
    // previous grid.
    EXPECT_EQ(root.GetOtherViewer(), root.GetViewer(2));
    // the pane's own event comes through with the pane as Sender
    TObject* viewSelected = nullptr;
    root.OnViewSelected = [&](TObject* s) { viewSelected = s; };
    Click(1);
    EXPECT_EQ(viewSelected, root.GetViewer(1)->GetView(0));
    root.BuildViewers();  // forgets both
    // ActiveViewer and PreviousViewer give the stored pointers. GetActiveViewer and GetOtherViewer
    // fall back to a leaf by rule and would hide that the pointers were cleared.
    EXPECT_EQ(root.ActiveViewer(), nullptr);
    EXPECT_EQ(root.PreviousViewer(), nullptr);
}

// A handler of the root that clears the layout while the clicked grid's press is still
// running: the grid lives until the press is over (ASan checks).
TEST_F(LayoutEventsTest, LayoutClearedFromAGridEvent) {
    Build(2);
    root.OnMultiViewSelected = [&](TObject*) {
        root.SplitGrid(1, 3);
        root.BuildViewers();
    };
    Click(1);
    // Must be unset before the next click, or that click would rebuild the layout again and the
    // active grid would be forgotten once more.
    root.OnMultiViewSelected = nullptr;
    EXPECT_EQ(root.GetViewerCount(), 3);
    // Whatever the press still does after the handler returns must not store the old grid as the
    // active one.
    EXPECT_EQ(root.ActiveViewer(), nullptr);
    Click(2);
    EXPECT_EQ(root.ActiveViewer(), root.GetViewer(2));
}

// Oracle: the rule — the previous grid; else with two or more leaves leaf 1 when leaf 0 is
// active, leaf 0 when leaf 1 is, none otherwise; none with fewer than two leaves.
TEST_F(LayoutEventsTest, OtherViewer) {
    struct Case {
        int columns;
        std::vector<int> clicks;
        int other;  // leaf, -1 for none
    };
    // With no clicks leaf 0 counts as active, so {2, {}} gives 1. Clicks {1, 1} leave no previous
    // grid and the fallback gives 0. Clicks {3, 1} tell the two rules apart: the previous grid,
    // leaf 3, wins over the fallback, which would give leaf 0. A lone click on leaf 2 has neither
    // a previous grid nor a fallback, hence none.
    const Case cases[] = {
        {1, {}, -1}, {1, {0}, -1}, {2, {}, 1}, {2, {1}, 0}, {2, {1, 1}, 0}, {2, {0, 1}, 0},
        {3, {2}, -1}, {3, {0, 2}, 0}, {3, {}, 1}, {4, {3, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " leaves, " << c.clicks.size() << " clicks");
        // Rebuilding drops the active and previous grids of the case before, so each click list
        // starts from nothing.
        Build(c.columns);
        for (int leaf : c.clicks) Click(leaf);
        EXPECT_EQ(root.GetOtherViewer(), c.other < 0 ? nullptr : root.GetViewer(c.other));
    }
}

// Oracle: the target rule — the next leaf's grid, the one before for the last leaf, the
// grid itself with one leaf; data sets and series from make_grid_files.py.
TEST_F(LayoutEventsTest, ReferenceLineClickShowsTheImageInTheNeighbourGrid) {
    Load();
    struct Case {
        int columns, clicked, target;
        // Chooses the way the image is shown. When true, the target's active pane alone gets the
        // list and is locked on the image; when false, the whole target grid takes over the list,
        // the series and the current image.
        bool updateAll;
    };
    const Case cases[] = {
        {3, 2, 1, true}, {3, 0, 1, true}, {3, 1, 2, true}, {1, 0, 0, true},
        {3, 2, 1, false}, {2, 0, 1, false}, {1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " leaves, clicked " << c.clicked
                                        << (c.updateAll ? " all" : " series"));
        root.SetUpdateAllImageProperty(c.updateAll);
        Build(c.columns);
        TDicomDatasets other;
        // The other grids get an empty list, so a target that shows the loaded one afterwards can
        // only have got it from the click.
        for (int i = 0; i < c.columns; ++i) root.GetViewer(i)->SetDicomDatasets(i == c.clicked ? list.get() : &other);
        TDicomMultiViewer& clicked = *root.GetViewer(c.clicked);
        TDicomMultiViewer& target = *root.GetViewer(c.target);
        // a target pane locked on an image of its own: the lock leaves that image first
        TDicomDatasets shown;
        // Stays null when the target has no earlier image to leave: in the series cases and when
        // the clicked grid is its own target.
        TDicomAttributes* before = nullptr;
        if (c.updateAll && c.target != c.clicked) {
            ASSERT_NE(shown.AddFromFile(Dir->File("a0.dcm")), nullptr);
            TCustomDicomImage& pane = target.GetActiveView();
            pane.SetDicomDatasets(&shown);
            pane.SetDatasetIndex(0);
            pane.SetLocked(true);
            before = shown.GetItem(0)->Attributes.get();
            // Locking marks the shown image in its attributes. Checking the mark here gives the
            // later check for its removal a meaning.
            ASSERT_TRUE(before->ImageIsSelected3);
        }
        // the series limit is on: the grid hands the click to the layout
        clicked.ViewTopoLineClick(*clicked.GetView(0), 7);
        if (c.updateAll) {
            TCustomDicomImage& pane = target.GetActiveView();
            EXPECT_TRUE(pane.Locked());
            EXPECT_EQ(pane.DicomDatasets(), list.get());
            EXPECT_EQ(pane.DatasetIndex(), 7);
            if (before) {
                EXPECT_FALSE(before->ImageIsSelected3);
                // This pane was given a list of its own above, apart from the grid's, so it is
                // unlocked and emptied by itself while both lists still exist.
                pane.SetLocked(false);
                pane.SetDicomDatasets(nullptr);
            }
        } else {
            EXPECT_EQ(target.DicomDatasets(), list.get());
            EXPECT_EQ(target.SeriesUID(), SeriesB);
            // The index counts through the whole list, not within the series, where b1 would be
            // number 1 counted from zero.
            EXPECT_EQ(target.GetCurrentImage(), 7);
            EXPECT_EQ(target.GetView(0)->DatasetIndex(), 7);
        }
        // Needed in every round: other goes out of scope at the end of it, while the grids live on
        // until the next Build or longer.
        for (int i = 0; i < c.columns; ++i) root.GetViewer(i)->SetDicomDatasets(nullptr);
    }

    // with the root's handler set, only it runs
    Build(2);
    root.GetViewer(0)->SetDicomDatasets(list.get());
    TObject* sender = nullptr;
    int index = -1;
    root.OnTopoLineClick = [&](TObject* s, int i) { sender = s; index = i; };
    root.GetViewer(0)->ViewTopoLineClick(*root.GetViewer(0)->GetView(0), 3);
    // The Sender is the grid, although the click is passed in with one of its panes.
    EXPECT_EQ(sender, root.GetViewer(0));
    EXPECT_EQ(index, 3);
    // The neighbour would be the target of the built-in behaviour; that it still has no list shows
    // the handler replaced that behaviour.
    EXPECT_EQ(root.GetViewer(1)->DicomDatasets(), nullptr);
    root.GetViewer(0)->SetDicomDatasets(nullptr);
}

// Oracle: each grid's own list, image and series as they were when saved.
TEST_F(LayoutEventsTest, SavedStatesOfEveryGridComeBack) {
    Load();
    Build(3);
    TDicomDatasets other;
    for (int i = 0; i < 3; ++i) {
        root.GetViewer(i)->SetDicomDatasets(list.get());
        // Images 0, 2 and 4 differ from grid to grid, so a state restored into the wrong grid is
        // noticed.
        root.GetViewer(i)->SetCurrentImage(2 * i);
    }
    std::vector<std::string> series;
    for (int i = 0; i < 3; ++i) series.push_back(root.GetViewer(i)->SeriesUID());
    root.SaveViewerStates();
    // Swapping in an empty list moves every grid away from its saved state; otherwise the checks
    // would pass without a restore.
    for (int i = 0; i < 3; ++i) root.GetViewer(i)->SetDicomDatasets(&other);
    root.RestoreViewerStates();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The very same list object is expected back, not a copy, so the list has to exist from
        // the save until after the restore.
        EXPECT_EQ(root.GetViewer(i)->DicomDatasets(), list.get());
        EXPECT_EQ(root.GetViewer(i)->GetCurrentImage(), 2 * i);
        EXPECT_EQ(root.GetViewer(i)->SeriesUID(), series[size_t(i)]);
    }
    for (int i = 0; i < 3; ++i) root.GetViewer(i)->SetDicomDatasets(nullptr);
}

// The 3D-cursor and pane-making events set on the root reach the grids already there and
// the grids made later.
TEST_F(LayoutEventsTest, StoredEventsReachOldAndNewGrids) {
    Build(1);
    std::vector<std::string> got;
    root.Set3DCursorMove([&](TObject*, int x, int y) { got.push_back("move " + IntToStr(x) + "," + IntToStr(y)); });
    // The handler leaves the item empty, and the grid still ends up with two panes below: without
    // an item from the handler it makes the pane itself.
    root.SetCreateDicomViewItem([&](TObject*, int r, int c, std::unique_ptr<TCustomDicomImage>&) {
        got.push_back("make " + IntToStr(r) + "," + IntToStr(c));
    });
    root.SplitGrid(1, 2);
    root.BuildViewers();
    for (int i = 0; i < 2; ++i) {
        TDicomMultiViewer& grid = *root.GetViewer(i);
        SCOPED_TRACE(i);
        // Drops anything recorded while the grids were being built, so only the two calls below
        // count.
        got.clear();
        grid.On3DCursorMove(&grid, i, 9);
        // Going from 1 x 1 to 1 x 2 keeps the pane at 0,0 and adds one at 0,1, so one "make" entry
        // is expected.
        grid.SetGrid(1, 2);
        EXPECT_EQ(got, (std::vector<std::string>{"move " + IntToStr(i) + ",9", "make 0,1"}));
        EXPECT_EQ(grid.GetViewCount(), 2);
    }
}

// Oracle: the dialog rule — a value <= 0 shows its text and " is wrong number" in the plain
// message box and keeps the setting; an empty text keeps it silently; positive values are
// taken; the check boxes are stored without reaching the grids before BuildViewers.
TEST_F(LayoutEventsTest, LayoutDialog) {
    Build(1);
    struct Case {
        std::string rows, columns;
        int answer;
        int wantRows, wantColumns;
        std::vector<std::string> messages;
    };
    // Rows and columns are judged separately: with "0" and "2" the rows stay 1 while the columns
    // become 2, and with "0" and "0" the message comes twice. The mrCancel case has valid numbers,
    // so only the answer can be what keeps them out.
    const Case cases[] = {
        {"0", "2", mrOk, 1, 2, {"0 is wrong number"}},
        {"3", "-1", mrOk, 3, 1, {"-1 is wrong number"}},
        {"0", "0", mrOk, 1, 1, {"0 is wrong number", "0 is wrong number"}},
        {"", "4", mrOk, 1, 4, {}},
        {"5", "5", mrCancel, 1, 1, {}},
        {"2", "3", mrOk, 2, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.rows << "' '" << c.columns << "'");
        // A new viewer for each case, so that 1 x 1 and both check boxes on are the starting
        // values.
        TDicomMultiLayoutViewer leaf;
        ui.Calls.clear();
        TLayoutSetupForm seen;
        // Scripts are looked up by the form's class name and run in place of showing it; the
        // returned value is the dialog's answer.
        ui.DialogScripts["TLayoutSetupForm"] = [&](TUiDialog& dialog) {
            auto& form = dynamic_cast<TLayoutSetupForm&>(dialog);
            // Copied before the edits, to check afterwards what the viewer had filled in from its
            // own settings.
            seen = form;
            form.SpinEdit1.Text = c.rows;
            form.SpinEdit2.Text = c.columns;
            form.CheckBox1 = false;
            form.CheckBox2 = false;
            return c.answer;
        };
        leaf.ShowLayoutSetup();
        EXPECT_EQ(seen.SpinEdit1.Text, "1");
        EXPECT_EQ(seen.SpinEdit2.Text, "1");
        EXPECT_TRUE(seen.CheckBox1);
        EXPECT_TRUE(seen.CheckBox2);
        EXPECT_EQ(leaf.LayoutRows(), c.wantRows);
        EXPECT_EQ(leaf.LayoutColumns(), c.wantColumns);
        std::vector<std::string> messages;
        for (const TUiCall& call : ui.CallsOf(TUiCallKind::MessageBox)) {
            messages.push_back(call.Text);
            EXPECT_EQ(call.Icon, mbiNone);
        }
        EXPECT_EQ(messages, c.messages);
        // The script clears both boxes, so the settings turn false on mrOk and stay true on
        // mrCancel. They are taken even when both numbers are refused.
        EXPECT_EQ(leaf.DisplayLabel(), c.answer != mrOk);
        EXPECT_EQ(leaf.SeriesLimitOn(), c.answer != mrOk);
    }

    // through the popup and the double-click on the root leaf; the grid takes the values at
    // the next BuildViewers
    ui.DialogScripts["TLayoutSetupForm"] = [](TUiDialog& dialog) {
        auto& form = dynamic_cast<TLayoutSetupForm&>(dialog);
        form.SpinEdit1.Text = "2";
        form.SpinEdit2.Text = "3";
        form.CheckBox1 = false;
        return int(mrOk);
    };
    TDicomMultiLayoutViewer fresh;
    fresh.SetBounds(0, 0, 300, 200);
    // The choice is queued first because the right-button release opens the popup and runs the
    // chosen item before it returns.
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagLayoutSetup);
    fresh.MouseUp(mbRight, 0, 1, 1);
    EXPECT_EQ(fresh.LayoutRows(), 2);
    fresh.BuildViewers();
    EXPECT_FALSE(fresh.DisplayLabel());
    // Used again after the second BuildViewers below, so a leaf that is still a leaf has to keep
    // its grid and only update it.
    TDicomMultiViewer& grid = *fresh.GetViewer(0);
    EXPECT_EQ(grid.Rows(), 2);
    EXPECT_EQ(grid.Columns(), 3);
    EXPECT_FALSE(grid.DisplayLabel());
    ui.DialogScripts["TLayoutSetupForm"] = [](TUiDialog& dialog) {
        // Only the rows and the label box are edited; the other fields keep what the viewer filled
        // in.
        dynamic_cast<TLayoutSetupForm&>(dialog).SpinEdit1.Text = "4";
        dynamic_cast<TLayoutSetupForm&>(dialog).CheckBox1 = true;
        return int(mrOk);
    };
    fresh.DblClick();
    EXPECT_EQ(fresh.LayoutRows(), 4);
    EXPECT_EQ(grid.Rows(), 2);
    EXPECT_FALSE(grid.DisplayLabel());  // stored without fan-out
    fresh.BuildViewers();
    EXPECT_EQ(grid.Rows(), 4);

    // a text that is no number raises the conversion error
    ui.DialogScripts["TLayoutSetupForm"] = [](TUiDialog& dialog) {
        dynamic_cast<TLayoutSetupForm&>(dialog).SpinEdit1.Text = "x";
        return int(mrOk);
    };
    EXPECT_THROW(fresh.ShowLayoutSetup(), EConvertError);
    // The failed conversion leaves the old value in place. Unlike an empty text or a value of zero
    // or less, it reaches the caller as an exception.
    EXPECT_EQ(fresh.LayoutRows(), 4);

    // Built directly and not shown, so these are the texts the form has from construction.
    TLayoutSetupForm form;
    EXPECT_EQ(form.Caption, "Configurar Layout");
    EXPECT_EQ(form.Label1, "Linhas:");
    EXPECT_EQ(form.Label2, "Colunas:");
    EXPECT_EQ(form.CheckBox1Caption, "Exibir rótulos com as informações da imagem");
    EXPECT_EQ(form.CheckBox2Caption, "Limitar a uma série");
    EXPECT_EQ(form.BitBtn1Caption, "&Ok");
}

} // namespace
} // namespace vistrel
