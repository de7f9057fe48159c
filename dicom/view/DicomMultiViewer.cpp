/*
 * Shows a list of data sets in a grid of panes: the unlocked panes take consecutive images from
 * FCurrentImage on, while a locked pane keeps its own. Update lays the cells out and fills them;
 * scrolling, keys and the wheel go through SetCurrentImage, which refills the panes without a new
 * layout, and DatasetsChanged follows edits of the list. Pane events arrive through the handlers
 * BindView sets, and FHandlerDepth counts those still running, so that a pane dropped by a layout
 * is freed after the last of them. FUpdating keeps a layout from being entered twice; a list
 * change that comes during one is applied after it.
 */
#include "dicom/view/DicomMultiViewer.h"

#include <algorithm>
#include <cmath>

#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/ThumbnailDrag.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Reads the Series Instance UID (0020,000E). A null data set, or one without attributes, gives an
// empty string instead of failing, so callers may pass what a lookup returned.
std::string SeriesUIDOf(TDicomDataset* d) {
    return d && d->Attributes ? d->Attributes->GetString(0x0020, 0x000E) : std::string();
}

// Both counted as selected and as locked the same way as the sender.
bool SameFlags(const TDicomAttributes& a, const TDicomAttributes& b) {
    return a.GetImageIsSelected0() == b.GetImageIsSelected0() && a.ImageIsSelected3 == b.ImageIsSelected3;
}

} // namespace

TDicomMultiViewer::TDicomMultiViewer() { Color = clBlack32; }

// The list drops this grid first, so no change notice can reach it half destroyed. The cine timers
// stop here because the panes themselves go later, when the members are destroyed.
TDicomMultiViewer::~TDicomMultiViewer() {
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
    FActiveView = FHoverView = nullptr;
    for (auto& v : FViews) v->CineTimer().SetEnabled(false);
}

// Counts the running handlers around action. The guard lowers the count in its destructor, so an
// exception leaving action lowers it too. If one handler raises another, the depth runs 1, 2, 1,
// 0, and the retired panes are freed at 0, when no pane code is left on the stack.
template <typename F>
void TDicomMultiViewer::InHandler(F&& action) {
    struct TDepth {
        TDicomMultiViewer& grid;
        ~TDepth() {
            if (--grid.FHandlerDepth == 0) grid.FreeRetired();
        }
    } depth{*this};
    ++FHandlerDepth;
    action();
}

// Closes a count that was raised outside InHandler. It needs exactly one earlier increment: an
// extra call would take the depth to -1, after which InHandler would no longer come down to 0 and
// retired panes would pile up.
void TDicomMultiViewer::EndPaneHandler() {
    if (--FHandlerDepth == 0) FreeRetired();
}

// Each pane leaves FRetired before OnViewFreed runs, so a handler that retires more panes or comes
// back here finds the list in order. The event receives the owning pointer itself and may move the
// pane out; what it leaves is deleted at the end of the pass.
void TDicomMultiViewer::FreeRetired() {
    while (!FRetired.empty()) {
        std::unique_ptr<TCustomDicomImage> pane = std::move(FRetired.back());
        FRetired.pop_back();
        Fire(OnViewFreed, this, pane);
    }
}

// Also the test for membership: -1 means the pane belongs to another grid or has already been
// retired from this one.
int TDicomMultiViewer::ViewIndex(const TCustomDicomImage* pane) const {
    for (size_t i = 0; i < FViews.size(); ++i)
        if (FViews[i].get() == pane) return static_cast<int>(i);
    return -1;
}

// The list -------------------------------------------------------------------------------

void TDicomMultiViewer::SetDicomDatasets(TDicomDatasets* datasets) {
    // Setting the same list again does nothing: the current image stays and no layout runs.
    // Callers that need a layout anyway call Update themselves, as RestoreState and ViewDragDrop
    // do.
    if (datasets == FDicomDatasets) return;
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
    FDicomDatasets = datasets;
    if (FDicomDatasets) FDicomDatasets->AddObserver(*this);
    // 0 is the start even of an empty list; -1 stands for no list at all, and the layout tests for
    // it.
    FCurrentImage = datasets ? 0 : -1;
    RememberCurrent();
    Update();
}

// Holds on to the data set behind FCurrentImage, so that DatasetsChanged can find it again when an
// insert or move has shifted its index. It has to run after FCurrentImage changes; an index
// outside the list leaves the pointer null.
void TDicomMultiViewer::RememberCurrent() {
    FCurrentDataset = nullptr;
    if (FDicomDatasets && FCurrentImage >= 0 && FCurrentImage < FDicomDatasets->GetCount())
        FCurrentDataset = FDicomDatasets->GetItem(FCurrentImage);
}

void TDicomMultiViewer::DatasetsDestroying(TDicomDatasets& list) {
    if (&list != FDicomDatasets) return;
    // Cleared before the panes are touched: should their changes below raise events, FollowPane
    // finds no list and returns.
    FDicomDatasets = nullptr;
    FCurrentDataset = nullptr;
    if (FSavedDatasets == &list) FSavedDatasets = nullptr;
    FCurrentImage = -1;
    // the panes let go of it too, locks included
    for (auto& v : FViews) {
        if (v->DicomDatasets() != &list) continue;
        v->SetLocked(false);
        v->SetDicomDatasets(nullptr);
    }
    // Counted afresh, because panes that show a different list were skipped above and keep their
    // locks.
    FLockCount = 0;
    for (auto& v : FViews) FLockCount += v->Locked() ? 1 : 0;
    Update();
}

void TDicomMultiViewer::DatasetsChanged(TDicomDatasets& list) {
    if (&list != FDicomDatasets) return;
    // the layout under way may have read the list before the change: it is applied after it
    if (FUpdating) {
        FChangedWhileUpdating = true;
        return;
    }
    // the first unlocked pane keeps its data set; the others follow the new order
    const int count = list.GetCount();
    const int at = FCurrentDataset ? list.IndexOf(FCurrentDataset) : -1;
    // With the current data set at index 3 and one inserted before it, the lookup gives 4 and the
    // first unlocked pane goes on showing the same image. If the data set is gone, the old index
    // is clamped: the last of five removed at index 4 leaves 3.
    if (at >= 0) FCurrentImage = at;
    else FCurrentImage = count > 0 ? std::clamp(FCurrentImage, 0, count - 1) : 0;
    RememberCurrent();
    int i = FCurrentImage;
    for (auto& v : FViews) {
        // A locked pane uses up no index, so the unlocked panes around it stay consecutive.
        if (v->Locked()) continue;
        if (i < count && (!SeriesLimited() || InLimitedSeries(i))) {
            TDicomDataset* d = list.GetItem(i);
            // The attributes are compared, not the index: after a reorder the same index can hold
            // another data set. A pane whose data set stayed is not rendered again here.
            if (v->DicomDatasets() != &list || v->GetAttributes() != d->Attributes.get()) ShowIndex(*v, i);
        } else if (v->DatasetIndex() >= 0 || v->GetAttributes()) {
            v->SetDatasetIndex(-1);
        }
        ++i;
    }
    UpdateScrollBar();
}

