#include "dicom/view/CustomDicomImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dicom/study/PlmDMTable.h"
#include "dicom/view/CalibrateForm.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DicomInputQuery.h"
#include "dicom/dataset/DCM_OverlayText.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/PaneWindows.h"
#include "dicom/view/ThumbnailDrag.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

bool& FastWindowLevel() {
    static bool value = false;
    return value;
}

namespace {

// BeginUpdate now, EndUpdate however the scope ends.
class TUpdateScope {
public:
    explicit TUpdateScope(TPlmCustomPaintBox32& control) : control_(control) { control_.BeginUpdate(); }
    ~TUpdateScope() { control_.EndUpdate(); }
    TUpdateScope(const TUpdateScope&) = delete;
    TUpdateScope& operator=(const TUpdateScope&) = delete;

private:
    TPlmCustomPaintBox32& control_;
};

// Mouse positions far outside the pane are kept where the arithmetic stays exact.
constexpr int MaxMouse = 1 << 20;
int ClampMouse(int v) { return std::clamp(v, -MaxMouse, MaxMouse); }

// The zoom range the image object accepts, ends excluded.
constexpr double MinZoom = 0.01;
constexpr double MaxZoom = 100;
bool ZoomAccepted(double zoom) { return zoom > MinZoom && zoom < MaxZoom; }

TCursor CursorOf(TDrawCursor c) {
    switch (c) {
    case dcSizeAll: return crSizeAll;
    case dcSizeNESW: return crSizeNESW;
    case dcSizeNWSE: return crSizeNWSE;
    case dcSizeNS: return crSizeNS;
    case dcSizeWE: return crSizeWE;
    case dcDefault: break;
    }
    return crDefault;
}

bool CoarseModality(const std::string& modality, bool rightButton) {
    if (modality == "CR" || modality == "DX" || modality == "DR") return true;
    return rightButton && modality == "RX";
}

bool IsRectangleTool(TMouseInteract tool) {
    return tool == miSelectZoom || tool == miSelectROI || tool == miSelect || tool == miSelectPlot;
}

} // namespace

TCustomDicomImage::TCustomDicomImage() {
    FHint = std::make_unique<TDicomHint>();
    FHint->Hide();
    FMagnifier = std::make_unique<TMagnifierView>();
    FMagnifier->Hide();
    FKeyMarkSource = std::make_unique<TBitmap>();
    LoadViewPicture("IMAGEPRRINTED", FKeyMark);
    LoadViewPicture("IMAGELOCKED", FLockMark);
    TabStop = true;
    FImagePopup = std::make_unique<TUiMenu>();
    FImagePopup->OnPopup = [this](TObject* menu) { Fire(OnCustomPopupMenuPopup, menu); };
    FDrawObjectPopup = std::make_unique<TUiMenu>();
    FDrawObjectPopup->OnPopup = [this](TObject* menu) { Fire(OnCustomDrawObjectPopupMenuPopup, menu); };
    SetScaleMode(smScale);
    Color = clBlack32;
    FCine = std::make_unique<TDicomDirectDrawCine>();
    FCine->FFit = true;
    FCine->FCentre = true;
    FCineTimer = std::make_unique<TViewTimer>();
    FCineTimer->SetInterval(100);
    FCineTimer->SetEnabled(false);
    FCineTimer->OnTimer = [this](TObject*) { CineTick(); };
    InitDefaultStages();
    SetMagnificationType(mftNONE);
}

TCustomDicomImage::~TCustomDicomImage() {
    *FAlive = nullptr;
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
}

// The list ------------------------------------------------------------------------------

void TCustomDicomImage::SetDicomDatasets(TDicomDatasets* datasets) {
    if (datasets == FDicomDatasets) return;
    StopCine();
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
    FDicomDatasets = datasets;
    if (FDicomDatasets) FDicomDatasets->AddObserver(*this);
    FDatasetIndex = -2;  // differs from every index, so the next line always runs
    SetDatasetIndex(-1);
    EmptyBitmap();
}

void TCustomDicomImage::SetDatasetIndex(int index) {
    if (index == FDatasetIndex) return;
    if (!FDicomDatasets) {
        FDatasetIndex = -1;
        FShownDataset = nullptr;
        EmptyBitmap();
    } else if (index < 0 || index >= FDicomDatasets->GetCount()) {
        StopCine();
        FDatasetIndex = -1;
        FShownDataset = nullptr;
        EmptyBitmap();
    } else {
        // a running cine goes on with the new image; the old one may unload its frames again
        const bool cine = FCineTimer->Enabled();
        if (TDicomImage* old = Image(); old && cine) old->CinePlaying = false;
        FDatasetIndex = index;
        FShownDataset = FDicomDatasets->GetItem(index);
        if (TDicomImage* image = Image()) {
            if (cine) image->CinePlaying = true;
            vistrel::SetImageChanged(*image, true);
            vistrel::SetGeometryChanged(*image, true);
        }
        RefreshImage();
    }
    FCine->SetAttributes(GetAttributes());
}

// The whole stop, so the image's frames can be unloaded again.
void TCustomDicomImage::StopCine() {
    if (!FCineTimer->Enabled()) return;
    FCineTimer->SetEnabled(false);
    FCineSeriesUID.clear();
    if (TDicomImage* image = Image()) image->CinePlaying = false;
}

void TCustomDicomImage::DatasetsDestroying(TDicomDatasets& list) {
    if (&list != FDicomDatasets) return;
    FDicomDatasets = nullptr;
    FShownDataset = nullptr;
    FDatasetIndex = -1;
    FCineTimer->SetEnabled(false);
    FCine->SetAttributes(nullptr);
    FLocked = false;
    FDragging = false;
    ClearInvertShape();
    EmptyBitmap();
    Invalidate();
}

void TCustomDicomImage::DatasetsChanged(TDicomDatasets& list) {
    if (&list != FDicomDatasets || !FShownDataset) return;
    // the same data set, wherever it now stands; only pointers are compared
    const int at = list.IndexOf(FShownDataset);
    if (at >= 0) {
        FDatasetIndex = at;
        return;
    }
    FShownDataset = nullptr;
    FDatasetIndex = -1;
    FCineTimer->SetEnabled(false);
    FCineSeriesUID.clear();
    FCine->SetAttributes(nullptr);
    FDragging = false;
    ClearInvertShape();
    EmptyBitmap();
    Invalidate();
    // an empty pane could never be unlocked again (and would keep its grid's size fixed)
    if (FLocked) {
        FLocked = false;
        Fire(OnDicomImageLock, this, false);
    }
}

TDicomAttributes* TCustomDicomImage::GetAttributes() const {
    if (!FDicomDatasets || !FShownDataset || FDatasetIndex < 0) return nullptr;
    return FShownDataset->Attributes.get();
}

TDicomImage* TCustomDicomImage::Image() const {
    TDicomAttributes* a = GetAttributes();
    if (!a) return nullptr;
    try {
        return a->ImageData();
    } catch (const Exception&) {
        // a data set whose image cannot be made shows nothing
        return nullptr;
    }
}

