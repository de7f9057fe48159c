// The pane's keys, stepping and cine with hand-ticked timers.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ViewTestUtil.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_SortOrder.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

// Drives a pane without a window or a running clock: tests call its key and mouse methods directly
// and advance cine with CineTimer().Tick(). The image files are generated once for the suite into
// Dir, and Show builds a new list and pane from them, so a test can start afresh as often as it
// likes. Results are read from the pane, from the image's CinePlaying flag and from event
// counters. Handlers belong to one pane, so they have to be set again after each Show that needs
// them.
class PaneKeysCineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Dir = new test::TTempDir;
        const std::string src = std::string(VISTREL_SOURCE_DIR) + "/tests/view/";
        ASSERT_EQ(test::Run(test::Python() + " " + src + "make_grid_files.py " + Dir->File("")), 0);
        ASSERT_EQ(test::Run(test::Python() + " " + src + "make_cine_file.py " + Dir->File("cine.dcm")), 0);
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override { LoadViewCursors(); }

    void Show(std::initializer_list<const char*> names, int index = 0) {
        // The old pane goes first, while the list it is attached to still exists. Building the
        // list first would leave the old pane attached to a destroyed one.
        pane = std::make_unique<TDicomView>();
        list = std::make_unique<TDicomDatasets>();
        for (const char* n : names) list->AddFromFile(Dir->File(std::string(n) + ".dcm"));
        pane->SetBounds(0, 0, 200, 150);
        pane->SetDicomDatasets(list.get());
        pane->SetDatasetIndex(index);
        pane->SetCanMultiSelect(true);
    }

    static test::TTempDir* Dir;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    // Members are destroyed in reverse order, so the list has to stand before the pane to outlive
    // it.
    std::unique_ptr<TDicomDatasets> list;
    std::unique_ptr<TDicomView> pane;
};

test::TTempDir* PaneKeysCineTest::Dir = nullptr;

// Oracle: the key table.
TEST_F(PaneKeysCineTest, KeyTable) {
    // The D fields are differences from the state before the key. Ctrl+Left on a0, for example,
    // must widen the window by 3 and leave scale and centre alone, while Alt takes steps of 1.
    // Rows with all zeros check that a key changes none of these: Return starts cine on the
    // multi-frame file but not on a list of one single-frame image.
    struct TCase {
        const char* File;
        TKeyCode Key;
        TShiftState Shift;
        bool Refuse;        // OnCanLock refuses
        bool Cine, Locked;  // afterwards
        double DScale;
        int DWidth, DCentre;
    } cases[] = {
        {"cine", VK_RETURN, 0, false, true, false, 0, 0, 0},
        {"a0", VK_RETURN, 0, false, false, false, 0, 0, 0},
        {"a0", VK_SPACE, 0, false, false, true, 0, 0, 0},
        {"a0", VK_SPACE, 0, true, false, false, 0, 0, 0},
        {"a0", VK_DELETE, 0, false, false, false, 0, 0, 0},
        {"a0", VK_OEM_COMMA, 0, false, false, false, -0.1, 0, 0},
        {"a0", VK_OEM_PERIOD, 0, false, false, false, 0.1, 0, 0},
        {"a0", VK_LEFT, ssCtrl, false, false, false, 0, 3, 0},
        {"a0", VK_RIGHT, ssCtrl, false, false, false, 0, -3, 0},
        {"a0", VK_LEFT, ssAlt, false, false, false, 0, 1, 0},
        {"a0", VK_RIGHT, ssAlt, false, false, false, 0, -1, 0},
        {"a0", VK_UP, ssCtrl, false, false, false, 0, 0, -3},
        {"a0", VK_DOWN, ssCtrl, false, false, false, 0, 0, 3},
        {"a0", VK_UP, ssAlt, false, false, false, 0, 0, -1},
        {"a0", VK_DOWN, ssAlt, false, false, false, 0, 0, 1},
        {"a0", VK_LEFT, 0, false, false, false, 0, 0, 0},
        {"a0", VK_DOWN, 0, false, false, false, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.File << " key " << c.Key << " shift " << int(c.Shift));
        Show({c.File});
        int locks = 0, keys = 0;
        pane->OnCanLock = [&](TObject*, bool& can) { can = !c.Refuse; };
        pane->OnDicomImageLock = [&](TObject* s, bool lock) {
            EXPECT_EQ(s, pane.get());
            EXPECT_TRUE(lock);
            ++locks;
        };
        pane->OnKeyDown = [&](TObject*, TKeyCode&, TShiftState) { ++keys; };
        const double scale = pane->Scale();
        const int w = pane->Image()->WindowWidth, l = pane->Image()->WindowCenter;
        TKeyCode key = c.Key;
        pane->KeyDown(key, c.Shift);
        // The event is raised once per key, whether or not the pane has an action of its own for
        // it.
        EXPECT_EQ(keys, 1);
        EXPECT_EQ(pane->IsCineRunning(), c.Cine);
        EXPECT_EQ(pane->Locked(), c.Locked);
        EXPECT_EQ(locks, c.Locked ? 1 : 0);
        EXPECT_EQ(pane->GetAttributes()->ImageIsSelected3, c.Locked);
        // The scale is compared with a tolerance because 0.1 has no exact binary value; window
        // width and centre are whole numbers and must match exactly.
        EXPECT_NEAR(pane->Scale() - scale, c.DScale, 1e-5);
        EXPECT_EQ(pane->Image()->WindowWidth - w, c.DWidth);
        EXPECT_EQ(pane->Image()->WindowCenter - l, c.DCentre);
    }
}