// Works the grid's start back from a pane that changed its data set by itself. If the pane shows
// index 7 and has one unlocked pane before it, the start is 6. A change that came from
// SetCurrentImage gives the start already set and ends at the comparison, so the two do not call
// each other in a loop.
void TDicomMultiViewer::FollowPane(TCustomDicomImage& pane) {
    if (FUpdating || !FDicomDatasets || pane.Locked() || pane.DicomDatasets() != FDicomDatasets) return;
    const int index = pane.DatasetIndex();
    if (index < 0 || index >= FDicomDatasets->GetCount()) return;
    // the unlocked panes before it show the images before it
    int before = 0;
    for (auto& v : FViews) {
        if (v.get() == &pane) break;
        if (!v->Locked()) ++before;
    }
    // The third unlocked pane stepping to index 1 would give 1 - 2 = -1; the start stays at 0
    // then.
    const int current = std::max(0, index - before);
    if (current == FCurrentImage) return;
    FCurrentImage = current;
    RememberCurrent();
    // std::clamp needs a lower bound not above the upper one; the inner std::max keeps that true
    // for a bar whose Max lies below its Min.
    FScrollBar.Position = std::clamp(current, FScrollBar.Min, std::max(FScrollBar.Min, FScrollBar.Max));
    ScrollBarChanged();
}

// Sets the same start again, which gives the unlocked panes the data sets of their cells back. It
// runs inside InHandler because the events this raises may lay the grid out anew and retire the
// very pane that is calling.
void TDicomMultiViewer::PaneCineStopped(TCustomDicomImage& pane) {
    if (FUpdating || pane.Locked() || ViewIndex(&pane) < 0 || FCurrentImage < 0) return;
    InHandler([&] { SetCurrentImage(FCurrentImage); });
}

// An index outside the list counts as not in the series, so callers may pass i - 1 or i + 1
// without checking the ends.
bool TDicomMultiViewer::InLimitedSeries(int index) {
    if (!FDicomDatasets || index < 0 || index >= FDicomDatasets->GetCount()) return false;
    return SeriesUIDOf(FDicomDatasets->GetItem(index)) == FSeriesUID;
}

// The images the scroll bar covers. Without the series limit that is the whole list; with it, the
// series of the current image. A series of 10 whose head is at index 12 gives count 10 and first
// 12, so the bar runs from 12 to 21.
void TDicomMultiViewer::ImageRange(int& count, int& first) {
    count = FDicomDatasets ? FDicomDatasets->GetCount() : 0;
    first = 0;
    if (FDicomDatasets && SeriesLimited() && FCurrentImage >= 0 && FCurrentImage < count) {
        TDicomDataset* d = FDicomDatasets->GetItem(FCurrentImage);
        count = FDicomDatasets->CountInSeries(d);
        first = std::max(0, FDicomDatasets->SeriesHeadIndexOf(d));
    }
}

void TDicomMultiViewer::ShowIndex(TCustomDicomImage& pane, int index) {
    pane.SetDicomDatasets(FDicomDatasets);
    // -1 first, so that the pane renders again
    pane.SetDatasetIndex(-1);
    pane.SetDatasetIndex(index);
}

// Panes ------------------------------------------------------------------------------------

TCustomDicomImage& TDicomMultiViewer::CreateView(int row, int column) {
    // OnCreateDicomViewItem may put a pane of a derived type into item; if it leaves item empty, a
    // plain pane is made. Either way the pane gets the same handlers and settings below.
    std::unique_ptr<TCustomDicomImage> item;
    Fire(OnCreateDicomViewItem, this, row, column, item);
    if (!item) item = std::make_unique<TCustomDicomImage>();
    TCustomDicomImage& pane = *item;
    BindView(pane);
    pane.SetLeftMouseInteract(FLeftTool);
    pane.SetRightMouseInteract(FRightTool);
    pane.SetDragMode(FDragMode);
    pane.Color = Color;
    pane.SetCanMultiSelect(FCanMultiSelect);
    pane.SetWhiteGrid(FWhiteGrid);
    pane.SetDisplayLabel(FDisplayLabel);
    pane.SetDisplayRuler(FDisplayRuler);
    pane.SetDisplayBottomRuler(FDisplayBottomRuler);
    pane.SetDisplayRightRuler(FDisplayRightRuler);
    pane.SetViewer(this);
    // Appended at the end, so panes must be made in row order for their index to match their cell,
    // as LayOut does. The reference stays valid because the move hands over the pointer and not
    // the pane.
    FViews.push_back(std::move(item));
    return pane;
}

// The handlers run inside InHandler, so that a listener which lays the grid out anew cannot have
// the pane deleted while that pane's event is still running.
void TDicomMultiViewer::BindView(TCustomDicomImage& pane) {
    pane.OnReturnObjectSelect = [this](TObject* s) { InHandler([&] { Fire(OnReturnObjectSelect, s); }); };
    pane.OnDicomImageLock = [this](TObject*, bool lock) {
        InHandler([&] {
            // The lock count follows the panes' events and is held at zero or above. Listeners get
            // the grid and the new count, not the pane.
            FLockCount = std::max(0, FLockCount + (lock ? 1 : -1));
            Fire(OnDicomLockChange, this, FLockCount);
        });
    };
    pane.OnImageCineTo = [this](TObject* s, int frame) { InHandler([&] { Fire(OnImageCineTo, s, frame); }); };
    TCustomDicomImage* p = &pane;
    pane.OnDatasetChanged = [this, p](TObject* s) {
        InHandler([&] {
            // The start index follows the pane first, so listeners already read the new current
            // image.
            FollowPane(*p);
            Fire(OnDatasetChanged, s);
        });
    };
    pane.OnCanLock = [this](TObject* s, bool& can) { InHandler([&] { Fire(OnCanLock, s, can); }); };
    pane.OnAfterNewDrawObject = [this](TObject* s, TDicomDrawObject* o) {
        InHandler([&] { Fire(OnAfterNewDrawObject, s, o); });
    };
    pane.OnAfterObjectSize = [this](TObject* s, TDicomDrawObject* o) {
        InHandler([&] { Fire(OnAfterObjectSize, s, o); });
    };
    pane.OnAfterObjectMove = [this](TObject* s, TDicomDrawObject* o) {
        InHandler([&] { Fire(OnAfterObjectMove, s, o); });
    };
    pane.OnCustomPopupMenuPopup = [this](TObject* s) { InHandler([&] { Fire(OnCustomPopupMenuPopup, s); }); };
    pane.OnCustomDrawObjectPopupMenuPopup = [this](TObject* s) {
        InHandler([&] { Fire(OnCustomDrawObjectPopupMenuPopup, s); });
    };
    pane.On3DCursorMove = [this](TObject* s, int x, int y) { InHandler([&] { Fire(On3DCursorMove, s, x, y); }); };
    // Handed over as it is, not through a handler that reads the member, which is why
    // Set3DCursorEnd has to set it again on the existing panes.
    pane.On3DCursorEnd = FOn3DCursorEnd;
    pane.OnViewFlagChange = [this](TObject* s) { InHandler([&] { Fire(OnViewFlagChange, s); }); };
    pane.OnMouseDown = [this, p](TObject*, TMouseButton b, TShiftState shift, int x, int y) {
        InHandler([&] { ViewMouseDown(*p, b, shift, x, y); });
    };
    pane.OnMouseMove = [this, p](TObject*, TShiftState shift, int x, int y) {
        InHandler([&] { ViewMouseMove(*p, shift, x, y); });
    };
    pane.OnKeyDown = [this, p](TObject*, TKeyCode& key, TShiftState shift) {
        InHandler([&] { ViewKeyDown(*p, key, shift); });
    };
    pane.OnMouseWheel = [this, p](TObject*, TShiftState shift, int delta, TPoint, bool& handled) {
        InHandler([&] { ViewMouseWheel(*p, shift, delta, handled); });
    };
    pane.OnDblClick = [this, p](TObject*) {
        InHandler([&] {
            // A double click on an empty pane is not passed on.
            if (p->GetAttributes()) Fire(OnViewDblClickSelect, p);
        });
    };
    pane.OnTopoLineClick = [this, p](TObject*, int index) { InHandler([&] { ViewTopoLineClick(*p, index); }); };
    pane.OnImageWinLevelChange = [this](TObject* s, int w, int l) { InHandler([&] { ViewWinLevelChange(s, w, l); }); };
    pane.OnImageScrollChange = [this](TObject* s, int x, int y) { InHandler([&] { ViewScrollChange(s, x, y); }); };
    pane.OnImageZoomChange = [this](TObject* s, double z) { InHandler([&] { ViewZoomChange(s, z); }); };
}