TDicomDrawObjects* TCustomDicomImage::DrawObjects() const {
    TDicomImage* image = Image();
    return image ? image->DrawObjects.get() : nullptr;
}

void TCustomDicomImage::EmptyBitmap() {
    Bitmap().SetSize(0, 0);
    BitmapChanged();
}

// Settings ------------------------------------------------------------------------------

void TCustomDicomImage::SetMagnificationType(TMagnificationType type) {
    FMagnificationType = type;
    SetResampler(CreateResampler(type));
}

void TCustomDicomImage::SetWindow(int width, int centre) {
    TDicomImage* image = Image();
    if (!image) return;
    image->SetWindowWidth(width);
    image->SetWindowCenter(centre);
    RefreshImage();
}

bool TCustomDicomImage::GetWindow(int& width, int& centre) const {
    // the first render of an image without a window gives it one
    SettleRender();
    TDicomImage* image = Image();
    if (!image) return false;
    width = image->WindowWidth;
    centre = image->WindowCenter;
    return true;
}

void TCustomDicomImage::SetDisplayLabel(bool value) {
    FDisplayLabel = value;
    if (!value) FDisplayRuler = false;
    if (GetAttributes()) Changed();
}

void TCustomDicomImage::SetDisplayRuler(bool value) {
    FDisplayRuler = value;
    if (GetAttributes()) Changed();
}

void TCustomDicomImage::SetDisplayBottomRuler(bool value) {
    FDisplayBottomRuler = value;
    if (GetAttributes()) Changed();
}

void TCustomDicomImage::SetDisplayRightRuler(bool value) {
    FDisplayRightRuler = value;
    if (GetAttributes()) Changed();
}

void TCustomDicomImage::SetDrawKind(TDrawObjectKind kind) {
    TDicomDrawObjects* objects = DrawObjects();
    if (!objects || objects->GetDrawKind() == kind) return;
    objects->SetDrawKind(kind);
    // the image's texts first, then the pane's events
    // the list belongs to the image and may outlive the pane
    TDicomImage* image = Image();
    objects->OnNewObject = [alive = FAlive, image](TObject*, TDicomDrawObject* o) {
        image->MeasureText(*o);
        if (*alive) Fire((*alive)->OnAfterNewDrawObject, *alive, o);
    };
    objects->OnObjectSized = [alive = FAlive, image](TObject*, TDicomDrawObject* o) {
        image->MeasureText(*o);
        if (*alive) Fire((*alive)->OnAfterObjectSize, *alive, o);
    };
    objects->OnObjectMoved = [alive = FAlive, image](TObject*, TDicomDrawObject* o) {
        image->StatisticsText(*o);
        if (*alive) Fire((*alive)->OnAfterObjectMove, *alive, o);
    };
    if (kind != dkNone) FLeftMouseInteract = miNone;
}

void TCustomDicomImage::SetLocked(bool value) {
    FLocked = value;
    if (TDicomAttributes* a = GetAttributes(); a && Image()) a->SetImageIsSelected3(value);
}

int TCustomDicomImage::GetFrameCount() const {
    TDicomImage* image = Image();
    return image ? image->GetFrameCount() : 0;
}

void TCustomDicomImage::SetFrameIndex(int index) {
    TDicomImage* image = Image();
    if (!image || index < 0 || index >= image->GetFrameCount() || index == GetCurrentFrame(*image)) return;
    SetCurrentFrame(*image, index);
    RefreshImage();
}

void TCustomDicomImage::LoadLookupTable(TStream* stream) {
    TDicomImage* image = Image();
    if (!image) return;
    image->LoadPalette(stream);
    RefreshImage();
}

// Placement -----------------------------------------------------------------------------

double TCustomDicomImage::Fit() const {
    const TPlmBitmap32& b = Bitmap();
    if (b.Empty() || ClientWidth() <= 0 || ClientHeight() <= 0) return 0;
    return std::min(double(ClientHeight()) / b.Height(), double(ClientWidth()) / b.Width());
}

int TCustomDicomImage::ScreenToBitmapX(int x) const { return RoundInt((x - BitmapLeft()) / Scale()); }

int TCustomDicomImage::ScreenToBitmapY(int y) const { return RoundInt((y - BitmapTop()) / Scale()); }

void TCustomDicomImage::MapView() {
    TDicomImage* image = Image();
    if (!image) return;
    image->SetViewMapping({RoundInt(BitmapLeft()), RoundInt(BitmapTop()), 0, 0}, {}, image->PixelSpacingX, Scale());
}

namespace {

// The render gives an image without a window (0 wide; 128 for colour) its frame's range.
bool RenderMayChooseWindow(const TDicomImage& image) { return image.WindowWidth == 0 || image.WindowWidth == 128; }

} // namespace

void TCustomDicomImage::RefreshImage() {
    TDicomImage* image = Image();
    if (!image) return;
    // the image's flags are shared with every pane that shows it: what they ask is kept here
    FRenderAsked |= image->ImageChanged;
    FPlaceAsked |= image->ImageChanged || image->GeometryChanged;
    PutOffRender();
    Invalidate();
    // a window chosen by the render is read from the image at once, as before
    if (FRenderAsked && RenderMayChooseWindow(*image)) SettleRender();
}

void TCustomDicomImage::RenderPutOff() {
    const bool render = FRenderAsked, place = FPlaceAsked, map = FMapAsked;
    FRenderAsked = FPlaceAsked = FMapAsked = false;
    TDicomImage* image = Image();
    if (!image) return;
    if (render || image->ImageChanged) {
        DrawToBitmap32(*image, Bitmap(), false);
        BitmapChanged();
    }
    TDicomDrawObjects* objects = DrawObjects();
    if (place || image->ImageChanged || image->GeometryChanged) {
        TUpdateScope update(*this);
        // no layout for an empty bitmap or a pane without area
        if (const double fit = Fit(); fit > 0) {
            const double zoom = image->Zoom;
            const double panX = std::isfinite(image->PanX) ? image->PanX : 0;
            const double panY = std::isfinite(image->PanY) ? image->PanY : 0;
            if ((std::abs(zoom - 1) <= 0.01 && panX == 0 && panY == 0) || !ZoomAccepted(zoom)) {
                // a zoom the image would refuse (NaN, 0, huge) shows the fitted picture
                StoreScale(float(fit));
                const TRect r = GetBitmapRect();
                StoreOffsets(float((ClientWidth() - int(r.Width())) / 2), float((ClientHeight() - int(r.Height())) / 2));
            } else {
                StoreScale(float(zoom * fit));
                StoreOffsets(float(panX * Scale()), float(panY * Scale()));
            }
        }
        SetMagnificationType(image->MagnificationType);
        MapView();
    } else if (map) {
        MapView();
    }
    SetImageChanged(*image, false);
    SetGeometryChanged(*image, false);
    if (objects) objects->SetModified(false);
    FRenderedImage = image;
    FRenderedChange = image->ChangeCount;
    FRenderedRevision = objects ? objects->GetRevision() : 0;
    Invalidate();
}