TEST_F(PaneKeysCineTest, NextAndPriorImage) {
    Show({"a0", "a1", "a2"}, 1);
    int changed = 0;
    pane->OnDatasetChanged = [&](TObject*) { ++changed; };
    // The last number is the running total of events, not the events of that step. From index 1,
    // next goes to 2 (one event), next again stays at 2 and raises none, then prior gives 1 and 0
    // (totals 2 and 3), and a further prior stays at 0 without an event.
    for (auto [next, index, events] : {std::tuple{true, 2, 1}, std::tuple{true, 2, 1}, std::tuple{false, 1, 2},
                                       std::tuple{false, 0, 3}, std::tuple{false, 0, 3}}) {
        next ? pane->NextImage() : pane->PriorImage();
        EXPECT_EQ(pane->DatasetIndex(), index);
        EXPECT_EQ(changed, events);
    }
}

// Oracle: make_cine_file.py's 10 frames; the documented wrap rule.
TEST_F(PaneKeysCineTest, MultiFrameCineBothWays) {
    Show({"cine"});
    std::vector<int> frames;
    pane->OnImageCineTo = [&](TObject* s, int f) {
        EXPECT_EQ(s, pane.get());
        frames.push_back(f);
    };
    pane->SetCineEnabled(true);
    ASSERT_TRUE(pane->IsCineRunning());
    EXPECT_TRUE(pane->Image()->CinePlaying);
    // Ten ticks from frame 0 give 1 to 9 and then wrap to 0, so the reverse run below starts at 0
    // and wraps at once to 9.
    for (int i = 0; i < 10; ++i) pane->CineTimer().Tick();
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
    frames.clear();
    pane->SetCineReverse(true);
    pane->CineTimer().Tick();
    pane->CineTimer().Tick();
    EXPECT_EQ(frames, (std::vector<int>{9, 8}));
    pane->SetCineEnabled(false);
    EXPECT_FALSE(pane->Image()->CinePlaying);

    // another list, or none, stops it too
    for (const bool none : {false, true}) {
        Show({"cine"});
        // Kept because the pane no longer hands out this image once its list is changed; the
        // fixture's list still owns it, so the flag can be read afterwards.
        TDicomImage* shown = pane->Image();
        pane->SetCineEnabled(true);
        TDicomDatasets other;
        pane->SetDicomDatasets(none ? nullptr : &other);
        EXPECT_FALSE(pane->IsCineRunning()) << none;
        EXPECT_FALSE(shown->CinePlaying) << none;
        // The other list dies at the end of this pass, while the pane lives until the next Show,
        // so it is detached first.
        pane->SetDicomDatasets(nullptr);
    }
    pane->CineTimer().Tick();
    EXPECT_EQ(frames.size(), 2u);
}

