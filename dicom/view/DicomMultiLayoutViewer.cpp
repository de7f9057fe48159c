/*
 * Keeps a binary tree of panels: a split node has a first and a second child with a splitter
 * between them, and a leaf shows a numbered preview until BuildViewers gives it a grid. The root
 * holds what the tree shares: the active and previous grid, the events, the handler depth and the
 * controls waiting to be freed. Grid events pass through their leaf to the root's handlers.
 * Controls leaving the tree go through Retire, which delays freeing while a handler runs.
 * Splitting creates no grids, so BuildViewers has to follow it.
 */
#include "dicom/view/DicomMultiLayoutViewer.h"

#include <algorithm>

#include "dicom/view/LayoutSetupForm.h"
#include "dicom/view/ThumbnailDrag.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// A grid's event being relayed: the layout frees nothing meanwhile (the grid's own
// handler is still on the stack), so controls retired during it wait for the next safe point.
struct TNestedFrame {
    int& depth;
    explicit TNestedFrame(int& d) : depth(d) { ++depth; }
    // Unlike InHandler, reaching 0 frees nothing here. The retired controls wait for the next
    // Split, BuildViewers, Retire or outermost InHandler.
    ~TNestedFrame() { --depth; }
    TNestedFrame(const TNestedFrame&) = delete;
    TNestedFrame& operator=(const TNestedFrame&) = delete;
};

// Empty text keeps the setting silently; "0" or "-2" shows the message and keeps it too.
void ReadLayoutEdit(const std::string& text, int& setting) {
    if (text.empty()) return;
    const int value = StrToInt(text);
    if (value <= 0) Ui().ShowMessage(text + " is wrong number");
    else setting = value;
}

} // namespace

TDicomMultiLayoutViewer::TDicomMultiLayoutViewer(TDicomMultiLayoutViewer* parent, TAlign align)
    : FParent(parent), FAlign(align) {
    Color = parent ? parent->Color : clBtnFace32;
    FOwnPopup = std::make_unique<TUiMenu>();
    const char* captions[] = {"Divisão horizontal", "Divisão vertical", "Remover divisão",
                              "Configurar visualização do estudo/séries"};
    // The tag is also the index into captions, so the tag values and the texts must keep the same
    // order.
    for (int tag = tagSplitHorizontal; tag <= tagLayoutSetup; ++tag) {
        TUiMenuItem& item = FOwnPopup->Add(captions[tag], [this](TObject* sender) { PopupClick(sender); });
        item.Tag = tag;
    }
    // Worked out at each opening, since the node may have been split or joined since the last one.
    FOwnPopup->OnPopup = [this](TObject*) {
        for (auto& item : FOwnPopup->Items) item->Visible = !IsSplit();
    };
    FLeafPopup = FOwnPopup.get();
    // MouseUp opens whatever this points to; BuildViewers clears it.
    FPopupMenu = FOwnPopup.get();
}

TDicomMultiLayoutViewer::~TDicomMultiLayoutViewer() {
    // Cleared before anything is freed, so the teardown cannot call back into the owner through
    // these two events.
    OnControlFreed = nullptr;
    OnLayoutChanged = nullptr;
    FreeRetired();
}

// A node taken out of the tree has no parent and is therefore its own root.
TDicomMultiLayoutViewer& TDicomMultiLayoutViewer::Root() {
    TDicomMultiLayoutViewer* node = this;
    while (node->FParent) node = node->FParent;
    return *node;
}

// Runs action with the root's depth raised and frees the retired controls when the outermost call
// ends, also when action throws. With two nested calls the inner one goes from 2 to 1 and frees
// nothing; the outer one reaches 0 and frees.
template <typename F>
void TDicomMultiLayoutViewer::InHandler(F&& action) {
    struct TDepth {
        // Bound before action runs. The action may take this node out of the tree, after which
        // Root() would give a different node.
        TDicomMultiLayoutViewer& root;
        ~TDepth() {
            if (--root.FHandlerDepth == 0) root.FreeRetired();
        }
    } depth{Root()};
    ++depth.root.FHandlerDepth;
    action();
}

// Tree --------------------------------------------------------------------------------

std::unique_ptr<TDicomMultiLayoutViewer> TDicomMultiLayoutViewer::CreateChild(TAlign align) {
    auto child = std::make_unique<TDicomMultiLayoutViewer>(this, align);
    child->Color = Color;
    child->Font = Font;
    return child;
}

