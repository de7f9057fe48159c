#pragma once
// TDicomMultiViewer: a grid of Rows x Columns image panes over one data-set list, filled
// from CurrentImage onwards. Locked panes keep their data set while the grid pages; the
// grid can keep to one series, spreads window/level, pan and zoom from one pane to the
// others, steps on its panes' keys and forwards their events.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/DicomPaneViewer.h"
#include "platform/graphics/Controls.h"

namespace vistrel {

class TDicomMultiViewer;

// The grid may supply its own pane; the grid owns it either way.
using TOnCreateDicomViewItemEvent =
    std::function<void(TObject* sender, int row, int column, std::unique_ptr<TCustomDicomImage>& item)>;
using TViewerMouseDownEvent = std::function<void(TObject* sender, TMouseButton button)>;

// The position indicator at the grid's right edge: shown, never takes input.
struct TGridScrollBar {
    static constexpr int Width = 16;
    bool Visible = false;
    bool Enabled = false;
    int Left = 0;
    int Top = 0;
    int Height = 0;
    int Min = 0;
    int Max = 0;
    int Position = 0;
    int PageSize = 1;
};

// A pan offset is handed to an image only at the zoom it was made at (within 0.01).
bool PanFitsZoom(const TDicomImage& source, const TDicomImage& target);

class TDicomMultiViewer : public TCustomControl, public TDicomPaneViewer, private TDicomDatasetsObserver {
public:
    // Larger grids are refused.
    static constexpr int MaxGridSize = 64;

    TDicomMultiViewer();
    ~TDicomMultiViewer() override;

    void SetDicomDatasets(TDicomDatasets* datasets);
    TDicomDatasets* DicomDatasets() const { return FDicomDatasets; }
    int GetCurrentImage() override { return FCurrentImage; }
    void SetCurrentImage(int value) override;
    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    void SetColumns(int value);
    void SetRows(int value);
    void SetGrid(int rows, int columns);
    bool NoLockedView() const { return FLockCount <= 0; }
    int LockCount() const { return FLockCount; }

    void SetDisplayLabel(bool value);
    void SetDisplayRuler(bool value);
    void SetDisplayBottomRuler(bool value);
    void SetDisplayRightRuler(bool value);
    void SetCanMultiSelect(bool value);
    void SetWhiteGrid(bool value);
    bool DisplayLabel() const { return FDisplayLabel; }
    bool CanMultiSelect() const { return FCanMultiSelect; }
    bool WhiteGrid() const { return FWhiteGrid; }
    bool ScrollBarVisible = true;
    bool TextOverlayMode = false;
    bool UpdateAllImageProperty = true;
    bool AutoGrid = false;
    // Copied from the layout, not read here.
    bool SyncFlag1 = false, SyncFlag2 = false, SyncFlag3 = false;

    void SetSeriesLimitOn(bool value) { FSeriesLimitOn = value; }
    bool SeriesLimitOn() const { return FSeriesLimitOn; }
    void SetSeriesUID(const std::string& uid) { FSeriesUID = uid; }
    const std::string& SeriesUID() const { return FSeriesUID; }

    void SetLeftMouseInteract(TMouseInteract tool);
    void SetRightMouseInteract(TMouseInteract tool);
    void SetWheelZoom(bool value);
    void SetDragMode(uint8_t mode);
    uint8_t DragMode() const { return FDragMode; }
    void SetDrawKind(TDrawObjectKind kind);
    void SetKeyImageMode(bool value);
    bool KeyImageMode() const { return FKeyImageMode; }

    void Set3DCursorEnd(TNotifyEvent event);

    // Pane index (row x Columns + column); nullptr outside 0 .. GetViewCount() - 1.
    TCustomDicomImage* GetView(int index) const;
    int GetViewCount() const { return static_cast<int>(FViews.size()); }
    // The active pane, else pane 0; raises without panes.
    TCustomDicomImage& GetActiveView();
    TCustomDicomImage* HoverView() const { return FHoverView; }
    const TGridScrollBar& ScrollBar() const { return FScrollBar; }

