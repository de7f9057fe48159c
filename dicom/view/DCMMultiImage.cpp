/*
 * Shows a list of data sets, or its series, as a grid of thumbnails and lets the mouse select,
 * flag, edit and delete them. ItemDataset turns an item index, the scroll offset plus a cell, into
 * a data set for painting, dragging and mouse work alike. Outside item mode a paint renders the
 * visible cells and keeps the scaled pictures with the state they came from; in item mode
 * RebuildItems renders the items into bitmaps beforehand. List changes arrive through the observer
 * methods, which drop held pointers first. InvalidateChangedCells lets the next paint reuse kept
 * pictures, while Invalidate forbids it.
 */
#include "dicom/view/DCMMultiImage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "platform/graphics/UiServices.h"
#include "platform/graphics/DCM32_Transforms.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

constexpr TColor32 CaptionBlue = 0xFF0000FF;

// Any value but 1 counts as off. The answer is also part of the picture state, so switching it
// makes a kept picture stale.
bool GraphicsSignOn(TDicomAttributes& a) { return a.GetInteger(0x2811, 0x020D) == 1; }

// Where a picture of w x h goes in cell, its aspect ratio kept and centred.
TRect FitAndCentre(int w, int h, const TRect& cell) {
    const int cw = int(cell.Width()), ch = int(cell.Height());
    // An empty picture or cell gives an empty rectangle, which also keeps the divisions below from
    // dividing by zero.
    if (w <= 0 || h <= 0 || cw <= 0 || ch <= 0) return {};
    const double sx = double(cw) / w, sy = double(ch) / h;
    int dw = cw, dh = ch;
    // The smaller scale decides, and the other side follows from it. A 512 x 256 picture in a 100
    // x 100 cell has scales 0.195 and 0.39, so it becomes 100 x 50 with its top at 25. The minimum
    // of 1 keeps a very thin picture from vanishing.
    if (sx >= sy)
        dw = std::max(1, int(Round(w * sy)));
    else
        dh = std::max(1, int(Round(h * sx)));
    const int left = cell.Left + (cw - dw) / 2, top = cell.Top + (ch - dh) / 2;
    return {left, top, left + dw, top + dh};
}

} // namespace

TRemoteTableDeleteRow& GlobalRemoteTableDeleteRow() {
    // Built on first use and handed out by reference, so the application can assign its own
    // function; an empty one is skipped in DeleteSelected.
    static TRemoteTableDeleteRow hook;
    return hook;
}

TDCMMultiImage::TDCMMultiImage() { Font.Color = clYellow32; }

TDCMMultiImage::~TDCMMultiImage() {
    // Otherwise the list would go on notifying a destroyed strip.
    if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
}

void TDCMMultiImage::SetDicomDatasets(TDicomDatasets* list) {
    // Setting the same list again keeps the registration and the press, yet still refreshes the
    // items, the range and the view below.
    if (list != FDicomDatasets) {
        if (FDicomDatasets) FDicomDatasets->RemoveObserver(*this);
        FDicomDatasets = list;
        if (FDicomDatasets) FDicomDatasets->AddObserver(*this);
        FPressedAttributes = nullptr;
        FEditing = TEdit::None;
    }
    if (FUseItems) RebuildItems();
    UpdateRangeBar();
    Changed();
}

void TDCMMultiImage::SetViewGridMode(TViewGridMode mode) {
    if (mode == FViewGridMode) return;
    // The mode is stored before the rest because GetItemCount and ItemDataset read it. Scroll
    // position and selection are reset since an index counts series in one mode and data sets in
    // the others.
    FViewGridMode = mode;
    ScrollTo(0);
    FSelectedCell = -1;
    if (FUseItems) RebuildItems();
    UpdateRangeBar();
    Invalidate();
}

void TDCMMultiImage::SetUseItems(bool value) {
    TPlmCustomMultiImage32::SetUseItems(value);
    if (value) RebuildItems();
}

int TDCMMultiImage::GetItemCount() {
    if (!FDicomDatasets) return 0;
    return FViewGridMode == vgmSeriesGrid ? FDicomDatasets->GetSeriesCount() : FDicomDatasets->GetCount();
}