void TDicomMultiLayoutViewer::SplitHorizontal() { Split(false); }

void TDicomMultiLayoutViewer::SplitVertical() { Split(true); }

void TDicomMultiLayoutViewer::Split(bool vertical) {
    if (IsSplit()) return;
    // With no handler running, controls left over from relayed grid events can go now.
    if (Root().FHandlerDepth == 0) Root().FreeRetired();
    // The base from which Resize works out the proportion of the two parts.
    FSplitWidth = Width();
    FSplitHeight = Height();
    // A vertical split puts the children side by side, first on the left; a horizontal one stacks
    // them, first on top.
    FFirst = CreateChild(vertical ? alLeft : alTop);
    FSplitter = std::make_unique<TDicomSplites>();
    FSplitter->SetAlign(vertical ? alLeft : alTop);
    FSplitter->OnDrag = [this](TObject*, int delta) { SplitterDrag(delta); };
    FSecond = CreateChild(alClient);
    // The first part gets half of the whole, and the splitter's thickness comes off the second:
    // 400 gives 200 and 200 - Thickness.
    AlignControls((vertical ? Width() : Height()) / 2);
    // Comes before TreeChanged, so that a handler sees the new leaf numbers.
    Renumber();
    TreeChanged();
}

void TDicomMultiLayoutViewer::RemoveSplit() {
    if (!IsSplit()) return;
    // Inner splits are joined first, while they still reach the root through FParent. Each of them
    // fires OnLayoutChanged on its own, so joining a nested layout fires it several times.
    if (FFirst->IsSplit()) FFirst->RemoveSplit();
    if (FSecond->IsSplit()) FSecond->RemoveSplit();
    Retire(std::move(FFirst));
    Retire(std::move(FSecond));
    Retire(std::move(FSplitter));
    AlignControls();
    Renumber();
    TreeChanged();
    Invalidate();
}

void TDicomMultiLayoutViewer::ClearLayout() {
    TDicomMultiLayoutViewer& root = Root();
    // Drops both subtrees whole instead of joining them level by level, so OnLayoutChanged fires
    // once. A grid held by this node itself stays.
    if (IsSplit()) {
        Retire(std::move(FFirst));
        Retire(std::move(FSecond));
        Retire(std::move(FSplitter));
    }
    // Both are forgotten for the whole tree, even when a lower node is cleared.
    root.FActiveViewer = nullptr;
    root.FPreviousViewer = nullptr;
    FLeafNumber = 0;
    AlignControls();
    TreeChanged();
    Invalidate();
}

// Cuts columns first and then cuts each column into rows, so leaves are numbered down the columns:
// 2 rows by 3 columns gives 0 and 1 on the left, 2 and 3 in the middle, 4 and 5 on the right.
// Called on the root, that is one clearing and five splits, so OnLayoutChanged fires six times.
void TDicomMultiLayoutViewer::SplitGrid(int rows, int columns) {
    if (rows <= 0 || columns <= 0 || rows > TDicomMultiViewer::MaxGridSize ||
        columns > TDicomMultiViewer::MaxGridSize)
        return;
    // Comes after the range check, so a refused size leaves the present layout as it was.
    ClearLayout();
    TDicomMultiLayoutViewer& root = Root();
    // Taken from the root's size, not this node's. A root 900 wide with 3 columns gives 300 to the
    // first two; the last gets the rest, less the splitters.
    const int columnWidth = root.Width() / columns;
    const int rowHeight = root.Height() / rows;
    auto splitRows = [&](TDicomMultiLayoutViewer* node) {
        for (int r = 0; r + 1 < rows; ++r) {
            node->SplitHorizontal();
            // Replaces the half that Split chose; the next turn cuts the remainder below.
            node->SetFirstSize(rowHeight);
            node = node->FSecond.get();
        }
    };
    TDicomMultiLayoutViewer* node = this;
    for (int c = 0; c + 1 < columns; ++c) {
        node->SplitVertical();
        node->SetFirstSize(columnWidth);
        splitRows(node->FFirst.get());
        node = node->FSecond.get();
    }
    // The last column is what remains after the loop. With one column the loop does not run and
    // this call does all the work.
    splitRows(node);
}

// Numbers the whole tree from the root, whichever node changed, so the numbers stay unique and
// without gaps.
void TDicomMultiLayoutViewer::Renumber() {
    int next = 0;
    Root().NumberLeaves(next);
}

