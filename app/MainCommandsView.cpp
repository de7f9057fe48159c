// TMainCommands: the mouse tools and measurements, and what the panes show: reset,
// flips, inversion, rotations, zoom, colour tables and labels.
#include "app/MainCommands.h"

#include <memory>

#include <QAction>
#include <QMainWindow>

#include "app/CustomZoom.h"
#include "app/core/CommandSync.h"
#include "app/core/CommandTables.h"
#include "app/core/LutStore.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

// --- Mouse tools and measurements ------------------------------------------------------

void TMainCommands::Pan1Click(QAction* sender) {
    if (!G3()) return;
    const int tag = TagOf(sender);
    if (sender) Check(sender, MouseToolChecks(tag));
    TDicomMultiLayoutViewer& layout = *Layout();
    // Both mouse buttons and the drawing kind are cleared before the tag's choice is set, so the
    // new tool starts from none instead of from the last one used. The right button's miWindow is
    // a passing step that choice.Right replaces.
    layout.SetLeftMouseInteract(miNone);
    layout.SetRightMouseInteract(miNone);
    layout.SetRightMouseInteract(miWindow);
    layout.SetDrawKind(dkNone);
    const TMouseToolChoice choice = MouseToolOfTag(tag);
    layout.SetLeftMouseInteract(choice.Left);
    layout.SetRightMouseInteract(choice.Right);
    layout.SetDrawKind(choice.DrawKind);
    layout.RefreshAll();
}

void TMainCommands::MeasurementToolArrow1Click(QAction* sender) {
    if (!G3()) return;
    if (sender) Check(sender, true);
    TDicomMultiLayoutViewer& layout = *Layout();
    // Unlike Pan1Click(), this leaves the right button's action alone: a measurement takes over
    // only the left button and the drawing kind.
    layout.SetLeftMouseInteract(miNone);
    layout.SetDrawKind(dkNone);
    layout.SetDrawKind(MeasurementKindOfTag(TagOf(sender)));
}

// --- View commands ---------------------------------------------------------------------

void TMainCommands::ClearMeasureTools1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) {
        grid->ClearDrawObjects();
        grid->RepaintViews();
    }
}

void TMainCommands::ResetImageSettings1Click() {
    if (!G2()) return;
    TDicomMultiViewer* grid = Grid();
    // Without synchronisation the active grid resets itself and nothing else is touched. With it,
    // the images are reset one by one across the studies, so the whole layout has to be refreshed,
    // not just one grid.
    if (!SyncOn()) {
        if (grid) {
            grid->ResetAll();
            grid->RefreshViews();
        }
        return;
    }
    for (TDicomImage* image : ImagesOf(StudyAttributes(AllStudies(), AutoSeriesSync()))) ResetView(*image);
    Layout()->RefreshAll();
}

void TMainCommands::FlipHorizontal1Click() {
    if (!G1()) return;
    FlipHorizontal1->setChecked(!FlipHorizontal1->isChecked());
    // The new mark is the value given to each target, which is not toggled by itself. Of two
    // images, one flipped and one not, both end up flipped when the mark goes on.
    const bool value = FlipHorizontal1->isChecked();
    ToolButton(36)->setChecked(value);
    if (!G2()) return;
    ForSyncTargets([value](TDicomImage& image) { SetFlipHorizontal(image, value); });
}

void TMainCommands::FlipVertical1Click() {
    if (!G1()) return;
    FlipVertical1->setChecked(!FlipVertical1->isChecked());
    // The menu mark leads and the tool button copies it, before any image is touched, so the two
    // agree even when no image changes.
    const bool value = FlipVertical1->isChecked();
    ToolButton(37)->setChecked(value);
    if (!G2()) return;
    ForSyncTargets([value](TDicomImage& image) { SetFlipVertical(image, value); });
}

void TMainCommands::Invert1Click() {
    if (!G1()) return;
    Invert1->setChecked(!Invert1->isChecked());
    const bool value = Invert1->isChecked();
    if (G2()) ForSyncTargets([value](TDicomImage& image) { image.SetInvert(value); });
    ToolButton(40)->setChecked(value);
}

