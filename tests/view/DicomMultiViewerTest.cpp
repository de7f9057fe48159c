// The pane grid: layout and filling, keys, synchronisation, reorders and freed lists.
// Files: make_grid_files.py (series A: a0..a5, series B: b0..b3, a 3-frame image).
#include <gtest/gtest.h>

#include <limits>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_SortOrder.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/ThumbnailDrag.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Steps as the pane's own NextImage and PriorImage do.
class TStepPane : public TCustomDicomImage {
public:
    void NextImage() override {
        if (FDicomDatasets && FDatasetIndex >= 0 && FDatasetIndex < FDicomDatasets->GetCount() - 1) {
            SetDatasetIndex(FDatasetIndex + 1);
            Fire(OnDatasetChanged, this);
        }
    }
    void PriorImage() override {
        if (FDicomDatasets && FDatasetIndex > 0) {
            SetDatasetIndex(FDatasetIndex - 1);
            Fire(OnDatasetChanged, this);
        }
    }
};

// Keeps the pictures put on the clipboard.
class TClipboardUi : public TScriptedUiServices {
public:
    void CopyPictureToClipboard(const TPlmBitmap32& picture) override {
        TScriptedUiServices::CopyPictureToClipboard(picture);
        Pictures.push_back(picture);
    }
    std::vector<TPlmBitmap32> Pictures;
};

// A strip as the drop side sees it.
class TFakeStrip : public TObject, public TThumbnailDragSource {
public:
    TThumbnailDragItem Item;
    TThumbnailDragItem DraggedThumbnail() override { return Item; }
};

const char* const SeriesA = "1.2.826.0.1.3680043.8.498.10";
const char* const SeriesB = "1.2.826.0.1.3680043.8.498.20";

class GridTest : public ::testing::Test {
protected:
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

    void SetUp() override { LoadViewCursors(); }

    // A grid of rows x columns over the first `count` files of a0..a5, b0..b3 (then multi).
    void Make(int w, int h, int rows, int columns, int count) {
        static const char* names[] = {"a0", "a1", "a2", "a3", "a4", "a5", "b0", "b1", "b2", "b3", "multi"};
        list = std::make_unique<TDicomDatasets>();
        for (int i = 0; i < count; ++i) list->AddFromFile(Dir->File(std::string(names[i]) + ".dcm"));
        grid = std::make_unique<TDicomMultiViewer>();
        grid->OnCreateDicomViewItem = [](TObject*, int, int, std::unique_ptr<TCustomDicomImage>& item) {
            item = std::make_unique<TStepPane>();
        };
        grid->SetBounds(0, 0, w, h);
        grid->SetGrid(rows, columns);
        grid->SetDicomDatasets(list.get());
    }
    // Locks pane i as its lock box does.
    void Lock(int i) {
        TCustomDicomImage* p = grid->GetView(i);
        p->SetLocked(true);
        p->OnDicomImageLock(p, true);
    }
    std::vector<int> Shown() const {
        std::vector<int> r;
        for (int i = 0; i < grid->GetViewCount(); ++i)
            r.push_back(grid->GetView(i)->GetAttributes() ? grid->GetView(i)->DatasetIndex() : -1);
        return r;
    }
    std::string Sop(TCustomDicomImage* p) const {
        return p && p->GetAttributes() ? p->GetAttributes()->GetString(0x0008, 0x0018) : std::string();
    }
    void Key(int pane, TKeyCode key, TShiftState shift = 0) { grid->GetView(pane)->KeyDown(key, shift); }

    static test::TTempDir* Dir;
    TClipboardUi ui;
    TUiServicesScope uiScope{ui};
    std::unique_ptr<TDicomDatasets> list;
    std::unique_ptr<TDicomMultiViewer> grid;
};

test::TTempDir* GridTest::Dir = nullptr;

// Oracle: the layout rule worked by hand — cell width (width - 16) div Columns with the
// scroll bar (more images than cells), else width div Columns and the grid shrunk to
// whole cells; cell height height div Rows; panes filled from CurrentImage, locked ones
// skipped, other series and the list's end empty (-1). A grid first laid out without a
// list keeps whole cells (315 wide for 3 columns).
TEST_F(GridTest, UpdateLayoutAndFilling) {
    struct Case {
        int w, h, rows, columns, count, locked;
        const char* series;
        int current;
        int cellW, cellH, gridW;
        bool bar;
        int barMin, barMax, barPos, barPage;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {216, 100, 2, 2, 10, -1, "", 0, 100, 50, 216, true, 0, 9, 0, 4, {0, 1, 2, 3}},
        {216, 100, 2, 2, 10, -1, "", 6, 100, 50, 216, true, 0, 9, 6, 4, {6, 7, 8, 9}},
        {216, 100, 2, 2, 10, -1, "", 8, 100, 50, 216, true, 0, 9, 8, 4, {8, 9, -1, -1}},
        {200, 100, 2, 2, 3, -1, "", 0, 100, 50, 200, false, 0, 0, 0, 1, {0, 1, 2, -1}},
        {203, 101, 2, 2, 3, -1, "", 0, 101, 50, 202, false, 0, 0, 0, 1, {0, 1, 2, -1}},
        {216, 100, 2, 2, 10, 1, "", 4, 100, 50, 216, true, 0, 9, 4, 4, {4, 1, 5, 6}},
        {216, 100, 2, 2, 10, -1, SeriesA, 4, 100, 50, 216, true, 0, 5, 4, 4, {4, 5, -1, -1}},
        {216, 100, 2, 2, 10, -1, SeriesB, 8, 108, 50, 216, false, 0, 0, 0, 1, {8, 9, -1, -1}},
        {315, 90, 3, 3, 10, 4, "", 2, 99, 30, 315, true, 0, 9, 2, 9, {2, 3, 4, 5, 1, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.rows << "x" << c.columns << " n=" << c.count
                                        << " lock=" << c.locked << " cur=" << c.current);
        Make(c.w, c.h, c.rows, c.columns, c.count);
        if (c.locked >= 0) {
            grid->SetCurrentImage(1 - c.locked >= 0 ? 1 - c.locked : 0);
            // the pane to lock shows data set 1
            grid->GetView(c.locked)->SetDatasetIndex(1);
            Lock(c.locked);
        }
        grid->SetSeriesUID(c.series);
        grid->SetCurrentImage(c.current);
        grid->Update();
        ASSERT_EQ(grid->GetViewCount(), c.rows * c.columns);
        EXPECT_EQ(grid->GetView(0)->Width(), c.cellW);
        EXPECT_EQ(grid->GetView(0)->Height(), c.cellH);
        const int last = c.rows * c.columns - 1;
        EXPECT_EQ(grid->GetView(last)->Left(), (c.columns - 1) * c.cellW);
        EXPECT_EQ(grid->GetView(last)->Top(), (c.rows - 1) * c.cellH);
        EXPECT_EQ(grid->Width(), c.gridW);
        const TGridScrollBar& bar = grid->ScrollBar();
        EXPECT_FALSE(bar.Enabled);
        EXPECT_EQ(bar.Visible, c.bar);
        if (c.bar) {
            EXPECT_EQ(bar.Left, c.w - 16);
            EXPECT_EQ(bar.Height, c.h);
            EXPECT_EQ(bar.Min, c.barMin);
            EXPECT_EQ(bar.Max, c.barMax);
            EXPECT_EQ(bar.Position, c.barPos);
            EXPECT_EQ(bar.PageSize, c.barPage);
        }
        EXPECT_EQ(Shown(), c.shown);
        for (int i = 0; i < grid->GetViewCount(); ++i) EXPECT_EQ(grid->GetView(i)->Active(), false);
    }
}

TEST_F(GridTest, SeriesLimitRefusesAnotherSeriesAndCellsUnderAPixelLayOutNothing) {
    Make(216, 100, 2, 2, 10);
    grid->SetSeriesUID(SeriesA);
    grid->SetCurrentImage(2);
    grid->SetCurrentImage(7);
    EXPECT_EQ(grid->GetCurrentImage(), 2);
    EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 4, 5}));
    // a grid narrower than the scroll bar plus a pixel a column, or lower than its rows
    for (TPoint size : {TPoint{17, 100}, TPoint{100, 3}}) {
        grid = std::make_unique<TDicomMultiViewer>();
        grid->SetGrid(4, 2);
        grid->SetDicomDatasets(list.get());
        grid->SetBounds(0, 0, size.X, size.Y);
        EXPECT_EQ(grid->GetViewCount(), 0);
    }
    EXPECT_THROW(grid->GetActiveView(), Exception);
    try {
        grid->GetActiveView();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "The Series have not active view");
    }
}