void TDicomMultiLayoutViewer::NumberLeaves(int& next) {
    if (IsSplit()) {
        // First before second, the same order as CollectLeaves; called on the root, GetViewer(n)
        // therefore finds the leaf numbered n.
        FFirst->NumberLeaves(next);
        FSecond->NumberLeaves(next);
        return;
    }
    FLeafNumber = next++;
    Invalidate();
}

void TDicomMultiLayoutViewer::CollectLeaves(std::vector<TDicomMultiLayoutViewer*>& leaves) {
    if (IsSplit()) {
        FFirst->CollectLeaves(leaves);
        FSecond->CollectLeaves(leaves);
    } else {
        leaves.push_back(this);
    }
}

void TDicomMultiLayoutViewer::CollectViewers(std::vector<TDicomMultiViewer*>& viewers) {
    std::vector<TDicomMultiLayoutViewer*> leaves;
    CollectLeaves(leaves);
    // Leaves alone are asked. A node that was split while it had a grid keeps that grid until
    // BuildViewers, but it is not listed here.
    for (TDicomMultiLayoutViewer* leaf : leaves)
        if (leaf->FViewer) viewers.push_back(leaf->FViewer.get());
}

template <typename F>
void TDicomMultiLayoutViewer::ForEachViewer(F&& action) {
    std::vector<TDicomMultiViewer*> viewers;
    CollectViewers(viewers);
    // Works on plain pointers gathered beforehand, so action must not free a grid.
    for (TDicomMultiViewer* grid : viewers) action(*grid);
}

void TDicomMultiLayoutViewer::TreeChanged() {
    TDicomMultiLayoutViewer& root = Root();
    // Fired at the root with the root as sender, whichever node changed.
    Fire(root.OnLayoutChanged, &root);
}

// Freeing -------------------------------------------------------------------------------

void TDicomMultiLayoutViewer::ForgetViewersIn(TCustomControl& control) {
    std::vector<TDicomMultiViewer*> viewers;
    // A grid stands for itself, a node for its whole subtree; a splitter matches neither and
    // changes nothing.
    if (auto* grid = dynamic_cast<TDicomMultiViewer*>(&control)) {
        viewers.push_back(grid);
    } else if (auto* node = dynamic_cast<TDicomMultiLayoutViewer*>(&control)) {
        std::vector<TDicomMultiLayoutViewer*> stack{node};
        while (!stack.empty()) {
            TDicomMultiLayoutViewer* n = stack.back();
            stack.pop_back();
            // Split nodes are looked at as well, since one may still hold a grid from before its
            // split.
            if (n->FViewer) viewers.push_back(n->FViewer.get());
            if (n->FFirst) stack.push_back(n->FFirst.get());
            if (n->FSecond) stack.push_back(n->FSecond.get());
        }
    }
    // The root of this node, not of control: it is the one whose pointers could be left dangling.
    TDicomMultiLayoutViewer& root = Root();
    for (TDicomMultiViewer* grid : viewers) {
        if (root.FActiveViewer == grid) root.FActiveViewer = nullptr;
        if (root.FPreviousViewer == grid) root.FPreviousViewer = nullptr;
    }
}

// Takes a control out of use: its grids are forgotten, a node is cut from its parent,
// OnControlFreed is offered the control, and what is left waits in the root's list or is freed at
// once. Null is accepted.
void TDicomMultiLayoutViewer::Retire(std::unique_ptr<TCustomControl> control) {
    if (!control) return;
    TDicomMultiLayoutViewer& root = Root();
    ForgetViewersIn(*control);
    // a node out of the tree no longer reaches the root's events
    if (auto* node = dynamic_cast<TDicomMultiLayoutViewer*>(control.get())) node->FParent = nullptr;
    if (root.OnControlFreed) {
        // Passed by reference, so a handler may move the control out and become its owner; an
        // empty pointer afterwards means there is nothing left to free.
        root.OnControlFreed(&root, control);
        if (!control) return;
    }
    root.FRetired.push_back(std::move(control));
    if (root.FHandlerDepth == 0) root.FreeRetired();
}

void TDicomMultiLayoutViewer::FreeRetired() {
    while (!FRetired.empty()) {
        // Taken off the list before it is destroyed, so the list is in a consistent state should a
        // destructor add to it; the loop then picks up the addition.
        std::unique_ptr<TCustomControl> control = std::move(FRetired.back());
        FRetired.pop_back();
        control.reset();
    }
}

// Placing -------------------------------------------------------------------------------