    void RepaintViews();
    void RefreshViews();
    void ResetAll();
    void ClearDrawObjects();
    void LoadLookupTable(TStream* stream);
    void NextSeries();
    void PriorSeries();
    void SaveState();
    void RestoreState();

    // Layout and filling; a list change that arrives meanwhile is applied after it.
    void Update();
    // The same after a data set was added to the list: a pane that already
    // shows the data set of its cell is not rendered again (only when its image
    // says that it changed).
    void UpdateAfterAdd();
    void UpdateScrollBar();
    // The indicator's scroll handler (the bar itself takes no input).
    void ScrollBarScroll(int position);

    // The pane handlers (bound to every pane).
    virtual void ViewWinLevelChange(TObject* sender, int w, int l);
    virtual void ViewScrollChange(TObject* sender, int x, int y);
    virtual void ViewZoomChange(TObject* sender, double z);
    void ViewMouseDown(TCustomDicomImage& pane, TMouseButton button, TShiftState shift, int x, int y);
    void ViewMouseMove(TCustomDicomImage& pane, TShiftState shift, int x, int y);
    void ViewMouseWheel(TCustomDicomImage& pane, TShiftState shift, int wheelDelta, bool& handled);
    void ViewKeyDown(TCustomDicomImage& pane, TKeyCode& key, TShiftState shift);
    void ViewTopoLineClick(TCustomDicomImage& pane, int index);
    // A drop that one of this grid's panes accepted (the pane's DragDrop hands it over):
    // a strip's thumbnail gives the list, the series limit and CurrentImage; a pane of
    // this grid moves its data set to the target's index.
    void ViewDragDrop(TCustomDicomImage& target, TObject* source) override;
    void PaneCineStopped(TCustomDicomImage& pane) override;
    void BeginPaneHandler() override { ++FHandlerDepth; }
    void EndPaneHandler() override;
    // Drags over the grid itself, outside its panes: OnDragOver decides (refused without).
    void DragOver(TObject* source, int x, int y, bool& accept);
    void DragDrop(TObject* source, int x, int y);

    TNotifyEvent OnViewSelected;
    TNotifyEvent OnViewFlagChange;
    TNotifyEvent OnReturnObjectSelect;
    TDicomImageStackToEvent OnCurrentImageTo;
    TDicomImageCineToEvent OnImageCineTo;
    TDicomAttributesNeedSaveEvent OnDicomSave;
    TNotifyEvent OnViewDblClickSelect;
    TDicomImageTopoLineClickEvent OnTopoLineClick;
    TWinLevelChangeEvent OnImageWinLevelChange;
    TImageScrollChangeEvent OnImageScrollChange;
    TImageZoomChangeEvent OnImageZoomChange;
    TDicomLockChangeEvent OnDicomLockChange;
    TKeyEvent OnViewKeyDown;
    TDicomImageCanLockEvent OnCanLock;
    TDrawObjectNotifyEvent OnAfterNewDrawObject;
    TDrawObjectNotifyEvent OnAfterObjectSize;
    TDrawObjectNotifyEvent OnAfterObjectMove;
    TDicomImageToolbarShowEvent OnShowToolbarOrView;
    TOn3DCursorEvent On3DCursorMove;
    TNotifyEvent OnDatasetChanged;
    TNotifyEvent OnCustomPopupMenuPopup;
    TNotifyEvent OnCustomDrawObjectPopupMenuPopup;
    TOnCreateDicomViewItemEvent OnCreateDicomViewItem;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    // The grid starts no drag of its own (its panes do): never raised here.
    TEndDragEvent OnEndDrag;
    TViewerMouseDownEvent OnViewerMouseDown;
    // For the widget: panes were made or freed, or the scroll bar changed.
    TNotifyEvent OnViewsChanged;
    TNotifyEvent OnScrollBarChanged;
    // For the widget: a pane leaves the grid; a handler that takes it frees it later.
    std::function<void(TObject* sender, std::unique_ptr<TCustomDicomImage>& pane)> OnViewFreed;

protected:
    void Resize() override;

private:
    void DatasetsDestroying(TDicomDatasets& list) override;
    void DatasetsChanged(TDicomDatasets& list) override;

