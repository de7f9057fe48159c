// The split layout's tree: SplitGrid, splits and their removal, grids with the root's
// settings, proportional resizing and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

struct TAbsRect {
    int Left, Top, Width, Height;
    bool operator==(const TAbsRect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TAbsRect& r) {
    return os << "(" << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height << ")";
}

// A control's place in the root's coordinates.
TAbsRect Place(TDicomMultiLayoutViewer& node) {
    TAbsRect r{node.Left(), node.Top(), node.Width(), node.Height()};
    for (TDicomMultiLayoutViewer* p = node.ParentLayout(); p; p = p->ParentLayout()) {
        if (!p->ParentLayout()) break;  // the root's own place does not count
        r.Left += p->Left();
        r.Top += p->Top();
    }
    return r;
}

void Leaves(TDicomMultiLayoutViewer& node, std::vector<TDicomMultiLayoutViewer*>& out) {
    if (node.IsSplit()) {
        Leaves(*node.First(), out);
        Leaves(*node.Second(), out);
    } else {
        out.push_back(&node);
    }
}

void SplitNodes(TDicomMultiLayoutViewer& node, std::vector<TDicomMultiLayoutViewer*>& out) {
    if (!node.IsSplit()) return;
    out.push_back(&node);
    SplitNodes(*node.First(), out);
    SplitNodes(*node.Second(), out);
}

// Reads the chosen item after its click has run, as a menu may: the item (and the leaf
// that owns it) must still be there.
class TMenuReadingUi : public TScriptedUiServices {
public:
    TUiMenuItem* Popup(TUiMenu& menu, TPoint screenPos) override {
        TUiMenuItem* item = TScriptedUiServices::Popup(menu, screenPos);
        if (item) ChosenCaptions.push_back(item->Caption + " " + std::to_string(menu.Items.size()));
        return item;
    }
    std::vector<std::string> ChosenCaptions;
};

class LayoutTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadViewCursors();
        root.SetBounds(0, 0, 800, 600);
    }
    std::vector<TDicomMultiLayoutViewer*> LeafList() {
        std::vector<TDicomMultiLayoutViewer*> out;
        Leaves(root, out);
        return out;
    }

    TMenuReadingUi ui;
    TUiServicesScope scope{ui};
    TDicomMultiLayoutViewer root;
};