// Oracle: the key tables worked by hand over 10 data sets in a 2 x 2 grid.
TEST_F(GridTest, KeysOfAnUnlockedPane) {
    struct Case {
        TKeyCode key;
        TShiftState shift;
        int locked, start, expected;
    };
    const Case cases[] = {
        {VK_NEXT, 0, 1, 0, 3},          // 3 of 4 panes free
        {VK_PRIOR, 0, 1, 4, 1},
        {VK_NEXT, 0, -1, 0, 4},
        {VK_NEXT, 0, -1, 6, 6},         // not below Count - cells - 1
        {VK_PRIOR, 0, -1, 3, 3},        // not from below a page
        {VK_HOME, 0, -1, 5, 0},
        {VK_END, 0, -1, 2, 9},
        {VK_UP, 0, -1, 3, 2},
        {VK_UP, 0, -1, 0, 0},
        {VK_DOWN, 0, -1, 3, 4},
        {VK_DOWN, 0, -1, 9, 9},
        {TKeyCode(VK_NUMPAD0 + 7), 0, -1, 2, 7},
        {VK_NEXT, ssCtrl, -1, 0, 0},
        {VK_DOWN, ssShift, -1, 0, 0},
        {VK_NUMPAD0, ssAlt, -1, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " shift " << c.shift << " from " << c.start);
        Make(216, 100, 2, 2, 10);
        if (c.locked >= 0) Lock(c.locked);
        grid->SetCurrentImage(c.start);
        int keyEvents = 0;
        grid->OnViewKeyDown = [&](TObject*, TKeyCode&, TShiftState) { ++keyEvents; };
        Key(0, c.key, c.shift);
        EXPECT_EQ(grid->GetCurrentImage(), c.expected);
        EXPECT_EQ(keyEvents, c.shift ? 0 : 1);
    }
}

// A key on a pane of a grid: the pane's own handling first (its key table), then the
// grid's (which stays out while a modifier is held). Oracle: both key tables by hand;
// panes show 8, 9, 10 (the 3-frame image) and nothing.
TEST_F(GridTest, PaneKeysAndGridKeysTogether) {
    struct Case {
        int pane;
        TKeyCode key;
        TShiftState shift;
        int current;       // the grid's CurrentImage afterwards
        int dWidth, dCentre;  // the pane's window
        double dScale;
        bool cine, locked;
        int frame;         // of the 3-frame image
    };
    const Case cases[] = {
        {0, VK_DOWN, 0, 9, 0, 0, 0, false, false, 0},      // the grid steps, the pane only refreshed
        {0, VK_DOWN, ssCtrl, 8, 0, 3, 0, false, false, 0}, // the pane's window, the grid stays out
        {0, VK_UP, ssAlt, 8, 0, -1, 0, false, false, 0},
        {0, VK_LEFT, ssCtrl, 8, 3, 0, 0, false, false, 0},
        {0, VK_OEM_PERIOD, 0, 8, 0, 0, 0.1, false, false, 0},  // the pane's zoom, no grid key
        {0, VK_SPACE, 0, 8, 0, 0, 0, false, true, 0},      // the pane locks, the grid counts it
        {2, VK_RETURN, 0, 8, 0, 0, 0, true, false, 0},     // cine of the 3-frame image
        {2, VK_LEFT, 0, 8, 0, 0, 0, false, false, 2},      // the grid steps its frames
        {2, VK_LEFT, ssCtrl, 8, 3, 0, 0, false, false, 0}, // the pane's window, no frame step
        {0, VK_PRIOR, ssShift, 8, 0, 0, 0, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pane " << c.pane << " key " << c.key << " shift " << c.shift);
        Make(216, 100, 2, 2, 11);
        grid->SetCurrentImage(8);
        std::vector<int> lockCounts;
        grid->OnDicomLockChange = [&](TObject* s, int count) {
            EXPECT_EQ(s, grid.get());
            lockCounts.push_back(count);
        };
        TCustomDicomImage& pane = *grid->GetView(c.pane);
        TDicomImage& image = *pane.Image();
        const int w = image.WindowWidth, l = image.WindowCenter;
        const double scale = pane.Scale();
        Key(c.pane, c.key, c.shift);
        EXPECT_EQ(grid->GetCurrentImage(), c.current);
        TDicomImage& shown = *grid->GetView(c.pane)->Image();
        if (&shown == &image) {
            EXPECT_EQ(image.WindowWidth - w, c.dWidth);
            EXPECT_EQ(image.WindowCenter - l, c.dCentre);
            EXPECT_NEAR(pane.Scale() - scale, c.dScale, 1e-5);
        }
        EXPECT_EQ(pane.IsCineRunning(), c.cine);
        EXPECT_EQ(pane.Locked(), c.locked);
        EXPECT_EQ(grid->LockCount(), c.locked ? 1 : 0);
        EXPECT_EQ(lockCounts, c.locked ? std::vector<int>{1} : std::vector<int>{});
        if (c.current == 8) {
            EXPECT_EQ(GetCurrentFrame(*grid->GetView(2)->Image()), c.frame);
        }
        pane.SetCineEnabled(false);
    }
}

// The automatic window of an extreme rescale sits at the ends of the int range: the
// window keys keep it there (and the sanitized tree sees no overflow).
TEST_F(GridTest, WindowKeysAtTheEndsOfTheRangeSaturate) {
    constexpr int intMax = std::numeric_limits<int>::max(), intMin = std::numeric_limits<int>::min();
    const struct {
        TKeyCode Key;
        int Width, Centre;        // before
        int WantWidth, WantCentre;  // after Ctrl and the key: steps of 3
    } cases[] = {
        {VK_LEFT, intMax, 0, intMax, 0},
        {VK_RIGHT, intMax, 0, intMax - 3, 0},
        {VK_UP, 100, intMin, 100, intMin},
        {VK_DOWN, 100, intMax, 100, intMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.Key);
        Make(216, 100, 2, 2, 11);
        TDicomImage& image = *grid->GetView(0)->Image();
        image.SetWindowWidth(c.Width);
        image.SetWindowCenter(c.Centre);
        Key(0, c.Key, ssCtrl);
        EXPECT_EQ(image.WindowWidth, c.WantWidth);
        EXPECT_EQ(image.WindowCenter, c.WantCentre);
    }
}

TEST_F(GridTest, LeftAndRightStepFramesOfAMultiFrameImage) {
    Make(216, 100, 2, 2, 11);
    grid->SetCurrentImage(10);
    std::vector<std::pair<TObject*, int>> cine;
    grid->OnImageCineTo = [&](TObject* s, int f) { cine.push_back({s, f}); };
    TDicomImage& image = *grid->GetView(0)->Image();
    ASSERT_EQ(image.GetFrameCount(), 3);
    Key(0, VK_RIGHT);
    EXPECT_EQ(GetCurrentFrame(image), 1);
    Key(0, VK_LEFT);
    Key(0, VK_LEFT);
    EXPECT_EQ(GetCurrentFrame(image), 2);
    const std::vector<std::pair<TObject*, int>> expected = {{grid.get(), 1}, {grid.get(), 0}, {grid.get(), 2}};
    EXPECT_EQ(cine, expected);
    EXPECT_EQ(grid->GetCurrentImage(), 10);
}

// Oracle: the locked-pane table by hand; series A is 0..5, B 6..9.
TEST_F(GridTest, KeysOfALockedPane) {
    struct Case {
        TKeyCode key;
        int from;
        const char* series;
        int expected;  // the locked pane's index afterwards
    };
    const Case cases[] = {
        {'B', 4, "", 3},      {'N', 4, "", 5},      {'N', 9, "", 9},       {'S', 3, "", 6},
        {'S', 8, "", -1},     {VK_UP, 4, SeriesA, 3}, {VK_UP, 6, SeriesB, 6}, {VK_DOWN, 5, SeriesA, 5},
        {VK_DOWN, 7, SeriesB, 8}, {VK_UP, 4, "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from << " series " << c.series);
        Make(216, 100, 2, 2, 10);
        grid->SetCurrentImage(c.from >= 6 ? 6 : 0);
        grid->SetSeriesUID(c.series);
        grid->GetView(1)->SetDatasetIndex(c.from);
        Lock(1);
        Key(1, c.key);
        EXPECT_EQ(grid->GetView(1)->DatasetIndex(), c.expected);
        // emptied by S, it is unlocked too: an empty pane has no lock box or Space
        EXPECT_EQ(grid->GetView(1)->Locked(), c.expected >= 0);
        EXPECT_EQ(grid->LockCount(), c.expected >= 0 ? 1 : 0);
    }
}

TEST_F(GridTest, ALockedPaneWhoseDataSetLeavesTheListIsUnlocked) {
    Make(216, 100, 2, 2, 10);
    grid->GetView(1)->SetDatasetIndex(4);
    Lock(1);
    std::vector<int> counts;
    grid->OnDicomLockChange = [&](TObject*, int count) { counts.push_back(count); };
    list->Delete(4);
    EXPECT_FALSE(grid->GetView(1)->Locked());
    EXPECT_EQ(grid->LockCount(), 0);
    EXPECT_EQ(counts, std::vector<int>{0});
    grid->SetGrid(1, 3);
    EXPECT_EQ(grid->GetViewCount(), 3);
}

TEST_F(GridTest, LockedPaneHandsOverItsViewToTheNeighbour) {
    Make(216, 100, 2, 2, 10);
    TCustomDicomImage& locked = *grid->GetView(1);
    locked.SetDatasetIndex(4);
    Lock(1);
    TDicomImage& mine = *locked.Image();
    mine.SetWindowWidth(321);
    mine.SetWindowCenter(123);
    SetFlipHorizontal(mine, true);
    SetRotation(mine, 1);
    locked.RefreshImage();
    std::vector<TObject*> changed;
    grid->OnDatasetChanged = [&](TObject* s) { changed.push_back(s); };
    Key(1, VK_LEFT);
    TCustomDicomImage& left = *grid->GetView(0);
    EXPECT_EQ(left.DatasetIndex(), 3);
    EXPECT_EQ(left.Image()->WindowWidth, 321);
    EXPECT_EQ(left.Image()->WindowCenter, 123);
    EXPECT_TRUE(left.Image()->FlipHorizontal);
    EXPECT_EQ(left.Image()->Rotation, 1);
    EXPECT_FLOAT_EQ(left.Scale(), locked.Scale());  // same cell heights
    EXPECT_TRUE(left.Active());
    EXPECT_TRUE(left.Hover());
    EXPECT_EQ(&grid->GetActiveView(), &left);
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front(), &left);
    // the last pane's right neighbour is the first
    Key(1, VK_RIGHT);
    EXPECT_EQ(grid->GetView(2)->DatasetIndex(), 5);
}

// Oracle: the target rule by hand over 10 data sets; reached = window width 77 afterwards.
TEST_F(GridTest, WindowLevelSynchronisationTargets) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        bool all, multi, senderLocked;
        std::vector<int> reached;
        std::vector<int> mr = {};  // of another modality (the sender is CT)
    };
    const Case cases[] = {
        {"selected sender, another selected", {0, 2, 7}, true, true, false, {2, 7}},
        {"nothing selected, all", {}, true, true, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"one other selected: equal flags", {5}, true, true, false, {1, 2, 3, 4, 6, 7, 8, 9}},
        {"series only", {}, false, true, false, {1, 2, 3, 4, 5}},
        {"both off", {}, false, false, false, {}},
        {"locked sender", {}, true, true, true, {}},
        {"all: other modalities keep their window", {}, true, true, false, {1, 2, 4, 5, 6, 7, 9}, {3, 8}},
        {"selected: the same", {0, 2, 7}, true, true, false, {2}, {7}},
        {"series only: the same", {}, false, true, false, {1, 2, 4, 5}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(216, 100, 2, 2, 10);
        for (int i : c.selected) list->GetItem(i)->Attributes->SetImageIsSelected0(true);
        for (int i : c.mr) list->GetItem(i)->Attributes->SetString(0x0008, 0x0060, "MR");
        grid->UpdateAllImageProperty = c.all;
        grid->SetCanMultiSelect(c.multi);
        TCustomDicomImage& sender = *grid->GetView(0);
        if (c.senderLocked) Lock(0);
        int events = 0;
        grid->OnImageWinLevelChange = [&](TObject* s, int w, int l) {
            ++events;
            EXPECT_EQ(s, &sender);
            EXPECT_EQ(w, 77);
            EXPECT_EQ(l, 33);
        };
        sender.OnImageWinLevelChange(&sender, 77, 33);
        std::vector<int> reached;
        for (int i = 1; i < 10; ++i)
            if (list->GetItem(i)->Attributes->ImageData()->WindowWidth == 77) reached.push_back(i);
        EXPECT_EQ(reached, c.reached);
        EXPECT_EQ(events, c.senderLocked ? 0 : 1);
    }
}