bool TCustomDicomImage::RenderCurrent() const {
    const TDicomImage* image = Image();
    return image && image == FRenderedImage && image->ChangeCount == FRenderedChange;
}

bool TCustomDicomImage::PictureCurrent() const {
    if (!RenderCurrent() || !BufferValid()) return false;
    const TDicomDrawObjects* objects = DrawObjects();
    return (objects ? objects->GetRevision() : 0) == FRenderedRevision;
}

void TCustomDicomImage::SetScale(float value) {
    TDicomImage* image = Image();
    if (!image || UpdateCount() > 0) return TPlmCustomImage32::SetScale(value);
    const double fit = Fit();
    // the image takes zooms strictly between 0.01 and 100 of the fit; so does the pane
    if (fit <= 0 || !ZoomAccepted(double(value) / fit)) return;
    TPlmCustomImage32::SetScale(value);
    SetZoom(*image, Scale() / fit);
    MapView();
}

void TCustomDicomImage::SetBitmapLeft(float value) {
    TPlmCustomImage32::SetBitmapLeft(value);
    TDicomImage* image = Image();
    if (!image || UpdateCount() > 0) return;
    if (image->PanX != 0) SetPanX(*image, BitmapLeft() / Scale());
    MapView();
}

void TCustomDicomImage::SetBitmapTop(float value) {
    TPlmCustomImage32::SetBitmapTop(value);
    TDicomImage* image = Image();
    if (!image || UpdateCount() > 0) return;
    if (image->PanY != 0) SetPanY(*image, BitmapTop() / Scale());
    MapView();
}

void TCustomDicomImage::SetBitmapOffsets(float left, float top) {
    TPlmCustomImage32::SetBitmapOffsets(left, top);
    TDicomImage* image = Image();
    if (!image || UpdateCount() > 0) return;
    StorePan();
    MapView();
}

void TCustomDicomImage::StorePan() {
    TDicomImage* image = Image();
    if (!image) return;
    SetPanX(*image, BitmapLeft() / Scale());
    SetPanY(*image, BitmapTop() / Scale());
}

void TCustomDicomImage::Changed() {
    TPlmCustomImage32::Changed();
    if (UpdateCount() > 0) return;
    // mapping reads the placement, which would run a render put off now: it maps after it
    if (RenderIsPutOff()) FMapAsked = true;
    else MapView();
}

void TCustomDicomImage::Resize() {
    TPlmCustomImage32::Resize();
    if (TDicomImage* image = Image()) {
        SetGeometryChanged(*image, true);
        RefreshImage();
    }
}

void TCustomDicomImage::ResetDisplay() {
    TDicomImage* image = Image();
    if (!image) return;
    SetRotationAngle(*image, 0);
    image->SetKeepOriginal(false);
    image->SetInvert(false);
    SetRotation(*image, 0);
    SetFlipHorizontal(*image, false);
    SetFlipVertical(*image, false);
    LoadLookupTable(nullptr);
    TDicomAttributes& a = *image->Attributes;
    image->SetWindowCenter(a.GetInteger(0x0028, 0x1050));
    image->SetWindowWidth(a.GetInteger(0x0028, 0x1051));
    TDicomAttribute* spacing = a.Find(0x0028, 0x0030);
    if (!spacing) spacing = a.Find(0x0018, 0x1164);
    if (!spacing) {
        TDicomAttribute* shared = a.Find(0x5200, 0x9229);
        TDicomAttributes* groups = shared ? shared->GetItem(0) : nullptr;
        TDicomAttribute* measures = groups ? groups->Find(0x0028, 0x9110) : nullptr;
        TDicomAttributes* item = measures ? measures->GetItem(0) : nullptr;
        spacing = item ? item->Find(0x0028, 0x0030) : nullptr;
    }
    // first value the row spacing, second the column spacing
    image->PixelSpacingY = spacing ? spacing->GetAsFloat(0) / 10 : 0;
    image->PixelSpacingX = spacing ? spacing->GetAsFloat(1) / 10 : 0;
    {
        TUpdateScope update(*this);
        if (const double fit = Fit(); fit > 0) {
            StoreScale(float(fit));
            const TRect r = GetBitmapRect();
            StoreOffsets(float((ClientWidth() - int(r.Width())) / 2), float((ClientHeight() - int(r.Height())) / 2));
        }
        RefreshImage();
    }
    Invalidate();
}

// Selections ----------------------------------------------------------------------------

TRect TCustomDicomImage::GetSelectionRect() const {
    SettleRender();
    TDicomImage* image = Image();
    if (!image || !image->CoordZoom) return {};
    const TCoodZoom& m = *image->CoordZoom;
    const double x1 = m.ScreenToImageX(FDownPoint.X, FDownPoint.Y), y1 = m.ScreenToImageY(FDownPoint.X, FDownPoint.Y);
    const double x2 = m.ScreenToImageX(FDragPoint.X, FDragPoint.Y), y2 = m.ScreenToImageY(FDragPoint.X, FDragPoint.Y);
    return {RoundInt(std::min(x1, x2)), RoundInt(std::min(y1, y2)), RoundInt(std::max(x1, x2)),
            RoundInt(std::max(y1, y2))};
}

TPoint TCustomDicomImage::ScreenToImageClipped(int x, int y) const {
    SettleRender();
    TDicomImage* image = Image();
    if (!image || !image->CoordZoom || image->Columns <= 0 || image->Rows <= 0) return {};
    const TCoodZoom& m = *image->CoordZoom;
    return {std::clamp(RoundInt(m.ScreenToImageX(x, y)), 0, image->Columns - 1),
            std::clamp(RoundInt(m.ScreenToImageY(x, y)), 0, image->Rows - 1)};
}

void TCustomDicomImage::ZoomToSelection() {
    if (!Image()) return;
    const TRect r = GetSelectionRect();
    const int64_t w = std::llabs(int64_t(r.Right) - r.Left + 1), h = std::llabs(int64_t(r.Bottom) - r.Top + 1);
    if (w < 32 || h < 32) return;
    // the region in bitmap pixels (the image's own once turned or flipped)
    const double bx1 = (std::min(FDownPoint.X, FDragPoint.X) - BitmapLeft()) / Scale();
    const double by1 = (std::min(FDownPoint.Y, FDragPoint.Y) - BitmapTop()) / Scale();
    const double bx2 = (std::max(FDownPoint.X, FDragPoint.X) - BitmapLeft()) / Scale();
    const double by2 = (std::max(FDownPoint.Y, FDragPoint.Y) - BitmapTop()) / Scale();
    const double bw = std::abs(Round(bx2) - Round(bx1) + 1), bh = std::abs(Round(by2) - Round(by1) + 1);
    const double sh = ClientHeight() / bh, sw = ClientWidth() / bw;
    SetScale(float(sh <= sw ? sh : sw));
    SetBitmapOffsets(float(-Round(bx1) * Scale()), float(-Round(by1) * Scale()));
    Changed();
}

