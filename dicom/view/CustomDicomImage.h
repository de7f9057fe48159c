#pragma once
// TCustomDicomImage: the single-image pane. It shows one data set of a list it watches
// but does not own, asks the data set's image object to render the current frame into
// the control's bitmap, places the bitmap by the image's zoom and pan, and turns mouse
// gestures into window/level, zoom, pan, stacking, selection rectangles and annotation
// editing. TDicomView is the same pane as the application and the fusion window use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DicomDirectDrawCine.h"
#include "dicom/view/DicomHint.h"
#include "dicom/view/DicomHistogramBox.h"
#include "dicom/view/DicomPaneViewer.h"
#include "dicom/view/MagnifierView.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/ViewTimer.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/Image32.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// The tool of a mouse button.
enum TMouseInteract : uint8_t {
    miNone,
    miDragdown,
    miZoom,
    miScroll,
    miWindow,
    miStack,
    miProbe,
    miMagnifier,
    miPerpendicularityLine,
    miPerpendicularityGrid,
    miSelectZoom,
    miSelectROI,
    miSelect,
    miRuler,
    miLineProfile,
    miSelectPlot,
    mi3DCursor,
};

using TWinLevelChangeEvent = std::function<void(TObject* sender, int w, int l)>;
using TImageScrollChangeEvent = std::function<void(TObject* sender, int x, int y)>;
using TImageZoomChangeEvent = std::function<void(TObject* sender, double z)>;
using TDicomImageCineToEvent = std::function<void(TObject* sender, int index)>;
using TDicomImageStackToEvent = std::function<void(TObject* sender, int oldIndex, int newIndex)>;
using TDicomImageLockEvent = std::function<void(TObject* sender, bool lock)>;
using TDicomLockChangeEvent = std::function<void(TObject* sender, int lockCount)>;
using TDicomImageTopoLineClickEvent = std::function<void(TObject* sender, int imageIndex)>;
using TDicomImageCanLockEvent = std::function<void(TObject* sender, bool& canLock)>;
using TDicomImageToolbarShowEvent = std::function<void(TObject* sender, int cornerIndex)>;
using TDicomAttributesNeedSaveEvent =
    std::function<void(TObject* sender, TDicomDatasets* datasets, bool isSaveImage)>;
using TOnOverlayLabelEvent = std::function<void(TObject* view, TPlmBitmap32& dest, bool& userWrite)>;
using TOn3DCursorEvent = std::function<void(TObject* sender, int x, int y)>;
// Drag and drop: source is the UI services' DragSource(); accept comes in False.
using TDragOverEvent = std::function<void(TObject* sender, TObject* source, int x, int y, bool& accept)>;
using TDragDropEvent = std::function<void(TObject* sender, TObject* source, int x, int y)>;
using TEndDragEvent = std::function<void(TObject* sender, TObject* target, int x, int y)>;

// Window/level drags step by 3 per pixel on every image when on. Nothing in the system
// switches it on.
bool& FastWindowLevel();

class TCustomDicomImage : public TPlmCustomImage32, public THistogramPane, private TDicomDatasetsObserver {
public:
    // The draft resampler takes over window/level drags from this many columns on.
    static constexpr int DraftColumns = 2000;

    TCustomDicomImage();
    ~TCustomDicomImage() override;

    // The list shown from (not owned; forgotten when it is freed).
    void SetDicomDatasets(TDicomDatasets* datasets);
    TDicomDatasets* DicomDatasets() const { return FDicomDatasets; }
    void SetDatasetIndex(int index);
    int DatasetIndex() const { return FDatasetIndex; }
    // The shown data set's attribute list and image object; nullptr for none.
    TDicomAttributes* GetAttributes() const;
    TDicomImage* Image() const;

    void SetLeftMouseInteract(TMouseInteract tool) { FLeftMouseInteract = tool; }
    void SetRightMouseInteract(TMouseInteract tool) { FRightMouseInteract = tool; }
    TMouseInteract LeftMouseInteract() const { return FLeftMouseInteract; }
    TMouseInteract RightMouseInteract() const { return FRightMouseInteract; }
    void SetWheelZoom(bool value) { FWheelZoom = value; }
    bool WheelZoom() const { return FWheelZoom; }
    void SetMagnificationType(TMagnificationType type);
    TMagnificationType MagnificationType() const { return FMagnificationType; }
    // Width and centre into the image, then RefreshImage (the bitmap is rendered on return).
    void SetWindow(int width, int centre) override;
    void SetDisplayLabel(bool value);
    void SetDisplayRuler(bool value);
    void SetDisplayBottomRuler(bool value);
    void SetDisplayRightRuler(bool value);
    bool DisplayLabel() const { return FDisplayLabel; }
    bool DisplayRuler() const { return FDisplayRuler; }
    bool DisplayBottomRuler() const { return FDisplayBottomRuler; }
    bool DisplayRightRuler() const { return FDisplayRightRuler; }
    void SetDrawKind(TDrawObjectKind kind);

    int ScreenToBitmapX(int x) const;
    int ScreenToBitmapY(int y) const;

