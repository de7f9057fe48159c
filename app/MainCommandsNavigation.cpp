// TMainCommands: the stack order, going to an image, the previous and next image and
// series, what the mouse wheel does, and the cine.
#include "app/MainCommands.h"

#include <QAction>
#include <QMainWindow>
#include <QSpinBox>

#include "app/GotoImage.h"
#include "app/core/CommandTables.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/UiGuard.h"

namespace vistrel {

// --- Stack order and navigation --------------------------------------------------------

void TMainCommands::ImageNumber1Click(QAction* item) {
    if (!G1() || !item) return;
    Check(item, !item->isChecked());
    FStackOrder = TagOf(item);
    TDatasetSortOrder order;
    TDicomMultiViewer* grid = Grid();
    // order has no value until StackOrderOfTag succeeds, so that call must stay first in the
    // condition. A tag without an order skips the sort, but the panes are still repainted.
    if (StackOrderOfTag(FStackOrder, order) && grid && grid->DicomDatasets()) grid->DicomDatasets()->SortBy(order);
    Layout()->RepaintAll();
}

void TMainCommands::GotoImage1Click() {
    if (!G1()) return;
    TDicomMultiViewer* grid = Grid();
    TDicomDatasets* list = grid ? grid->DicomDatasets() : nullptr;
    TGotoImageForm dialog(&host_.Frame());
    dialog.SpinEdit1->setRange(0, list ? list->GetCount() : 0);
    // Without a list the dialog is still shown, with the range 0 to 0, and its answer is dropped.
    if (Ui().ShowModal(dialog) != mrOk || !list) return;
    const int current = grid->GetCurrentImage();
    // GetItem needs an index inside the list, and a grid may have no current image.
    if (current < 0 || current >= list->GetCount()) return;
    const int base = list->SeriesHeadIndexOf(list->GetItem(current));
    // The number typed counts from 1 within the current image's series. If that series starts at
    // index 20, typing 5 gives 20 + 5 - 1 = 24.
    grid->SetCurrentImage(base + dialog.SpinEdit1->value() - 1);
}

void TMainCommands::PreviousImage1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->SetCurrentImage(grid->GetCurrentImage() - 1);
}

void TMainCommands::NextImage1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->SetCurrentImage(grid->GetCurrentImage() + 1);
}

void TMainCommands::PreviousSeries1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->PriorSeries();
}

void TMainCommands::NextSeries1Click() {
    if (!G2()) return;
    if (TDicomMultiViewer* grid = Grid()) grid->NextSeries();
}

void TMainCommands::MouseWheelScale1Click(QAction* item) {
    if (!G1() || !item) return;
    Check(item, true);
    // Tag 0 is the zoom item; the stack item's 1 turns wheel zoom off.
    Layout()->SetWheelZoom(TagOf(item) == 0);
}

// --- Cine ------------------------------------------------------------------------------

void TMainCommands::Start1Click() {
    if (!G2()) return;
    // toggles the active pane's cine by its real state; the item and the button then show it
    TCustomDicomImage* pane = nullptr;
    // pane is declared outside the guarded block so that its state can be read afterwards.
    GuardedSilent([&] {
        pane = Pane();
        if (pane) pane->SetCineEnabled(!pane->IsCineRunning());
    });
    // Asks the pane again instead of assuming the request worked: a cine that did not start leaves
    // the button up, as does having no pane.
    SetCineButtonDown(pane && pane->IsCineRunning());
}

void TMainCommands::N30fps1Click(QAction* item) {
    if (!G1() || !item) return;
    // The tag is the index of the speed in the menu's table.
    if (TCustomDicomImage* pane = Pane()) pane->SetCineSpeed(TagOf(item));
    Check(item, true);
}

void TMainCommands::Direction1Click() {
    if (!G1()) return;
    Direction1->setChecked(!Direction1->isChecked());
    // Reads the mark just flipped, so the flip must come first.
    if (TCustomDicomImage* pane = Pane()) pane->SetCineReverse(Direction1->isChecked());
}

} // namespace vistrel