void TCustomDicomImage::WindowFromSelection() {
    TDicomImage* image = Image();
    if (!image) return;
    const TRect r = GetSelectionRect();
    if (r.Left == r.Right || r.Left < 0 || r.Right <= 0 || r.Top == r.Bottom || r.Top < 0 || r.Bottom <= 0) return;
    AutoWindowRegion(*image, r.Left, r.Top, r.Right, r.Bottom);
    RefreshImage();
}

// Keys, stepping, cine and the lock ---------------------------------------------------

void TCustomDicomImage::NextImage() {
    if (!FDicomDatasets || FDatasetIndex >= FDicomDatasets->GetCount() - 1) return;
    SetDatasetIndex(FDatasetIndex + 1);
    Fire(OnDatasetChanged, this);
}

void TCustomDicomImage::PriorImage() {
    if (!FDicomDatasets || FDatasetIndex <= 0) return;
    SetDatasetIndex(FDatasetIndex - 1);
    Fire(OnDatasetChanged, this);
}

void TCustomDicomImage::SetCineEnabled(bool value) {
    if (value) {
        TDicomImage* image = Image();
        if (FCineTimer->Enabled() || !image) return;
        image->CinePlaying = true;
        FCineSeriesUID = GetAttributes()->GetString(0x0020, 0x000E);
        FCineTimer->SetEnabled(true);
    } else if (FCineTimer->Enabled()) {
        FCineTimer->SetEnabled(false);
        FCineSeriesUID.clear();
        if (TDicomImage* image = Image()) {
            image->CinePlaying = false;
            RefreshImage();
        }
        Invalidate();
    }
}

void TCustomDicomImage::SetCineSpeed(int index) {
    if (index < 0 || index > 8) return;
    FCineTimer->SetInterval(CineIntervals[index]);
}

void TCustomDicomImage::CineTick() {
    TDicomImage* image = Image();
    if (!FDicomDatasets || !image) return;
    const int frames = image->GetFrameCount();
    if (frames < 2) {
        const int count = FDicomDatasets->GetCount();
        auto sameSeries = [&](int i) {
            return FDicomDatasets->GetItem(i)->Attributes->GetString(0x0020, 0x000E) == FCineSeriesUID;
        };
        int next;
        if (!FCineReverse)
            next = FDatasetIndex < count - 1 && sameSeries(FDatasetIndex + 1)
                       ? FDatasetIndex + 1
                       : FDicomDatasets->FirstIndexOfSeries(FCineSeriesUID);
        else
            next = FDatasetIndex > 0 && sameSeries(FDatasetIndex - 1)
                       ? FDatasetIndex - 1
                       : FDicomDatasets->LastIndexOfSeries(FCineSeriesUID);
        // the next image keeps its frames loaded too (SetDatasetIndex moves the flag)
        if (next >= 0) SetDatasetIndex(next);
        Fire(OnDatasetChanged, this);
    } else {
        int frame = image->CineFrame + (FCineReverse ? -1 : 1);
        if (frame >= frames) frame = 0;
        if (frame < 0) frame = frames - 1;
        SetCineFrame(*image, frame);
    }
    TDicomImage* shown = Image();
    if (!shown || shown->GetFrameCount() < 2 || !IsCineRunning()) return;
    Fire(OnImageCineTo, this, shown->CineFrame);
    FCine->ShowFrame(shown->CineFrame);
    PaintWindow();
    FCine->Draw(Buffer(), Buffer().Width(), Buffer().Height());
    if (Host()) Host()->RepaintControl();
}

bool TCustomDicomImage::CanLock() {
    bool canLock = true;
    Fire(OnCanLock, this, canLock);
    return canLock;
}

void TCustomDicomImage::ToggleLock() {
    SetLocked(!FLocked);
    Fire(OnDicomImageLock, this, FLocked);
    Changed();
}

void TCustomDicomImage::KeyDown(TKeyCode& key, TShiftState shift) {
    TDicomImage* image = Image();
    const int wStep = (shift & ssCtrl) ? 3 : (shift & ssAlt) ? 1 : 0;
    // a window key steps from the window the image shows; a plain step renders nothing here
    if (wStep) SettleRender();
    switch (key) {
    case VK_RETURN:
        if (image && image->GetFrameCount() > 1) SetCineEnabled(!IsCineRunning());
        break;
    case VK_SPACE:
        if (GetAttributes() && FCanMultiSelect && CanLock()) ToggleLock();
        break;
    case VK_DELETE:
        if (TDicomDrawObjects* objects = DrawObjects(); objects && GetAttributes()) {
            objects->DeleteSelected();
            Changed();
        }
        break;
    case VK_OEM_COMMA:
    case VK_OEM_PERIOD:
        SetScale(Scale() + (key == VK_OEM_COMMA ? -0.1f : 0.1f));
        StorePan();
        break;
    case VK_LEFT:
    case VK_RIGHT:
        // a window at the int range's end (the automatic window of an extreme rescale) stays there
        if (image && wStep)
            SetWindow(ClampToInt(int64_t(image->WindowWidth) + (key == VK_LEFT ? wStep : -wStep)), image->WindowCenter);
        RefreshImage();
        break;
    case VK_UP:
    case VK_DOWN:
        if (image && wStep)
            SetWindow(image->WindowWidth, ClampToInt(int64_t(image->WindowCenter) + (key == VK_UP ? -wStep : wStep)));
        RefreshImage();
        break;
    default:
        break;
    }
    TPlmCustomImage32::KeyDown(key, shift);
}

// Double-click --------------------------------------------------------------------------

void TCustomDicomImage::DblClick() {
    SettleRender();
    TDicomDrawObjects* objects = DrawObjects();
    // an object still being drawn takes the double click's second press and release as
    // its next point, and asks for its text once it is complete
    TDicomDrawObject* object = objects && !objects->IsCreating() ? objects->GetSelected() : nullptr;
    TDicomImage* image = Image();
    if (object && image) {
        FSkipMouseDown = true;
        if (object->Kind == dkCalibration && object->GetPointCount() >= 2) {
            const double dx = double(object->GetX(0)) - object->GetX(1), dy = double(object->GetY(0)) - object->GetY(1);
            const double e = std::sqrt(dx * dx + dy * dy);
            if (e > 0) {
                TCalibrateForm form;
                form.DrawObject = object;
                form.Edit2.Text = FormatFloat("###,###.00", e, FormatSettings());
                form.FormShow();
                // Cancel changes nothing
                if (Ui().ShowModal(form) == mrOk) {
                    const double length = form.KnownLength();
                    if (length > 0) object->CalibrationLength = length;
                    Fire(OnAfterObjectSize, this, object);
                    const double s = object->CalibrationLength / e;
                    if (s > 0 && std::isfinite(s)) {
                        image->PixelSpacingX = s;
                        image->PixelSpacingY = s;
                        TDicomAttribute* spacing = GetAttributes()->FindOrAdd(0x0028, 0x0030);
                        spacing->SetAsFloat(0, s * 10);
                        spacing->SetAsFloat(1, s * 10);
                        image->ApplyPixelSpacing(s);
                        Changed();
                    }
                }
            }
        } else if (object->Kind == dkArrow || object->Kind == dkText) {
            object->UserText = DicomInputBox("Input", "Text", object->UserText);
            objects->SetModified(true);
            Changed();
        }
    }
    TPlmCustomImage32::DblClick();
}

