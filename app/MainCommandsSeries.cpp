// TMainCommands: the commands over the series of a study: reference lines, series
// synchronisation, the selection of images and the key images.
#include "app/MainCommands.h"

#include <QAction>

#include "app/ClientViewerForm.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/UiGuard.h"

namespace vistrel {

// --- Reference lines and synchronisation -----------------------------------------------

void TMainCommands::SetReferenceButtons(int number) {
    // The buttons have no action group, so this loop is what keeps a single one pressed.
    for (int n : {32, 33, 49, 69}) ToolButton(n)->setChecked(n == number);
    // The last branch takes 69 and any number not tested before it, so a new mode needs its own
    // case here as well as an entry in both loops.
    QAction* item = number == 32   ? ShowAllReferenceLines1
                    : number == 33 ? ShowFirstLastReferenceLines1
                    : number == 49 ? ShowCurrentReferenceLine1
                                   : HideReferenceLine1;
    for (QAction* a : {ShowAllReferenceLines1, ShowFirstLastReferenceLines1, ShowCurrentReferenceLine1,
                       HideReferenceLine1})
        Check(a, a == item);
}

void TMainCommands::ToolButton32Click() {
    if (!G1()) return;
    // The marks change before the guarded work, so they show the chosen mode even if that work
    // does not finish. The three handlers below follow the same order.
    SetReferenceButtons(32);
    GuardedSilent([&] {
        // A viewer without data sets is skipped, but the layout is repainted all the same.
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->ShowAllReferenceLines(true);
        Layout()->RepaintAll();
    });
}

void TMainCommands::ToolButton33Click() {
    if (!G1()) return;
    SetReferenceButtons(33);
    GuardedSilent([&] {
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->ShowBoundaryReferenceLines(true);
        Layout()->RepaintAll();
    });
}

void TMainCommands::ToolButton49Click() {
    if (!G1()) return;
    SetReferenceButtons(49);
    GuardedSilent([&] {
        // This mode sets no show flag of its own; it has the list rebuild its localizers before
        // the repaint.
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->RebuildLocalizers();
        Layout()->RepaintAll();
    });
}

void TMainCommands::ToolButton69Click() {
    if (!G1()) return;
    SetReferenceButtons(69);
    GuardedSilent([&] {
        if (TDicomDatasets* list = ActiveViewer().DicomDatasets()) list->SetAutoShowReffrenceLine(false);
        Layout()->RepaintAll();
    });
}

void TMainCommands::AutoSeriesSynchronizationClick(QAction* item) {
    if (!G1() || !item) return;
    // item may be a menu item or one of the buttons 34 and 35, as both pairs carry 0 for automatic
    // and 1 for manual.
    const bool automatic = TagOf(item) == 0;
    Layout()->SetUpdateAllImageProperty(automatic);
    // Menu and toolbar are both set explicitly, so they agree whichever of them was clicked.
    Check(AutoSeriesSynchronization1, automatic);
    Check(ManualSeriesSynchronization1, !automatic);
    Check(ToolButton(34), automatic);
    Check(ToolButton(35), !automatic);
}

void TMainCommands::ToolButton34Click(QAction* button) {
    if (!G2() || !button) return;
    // Button 35 arrives here too, and its tag 1 selects the manual mode.
    AutoSeriesSynchronizationClick(button);
}

// Works the other way round from the click handler: it takes the mode from AutoSeriesSync and
// applies it to the layout and the two buttons, leaving the menu marks alone. It does nothing
// while there is no layout or the menu item has not been created.
void TMainCommands::ApplySeriesSyncMode() {
    TDicomMultiLayoutViewer* layout = Layout();
    if (!layout || !AutoSeriesSynchronization1) return;
    const bool automatic = AutoSeriesSync();
    layout->SetUpdateAllImageProperty(automatic);
    Check(ToolButton(34), automatic);
    Check(ToolButton(35), !automatic);
}

// --- Selection and key images ----------------------------------------------------------

namespace {

// Sets the window's Busy flag for a scope.
class TBusyScope {
public:
    // Keeps the earlier value instead of assuming false, so an inner scope that ends leaves Busy
    // set for the outer one.
    explicit TBusyScope(TClientViewerForm& window) : window_(window), before_(window.Busy) { window_.Busy = true; }
    ~TBusyScope() { window_.Busy = before_; }
    // A copy would restore the flag a second time, possibly after it had changed, so copying is
    // ruled out.
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TClientViewerForm& window_;
    bool before_;
};

// Calls f with the attributes of each data set reached through ListCount and ListItem, skipping
// null entries and those without attributes. A null list is accepted and does nothing, so callers
// can pass a grid's list unchecked.
template <typename F>
void ForEachListOf(TDicomDatasets* list, F&& f) {
    if (!list) return;
    for (int i = 0; i < list->ListCount(); ++i)
        if (TDicomDataset* dataset = list->ListItem(i); dataset && dataset->Attributes) f(*dataset->Attributes);
}

} // namespace

void TMainCommands::ToolButton18Click() {
    if (!G3()) return;
    // Each flag is flipped by itself, so a mixed selection is inverted: with 3 of 10 images
    // selected, the other 7 are selected afterwards.
    if (TDicomMultiViewer* grid = Grid())
        ForEachListOf(grid->DicomDatasets(), [](TDicomAttributes& a) { a.SetImageIsSelected0(!a.GetImageIsSelected0()); });
    Layout()->RepaintAll();
}

void TMainCommands::ToolButton17Click() {
    if (!G3()) return;
    TCustomDicomImage* pane = Pane();
    TDicomAttributes* shown = pane ? pane->GetAttributes() : nullptr;
    if (!shown) return;
    // (0020,000E) is the DICOM Series Instance UID, which identifies the images of the series
    // shown in the active pane. Flags are flipped one by one here too.
    const std::string series = shown->GetString(0x0020, 0x000E);
    ForEachListOf(Grid()->DicomDatasets(), [&](TDicomAttributes& a) {
        if (a.GetString(0x0020, 0x000E) == series) a.SetImageIsSelected0(!a.GetImageIsSelected0());
    });
    Layout()->RepaintAll();
}

void TMainCommands::ToolButton43Click() {
    TClientViewerForm* window = Window();
    TDicomMultiLayoutViewer* layout = Layout();
    if (!window || !layout) return;
    // Covers the rest of the method, so Busy is restored on the early return as well as at the
    // end.
    TBusyScope busy(*window);
    const bool on = !layout->KeyImageMode();
    // the states are kept before the key-image mode changes the grids' lists
    if (on) layout->SaveViewerStates();
    layout->SetKeyImageMode(on);
    ToolButton(43)->setChecked(on);
    // On entry the series are distributed again under the new mode, and the saved states stay
    // untouched until the mode is left.
    if (on) {
        window->DistributeSeries();
        return;
    }
    TDicomMultiViewer* grid = layout->GetActiveViewer();
    // If the active grid has no images after the mode ends, the selected-only restriction is
    // lifted from all studies. This comes before the restore so that the viewers return to
    // unrestricted lists.
    if (!grid || !grid->DicomDatasets() || grid->DicomDatasets()->GetCount() == 0)
        for (TDicomDatasets* study : AllStudies()) study->SetSelectedOnly(false);
    layout->RestoreViewerStates();
}

void TMainCommands::Select1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected0(true); });
    Layout()->RepaintAll();
}