TDicomDataset* TDCMMultiImage::ItemDataset(int index) {
    // A negative index, such as one from having no selection at scroll position 0, yields nullptr.
    if (!FDicomDatasets || index < 0) return nullptr;
    if (FViewGridMode == vgmSeriesGrid) return FDicomDatasets->GetSeriesHead(index);
    return index < FDicomDatasets->GetCount() ? FDicomDatasets->GetItem(index) : nullptr;
}

void TDCMMultiImage::DatasetsDestroying(TDicomDatasets& list) {
    if (&list != FDicomDatasets) return;
    // The list is going away by itself, so the pointer is just dropped; the destructor then does
    // not touch the freed list.
    FDicomDatasets = nullptr;
    FPressedAttributes = nullptr;
    FEditing = TEdit::None;
    Bitmaps.Clear();
    Invalidate();
}

void TDCMMultiImage::DatasetsChanged(TDicomDatasets& list) {
    if (&list != FDicomDatasets) return;
    // the pressed data set may be the one going
    FPressedAttributes = nullptr;
    // An edit in progress ends too, as MouseMove needs the pressed attributes to find its image.
    FEditing = TEdit::None;
    if (FUseItems) RebuildItems();
    UpdateRangeBar();
    InvalidateChangedCells();
}

std::vector<TDCMMultiImage::TShownCell> TDCMMultiImage::ShownCells() {
    std::vector<TShownCell> cells;
    if (FUseItems || !FDicomDatasets) return cells;
    // The mode tests and the stop at the first cell without an image match those in DrawCells, so
    // the result describes exactly the cells a paint draws.
    if (FViewGridMode != vgmStandardGrid && FViewGridMode != vgmSeriesGrid) return cells;
    for (int i = 0, n = VisibleCellCount(); i < n; ++i) {
        TDicomDataset* dataset = ItemDataset(FFirstItem + i);
        TDicomImage* image = dataset ? ImageOf(dataset->Attributes.get()) : nullptr;
        if (!image) break;
        TDicomAttributes& a = *dataset->Attributes;
        const bool series = FViewGridMode == vgmSeriesGrid;
        // In series mode the number is the size of the series and the key mark stays false,
        // because the caption there shows no key square.
        cells.push_back({dataset, image, a.GetString(0x0008, 0x0018),
                         series ? FDicomDatasets->CountInSeries(dataset) : image->ImageNumber,
                         !series && a.HasSelectedImage()});
    }
    return cells;
}

void TDCMMultiImage::InvalidateChangedCells() {
    if (FUseItems || !FCellsDrawn) return Invalidate();
    // a paint already due draws the list as it is then
    if (!BufferValid() || (ShownCells() == FDrawnCells && !PicturesChanged())) return;
    // The base is called directly because the strip's own Invalidate would clear the permission to
    // reuse pictures that is set next.
    TPlmCustomMultiImage32::Invalidate();
    FPicturesReusable = true;
}

bool TDCMMultiImage::PicturesChanged() const {
    // the pictures of a paint stand in the order of its cells
    for (size_t i = 0; i < FDrawnCells.size(); ++i) {
        const TShownCell& cell = FDrawnCells[i];
        // A cell without a picture of its own image at the same position counts as changed.
        if (i >= FPictures.size() || FPictures[i].Image != cell.Image) return true;
        if (PictureStateOf(*cell.Image, *cell.Dataset->Attributes) != FPictures[i].State) return true;
    }
    return false;
}

void TDCMMultiImage::Invalidate() {
    // Withdraws any earlier permission, so an ordinary repaint renders the thumbnails anew even
    // when a list change came just before it.
    FPicturesReusable = false;
    TPlmCustomMultiImage32::Invalidate();
}

TDCMMultiImage::TPictureState TDCMMultiImage::PictureStateOf(TDicomImage& image, TDicomAttributes& attributes) {
    // The annotation revision enters the state only while annotations are shown, so editing hidden
    // ones does not force a new rendering.
    const bool annotated = GraphicsSignOn(attributes);
    return {image.WindowCenter,
            image.WindowWidth,
            image.CurrentFrame,
            image.Rotation,
            image.FilterIndex,
            image.BlendPercent,
            image.Columns,
            image.Rows,
            image.RotationAngle,
            image.Invert,
            image.FlipVertical,
            image.FlipHorizontal,
            image.Blend,
            image.Subtraction,
            annotated,
            image.BlendAttributes,
            image.PaletteSerial,
            annotated && image.DrawObjects ? image.DrawObjects->GetRevision() : 0};
}