// Drag and drop -------------------------------------------------------------------------

void TCustomDicomImage::DragOver(TObject* source, int x, int y, bool& accept) {
    accept = false;
    if (FDragMode == 1) {
        accept = dynamic_cast<TThumbnailDragSource*>(source) != nullptr;
    } else if (auto* pane = dynamic_cast<TCustomDicomImage*>(source); pane && pane->GetAttributes() && GetAttributes()) {
        // the same parent: panes of one grid
        accept = FDragMode != 2 || (FViewer && pane->FViewer == FViewer);
    }
    if (!accept && OnDragOver) {
        accept = true;
        OnDragOver(this, source, x, y, accept);
    }
}

void TCustomDicomImage::DragDrop(TObject* source, int x, int y) {
    // the grid's drop may lay it out again and let this pane go: freed after this handler
    struct TViewerHandler {
        TDicomPaneViewer* viewer;
        explicit TViewerHandler(TDicomPaneViewer* v) : viewer(v) {
            if (viewer) viewer->BeginPaneHandler();
        }
        ~TViewerHandler() {
            if (viewer) viewer->EndPaneHandler();
        }
    } handler{FViewer};
    if (auto* strip = dynamic_cast<TThumbnailDragSource*>(source)) {
        if (FViewer) {
            FViewer->ViewDragDrop(*this, source);
        } else {
            const TThumbnailDragItem item = strip->DraggedThumbnail();
            if (item.Datasets && item.ItemIndex >= 0 && item.ItemIndex < item.Datasets->GetCount()) {
                SetDicomDatasets(item.Datasets);
                SetDatasetIndex(item.ItemIndex);
                Fire(OnDatasetChanged, this);
            }
        }
    } else if (auto* pane = dynamic_cast<TCustomDicomImage*>(source);
               pane && FViewer && pane->FViewer == FViewer && pane->GetAttributes() && GetAttributes()) {
        FViewer->ViewDragDrop(*this, source);
    }
    Fire(OnDragDrop, this, source, x, y);
}

// Hot boxes -----------------------------------------------------------------------------

void TCustomDicomImage::HotBoxMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    (void)button;
    TDicomAttributes* attributes = GetAttributes();
    if (!FCanMultiSelect || !attributes) return;
    TDicomImage* image = Image();
    const int w = Width(), h = Height();
    // the current frame's flag of a multi-frame image; true when it was toggled
    auto toggleFrame = [&] {
        if (!image || image->GetFrameCount() <= 1) return false;
        if (TDicomImageData* frame = image->GetFrame(image->CurrentFrame)) frame->Selected = !frame->Selected;
        return true;
    };
    if (!(x <= 31 && y <= 31)) {
        if (x > w - 32 && y < 32) {
            if (!toggleFrame()) attributes->SetImageIsSelected1(!attributes->HasSelectedImage());
            Changed();
            if (auto* table = dynamic_cast<TPlmDMTable*>(FDicomDatasets)) {
                if (attributes->HasSelectedImage()) table->AddToPrintSelection(FDatasetIndex);
                else table->RemoveFromPrintSelection(FDatasetIndex);
            }
            Fire(OnViewFlagChange, attributes);
        } else if (x > w - 32 && y > h - 32 && CanLock()) {
            ToggleLock();
        }
    } else if (!(shift & ssCtrl)) {
        if (!toggleFrame()) attributes->SetImageIsSelected0(!attributes->GetImageIsSelected0());
        Changed();
    }
}

// Magnifier and probe -------------------------------------------------------------------

void TCustomDicomImage::HideMagnifier() {
    FMagnifier->Hide();
    if (FPointerHidden) {
        FPointerHidden = false;
        SetCursor(FCursorUnderMagnifier);
    }
}

void TCustomDicomImage::ShowMagnifier(int x, int y) {
    const TPlmBitmap32& bitmap = Bitmap();
    const int bw = bitmap.Width(), bh = bitmap.Height();
    const int bx = ScreenToBitmapX(x), by = ScreenToBitmapY(y);
    const int size = std::min(Width(), Height()) / 3;
    if (size < 1 || !(bx > 0 && bx < bw && by > 0 && by < bh)) return HideMagnifier();
    if (!FPointerHidden) {
        FCursorUnderMagnifier = Cursor();
        FPointerHidden = true;
    }
    SetCursor(crNone);
    // twice the pane's scale, at least one pixel, never more than the bitmap
    const double zoom = double(Scale()) * 2;
    const int sw = std::clamp(RoundInt(size / zoom), 1, bw), sh = std::clamp(RoundInt(size / zoom), 1, bh);
    const int left = std::clamp(bx - sw / 2, 0, bw - sw), top = std::clamp(by - sh / 2, 0, bh - sh);
    const TPoint at = Host() ? Host()->ClientToScreen({x - size / 2, y - size / 2}) : TPoint{x - size / 2, y - size / 2};
    FMagnifier->SetBounds(at.X, at.Y, size, size);
    TPlmBitmap32& buffer = FMagnifier->Buffer();
    FMagnifier->PaintWindow();  // sizes the buffer to the client area
    buffer.Draw(buffer.BoundsRect(), {left, top, left + sw, top + sh}, bitmap);
    buffer.Font.Color = 0xFFFF0000u;
    buffer.TextOut(0, 0, Format("%f%%", {zoom * 100}));
    FMagnifier->Show();
    FMagnifier->Invalidate();
}

void TCustomDicomImage::ShowProbeValue(int x, int y) {
    TDicomAttributes* attributes = GetAttributes();
    TDicomImage* image = Image();
    std::string text;
    if (!attributes) {
        text = "NOT SUPORT";
    } else {
        if (!image || image->Columns <= 0 || image->Rows <= 0) return;
        MapView();
        if (!image->CoordZoom) return;
        // the image pixel under the pointer, whatever the turn or flip
        const float fx = image->CoordZoom->ScreenToImageX(x, y), fy = image->CoordZoom->ScreenToImageY(x, y);
        if (!(fx >= 0 && fx < image->Columns && fy >= 0 && fy < image->Rows)) return;
        const int ix = Trunc(fx), iy = Trunc(fy);
        std::string value;
        PixelValueText(*image, ix, iy, value);
        text = Format("(%d,%d) = ", {ix + 1, iy + 1}) + value + " H";
    }
    FHint->ShowText(text);
    const int hw = FHint->Width(), hh = FHint->Height();
    const int left = int64_t(x) + hw < Width() ? x + 8 : x - hw;
    const int top = int64_t(y) + hh < Height() ? y + 16 : y - hh;
    const TPoint at = Host() ? Host()->ClientToScreen({left, top}) : TPoint{left, top};
    FHint->SetBounds(at.X, at.Y, hw, hh);
    FHint->Show();
    FHint->Invalidate();
}