TEST_F(GridTest, ZoomAndPanFollowTheActivePane) {
    Make(216, 100, 2, 2, 6);
    // zoom and pan reach every modality
    list->GetItem(4)->Attributes->SetString(0x0008, 0x0060, "MR");
    TCustomDicomImage& sender = *grid->GetView(0);
    sender.MouseDown(mbLeft, 0, 50, 30);
    sender.MouseUp(mbLeft, 0, 50, 30);
    ASSERT_EQ(&grid->GetActiveView(), &sender);
    SetZoom(*sender.Image(), 2.0);
    SetPanX(*sender.Image(), 3.0);
    SetPanY(*sender.Image(), -2.0);
    double zoomSeen = 0;
    grid->OnImageZoomChange = [&](TObject*, double z) { zoomSeen = z; };
    sender.OnImageZoomChange(&sender, 2.5);
    EXPECT_EQ(zoomSeen, 2.5);
    for (int i = 1; i < 6; ++i) {
        TDicomImage& image = *list->GetItem(i)->Attributes->ImageData();
        EXPECT_DOUBLE_EQ(image.Zoom, 2.0);
        EXPECT_DOUBLE_EQ(image.PanX, 3.0);
        EXPECT_DOUBLE_EQ(image.PanY, -2.0);
    }
}

// A pan reaches only the images shown at the zoom it was made at: after the menu's 200 %
// on one image and a pan there, the next image is shown fitted and centred, an image at
// 200 % takes the pan.
TEST_F(GridTest, APanReachesOnlyTheImagesAtItsZoom) {
    Make(216, 100, 1, 1, 6);
    TCustomDicomImage& pane = *grid->GetView(0);
    pane.MouseDown(mbLeft, 0, 50, 30);
    pane.MouseUp(mbLeft, 0, 50, 30);
    auto image = [&](int i) -> TDicomImage& { return *list->GetItem(i)->Attributes->ImageData(); };
    SetZoom(image(0), 2.0);
    SetZoom(image(2), 2.0);
    SetPanX(image(0), 300.0);
    SetPanY(image(0), -250.0);
    pane.OnImageScrollChange(&pane, 40, -30);
    for (int i = 1; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(image(i).PanX, i == 2 ? 300.0 : 0.0);
        EXPECT_DOUBLE_EQ(image(i).PanY, i == 2 ? -250.0 : 0.0);
    }
    Key(0, VK_DOWN);
    ASSERT_EQ(pane.DatasetIndex(), 1);
    pane.PaintWindow();
    const TRect r = pane.GetBitmapRect();
    EXPECT_EQ(r.Left, (pane.ClientWidth() - r.Width()) / 2);
    EXPECT_EQ(r.Top, (pane.ClientHeight() - r.Height()) / 2);
}