// Oracle: the sizes worked by hand from the rule — every column but the last is root
// width / Columns wide, every row but the last root height / Rows high, 6-pixel splitters
// between them, the last column and row take what is left; leaves are numbered column by
// column (depth first, first child before second).
TEST_F(LayoutTreeTest, SplitGridGivesLeavesColumnByColumn) {
    struct Case {
        int rows, columns;
        std::vector<TAbsRect> leaves;  // in leaf-number order
    };
    const Case cases[] = {
        {1, 1, {{0, 0, 800, 600}}},
        {2, 2, {{0, 0, 400, 300}, {0, 306, 400, 294}, {406, 0, 394, 300}, {406, 306, 394, 294}}},
        {1, 2, {{0, 0, 400, 600}, {406, 0, 394, 600}}},
        {3, 1, {{0, 0, 800, 200}, {0, 206, 800, 200}, {0, 412, 800, 188}}},
        {2, 3,
         {{0, 0, 266, 300},
          {0, 306, 266, 294},
          {272, 0, 266, 300},
          {272, 306, 266, 294},
          {544, 0, 256, 300},
          {544, 306, 256, 294}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        root.SplitGrid(c.rows, c.columns);
        auto leaves = LeafList();
        ASSERT_EQ(leaves.size(), c.leaves.size());
        for (size_t i = 0; i < leaves.size(); ++i) {
            EXPECT_EQ(leaves[i]->LeafNumber(), int(i));
            EXPECT_EQ(Place(*leaves[i]), c.leaves[i]) << "leaf " << i;
        }
    }
}

TEST_F(LayoutTreeTest, OldGridStaysUntilBuildViewers) {
    root.BuildViewers();
    TDicomMultiViewer* old = root.Viewer();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(root.GetViewerCount(), 1);
    EXPECT_EQ(root.PopupMenu(), nullptr);  // the grid covers the panel

    root.SplitHorizontal();
    EXPECT_EQ(root.Viewer(), old);
    EXPECT_EQ(root.GetViewerCount(), 0);
    EXPECT_EQ(root.GetViewer(0), nullptr);
    EXPECT_EQ(root.First()->Align(), alTop);
    EXPECT_EQ(root.First()->Height(), 300);
    EXPECT_EQ(root.Splitter()->Top(), 300);
    EXPECT_EQ(root.Second()->Top(), 306);

    root.BuildViewers();
    EXPECT_EQ(root.Viewer(), nullptr);
    EXPECT_EQ(root.GetViewerCount(), 2);
    EXPECT_NE(root.GetViewer(0), root.GetViewer(1));
}

// Oracle: the settings set on the root, read back from every grid (and its panes) after
// BuildViewers, for grids made then and for a grid that was already there.
TEST_F(LayoutTreeTest, BuildViewersGivesEveryGridTheRootsSettings) {
    root.BuildViewers();
    root.SplitGrid(1, 2);
    root.First()->SetLayoutRows(2);
    root.First()->SetLayoutColumns(3);
    root.SetDisplayLabel(false);
    root.SetDisplayRuler(false);
    root.SetDisplayRightRuler(false);
    root.SetDisplayBottomRuler(false);
    root.TextOverlayMode = true;
    root.SetUpdateAllImageProperty(false);
    root.SetCanMultiSelect(false);
    root.SetWhiteGrid(true);
    root.SetSeriesLimitOn(false);
    root.SetKeyImageMode(true);
    root.SyncFlag1 = root.SyncFlag2 = root.SyncFlag3 = true;
    root.SetDragMode(2);
    root.SetLeftMouseInteract(miZoom);
    root.SetRightMouseInteract(miScroll);
    root.SetWheelZoom(true);
    root.BuildViewers();
    ASSERT_EQ(root.GetViewerCount(), 2);

    struct Setting {
        const char* name;
        std::function<bool(TDicomMultiViewer&)> holds;
    };
    const Setting settings[] = {
        {"colour black", [](TDicomMultiViewer& g) { return g.Color == clBlack32; }},
        {"DisplayLabel", [](TDicomMultiViewer& g) { return !g.DisplayLabel() && !g.GetView(0)->DisplayLabel(); }},
        {"DisplayRuler", [](TDicomMultiViewer& g) { return !g.GetView(0)->DisplayRuler(); }},
        {"TextOverlayMode", [](TDicomMultiViewer& g) { return g.TextOverlayMode; }},
        {"UpdateAllImageProperty", [](TDicomMultiViewer& g) { return !g.UpdateAllImageProperty; }},
        {"CanMultiSelect", [](TDicomMultiViewer& g) { return !g.CanMultiSelect(); }},
        {"WhiteGrid", [](TDicomMultiViewer& g) { return g.WhiteGrid(); }},
        {"series limit", [](TDicomMultiViewer& g) { return !g.SeriesLimitOn(); }},
        {"key-image mode", [](TDicomMultiViewer& g) { return g.KeyImageMode(); }},
        {"further flags", [](TDicomMultiViewer& g) { return g.SyncFlag1 && g.SyncFlag2 && g.SyncFlag3; }},
        {"drag mode", [](TDicomMultiViewer& g) { return g.DragMode() == 2 && g.GetView(0)->DragMode() == 2; }},
        {"left tool", [](TDicomMultiViewer& g) { return g.GetView(0)->LeftMouseInteract() == miZoom; }},
        {"right tool", [](TDicomMultiViewer& g) { return g.GetView(0)->RightMouseInteract() == miScroll; }},
        {"wheel", [](TDicomMultiViewer& g) { return g.GetView(0)->WheelZoom(); }},
    };
    for (int i = 0; i < 2; ++i) {
        TDicomMultiViewer& grid = *root.GetViewer(i);
        for (const Setting& s : settings) EXPECT_TRUE(s.holds(grid)) << s.name << " in grid " << i;
    }
    EXPECT_EQ(root.GetViewer(0)->Rows(), 2);
    EXPECT_EQ(root.GetViewer(0)->Columns(), 3);
    EXPECT_EQ(root.GetViewer(1)->Rows(), 1);
    EXPECT_EQ(root.GetViewer(1)->Columns(), 1);

    // fanned out only when the root's value changes; the right tool always
    TDicomMultiViewer& grid = *root.GetViewer(1);
    grid.SetDisplayLabel(true);
    grid.SetRightMouseInteract(miWindow);
    root.SetDisplayLabel(false);
    root.SetRightMouseInteract(miScroll);
    EXPECT_TRUE(grid.DisplayLabel());
    EXPECT_EQ(grid.GetView(0)->RightMouseInteract(), miScroll);
    root.SetDisplayLabel(true);
    EXPECT_TRUE(root.GetViewer(0)->DisplayLabel());
}

// "Remover divisão" in a leaf's popup frees that very leaf while its handler runs; the
// whole split of its parent goes, the sibling's own split included (ASan checks the rest).
TEST_F(LayoutTreeTest, RemoveSplitThroughLeafPopup) {
    root.SplitVertical();
    root.Second()->SplitHorizontal();
    root.Second()->Second()->SplitVertical();
    ASSERT_EQ(LeafList().size(), 4u);

    TDicomMultiLayoutViewer* leaf = root.First();
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagRemoveSplit);
    leaf->MouseUp(mbRight, 0, 5, 5);
    EXPECT_FALSE(root.IsSplit());
    EXPECT_EQ(root.First(), nullptr);
    EXPECT_EQ(root.Splitter(), nullptr);
    EXPECT_EQ(root.LeafNumber(), 0);
    EXPECT_EQ(ui.ChosenCaptions, std::vector<std::string>{"Remover divisão 4"});

    // the same through a leaf of the inner split: only that split goes
    root.SplitHorizontal();
    root.Second()->SplitVertical();
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagRemoveSplit);
    root.Second()->Second()->MouseUp(mbRight, 0, 1, 1);
    ASSERT_TRUE(root.IsSplit());
    EXPECT_FALSE(root.Second()->IsSplit());
    auto leaves = LeafList();
    ASSERT_EQ(leaves.size(), 2u);
    EXPECT_EQ(leaves[1]->LeafNumber(), 1);

    // the popup's split items on a leaf
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagSplitVertical);
    root.First()->MouseUp(mbRight, 0, 1, 1);
    EXPECT_TRUE(root.First()->IsVerticalSplit());
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagSplitHorizontal);
    root.Second()->MouseUp(mbRight, 0, 1, 1);
    EXPECT_TRUE(root.Second()->IsSplit());
    EXPECT_FALSE(root.Second()->IsVerticalSplit());
    EXPECT_EQ(LeafList().size(), 4u);
}