// Painting ------------------------------------------------------------------------------

void TCustomDicomImage::InitDefaultStages() {
    TPlmCustomImage32::InitDefaultStages();
    // the overlays' stage
    PaintStages.Add().Stage = PST_CUSTOM;
}

void TCustomDicomImage::ExecutePaintStage(const TPaintStage& stage, int stageNum) {
    const bool bitmapNext = stageNum + 1 < PaintStages.Count() && PaintStages[stageNum + 1].Stage == PST_DRAW_BITMAP &&
                            PaintStages[stageNum + 1].RunTime;
    if (stage.Stage != PST_CLEAR_BACKGND || !bitmapNext) return TPlmCustomImage32::ExecutePaintStage(stage, stageNum);
    TPlmBitmap32& buffer = Buffer();
    const TRect all = buffer.BoundsRect();
    const TRect r = IntersectRect(GetBitmapRect(), all);
    if (r.IsEmpty()) return buffer.Clear(Color);
    buffer.FillRect(all.Left, all.Top, all.Right, r.Top, Color);
    buffer.FillRect(all.Left, r.Bottom, all.Right, all.Bottom, Color);
    buffer.FillRect(all.Left, r.Top, r.Left, r.Bottom, Color);
    buffer.FillRect(r.Right, r.Top, all.Right, r.Bottom, Color);
}

void TCustomDicomImage::DoPaintStage(TPlmBitmap32& buffer, int stageNum) {
    struct TClearPending {
        bool& flag;
        ~TClearPending() { flag = false; }
    } clear{FWindowLevelPending};
    TPlmCustomImage32::DoPaintStage(buffer, stageNum);
    PaintOverlays(buffer, stageNum);
    if (TDicomDrawObjects* objects = DrawObjects(); objects && !IsCineRunning()) objects->PaintPreview(buffer);
}

void TCustomDicomImage::PaintOverlays(TPlmBitmap32& buffer, int stageNum) {
    (void)stageNum;
    // cine frames go to the screen directly
    if (IsCineRunning()) return;
    if (F3DCursorPos.X != 0 || F3DCursorPos.Y != 0) {
        const int x = F3DCursorPos.X, y = F3DCursorPos.Y;
        buffer.Line(x, y - 20, x, y + 20, F3DCursorColor);
        buffer.Line(x - 20, y, x + 20, y, F3DCursorColor);
    }
    TDicomAttributes* attributes = GetAttributes();
    if (!attributes) return;
    const int w = buffer.Width(), h = buffer.Height();
    if (TDicomImage* image = Image()) {
        if (attributes->GetImageIsSelected0()) buffer.FillRect(0, 0, 20, 20, clYellow32);
        bool key;
        if (image->GetFrameCount() > 1) {
            const TDicomImageData* frame = image->GetFrame(image->CurrentFrame);
            key = frame && frame->Selected;
        } else {
            key = attributes->HasSelectedImage();
        }
        if (key) buffer.Draw(w - 33, 1, FKeyMark);
        if (FLocked) buffer.FillRect(w - 20, h - 20, w, h, clYellow32);
        if (FDisplayLabel) {
            bool userWrite = false;
            if (OnOverlayLabel) OnOverlayLabel(this, buffer, userWrite);
            if (!userWrite) {
                if (FTextOverlayMode) DrawGraphicsSignText(*image, buffer);
                else DrawOverlayText(*image, buffer);
            }
        } else {
            DrawOrientationLabels(*image, buffer);
            DrawGraphicsSignText(*image, buffer);
        }
        if (FDisplayRuler) {
            DrawRulers(*image, buffer, FDisplayRightRuler, FDisplayBottomRuler);
            DrawOrientationLabels(*image, buffer);
        }
        if (FShowInfoLines) DrawInfoLines(*image, buffer, w / 2.0, 0);
        MapView();
        if (TDicomDrawObjects* objects = DrawObjects())
            objects->Paint(buffer, OverlayFontSize(*image, w, h), image->CurrentFrame);
    } else if (attributes->GetWaveFormObject()) {
        buffer.FillRect(1, 1, w, h, clWhite32);
        // a step below 1 would never advance
        if (const int step = FWaveformGridStep; step >= 1) {
            for (int i = 1; int64_t(i) * step < h; ++i)
                buffer.HorzLine(0, i * step, w - 1, i % 5 == 0 ? 0xFFFF6060u : 0xFFFFC8C8u);
            for (int i = 1; int64_t(i) * step < w; ++i)
                buffer.VertLine(i * step, 0, h - 1, i % 5 == 0 ? 0xFFFF6060u : 0xFFFFC8C8u);
        }
        buffer.Font.Color = clBlack32;
    } else {
        static constexpr std::string_view notice = "This is not a dicom image";
        buffer.Font.Color = clWhite32;
        buffer.Font.SetSize(12);
        const int tw = buffer.TextWidth(notice), th = buffer.TextHeight(notice);
        buffer.TextOut((w - tw) / 2, (h - th) / 2, notice);
    }
}

// Mouse ---------------------------------------------------------------------------------

void TCustomDicomImage::ShowImagePopup(int x, int y) {
    TPoint screen = Host() ? Host()->ClientToScreen({x, y}) : TPoint{x, y};
    Ui().Popup(*FImagePopup, screen);
}

void TCustomDicomImage::BeginPaneDrag() {
    // the drag takes the mouse over from here
    FDragging = false;
    ClearInvertShape();
    Ui().BeginDrag(*this);
}