    // The view reset: orientation, colour table, the file's window and spacing, fitted.
    void ResetDisplay();
    // Renders and places the shown image as its flags ask. The render waits for the next
    // paint, or for the first reader of the bitmap, its placement, the image's view mapping
    // or its window: a flood of steps decodes only the slices that are painted.
    void RefreshImage();
    // The render RefreshImage put off, now: for callers that read the shown image's view
    // mapping or window themselves.
    void RenderNow() { SettleRender(); }
    // The bitmap is this pane's last render of the shown image and nothing marked the
    // image changed since (image or geometry), by this pane or any other.
    bool RenderCurrent() const;
    // Also the painted buffer shows it: not invalidated, the annotations as they were.
    bool PictureCurrent() const;
    int GetFrameCount() const;
    void SetFrameIndex(int index);
    void LoadLookupTable(TStream* stream);

    void Set3DCursorPos(TPoint p) { F3DCursorPos = p; }
    void SetWaveformGridStep(int step) { FWaveformGridStep = step; }
    void SetDragMode(uint8_t mode) { FDragMode = mode; }
    uint8_t DragMode() const { return FDragMode; }
    void SetLocked(bool value);
    bool Locked() const { return FLocked; }
    bool IsCineRunning() const { return FCineTimer->Enabled(); }
    // Cine over the frames of a multi-frame image, or over the series of a single-frame one.
    void SetCineEnabled(bool value);
    // Interval from the speed table (index 0 .. 8; others are ignored).
    void SetCineSpeed(int index);
    void SetCineReverse(bool value) { FCineReverse = value; }
    bool CineReverse() const { return FCineReverse; }
    static constexpr int CineIntervals[9] = {33, 40, 44, 50, 66, 100, 200, 500, 1000};
    // OnCanLock's answer, True when unassigned.
    bool CanLock();
    // SetLocked(not Locked), OnDicomImageLock, repaint.
    void ToggleLock();
    void KeyDown(TKeyCode& key, TShiftState shift) override;
    // The selected calibration line through TCalibrateForm; then OnDblClick.
    void DblClick() override;
    // Accepts by drag mode: 1 a thumbnail strip (TThumbnailDragSource); 2 a pane of the same
    // grid, both showing a data set; any other mode any pane, both showing a data set. When
    // refused, OnDragOver may still accept.
    virtual void DragOver(TObject* source, int x, int y, bool& accept);
    // A strip's thumbnail or a pane of the same grid: the grid takes it (TDicomPaneViewer);
    // a pane outside a grid shows the strip's data set. Then OnDragDrop.
    virtual void DragDrop(TObject* source, int x, int y);
    void SetViewer(TDicomPaneViewer* viewer) { FViewer = viewer; }
    void SetCanMultiSelect(bool value) { FCanMultiSelect = value; }
    bool CanMultiSelect() const { return FCanMultiSelect; }

    // The rectangle between the press and the drag point in image pixels (Left, Top,
    // Right, Bottom, edges included).
    TRect GetSelectionRect() const;
    void ZoomToSelection();
    void WindowFromSelection();

    bool Dragging() const { return FDragging; }
    bool WindowLevelPending() const { return FWindowLevelPending; }
    TUiMenu& ImagePopup() { return *FImagePopup; }
    TUiMenu& DrawObjectPopup() { return *FDrawObjectPopup; }
    TViewTimer& CineTimer() { return *FCineTimer; }
    TDicomHint& Hint() { return *FHint; }
    TMagnifierView& Magnifier() { return *FMagnifier; }
    const TPlmBitmap32& KeyMark() const { return FKeyMark; }
    const TPlmBitmap32& LockMark() const { return FLockMark; }

    // Keys that reach the pane's key handling instead of the window's shortcuts.
    static bool WantSpecialKey(TKeyCode key);

    // Overrides that keep the image's zoom and pan in step outside BeginUpdate.
    void SetScale(float value) override;
    void SetBitmapLeft(float value) override;
    void SetBitmapTop(float value) override;
    void SetBitmapOffsets(float left, float top) override;
    void InitDefaultStages() override;
    void Changed() override;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    bool MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) override;
    void MouseEnter() override;
    void MouseLeave() override;

    // Stepping, the magnifier and the probe hint (the pane's key and probe handling).
    virtual void NextImage();
    virtual void PriorImage();
    virtual void ShowMagnifier(int x, int y);
    virtual void ShowProbeValue(int x, int y);

    // THistogramPane
    const TPlmBitmap32& HistogramBitmap() const override { return Bitmap(); }
    bool GetWindow(int& width, int& centre) const override;

    TNotifyEvent OnViewFlagChange;
    TOn3DCursorEvent On3DCursorMove;
    TNotifyEvent On3DCursorEnd;
    TNotifyEvent OnCustomPopupMenuPopup;
    TNotifyEvent OnCustomDrawObjectPopupMenuPopup;
    TDicomImageCineToEvent OnImageCineTo;
    TWinLevelChangeEvent OnImageWinLevelChange;
    TImageScrollChangeEvent OnImageScrollChange;
    TImageZoomChangeEvent OnImageZoomChange;
    TNotifyEvent OnReturnObjectSelect;
    TDicomImageLockEvent OnDicomImageLock;
    TDicomImageCanLockEvent OnCanLock;
    TDrawObjectNotifyEvent OnAfterNewDrawObject;
    TDrawObjectNotifyEvent OnAfterObjectSize;
    TDrawObjectNotifyEvent OnAfterObjectMove;
    TDicomImageTopoLineClickEvent OnTopoLineClick;
    TOnOverlayLabelEvent OnOverlayLabel;
    TNotifyEvent OnDatasetChanged;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;

