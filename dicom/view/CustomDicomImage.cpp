/*
 * Connects a watched list of data sets to a bitmap placed in the pane. Choosing a data set marks
 * its image changed and calls RefreshImage, which records what is wanted and puts the work off;
 * RenderPutOff later draws the frame, places it and maps the view. The image object holds window,
 * zoom, pan and change flags and may be shared by several panes, so each pane keeps its own
 * pending requests and a record of its last render. Scale and offset setters write user placement
 * back to the image, except while an update is open, when they change the pane alone.
 */
#include "dicom/view/CustomDicomImage.h"

#include <algorithm>
#include <cmath>

#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/UpdateScope.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/DCM32_Resamplers.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// The zoom range the image object accepts, ends excluded.
constexpr double MinZoom = 0.01;
constexpr double MaxZoom = 100;
// NaN fails both comparisons and is refused like an out-of-range zoom.
bool ZoomAccepted(double zoom) { return zoom > MinZoom && zoom < MaxZoom; }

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

// Annotation handlers left on an image share FAlive. Clearing the pointer inside it lets them go
// on updating the image's texts without calling a pane that is gone.
TCustomDicomImage::~TCustomDicomImage() {
    *FAlive = nullptr;
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
}

// The list ------------------------------------------------------------------------------

void TCustomDicomImage::SetDicomDatasets(TDicomDatasets* datasets) {
    if (datasets == FDicomDatasets) return;
    // The cine stops while the old list is still set, because StopCine reaches the playing image
    // through it.
    StopCine();
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
    FDicomDatasets = datasets;
    if (FDicomDatasets) FDicomDatasets->AddObserver(*this);
    FDatasetIndex = -2;  // differs from every index, so the next line always runs
    SetDatasetIndex(-1);
    EmptyBitmap();
}

// Shows the data set at the index, or empties the pane for an index outside the list. Setting the
// current index again returns at once and does not refresh.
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
        // The old image's flag is cleared before FShownDataset moves on, since Image() resolves
        // through that pointer and would then return the new image.
        if (TDicomImage* old = Image(); old && cine) old->CinePlaying = false;
        FDatasetIndex = index;
        FShownDataset = FDicomDatasets->GetItem(index);
        if (TDicomImage* image = Image()) {
            if (cine) image->CinePlaying = true;
            vistrel::SetImageChanged(*image, true);
            vistrel::SetGeometryChanged(*image, true);
        } else {
            // no picture: the notice painted over the pane is not drawn over the last one
            EmptyBitmap();
        }
        RefreshImage();
    }
    FCine->SetAttributes(GetAttributes());
}

// The whole stop, so the image's frames can be unloaded again.
void TCustomDicomImage::StopCine() {
    // The timer serves as the running flag: with it off, neither the series nor the image's flag
    // is touched.
    if (!FCineTimer->Enabled()) return;
    FCineTimer->SetEnabled(false);
    FCineSeriesUID.clear();
    if (TDicomImage* image = Image()) image->CinePlaying = false;
}

// Drops the pointers first instead of going through StopCine or SetDatasetIndex, so from then on
// Image() gives nullptr and the dying list's data is not reached.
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

// Keeps the same data set on show when the list is reordered or shortened. If item 4 is shown and
// item 1 is removed, the index becomes 3 and the picture stays without a refresh.
void TCustomDicomImage::DatasetsChanged(TDicomDatasets& list) {
    if (&list != FDicomDatasets || !FShownDataset) return;
    // the same data set, wherever it now stands; only pointers are compared
    const int at = list.IndexOf(FShownDataset);
    if (at >= 0) {
        FDatasetIndex = at;
        return;
    }
    // Cleared before the calls below, so GetAttributes answers nullptr and the removed data set,
    // which may already be freed, is not used.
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

// A bitmap of no size also makes Fit return 0, which keeps the placement code from dividing by its
// dimensions.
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
    // Hiding the labels hides the ruler too; showing them again does not bring it back, so callers
    // must set the ruler themselves.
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
    // The handlers below are installed only when the kind really changes. They replace those of
    // another pane on the same image, so the pane that last changed the kind receives the events.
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
    // An annotation tool takes over the left button. Going back to dkNone does not restore the
    // earlier mouse tool.
    if (kind != dkNone) FLeftMouseInteract = miNone;
}

// The pane's own flag is set even without an image; the data set is marked only when it has one.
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
    // The smaller ratio keeps the whole picture visible: a 400 x 400 bitmap in a pane 800 wide and
    // 600 high gives min(1.5, 2) = 1.5.
    return std::min(double(ClientHeight()) / b.Height(), double(ClientWidth()) / b.Width());
}

// Undoes the placement: with the bitmap's left edge at 100 and a scale of 2, screen x 300 is
// bitmap column 100. The result is not clipped, so points beside the picture give columns outside
// it.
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
    // Requests are or-ed together, so several refreshes before a paint end in one render. A
    // changed image also asks for placement, because a new bitmap size can change the fit.
    FPlaceAsked |= image->ImageChanged || image->GeometryChanged;
    PutOffRender();
    Invalidate();
    // a window chosen by the render is read from the image at once, as before
    if (FRenderAsked && RenderMayChooseWindow(*image)) SettleRender();
}