TEST_F(LayoutTreeTest, LeafPopupItemsAndVisibility) {
    TUiMenu& menu = root.LeafPopup();
    ASSERT_EQ(menu.Items.size(), 4u);
    const char* captions[] = {"Divisão horizontal", "Divisão vertical", "Remover divisão",
                              "Configurar visualização do estudo/séries"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu.Items[size_t(i)]->Caption, captions[i]);
        EXPECT_EQ(menu.Items[size_t(i)]->Tag, i);
    }
    ui.Popup(menu, {0, 0});
    for (auto& item : menu.Items) EXPECT_TRUE(item->Visible);
    root.SplitVertical();
    ui.Popup(menu, {0, 0});
    for (auto& item : menu.Items) EXPECT_FALSE(item->Visible);
    // a remove on the root's own leaf popup has no parent: nothing happens
    root.RemoveSplit();
    ui.PopupChoices.push_back(TDicomMultiLayoutViewer::tagRemoveSplit);
    root.MouseUp(mbRight, 0, 1, 1);
    EXPECT_FALSE(root.IsSplit());
}

// A grid that was active or previous is forgotten when its leaf goes.
TEST_F(LayoutTreeTest, FreedActiveAndPreviousGridsAreForgotten) {
    root.SplitGrid(1, 3);
    root.BuildViewers();
    TDicomMultiViewer* g1 = root.GetViewer(1);
    TDicomMultiViewer* g2 = root.GetViewer(2);
    g1->ViewMouseDown(*g1->GetView(0), mbLeft, 0, 1, 1);
    g2->ViewMouseDown(*g2->GetView(0), mbLeft, 0, 1, 1);
    ASSERT_EQ(root.ActiveViewer(), g2);
    ASSERT_EQ(root.PreviousViewer(), g1);
    root.Second()->RemoveSplit();  // leaves 1 and 2
    EXPECT_EQ(root.ActiveViewer(), nullptr);
    EXPECT_EQ(root.PreviousViewer(), nullptr);
    EXPECT_EQ(root.GetActiveViewer(), root.GetViewer(0));
    root.BuildViewers();
    EXPECT_EQ(root.GetViewerCount(), 2);
}