TEST_F(GridTest, CtrlPressInTheCornerTogglesEveryDataSet) {
    Make(216, 100, 2, 2, 10);
    list->GetItem(8)->Attributes->SetImageIsSelected0(true);
    std::vector<TObject*> selected;
    grid->OnViewSelected = [&](TObject* s) { selected.push_back(s); };
    TCustomDicomImage& pane = *grid->GetView(2);
    pane.MouseDown(mbLeft, ssCtrl, 31, 31);
    pane.MouseUp(mbLeft, ssCtrl, 31, 31);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(list->GetItem(i)->Attributes->GetImageIsSelected0(), i != 8) << i;
    EXPECT_EQ(selected, std::vector<TObject*>{&pane});
    EXPECT_TRUE(pane.Active());
    // outside the box nothing toggles
    pane.MouseDown(mbLeft, ssCtrl, 32, 5);
    pane.MouseUp(mbLeft, ssCtrl, 32, 5);
    EXPECT_TRUE(list->GetItem(0)->Attributes->GetImageIsSelected0());
    // rows stay while a pane is locked
    Lock(3);
    grid->SetRows(1);
    grid->SetGrid(3, 3);
    EXPECT_EQ(grid->Rows(), 2);
    EXPECT_EQ(grid->GetViewCount(), 4);
}

TEST_F(GridTest, WheelAndReferenceLineClick) {
    Make(216, 100, 2, 2, 10);
    TCustomDicomImage& pane = *grid->GetView(0);
    pane.MouseDown(mbLeft, 0, 5, 5);
    pane.MouseUp(mbLeft, 0, 5, 5);
    grid->SetCurrentImage(3);
    pane.MouseWheel(0, -WHEEL_DELTA, {});
    EXPECT_EQ(grid->GetCurrentImage(), 4);
    pane.MouseWheel(0, WHEEL_DELTA, {});
    pane.MouseWheel(0, WHEEL_DELTA, {});
    EXPECT_EQ(grid->GetCurrentImage(), 2);
    // a locked active pane steps alone inside the limited series
    grid->SetSeriesUID(SeriesA);
    TCustomDicomImage& locked = *grid->GetView(1);
    locked.SetDatasetIndex(5);
    Lock(1);
    locked.MouseDown(mbLeft, 0, 50, 30);
    locked.MouseUp(mbLeft, 0, 50, 30);
    ASSERT_EQ(&grid->GetActiveView(), &locked);
    locked.MouseWheel(0, -WHEEL_DELTA, {});
    EXPECT_EQ(locked.DatasetIndex(), 5);  // 6 is of series B
    locked.MouseWheel(0, WHEEL_DELTA, {});
    EXPECT_EQ(locked.DatasetIndex(), 4);
    EXPECT_EQ(grid->ScrollBar().Position, 4);
    EXPECT_EQ(grid->GetCurrentImage(), 2);

    // reference lines: raised by the grid with a limit, else the next pane shows the index
    std::vector<std::pair<TObject*, int>> clicks;
    grid->OnTopoLineClick = [&](TObject* s, int i) { clicks.push_back({s, i}); };
    pane.OnTopoLineClick(&pane, 7);
    EXPECT_EQ(clicks, (std::vector<std::pair<TObject*, int>>{{grid.get(), 7}}));
    Make(216, 100, 2, 2, 10);
    grid->SetSeriesLimitOn(false);
    grid->OnTopoLineClick = [&](TObject* s, int i) { clicks.push_back({s, i}); };
    grid->GetView(0)->OnTopoLineClick(grid->GetView(0), 7);
    EXPECT_EQ(clicks.size(), 1u);
    EXPECT_EQ(grid->GetView(1)->DatasetIndex(), 7);
}

// Home and End page to the ends of what the grid shows, also while every image fits and
// the scroll bar is hidden with the range of an earlier list or series.
TEST_F(GridTest, HomeAndEndReachTheEndsOfTheShownSeries) {
    Make(216, 100, 2, 2, 10);
    ASSERT_TRUE(grid->ScrollBar().Visible);
    grid->SetSeriesUID(SeriesB);
    grid->SetCurrentImage(7);
    grid->Update();
    ASSERT_FALSE(grid->ScrollBar().Visible);
    Key(0, VK_HOME);
    EXPECT_EQ(grid->GetCurrentImage(), 6);
    EXPECT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));
    Key(0, VK_END);
    EXPECT_EQ(grid->GetCurrentImage(), 9);
    Key(0, VK_HOME);
    EXPECT_EQ(grid->GetCurrentImage(), 6);
    // without a limit: the whole list
    grid->SetSeriesUID("");
    Key(0, VK_END);
    EXPECT_EQ(grid->GetCurrentImage(), 9);
    Key(0, VK_HOME);
    EXPECT_EQ(grid->GetCurrentImage(), 0);
}

// A cine over a single-frame series moves the pane alone; the grid follows the image on
// screen (CurrentImage, scroll bar), the wheel steps from it after the stop, and the
// other panes line up with the cine pane when it stops.
TEST_F(GridTest, TheGridFollowsTheCineDuringAndAfterIt) {
    const struct {
        int rows, columns, cinePane, start, ticks;
        int current;                // during the cine and after the stop
        std::vector<int> shown;     // after the stop
    } cases[] = {
        {1, 1, 0, 1, 3, 4, {4}},
        {2, 1, 1, 0, 2, 2, {2, 3}},  // the pane above shows the image before the cine's
        {1, 1, 0, 4, 3, 1, {1}},     // wraps to the series' first image (series A: 0..5)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.columns << " from " << c.start);
        Make(216, 200, c.rows, c.columns, 10);
        grid->SetCurrentImage(c.start);
        TCustomDicomImage& pane = *grid->GetView(c.cinePane);
        pane.SetCineEnabled(true);
        for (int i = 0; i < c.ticks; ++i) pane.CineTimer().Tick();
        EXPECT_EQ(grid->GetCurrentImage(), c.current);
        EXPECT_EQ(grid->ScrollBar().Position, c.current);
        pane.SetCineEnabled(false);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(grid->ScrollBar().Position, c.current);
        // one wheel step back shows the image before the one the cine stopped on
        pane.MouseDown(mbLeft, 0, 5, 5);
        pane.MouseUp(mbLeft, 0, 5, 5);
        pane.MouseWheel(0, WHEEL_DELTA, {});
        EXPECT_EQ(grid->GetCurrentImage(), c.current - 1);
        EXPECT_EQ(grid->ScrollBar().Position, c.current - 1);
    }
}

// Oracle: the three-way rule by hand; series A is 0..5, B 6..9; the active pane shows 0.
TEST_F(GridTest, LookupTableTargets) {
    struct Case {
        const char* name;
        std::vector<int> selected;
        bool activeLocked, all, multi;
        const char* series;
        std::vector<int> loaded;
    };
    const Case cases[] = {
        {"selected ones", {3, 7}, true, true, true, "", {3, 7}},
        {"locked active pane", {}, true, true, true, "", {0}},
        {"every image", {}, false, true, true, "", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"the grid's series", {}, false, false, true, SeriesB, {6, 7, 8, 9}},
        {"none", {}, false, false, false, SeriesB, {}},
    };
    TMemoryStream table;
    std::vector<uint8_t> bytes(768);
    for (int i = 0; i < 768; ++i) bytes[size_t(i)] = uint8_t(255 - i % 256);
    table.Write(bytes.data(), 768);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(216, 100, 2, 2, 10);
        for (int i : c.selected) list->GetItem(i)->Attributes->SetImageIsSelected0(true);
        if (c.activeLocked) Lock(0);
        grid->UpdateAllImageProperty = c.all;
        grid->SetCanMultiSelect(c.multi);
        grid->SetSeriesUID(c.series);
        grid->LoadLookupTable(&table);
        std::vector<int> loaded;
        for (int i = 0; i < 10; ++i)
            if (list->GetItem(i)->Attributes->ImageData()->HasPalettes()) loaded.push_back(i);
        EXPECT_EQ(loaded, c.loaded);
    }
}