void TDicomMultiLayoutViewer::AlignControls(int firstSize) {
    const int w = ClientWidth(), h = ClientHeight();
    // The grid fills the client area, also on a split node that has not been through BuildViewers
    // yet.
    if (FViewer) FViewer->SetBounds(0, 0, w, h);
    if (!IsSplit()) return;
    const int t = TDicomSplites::Thickness;
    if (IsVerticalSplit()) {
        // A negative firstSize keeps the present size. The result stays within 0 .. w - t: for w =
        // 100 a request of 500 gives 100 - t, which leaves the second part 0 wide.
        const int fw = std::clamp(firstSize < 0 ? FFirst->Width() : firstSize, 0, std::max(0, w - t));
        FFirst->SetBounds(0, 0, fw, h);
        FSplitter->SetBounds(fw, 0, t, h);
        FSecond->SetBounds(fw + t, 0, std::max(0, w - fw - t), h);
    } else {
        const int fh = std::clamp(firstSize < 0 ? FFirst->Height() : firstSize, 0, std::max(0, h - t));
        FFirst->SetBounds(0, 0, w, fh);
        FSplitter->SetBounds(0, fh, w, t);
        FSecond->SetBounds(0, fh + t, w, std::max(0, h - fh - t));
    }
}

void TDicomMultiLayoutViewer::SetFirstSize(int size) {
    if (IsSplit()) AlignControls(size);
}

void TDicomMultiLayoutViewer::SplitterDrag(int delta) {
    if (!IsSplit()) return;
    // A drag past either end is held by the clamp in AlignControls.
    SetFirstSize((IsVerticalSplit() ? FFirst->Width() : FFirst->Height()) + delta);
}

// Keeps every split in proportion. A node split while it had no size shares the new size
// half and half.
void TDicomMultiLayoutViewer::Resize() {
    if (IsSplit()) {
        const bool vertical = IsVerticalSplit();
        const int remembered = vertical ? FSplitWidth : FSplitHeight;
        const int now = vertical ? Width() : Height();
        const int first = vertical ? FFirst->Width() : FFirst->Height();
        // A first part of 300 in a node that grows from 800 to 1000 becomes 375. The present size
        // is read, so a dragged splitter keeps its new proportion.
        const int size = remembered > 0 ? RoundInt(double(first) * now / remembered)
                                        : (now - TDicomSplites::Thickness) / 2;
        // Stored before aligning, as the base for the next change of size.
        FSplitWidth = Width();
        FSplitHeight = Height();
        AlignControls(size);
    } else {
        AlignControls();
    }
    TCustomControl::Resize();
}

// Grids ---------------------------------------------------------------------------------

void TDicomMultiLayoutViewer::BuildViewers() {
    TDicomMultiLayoutViewer& root = Root();
    if (root.FHandlerDepth == 0) root.FreeRetired();
    // Cleared at each level of the recursion; GetActiveViewer falls back to the first leaf until a
    // grid is clicked.
    root.FActiveViewer = nullptr;
    root.FPreviousViewer = nullptr;
    if (IsSplit()) {
        // A grid from before the split goes, so that afterwards grids belong to leaves alone.
        if (FViewer) Retire(std::move(FViewer));
        FFirst->BuildViewers();
        FSecond->BuildViewers();
    } else {
        // the grid covers the panel
        FPopupMenu = nullptr;
        // A leaf that has its grid keeps it and takes the settings again.
        if (!FViewer) {
            FViewer = std::make_unique<TDicomMultiViewer>();
            // Bound before ApplySettings, so an event raised by a setting already reaches the
            // root.
            BindViewer(*FViewer);
            AlignControls();
        }
        ApplySettings(*FViewer);
    }
    // Runs for each node visited: a split with two leaves fires the event three times.
    TreeChanged();
}

// Makes the handler that a grid gets for one event. The root and its handler are looked up when
// the event comes, so a handler assigned to the root after BuildViewers still works.
template <typename... A>
std::function<void(A...)> TDicomMultiLayoutViewer::Relay(TDicomMultiViewer* grid,
                                                         std::function<void(A...)> TDicomMultiLayoutViewer::*event) {
    return [this, grid, event](A... args) {
        // A retired grid may live on, waiting in the list or owned by an OnControlFreed handler;
        // its events end here.
        if (FViewer.get() != grid) return;
        TDicomMultiLayoutViewer& root = Root();
        TNestedFrame frame(root.FHandlerDepth);
        Fire(root.*event, args...);
    };
}

