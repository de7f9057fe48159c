#pragma once
// TDicomMultiLayoutViewer: the split layout, a binary tree of panels. A leaf holds one pane
// grid filling it; an inner node holds two child layouts with a splitter between them. The
// root carries the display settings, tools and events of the whole tree and re-raises every
// event of every leaf grid with the grid's own Sender and arguments.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/DicomSplites.h"
#include "platform/graphics/UiServices.h"
#include "platform/graphics/Controls.h"

namespace vistrel {

class TDicomMultiLayoutViewer : public TCustomControl {
public:
    // The leaf popup's item tags.
    enum : int { tagSplitHorizontal = 0, tagSplitVertical = 1, tagRemoveSplit = 2, tagLayoutSetup = 3 };

    // A root, or a child owned by parent (made by the parent when it splits).
    explicit TDicomMultiLayoutViewer(TDicomMultiLayoutViewer* parent = nullptr, TAlign align = alNone);
    ~TDicomMultiLayoutViewer() override;

    // Structure.
    bool IsSplit() const { return FFirst && FSecond; }
    bool IsVerticalSplit() const { return IsSplit() && FFirst->Align() == alLeft; }
    TDicomMultiLayoutViewer* First() const { return FFirst.get(); }
    TDicomMultiLayoutViewer* Second() const { return FSecond.get(); }
    TDicomSplites* Splitter() const { return FSplitter.get(); }
    // The grid of a leaf (also the old grid of a node split since the last BuildViewers).
    TDicomMultiViewer* Viewer() const { return FViewer.get(); }
    // The owning node; nullptr on the root.
    TDicomMultiLayoutViewer* ParentLayout() const { return FParent; }
    TDicomMultiLayoutViewer& Root();
    TAlign Align() const { return FAlign; }
    int LeafNumber() const { return FLeafNumber; }
    int SplitWidth() const { return FSplitWidth; }
    int SplitHeight() const { return FSplitHeight; }
    // The panel's caption (the leaf number is painted instead).
    std::string Caption = "0";

    void SplitHorizontal();
    void SplitVertical();
    void RemoveSplit();
    void ClearLayout();
    void SplitGrid(int rows, int columns);
    void BuildViewers();

    int LayoutRows() const { return FLayoutRows; }
    int LayoutColumns() const { return FLayoutColumns; }
    void SetLayoutRows(int value);
    void SetLayoutColumns(int value);

    // The grid of the leaf numbered index; nullptr when there is none.
    TDicomMultiViewer* GetViewer(int index);
    int GetViewerCount();
    TDicomMultiViewer* GetActiveViewer();
    TDicomMultiViewer* GetOtherViewer();
    TDicomMultiViewer* ActiveViewer() const { return FActiveViewer; }
    TDicomMultiViewer* PreviousViewer() const { return FPreviousViewer; }
    void RepaintAll();
    void RefreshAll();

    // Settings fanned out to every leaf grid and remembered for grids made later.
    void SetKeyImageMode(bool value);
    void SetLeftMouseInteract(TMouseInteract tool);
    void SetRightMouseInteract(TMouseInteract tool);
    void SetWheelZoom(bool value);
    void SetDrawKind(TDrawObjectKind kind);
    void SetDisplayLabel(bool value);
    void SetDisplayRuler(bool value);
    void SetDisplayRightRuler(bool value);
    void SetDisplayBottomRuler(bool value);
    void SetUpdateAllImageProperty(bool value);
    void SetCanMultiSelect(bool value);
    void SetWhiteGrid(bool value);
    bool KeyImageMode() const { return FKeyImageMode; }
    TMouseInteract LeftMouseInteract() const { return FLeftTool; }
    TMouseInteract RightMouseInteract() const { return FRightTool; }
    bool WheelZoom() const { return FWheelZoom; }
    TDrawObjectKind DrawKind() const { return FDrawKind; }
    bool DisplayLabel() const { return FDisplayLabel; }
    bool DisplayRuler() const { return FDisplayRuler; }
    bool DisplayRightRuler() const { return FDisplayRightRuler; }
    bool DisplayBottomRuler() const { return FDisplayBottomRuler; }
    bool UpdateAllImageProperty() const { return FUpdateAllImageProperty; }
    bool CanMultiSelect() const { return FCanMultiSelect; }
    bool WhiteGrid() const { return FWhiteGrid; }
    // Given to the grids at BuildViewers.
    bool TextOverlayMode = false;
    bool SeriesLimitOn() const { return FSeriesLimitOn; }
    void SetSeriesLimitOn(bool value) { FSeriesLimitOn = value; }
    uint8_t DragMode() const { return FDragMode; }
    void SetDragMode(uint8_t value) { FDragMode = value; }
    // Copied into the grids, which do not read them; the application keeps its series-list
    // setting in SyncFlag2.
    bool SyncFlag1 = false, SyncFlag2 = false, SyncFlag3 = false;

    // Stored and also set on every leaf grid.
    void Set3DCursorMove(TOn3DCursorEvent event);
    void Set3DCursorEnd(TNotifyEvent event);
    void SetCreateDicomViewItem(TOnCreateDicomViewItemEvent event);

    void SaveViewerStates();
    void RestoreViewerStates();

    // The layout dialog for this node's grid size, labels and series limit.
    void ShowLayoutSetup();