// As documented: single-frame cine loops inside the series it started on.
TEST_F(PaneKeysCineTest, SingleFrameCineLoopsInsideItsSeries) {
    // Index 2 is the last image of the first series. The first tick must therefore go back to 0
    // and not on to b0 at index 3; in reverse the pane steps from 1 to 0 and then wraps to 2.
    Show({"a0", "a1", "a2", "b0", "b1"}, 2);
    int changed = 0;
    pane->OnDatasetChanged = [&](TObject*) { ++changed; };
    pane->SetCineEnabled(true);
    pane->CineTimer().Tick();
    EXPECT_EQ(pane->DatasetIndex(), 0);
    pane->CineTimer().Tick();
    EXPECT_EQ(pane->DatasetIndex(), 1);
    pane->SetCineReverse(true);
    pane->CineTimer().Tick();
    pane->CineTimer().Tick();
    EXPECT_EQ(pane->DatasetIndex(), 2);
    EXPECT_EQ(changed, 4);
    EXPECT_TRUE(pane->Image()->CinePlaying);
}

TEST_F(PaneKeysCineTest, IntervalPerSpeedIndex) {
    Show({"a0"});
    EXPECT_EQ(pane->CineTimer().Interval(), 100);
    const int table[] = {33, 40, 44, 50, 66, 100, 200, 500, 1000};
    for (int i = 0; i < 9; ++i) {
        pane->SetCineSpeed(i);
        EXPECT_EQ(pane->CineTimer().Interval(), table[i]) << i;
    }
    // Indexes outside 0 to 8 are ignored, so the interval stays at the 1000 set by index 8.
    pane->SetCineSpeed(9);
    pane->SetCineSpeed(-1);
    EXPECT_EQ(pane->CineTimer().Interval(), 1000);
}

// As documented: while cine runs the pane ignores the wheel, mouse enter and left presses
// unless the left tool is miWindow; the right button's window tool still works. Each
// gesture once with cine off (it acts) and once with cine on.
TEST_F(PaneKeysCineTest, WhatCineIgnores) {
    // Counts requests to repaint, the only visible effect by which the mouse enter case can be
    // judged.
    struct THost : TControlHost {
        int Invalidates = 0;
        void InvalidateControl() override { ++Invalidates; }
        void RepaintControl() override {}
        void BoundsChanged() override {}
        void VisibleChanged() override {}
        TPoint ClientToScreen(TPoint p) override { return p; }
        void ControlDestroyed() override {}
    };
    struct TCase {
        const char* Gesture;
        bool IgnoredDuringCine;
    } cases[] = {
        {"wheel zoom", true},   {"mouse enter", true},   {"left zoom drag", true},
        {"left window drag", false}, {"right window drag", false},
    };
    for (const TCase& c : cases) {
        for (bool cine : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.Gesture << (cine ? " during cine" : ""));
            Show({"cine"});
            THost host;
            pane->SetHost(&host);
            pane->SetCineEnabled(cine);
            const std::string gesture = c.Gesture;
            int wheels = 0;
            pane->OnMouseWheel = [&](TObject*, TShiftState, int, TPoint, bool&) { ++wheels; };
            const float scale = pane->Scale();
            const int width = pane->Image()->WindowWidth;
            // Reset after the setup, so that repaints asked for by attaching the host or starting
            // cine don't count as the gesture's.
            host.Invalidates = 0;
            bool acted = false;
            if (gesture == "wheel zoom") {
                pane->SetWheelZoom(true);
                pane->MouseWheel(0, -120, {100, 75});
                // The wheel counts as acting only if the pane has zoomed and has raised its event
                // exactly once.
                acted = pane->Scale() != scale && wheels == 1;
            } else if (gesture == "mouse enter") {
                pane->MouseEnter();
                acted = host.Invalidates > 0;
            } else {
                const bool right = gesture == "right window drag";
                const TMouseButton b = right ? mbRight : mbLeft;
                const TShiftState held = right ? ssRight : ssLeft;
                pane->SetLeftMouseInteract(gesture == "left zoom drag" ? miZoom : miWindow);
                pane->MouseDown(b, held, 100, 75);
                // The first move goes straight up by 40, the second 40 to the right and 20 up, so
                // the drag has both a vertical and a horizontal part.
                pane->MouseMove(held, 100, 35);
                pane->PaintWindow();  // allows the next window step
                pane->MouseMove(held, 140, 15);
                pane->MouseUp(b, 0, 140, 15);
                acted = gesture == "left zoom drag" ? pane->Scale() != scale : pane->Image()->WindowWidth != width;
            }
            // Only an ignored gesture during cine may fail to act. The left window drag during
            // cine gives !(true && false), so it must still change the width.
            EXPECT_EQ(acted, !(cine && c.IgnoredDuringCine));
            EXPECT_EQ(pane->IsCineRunning(), cine);
            pane->SetCineEnabled(false);
            // The host is local to this pass and the pane outlives it, so the pane must let go of
            // it here.
            pane->SetHost(nullptr);
        }
    }
}