void TDicomMultiLayoutViewer::BindViewer(TDicomMultiViewer& grid) {
    TDicomMultiViewer* g = &grid;
    // A generic lambda, because the events differ in their argument types and Relay deduces them
    // from the member pointer.
    auto relay = [this, g](auto event) { return Relay(g, event); };
    grid.OnCanLock = relay(&TDicomMultiLayoutViewer::OnCanLock);
    grid.OnShowToolbarOrView = relay(&TDicomMultiLayoutViewer::OnShowToolbarOrView);
    grid.OnViewSelected = relay(&TDicomMultiLayoutViewer::OnViewSelected);
    grid.OnViewFlagChange = relay(&TDicomMultiLayoutViewer::OnViewFlagChange);
    grid.On3DCursorMove = relay(&TDicomMultiLayoutViewer::On3DCursorMove);
    grid.Set3DCursorEnd(relay(&TDicomMultiLayoutViewer::On3DCursorEnd));
    grid.OnReturnObjectSelect = relay(&TDicomMultiLayoutViewer::OnReturnObjectSelect);
    grid.OnCurrentImageTo = relay(&TDicomMultiLayoutViewer::OnCurrentImageTo);
    grid.OnImageCineTo = relay(&TDicomMultiLayoutViewer::OnImageCineTo);
    grid.OnDicomSave = relay(&TDicomMultiLayoutViewer::OnDicomSave);
    grid.OnViewDblClickSelect = relay(&TDicomMultiLayoutViewer::OnViewDblClickSelect);
    grid.OnViewKeyDown = relay(&TDicomMultiLayoutViewer::OnViewKeyDown);
    grid.OnCreateDicomViewItem = relay(&TDicomMultiLayoutViewer::OnCreateDicomViewItem);
    grid.OnImageWinLevelChange = relay(&TDicomMultiLayoutViewer::OnImageWinLevelChange);
    grid.OnImageScrollChange = relay(&TDicomMultiLayoutViewer::OnImageScrollChange);
    grid.OnImageZoomChange = relay(&TDicomMultiLayoutViewer::OnImageZoomChange);
    grid.OnDicomLockChange = relay(&TDicomMultiLayoutViewer::OnDicomLockChange);
    grid.OnDatasetChanged = relay(&TDicomMultiLayoutViewer::OnDatasetChanged);
    grid.OnCustomPopupMenuPopup = relay(&TDicomMultiLayoutViewer::OnCustomPopupMenuPopup);
    grid.OnCustomDrawObjectPopupMenuPopup = relay(&TDicomMultiLayoutViewer::OnCustomDrawObjectPopupMenuPopup);
    grid.OnAfterNewDrawObject = relay(&TDicomMultiLayoutViewer::OnAfterNewDrawObject);
    grid.OnAfterObjectSize = relay(&TDicomMultiLayoutViewer::OnAfterObjectSize);
    grid.OnAfterObjectMove = relay(&TDicomMultiLayoutViewer::OnAfterObjectMove);
    // a thumbnail strip may be dropped on the grid's panes; the grid itself takes nothing
    grid.OnDragOver = [](TObject*, TObject* source, int, int, bool& accept) {
        // Sources of another type are refused.
        accept = dynamic_cast<TThumbnailDragSource*>(source) != nullptr;
    };
    grid.OnDragDrop = [](TObject*, TObject*, int, int) {};
    // Clicks are handled here rather than relayed, since they change the active grid before the
    // root's own event is fired.
    grid.OnViewerMouseDown = [this, g](TObject*, TMouseButton) {
        if (FViewer.get() != g) return;
        TNestedFrame frame(Root().FHandlerDepth);
        ViewerMouseDown(*g);
    };
    grid.OnTopoLineClick = [this, g](TObject*, int index) {
        if (FViewer.get() != g) return;
        TNestedFrame frame(Root().FHandlerDepth);
        TopoLineClick(*g, index);
    };
}