// Oracle: the edge rule by hand over a 2 x 2 grid of 100 x 50 cells (grid 200 x 100).
TEST_F(GridTest, EdgeIndexOfTheMouse) {
    struct Case {
        int pane, x, y, edge;
    };
    const Case cases[] = {
        {0, 50, 3, 0}, {0, 50, 7, 0}, {0, 50, 8, 4}, {2, 50, 47, 1}, {2, 50, 43, 1}, {0, 3, 20, 2},
        {1, 93, 20, 3}, {1, 97, 20, 3}, {1, 98, 20, 4}, {0, 2, 20, 4}, {3, 50, 20, 4}, {0, 5, 5, 0},
    };
    Make(200, 100, 2, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pane << " (" << c.x << "," << c.y << ")");
        int edge = -1;
        TObject* sender = nullptr;
        grid->OnShowToolbarOrView = [&](TObject* s, int e) {
            sender = s;
            edge = e;
        };
        grid->GetView(c.pane)->MouseMove(0, c.x, c.y);
        EXPECT_EQ(edge, c.edge);
        EXPECT_EQ(sender, grid->GetView(c.pane));
        EXPECT_EQ(grid->HoverView(), grid->GetView(c.pane));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(grid->GetView(i)->Hover(), i == c.pane);
    }
}

TEST_F(GridTest, PrintCopiesTheActivePanesImageBitmap) {
    Make(216, 100, 2, 2, 10);
    TCustomDicomImage& pane = *grid->GetView(1);
    pane.MouseDown(mbLeft, 0, 50, 30);
    pane.MouseUp(mbLeft, 0, 50, 30);
    pane.SetDrawKind(dkNone);
    pane.PaintWindow();
    Key(0, VK_SNAPSHOT);
    ASSERT_EQ(ui.Pictures.size(), 1u);
    // oracle: a pane of its own showing the same data set, its rendered bitmap
    TCustomDicomImage alone;
    alone.SetBounds(0, 0, 100, 50);
    alone.SetDicomDatasets(list.get());
    alone.SetDatasetIndex(1);
    EXPECT_EQ(test::FirstDifference(ui.Pictures[0], alone.Bitmap()), -1);
    EXPECT_EQ(ui.Pictures[0].Width(), 8);
}

// Print with no image to copy: a grid without a list, and a pane whose data set has no
// pixel data (pydicom's RT plan); nothing reaches the clipboard.
TEST_F(GridTest, PrintWithoutAnImageCopiesNothing) {
    grid = std::make_unique<TDicomMultiViewer>();
    grid->SetBounds(0, 0, 100, 100);
    grid->SetGrid(1, 1);
    ASSERT_EQ(grid->GetViewCount(), 1);
    Key(0, VK_SNAPSHOT);
    list = std::make_unique<TDicomDatasets>();
    list->AddFromFile("/usr/lib/python3/dist-packages/pydicom/data/test_files/rtplan.dcm");
    ASSERT_EQ(list->GetCount(), 1);
    grid->SetDicomDatasets(list.get());
    TCustomDicomImage& pane = *grid->GetView(0);
    pane.MouseDown(mbLeft, 0, 50, 50);
    pane.MouseUp(mbLeft, 0, 50, 50);
    pane.PaintWindow();
    Key(0, VK_SNAPSHOT);
    EXPECT_TRUE(ui.Pictures.empty());
}

// Oracle: pydicom's slice locations sorted descending by hand (a5 .. a0).
TEST_F(GridTest, ReorderKeepsTheFirstAndTheLockedPanes) {
    Make(216, 100, 2, 2, 6);
    grid->SetCurrentImage(1);
    grid->GetView(1)->SetDatasetIndex(0);
    Lock(1);
    grid->SetCurrentImage(2);
    ASSERT_EQ(Shown(), (std::vector<int>{2, 0, 3, 4}));
    const std::string first = Sop(grid->GetView(0)), kept = Sop(grid->GetView(1));
    list->SortBy(soSliceLocationDescending);
    EXPECT_EQ(Sop(grid->GetView(0)), first);
    EXPECT_EQ(Sop(grid->GetView(1)), kept);
    EXPECT_EQ(grid->GetCurrentImage(), 3);
    EXPECT_EQ(Shown(), (std::vector<int>{3, 5, 4, 5}));
    EXPECT_EQ(Sop(grid->GetView(2)), "1.2.826.0.1.3680043.8.498.1.2");
    EXPECT_EQ(Sop(grid->GetView(3)), "1.2.826.0.1.3680043.8.498.1.1");
    // every pane's picture is that of its new data set
    for (int i : {0, 2, 3}) {
        TCustomDicomImage alone;
        alone.SetBounds(0, 0, 100, 50);
        alone.SetDicomDatasets(list.get());
        alone.SetDatasetIndex(grid->GetView(i)->DatasetIndex());
        EXPECT_EQ(test::FirstDifference(grid->GetView(i)->Bitmap(), alone.Bitmap()), -1) << i;
    }
    // a move: only OnDatasetChange, the panes follow
    int changes = 0;
    list->OnDatasetChange = [&](TObject*) { ++changes; };
    list->Move(list->GetItem(0), 6);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Sop(grid->GetView(0)), first);
    EXPECT_EQ(grid->GetCurrentImage(), 2);
}

// Oracle: the pane's acceptance rule by mode and source, by hand (mode 2: panes of the same
// grid only; a refusal is the pane's OnDragOver's to overturn).
TEST_F(GridTest, DragOverByModeAndSource) {
    enum Source { Strip, SameGrid, Itself, OtherGrid, FreePane, EmptyPane, Other, None };
    struct Case {
        int mode;
        Source source;
        bool accepted;
    };
    const Case cases[] = {
        {1, Strip, true},     {1, SameGrid, false},  {1, OtherGrid, false}, {1, Other, false},
        {2, Strip, false},    {2, SameGrid, true},   {2, Itself, true},     {2, OtherGrid, false},
        {2, FreePane, false}, {2, EmptyPane, false}, {0, Strip, false},     {0, SameGrid, true},
        {0, OtherGrid, true}, {0, FreePane, true},   {0, EmptyPane, false}, {7, OtherGrid, true},
        {7, Other, false},    {2, None, false},
    };
    Make(216, 100, 2, 2, 3);
    TDicomMultiViewer other;
    other.SetBounds(0, 0, 100, 100);
    other.SetDicomDatasets(list.get());
    TCustomDicomImage free;
    free.SetBounds(0, 0, 50, 50);
    free.SetDicomDatasets(list.get());
    free.SetDatasetIndex(0);
    TFakeStrip strip;
    TObject plain;
    TCustomDicomImage& target = *grid->GetView(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " source " << c.source);
        grid->SetDragMode(uint8_t(c.mode));
        TObject* source = c.source == Strip       ? static_cast<TObject*>(&strip)
                          : c.source == SameGrid  ? grid->GetView(1)
                          : c.source == Itself    ? &target
                          : c.source == OtherGrid ? other.GetView(0)
                          : c.source == FreePane  ? &free
                          : c.source == EmptyPane ? grid->GetView(3)
                          : c.source == Other     ? &plain
                                                  : nullptr;
        bool accept = !c.accepted;
        target.DragOver(source, 5, 6, accept);
        EXPECT_EQ(accept, c.accepted);
        // a refusal goes to OnDragOver, which sees accept preset True
        int asked = 0;
        target.OnDragOver = [&](TObject* sender, TObject* s, int x, int y, bool& a) {
            ++asked;
            EXPECT_EQ(sender, &target);
            EXPECT_EQ(s, source);
            EXPECT_EQ(x, 5);
            EXPECT_EQ(y, 6);
            EXPECT_TRUE(a);
            a = c.source == Other;
        };
        target.DragOver(source, 5, 6, accept);
        EXPECT_EQ(asked, c.accepted ? 0 : 1);
        EXPECT_EQ(accept, c.accepted || c.source == Other);
        target.OnDragOver = nullptr;
    }
    // the grid's own area: its OnDragOver alone decides
    bool accept = true;
    grid->DragOver(&strip, 1, 1, accept);
    EXPECT_FALSE(accept);
    grid->OnDragOver = [&](TObject* sender, TObject* s, int, int, bool& a) { a = sender == grid.get() && s == &strip; };
    grid->DragOver(&strip, 1, 1, accept);
    EXPECT_TRUE(accept);
}