TThumbnailDragItem TDCMMultiImage::DraggedThumbnail() {
    TThumbnailDragItem item;
    item.Datasets = FDicomDatasets;
    // Without a selection the index is -1, for which ItemDataset finds nothing and the item
    // carries no data set.
    item.ItemIndex = FSelectedCell >= 0 ? FFirstItem + FSelectedCell : -1;
    if (FViewGridMode == vgmSeriesGrid)
        item.Kind = tkSeries;
    else if (FViewGridMode == vgmStandardGrid)
        item.Kind = tkDataset;
    if (item.Kind != tkNone) item.Dataset = ItemDataset(item.ItemIndex);
    // The position in the list can differ from the item index: in series mode item 1 may be the
    // head at position 12.
    if (item.Dataset) item.DatasetIndex = FDicomDatasets->IndexOf(item.Dataset);
    return item;
}

void TDCMMultiImage::Resize() {
    const int w = Width(), h = Height();
    if (AutoGrid) {
        // a strip without height or width keeps its grid
        if (w > h && h > 0) {
            // Whole-number division gives roughly square cells along the longer side: a strip of
            // 500 x 120 gets 4 in a single line. The longer side is divided by the shorter, so the
            // result is at least 1.
            FRow = w / h;
            FColumn = 1;
        } else if (w <= h && w > 0) {
            FColumn = h / w;
            FRow = 1;
        }
    }
    TPlmCustomMultiImage32::Resize();
}

void TDCMMultiImage::DrawCells(TPlmBitmap32& buffer) {
    // Recorded before drawing, also in item mode where it is empty, so that a later list change is
    // compared with what this paint showed.
    FDrawnCells = ShownCells();
    FCellsDrawn = true;
    if (FUseItems || !FDicomDatasets) {
        TPlmCustomMultiImage32::DrawCells(buffer);
        if (FUseItems && GridVisible && FViewGridMode != vgmMixColGrid && VisibleCellCount() > 0) DrawGridLines(buffer);
        return;
    }
    if (FViewGridMode != vgmStandardGrid && FViewGridMode != vgmSeriesGrid) return;
    const int n = VisibleCellCount();
    if (n == 0) return;
    // New pictures gather apart from FPictures, which is still searched for reusable ones while
    // the cells are drawn.
    std::vector<TCellPicture> pictures;
    for (int i = 0; i < n; ++i) {
        TDicomDataset* dataset = ItemDataset(FFirstItem + i);
        TDicomImage* image = dataset ? ImageOf(dataset->Attributes.get()) : nullptr;
        if (!image) break;
        DrawThumbnailCell(buffer, i, *dataset, *image, pictures);
    }
    FPictures = std::move(pictures);
    // Permission to reuse holds for one paint; the next needs a new call of
    // InvalidateChangedCells.
    FPicturesReusable = false;
    // The lines come after the cells, whose pictures would otherwise cover them.
    if (GridVisible && FViewGridMode == vgmStandardGrid) DrawGridLines(buffer);
}