TCustomDicomImage* TDicomMultiViewer::GetView(int index) const {
    return index >= 0 && index < GetViewCount() ? FViews[size_t(index)].get() : nullptr;
}

// Until a pane has been clicked since the last layout, the first one stands in. A grid without
// panes throws, so test FViews first where the grid may still be empty.
TCustomDicomImage& TDicomMultiViewer::GetActiveView() {
    if (FActiveView) return *FActiveView;
    if (!FViews.empty()) return *FViews.front();
    throw Exception("The Series have not active view");
}

// Must run before a pane leaves the grid; otherwise the next layout or mouse move would use a
// pointer to a freed pane.
void TDicomMultiViewer::ForgetPane(TCustomDicomImage* pane) {
    if (FActiveView == pane) FActiveView = nullptr;
    if (FHoverView == pane) FHoverView = nullptr;
}

// Settings ---------------------------------------------------------------------------------

void TDicomMultiViewer::SetColumns(int value) {
    // A value outside 1 to MaxGridSize is dropped without notice, and so is any change while
    // NoLockedView() is false; callers have to read the size back to know whether it took.
    if (!NoLockedView() || value == FColumns || value < 1 || value > MaxGridSize) return;
    FColumns = value;
    Update();
}

void TDicomMultiViewer::SetRows(int value) {
    if (!NoLockedView() || value == FRows || value < 1 || value > MaxGridSize) return;
    FRows = value;
    Update();
}

// Sets both sizes with one layout. Going from 1 x 4 to 4 x 1 through SetRows and then SetColumns
// would pass through 4 x 4 and make twelve panes just to retire them again.
void TDicomMultiViewer::SetGrid(int rows, int columns) {
    if (!NoLockedView() || (rows == FRows && columns == FColumns)) return;
    if (rows < 1 || rows > MaxGridSize || columns < 1 || columns > MaxGridSize) return;
    FRows = rows;
    FColumns = columns;
    Update();
}

void TDicomMultiViewer::SetDisplayLabel(bool value) {
    if (value == FDisplayLabel) return;
    FDisplayLabel = value;
    for (auto& v : FViews) {
        v->SetDisplayLabel(value);
        // switching the labels off took the rulers with them
        if (value) v->SetDisplayRuler(FDisplayRuler);
    }
}

void TDicomMultiViewer::SetDisplayRuler(bool value) {
    if (value == FDisplayRuler) return;
    FDisplayRuler = value;
    for (auto& v : FViews) v->SetDisplayRuler(value);
}

void TDicomMultiViewer::SetDisplayBottomRuler(bool value) {
    if (value == FDisplayBottomRuler) return;
    FDisplayBottomRuler = value;
    for (auto& v : FViews) v->SetDisplayBottomRuler(value);
}

void TDicomMultiViewer::SetDisplayRightRuler(bool value) {
    if (value == FDisplayRightRuler) return;
    FDisplayRightRuler = value;
    for (auto& v : FViews) v->SetDisplayRightRuler(value);
}

void TDicomMultiViewer::SetCanMultiSelect(bool value) {
    FCanMultiSelect = value;
    for (auto& v : FViews) v->SetCanMultiSelect(value);
}

void TDicomMultiViewer::SetWhiteGrid(bool value) {
    FWhiteGrid = value;
    for (auto& v : FViews) v->SetWhiteGrid(value);
}

void TDicomMultiViewer::SetLeftMouseInteract(TMouseInteract tool) {
    FLeftTool = tool;
    for (auto& v : FViews) v->SetLeftMouseInteract(tool);
    // A mouse tool and a draw kind exclude each other, so choosing a tool ends drawing in all
    // panes. Setting miNone leaves the draw kind as it is.
    if (tool != miNone) SetDrawKind(dkNone);
}

void TDicomMultiViewer::SetRightMouseInteract(TMouseInteract tool) {
    FRightTool = tool;
    for (auto& v : FViews) v->SetRightMouseInteract(tool);
    if (tool != miNone) SetDrawKind(dkNone);
}

void TDicomMultiViewer::SetWheelZoom(bool value) {
    FWheelZoom = value;
    for (auto& v : FViews) v->SetWheelZoom(value);
}

void TDicomMultiViewer::SetDragMode(uint8_t mode) {
    FDragMode = mode;
    for (auto& v : FViews) v->SetDragMode(mode);
}

void TDicomMultiViewer::SetDrawKind(TDrawObjectKind kind) {
    FDrawKind = kind;
    for (auto& v : FViews) v->SetDrawKind(kind);
}

void TDicomMultiViewer::SetKeyImageMode(bool value) {
    if (value == FKeyImageMode) return;
    FKeyImageMode = value;
    if (FDicomDatasets) FDicomDatasets->SetSelectedOnly(value);
}

void TDicomMultiViewer::Set3DCursorEnd(TNotifyEvent event) {
    FOn3DCursorEnd = std::move(event);
    for (auto& v : FViews) v->On3DCursorEnd = FOn3DCursorEnd;
}

// Layout -----------------------------------------------------------------------------------

void TDicomMultiViewer::Resize() {
    TCustomControl::Resize();
    // LayOut may call SetSize itself; a Resize raised by that ends at the FUpdating test in
    // Update.
    Update();
}

void TDicomMultiViewer::ScrollBarChanged() { Fire(OnScrollBarChanged, this); }

// Scales the bitmap to the largest size that fits whole and centres it. A 1000 x 500 bitmap in a
// 400 x 300 pane has the ratios 0.4 and 0.6; the smaller is taken, which shows 400 x 200 at the
// offsets 0 and 50. The rectangle is read after SetScale because the offsets depend on the scaled
// size.
void TDicomMultiViewer::FitAndCentre(TCustomDicomImage& pane) {
    const TPlmBitmap32& b = pane.Bitmap();
    if (b.Empty() || pane.ClientWidth() <= 0 || pane.ClientHeight() <= 0) return;
    const float scale =
        float(std::min(double(pane.ClientHeight()) / b.Height(), double(pane.ClientWidth()) / b.Width()));
    pane.SetScale(scale);
    const TRect r = pane.GetBitmapRect();
    pane.SetBitmapOffsets(float((pane.ClientWidth() - int(r.Width())) / 2),
                          float((pane.ClientHeight() - int(r.Height())) / 2));
}

void TDicomMultiViewer::Update() {
    if (FUpdating) return;
    FChangedWhileUpdating = false;
    LayOut();
    // each change seen once, however many came meanwhile
    while (FChangedWhileUpdating && FDicomDatasets) {
        // Cleared before the change is applied, since DatasetsChanged does not clear it and the
        // loop would not end otherwise.
        FChangedWhileUpdating = false;
        DatasetsChanged(*FDicomDatasets);
    }
}