// Oracle: the ratio first child / node of every split, taken at 800 x 600, applied to the
// node's size after each resize; within one pixel.
TEST_F(LayoutTreeTest, ResizeKeepsEverySplitInProportion) {
    root.SplitGrid(2, 3);
    // an uneven split too, dragged to 40 of 266
    TDicomMultiLayoutViewer& leaf = *root.First()->First();
    leaf.SplitVertical();
    leaf.Splitter()->MouseDown(mbLeft, ssLeft, 0, 0);
    leaf.Splitter()->MouseMove(ssLeft, -93, 0);
    ASSERT_EQ(leaf.First()->Width(), 40);
    std::vector<TDicomMultiLayoutViewer*> nodes;
    SplitNodes(root, nodes);
    std::vector<double> ratios;
    for (TDicomMultiLayoutViewer* n : nodes)
        ratios.push_back(n->IsVerticalSplit() ? double(n->First()->Width()) / n->Width()
                                              : double(n->First()->Height()) / n->Height());
    for (auto [w, h] : {std::pair{1200, 900}, std::pair{500, 400}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        root.SetBounds(0, 0, w, h);
        for (size_t i = 0; i < nodes.size(); ++i) {
            TDicomMultiLayoutViewer& n = *nodes[i];
            const int size = n.IsVerticalSplit() ? n.Width() : n.Height();
            const int first = n.IsVerticalSplit() ? n.First()->Width() : n.First()->Height();
            EXPECT_LE(std::abs(first - ratios[i] * size), 1.0) << "split " << i;
            EXPECT_EQ(n.IsVerticalSplit() ? n.Second()->Left() : n.Second()->Top(), first + 6);
        }
    }
}

// A node split while it had no size shares its first size half and half.
TEST_F(LayoutTreeTest, NodeSplitWithoutSizeSharesHalfAndHalf) {
    TDicomMultiLayoutViewer empty;
    empty.SplitVertical();
    empty.SetBounds(0, 0, 406, 300);
    EXPECT_EQ(empty.First()->Width(), 200);
    EXPECT_EQ(empty.Second()->Width(), 200);
    empty.SetBounds(0, 0, 812, 300);
    EXPECT_EQ(empty.First()->Width(), 400);
}

TEST_F(LayoutTreeTest, SplitterDragMovesTheSplit) {
    root.SplitVertical();
    TDicomSplites& splitter = *root.Splitter();
    EXPECT_EQ(splitter.Width(), 6);
    splitter.MouseDown(mbLeft, ssLeft, 2, 100);
    splitter.MouseMove(ssLeft, 52, 100);
    EXPECT_EQ(root.First()->Width(), 450);
    EXPECT_EQ(splitter.Left(), 450);
    splitter.MouseMove(ssLeft, 2 + 1000, 100);  // held at the far edge
    EXPECT_EQ(root.First()->Width(), 794);
    EXPECT_EQ(root.Second()->Width(), 0);
    splitter.MouseUp(mbLeft, 0, 2, 100);
    splitter.MouseMove(0, 100, 100);
    EXPECT_EQ(root.First()->Width(), 794);
}

// Bad input: nothing happens, nothing crashes.
TEST_F(LayoutTreeTest, BadInputDoesNothing) {
    root.SplitVertical();
    TDicomMultiLayoutViewer* first = root.First();
    root.SplitHorizontal();  // a split on an inner node
    EXPECT_EQ(root.First(), first);
    EXPECT_TRUE(root.IsVerticalSplit());
    first->RemoveSplit();  // a remove on a leaf
    EXPECT_TRUE(root.IsSplit());
    root.BuildViewers();
    EXPECT_EQ(root.GetViewer(-1), nullptr);
    EXPECT_EQ(root.GetViewer(999), nullptr);
    root.SplitGrid(0, 0);
    root.SplitGrid(-1, 2);
    EXPECT_EQ(root.GetViewerCount(), 2);
    root.SetLayoutRows(0);
    root.SetLayoutColumns(-3);
    EXPECT_EQ(root.LayoutRows(), 1);
    EXPECT_EQ(root.LayoutColumns(), 1);

    TDicomMultiLayoutViewer zero;
    zero.SplitGrid(2, 2);
    zero.BuildViewers();
    EXPECT_EQ(zero.GetViewerCount(), 4);
    zero.PaintWindow();
    zero.SetBounds(0, 0, 100, 80);
    EXPECT_GT(zero.GetViewer(3)->Width(), 0);
    zero.ClearLayout();
    EXPECT_FALSE(zero.IsSplit());
}

} // namespace
} // namespace vistrel