    TCustomDicomImage& CreateView(int row, int column);
    void BindView(TCustomDicomImage& pane);
    // Runs a pane handler; panes retired meanwhile are freed after the outermost one.
    template <typename F>
    void InHandler(F&& action);
    void FreeRetired();
    int ViewIndex(const TCustomDicomImage* pane) const;
    bool SeriesLimited() const { return FSeriesLimitOn && !FSeriesUID.empty(); }
    // Update's work, under FUpdating.
    void LayOut();
    bool InLimitedSeries(int index);
    // N and F of the shown range (the series or the whole list).
    void ImageRange(int& count, int& first);
    void ShowIndex(TCustomDicomImage& pane, int index);
    // True when the pane already shows data set index of the list.
    bool ShowsIndex(TCustomDicomImage& pane, int index) const;
    // What the grid sets on a pane that shows on screen.
    struct TPaneLook {
        int Left, Top, Width, Height;
        TColor32 Color;
        bool DisplayLabel, DisplayRuler, DisplayBottomRuler, DisplayRightRuler, CanMultiSelect, WhiteGrid;
        friend bool operator==(const TPaneLook&, const TPaneLook&) = default;
    };
    static TPaneLook LookOf(const TCustomDicomImage& pane);
    // What the grid paints itself: the background beside and between its panes.
    struct TGridLook {
        int Width, Height;
        TColor32 Color;
        bool BarVisible;
        int BarLeft, BarTop, BarHeight, Panes;
        bool operator==(const TGridLook&) const = default;
    };
    TGridLook GridLook() const;
    void FitAndCentre(TCustomDicomImage& pane);
    void ForgetPane(TCustomDicomImage* pane);
    void ScrollBarChanged();
    // sameModality: only data sets of the sender's Modality (window/level)
    void Synchronise(TObject* sender, const std::function<void(TDicomImage&)>& apply, bool sameModality = false);
    void LockedKeyDown(TCustomDicomImage& pane, TKeyCode key);
    void HandOver(TCustomDicomImage& from, int step);
    void RememberCurrent();
    // An unlocked pane that stepped by itself (cine): CurrentImage and the scroll bar follow it.
    void FollowPane(TCustomDicomImage& pane);

    bool FCanMultiSelect = true;
    bool FSeriesLimitOn = true;
    bool FKeyImageMode = false;
    TGridScrollBar FScrollBar;
    TMouseInteract FLeftTool = miNone;
    TMouseInteract FRightTool = miWindow;
    bool FWheelZoom = false;
    TNotifyEvent FOn3DCursorEnd;
    std::vector<std::unique_ptr<TCustomDicomImage>> FViews;
    // Freed panes wait here until no pane handler runs.
    std::vector<std::unique_ptr<TCustomDicomImage>> FRetired;
    int FHandlerDepth = 0;
    TDicomDatasets* FDicomDatasets = nullptr;
    int FCurrentImage = -1;
    // The data set at CurrentImage, to find it again after a reorder (compared only).
    const TDicomDataset* FCurrentDataset = nullptr;
    int FColumns = 1;
    int FRows = 1;
    TCustomDicomImage* FActiveView = nullptr;
    TCustomDicomImage* FHoverView = nullptr;
    int FLockCount = 0;
    TDrawObjectKind FDrawKind = dkNone;
    std::string FSeriesUID;
    bool FUpdating = false;
    // the list changed while Update ran
    bool FChangedWhileUpdating = false;
    bool FKeepRenders = false;
    bool FDisplayLabel = true;
    TDicomDatasets* FSavedDatasets = nullptr;
    int FSavedCurrentImage = -1;
    std::string FSavedSeriesUID;
    bool FWhiteGrid = false;
    uint8_t FDragMode = 1;
    bool FDisplayRuler = true;
    bool FDisplayBottomRuler = true;
    bool FDisplayRightRuler = true;
};

} // namespace vistrel