void TDCMMultiImage::DrawThumbnailCell(TPlmBitmap32& buffer, int cell, TDicomDataset& dataset, TDicomImage& image,
                                       std::vector<TCellPicture>& pictures) {
    TDicomAttributes& a = *dataset.Attributes;
    const TRect r = GetCellRect(cell);
    // Captions can be wider than the cell, and the clip keeps them out of the neighbours.
    buffer.SetClipRect(r);
    const bool selected = cell == FSelectedCell;
    if (selected) buffer.FrameRect(r, clRed32);
    TCellPicture& drawn = pictures.emplace_back();
    drawn.Image = &image;
    drawn.State = PictureStateOf(image, a);
    drawn.Cell = r;
    drawn.Selected = selected;
    // Cell and selection must match as well as the state, because the kept pixels are a copy of
    // the buffer at that place, taken after the selection frame was drawn.
    const auto kept = std::find_if(FPictures.begin(), FPictures.end(), [&](const TCellPicture& p) {
        return p.Image == &image && p.State == drawn.State && p.Cell == r && p.Selected == selected;
    });
    if (FPicturesReusable && kept != FPictures.end()) {
        drawn.Target = kept->Target;
        drawn.Pixels = std::move(kept->Pixels);
        // The pixels have moved out, so the entry must not match again.
        kept->Image = nullptr;
        buffer.Draw(drawn.Target.Left, drawn.Target.Top, drawn.Pixels);
    } else {
        TPlmBitmap32 picture;
        DrawToBitmap32(image, picture, false);
        // Annotations go onto the full-size picture before it is scaled, so they shrink along with
        // it.
        if (GraphicsSignOn(a)) DrawAnnotations(image, picture, 0, 0, 1);
        // the render may choose the window and fill the colour tables: the state drawn
        drawn.State = PictureStateOf(image, a);
        const TRect target = FitAndCentre(picture.Width(), picture.Height(), r);
        // The copy below reads buffer rows directly, without the clip, so the area must lie inside
        // both the cell and the buffer.
        drawn.Target = IntersectRect(IntersectRect(target, r), buffer.BoundsRect());
        if (!drawn.Target.IsEmpty()) {
            // Draws to the uncut target so that the scale stays right at the buffer's edge; the
            // clip removes the overhang.
            buffer.Draw(target, picture.BoundsRect(), picture);
            // the scaled picture as it landed, for a later paint of the same picture
            drawn.Pixels.SetSize(drawn.Target.Width(), drawn.Target.Height());
            for (int y = drawn.Target.Top; y < drawn.Target.Bottom; ++y)
                std::memcpy(drawn.Pixels.ScanLine(y - drawn.Target.Top), buffer.ScanLine(y) + drawn.Target.Left,
                            size_t(drawn.Target.Width()) * 4);
        }
    }
    // The buffer's font is shared with later drawing and is put back once the captions are done.
    const TFont saved = buffer.Font;
    buffer.Font = Font;
    if (FViewGridMode == vgmSeriesGrid) {
        buffer.TextOut(r.Left, r.Top, IntToStr(FDicomDatasets->CountInSeries(&dataset)) + " Imagens");
        buffer.TextOut(r.Left, r.Top + buffer.TextHeight("A") + 2, a.GetString(0x0008, 0x103E));
    } else {
        // the key square first, so that the number stays on top of it
        if (a.HasSelectedImage()) buffer.FillRect(r.Left, r.Top, r.Left + 20, r.Top + 20, clYellow32);
        buffer.TextOut(r.Left, r.Top, "No." + IntToStr(image.ImageNumber));
        if (GraphicsSignOn(a)) {
            buffer.Font.Color = CaptionBlue;
            const std::string part = a.GetString(0x0018, 0x0015), description = a.GetString(0x0008, 0x103E);
            // Measuring the text first lets it end at the cell's right edge; the description goes
            // one line lower.
            buffer.TextOut(r.Right - buffer.TextWidth(part), r.Top, part);
            buffer.TextOut(r.Right - buffer.TextWidth(description), r.Top + buffer.TextHeight("A"), description);
        }
    }
    buffer.Font = saved;
    buffer.ResetClipRect();
}

void TDCMMultiImage::DrawGridLines(TPlmBitmap32& buffer) {
    const int w = CellWidth(), h = CellHeight();
    // A step of zero would keep the loops below from ending.
    if (w <= 0 || h <= 0) return;
    for (int x = 0; x < buffer.Width(); x += w) buffer.VertLine(x, 0, buffer.Height() - 1, clWhite32);
    for (int y = 0; y < buffer.Height(); y += h) buffer.HorzLine(0, y, buffer.Width() - 1, clWhite32);
}