void TDicomMultiLayoutViewer::ApplySettings(TDicomMultiViewer& grid) {
    TDicomMultiLayoutViewer& root = Root();
    // Rows and columns belong to the leaf, so panels may differ; the settings below come from the
    // root and are the same for all grids.
    grid.SetGrid(FLayoutRows, FLayoutColumns);
    grid.Color = clBlack32;
    grid.SetDisplayLabel(root.FDisplayLabel);
    grid.SetDisplayRuler(root.FDisplayRuler);
    grid.SetDisplayRightRuler(root.FDisplayRightRuler);
    grid.SetDisplayBottomRuler(root.FDisplayBottomRuler);
    grid.TextOverlayMode = root.TextOverlayMode;
    grid.UpdateAllImageProperty = root.FUpdateAllImageProperty;
    grid.SetCanMultiSelect(root.FCanMultiSelect);
    grid.SetWhiteGrid(root.FWhiteGrid);
    grid.SetSeriesLimitOn(root.FSeriesLimitOn);
    grid.SetKeyImageMode(root.FKeyImageMode);
    grid.SyncFlag1 = root.SyncFlag1;
    grid.SyncFlag2 = root.SyncFlag2;
    grid.SyncFlag3 = root.SyncFlag3;
    grid.SetDragMode(root.FDragMode);
    grid.SetLeftMouseInteract(root.FLeftTool);
    grid.SetRightMouseInteract(root.FRightTool);
    grid.SetWheelZoom(root.FWheelZoom);
    grid.SetDrawKind(root.FDrawKind);
    // Last, once the grid has all its settings.
    grid.Update();
}

void TDicomMultiLayoutViewer::ViewerMouseDown(TDicomMultiViewer& grid) {
    TDicomMultiLayoutViewer& root = Root();
    // the last two different grids clicked
    if (root.FActiveViewer != &grid) {
        // Clicks on A, B, B, A leave A active and B previous: the repeated click on B does not
        // push A out.
        root.FPreviousViewer = root.FActiveViewer;
        root.FActiveViewer = &grid;
    }
    // Fires on a repeated click too, with the grid as sender.
    Fire(root.OnMultiViewSelected, &grid);
}

void TDicomMultiLayoutViewer::TopoLineClick(TDicomMultiViewer& grid, int index) {
    TDicomMultiLayoutViewer& root = Root();
    // A true result from Fire ends the click here; what follows is the default action.
    if (Fire(root.OnTopoLineClick, &grid, index)) return;
    std::vector<TDicomMultiViewer*> viewers;
    root.CollectViewers(viewers);
    if (viewers.empty()) return;
    TDicomMultiViewer* target = nullptr;
    const auto it = std::find(viewers.begin(), viewers.end(), &grid);
    // The clicked line is shown in the next grid, or in the one before when the last was clicked;
    // a single grid shows it itself. Of three grids, a click in the first or the third goes to the
    // second.
    if (viewers.size() == 1) target = viewers.front();
    else if (it == viewers.end()) target = root.GetViewer(0);
    else if (it + 1 == viewers.end()) target = *(it - 1);
    else target = *(it + 1);
    if (!target) return;
    TDicomDatasets* list = grid.DicomDatasets();
    // With this flag the target's active pane alone changes; without it the whole grid takes the
    // list, the series and the position.
    if (target->UpdateAllImageProperty) {
        if (target->GetViewCount() == 0) return;
        TCustomDicomImage& pane = target->GetActiveView();
        // Unlocked for the change of list and locked again before the index is set; keep this
        // order.
        pane.SetLocked(false);
        pane.SetDicomDatasets(list);
        pane.SetLocked(true);
        pane.SetDatasetIndex(index);
    } else {
        target->SetDicomDatasets(list);
        std::string series;
        // A null list, an index outside it or an entry without attributes leaves series empty. The
        // tag read is the Series Instance UID.
        if (list && index >= 0 && index < list->GetCount()) {
            TDicomDataset* d = list->GetItem(index);
            if (d && d->Attributes) series = d->Attributes->GetString(0x0020, 0x000E);
        }
        target->SetSeriesUID(series);
        target->SetCurrentImage(index);
        target->UpdateScrollBar();
    }
}

void TDicomMultiLayoutViewer::SetLayoutRows(int value) {
    // Zero and negative values are ignored. The leaf's grid takes the value at the next
    // BuildViewers, the preview at its next paint.
    if (value > 0) FLayoutRows = value;
}

void TDicomMultiLayoutViewer::SetLayoutColumns(int value) {
    if (value > 0) FLayoutColumns = value;
}

TDicomMultiViewer* TDicomMultiLayoutViewer::GetViewer(int index) {
    std::vector<TDicomMultiLayoutViewer*> leaves;
    CollectLeaves(leaves);
    // The index counts leaves, with or without a grid, so nullptr may also come back for a valid
    // leaf before BuildViewers. GetViewerCount counts grids.
    if (index < 0 || index >= int(leaves.size())) return nullptr;
    return leaves[size_t(index)]->FViewer.get();
}