// Goes through the cells row by row: existing panes are reused by index, missing ones made,
// surplus ones retired at the end. k counts the cells without a locked pane, so with FCurrentImage
// 5 and the second pane of a 2 x 2 grid locked, the others show 5, 6 and 7.
void TDicomMultiViewer::LayOut() {
    const int64_t cells = int64_t(FRows) * FColumns;
    if (ClientWidth() <= 0 || ClientHeight() <= 0 || cells <= 0) return;
    // Lowers FUpdating on every way out, the early return for tiny cells and exceptions included.
    // A flag left set would make Update ignore all later calls.
    struct TFlag {
        bool& flag;
        ~TFlag() { flag = false; }
    } updating{FUpdating};
    FUpdating = true;
    // Both marks end with each layout, as the panes behind them may show something else or be
    // retired below.
    if (FActiveView) FActiveView->SetActive(false);
    if (FHoverView) FHoverView->SetHover(false);
    FActiveView = FHoverView = nullptr;
    // the grid's own picture: its background beside and between the panes
    const TGridLook lookBefore = GridLook();
    const int count = FDicomDatasets ? FDicomDatasets->GetCount() : 0;
    int n = 0, first = 0;
    ImageRange(n, first);
    int cellWidth = 0;
    if (FDicomDatasets && count > 0 && FCurrentImage >= 0) {
        // A bar is needed when the range holds more images than there are cells, and its width
        // comes off the columns: with 620 pixels, a bar of 20 and three columns, each cell is 200
        // wide.
        if (ScrollBarVisible && n > cells) {
            cellWidth = (ClientWidth() - TGridScrollBar::Width) / FColumns;
            FScrollBar.Enabled = false;
            FScrollBar.Left = ClientWidth() - TGridScrollBar::Width;
            FScrollBar.Top = 0;
            FScrollBar.Height = ClientHeight();
            FScrollBar.Visible = true;
            FScrollBar.Min = first;
            FScrollBar.Max = first + n - 1;
            FScrollBar.Position = FCurrentImage;
            FScrollBar.PageSize = int(cells);
        } else {
            cellWidth = ClientWidth() / FColumns;
            // The control shrinks to a whole number of columns, so that no strip is left at the
            // right: 1000 pixels and three columns give cells of 333 and a width of 999. With a
            // cell width of 0 this would take the control's own width away, hence the test.
            if (cellWidth > 0) SetSize(cellWidth * FColumns, Height());
            FScrollBar.Enabled = false;
            // the cells take the whole width: a bar left shown would cover the last column
            FScrollBar.Visible = false;
        }
    } else {
        cellWidth = ClientWidth() / FColumns;
        if (cellWidth > 0) SetSize(cellWidth * FColumns, Height());
        FScrollBar.Visible = true;
    }
    const int cellHeight = ClientHeight() / FRows;
    ScrollBarChanged();
    // cells under a pixel lay out nothing
    if (cellWidth < 1 || cellHeight < 1) return;
    bool madeOrFreed = false, paneMoved = false;
    int k = 0;
    for (int row = 0; row < FRows; ++row) {
        for (int column = 0; column < FColumns; ++column) {
            const size_t index = size_t(row) * size_t(FColumns) + size_t(column);
            if (index >= FViews.size()) {
                CreateView(row, column);
                madeOrFreed = true;
            }
            TCustomDicomImage& pane = *FViews[index];
            // after an add, a pane that goes on showing the same picture is not painted again
            const TPaneLook before = LookOf(pane);
            bool kept = false;
            pane.Color = Color;
            pane.BeginUpdate();
            pane.SetBounds(column * cellWidth, row * cellHeight, cellWidth, cellHeight);
            if (!pane.Locked()) {
                const int i = FCurrentImage + k;
                if (FDicomDatasets && FCurrentImage >= 0 && i < count) {
                    if (SeriesLimited() && !InLimitedSeries(i)) {
                        // Let go of the list, not just emptied, so FollowPane ignores this pane
                        // until it is given the list again.
                        pane.SetDicomDatasets(nullptr);
                    } else {
                        // after an add a pane that shows its cell's data set keeps its render
                        // while nothing changed the image since; else it is shown again after
                        // -1, which also stops a cine (the image's flags may have been cleared
                        // by another pane's render)
                        const bool same = FKeepRenders && !pane.IsCineRunning() && ShowsIndex(pane, i);
                        // Three outcomes: a picture still current is left alone, a current render
                        // with an outdated picture is refreshed, and anything else goes through
                        // ShowIndex. Outside UpdateAfterAdd FKeepRenders is false, so every pane
                        // filled here is shown anew.
                        kept = same && pane.PictureCurrent();
                        if (same && !kept && pane.RenderCurrent()) pane.RefreshImage();
                        else if (!kept) ShowIndex(pane, i);
                        pane.SetLeftMouseInteract(FLeftTool);
                        pane.SetWheelZoom(FWheelZoom);
                    }
                } else {
                    pane.SetDicomDatasets(FDicomDatasets);
                    pane.SetDatasetIndex(-1);
                }
                ++k;
            } else {
                // A locked pane keeps its data set; just its picture is fitted to the cell's new
                // size.
                pane.RefreshImage();
                FitAndCentre(pane);
            }
            pane.SetDisplayLabel(FDisplayLabel);
            pane.SetDisplayRuler(FDisplayRuler);
            pane.SetDisplayBottomRuler(FDisplayBottomRuler);
            pane.SetDisplayRightRuler(FDisplayRightRuler);
            pane.SetCanMultiSelect(FCanMultiSelect);
            pane.SetWhiteGrid(FWhiteGrid);
            pane.EndUpdate();
            const TPaneLook after = LookOf(pane);
            if (!kept || after != before) pane.Changed();
            paneMoved |= after.Left != before.Left || after.Top != before.Top || after.Width != before.Width ||
                         after.Height != before.Height;
        }
    }
    // extra panes: cine stopped, freed once no pane handler runs
    while (FViews.size() > size_t(cells)) {
        std::unique_ptr<TCustomDicomImage> pane = std::move(FViews.back());
        FViews.pop_back();
        pane->CineTimer().SetEnabled(false);
        // The pane goes while still locked, so its share of the count is taken off here.
        if (pane->Locked()) FLockCount = std::max(0, FLockCount - 1);
        ForgetPane(pane.get());
        // The pane may wait in FRetired until a handler ends, and by then the list could be gone.
        pane->SetDicomDatasets(nullptr);
        FRetired.push_back(std::move(pane));
        madeOrFreed = true;
    }
    RememberCurrent();
    if (madeOrFreed) Fire(OnViewsChanged, this);
    // Inside a handler the panes wait for InHandler to free them: the pane whose event led to this
    // layout may be one of them.
    if (FHandlerDepth == 0) FreeRetired();
    // after an add the panes that changed paint themselves; the background only when it moved
    if (!FKeepRenders || madeOrFreed || paneMoved || GridLook() != lookBefore) Invalidate();
}

TDicomMultiViewer::TGridLook TDicomMultiViewer::GridLook() const {
    return {Width(),           Height(),          Color,          FScrollBar.Visible,
            FScrollBar.Left,   FScrollBar.Top,    FScrollBar.Height, int(FViews.size())};
}

// The layout for a list that has grown: FKeepRenders lets panes that still show the right data set
// keep their render. The guard takes the flag back even when the layout throws, so that ordinary
// layouts go on rendering everything.
void TDicomMultiViewer::UpdateAfterAdd() {
    FKeepRenders = true;
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{FKeepRenders};
    Update();
}