TDicomDataset* TDCMMultiImage::DatasetByInstanceUID(const std::string& uid) {
    if (!FDicomDatasets) return nullptr;
    for (int i = 0, n = FDicomDatasets->GetCount(); i < n; ++i) {
        TDicomDataset* d = FDicomDatasets->GetItem(i);
        // Returns the first match, so duplicates resolve to the earliest data set, as in the map
        // RebuildItems builds.
        if (d->Attributes && d->Attributes->GetString(0x0008, 0x0018) == uid) return d;
    }
    return nullptr;
}

void TDCMMultiImage::RebuildItems() {
    Bitmaps.Clear();
    // outside item mode nothing draws the items; switching it on makes them
    if (!FUseItems) return;
    const int count = GetItemCount();
    if (count == 0) return;
    // one walk of the list instead of one per item: the first visible data set each SOP
    // Instance UID names
    std::unordered_map<std::string, TDicomDataset*> byInstanceUID;
    for (int i = 0, n = FDicomDatasets->GetCount(); i < n; ++i) {
        TDicomDataset* d = FDicomDatasets->GetItem(i);
        // emplace leaves an existing entry alone, which keeps the first data set when a UID occurs
        // twice.
        if (d->Attributes) byInstanceUID.emplace(d->Attributes->GetString(0x0008, 0x0018), d);
    }
    for (int i = 0; i < count; ++i) {
        TDicomDataset* dataset = ItemDataset(i);
        TDicomImage* image = dataset ? ImageOf(dataset->Attributes.get()) : nullptr;
        // Stopping instead of skipping keeps an item's position equal to its index in the list, on
        // which MouseDown relies when it notes the pressed item.
        if (!image) break;
        TDicomAttributes& a = *dataset->Attributes;
        TPlmBitmap32ExItem& item = Bitmaps.Add();
        item.Key = a.GetString(0x0008, 0x0018);
        if (FViewGridMode == vgmSeriesGrid) {
            item.ItemNumber = FDicomDatasets->CountInSeries(dataset);
            item.ItemCaption = a.GetString(0x0018, 0x0015);
            // The caption falls back from the body part to the series description and then to a
            // fixed word.
            if (item.ItemCaption.empty()) item.ItemCaption = a.GetString(0x0008, 0x103E);
            if (item.ItemCaption.empty()) item.ItemCaption = "unknown";
        } else {
            item.ItemNumber = image->ImageNumber;
        }
        const auto found = byInstanceUID.find(item.Key);
        RenderItem(item, found == byInstanceUID.end() ? nullptr : found->second);
    }
}

// Looks the data set up by key, for a single item redrawn during a mouse edit; RebuildItems passes
// it in to avoid a search per item.
void TDCMMultiImage::RenderItem(TPlmBitmap32ExItem& item) { RenderItem(item, DatasetByInstanceUID(item.Key)); }

void TDCMMultiImage::RenderItem(TPlmBitmap32ExItem& item, TDicomDataset* dataset) {
    const int cw = CellWidth(), ch = CellHeight();
    TDicomImage* image = dataset ? ImageOf(dataset->Attributes.get()) : nullptr;
    // The size is set before the exit below, so an item without an image still gets a cell-sized
    // bitmap.
    item.Bitmap.SetSize(std::max(0, cw), std::max(0, ch));
    if (!image || item.Bitmap.Empty()) return;
    item.Bitmap.Clear(clBlack32);
    TDicomAttributes& a = *dataset->Attributes;
    TPlmBitmap32 picture;
    auto render = [&] {
        DrawToBitmap32(*image, picture, true);
        DrawAnnotations(*image, picture, 0, 0, 1);
    };
    // Print mode is left out, so there the picture shows the window the mouse has set on the
    // image.
    const bool fileWindow = FViewGridMode == vgmStandardGrid || FViewGridMode == vgmSeriesGrid;
    if (fileWindow && a.Find(0x0028, 0x1050) && a.Find(0x0028, 0x1051)) {
        // the file's window for the render, the image's own back afterwards
        struct TRestore {
            TDicomImage& Image;
            int Centre, Width;
            // Runs on leaving the block, also when rendering throws, so the temporary window does
            // not stay on the image.
            ~TRestore() {
                Image.SetWindowCenter(Centre);
                Image.SetWindowWidth(Width);
            }
        } restore{*image, image->WindowCenter, image->WindowWidth};
        image->SetWindowCenter(a.GetInteger(0x0028, 0x1050));
        image->SetWindowWidth(a.GetInteger(0x0028, 0x1051));
        render();
    } else {
        render();
    }
    if (picture.Empty()) return;
    // The smaller ratio makes the whole picture fit the cell.
    const double f = std::min(double(ch) / picture.Height(), double(cw) / picture.Width());
    TAffineTransformation t;
    t.SrcRect = {0, 0, double(picture.Width() - 1), double(picture.Height() - 1)};
    // pixel edges onto pixel edges
    t.Translate(0.5, 0.5);
    if (image->Zoom != 1.0 || image->PanX != 0 || image->PanY != 0) {
        // The pan is in picture pixels and grows with the scale: a PanX of 10 at a total scale of
        // 0.5 shifts by 5 cell pixels. The picture is then placed from the cell's top left corner,
        // not centred.
        const double s = image->Zoom * f;
        t.Scale(s);
        t.Translate(image->PanX * s - 0.5, image->PanY * s - 0.5);
    } else {
        t.Scale(f);
        // Half of the space left over goes before the picture, and the -0.5 undoes the earlier
        // half-pixel shift. A 200 x 100 picture in a 100 x 100 cell has f = 0.5 and an offset of
        // 25, so its top edge at -0.5 lands on 24.5, the upper edge of row 25.
        t.Translate((cw - picture.Width() * f) / 2 - 0.5, (ch - picture.Height() * f) / 2 - 0.5);
    }
    Transform(item.Bitmap, picture, t);
}