int TDicomMultiLayoutViewer::GetViewerCount() {
    std::vector<TDicomMultiViewer*> viewers;
    CollectViewers(viewers);
    return int(viewers.size());
}

TDicomMultiViewer* TDicomMultiLayoutViewer::GetActiveViewer() {
    TDicomMultiLayoutViewer& root = Root();
    // Before the first click this is the grid of this node's first leaf, which may be nullptr.
    return root.FActiveViewer ? root.FActiveViewer : GetViewer(0);
}

TDicomMultiViewer* TDicomMultiLayoutViewer::GetOtherViewer() {
    TDicomMultiLayoutViewer& root = Root();
    if (root.FPreviousViewer) return root.FPreviousViewer;
    // Without a previous grid the other one is chosen from the first two. If the third was clicked
    // first, neither matches and the result is nullptr.
    if (GetViewerCount() < 2) return nullptr;
    TDicomMultiViewer* active = GetActiveViewer();
    TDicomMultiViewer* first = GetViewer(0);
    TDicomMultiViewer* second = GetViewer(1);
    if (active && active == first) return second;
    if (active && active == second) return first;
    return nullptr;
}

void TDicomMultiLayoutViewer::RepaintAll() {
    ForEachViewer([](TDicomMultiViewer& grid) { grid.RepaintViews(); });
}

void TDicomMultiLayoutViewer::RefreshAll() {
    ForEachViewer([](TDicomMultiViewer& grid) { grid.RefreshViews(); });
}

// Settings ------------------------------------------------------------------------------

void TDicomMultiLayoutViewer::SetKeyImageMode(bool value) {
    if (FKeyImageMode == value) return;
    // The setters from here on store the value on this node and pass it to the grids below it.
    // ApplySettings reads the root's copy, so a setting meant for grids built later has to be made
    // on the root.
    FKeyImageMode = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetKeyImageMode(value); });
}

void TDicomMultiLayoutViewer::SetLeftMouseInteract(TMouseInteract tool) {
    if (FLeftTool == tool) return;
    FLeftTool = tool;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetLeftMouseInteract(tool); });
}

void TDicomMultiLayoutViewer::SetRightMouseInteract(TMouseInteract tool) {
    // Not compared with the old value, so the tool is sent to the grids on each call.
    FRightTool = tool;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetRightMouseInteract(tool); });
}

void TDicomMultiLayoutViewer::SetWheelZoom(bool value) {
    if (FWheelZoom == value) return;
    FWheelZoom = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetWheelZoom(value); });
}

void TDicomMultiLayoutViewer::SetDrawKind(TDrawObjectKind kind) {
    if (FDrawKind == kind) return;
    FDrawKind = kind;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetDrawKind(kind); });
}

void TDicomMultiLayoutViewer::SetDisplayLabel(bool value) {
    if (FDisplayLabel == value) return;
    FDisplayLabel = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetDisplayLabel(value); });
}

void TDicomMultiLayoutViewer::SetDisplayRuler(bool value) {
    if (FDisplayRuler == value) return;
    FDisplayRuler = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetDisplayRuler(value); });
}

void TDicomMultiLayoutViewer::SetDisplayRightRuler(bool value) {
    if (FDisplayRightRuler == value) return;
    FDisplayRightRuler = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetDisplayRightRuler(value); });
}

void TDicomMultiLayoutViewer::SetDisplayBottomRuler(bool value) {
    if (FDisplayBottomRuler == value) return;
    FDisplayBottomRuler = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetDisplayBottomRuler(value); });
}

void TDicomMultiLayoutViewer::SetUpdateAllImageProperty(bool value) {
    if (FUpdateAllImageProperty == value) return;
    FUpdateAllImageProperty = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.UpdateAllImageProperty = value; });
}

void TDicomMultiLayoutViewer::SetCanMultiSelect(bool value) {
    FCanMultiSelect = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetCanMultiSelect(value); });
}

void TDicomMultiLayoutViewer::SetWhiteGrid(bool value) {
    FWhiteGrid = value;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.SetWhiteGrid(value); });
}

void TDicomMultiLayoutViewer::Set3DCursorMove(TOn3DCursorEvent event) {
    On3DCursorMove = event;
    // Existing grids get the handler itself in place of their relay; grids built later relay to
    // the root's field.
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.On3DCursorMove = event; });
}

void TDicomMultiLayoutViewer::Set3DCursorEnd(TNotifyEvent event) {
    On3DCursorEnd = event;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.Set3DCursorEnd(event); });
}