// Oracle: the list order worked by hand (take the source out, insert at the target's index).
TEST_F(GridTest, DropsFromPanesAndStrips) {
    struct Case {
        int from, to;
        std::vector<std::string> order;  // instance numbers of series A
    };
    const Case cases[] = {
        {0, 2, {"2", "3", "1", "4", "5", "6"}},
        {3, 1, {"1", "4", "2", "3", "5", "6"}},
        {1, 0, {"2", "1", "3", "4", "5", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " onto " << c.to);
        Make(216, 100, 2, 2, 6);
        grid->SetDragMode(2);
        int changes = 0, modality = 0;
        list->OnDatasetChange = [&](TObject*) { ++changes; };
        list->OnModilityChange = [&](TObject*, const std::string&) { ++modality; };
        int dropped = 0;
        grid->GetView(c.to)->OnDragDrop = [&](TObject* sender, TObject* source, int, int) {
            EXPECT_EQ(sender, grid->GetView(c.to));
            EXPECT_EQ(source, grid->GetView(c.from));
            ++dropped;
        };
        // the pane's own drop hands it to the grid, then raises OnDragDrop
        grid->GetView(c.to)->DragDrop(grid->GetView(c.from), 3, 3);
        EXPECT_EQ(dropped, 1);
        std::vector<std::string> order;
        for (int i = 0; i < 6; ++i) order.push_back(list->GetItem(i)->Attributes->GetString(0x0020, 0x0013));
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(modality, 0);
        EXPECT_EQ(Shown(), (std::vector<int>{0, 1, 2, 3}));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(grid->GetView(i)->GetAttributes(), list->GetItem(i)->Attributes.get()) << i;
    }
    // a strip's series onto a grid of another list: the list, the series limit, its head
    Make(216, 100, 2, 2, 3);
    TDicomDatasets strips;
    for (const char* n : {"a0", "a1", "b0", "b1", "b2"}) strips.AddFromFile(Dir->File(std::string(n) + ".dcm"));
    TFakeStrip strip;
    strip.Item = {&strips, tkSeries, 1, strips.GetItem(2), 2};
    grid->GetView(3)->DragDrop(&strip, 0, 0);
    EXPECT_EQ(grid->DicomDatasets(), &strips);
    EXPECT_EQ(grid->SeriesUID(), SeriesB);
    EXPECT_EQ(grid->GetCurrentImage(), 2);
    EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 4, -1}));
    strip.Item = {&strips, tkDataset, 7, nullptr, -1};
    grid->GetView(0)->DragDrop(&strip, 0, 0);
    EXPECT_EQ(grid->GetCurrentImage(), 2);
    // a pane outside a grid shows the strip's data set
    TCustomDicomImage free;
    free.SetBounds(0, 0, 50, 50);
    int changed = 0;
    free.OnDatasetChanged = [&](TObject*) { ++changed; };
    strip.Item = {&strips, tkDataset, 1, strips.GetItem(1), 1};
    free.DragDrop(&strip, 0, 0);
    EXPECT_EQ(free.DicomDatasets(), &strips);
    EXPECT_EQ(free.DatasetIndex(), 1);
    EXPECT_EQ(changed, 1);
    // another free pane is not of a grid: nothing moves
    TCustomDicomImage other;
    other.SetBounds(0, 0, 50, 50);
    other.SetDicomDatasets(&strips);
    other.SetDatasetIndex(0);
    other.SetDragMode(0);
    free.SetDragMode(0);
    free.DragDrop(&other, 0, 0);
    EXPECT_EQ(strips.GetItem(0)->Attributes->GetString(0x0020, 0x0013), "1");
    EXPECT_EQ(free.DatasetIndex(), 1);
    grid.reset();
}

TEST_F(GridTest, SeriesStepsStateAndKeyImageMode) {
    Make(216, 100, 2, 2, 10);
    std::vector<std::pair<int, int>> moves;
    grid->OnCurrentImageTo = [&](TObject*, int from, int to) { moves.push_back({from, to}); };
    grid->NextSeries();
    EXPECT_EQ(grid->SeriesUID(), SeriesB);
    EXPECT_EQ(grid->GetCurrentImage(), 6);
    grid->NextSeries();  // no third series
    EXPECT_EQ(grid->GetCurrentImage(), 6);
    grid->SaveState();
    grid->PriorSeries();
    EXPECT_EQ(grid->SeriesUID(), SeriesA);
    EXPECT_EQ(grid->GetCurrentImage(), 0);
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{0, 6}, {6, 0}}));
    grid->SetKeyImageMode(true);
    EXPECT_TRUE(list->GetSelectedOnly());
    grid->SetKeyImageMode(false);
    EXPECT_FALSE(list->GetSelectedOnly());
    grid->RestoreState();
    EXPECT_EQ(grid->SeriesUID(), SeriesB);
    EXPECT_EQ(grid->GetCurrentImage(), 6);
    EXPECT_EQ(Shown(), (std::vector<int>{6, 7, 8, 9}));
}

TEST_F(GridTest, FreedListEmptiedListAndBadInput) {
    Make(216, 100, 2, 2, 10);
    Lock(2);
    TCustomDicomImage& pane = *grid->GetView(0);
    pane.MouseDown(mbLeft, 0, 5, 5);
    pane.MouseUp(mbLeft, 0, 5, 5);
    pane.MouseMove(0, 6, 6);
    EXPECT_EQ(grid->GetView(7), nullptr);
    EXPECT_EQ(grid->GetView(-1), nullptr);
    grid->SetCurrentImage(-5);
    grid->SetCurrentImage(10);
    EXPECT_EQ(grid->GetCurrentImage(), 0);
    grid->SetLeftMouseInteract(miWindow);
    list->Clear();
    Key(0, VK_NEXT);
    Key(1, 'S');
    pane.MouseWheel(0, -WHEEL_DELTA, {});
    grid->SetCurrentImage(3);
    list.reset();
    EXPECT_EQ(grid->DicomDatasets(), nullptr);
    EXPECT_EQ(grid->GetCurrentImage(), -1);
    EXPECT_TRUE(grid->NoLockedView());
    Key(0, VK_NEXT);
    Key(0, 'N');
    pane.MouseWheel(0, -WHEEL_DELTA, {});
    pane.OnImageWinLevelChange(&pane, 1, 2);
    grid->RefreshViews();
    grid->ResetAll();
    grid->LoadLookupTable(nullptr);
    for (int i = 0; i < grid->GetViewCount(); ++i) EXPECT_EQ(grid->GetView(i)->DicomDatasets(), nullptr);
    grid->SetRows(0);
    grid->SetColumns(10000);
    EXPECT_EQ(grid->Rows(), 2);
    EXPECT_EQ(grid->Columns(), 2);
}