void TDCMMultiImage::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TPlmCustomMultiImage32::MouseDown(button, shift, x, y);
    // The previous press is forgotten before any of the exits below, so a click beside the
    // thumbnails leaves nothing to edit.
    FPressedAttributes = nullptr;
    FPressedItem = -1;
    FEditing = TEdit::None;
    FLastPoint = {x, y};
    if (!FDicomDatasets || FSelectedCell < 0) return;
    const int index = FFirstItem + FSelectedCell;
    TDicomDataset* dataset = ItemDataset(index);
    if (!dataset || !dataset->Attributes) return;
    if (FUseItems && index < Bitmaps.Count()) FPressedItem = index;
    TDicomAttributes* a = dataset->Attributes.get();
    if (FViewGridMode == vgmSeriesGrid) {
        // A series can be pressed, but its flags and its image are not changed from here.
        FPressedAttributes = a;
        return;
    }
    if (FViewGridMode != vgmStandardGrid && FViewGridMode != vgmPrintGrid) return;
    FPressedAttributes = a;
    // The two keys are tested separately: with both held, both flags toggle and the event fires
    // twice.
    if (shift & ssShift) {
        a->SetImageIsSelected1(!a->ImageIsSelected1);
        Fire(OnViewFlagChange, a);
    }
    if (shift & ssCtrl) {
        a->SetImageIsSelected0(!a->GetImageIsSelected0());
        Fire(OnViewFlagChange, a);
    }
    // Mouse editing needs print mode and an image. The right button sets the window, while the
    // left one follows LeftMouseInteract.
    if (FViewGridMode != vgmPrintGrid || !ImageOf(a)) return;
    if (button == mbRight) {
        FEditing = TEdit::Window;
        Cursor = crWindow;
    } else if (button == mbLeft) {
        if (LeftMouseInteract == miZoom) {
            FEditing = TEdit::Zoom;
            Cursor = crZoomMeno;
        } else if (LeftMouseInteract == miScroll) {
            FEditing = TEdit::Pan;
            Cursor = crSizeAll;
        } else if (LeftMouseInteract == miWindow) {
            FEditing = TEdit::Window;
            Cursor = crWindow;
        }
    }
}