// Stops of cine: an index outside the list (the image's flag cleared too), a cleared list.
TEST_F(PaneKeysCineTest, CineStops) {
    Show({"cine", "a0"});
    // Taken before the index moves out of the list, since the pane then has no image to ask for
    // the flag.
    TDicomImage* image = pane->Image();
    pane->SetCineEnabled(true);
    pane->SetDatasetIndex(5);
    EXPECT_FALSE(pane->IsCineRunning());
    EXPECT_FALSE(image->CinePlaying);

    // stepped to another image while it runs: the flag goes along, and off with the stop
    Show({"cine", "cine"});
    TDicomImage* first = pane->Image();
    pane->SetCineEnabled(true);
    pane->SetDatasetIndex(1);
    EXPECT_TRUE(pane->IsCineRunning());
    EXPECT_FALSE(first->CinePlaying);
    EXPECT_TRUE(pane->Image()->CinePlaying);
    pane->SetCineEnabled(false);
    EXPECT_FALSE(pane->Image()->CinePlaying);

    // another list, or none, stops it too
    for (const bool none : {false, true}) {
        Show({"cine"});
        TDicomImage* shown = pane->Image();
        pane->SetCineEnabled(true);
        TDicomDatasets other;
        pane->SetDicomDatasets(none ? nullptr : &other);
        EXPECT_FALSE(pane->IsCineRunning()) << none;
        EXPECT_FALSE(shown->CinePlaying) << none;
        pane->SetDicomDatasets(nullptr);
    }

    Show({"a0", "a1"});
    pane->SetCineEnabled(true);
    // Cleared while the pane is still attached and cine is running. The tick and paint that follow
    // must cope with a pane that has nothing to show.
    list->Clear();
    EXPECT_FALSE(pane->IsCineRunning());
    pane->CineTimer().Tick();
    pane->PaintWindow();
}