// Oracle: the grid's invariants after every step of a seeded walk of keys, presses,
// wheel turns, drops, cine ticks, grid and size changes, sorts and removals: a laid-out
// grid has Rows x Columns panes, every shown pane holds the list's data set at its index,
// the lock count is the number of locked panes, CurrentImage stays in range.
TEST_F(GridTest, SeededWalkKeepsTheInvariants) {
    Make(216, 100, 2, 2, 11);
    grid->SetDragMode(2);
    std::mt19937 rng(20261221u);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    const TKeyCode keys[] = {VK_NEXT, VK_PRIOR, VK_HOME, VK_END,   VK_LEFT,     VK_RIGHT,     VK_UP,   VK_DOWN,
                             'S',     'B',      'N',     VK_SPACE, VK_RETURN,   VK_DELETE,    VK_NUMPAD0 + 7,
                             VK_NUMPAD0, VK_SNAPSHOT, VK_OEM_COMMA, VK_OEM_PERIOD};
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int views = grid->GetViewCount();
        TCustomDicomImage* pane = views ? grid->GetView(pick(views)) : nullptr;
        const int x = pane ? pick(pane->Width() + 2) - 1 : 0, y = pane ? pick(pane->Height() + 2) - 1 : 0;
        const int op = pick(14);
        SCOPED_TRACE(testing::Message() << "op " << op);
        switch (op) {
        case 0: case 1: case 2:
            if (pane) {
                TKeyCode key = keys[pick(int(std::size(keys)))];
                SCOPED_TRACE(testing::Message() << "key " << int(key));
                pane->KeyDown(key, pick(4) == 0 ? ssCtrl : 0);
                ASSERT_TRUE(!pane->Locked() || pane->GetAttributes());
            }
            break;
        case 3:
            if (pane) {
                const TShiftState shift = pick(3) == 0 ? ssCtrl : 0;
                pane->MouseDown(mbLeft, shift, x, y);
                pane->MouseMove(shift | ssLeft, x + pick(9) - 4, y + pick(9) - 4);
                pane->MouseUp(mbLeft, shift, x, y);
            }
            break;
        case 4:
            if (pane) pane->MouseWheel(0, pick(2) ? WHEEL_DELTA : -WHEEL_DELTA, {x, y});
            break;
        case 5:
            if (pane && views > 1) grid->GetView(pick(views))->DragDrop(pane, 3, 3);
            break;
        case 6:
            if (pane) {
                pane->SetCineEnabled(!pane->IsCineRunning());
                pane->CineTimer().Tick();
            }
            break;
        case 7: grid->SetGrid(1 + pick(3), 1 + pick(3)); break;
        case 8: grid->SetBounds(0, 0, pick(4) == 0 ? pick(20) : 100 + pick(200), pick(4) == 0 ? pick(5) : 60 + pick(100)); break;
        case 9: grid->SetCurrentImage(pick(14) - 2); break;
        case 10: grid->SetSeriesUID(pick(3) == 0 ? SeriesA : pick(2) ? SeriesB : ""); break;
        case 11: list->SortBy(pick(2) ? soSliceLocationDescending : soInstanceNumber); break;
        case 12:
            if (list->GetCount() > 6) list->Delete(pick(list->GetCount()));
            else list->AddFromFile(Dir->File(std::string(pick(2) ? "a" : "b") + std::to_string(pick(4)) + ".dcm"));
            break;
        case 13:
            for (int i = 0; i < views; ++i) grid->GetView(i)->CineTimer().Tick();
            grid->Update();
            break;
        }
        const int count = list->GetCount();
        if (grid->Width() >= 16 + grid->Columns() && grid->Height() >= grid->Rows()) {
            grid->Update();
            ASSERT_EQ(grid->GetViewCount(), grid->Rows() * grid->Columns());
        }
        int locked = 0;
        for (int i = 0; i < grid->GetViewCount(); ++i) {
            TCustomDicomImage* v = grid->GetView(i);
            locked += v->Locked() ? 1 : 0;
            // a locked pane without a data set could never be unlocked again
            ASSERT_TRUE(!v->Locked() || v->GetAttributes()) << i;
            if (!v->GetAttributes()) continue;
            ASSERT_EQ(v->DicomDatasets(), list.get()) << i;
            ASSERT_GE(v->DatasetIndex(), 0) << i;
            ASSERT_LT(v->DatasetIndex(), count) << i;
            ASSERT_EQ(v->GetAttributes(), list->GetItem(v->DatasetIndex())->Attributes.get()) << i;
        }
        ASSERT_EQ(grid->LockCount(), locked);
        ASSERT_GE(grid->GetCurrentImage(), -1);
        ASSERT_LT(grid->GetCurrentImage(), std::max(count, 1));
    }
}

TEST_F(GridTest, APaneFreedByItsOwnHandlerLivesUntilItReturns) {
    Make(216, 100, 2, 2, 10);
    grid->OnViewKeyDown = [&](TObject*, TKeyCode&, TShiftState) { grid->SetGrid(1, 1); };
    Key(3, VK_DOWN);
    EXPECT_EQ(grid->GetViewCount(), 1);
    EXPECT_EQ(grid->GetCurrentImage(), 1);

    // a drop whose list change shrinks the grid: the target pane outlives its own drop
    Make(216, 100, 2, 2, 10);
    grid->SetDragMode(2);
    list->OnDatasetChange = [&](TObject*) { grid->SetGrid(1, 1); };
    int dropped = 0;
    grid->GetView(3)->OnDragDrop = [&](TObject*, TObject*, int, int) { ++dropped; };
    grid->GetView(3)->DragDrop(grid->GetView(0), 3, 3);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(grid->GetViewCount(), 1);
}

// A data set added to the list: UpdateAfterAdd lays the grid out as Update does,
// but a pane that already shows its cell's data set keeps its rendered bitmap
// (a marked pixel stays) unless its image changed; Update renders every pane.
TEST_F(GridTest, UpdateAfterAddRendersOnlyPanesWhoseImageChanged) {
    Make(200, 100, 1, 2, 3);
    grid->Update();
    const std::vector<int> before = Shown();
    ASSERT_EQ(before, (std::vector<int>{0, 1}));
    constexpr TColor32 mark = 0xFF123456;
    auto markAll = [&] {
        for (int i = 0; i < grid->GetViewCount(); ++i) grid->GetView(i)->Bitmap().SetPixel(0, 0, mark);
    };
    auto marked = [&] {
        std::vector<bool> r;
        for (int i = 0; i < grid->GetViewCount(); ++i) r.push_back(grid->GetView(i)->Bitmap().GetPixel(0, 0) == mark);
        return r;
    };
    markAll();
    list->AddFromFile(Dir->File("b0.dcm"));
    grid->UpdateAfterAdd();
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(marked(), (std::vector<bool>{true, true}));
    // four data sets for two cells: the scroll bar takes its strip
    EXPECT_EQ(grid->GetView(1)->Left(), 92);

    TDicomImage* first = grid->GetView(0)->Image();
    ASSERT_NE(first, nullptr);
    first->SetWindowCenter(first->WindowCenter + 10);
    grid->UpdateAfterAdd();
    EXPECT_EQ(marked(), (std::vector<bool>{false, true}));

    markAll();
    grid->Update();
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(grid->GetView(1)->Left(), 92);
    EXPECT_EQ(marked(), (std::vector<bool>{false, false}));
}

