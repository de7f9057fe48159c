#pragma once
// The thumbnail strip: the data sets (or the series) of a data-set list as thumbnails with
// captions, one per cell. A double click switches between the data-set and the series
// view (or, with CanDelete, deletes the data set after a question); in print mode the
// mouse edits the pressed image's window, zoom and pan. It is the drag source of the
// panes and grids (ThumbnailDrag.h).
//
// Outside item mode every shown thumbnail is rendered again at each paint; item mode
// keeps the rendered thumbnails as bitmap items keyed by SOP Instance UID.
#include <functional>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/PlmCustomMultiImage32.h"
#include "dicom/view/ThumbnailDrag.h"
#include "dicom/view/ViewCursors.h"

namespace vistrel {

class TDicomImage;

enum TViewGridMode : uint8_t {
    vgmStandardGrid,  // one cell per data set
    vgmSeriesGrid,    // one cell per series
    vgmMixColGrid,    // nothing of its own is drawn
    vgmPrintGrid,     // cells are edited with the mouse
};

// The application's global remote table, when it has one: deletes the row whose field
// holds the value. Unset: there is no such table.
using TRemoteTableDeleteRow = std::function<void(const std::string& field, const std::string& value)>;
TRemoteTableDeleteRow& GlobalRemoteTableDeleteRow();

class TDCMMultiImage : public TPlmCustomMultiImage32,
                       public TDicomDatasetsObserver,
                       public TThumbnailDragSource {
public:
    TDCMMultiImage();
    ~TDCMMultiImage() override;

    bool AutoChangeSeriesMode = true;
    bool AutoGrid = true;
    bool CanDelete = false;
    bool GridVisible = false;
    std::string ViewGridSetting = "1,1";
    TMouseInteract LeftMouseInteract = miNone;
    bool ShowSeriesDescription = false;
    // The cursor the strip asks for: crZoomMeno, crWindow or crSizeAll while editing.
    TCursor Cursor = crDefault;
    // Sender: the attribute list whose key-image or selected flag a press toggled.
    TNotifyEvent OnViewFlagChange;

    // Not owned; the strip watches the list and forgets it when it is freed.
    TDicomDatasets* DicomDatasets() const { return FDicomDatasets; }
    void SetDicomDatasets(TDicomDatasets* list);
    TViewGridMode ViewGridMode() const { return FViewGridMode; }
    void SetViewGridMode(TViewGridMode mode);

    void SetUseItems(bool value) override;
    // No list: 0; series mode: the series; else the data sets.
    int GetItemCount() override;

    // The data set of item index in the current mode (a series head in series mode);
    // nullptr outside the list.
    TDicomDataset* ItemDataset(int index);
    // The pressed data set's attribute list (nullptr when none) and whether the mouse edits it.
    TDicomAttributes* PressedAttributes() const { return FPressedAttributes; }
    bool Editing() const { return FEditing != TEdit::None; }

    // Item mode: the items afresh from the list; each rendered into a cell-sized bitmap.
    // Outside it the items are emptied (nothing draws them there).
    void RebuildItems();

    // Repaints when the cells would now show other thumbnails than the last paint drew
    // (other data sets, numbers or key marks, or a picture whose state changed: window,
    // frame, turn, colour table, annotations); in item mode, or before any paint, always.
    void InvalidateChangedCells();
    // Also forgets the scaled pictures of the last paint.
    void Invalidate() override;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void DblClick() override;

    // TDicomDatasetsObserver
    void DatasetsDestroying(TDicomDatasets& list) override;
    void DatasetsChanged(TDicomDatasets& list) override;
    // TThumbnailDragSource
    TThumbnailDragItem DraggedThumbnail() override;

protected:
    void DrawCells(TPlmBitmap32& buffer) override;
    void Resize() override;

private:
    enum class TEdit : uint8_t { None, Window, Zoom, Pan };

    // What one cell shows outside item mode.
    struct TShownCell {
        TDicomDataset* Dataset;
        TDicomImage* Image;
        std::string InstanceUID;
        int Number;
        bool Key;
        friend bool operator==(const TShownCell&, const TShownCell&) = default;
    };
    // The cells DrawCells draws, in order, with the list as it is now.
    std::vector<TShownCell> ShownCells();
    // What a thumbnail's picture is rendered from, beside its data set.
    struct TPictureState {
        int WindowCenter, WindowWidth, CurrentFrame, Rotation, FilterIndex, BlendPercent, Columns, Rows;
        double RotationAngle;
        bool Invert, FlipVertical, FlipHorizontal, Blend, Subtraction, Annotated;
        const void* BlendAttributes;
        // serials, never addresses: a freed table's place is soon another's
        uint64_t PaletteSerial, AnnotationRevision;
        friend bool operator==(const TPictureState&, const TPictureState&) = default;
    };
    static TPictureState PictureStateOf(TDicomImage& image, TDicomAttributes& attributes);
    // A picture of the last paint was drawn from another state than its image has now;
    // only while the cells show what that paint drew.
    bool PicturesChanged() const;
    // A thumbnail as a paint scaled it into its cell.
    struct TCellPicture {
        TDicomImage* Image = nullptr;
        TPictureState State{};
        TRect Cell, Target;
        bool Selected = false;
        TPlmBitmap32 Pixels;
    };

    void DrawThumbnailCell(TPlmBitmap32& buffer, int cell, TDicomDataset& dataset, TDicomImage& image,
                           std::vector<TCellPicture>& pictures);
    void DrawGridLines(TPlmBitmap32& buffer);
    void RenderItem(TPlmBitmap32ExItem& item);
    // dataset: the one the item's key names (nullptr: none).
    void RenderItem(TPlmBitmap32ExItem& item, TDicomDataset* dataset);
    TDicomDataset* DatasetByInstanceUID(const std::string& uid);
    void DeleteSelected();

    TViewGridMode FViewGridMode = vgmStandardGrid;
    TEdit FEditing = TEdit::None;
    TPoint FLastPoint;
    TDicomAttributes* FPressedAttributes = nullptr;
    int FPressedItem = -1;
    TDicomDatasets* FDicomDatasets = nullptr;
    // the cells of the last paint outside item mode, and whether it was one
    std::vector<TShownCell> FDrawnCells;
    bool FCellsDrawn = false;
    // The scaled pictures of the last paint; the next one takes them again only when the
    // list alone changed since (InvalidateChangedCells) and the picture's state did not.
    std::vector<TCellPicture> FPictures;
    bool FPicturesReusable = false;
};

} // namespace vistrel
