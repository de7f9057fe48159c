/*
 * Runs one study window, a split layout of grids that show DICOM images. NewStudyTable hands out a
 * table the window owns; each data set added to it arrives in DatasetAdded, which makes the
 * study's tab on the first one and then routes the image to a grid. FormCreate binds the layout's
 * events to the handlers here, and FormDestroy unbinds them before the tables go. The four
 * synchronisation handlers share the Busy flag, so a change being spread does not start another.
 * FStudies only points at tabs, while FTables owns the data; ClearStudies and the close query
 * remove a study's tab before freeing its table.
 */
#include "app/ClientViewerForm.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/ImageList.h"
#include "app/core/Study3DCursor.h"
#include "app/core/StudyLabels.h"
#include "app/core/StudyReferenceLines.h"
#include "app/core/StudySeriesMenu.h"
#include "app/core/StudySync.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_DrawObject.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomAttribute.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/DCMMultiImage.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/ViewText.h"
#include "dicom/view/qt/DicomImageHisgram.h"
#include "dicom/view/qt/DicomMultiLayoutViewerWidget.h"
#include "dicom/view/qt/QtText.h"

namespace vistrel {

namespace {

// Set for the scope of a synchronisation, cleared on every way out.
class TBusyScope {
public:
    explicit TBusyScope(bool& busy) : busy_(busy) { busy_ = true; }
    // The flag is set to false, not to its earlier value, so scopes must not nest: an inner one
    // would clear the flag while the outer one still runs. Each handler therefore tests Busy and
    // returns before it makes a scope.
    ~TBusyScope() { busy_ = false; }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    bool& busy_;
};

// A table that is attached but still empty counts as no data sets, so such a grid is still free
// for a new series.
bool HasDatasets(const TDicomMultiViewer* grid) {
    return grid && grid->DicomDatasets() && grid->DicomDatasets()->GetCount() > 0;
}

// Null both for a missing tab and for a tab without a thumbnail strip; Strip() is reached only
// once Thumbnails is known to be set.
TDicomDatasets* TableOf(const TImageTab* tab) {
    return tab && tab->Thumbnails ? tab->Strip().DicomDatasets() : nullptr;
}

// The pane's image when it shows one.
TDicomAttributes* ShownImage(TCustomDicomImage* pane) {
    if (!pane) return nullptr;
    TDicomAttributes* attributes = pane->GetAttributes();
    return attributes && ImageOf(attributes) ? attributes : nullptr;
}

// The active pane of a grid when it shows an image.
TDicomAttributes* ActivePaneImage(TDicomMultiViewer* grid) {
    // GetActiveView returns a reference, so a grid without panes has to be turned away before the
    // call.
    if (!grid || grid->GetViewCount() == 0) return nullptr;
    return ShownImage(&grid->GetActiveView());
}

// Panes are compared by address: this asks whether the grid holds that very pane, not one showing
// the same image.
bool HoldsPane(TDicomMultiViewer& grid, const TCustomDicomImage& pane) {
    for (int i = 0; i < grid.GetViewCount(); ++i)
        if (grid.GetView(i) == &pane) return true;
    return false;
}

// What the lines of the selected pane's series are drawn on: the image of another grid's
// active pane, in leaf order, one that is a localizer before any other; else leaf 0's.
TDicomAttributes* LineTargetImage(TDicomMultiLayoutViewer& layout, const TCustomDicomImage& pane) {
    TDicomAttributes* other = nullptr;
    for (int i = 0; i < layout.GetViewerCount(); ++i) {
        TDicomMultiViewer* grid = layout.GetViewer(i);
        // The grid that holds the selected pane is skipped, so the loop does not pick an image
        // from the grid the lines come from.
        if (!grid || HoldsPane(*grid, pane)) continue;
        TDicomAttributes* image = ActivePaneImage(grid);
        if (image && IsLocalizerImage(image)) return image;
        // Only the first image found is kept, while the loop goes on looking for a localizer. With
        // the selected pane in leaf 0, a plain image in leaf 1 and a localizer in leaf 2, leaf 2
        // is returned; without the localizer it is leaf 1.
        if (!other) other = image;
    }
    if (other) return other;
    TDicomMultiViewer* first = layout.GetViewer(0);
    // Unlike the loop above, this does not ask for an image: the attributes come back as they are
    // and may be null.
    return first && first->GetViewCount() > 0 ? first->GetActiveView().GetAttributes() : nullptr;
}

// A window title shows the text as it is: Qt's "[*]" placeholder is written twice.
QString PlainTitle(const std::string& fileText) {
    QString title = FileTextToQString(fileText);
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return title;
}

} // namespace

void PrepareSeriesLayout() {}

// The layout widget is a child of the window, so Qt deletes it with the window. The application
// services are kept by reference and must outlive the window, since the destructor still asks them
// whether the program is going down.
TClientViewerForm::TClientViewerForm(TAppServices& app, QWidget* parent)
    : QWidget(parent), DicomMultiViewer1Widget(new TDicomMultiLayoutViewerWidget(this)), FApp(app) {
    setObjectName("ClientViewerForm");
    setWindowTitle(QStringLiteral("1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowState(Qt::WindowMaximized);
    // Has to be set before FormCreate, which dereferences the layout pointer at once.
    DicomMultiViewer1 = &DicomMultiViewer1Widget->Layout();
    DicomMultiViewer1Widget->setObjectName("DicomMultiViewer1");
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(DicomMultiViewer1Widget);
    FormCreate();
}

TClientViewerForm::~TClientViewerForm() {
    // The tables must go here, while the layout widget still exists: Qt deletes child widgets only
    // in the QWidget destructor, which runs after this body and after the members are destroyed.
    FormDestroy();
}

// The area wraps this widget in a sub-window that becomes its parent, which is what Close() relies
// on. The returned pointer is not the caller's to delete: the sub-window deletes itself when it is
// closed.
QMdiSubWindow* TClientViewerForm::AddToMdiArea(QMdiArea& area) {
    QMdiSubWindow* window = area.addSubWindow(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showMaximized();
    return window;
}

void TClientViewerForm::FormCreate() {
    FStudies.clear();
    FHistogram = nullptr;
    Busy = false;

    TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
    layout.Color = clBlack32;
    layout.SetDisplayLabel(true);
    layout.SetDisplayRuler(true);
    layout.SetDisplayRightRuler(true);
    layout.SetDisplayBottomRuler(true);
    layout.TextOverlayMode = false;
    // Synchronisation starts switched off. The four synchronisation handlers read this setting on
    // each event and spread nothing while it is false.
    layout.SetUpdateAllImageProperty(false);
    layout.SetCanMultiSelect(true);
    layout.SetWhiteGrid(false);

    // The handlers from here on capture this window, so each one needs its matching reset in
    // FormDestroy; one added here alone could be called on a window that is half destroyed.
    layout.OnMouseUp = [this](TObject* sender, TMouseButton button, TShiftState, int, int) {
        if (button == mbLeft) DicomMultiViewer1Click(sender);
    };
    layout.OnViewSelected = [this](TObject* s) { DicomMultiViewer1ViewSelected(s); };
    layout.OnCurrentImageTo = [this](TObject* s, int o, int n) { DicomMultiViewer1CurrentImageTo(s, o, n); };
    layout.Set3DCursorMove([this](TObject* s, int x, int y) { DicomMultiViewer13DCursorMove(s, x, y); });
    layout.Set3DCursorEnd([this](TObject* s) { DicomMultiViewer13DCursorEnd(s); });
    layout.OnImageWinLevelChange = [this](TObject* s, int w, int l) { DicomMultiViewer1ImageWinLevelChange(s, w, l); };
    layout.OnImageScrollChange = [this](TObject* s, int x, int y) { DicomMultiViewer1ImageScrollChange(s, x, y); };
    layout.OnImageZoomChange = [this](TObject* s, double z) { DicomMultiViewer1ImageZoomChange(s, z); };
    layout.OnAfterNewDrawObject = [this](TObject* s, TDicomDrawObject* o) { DicomMultiViewer1AfterNewDrawObject(s, o); };
    layout.OnAfterObjectSize = [this](TObject* s, TDicomDrawObject* o) { DicomMultiViewer1AfterObjectSize(s, o); };
    layout.OnAfterObjectMove = [this](TObject* s, TDicomDrawObject* o) { DicomMultiViewer1AfterObjectMove(s, o); };
    layout.OnDatasetChanged = [this](TObject* s) { DicomMultiViewer1DatasetChanged(s); };
    layout.OnCustomPopupMenuPopup = [this](TObject* s) { DicomMultiViewer1CustomPopupMenuPopup(s); };
}

void TClientViewerForm::FormDestroy() {
    GuardedSilent([this] {
        // Nothing calls back into a window that is going (nor into a main window going
        // with it) while its grids let the tables go.
        TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
        layout.OnMouseUp = nullptr;
        layout.OnViewSelected = nullptr;
        layout.OnCurrentImageTo = nullptr;
        layout.Set3DCursorMove(nullptr);
        layout.Set3DCursorEnd(nullptr);
        layout.OnImageWinLevelChange = nullptr;
        layout.OnImageScrollChange = nullptr;
        layout.OnImageZoomChange = nullptr;
        layout.OnAfterNewDrawObject = nullptr;
        layout.OnAfterObjectSize = nullptr;
        layout.OnAfterObjectMove = nullptr;
        layout.OnDatasetChanged = nullptr;
        layout.OnCustomPopupMenuPopup = nullptr;
        // The tables' add events capture this window as well, so they are cut along with the
        // layout's.
        for (auto& table : FTables) table->OnAddDataset = nullptr;
        FStudies.clear();
        // Grids, panes, strips and the histogram are told as each table goes; the other
        // windows' lists only while the main window is not going with them.
        const bool others = !FApp.Destroying();
        while (!FTables.empty()) {
            // Runs before pop_back, because the table must still be alive while the other lists
            // are searched for its images.
            if (others) ForgetLocalizersOf(*FTables.back());
            FTables.pop_back();
        }
    });
}

void TClientViewerForm::FormClose() { setAttribute(Qt::WA_DeleteOnClose); }

void TClientViewerForm::closeEvent(QCloseEvent* event) {
    // The close is allowed unless the handler sets this to false, so a window with no handler
    // bound closes freely.
    bool canClose = true;
    GuardedSilent([&] { Fire(OnCloseQuery, *this, canClose); });
    if (!canClose) {
        // An ignored event tells Qt to keep the window open; FormClose is not reached, and studies
        // and tables stay as the handler left them.
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TClientViewerForm::event(QEvent* event) {
    if (event->type() == NothingMessage) return true;
    if (event->type() == DistributeMessage) {
        // The grids get their series first and the thumbnail strips are rebuilt after. Returning
        // true marks the message as handled, so QWidget does not see it.
        DistributeSeries();
        RefreshThumbnails();
        return true;
    }
    return QWidget::event(event);
}

// An index outside 0 to StudyTableCount() - 1, a negative one included, gives null. The pointer
// stays owned by the window and is valid until that table is freed.
TPlmDMTable* TClientViewerForm::StudyTable(int index) const {
    return index >= 0 && index < StudyTableCount() ? FTables[size_t(index)].get() : nullptr;
}

int TClientViewerForm::SeriesCount() {
    int count = 0;
    // Counted through the tabs, so a table that has received no data set, and thus has no tab yet,
    // adds nothing.
    for (TImageTab* tab : FStudies)
        if (TDicomDatasets* table = TableOf(tab)) count += table->GetSeriesCount();
    return count;
}

TDicomDatasets* TClientViewerForm::ActiveDatasets() {
    TDicomMultiViewer* grid = DicomMultiViewer1->GetActiveViewer();
    return grid ? grid->DicomDatasets() : nullptr;
}

TPlmDMTable* TClientViewerForm::NewStudyTable() {
    auto table = std::make_unique<TPlmDMTable>();
    // Bound before the table is handed out, so not even its first data set is missed; that first
    // one is what creates the study's tab.
    table->OnAddDataset = [this](TObject* sender, TDicomDataset* dataset) { DatasetAdded(sender, dataset); };
    FTables.push_back(std::move(table));
    // The caller gets a plain pointer. It stays valid when FTables grows, because the vector moves
    // the owning pointers and not the tables themselves.
    return FTables.back().get();
}

void TClientViewerForm::FreeTable(TDicomDatasets* table) {
    if (!table) return;
    // The main window frees it through this window and forgets it as its current table;
    // one that did not is freed here.
    FApp.FreeStudyTable(*table);
    // The table may already be gone here. OwnsTable only compares addresses and does not look into
    // the table, and the reference is formed only when the window still holds it.
    if (OwnsTable(table)) FreeStudyTable(*table);
}

bool TClientViewerForm::OwnsTable(const TDicomDatasets* table) const {
    return std::any_of(FTables.begin(), FTables.end(), [&](const auto& t) { return t.get() == table; });
}

bool TClientViewerForm::FreeStudyTable(TDicomDatasets& table) {
    auto it = std::find_if(FTables.begin(), FTables.end(), [&](const auto& t) { return t.get() == &table; });
    // False means the table is not this window's and nothing was touched, so a caller can try one
    // window after another.
    if (it == FTables.end()) return false;
    // Done while the table is still whole and still listed; the images in it are needed to find
    // which other lists refer to them.
    ForgetLocalizersOf(**it);
    // Out of the list first, so nothing reaches it through the window while it goes.
    std::unique_ptr<TPlmDMTable> going = std::move(*it);
    // The iterator is dead after this line; from here the table is reached only through the local
    // owner.
    FTables.erase(it);
    going.reset();
    return true;
}

void TClientViewerForm::ForgetLocalizersOf(TDicomDatasets& going) {
    GuardedSilent([&] { vistrel::ForgetLocalizersOf(going, KnownTables()); });
}

void TClientViewerForm::ClearStudies() {
    GuardedSilent([this] {
        TImageListForm* list = FApp.ImageList();
        while (!FStudies.empty()) {
            TImageTab* tab = FStudies.back();
            // The table is read through the tab, so this must come before RemoveStudy takes the
            // tab away.
            TDicomDatasets* table = TableOf(tab);
            // Taken off the list before anything else is called, so FStudies holds no removed tab
            // during those calls, and each pass shortens the list whatever they do.
            FStudies.pop_back();
            if (list) list->RemoveStudy(tab);
            FreeTable(table);
        }
    });
}

// Fills the leaves in order with one series each, starting with the study that arrived last. With
// study A of two series, then study B of one, and four leaves, leaf 0 gets B's series, leaves 1
// and 2 get A's, and leaf 3 is emptied. Series beyond the number of leaves are not shown.
void TClientViewerForm::DistributeSeries() {
    GuardedSilent([this] {
        TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
        const int leaves = layout.GetViewerCount();
        int i = 0;
        for (auto study = FStudies.rbegin(); study != FStudies.rend(); ++study) {
            TDicomDatasets* table = TableOf(*study);
            if (!table) continue;
            for (int j = 0; j < table->GetSeriesCount() && i < leaves; ++j) {
                TDicomMultiViewer* grid = layout.GetViewer(i);
                TDicomDataset* head = table->GetSeriesHead(j);
                if (grid && head) {
                    // The old series UID is dropped before the table changes, so the grid never
                    // holds the new table together with a series of the old one. The new UID is
                    // set last, once the current image already belongs to that series.
                    grid->SetSeriesUID("");
                    grid->SetDicomDatasets(table);
                    grid->SetCurrentImage(table->IndexOf(head));
                    grid->SetSeriesUID(head->Attributes ? head->Attributes->GetString(0x0020, 0x000E) : "");
                    if (grid->AutoGrid) {
                        int rows = 1, columns = 1;
                        // Only a grid in automatic mode is resized, by the number of images in its
                        // series; a grid with a fixed arrangement keeps it.
                        AutoGridSize(table->CountInSeries(head), rows, columns);
                        grid->SetGrid(rows, columns);
                    }
                    grid->Update();
                }
                // The leaf is used up even when the grid or the series head is missing, so later
                // series keep their places.
                ++i;
            }
        }
        // Leaves left over are detached from their tables, or they would go on showing a series
        // from the earlier distribution.
        for (; i < leaves; ++i)
            if (TDicomMultiViewer* grid = layout.GetViewer(i)) {
                grid->SetDicomDatasets(nullptr);
                grid->SetCurrentImage(-1);
                grid->SetSeriesUID("");
            }
    });
}

void TClientViewerForm::RefreshThumbnails() {
    GuardedSilent([this] {
        for (TImageTab* tab : FStudies) {
            if (!tab || !tab->Thumbnails) continue;
            // The items are rebuilt from the table before the redraw and the range bar update, so
            // both work from the new items.
            tab->Strip().RebuildItems();
            tab->Strip().Invalidate();
            tab->Strip().UpdateRangeBar();
        }
    });
}

void TClientViewerForm::ShowHistogram(bool show) {
    GuardedSilent([&] {
        if (!show) {
            // Hiding keeps the window for the next time, and a histogram that was never opened is
            // not created just to be hidden.
            if (FHistogram) FHistogram->hide();
            return;
        }
        TDicomMultiViewer* grid = DicomMultiViewer1->GetActiveViewer();
        // Nothing is created or shown without an active grid that has images and at least one
        // pane, since GetActiveView below needs a pane to refer to.
        if (!HasDatasets(grid) || grid->GetViewCount() == 0) return;
        if (!FHistogram) FHistogram = new THisgramForm(this);
        FHistogram->SetPane(&grid->GetActiveView());
        FHistogram->UpdateControls();
        // Shown first: its first show centres it on the main window.
        FHistogram->show();
        PlaceHistogram(grid->GetActiveView(), 3);
    });
}

void TClientViewerForm::PlaceHistogram(TCustomDicomImage& pane, int margin) {
    // The pane's top left corner in screen coordinates: its Y becomes the histogram's top, while
    // the left edge is worked out from the widths and the margin.
    const TPoint origin = pane.ClientToScreen({0, 0});
    const int left = HistogramLeft(width(), origin.X, pane.Width(), FHistogram->width(), margin);
    FHistogram->move(left, origin.Y);
}

std::vector<TDicomDatasets*> TClientViewerForm::AllStudyTables() {
    std::vector<TDicomDatasets*> tables;
    if (TImageListForm* list = FApp.ImageList()) {
        // A tab without a table adds a null entry instead of being skipped, so entry i belongs to
        // tab i. The series popup depends on this, since a click passes the item's tag to
        // list->Tab. Users of the result must accept nulls.
        for (int i = 0; i < list->TabCount(); ++i) tables.push_back(TableOf(list->Tab(i)));
    } else {
        for (TImageTab* tab : FStudies) tables.push_back(TableOf(tab));
    }
    return tables;
}

std::vector<TDicomDatasets*> TClientViewerForm::KnownTables() {
    std::vector<TDicomDatasets*> tables = AllStudyTables();
    for (int i = 0; i < FApp.StudyWindowCount(); ++i)
        if (TStudyWindowServices* window = FApp.StudyWindow(i))
            if (TClientViewerForm* form = window->Form(); form && form != this)
                for (int j = 0; j < form->StudyTableCount(); ++j) tables.push_back(form->StudyTable(j));
    // Tables without a tab are found only through their windows, which is why FTables is added to
    // the tab list.
    for (const auto& table : FTables) tables.push_back(table.get());
    // A table with a tab comes in twice, once from its tab and once from its window, and sorting
    // puts the copies side by side for unique to drop. The result is in address order, so its
    // positions mean nothing, unlike those of AllStudyTables.
    std::sort(tables.begin(), tables.end());
    tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
    return tables;
}

// Routing ---------------------------------------------------------------------------------

void TClientViewerForm::DatasetAdded(TObject* sender, TDicomDataset* dataset) {
    GuardedSilent([&] {
        auto* table = dynamic_cast<TDicomDatasets*>(sender);
        if (!table || !dataset || !dataset->Attributes) return;
        // The table's first data set, wherever the sorted insert put it.
        if (table->ListCount() == 1) {
            // Comes before the search for a grid, because adding a tab can rebuild the layout and
            // the search must walk the leaves that exist afterwards.
            FApp.AddStudyTab(*this, *table);
            FApp.RefreshSeriesSync();
        }
        TDicomAttributes& attributes = *dataset->Attributes;
        if (TDicomImage* image = ImageOf(&attributes)) {
            image->FontPercent = 2.0;
            image->FontBasis = 3;
            // Modality (0008,0060): the flag is true for XA, X-ray angiography, only.
            SetMeasureUnitMM(*image, attributes.GetString(0x0008, 0x0060) == "XA");
        }
        const std::string uid = attributes.GetString(0x0020, 0x000E);
        TDicomMultiViewer* grid = FindSeriesViewer(table, uid);
        if (!grid) return;
        // FindSeriesViewer returns either a grid already showing this series, which only needs to
        // take in the new image, or an empty one, which is set up from scratch below.
        if (HasDatasets(grid)) {
            grid->UpdateAfterAdd();
        } else {
            grid->SetSeriesUID("");
            grid->SetDicomDatasets(table);
            // The index is looked up after the insert, because the table sorts its data sets and
            // the new one need not be last.
            grid->SetCurrentImage(table->IndexOf(dataset));
            grid->SetSeriesUID(uid);
        }
    });
}

TDicomMultiViewer* TClientViewerForm::FindSeriesViewer(TDicomDatasets* table, const std::string& seriesUID) {
    TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
    for (int i = 0; i < layout.GetViewerCount(); ++i) {
        TDicomMultiViewer* grid = layout.GetViewer(i);
        if (!grid) continue;
        // Both tests run in one pass, so the earliest leaf that meets either wins. With series A
        // in leaf 0 and leaves 1 and 2 empty, an image of A goes to leaf 0 and one of series B to
        // leaf 1. Null is returned when every leaf holds some other series.
        if (!HasDatasets(grid)) return grid;
        if (grid->DicomDatasets() == table && grid->SeriesUID() == seriesUID) return grid;
    }
    return nullptr;
}

// Titles the window and registers the tab from the table's first data set, so it is meant to run
// once that data set is in. An empty table changes only the caption, after showing the image list.
void AddStudyTab(TAppServices& app, TClientViewerForm& window, TDicomDatasets& table) {
    TImageListForm* list = app.ImageList();
    if (list) list->show();
    if (table.GetCount() < 1) {
        window.setWindowTitle(UiTextToQString("Nenhuma imagem aberta."));
        return;
    }
    TDicomDataset* first = table.GetItem(0);
    TDicomAttributes* attributes = first ? first->Attributes.get() : nullptr;
    window.setWindowTitle(PlainTitle(attributes ? attributes->GetString(0x0010, 0x0010) : ""));
    const std::string modality = attributes ? attributes->GetString(0x0008, 0x0060) : "";
    if (list)
        if (TImageTab* tab = list->AddStudy(&table)) window.FStudies.push_back(tab);
    // The layout is kept only when the modality repeats and the window already had a study. CT
    // followed by CT leaves the user's layout alone, and CT followed by MR resets it to one row of
    // two. LastModality is shared by the whole program, so the size test is what still gives a
    // second window its layout when it opens with the same modality.
    if (modality == app.LastModality && window.FStudies.size() > 1) return;
    app.LastModality = modality;
    TDicomMultiLayoutViewer& layout = *window.DicomMultiViewer1;
    layout.SetLayoutRows(1);
    layout.SetLayoutColumns(2);
    layout.SplitGrid(1, 2);
    // Follows the row, column and split settings, so the viewers are built for the new
    // arrangement.
    layout.BuildViewers();
}

// Selection and reference lines --------------------------------------------------------------

void TClientViewerForm::DicomMultiViewer1ViewSelected(TObject* sender) {
    GuardedSilent([&] {
        FApp.ApplySeriesSyncMode();
        auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
        // Without a pane as sender only the synchronisation mode above has been applied;
        // histogram, lines, labels and cine state need the pane.
        if (!pane) return;
        if (FHistogram && FHistogram->isVisible()) {
            FHistogram->SetPane(pane);
            FHistogram->UpdateControls();
            PlaceHistogram(*pane, 30);
        }
        FApp.ViewChanged();
        TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
        TDicomDatasets* list = pane->DicomDatasets();
        // Reference lines are skipped for a pane without data sets and in key image mode; the
        // label and cine states below are still updated.
        if (list && list->GetCount() > 0 && !layout.KeyImageMode()) {
            TReferenceLineSources sources;
            sources.Pane = pane->GetAttributes();
            sources.PaneIndex = pane->DatasetIndex();
            sources.LeafCount = layout.GetViewerCount();
            TDicomMultiViewer* other = layout.GetOtherViewer();
            sources.Other = ActivePaneImage(other ? other : layout.GetViewer(0));
            // Both possible targets are passed, the other viewer's image and the one chosen by
            // LineTargetImage, and DrawReferenceLines gets the mode along with them.
            sources.First = LineTargetImage(layout, *pane);
            TDatasetsReferenceLines lines(*list);
            DrawReferenceLines(FApp.ReferenceLineMode(), lines, sources);
            // The lines can lie on images in other grids, so the whole layout is repainted and not
            // just the selected pane.
            layout.RepaintAll();
        }
        // the labels the selected pane shows (its grid may have switched them alone)
        FApp.SetShowLabelsChecked(pane->DisplayLabel());
        // the cine state shown is the active pane's, whichever pane raised this
        TCustomDicomImage* active = FApp.ActivePane();
        // The layout's active grid is consulted only when the application names no active pane. If
        // that gives none either, the cine button keeps its state.
        TDicomMultiViewer* grid = active ? nullptr : layout.GetActiveViewer();
        if (grid && grid->GetViewCount() > 0) active = &grid->GetActiveView();
        if (active) FApp.SetCineButtonDown(active->IsCineRunning());
    });
}

// A new data set in a pane makes the lines, histogram and label state as stale as a new selection
// does, so the same refresh runs.
void TClientViewerForm::DicomMultiViewer1DatasetChanged(TObject* sender) { DicomMultiViewer1ViewSelected(sender); }

void TClientViewerForm::DicomMultiViewer1Click(TObject*) {
    Guarded([this] { FApp.ApplySeriesSyncMode(); });
}

// Synchronisation ---------------------------------------------------------------------------

void TClientViewerForm::SpreadToAllStudies(TObject* sender, const std::function<void(TDicomImage& source, TDicomImage& target)>& apply,
                                           bool sameModality) {
    auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
    TDicomImage* source = pane ? pane->Image() : nullptr;
    TDicomAttributes* attributes = pane ? pane->GetAttributes() : nullptr;
    // A sender that is not a pane, or shows no image, spreads nothing: there are no values to
    // copy.
    if (!source || !attributes) return;
    const std::string modality = ModalityOf(*attributes);
    // The targets come from the studies of all windows. The modality pointer refers to a local,
    // which is enough because it is used only during this call; null means images of any modality
    // are reached.
    ForEachSyncTarget(AllStudyTables(), pane->DicomDatasets(), attributes->GetImageIsSelected0(),
                      [&](TDicomImage& target) { apply(*source, target); }, sameModality ? &modality : nullptr);
}

void TClientViewerForm::DicomMultiViewer1ImageWinLevelChange(TObject* sender, int, int) {
    if (Busy) return;
    TBusyScope busy(Busy);
    GuardedSilent([&] {
        // The histogram follows the window level even when synchronisation is off, so this stands
        // outside the test below.
        if (FHistogram && FHistogram->isVisible()) FHistogram->UpdateControls();
        if (DicomMultiViewer1->UpdateAllImageProperty())
            // one modality's window means nothing on another's values
            SpreadToAllStudies(
                sender,
                [](TDicomImage& source, TDicomImage& target) {
                    target.SetWindowCenter(source.WindowCenter);
                    target.SetWindowWidth(source.WindowWidth);
                },
                true);
        DicomMultiViewer1->RepaintAll();
    });
}

void TClientViewerForm::DicomMultiViewer1ImageZoomChange(TObject* sender, double) {
    if (Busy) return;
    TBusyScope busy(Busy);
    GuardedSilent([&] {
        if (DicomMultiViewer1->UpdateAllImageProperty())
            SpreadToAllStudies(sender, [](TDicomImage& source, TDicomImage& target) {
                // Zoom and pan are copied together, so the target's pan matches the zoom it gets.
                // The scroll handler leaves the zoom alone and has to check with PanFitsZoom
                // first.
                SetZoom(target, source.Zoom);
                SetPanX(target, source.PanX);
                SetPanY(target, source.PanY);
            });
        DicomMultiViewer1->RefreshAll();
    });
}

void TClientViewerForm::DicomMultiViewer1ImageScrollChange(TObject* sender, int, int) {
    if (Busy) return;
    TBusyScope busy(Busy);
    GuardedSilent([&] {
        if (DicomMultiViewer1->UpdateAllImageProperty())
            SpreadToAllStudies(sender, [](TDicomImage& source, TDicomImage& target) {
                // Returns from the lambda only: this target keeps its pan and the spread goes on
                // with the next image.
                if (!PanFitsZoom(source, target)) return;
                SetPanX(target, source.PanX);
                SetPanY(target, source.PanY);
            });
        DicomMultiViewer1->RefreshAll();
    });
}

void TClientViewerForm::DicomMultiViewer1CurrentImageTo(TObject* sender, int oldIndex, int newIndex) {
    if (Busy) return;
    // The grids stepped here raise this event again: Busy keeps it from spreading back.
    TBusyScope busy(Busy);
    GuardedSilent([&] {
        TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
        // An old index of -1 means there was no image before, so there is no distance to pass on.
        if (oldIndex == -1 || oldIndex == newIndex || !layout.UpdateAllImageProperty()) return;
        // Grids move by the same distance, not to the same index, so series that start at
        // different positions keep their offset. Going from 4 to 7 gives a step of 3, and a grid
        // at 10 is sent to 13.
        const int step = newIndex - oldIndex;
        for (int i = 0; i < layout.GetViewerCount(); ++i) {
            TDicomMultiViewer* grid = layout.GetViewer(i);
            if (!grid || grid == sender || !HasDatasets(grid)) continue;
            grid->SetCurrentImage(grid->GetCurrentImage() + step);
        }
    });
}

// Measurement labels (their failures reach the default error box) -----------------------------

void TClientViewerForm::DicomMultiViewer1AfterNewDrawObject(TObject* sender, TDicomDrawObject* object) {
    Guarded([&] {
        if (!object) return;
        TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
        // A calibration gets no label in this block; its label and its effect on the image come
        // from AfterObjectSize below. Regions are labelled there too, since their text needs the
        // pane's image.
        if (object->Kind != dkCalibration) {
            if (object->Kind == dkROICircle || object->Kind == dkROIRect) {
                if (TDicomMultiViewer* grid = layout.GetActiveViewer()) grid->SetDrawKind(dkNone);
            } else {
                object->Label = object->GetMeasureText();
            }
        }
        // Drawing ends after one object: the left mouse button and the draw kind go back to none
        // for every kind, calibration included.
        layout.SetLeftMouseInteract(miNone);
        layout.SetDrawKind(dkNone);
    });
    // A new object has just been given its size, so the resize handler finishes its label. It also
    // accepts a null object, so this call needs no test.
    DicomMultiViewer1AfterObjectSize(sender, object);
}

void TClientViewerForm::DicomMultiViewer1AfterObjectSize(TObject* sender, TDicomDrawObject* object) {
    Guarded([&] {
        if (!object) return;
        auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
        switch (object->Kind) {
        case dkCalibration: {
            object->Label = object->GetMeasureText();
            TDicomImage* image = pane ? pane->Image() : nullptr;
            TDicomAttributes* attributes = pane ? pane->GetAttributes() : nullptr;
            // Repainted only when the calibration was taken over, because it can change what other
            // measurements on the image show.
            if (image && attributes && ApplyCalibration(*image, *attributes, *object))
                DicomMultiViewer1->RepaintAll();
            break;
        }
        case dkROICircle:
        case dkROIRect:
            // Without an image there are no pixels to take statistics from, and the label stays as
            // it was.
            if (TDicomImage* image = pane ? pane->Image() : nullptr)
                object->Label = RegionStatisticsLabel(*image, *object);
            break;
        default: object->Label = object->GetMeasureText(); break;
        }
    });
}

void TClientViewerForm::DicomMultiViewer1AfterObjectMove(TObject* sender, TDicomDrawObject* object) {
    Guarded([&] {
        // Only regions are updated: moving one puts other pixels under it, while a length or an
        // angle is the same after a move.
        if (!object || (object->Kind != dkROICircle && object->Kind != dkROIRect)) return;
        auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
        if (TDicomImage* image = pane ? pane->Image() : nullptr) object->Label = RegionStatisticsLabel(*image, *object);
    });
}

// 3D cursor -------------------------------------------------------------------------------

void TClientViewerForm::DicomMultiViewer13DCursorEnd(TObject*) {
    Guarded([this] {
        TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
        for (int i = 0; i < layout.GetViewerCount(); ++i) {
            TDicomMultiViewer* grid = layout.GetViewer(i);
            if (!grid || grid->GetViewCount() == 0) continue;
            TCustomDicomImage& pane = grid->GetActiveView();
            // The position goes back to the origin in each grid's active pane, whichever grid the
            // cursor was dragged in.
            pane.Set3DCursorPos({0, 0});
            pane.Repaint();
        }
    });
}

namespace {

// The pane of a grid that takes the 3D cursor: its active pane, else pane 0, when it shows
// an image.
TCustomDicomImage* CursorTarget(TDicomMultiViewer& grid) {
    if (grid.GetViewCount() == 0) return nullptr;
    if (ShownImage(&grid.GetActiveView())) return &grid.GetActiveView();
    TCustomDicomImage* first = grid.GetView(0);
    return ShownImage(first) ? first : nullptr;
}

std::optional<double> SliceLocation(TDicomAttributes* attributes) {
    TDicomAttribute* location = attributes ? attributes->Find(0x0020, 0x1041) : nullptr;
    // A missing value is reported as such and not as 0, because 0 is a valid Slice Location
    // (0020,1041).
    if (!location || location->GetCount() < 1) return std::nullopt;
    return location->GetAsFloat(0);
}

} // namespace

// Finds, in each other grid, the slice that passes closest to the cursor and marks the matching
// point on it. Each slice of the grid's series is projected as a line on the source image, the
// nearest line picks the slice, and the position T along that line is then used on the source's
// own line in the chosen slice.
void TClientViewerForm::DicomMultiViewer13DCursorMove(TObject* sender, int x, int y) {
    auto* pane = dynamic_cast<TCustomDicomImage*>(sender);
    TDicomImage* source = pane ? pane->Image() : nullptr;
    TDicomAttributes* sourceAttributes = pane ? pane->GetAttributes() : nullptr;
    if (!source || !sourceAttributes || !source->CoordZoom) return;
    TDicomMultiLayoutViewer& layout = *DicomMultiViewer1;
    // Mouse coordinates are turned into image coordinates once, because the projected lines are in
    // the source image's coordinates too.
    const TVector2 point{source->CoordZoom->ScreenToImageX(x, y), source->CoordZoom->ScreenToImageY(x, y)};
    TDicomMultiViewer* active = layout.GetActiveViewer();
    for (int i = 0; i < layout.GetViewerCount(); ++i) {
        TDicomMultiViewer* grid = layout.GetViewer(i);
        if (!grid || grid == active) continue;
        // Each grid gets its own guarded lambda, so a return inside it ends the work for that grid
        // only and the loop goes on with the next.
        GuardedSilent([&] {
            TDicomDatasets* list = grid->DicomDatasets();
            if (!list) return;
            const int first = list->FirstIndexOfSeries(grid->SeriesUID());
            const int last = list->LastIndexOfSeries(grid->SeriesUID());
            // The series is taken as one unbroken run in the table, from its first to its last
            // index. With first 20 and last 49, n is 30, and a best hit of 7 means table index 27.
            if (first < 0 || last < first) return;
            const int n = last - first + 1;
            std::vector<TCursorLineHit> hits;
            hits.reserve(size_t(n));
            for (int k = 0; k < n; ++k) {
                TReferenceLine line;
                TDicomDataset* dataset = list->GetItem(first + k);
                if (!dataset || !dataset->Attributes ||
                    !CalcReferenceLine(*dataset->Attributes, *sourceAttributes, line))
                    line = {};
                // One hit is stored for every slice, with an empty line where none could be worked
                // out, so that position k in hits stays slice k.
                hits.push_back(CursorLineHit(point, line));
            }
            const int best = NearestCursorLine(hits);
            // No slice gave a usable line, so the slices are matched by Slice Location instead.
            // The series stays as it is when the source image has no location.
            if (best < 0) {
                const std::optional<double> location = SliceLocation(sourceAttributes);
                if (!location) return;
                std::vector<std::optional<double>> locations;
                for (int k = 0; k < n; ++k) {
                    TDicomDataset* dataset = list->GetItem(first + k);
                    locations.push_back(SliceLocation(dataset ? dataset->Attributes.get() : nullptr));
                }
                const int k = NearestSliceLocation(*location, locations);
                if (k >= 0 && first + k != grid->GetCurrentImage()) grid->SetCurrentImage(first + k);
                TCustomDicomImage* target = CursorTarget(*grid);
                if (!target) return;
                // There is no line to map the point through here, so the cursor takes the same
                // screen position as in the source pane.
                target->Set3DCursorPos({x, y});
                target->Repaint();
                return;
            }
            // Set only when the slice differs, which spares a needless image change on each small
            // mouse move.
            if (first + best != grid->GetCurrentImage()) grid->SetCurrentImage(first + best);
            TCustomDicomImage* target = CursorTarget(*grid);
            if (!target) return;
            // the cross lands through the mapping of the slice now shown
            target->RenderNow();
            TDicomImage* image = target->Image();
            TReferenceLine line;
            // The arguments are swapped against the search above: now the source slice is
            // projected on the target image, so the line and the point on it are in the target's
            // coordinates. CursorTarget has already made sure that the pane has attributes.
            if (!image || !image->CoordZoom || !CalcReferenceLine(*sourceAttributes, *target->GetAttributes(), line))
                return;
            TVector2 q;
            if (!PointAlongLine(line, hits[size_t(best)].T, q)) return;
            target->Set3DCursorPos({image->CoordZoom->ImageToScreenX(float(q.X)), image->CoordZoom->ImageToScreenY(float(q.Y))});
            target->Repaint();
        });
    }
}

// Series popup ------------------------------------------------------------------------------

void TClientViewerForm::DicomMultiViewer1CustomPopupMenuPopup(TObject* sender) {
    GuardedSilent([&] {
        auto* menu = dynamic_cast<TUiMenu*>(sender);
        if (!menu) return;
        // The menu is filled anew each time it opens, so its entries and tags match the tabs of
        // that moment.
        menu->Items.clear();
        for (const TStudyMenuEntry& study : SeriesMenuEntries(AllStudyTables())) {
            TUiMenuItem& item = menu->Add(FileTextToCaption(study.Caption));
            item.Tag = study.Tag;
            for (const TSeriesMenuEntry& series : study.Series) {
                // Only series entries get a click handler; a study entry just holds its series.
                TUiMenuItem& sub = item.Add(FileTextToCaption(series.Caption),
                                            [this](TObject* s) { SeriesMenuItemClick(s); });
                sub.Tag = series.Tag;
                sub.Hint = series.Hint;
            }
        }
    });
}

void TClientViewerForm::SeriesMenuItemClick(TObject* sender) {
    GuardedSilent([&] {
        auto* item = dynamic_cast<TUiMenuItem*>(sender);
        TImageListForm* list = FApp.ImageList();
        if (!item || !list) return;
        // The tag is the tab index and the hint carries the Series Instance UID, so neither can be
        // changed for display without breaking this lookup.
        TDicomDatasets* table = TableOf(list->Tab(item->Tag));
        TDicomMultiViewer* grid = DicomMultiViewer1->GetActiveViewer();
        if (!table || !grid) return;
        grid->SetDicomDatasets(table);
        grid->SetSeriesUID(item->Hint);
        grid->SetCurrentImage(table->FirstIndexOfSeries(item->Hint));
        grid->Update();
        item->Checked = !item->Checked;
    });
}

// Study window services --------------------------------------------------------------------

bool TClientViewerForm::HasStudy(const TImageTab& tab) {
    // Compared by address, so the tab must be the same object and not one with equal content.
    return std::find(FStudies.begin(), FStudies.end(), &tab) != FStudies.end();
}

// Only drops the window's pointer: the tab and its table are left alone. A tab that is not listed
// changes nothing.
void TClientViewerForm::DeleteStudy(const TImageTab& tab) {
    FStudies.erase(std::remove(FStudies.begin(), FStudies.end(), &tab), FStudies.end());
}

void TClientViewerForm::Close() {
    // Inside an MDI area the sub-window has to be closed, or its empty frame would stay behind. Qt
    // then asks this widget to close too, so closeEvent still has its say.
    if (auto* window = qobject_cast<QMdiSubWindow*>(parentWidget()))
        window->close();
    else
        close();
}

void StudyWindowCloseQuery(TAppServices& app, TClientViewerForm& window) {
    // While the program is shutting down the studies are left alone here, and the window's
    // destructor frees its tables.
    if (!app.Destroying()) {
        GuardedSilent([&] {
            TImageListForm* list = app.ImageList();
            while (!window.FStudies.empty()) {
                TImageTab* tab = window.FStudies.back();
                // As in ClearStudies, the table is read before the tab is removed and freed after,
                // so no tab is left pointing at a freed table.
                TDicomDatasets* table = TableOf(tab);
                window.FStudies.pop_back();
                if (list) list->RemoveStudy(tab);
                // Has a guard of its own, so a failure with one table does not stop the remaining
                // studies from being removed.
                if (table) GuardedSilent([&] { window.FreeTable(table); });
            }
            // The image list is shared by the study windows, so it is hidden only when no other
            // window has a tab left in it either.
            if (list && list->TabCount() == 0) {
                list->hide();
                app.HideFusionWindow();
                app.HideScreenLayoutWindow();
            }
        });
    }
    app.RefreshSeriesSync();
}

} // namespace vistrel