// Covers what the grid itself sets on a pane, its place, colour and display flags. Whether the
// picture is up to date is asked separately through PictureCurrent.
TDicomMultiViewer::TPaneLook TDicomMultiViewer::LookOf(const TCustomDicomImage& pane) {
    return {pane.Left(),         pane.Top(),
            pane.Width(),        pane.Height(),
            pane.Color,          pane.DisplayLabel(),
            pane.DisplayRuler(), pane.DisplayBottomRuler(),
            pane.DisplayRightRuler(), pane.CanMultiSelect(),
            pane.WhiteGrid()};
}

// The index alone is not enough: after an insert at the front it names another data set, so the
// attributes are compared as well. There must be a list and index must lie within it; LayOut
// checks both before calling.
bool TDicomMultiViewer::ShowsIndex(TCustomDicomImage& pane, int index) const {
    return pane.DicomDatasets() == FDicomDatasets && pane.DatasetIndex() == index &&
           pane.GetAttributes() == FDicomDatasets->GetItem(index)->Attributes.get();
}

void TDicomMultiViewer::UpdateScrollBar() {
    const int64_t cells = int64_t(FRows) * FColumns;
    if (cells <= 0 || !FDicomDatasets || FCurrentImage < 0) return;
    int n = 0, first = 0;
    ImageRange(n, first);
    if (n <= cells) {
        FScrollBar.Visible = false;
    } else if (!FScrollBar.Visible) {
        // A bar that appears makes the columns narrower, so the whole grid is laid out, and that
        // layout sets the bar's range too.
        if (ScrollBarVisible) Update();
        return;
    } else {
        FScrollBar.Enabled = false;
        FScrollBar.Left = ClientWidth() - TGridScrollBar::Width;
        FScrollBar.Top = 0;
        FScrollBar.Height = ClientHeight();
        FScrollBar.Min = first;
        FScrollBar.Max = first + n - 1;
        FScrollBar.Position = std::clamp(FCurrentImage, FScrollBar.Min, FScrollBar.Max);
        FScrollBar.PageSize = int(cells);
    }
    ScrollBarChanged();
}

// With a locked pane active the bar moves that pane alone, otherwise the start of the grid. The
// position is read back afterwards, because SetCurrentImage may refuse the value and the bar must
// then return to the image really shown.
void TDicomMultiViewer::ScrollBarScroll(int position) {
    if (FActiveView && FActiveView->Locked()) {
        FActiveView->SetDatasetIndex(position);
        Fire(OnDatasetChanged, FActiveView);
        FScrollBar.Position = FActiveView->DatasetIndex();
    } else {
        SetCurrentImage(position);
        FScrollBar.Position = FCurrentImage;
    }
    ScrollBarChanged();
}

// Moves the start of the grid without touching the cells. In a list of 10 with four unlocked
// panes, value 8 shows 8 and 9 and empties the other two. With no list the value is merely stored;
// an index outside a list that has images is ignored.
void TDicomMultiViewer::SetCurrentImage(int value) {
    if (!FDicomDatasets) {
        FCurrentImage = value;
        return;
    }
    const int count = FDicomDatasets->GetCount();
    if (value >= 0 && value < count) {
        // An index of another series is refused while the limit is on, so code that changes series
        // must set FSeriesUID before calling this.
        if (SeriesLimited() && !InLimitedSeries(value)) return;
        const int old = FCurrentImage;
        FCurrentImage = value;
        RememberCurrent();
        int i = value;
        for (auto& v : FViews) {
            if (v->Locked()) continue;
            if (i >= count) {
                v->SetDicomDatasets(FDicomDatasets);
                v->SetDatasetIndex(-1);
                v->RefreshImage();
            } else if (SeriesLimited() && !InLimitedSeries(i)) {
                v->SetDicomDatasets(nullptr);
            } else {
                v->SetDicomDatasets(FDicomDatasets);
                v->SetDatasetIndex(i);
            }
            ++i;
        }
        FScrollBar.Position = std::clamp(value, FScrollBar.Min, std::max(FScrollBar.Min, FScrollBar.Max));
        ScrollBarChanged();
        Fire(OnCurrentImageTo, this, old, value);
        // Sent once for the whole move, with the first pane as sender, whichever panes changed.
        if (!FViews.empty()) Fire(OnDatasetChanged, FViews.front().get());
        SetDrawKind(FDrawKind);
    } else if (count == 0) {
        for (auto& v : FViews)
            if (!v->Locked()) v->SetDatasetIndex(-1);
        SetDrawKind(FDrawKind);
    }
}

// Operations -------------------------------------------------------------------------------

void TDicomMultiViewer::RepaintViews() {
    for (auto it = FViews.rbegin(); it != FViews.rend(); ++it) (*it)->RefreshImage();
}

void TDicomMultiViewer::RefreshViews() { RepaintViews(); }

// Resets the images of the whole list, not just those in the panes. ImageData may throw for a data
// set without a usable image; catching it inside the loop lets the rest still be reset.
void TDicomMultiViewer::ResetAll() {
    if (!FDicomDatasets) return;
    const int count = FDicomDatasets->GetCount();
    for (int i = 0; i < count; ++i)
        if (TDicomAttributes* a = FDicomDatasets->GetItem(i)->Attributes.get()) {
            TDicomImage* image = nullptr;
            try {
                image = a->ImageData();
            } catch (const Exception&) {
                // no image to reset
            }
            if (image) ResetView(*image);
        }
    FDicomDatasets->UnloadAllFrames();
}

// Acts on the active pane's image, or the first pane's when none is active. The early return
// matters because GetActiveView throws on a grid without panes.
void TDicomMultiViewer::ClearDrawObjects() {
    if (FViews.empty()) return;
    TCustomDicomImage& pane = GetActiveView();
    if (TDicomImage* image = pane.Image(); image && image->DrawObjects) image->DrawObjects->Clear();
    pane.RefreshImage();
}

// Picks its targets in order: the selected images if there are any; else the active image alone if
// it carries ImageIsSelected3; else the whole list, or just the series FSeriesUID when
// UpdateAllImageProperty is off.
void TDicomMultiViewer::LoadLookupTable(TStream* stream) {
    if (!FDicomDatasets) return;
    auto load = [&](TDicomAttributes* a) {
        if (!a) return;
        TDicomImage* image = nullptr;
        try {
            image = a->ImageData();
        } catch (const Exception&) {
            return;
        }
        if (!image) return;
        // The same stream serves several images, and each load leaves it read; without going back
        // to the start the second image would find nothing.
        if (stream) stream->SetPosition(0);
        image->LoadPalette(stream);
    };
    const int count = FDicomDatasets->GetCount();
    TCustomDicomImage* active = FViews.empty() ? nullptr : &GetActiveView();
    TDicomAttributes* activeAttributes = active ? active->GetAttributes() : nullptr;
    if (FDicomDatasets->GetSelectedCount() > 0) {
        for (int i = 0; i < count; ++i) {
            TDicomAttributes* a = FDicomDatasets->GetItem(i)->Attributes.get();
            if (a && a->GetImageIsSelected0()) load(a);
        }
    } else if (activeAttributes && activeAttributes->ImageIsSelected3) {
        load(activeAttributes);
    } else if (UpdateAllImageProperty || FCanMultiSelect) {
        for (int i = 0; i < count; ++i) {
            TDicomDataset* d = FDicomDatasets->GetItem(i);
            if (UpdateAllImageProperty || SeriesUIDOf(d) == FSeriesUID) load(d->Attributes.get());
        }
    }
    for (auto& v : FViews)
        if (TDicomImage* image = v->Image()) {
            // Marked as changed before the refresh, so that the pane does not go on showing a
            // picture made with the old palette.
            SetImageChanged(*image, true);
            v->RefreshImage();
        }
}