// The mouse meets the picture as it is shown: a render put off comes first.
void TCustomDicomImage::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    SettleRender();
    x = ClampMouse(x);
    y = ClampMouse(y);
    if (FSkipMouseDown) {
        FSkipMouseDown = false;
        return;
    }
    const bool modifiers = (shift & (ssShift | ssCtrl | ssAlt)) != 0;
    TDicomImage* image = Image();
    if (image && image->Columns >= DraftColumns && (FLeftMouseInteract == miWindow || FRightMouseInteract == miWindow) &&
        !modifiers) {
        SetResampler(std::make_unique<TDraftResampler>());
        FDraftApplied = true;
    }
    {
        TUpdateScope update(*this);
        TPlmCustomImage32::MouseDown(button, shift, x, y);
        // during cine only the window tool takes a left press
        const bool ignored = image && IsCineRunning() && button == mbLeft && FLeftMouseInteract != miWindow;
        bool toolStep = !ignored;
        if (image && !ignored) {
            TDicomDrawObjects* objects = DrawObjects();
            TDicomDrawObject* selectedBefore = objects ? objects->GetSelected() : nullptr;
            if (objects && !objects->MouseDown(button, GetCurrentFrame(*image), x, y)) {
                Invalidate();
                toolStep = false;
            } else {
                if (selectedBefore && objects && !objects->GetSelected()) Invalidate();
                if (image->CoordZoom) {
                    const int ix = RoundInt(image->CoordZoom->ScreenToImageX(x, y));
                    const int iy = RoundInt(image->CoordZoom->ScreenToImageY(x, y));
                    const int line = ReferenceLineAt(*image, ix, iy);
                    if (line >= 0) Fire(OnTopoLineClick, this, line);
                }
                FLastPoint = FStackPoint = FDownPoint = {x, y};
                FDragging = true;
                FDragButton = button;
            }
        }
        if (toolStep) {
            if (button == mbMiddle) {
                SetCursor(crWindow);
            } else if (button == mbRight) {
                if (shift & ssShift) {
                    FRightMouseInteract = miScroll;
                    SetCursor(crSizeAll);
                } else if (shift & ssAlt) {
                    FRightMouseInteract = miZoom;
                    SetCursor(crZoomMeno);
                } else if (shift & ssCtrl) {
                    FRightMouseInteract = miSelectROI;
                    FDragPoint = {x, y};
                } else {
                    switch (FRightMouseInteract) {
                    case miNone:
                    case miZoom:
                    case miWindow: {
                        const int w = ClientWidth(), h = ClientHeight();
                        const bool corner =
                            (x < w / 5 || x > w - w / 5) && (y < h / 5 || y > h - h / 5);
                        FRightMouseInteract = corner ? miZoom : miWindow;
                        SetCursor(corner ? crZoomMeno : crWindow);
                        break;
                    }
                    case miSelectZoom:
                        FDragPoint = {x, y};
                        SetCursor(crZoomMeno);
                        break;
                    case miSelectROI: FDragPoint = {x, y}; break;
                    case mi3DCursor: Fire(On3DCursorMove, this, x, y); break;
                    default: break;
                    }
                }
            } else if (!modifiers) {
                switch (FLeftMouseInteract) {
                case miScroll: SetCursor(crSizeAll); break;
                case miWindow: SetCursor(crWindow); break;
                case miStack: SetCursor(crMultiDrag); break;
                case miMagnifier: ShowMagnifier(x, y); break;
                case miSelectZoom:
                    FDragPoint = {x, y};
                    SetCursor(crZoomMeno);
                    break;
                case miSelectROI:
                case miSelect:
                case miSelectPlot: FDragPoint = {x, y}; break;
                case miLineProfile:
                    FDragPoint = {x, y};
                    Changed();
                    break;
                default: break;
                }
            }
        }
        if (FCanMultiSelect && !ignored) HotBoxMouseDown(button, shift, x, y);
    }
    Changed();
}

void TCustomDicomImage::WindowLevel(int dx, int dy, TShiftState shift, bool rightButton) {
    TDicomImage* image = Image();
    if (!image || FWindowLevelPending) return;
    FWindowLevelPending = true;
    int64_t w = image->WindowWidth, c = image->WindowCenter;
    if (FastWindowLevel() || (shift & ssCtrl)) {
        w += 3 * int64_t(dx);
        c -= 3 * int64_t(dy);
    } else if (image->BitsAllocated > 8) {
        const int step = CoarseModality(image->Attributes->GetString(0x0008, 0x0060), rightButton) ? 3 : 1;
        w += step * int64_t(dx);
        c -= step * int64_t(dy);
    } else {
        w += dx / 3;
        c -= dy / 3;
    }
    image->SetWindowWidth(ClampToInt(w));
    image->SetWindowCenter(ClampToInt(c));
    RefreshImage();
}

void TCustomDicomImage::MouseMove(TShiftState shift, int x, int y) {
    SettleRender();
    x = ClampMouse(x);
    y = ClampMouse(y);
    const bool cineBlocks = IsCineRunning() && (shift & ssLeft) && FLeftMouseInteract != miWindow;
    if (FDragging && !cineBlocks) {
        if (FDragMode == 2 && (std::abs(x - FDownPoint.X) > 4 || std::abs(y - FDownPoint.Y) > 4)) {
            BeginPaneDrag();
            TPlmCustomImage32::MouseMove(shift, x, y);
            return;
        }
        const int dx = x - FLastPoint.X, dy = y - FLastPoint.Y;
        auto zoom = [&] {
            SetScale(Scale() - float(dx + dy) / 1500);
            StorePan();
            MapView();
        };
        auto rectangle = [&] {
            FDragPoint = {x, y};
            SetInvertShape({iskRect, FDownPoint.X, FDownPoint.Y, FDragPoint.X, FDragPoint.Y});
        };
        if (FDragButton == mbRight) {
            switch (FRightMouseInteract) {
            case miZoom:
                zoom();
                SetCursor(crZoomMeno);
                break;
            case miScroll:
                SetBitmapOffsets(BitmapLeft() + dx, BitmapTop() + dy);
                SetCursor(crSizeAll);
                break;
            case miWindow:
                WindowLevel(dx, dy, shift, true);
                SetCursor(crWindow);
                break;
            case mi3DCursor: Fire(On3DCursorMove, this, x, y); break;
            default:
                if (IsRectangleTool(FRightMouseInteract)) rectangle();
                break;
            }
        } else if (FDragButton == mbLeft) {
            if (shift & ssShift) {
                ShowMagnifier(x, y);
            } else if (shift & ssAlt) {
            } else if (shift & ssCtrl) {
                ShowProbeValue(x, y);
            } else {
                switch (FLeftMouseInteract) {
                case miDragdown:
                    if (std::abs(x - FDownPoint.X) > 20 || std::abs(y - FDownPoint.Y) > 20) {
                        BeginPaneDrag();
                        TPlmCustomImage32::MouseMove(shift, x, y);
                        return;
                    }
                    break;
                case miZoom: zoom(); break;
                case miScroll: SetBitmapOffsets(BitmapLeft() + dx, BitmapTop() + dy); break;
                case miWindow: WindowLevel(dx, dy, shift, false); break;
                case miStack:
                    if (x - FStackPoint.X > 20 || y - FStackPoint.Y > 20) {
                        FStackPoint = {x, y};
                        if (FViewer) FViewer->SetCurrentImage(FViewer->GetCurrentImage() + 1);
                        else NextImage();
                    } else if (x - FStackPoint.X < -20 || y - FStackPoint.Y < -20) {
                        FStackPoint = {x, y};
                        if (FViewer) FViewer->SetCurrentImage(FViewer->GetCurrentImage() - 1);
                        else PriorImage();
                    }
                    break;
                case miProbe: ShowProbeValue(x, y); break;
                case miMagnifier: ShowMagnifier(x, y); break;
                case miPerpendicularityLine:
                case miPerpendicularityGrid:
                    FDragPoint = {x, y};
                    SetInvertShape({iskCross, x, y, x, y});
                    break;
                case miLineProfile:
                    FDragPoint = {x, y};
                    SetInvertShape({iskLine, FDownPoint.X, FDownPoint.Y, x, y});
                    break;
                default:
                    if (IsRectangleTool(FLeftMouseInteract)) rectangle();
                    break;
                }
            }
        } else {
            WindowLevel(dx, dy, shift, false);
        }
        FLastPoint = {x, y};
    } else if (!FDragging && !cineBlocks) {
        if (TDicomDrawObjects* objects = DrawObjects()) {
            if (!objects->MouseMove(x, y) && objects->GetSelected()) Invalidate();
            else if (objects->IsCreating()) Invalidate();
            SetCursor(CursorOf(objects->GetCursor()));
        }
    }
    TPlmCustomImage32::MouseMove(shift, x, y);
}