void TDicomMultiLayoutViewer::SetCreateDicomViewItem(TOnCreateDicomViewItemEvent event) {
    OnCreateDicomViewItem = event;
    ForEachViewer([&](TDicomMultiViewer& grid) { grid.OnCreateDicomViewItem = event; });
}

void TDicomMultiLayoutViewer::SaveViewerStates() {
    ForEachViewer([](TDicomMultiViewer& grid) { grid.SaveState(); });
}

void TDicomMultiLayoutViewer::RestoreViewerStates() {
    ForEachViewer([](TDicomMultiViewer& grid) { grid.RestoreState(); });
}

// Dialog, popup, paint ------------------------------------------------------------------

void TDicomMultiLayoutViewer::ShowLayoutSetup() {
    TLayoutSetupForm form;
    form.SpinEdit1.SetValue(FLayoutRows);
    form.SpinEdit2.SetValue(FLayoutColumns);
    form.CheckBox1 = FDisplayLabel;
    form.CheckBox2 = FSeriesLimitOn;
    // Any other result leaves the settings as they were.
    if (Ui().ShowModal(form) == mrOk) {
        // The two edits are taken separately: "0" rows with "3" columns shows the message, keeps
        // the old rows and still stores 3.
        ReadLayoutEdit(form.SpinEdit1.Text, FLayoutRows);
        ReadLayoutEdit(form.SpinEdit2.Text, FLayoutColumns);
        // the grids take these at the next BuildViewers
        FDisplayLabel = form.CheckBox1;
        FSeriesLimitOn = form.CheckBox2;
    }
    // The preview's lines follow the rows and columns.
    Invalidate();
}

void TDicomMultiLayoutViewer::PopupClick(TObject* sender) {
    auto* item = dynamic_cast<TUiMenuItem*>(sender);
    if (!item) return;
    switch (item->Tag) {
    case tagSplitHorizontal:
        SplitHorizontal();
        break;
    case tagSplitVertical:
        SplitVertical();
        break;
    case tagRemoveSplit:
        // frees this leaf too: nothing of it is touched after the call
        if (FParent) FParent->RemoveSplit();
        break;
    case tagLayoutSetup:
        ShowLayoutSetup();
        break;
    default:
        break;
    }
}

void TDicomMultiLayoutViewer::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TCustomControl::MouseUp(button, shift, x, y);
    if (button != mbRight || !FPopupMenu) return;
    // Copied to a local before the popup runs, as its commands may change the node.
    TUiMenu* menu = FPopupMenu;
    const TPoint at = ClientToScreen({x, y});
    // Removing the split from the menu retires this very leaf while the popup call is still on the
    // stack; InHandler keeps it alive until the call has returned.
    InHandler([&] { Ui().Popup(*menu, at); });
}

void TDicomMultiLayoutViewer::DblClick() {
    // Keeps controls retired during the dialog alive until the double click is done.
    InHandler([&] {
        TCustomControl::DblClick();
        ShowLayoutSetup();
    });
}

void TDicomMultiLayoutViewer::Paint() {
    // The children cover a split node, so a leaf alone draws the preview: the lines of its future
    // rows and columns and its number.
    if (IsSplit()) return;
    const int w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0) return;
    TPlmBitmap32& canvas = Canvas();
    const TPoint o = ClientOrigin();
    // one line per pixel at most
    const int columns = std::min(FLayoutColumns, w), rows = std::min(FLayoutRows, h);
    for (int c = 1; c < columns; ++c) {
        // Multiplies before dividing, so rounding does not add up: w = 200 with 4 columns gives
        // 50, 100 and 150.
        const int x = o.X + MulDiv(c, w, columns);
        canvas.VertLine(x, o.Y, o.Y + h - 1, clBlack32);
    }
    for (int r = 1; r < rows; ++r) {
        const int y = o.Y + MulDiv(r, h, rows);
        canvas.HorzLine(o.X, y, o.X + w - 1, clBlack32);
    }
    // An eighth of the shorter side, so 400 x 160 gives 20 points; below 8 pixels there is no
    // number.
    const int points = std::min(w, h) / 8;
    if (points <= 0) return;
    canvas.Font = Font;
    canvas.Font.SetSize(points);
    const std::string number = IntToStr(FLeafNumber);
    canvas.TextOut(o.X + (w - canvas.TextWidth(number)) / 2, o.Y + (h - canvas.TextHeight(number)) / 2, number);
}

} // namespace vistrel