void TMainCommands::UnselectAll1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected0(false); });
    Layout()->RepaintAll();
}

void TMainCommands::SelectAllAsKeyimage1Click() {
    if (!G1()) return;
    // Key images use flag 1, separate from flag 0 of the ordinary selection, so marking them
    // leaves the selection as it was.
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected1(true); });
    Layout()->RepaintAll();
}

void TMainCommands::UnselectAllKeyImage1Click() {
    if (!G1()) return;
    ForEachListOf(Grid() ? Grid()->DicomDatasets() : nullptr, [](TDicomAttributes& a) { a.SetImageIsSelected1(false); });
    Layout()->RepaintAll();
}

void TMainCommands::ToolButton41Click() {
    TCustomDicomImage* pane = Pane();
    TDicomAttributes* attributes = pane ? pane->GetAttributes() : nullptr;
    if (!attributes) return;
    // The new value is the opposite of HasSelectedImage, and it is written to the key image flag.
    attributes->SetImageIsSelected1(!attributes->HasSelectedImage());
    // One image changed, so its pane is refreshed rather than the whole layout.
    pane->RefreshImage();
}

void TMainCommands::SelectROI1Click() {
    // Only switches the drawing mode; no image's selection changes here.
    if (TDicomMultiLayoutViewer* layout = Layout()) layout->SetDrawKind(dkSelectRect);
}

} // namespace vistrel