void TCustomDicomImage::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    SettleRender();
    x = ClampMouse(x);
    y = ClampMouse(y);
    TPlmCustomImage32::MouseUp(button, shift, x, y);
    // whatever happens below, the drag ends here
    struct TEndDrag {
        TCustomDicomImage& pane;
        ~TEndDrag() {
            pane.FHint->Hide();
            pane.HideMagnifier();
            pane.FDragging = false;
            pane.ClearInvertShape();
            pane.SetCursor(crDefault);
        }
    } endDrag{*this};
    if (FDraftApplied) {
        FDraftApplied = false;
        SetMagnificationType(FMagnificationType);
    }
    if (IsCineRunning() && button == mbLeft && FLeftMouseInteract != miWindow) return;
    if (!GetAttributes()) ShowImagePopup(x, y);
    TDicomImage* image = Image();
    auto winLevel = [&] {
        if (image) Fire(OnImageWinLevelChange, this, image->WindowWidth, image->WindowCenter);
    };
    auto selectZoom = [&] {
        ClearInvertShape();
        FDragPoint = {x, y};
        ZoomToSelection();
        Fire(OnImageZoomChange, this, double(Scale()));
    };
    auto selectROI = [&] {
        ClearInvertShape();
        FDragPoint = {x, y};
        WindowFromSelection();
        winLevel();
    };
    if (FDragging) {
        if (button == mbRight) {
            switch (FRightMouseInteract) {
            case miZoom: Fire(OnImageZoomChange, this, double(Scale())); break;
            case miScroll: Fire(OnImageScrollChange, this, x - FDownPoint.X, y - FDownPoint.Y); break;
            case miWindow: winLevel(); break;
            case miSelectZoom: selectZoom(); break;
            case miSelectROI: selectROI(); break;
            case mi3DCursor: Fire(On3DCursorEnd, this); break;
            default: break;
            }
            if (std::abs(x - FDownPoint.X) < 3 && std::abs(y - FDownPoint.Y) < 3) ShowImagePopup(x, y);
        } else if (button == mbMiddle) {
            winLevel();
        } else {
            switch (FLeftMouseInteract) {
            case miZoom: Fire(OnImageZoomChange, this, double(Scale())); break;
            case miScroll:
                if (x != FDownPoint.X || y != FDownPoint.Y)
                    Fire(OnImageScrollChange, this, x - FDownPoint.X, y - FDownPoint.Y);
                break;
            case miWindow: winLevel(); break;
            case miSelectZoom: selectZoom(); break;
            case miSelectROI: selectROI(); break;
            case miSelect:
                ClearInvertShape();
                FDragPoint = {x, y};
                break;
            case miLineProfile:
                ClearInvertShape();
                if (x != FDownPoint.X && y != FDownPoint.Y) {
                    TDicomAttributes* a = GetAttributes();
                    if (a && PaneWindowFactory())
                        PaneWindowFactory()->ShowLineProfile(*this, *a, ScreenToImageClipped(FDownPoint.X, FDownPoint.Y),
                                                             ScreenToImageClipped(x, y));
                }
                break;
            case miSelectPlot: {
                ClearInvertShape();
                FDragPoint = {x, y};
                TDicomAttributes* a = GetAttributes();
                if (a && image && PaneWindowFactory()) {
                    TRect r = GetSelectionRect();
                    r.Left = std::clamp(r.Left, 0, std::max(0, image->Columns - 1));
                    r.Right = std::clamp(r.Right, 0, std::max(0, image->Columns - 1));
                    r.Top = std::clamp(r.Top, 0, std::max(0, image->Rows - 1));
                    r.Bottom = std::clamp(r.Bottom, 0, std::max(0, image->Rows - 1));
                    PaneWindowFactory()->ShowSurfacePlot(*this, *a, r);
                }
                FLeftMouseInteract = miNone;
                break;
            }
            case mi3DCursor: Fire(On3DCursorEnd, this); break;
            default: break;
            }
        }
    } else if (image) {
        if (TDicomDrawObjects* objects = DrawObjects()) {
            if (!objects->MouseUp(button, x, y) && objects->GetSelected()) Invalidate();
            if (objects->GetSelected() && button == mbRight && !objects->IsCreating()) {
                TPoint screen = Host() ? Host()->ClientToScreen({x, y}) : TPoint{x, y};
                Ui().Popup(*FDrawObjectPopup, screen);
            }
        }
    }
}

bool TCustomDicomImage::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
    if (IsCineRunning() || (FDragging && FDragButton == mbMiddle)) return false;
    bool handled = TPlmCustomImage32::MouseWheel(shift, wheelDelta, mousePos);
    if (FWheelZoom) {
        SetScale(Scale() * (wheelDelta <= 0 ? 0.95f : 1.05f));
        StorePan();
        MapView();
        Fire(OnImageZoomChange, this, double(Scale()));
        handled = true;
    }
    return handled;
}

void TCustomDicomImage::MouseEnter() {
    TPlmCustomImage32::MouseEnter();
    if (FDicomDatasets && !IsCineRunning()) Invalidate();
}

void TCustomDicomImage::MouseLeave() {
    TPlmCustomImage32::MouseLeave();
    // the pointer comes back also when the list went or cine started under the magnifier
    FHint->Hide();
    HideMagnifier();
    if (!FDicomDatasets || IsCineRunning()) return;
    FDragging = false;
    if (FDraftApplied) {
        FDraftApplied = false;
        SetMagnificationType(FMagnificationType);
    }
    ClearInvertShape();
    SetCursor(crDefault);
    Invalidate();
}

bool TCustomDicomImage::WantSpecialKey(TKeyCode key) {
    switch (key) {
    case VK_RETURN:
    case VK_SPACE:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_SNAPSHOT:
    case VK_DELETE:
    case VK_ADD:
    case VK_SUBTRACT: return true;
    default: break;
    }
    return (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) || (key >= VK_F1 && key < VK_F1 + 24);
}

} // namespace vistrel