void TCustomDicomImage::RenderPutOff() {
    // The requests are copied and cleared before the work, so one raised while it runs is not
    // wiped at the end.
    const bool render = FRenderAsked, place = FPlaceAsked, map = FMapAsked;
    FRenderAsked = FPlaceAsked = FMapAsked = false;
    TDicomImage* image = Image();
    if (!image) return;
    // The image's own flag counts as well as the saved request, since it may have been set without
    // a RefreshImage on this pane.
    if (render || image->ImageChanged) {
        // a frame that may give no picture leaves its notice on an empty bitmap, not over
        // the picture shown before
        const TDicomImageData* frame = image->GetFrame(image->CurrentFrame);
        if (!frame || !frame->Decoded) Bitmap().Clear();
        DrawToBitmap32(*image, Bitmap(), false);
        BitmapChanged();
    }
    TDicomDrawObjects* objects = DrawObjects();
    if (place || image->ImageChanged || image->GeometryChanged) {
        // While the update is open, Changed returns before mapping, so the view is mapped from the
        // final scale and offsets and not from a half-set placement.
        TUpdateScope update(*this);
        // no layout for an empty bitmap or a pane without area
        if (const double fit = Fit(); fit > 0) {
            const double zoom = image->Zoom;
            const double panX = std::isfinite(image->PanX) ? image->PanX : 0;
            const double panY = std::isfinite(image->PanY) ? image->PanY : 0;
            // A zoom within 0.01 of 1 and no pan means fitted and centred. With a fit of 1.5, a
            // 400 x 400 picture becomes 600 x 600 and in an 800 x 600 pane starts at left 100, top
            // 0.
            if ((std::abs(zoom - 1) <= 0.01 && panX == 0 && panY == 0) || !ZoomAccepted(zoom)) {
                // a zoom the image would refuse (NaN, 0, huge) shows the fitted picture
                StoreScale(float(fit));
                const TRect r = GetBitmapRect();
                StoreOffsets(float((ClientWidth() - int(r.Width())) / 2), float((ClientHeight() - int(r.Height())) / 2));
            } else {
                // Zoom is relative to the fit and pan is in image pixels. With a fit of 1.5, zoom
                // 2 gives scale 3, and a pan of 10 puts the left edge at 30. The scale must be
                // stored first because the offsets are computed from it.
                StoreScale(float(zoom * fit));
                StoreOffsets(float(panX * Scale()), float(panY * Scale()));
            }
        }
        // The image's resampling choice replaces the pane's at each placement.
        SetMagnificationType(image->MagnificationType);
        MapView();
    } else if (map) {
        MapView();
    }
    // The flags are cleared only now because the placement test above still reads them.
    SetImageChanged(*image, false);
    SetGeometryChanged(*image, false);
    if (objects) objects->SetModified(false);
    FRenderedImage = image;
    // Recorded after the flags are cleared, so any later difference in the count means the image
    // changed since this render.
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
    // Zero stands for a missing annotation list here and in the recorded value, so an image
    // without one still compares equal.
    return (objects ? objects->GetRevision() : 0) == FRenderedRevision;
}

void TCustomDicomImage::SetScale(float value) {
    TDicomImage* image = Image();
    if (!image || UpdateCount() > 0) return TPlmCustomImage32::SetScale(value);
    // The limits apply to the ratio to the fit: with a fit of 1.5, scales between 0.015 and 150
    // are taken and others are ignored without an error. A pane with no fit ignores them all.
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
    // A pan of 0 is left at 0 when one edge alone is moved; SetBitmapOffsets, through StorePan,
    // writes both pans whatever they were.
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
    // The reverse of the placement in RenderPutOff: a left edge of 30 at scale 3 is stored as a
    // pan of 10, which keeps its meaning when the pane's size changes the fit.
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
        // Only the geometry is marked, so a resize places the existing bitmap anew and does not
        // render the frame again unless the image itself was changed.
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
    // LoadLookupTable refreshes by itself, before the window and spacing are restored, so the
    // RefreshImage at the end is still needed.
    LoadLookupTable(nullptr);
    TDicomAttributes& a = *image->Attributes;
    image->SetWindowCenter(a.GetInteger(0x0028, 0x1050));
    image->SetWindowWidth(a.GetInteger(0x0028, 0x1051));
    // The pixel spacing is looked up in order: Pixel Spacing, then Imager Pixel Spacing, then the
    // Pixel Measures item inside the Shared Functional Groups, where enhanced multi-frame files
    // keep it. Each step of that last path may be absent and then leaves spacing null.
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
    // DICOM gives spacing in millimetres and the image holds centimetres, so 0.5 becomes 0.05.
    // Without a spacing attribute both values are 0.
    image->PixelSpacingX = spacing ? spacing->GetAsFloat(1) / 10 : 0;
    {
        TUpdateScope update(*this);
        // An empty bitmap or a pane without area has no fit, and the old placement is then left
        // alone.
        if (const double fit = Fit(); fit > 0) {
            StoreScale(float(fit));
            const TRect r = GetBitmapRect();
            StoreOffsets(float((ClientWidth() - int(r.Width())) / 2), float((ClientHeight() - int(r.Height())) / 2));
        }
        RefreshImage();
    }
    Invalidate();
}

} // namespace vistrel