// Oracle: the pane's invariants after every step of a seeded walk of keys, tools and
// presses, double-clicks, drawing, magnifier and probe, cine, sizes, indexes, sorts and
// removals: a shown pane holds the list's data set at its index, cine runs only over an
// image, the pointer is back once the mouse is released and has left.
TEST_F(PaneKeysCineTest, SeededWalkKeepsTheInvariants) {
    Show({"cine", "a0", "a1", "b0", "multi"});
    // Text prompts met on the walk are answered from this stock: 4000 answers for 1500 steps, each
    // 300 characters long to strain whatever has to hold or draw them.
    ui.InputAnswers.assign(4000, std::optional<std::string>(std::string(300, 'x')));
    // With a fixed seed the generator gives the same numbers on every run. The remainder is used
    // because the results of the standard distributions differ between library implementations.
    // The argument of pick must be above zero; it gives 0 to n - 1.
    std::mt19937 rng(1221u);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const TKeyCode keys[] = {VK_RETURN, VK_SPACE,  VK_DELETE, VK_OEM_COMMA, VK_OEM_PERIOD,
                             VK_LEFT,   VK_RIGHT,  VK_UP,     VK_DOWN,      VK_NEXT};
    const TMouseButton buttons[] = {mbLeft, mbRight, mbMiddle};
    const TShiftState shifts[] = {0, ssCtrl, ssAlt, ssShift};
    for (int step = 0; step < 1500; ++step) {
        const int op = pick(12);
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
        const int w = pane->Width(), h = pane->Height();
        // Points reach 20 pixels beyond each edge: for a width of 200, x runs from -20 to 219.
        const int x = pick(w + 40) - 20, y = pick(h + 40) - 20;
        switch (op) {
        case 0: case 1: {
            TKeyCode key = keys[pick(int(std::size(keys)))];
            pane->KeyDown(key, shifts[pick(4)]);
            break;
        }
        case 2:
            pane->SetLeftMouseInteract(TMouseInteract(pick(17)));
            pane->SetRightMouseInteract(TMouseInteract(pick(17)));
            if (pick(3) == 0) pane->SetDrawKind(TDrawObjectKind(pick(28)));
            break;
        case 3: case 4: {
            const TMouseButton b = buttons[pick(3)];
            const TShiftState s = shifts[pick(4)];
            pane->MouseDown(b, s, x, y);
            // Zero to three moves, so some passes are plain clicks. The moves carry the held
            // button in their shift state, and the paint after them catches the gesture half done.
            for (int i = pick(4); i > 0; --i)
                pane->MouseMove(s | (b == mbLeft ? ssLeft : b == mbRight ? ssRight : ssMiddle), pick(w + 40) - 20,
                                pick(h + 40) - 20);
            pane->PaintWindow();
            pane->MouseUp(b, s, x + pick(30), y + pick(30));
            break;
        }
        case 5: pane->DblClick(); break;
        case 6:
            if (pick(2)) pane->ShowMagnifier(x, y);
            else pane->ShowProbeValue(x, y);
            break;
        case 7:
            // Gives -1 to 9, one step beyond the valid indexes at either end. The tick below comes
            // even when cine is off.
            pane->SetCineSpeed(pick(11) - 1);
            pane->SetCineReverse(pick(2));
            if (pick(3) == 0) pane->SetCineEnabled(!pane->IsCineRunning());
            pane->CineTimer().Tick();
            break;
        // Each side has a one in four chance of being 0 to 11 pixels, which includes panes of no
        // area; otherwise the width is 50 to 349 and the height 50 to 249.
        case 8: pane->SetBounds(0, 0, pick(4) == 0 ? pick(12) : 50 + pick(300), pick(4) == 0 ? pick(12) : 50 + pick(200)); break;
        // Gives -1 to count + 1, so with five data sets -1, 5 and 6 lie outside the list.
        case 9: pane->SetDatasetIndex(pick(list->GetCount() + 3) - 1); break;
        case 10:
            // Half the time the list is sorted. Otherwise it loses an entry while it has more than
            // three and gains one when it has not, so it never falls below three. Each of these
            // can change what lies at the shown index.
            if (pick(2)) list->SortBy(pick(2) ? soSliceLocationDescending : soInstanceNumber);
            else if (list->GetCount() > 3) list->Delete(pick(list->GetCount()));
            else list->AddFromFile(Dir->File(pick(2) ? "multi.dcm" : "b1.dcm"));
            break;
        case 11:
            pane->MouseLeave();
            pane->MouseEnter();
            pane->PaintWindow();
            break;
        }
        // No attributes means the pane shows nothing, as after an index outside the list, and the
        // index is then left unchecked.
        if (TDicomAttributes* a = pane->GetAttributes()) {
            ASSERT_EQ(pane->DicomDatasets(), list.get());
            ASSERT_GE(pane->DatasetIndex(), 0);
            ASSERT_LT(pane->DatasetIndex(), list->GetCount());
            // Compares addresses, so a pane that kept its old data set after a sort or removal
            // fails even if the contents look alike.
            ASSERT_EQ(a, list->GetItem(pane->DatasetIndex())->Attributes.get());
        }
        ASSERT_TRUE(!pane->IsCineRunning() || pane->Image());
    }
    // The walk can end with the magnifier or probe shown and no release after it, so the release
    // and the leave are sent here before the pointer is checked.
    pane->MouseUp(mbLeft, 0, 1, 1);
    pane->MouseLeave();
    EXPECT_NE(pane->Cursor(), crNone);
}

} // namespace
} // namespace vistrel