protected:
    // What the pane paints over the image in its custom stage.
    virtual void PaintOverlays(TPlmBitmap32& buffer, int stageNum);
    // The hot boxes of a press (selected, key-image and lock boxes).
    virtual void HotBoxMouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void DoPaintStage(TPlmBitmap32& buffer, int stageNum) override;
    // Before the bitmap's stage the background is cleared only where the bitmap leaves
    // the buffer: its stretch writes every pixel of its rectangle.
    void ExecutePaintStage(const TPaintStage& stage, int stageNum) override;
    void Resize() override;

    // The annotation list of the shown image; nullptr for none.
    TDicomDrawObjects* DrawObjects() const;
    // min(pane height / bitmap height, pane width / bitmap width); 0 when either is empty.
    double Fit() const;
    // The image's mapping from the current offsets and scale.
    void MapView();
    // The image pixel under a screen point, kept on the image.
    TPoint ScreenToImageClipped(int x, int y) const;
    void WindowLevel(int dx, int dy, TShiftState shift, bool rightButton);
    void StorePan();
    void ShowImagePopup(int x, int y);
    void BeginPaneDrag();
    void EmptyBitmap();
    // One cine timer tick.
    void CineTick();
    // Hides the magnifier and gives the pointer back when the magnifier had hidden it.
    void HideMagnifier();

    TDicomPaneViewer* FViewer = nullptr;
    std::unique_ptr<TDicomHint> FHint;
    std::unique_ptr<TMagnifierView> FMagnifier;
    TMagnificationType FMagnificationType = mftNONE;
    bool FCanMultiSelect = false;
    TPlmBitmap32 FKeyMark;
    std::unique_ptr<TBitmap> FKeyMarkSource;
    TPlmBitmap32 FLockMark;
    TDicomDatasets* FDicomDatasets = nullptr;
    int FDatasetIndex = -1;
    bool FLocked = false;
    std::unique_ptr<TUiMenu> FImagePopup;
    std::unique_ptr<TUiMenu> FDrawObjectPopup;
    std::unique_ptr<TViewTimer> FCineTimer;
    bool FCineReverse = false;
    std::string FCineSeriesUID;
    bool FDisplayLabel = true;
    bool FTextOverlayMode = false;
    bool FShowInfoLines = true;
    TPoint FLastPoint;
    TPoint FStackPoint;
    TPoint FDownPoint;
    TPoint FDragPoint;
    bool FWheelZoom = false;
    TMouseInteract FLeftMouseInteract = miNone;
    TMouseInteract FRightMouseInteract = miWindow;
    bool FDragging = false;
    TMouseButton FDragButton = mbLeft;
    std::unique_ptr<TDicomDirectDrawCine> FCine;
    int FWaveformGridStep = 4;
    bool FSkipMouseDown = false;
    bool FWindowLevelPending = false;
    TPoint F3DCursorPos;
    TColor32 F3DCursorColor = 0xFFFF0000u;
    uint8_t FDragMode = 1;
    bool FDisplayRuler = true;
    bool FDisplayBottomRuler = true;
    bool FDisplayRightRuler = true;

private:
    // The refresh itself, as RefreshImage asked for it.
    void RenderPutOff() override;
    void DatasetsDestroying(TDicomDatasets& list) override;
    void DatasetsChanged(TDicomDatasets& list) override;
    // Timer off, series forgotten and the image's cine flag cleared, without a refresh.
    void StopCine();

    // The data set shown at FDatasetIndex, to find it again when the list changes.
    TDicomDataset* FShownDataset = nullptr;
    // A render and a placement asked by RefreshImage, and a mapping asked by Changed, not
    // yet done.
    bool FRenderAsked = false;
    bool FPlaceAsked = false;
    bool FMapAsked = false;
    // What the last render showed: the image, its change count and its annotations'
    // revision (the image's flags are cleared by every pane that shows it).
    const TDicomImage* FRenderedImage = nullptr;
    uint64_t FRenderedChange = 0;
    uint64_t FRenderedRevision = 0;
    // This pane while it lives, for the handlers it leaves on images' annotation lists.
    std::shared_ptr<TCustomDicomImage*> FAlive = std::make_shared<TCustomDicomImage*>(this);
    // The press switched to the draft resampler; the release restores.
    bool FDraftApplied = false;
    // The pane's cursor while the magnifier hides the pointer.
    TCursor FCursorUnderMagnifier = crDefault;
    bool FPointerHidden = false;
};

// The pane as the application and the fusion window use it.
class TDicomView : public TCustomDicomImage {};

} // namespace vistrel