void TDicomMultiViewer::NextSeries() {
    if (!FDicomDatasets || FCurrentImage < 0 || FCurrentImage >= FDicomDatasets->GetCount()) return;
    const int series = FDicomDatasets->SeriesIndexOf(FDicomDatasets->GetItem(FCurrentImage));
    TDicomDataset* head = FDicomDatasets->GetSeriesHead(series + 1);
    const int index = head ? FDicomDatasets->IndexOf(head) : -1;
    if (index < 0) return;
    // Set before the move: with the series limit on, SetCurrentImage would refuse an index outside
    // the old series.
    FSeriesUID = SeriesUIDOf(head);
    SetCurrentImage(index);
}

void TDicomMultiViewer::PriorSeries() {
    if (!FDicomDatasets || FCurrentImage < 0 || FCurrentImage >= FDicomDatasets->GetCount()) return;
    const int series = FDicomDatasets->SeriesIndexOf(FDicomDatasets->GetItem(FCurrentImage));
    // The first series has none before it; the null head then leaves position and series as they
    // are.
    TDicomDataset* head = series > 0 ? FDicomDatasets->GetSeriesHead(series - 1) : nullptr;
    const int index = head ? FDicomDatasets->IndexOf(head) : -1;
    if (index < 0) return;
    FSeriesUID = SeriesUIDOf(head);
    SetCurrentImage(index);
}

// Remembers the list by plain pointer and does not keep it alive.
void TDicomMultiViewer::SaveState() {
    FSavedDatasets = FDicomDatasets;
    FSavedCurrentImage = FCurrentImage;
    FSavedSeriesUID = FSeriesUID;
}

void TDicomMultiViewer::RestoreState() {
    FSeriesUID.clear();
    SetDicomDatasets(FSavedDatasets);
    SetCurrentImage(FSavedCurrentImage);
    FSeriesUID = FSavedSeriesUID;
    // SetCurrentImage ran while the series was cleared, so the panes are laid out once more with
    // the saved series in force.
    Update();
}

// Pane handlers ----------------------------------------------------------------------------

void TDicomMultiViewer::ViewMouseDown(TCustomDicomImage& pane, TMouseButton button, TShiftState shift, int x, int y) {
    // Goes out before the clicked pane becomes active, while OnViewSelected goes out after; a
    // listener here still finds the previous active pane.
    Fire(OnViewerMouseDown, this, button);
    // A click on an empty pane leaves the active pane as it was, though OnViewSelected still names
    // the clicked one.
    if (pane.GetAttributes()) {
        if (FActiveView && FActiveView != &pane) {
            FActiveView->SetActive(false);
            FActiveView->Invalidate();
        }
        FActiveView = &pane;
        pane.SetActive(true);
        pane.Invalidate();
    }
    // A Ctrl click in the top left 32 x 32 pixels of a pane inverts the selection of every image
    // in the list; setting the current image again then refills the panes.
    if ((shift & ssCtrl) && x >= 0 && x <= 31 && y >= 0 && y <= 31 && FDicomDatasets) {
        const int count = FDicomDatasets->GetCount();
        for (int i = 0; i < count; ++i)
            if (TDicomAttributes* a = FDicomDatasets->GetItem(i)->Attributes.get())
                a->SetImageIsSelected0(!a->GetImageIsSelected0());
        if (FCurrentImage >= 0) SetCurrentImage(FCurrentImage);
    }
    Fire(OnViewSelected, &pane);
    if (FActiveView && FActiveView->Locked()) {
        // With a locked pane active the bar stands for that pane, one image to a page.
        FScrollBar.Position = FActiveView->DatasetIndex();
        FScrollBar.PageSize = 1;
    } else {
        // A page is what the unlocked cells hold: a 3 x 3 grid with two locks gives 7. It stays at
        // 1 or more even when all are locked.
        FScrollBar.PageSize = std::max(1, FRows * FColumns - FLockCount);
        FScrollBar.Position = FCurrentImage;
    }
    ScrollBarChanged();
}

void TDicomMultiViewer::ViewMouseMove(TCustomDicomImage& pane, TShiftState, int x, int y) {
    if (FHoverView != &pane) {
        if (FHoverView) {
            FHoverView->SetHover(false);
            FHoverView->Invalidate();
        }
        FHoverView = &pane;
        pane.SetHover(true);
        pane.Invalidate();
    }
    if (!OnShowToolbarOrView) return;
    // The pointer comes in pane coordinates, while the edges are those of the grid: x 5 in a pane
    // whose left is 200 is 205.
    const int gx = x + pane.Left(), gy = y + pane.Top();
    auto near = [](int d) { return d >= 3 && d <= 7; };
    // A pointer 3 to 7 pixels from an edge counts as near it. The listener gets 0 for top, 1 for
    // bottom, 2 for left, 3 for right and 4 for none; in a corner top or bottom wins, being tested
    // first. It is called on every move, so a change from an edge back to 4 is reported too.
    int edge = 4;
    if (near(gy)) edge = 0;
    else if (near(ClientHeight() - gy)) edge = 1;
    else if (near(gx)) edge = 2;
    else if (near(ClientWidth() - gx)) edge = 3;
    OnShowToolbarOrView(&pane, edge);
}

// Works on the active pane, not on the one under the pointer. If that pane zooms with the wheel,
// handled is left untouched; otherwise the wheel counts as used even at the ends of the list. A
// negative delta goes forward.
void TDicomMultiViewer::ViewMouseWheel(TCustomDicomImage&, TShiftState, int wheelDelta, bool& handled) {
    if (!FDicomDatasets || FViews.empty()) return;
    TCustomDicomImage& active = GetActiveView();
    if (active.WheelZoom()) return;
    handled = true;
    const int count = FDicomDatasets->GetCount();
    if (!active.Locked()) {
        if (wheelDelta < 0 && FCurrentImage < count - 1) SetCurrentImage(FCurrentImage + 1);
        else if (wheelDelta > 0 && FCurrentImage > 0) SetCurrentImage(FCurrentImage - 1);
    } else if (SeriesLimited()) {
        // A locked pane steps by itself and stays inside the series; InLimitedSeries also turns
        // away the indexes beyond both ends of the list.
        const int i = active.DatasetIndex();
        if (wheelDelta < 0 && InLimitedSeries(i + 1)) active.NextImage();
        else if (wheelDelta > 0 && InLimitedSeries(i - 1)) active.PriorImage();
        FScrollBar.Position = active.DatasetIndex();
        ScrollBarChanged();
    }
}

void TDicomMultiViewer::ViewTopoLineClick(TCustomDicomImage& pane, int index) {
    // With a series set or the limit on, the clicked image is left to the listener to show.
    // Otherwise it opens in the pane after the clicked one, and a click in the last pane does
    // nothing because GetView finds no pane there.
    if (!FSeriesUID.empty() || FSeriesLimitOn) {
        Fire(OnTopoLineClick, this, index);
        return;
    }
    if (TCustomDicomImage* next = GetView(ViewIndex(&pane) + 1)) {
        next->SetDicomDatasets(FDicomDatasets);
        next->SetDatasetIndex(index);
    }
}