// After an add, a pane is painted again exactly when what it shows changed: its image
// (window), its annotations, its place (the scroll bar takes its strip) or a display
// setting; an unchanged pane keeps its painted buffer, and every buffer painted after an
// add equals the one a fresh paint of the pane gives.
TEST_F(GridTest, UpdateAfterAddPaintsOnlyPanesWhoseLookChanged) {
    Make(200, 100, 1, 2, 2);
    grid->Update();
    auto paintAll = [&] {
        for (int i = 0; i < grid->GetViewCount(); ++i) grid->GetView(i)->PaintWindow();
    };
    auto valid = [&] {
        std::vector<bool> r;
        for (int i = 0; i < grid->GetViewCount(); ++i) r.push_back(grid->GetView(i)->BufferValid());
        return r;
    };
    auto expectFresh = [&] {
        for (int i = 0; i < grid->GetViewCount(); ++i) {
            TCustomDicomImage& pane = *grid->GetView(i);
            const TPlmBitmap32 kept = pane.PaintWindow();
            pane.Invalidate();
            const TPlmBitmap32& fresh = pane.PaintWindow();
            ASSERT_EQ(kept.Width(), fresh.Width());
            ASSERT_EQ(kept.Height(), fresh.Height());
            int wrong = 0;
            for (int y = 0; y < fresh.Height(); ++y)
                for (int x = 0; x < fresh.Width(); ++x) wrong += kept.GetPixel(x, y) != fresh.GetPixel(x, y);
            EXPECT_EQ(wrong, 0) << "pane " << i;
        }
    };
    paintAll();
    ASSERT_EQ(valid(), (std::vector<bool>{true, true}));

    // three data sets for two cells: the scroll bar narrows both panes and moves the second
    list->AddFromFile(Dir->File("a2.dcm"));
    grid->UpdateAfterAdd();
    EXPECT_EQ(valid(), (std::vector<bool>{false, false}));
    expectFresh();

    list->AddFromFile(Dir->File("a3.dcm"));
    grid->UpdateAfterAdd();
    EXPECT_EQ(valid(), (std::vector<bool>{true, true}));

    TDicomImage* second = grid->GetView(1)->Image();
    ASSERT_NE(second, nullptr);
    second->SetWindowWidth(second->WindowWidth / 2 + 1);
    list->AddFromFile(Dir->File("a4.dcm"));
    grid->UpdateAfterAdd();
    EXPECT_EQ(valid(), (std::vector<bool>{true, false}));
    expectFresh();

    TDicomImage* first = grid->GetView(0)->Image();
    ASSERT_NE(first, nullptr);
    TDicomDrawObject* line = first->DrawObjects->AddNew(dkPolyline);
    line->AddPoint(1, 1);
    line->AddPoint(20, 20);
    first->DrawObjects->SetModified(true);
    list->AddFromFile(Dir->File("a5.dcm"));
    grid->UpdateAfterAdd();
    EXPECT_EQ(valid(), (std::vector<bool>{false, true}));
    expectFresh();

    // a setting the grid hands its panes, changed between two adds
    grid->GetView(1)->SetDisplayRuler(!grid->GetView(1)->DisplayRuler());
    paintAll();
    list->AddFromFile(Dir->File("b0.dcm"));
    grid->UpdateAfterAdd();
    EXPECT_EQ(valid(), (std::vector<bool>{true, false}));
    expectFresh();
}

// The grid's own picture is its background beside the panes: an add and the update after
// it ask for a paint of the grid only when the scroll bar's strip, the grid's size or its
// panes moved; a plain Update always asks.
TEST_F(GridTest, UpdateAfterAddPaintsTheGridOnlyWhenItsBackgroundMoved) {
    struct TCountingHost : TControlHost {
        int Invalidations = 0;
        void InvalidateControl() override { ++Invalidations; }
        void RepaintControl() override {}
        void BoundsChanged() override {}
        void VisibleChanged() override {}
        TPoint ClientToScreen(TPoint p) override { return p; }
        void ControlDestroyed() override {}
    } host;
    Make(200, 100, 1, 2, 2);
    grid->Update();
    grid->SetHost(&host);
    struct TStep {
        const char* File;  // added before the update; nullptr: none
        bool AfterAdd;
        bool Painted;
    };
    const TStep steps[] = {
        {"a2", true, true},      // three data sets for two cells: the scroll bar's strip appears
        {"a3", true, false},     // the strip and the panes stay
        {"a4", true, false},
        {nullptr, false, true},  // Update
        {"a5", true, false},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.File ? step.File : "update");
        host.Invalidations = 0;
        if (step.File) list->AddFromFile(Dir->File(std::string(step.File) + ".dcm"));
        if (step.AfterAdd) grid->UpdateAfterAdd();
        else grid->Update();
        EXPECT_EQ(host.Invalidations > 0, step.Painted);
    }
    EXPECT_TRUE(grid->ScrollBar().Visible);
    // a resize lays out and paints the background again
    host.Invalidations = 0;
    grid->SetBounds(0, 0, 220, 100);
    grid->UpdateAfterAdd();
    EXPECT_GT(host.Invalidations, 0);
    grid->SetHost(nullptr);
}


// Data sets added while the grid lays itself out (here by a handler of the panes it made)
// are shown when it is done: the new pane fills, and three images for two cells bring
// the scroll bar, as when they come after it.
TEST_F(GridTest, AListChangeDuringTheLayoutIsNotLost) {
    Make(200, 100, 1, 1, 1);
    ASSERT_FALSE(grid->ScrollBar().Visible);
    int added = 0;
    grid->OnViewsChanged = [&](TObject*) {
        if (added++ > 0) return;
        list->AddFromFile(Dir->File("a1.dcm"));
        list->AddFromFile(Dir->File("a2.dcm"));
    };
    grid->SetGrid(1, 2);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(Shown(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(grid->ScrollBar().Visible);
    EXPECT_EQ(grid->ScrollBar().Max, 2);
}

// Update shows every unlocked pane's index again after -1, which stops its cine; the
// update after an add does the same, so a multi-frame cine stops in both.
TEST_F(GridTest, UpdateAfterAddStopsCineAsUpdateDoes) {
    for (bool afterAdd : {false, true}) {
        SCOPED_TRACE(afterAdd ? "UpdateAfterAdd" : "Update");
        Make(200, 100, 1, 1, 11);
        grid->SetCurrentImage(10);  // multi.dcm, 3 frames
        TCustomDicomImage& pane = *grid->GetView(0);
        ASSERT_EQ(pane.GetFrameCount(), 3);
        pane.PaintWindow();
        pane.SetCineEnabled(true);
        ASSERT_TRUE(pane.IsCineRunning());
        list->AddFromFile(Dir->File("multi.dcm"));
        if (afterAdd) grid->UpdateAfterAdd();
        else grid->Update();
        EXPECT_EQ(pane.DatasetIndex(), 10);
        EXPECT_FALSE(pane.IsCineRunning());
        pane.SetCineEnabled(false);
    }
}

// The image's change flags are shared by every pane that shows it and cleared by any
// pane's render. Another pane shows the same image, its window is changed there and that
// pane renders; after an add the grid's pane must show the image as it is now, as a fresh
// render after Update (index -1, then shown again) does.
TEST_F(GridTest, UpdateAfterAddRendersAPaneWhoseImageAnotherPaneRendered) {
    struct TCase {
        const char* What;
        bool OtherGrid;  // else a locked pane of the same grid at the same index
    };
    for (const TCase& c : {TCase{"the same image in another grid", true}, TCase{"a locked pane at the same index", false}}) {
        SCOPED_TRACE(c.What);
        Make(200, 100, 1, c.OtherGrid ? 1 : 2, 6);
        TDicomMultiViewer other;
        TCustomDicomImage* theirs = nullptr;
        if (c.OtherGrid) {
            other.SetBounds(0, 0, 200, 100);
            other.SetGrid(1, 1);
            other.SetDicomDatasets(list.get());
            theirs = other.GetView(0);
        } else {
            Lock(1);
            grid->SetCurrentImage(1);
            theirs = grid->GetView(1);
        }
        TCustomDicomImage& mine = *grid->GetView(0);
        ASSERT_EQ(mine.Image(), theirs->Image());
        mine.PaintWindow();
        theirs->PaintWindow();
        const TPlmBitmap32 before = mine.Bitmap();
        int w = 0, centre = 0;
        ASSERT_TRUE(theirs->GetWindow(w, centre));
        theirs->SetWindow(w / 4 + 1, centre);
        theirs->PaintWindow();
        list->AddFromFile(Dir->File("b0.dcm"));
        grid->UpdateAfterAdd();
        mine.PaintWindow();
        const TPlmBitmap32 afterAdd = mine.Bitmap();
        grid->Update();
        mine.PaintWindow();
        const TPlmBitmap32& fresh = mine.Bitmap();
        ASSERT_EQ(fresh.Width(), afterAdd.Width());
        ASSERT_EQ(fresh.Height(), afterAdd.Height());
        int wrong = 0, changed = 0;
        for (int y = 0; y < fresh.Height(); ++y)
            for (int x = 0; x < fresh.Width(); ++x) {
                wrong += afterAdd.GetPixel(x, y) != fresh.GetPixel(x, y);
                changed += before.GetPixel(x, y) != fresh.GetPixel(x, y);
            }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(wrong, 0) << "the pane kept the picture of the old window";
    }
}

} // namespace
} // namespace vistrel