void TDCMMultiImage::MouseMove(TShiftState shift, int x, int y) {
    // Without an edit under way the image is null, and the move just updates the last point.
    TDicomImage* image = FEditing != TEdit::None && FPressedAttributes ? ImageOf(FPressedAttributes) : nullptr;
    if (image) {
        const int dx = x - FLastPoint.X, dy = y - FLastPoint.Y;
        switch (FEditing) {
        case TEdit::Pan:
            image->PanX += dx;
            image->PanY += dy;
            break;
        case TEdit::Zoom: {
            // a zoom of 0 or less would lose or mirror the picture
            const double zoom = image->Zoom - (dx + dy) / 500.0;
            // Moving right or down shrinks the picture: from zoom 1.0, 50 right and 25 down give
            // 1.0 - 75 / 500 = 0.85. A result outside the limits is dropped and the old zoom
            // stays.
            if (zoom > 0.01 && zoom < 100) image->Zoom = zoom;
            break;
        }
        case TEdit::Window:
            // The sum is formed in 64 bits and then clamped, so a long drag cannot overflow the
            // int. Moving right widens the window and moving up raises its centre.
            image->SetWindowWidth(ClampToInt(int64_t(image->WindowWidth) + dx));
            image->SetWindowCenter(ClampToInt(int64_t(image->WindowCenter) - dy));
            break;
        case TEdit::None: break;
        }
        // In item mode a paint uses the stored bitmap, so the edited item must be rendered again
        // before the repaint.
        if (FUseItems && FPressedItem >= 0 && FPressedItem < Bitmaps.Count()) RenderItem(Bitmaps[FPressedItem]);
        Invalidate();
    }
    FLastPoint = {x, y};
    TPlmCustomMultiImage32::MouseMove(shift, x, y);
}

void TDCMMultiImage::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    // The edit ends, but the pressed attributes stay available through PressedAttributes until the
    // next press or list change.
    FEditing = TEdit::None;
    Cursor = crDefault;
    TPlmCustomMultiImage32::MouseUp(button, shift, x, y);
}

void TDCMMultiImage::DeleteSelected() {
    const int index = FFirstItem + FSelectedCell;
    TDicomDataset* dataset = ItemDataset(index);
    if (!dataset) return;
    // In series mode the item index counts series, so the position to delete is looked up in the
    // list.
    const int at = FDicomDatasets->IndexOf(dataset);
    if (at < 0) return;
    dataset->DeleteOnFree = true;
    // The UID is read here because the data set is gone once Delete has run.
    if (const TRemoteTableDeleteRow& deleteRow = GlobalRemoteTableDeleteRow())
        deleteRow("INSTANCEUID", dataset->Attributes ? dataset->Attributes->GetString(0x0008, 0x0018) : std::string());
    FPressedAttributes = nullptr;
    // panes and grids hear of it through the list's observers before it is freed
    FDicomDatasets->Delete(at);
    // Removing the last item on view can leave the scroll position past the end.
    if (FFirstItem >= GetItemCount()) ScrollTo(0);
    if (FUseItems) RebuildItems();
    FSelectedCell = -1;
    UpdateRangeBar();
    Changed();
}

void TDCMMultiImage::DblClick() {
    if (AutoChangeSeriesMode && FDicomDatasets) {
        const int index = FSelectedCell >= 0 ? FFirstItem + FSelectedCell : -1;
        const bool valid = index >= 0 && index < GetItemCount();
        // With CanDelete on, a double click on a valid item asks about deletion and does not
        // change the mode, whatever the answer.
        if (CanDelete && valid) {
            Ui().SoundBeep();
            if (Ui().MessageBox("Deseja realmente excluir a imagem ?", "Atenção !", mbbYesNo, mbiWarning, mrNo) == mrYes)
                DeleteSelected();
        } else if (!FUseItems) {
            if (FViewGridMode == vgmStandardGrid) {
                SetViewGridMode(vgmSeriesGrid);
            } else if (FViewGridMode == vgmSeriesGrid) {
                // The head is fetched before the mode changes, since the index counts series only
                // until then.
                TDicomDataset* head = valid ? FDicomDatasets->GetSeriesHead(index) : nullptr;
                const int first = head ? FDicomDatasets->SeriesHeadIndexOf(head) : 0;
                SetViewGridMode(vgmStandardGrid);
                // Opens the data-set view at the start of the chosen series; position 0 needs no
                // scroll because SetViewGridMode has already gone there.
                if (first > 0) ScrollTo(first);
            }
            UpdateRangeBar();
        }
    }
    TPlmCustomMultiImage32::DblClick();
}

} // namespace vistrel