// Synchronisation --------------------------------------------------------------------------

void TDicomMultiViewer::Synchronise(TObject* sender, const std::function<void(TDicomImage&)>& apply, bool sameModality) {
    // Carries a change made in one pane over to other images of the list. If several images are
    // selected and the sender's is among them, the selected ones are reached; otherwise those with
    // the sender's flags, within the active pane's series unless UpdateAllImageProperty is set. A
    // locked or empty sender changes nothing else.
    auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
    if (!FDicomDatasets || !pane || pane->Locked()) return;
    TDicomAttributes* own = pane->GetAttributes();
    if (!own) return;
    TCustomDicomImage* active = &GetActiveView();
    const std::string activeSeries =
        active->GetAttributes() ? active->GetAttributes()->GetString(0x0020, 0x000E) : std::string();
    const int count = FDicomDatasets->GetCount();
    const std::string modality = Trim(own->GetString(0x0008, 0x0060));
    auto reach = [&](TDicomAttributes* a) {
        // The sender's own image already holds the change.
        if (!a || a == own) return;
        if (sameModality && Trim(a->GetString(0x0008, 0x0060)) != modality) return;
        TDicomImage* image = nullptr;
        try {
            image = a->ImageData();
        } catch (const Exception&) {
            return;
        }
        if (image) apply(*image);
    };
    if (FDicomDatasets->GetSelectedCount() > 1 && own->GetImageIsSelected0()) {
        for (int i = 0; i < count; ++i) {
            TDicomAttributes* a = FDicomDatasets->GetItem(i)->Attributes.get();
            if (a && a->GetImageIsSelected0()) reach(a);
        }
    } else if (UpdateAllImageProperty || FCanMultiSelect) {
        for (int i = 0; i < count; ++i) {
            TDicomAttributes* a = FDicomDatasets->GetItem(i)->Attributes.get();
            // An unselected sender therefore leaves selected images alone, and the other way
            // round.
            if (!a || !SameFlags(*a, *own)) continue;
            if (!UpdateAllImageProperty && a->GetString(0x0020, 0x000E) != activeSeries) continue;
            reach(a);
        }
    }
    // All other panes are refreshed, since any of them may show an image reached above.
    for (auto& v : FViews)
        if (v.get() != pane) v->RefreshImage();
}

void TDicomMultiViewer::ViewWinLevelChange(TObject* sender, int w, int l) {
    // a window of one modality means nothing on another's values
    Synchronise(
        sender,
        [&](TDicomImage& image) {
            image.SetWindowCenter(l);
            image.SetWindowWidth(w);
        },
        true);
    // A locked pane keeps its change to itself: Synchronise returned at once for it, and the event
    // is held back as well.
    auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
    if (FDicomDatasets && pane && !pane->Locked()) Fire(OnImageWinLevelChange, sender, w, l);
}

// Zooms 1.0 and 1.005 count as equal, 1.0 and 1.5 do not; the margin absorbs rounding in zooms
// that were meant to be the same.
bool PanFitsZoom(const TDicomImage& source, const TDicomImage& target) {
    return std::abs(source.Zoom - target.Zoom) <= 0.01;
}

void TDicomMultiViewer::ViewScrollChange(TObject* sender, int x, int y) {
    // The pan handed on is that of the active pane's image; x and y go no further than the event.
    TDicomImage* source = FViews.empty() ? nullptr : GetActiveView().Image();
    if (source) {
        Synchronise(sender, [&](TDicomImage& image) {
            // an offset of another zoom could put the image out of its pane
            if (!PanFitsZoom(*source, image)) return;
            SetPanX(image, source->PanX);
            SetPanY(image, source->PanY);
        });
    }
    auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
    if (FDicomDatasets && pane && !pane->Locked()) Fire(OnImageScrollChange, sender, x, y);
}

void TDicomMultiViewer::ViewZoomChange(TObject* sender, double z) {
    TDicomImage* source = FViews.empty() ? nullptr : GetActiveView().Image();
    if (source) {
        // Copied before the loop, so that every image gets the same values even when the active
        // image is itself among those being changed.
        const double zoom = source->Zoom, px = source->PanX, py = source->PanY;
        Synchronise(sender, [&](TDicomImage& image) {
            SetZoom(image, zoom);
            SetPanX(image, px);
            SetPanY(image, py);
        });
    }
    auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
    if (FDicomDatasets && pane && !pane->Locked()) Fire(OnImageZoomChange, sender, z);
}

// Keys -------------------------------------------------------------------------------------

void TDicomMultiViewer::HandOver(TCustomDicomImage& from, int step) {
    const int count = GetViewCount();
    const int at = ViewIndex(&from);
    if (at < 0 || count == 0) return;
    TCustomDicomImage& to = *FViews[size_t((at + step + count) % count)];
    const int index = from.DatasetIndex() + step;
    // the window handed on is the one this pane shows
    from.RenderNow();
    to.SetDicomDatasets(from.DicomDatasets());
    to.SetDatasetIndex(index);
    Fire(OnDatasetChanged, &to);
    TDicomImage* mine = from.Image();
    TDicomImage* theirs = to.Image();
    if (mine && theirs) {
        TDicomAttributes* a = from.GetAttributes();
        // The window is carried over unless the attributes report that it matches the image; a
        // pane without attributes counts as not matching.
        if (!(a && a->WindowMatchesImage())) {
            theirs->SetWindowCenter(mine->WindowCenter);
            theirs->SetWindowWidth(mine->WindowWidth);
        }
        SetFlipVertical(*theirs, mine->FlipVertical);
        SetFlipHorizontal(*theirs, mine->FlipHorizontal);
        SetRotation(*theirs, mine->Rotation);
        SetImageChanged(*theirs, true);
        to.RefreshImage();
        // a pane without height has no scale to hand on
        if (from.ClientHeight() > 0)
            to.SetScale(float(double(to.ClientHeight()) / from.ClientHeight() * from.Scale()));
        to.SetBitmapOffsets(from.BitmapLeft(), from.BitmapTop());
    }
    to.SetLeftMouseInteract(from.LeftMouseInteract());
    // The active and hover marks move along, so the wheel and GetActiveView work on the new pane
    // from here on.
    if (FActiveView) FActiveView->SetActive(false);
    FActiveView = &to;
    to.SetActive(true);
    if (FHoverView) FHoverView->SetHover(false);
    FHoverView = &to;
    to.SetHover(true);
    to.Invalidate();
    from.Invalidate();
}