    // The popup of this panel: the leaf popup, until a grid covers the leaf.
    TUiMenu* PopupMenu() const { return FPopupMenu; }
    TUiMenu& LeafPopup() { return *FLeafPopup; }

    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void DblClick() override;

    TNotifyEvent OnMultiViewSelected;
    TNotifyEvent OnViewSelected;
    TNotifyEvent OnViewFlagChange;
    TNotifyEvent OnReturnObjectSelect;
    TDicomImageStackToEvent OnCurrentImageTo;
    TDicomImageCineToEvent OnImageCineTo;
    TDicomAttributesNeedSaveEvent OnDicomSave;
    TNotifyEvent OnViewDblClickSelect;
    TDicomImageTopoLineClickEvent OnTopoLineClick;
    TOn3DCursorEvent On3DCursorMove;
    TNotifyEvent On3DCursorEnd;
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
    TNotifyEvent OnDatasetChanged;
    TNotifyEvent OnCustomPopupMenuPopup;
    TNotifyEvent OnCustomDrawObjectPopupMenuPopup;
    TOnCreateDicomViewItemEvent OnCreateDicomViewItem;
    // Drags over the panel itself (source as the UI services' DragSource()).
    TDragDropEvent OnDragDrop;
    TDragOverEvent OnDragOver;
    TEndDragEvent OnEndDrag;

    // For the widget (on the root): the tree changed (nodes, splitters or grids made or
    // taken out).
    TNotifyEvent OnLayoutChanged;
    // For the widget (on the root): a node, splitter or grid left the tree; a handler that
    // takes it frees it later, after its own windows. Without one it is freed once no
    // handler of the layout runs.
    std::function<void(TObject* sender, std::unique_ptr<TCustomControl>& control)> OnControlFreed;
    // A handler of the layout (a popup, the layout dialog, a grid's event) is running: a
    // control taken through OnControlFreed must outlive it.
    bool HandlerRunning() { return Root().FHandlerDepth > 0; }

protected:
    void Paint() override;
    void Resize() override;

private:
    std::unique_ptr<TDicomMultiLayoutViewer> CreateChild(TAlign align);
    void Split(bool vertical);
    // Children, splitter and grid at their places in the client area.
    void AlignControls(int firstSize = -1);
    // The first child's width (vertical split) or height, then the places again.
    void SetFirstSize(int size);
    void SplitterDrag(int delta);
    void Renumber();
    void NumberLeaves(int& next);
    void CollectLeaves(std::vector<TDicomMultiLayoutViewer*>& leaves);
    void CollectViewers(std::vector<TDicomMultiViewer*>& viewers);
    template <typename F>
    void ForEachViewer(F&& action);
    void BindViewer(TDicomMultiViewer& grid);
    // The root's event of the same name, raised with the grid's arguments while the grid
    // is still this leaf's.
    template <typename... A>
    std::function<void(A...)> Relay(TDicomMultiViewer* grid, std::function<void(A...)> TDicomMultiLayoutViewer::*event);
    void ApplySettings(TDicomMultiViewer& grid);
    void TopoLineClick(TDicomMultiViewer& grid, int index);
    void ViewerMouseDown(TDicomMultiViewer& grid);
    void PopupClick(TObject* sender);
    // Takes a control out of the tree: forgets its grids and frees it when that is safe.
    void Retire(std::unique_ptr<TCustomControl> control);
    void ForgetViewersIn(TCustomControl& control);
    void FreeRetired();
    void TreeChanged();
    // Runs a panel's own handler; controls retired meanwhile are freed after it.
    template <typename F>
    void InHandler(F&& action);

    TDicomMultiLayoutViewer* FParent;
    TAlign FAlign;
    TMouseInteract FLeftTool = miNone;
    TMouseInteract FRightTool = miNone;
    bool FWheelZoom = false;
    TDrawObjectKind FDrawKind = dkNone;
    std::unique_ptr<TDicomSplites> FSplitter;
    std::unique_ptr<TDicomMultiLayoutViewer> FFirst;
    std::unique_ptr<TDicomMultiLayoutViewer> FSecond;
    std::unique_ptr<TDicomMultiViewer> FViewer;
    int FLeafNumber = 0;
    int FSplitWidth = 0;
    int FSplitHeight = 0;
    int FLayoutRows = 1;
    int FLayoutColumns = 1;
    bool FDisplayLabel = true;
    bool FUpdateAllImageProperty = true;
    bool FCanMultiSelect = true;
    bool FSeriesLimitOn = true;
    bool FKeyImageMode = false;
    std::unique_ptr<TUiMenu> FOwnPopup;
    TUiMenu* FLeafPopup = nullptr;
    TUiMenu* FPopupMenu = nullptr;
    TDicomMultiViewer* FActiveViewer = nullptr;
    TDicomMultiViewer* FPreviousViewer = nullptr;
    bool FWhiteGrid = false;
    uint8_t FDragMode = 1;
    bool FDisplayRuler = true;
    bool FDisplayRightRuler = true;
    bool FDisplayBottomRuler = true;
    // Kept by the root.
    std::vector<std::unique_ptr<TCustomControl>> FRetired;
    int FHandlerDepth = 0;
};

} // namespace vistrel