void TMainCommands::Rotate(int quarterTurns) {
    if (!G2()) return;
    TCustomDicomImage* pane = Pane();
    TDicomImage* image = pane ? pane->Image() : nullptr;
    if (!image) return;
    // Rotation counts quarter turns from 0 to 3. From 3, a call with 3 gives 6 % 4 = 2, one step
    // back. The result comes from the active pane's image and is given to all targets, so images
    // that stood at different angles end up at the same one.
    const int rotation = (image->Rotation + quarterTurns) % 4;
    TDicomMultiViewer* grid = Grid();
    const std::string series = grid ? grid->SeriesUID() : std::string();
    for (TDicomImage* target : SyncTargets(AllStudies(), SyncOn(), AutoSeriesSync(), series)) {
        SetRotation(*target, rotation);
        // Zoom and pan belong to the old orientation, so each turned image starts again at factor
        // 1.0 with no offset.
        SetZoom(*target, 1.0);
        SetPanX(*target, 0);
        SetPanY(*target, 0);
    }
    Layout()->RefreshAll();
}

void TMainCommands::ToolButton38Click() { Rotate(1); }
// One turn back is passed as three forward, because -1 % 4 is -1 in C++ and would leave the range
// 0 to 3.
void TMainCommands::ToolButton39Click() { Rotate(3); }

void TMainCommands::N1001Click(QAction* sender) {
    if (!G1()) return;
    double zoom = ZoomOfTag(TagOf(sender));
    // Tag 3 is the custom entry: its factor comes from the dialog and replaces the one looked up
    // above.
    if (TagOf(sender) == 3) {
        TInputCustomZoomForm dialog(&host_.Frame());
        // a cancelled dialog gives no factor: nothing changes
        if (Ui().ShowModal(dialog) != mrOk) return;
        zoom = dialog.ZoomFactor();
    }
    // The studies are asked for with false here, whatever AutoSeriesSync() says, unlike in
    // ResetImageSettings1Click(). Without synchronisation only the active pane's image is zoomed.
    if (SyncOn()) {
        for (TDicomImage* image : ImagesOf(StudyAttributes(AllStudies(), false))) SetZoom(*image, zoom);
    } else if (TCustomDicomImage* pane = Pane()) {
        if (TDicomImage* image = pane->Image()) SetZoom(*image, zoom);
    }
    Layout()->RefreshAll();
}

void TMainCommands::LutItemClick(QAction* item) {
    if (!G1() || !item) return;
    const QByteArray name = item->text().toUtf8();
    // The item's visible text is the key to the colour table, so renaming the menu entry alone
    // breaks the lookup. An unknown name, or a row without data, changes nothing.
    const TLutRow* row = host_.ColourTables().FindByName(std::string_view(name.constData(), size_t(name.size())));
    if (!row || !row->LUT_DATA) return;
    // Writing leaves the position at the end, so it is set back to 0 before loading. Each load
    // gets a fresh stream, which is freed when the loading statement ends: the callee must not
    // keep the pointer.
    auto streamOf = [&] {
        auto stream = std::make_unique<TMemoryStream>();
        stream->WriteBuffer(row->LUT_DATA->data(), int64_t(row->LUT_DATA->size()));
        stream->SetPosition(0);
        return stream;
    };
    if (SyncOn()) {
        for (TDicomImage* image : ImagesOf(StudyAttributes(AllStudies(), false))) image->LoadPalette(streamOf().get());
    } else if (TDicomMultiViewer* grid = Grid()) {
        grid->LoadLookupTable(streamOf().get());
    }
    Layout()->RepaintAll();
}

void TMainCommands::ShowInformationLabels1Click() {
    if (!G2()) return;
    const bool value = !ShowInformationLabels1->isChecked();
    SetShowLabelsChecked(value);
    if (AutoSeriesSync()) {
        TDicomMultiLayoutViewer* layout = Layout();
        // The setting goes to the layout itself as well as to the grids it holds now. Without
        // series synchronisation only the active grid is switched.
        layout->SetDisplayLabel(value);
        // grids switched alone before follow too
        for (int i = 0; i < layout->GetViewerCount(); ++i)
            if (TDicomMultiViewer* grid = layout->GetViewer(i)) grid->SetDisplayLabel(value);
    } else if (TDicomMultiViewer* grid = Grid()) {
        grid->SetDisplayLabel(value);
    }
    Layout()->RefreshAll();
}

} // namespace vistrel