// Left and right move the view to a neighbouring pane, up and down step this pane within the
// limited series, and B and N step all locked panes together. The ends for left and right come
// from the pane's own list, which need not be the grid's.
void TDicomMultiViewer::LockedKeyDown(TCustomDicomImage& pane, TKeyCode key) {
    TDicomDatasets* list = pane.DicomDatasets();
    const int count = list ? list->GetCount() : 0;
    const int index = pane.DatasetIndex();
    switch (key) {
    case VK_LEFT:
        if (list && index > 0) HandOver(pane, -1);
        break;
    case VK_RIGHT:
        if (list && index >= 0 && index < count - 1) HandOver(pane, 1);
        break;
    case VK_UP:
        if (SeriesLimited() && index > 0 && InLimitedSeries(index - 1)) pane.PriorImage();
        break;
    case VK_DOWN:
        if (SeriesLimited() && index >= 0 && InLimitedSeries(index + 1)) pane.NextImage();
        break;
    case 'B':
        for (auto& v : FViews)
            if (v->Locked()) v->PriorImage();
        break;
    case 'N':
        for (auto& v : FViews)
            if (v->Locked()) v->NextImage();
        break;
    case 'S': {
        TDicomAttributes* a = pane.GetAttributes();
        if (!a || !list) break;
        // Series Number (0020,0011) of the image at the start; S walks on to the first image with
        // another number. With the numbers 3, 3, 3, 4 and the pane at index 0 it stops at index 3.
        const int number = a->GetInteger(0x0020, 0x0011);
        for (;;) {
            if (pane.DatasetIndex() >= count - 1) {
                // emptied, it could never be unlocked again (and the grid kept its size)
                if (pane.Locked()) pane.ToggleLock();
                pane.SetDatasetIndex(-1);
                break;
            }
            const int before = pane.DatasetIndex();
            pane.NextImage();
            // a pane that cannot step ends the walk
            if (pane.DatasetIndex() == before || pane.DatasetIndex() < 0) break;
            TDicomAttributes* now = pane.GetAttributes();
            if (!now || now->GetInteger(0x0020, 0x0011) != number) break;
        }
        break;
    }
    default: break;
    }
}

void TDicomMultiViewer::ViewKeyDown(TCustomDicomImage& pane, TKeyCode& key, TShiftState shift) {
    // Keys with a modifier are dropped before anything else, so OnViewKeyDown does not report them
    // either.
    if (shift & (ssShift | ssCtrl | ssAlt)) return;
    Fire(OnViewKeyDown, &pane, key, shift);
    if (!FDicomDatasets || pane.Locked()) {
        LockedKeyDown(pane, key);
        return;
    }
    const int count = FDicomDatasets->GetCount();
    const int cells = FRows * FColumns;
    // Paging moves by the unlocked cells, since locked panes do not scroll: a 3 x 3 grid with two
    // locks moves by 7.
    const int free = cells - FLockCount;
    switch (key) {
    case VK_PRIOR:
        if (FCurrentImage >= cells) SetCurrentImage(FCurrentImage - free);
        break;
    case VK_NEXT:
        if (FCurrentImage < count - cells - FLockCount - 1) SetCurrentImage(FCurrentImage + free);
        break;
    // the range the scroll bar shows, taken anew: a hidden bar keeps the range of an
    // earlier list or series
    case VK_END:
    case VK_HOME: {
        int n = 0, first = 0;
        ImageRange(n, first);
        // In a limited series of 10 that starts at index 12, Home goes to 12 and End to 21; an
        // empty range moves nothing.
        if (n > 0) SetCurrentImage(key == VK_HOME ? first : first + n - 1);
        break;
    }
    case VK_LEFT:
    case VK_RIGHT: {
        TDicomImage* image = pane.Image();
        const int frames = image ? image->GetFrameCount() : 0;
        if (frames > 1) {
            // Steps through the frames of one image and wraps at both ends: with 5 frames, left
            // from frame 0 gives -1 and so 4, and right from 4 gives 5 and so 0.
            int frame = GetCurrentFrame(*image) + (key == VK_LEFT ? -1 : 1);
            if (frame < 0) frame = frames - 1;
            if (frame >= frames) frame = 0;
            pane.SetFrameIndex(frame);
            Fire(OnImageCineTo, this, frame);
        }
        break;
    }
    case VK_UP:
        if (FCurrentImage > 0) SetCurrentImage(FCurrentImage - 1);
        break;
    case VK_DOWN:
        if (FCurrentImage < count - 1) SetCurrentImage(FCurrentImage + 1);
        break;
    case VK_SNAPSHOT:
        if (!FViews.empty()) {
            TCustomDicomImage& active = GetActiveView();
            if (!active.Bitmap().Empty()) Ui().CopyPictureToClipboard(active.Bitmap());
        }
        break;
    default:
        // The digit is the index itself, counted from 0, so 3 shows the fourth image.
        // SetCurrentImage ignores a digit beyond the end of the list.
        if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) SetCurrentImage(key - VK_NUMPAD0);
        break;
    }
}

// Drag and drop ----------------------------------------------------------------------------

void TDicomMultiViewer::DragOver(TObject* source, int x, int y, bool& accept) {
    accept = false;
    if (OnDragOver) {
        // With a listener the drag is accepted unless the listener refuses it; without one it
        // stays refused.
        accept = true;
        OnDragOver(this, source, x, y, accept);
    }
}

void TDicomMultiViewer::DragDrop(TObject* source, int x, int y) { Fire(OnDragDrop, this, source, x, y); }

void TDicomMultiViewer::ViewDragDrop(TCustomDicomImage& target, TObject* source) {
    // Two kinds of source are taken: a thumbnail strip, whose list and series the grid takes over,
    // and another pane of this grid, which moves its data set within the list.
    if (ViewIndex(&target) < 0 || !source) return;
    if (auto* strip = dynamic_cast<TThumbnailDragSource*>(source)) {
        const TThumbnailDragItem item = strip->DraggedThumbnail();
        if (!item.Datasets) return;
        int index = -1;
        if (item.Kind == tkSeries) {
            if (!item.Dataset) return;
            index = item.Datasets->IndexOf(item.Dataset);
        } else if (item.Kind == tkDataset) {
            index = item.ItemIndex;
        } else {
            return;
        }
        // The order matters: a new list sets the current image back to 0, and the series has to be
        // in place before SetCurrentImage, which may refuse an index outside it.
        SetDicomDatasets(item.Datasets);
        if (index >= 0 && index < item.Datasets->GetCount()) {
            FSeriesUID = SeriesUIDOf(item.Datasets->GetItem(index));
            SetCurrentImage(index);
        }
        // Needed even when the list is the same one, for which SetDicomDatasets does nothing: the
        // new series changes the scroll bar's range and so the cell width.
        Update();
        return;
    }
    auto* pane = dynamic_cast<TCustomDicomImage*>(source);
    // A pane of another grid has no index here and is ignored; the checks below also turn away
    // empty panes and panes showing another list, as their indexes would not fit this one.
    if (!pane || pane == &target || ViewIndex(pane) < 0 || !FDicomDatasets) return;
    TDicomAttributes* moved = pane->GetAttributes();
    // Dropping the second of A B C D on the fourth gives from 1 and to 3, and the list becomes A C
    // D B; the moved image then stands where the target was.
    const int from = pane->DatasetIndex(), to = target.DatasetIndex();
    if (!moved || !target.GetAttributes() || pane->DicomDatasets() != FDicomDatasets ||
        target.DicomDatasets() != FDicomDatasets || from < 0 || to < 0)
        return;
    // every pane shows the same index again afterwards, now holding the new order
    std::vector<int> shown;
    // -1 marks panes that are empty or show another list; they are left alone when the indexes are
    // shown again.
    for (auto& v : FViews) shown.push_back(v->DicomDatasets() == FDicomDatasets ? v->DatasetIndex() : -1);
    // Kept because a change notice from the list makes DatasetsChanged follow the current data set
    // to its new index, whereas here the grid must go on starting at the same index.
    const int current = FCurrentImage;
    // taken out, then put at the target's index
    FDicomDatasets->Move(FDicomDatasets->GetItem(from), from < to ? to + 1 : to);
    FCurrentImage = current;
    RememberCurrent();
    for (size_t i = 0; i < FViews.size(); ++i)
        if (shown[i] >= 0) ShowIndex(*FViews[i], shown[i]);
    Update();
}

} // namespace vistrel
