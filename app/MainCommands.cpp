/*
 * Turns clicks on menu items and toolbar buttons into handler calls, and resolves the active study
 * window for those handlers. AddItem and AddButton wrap each click in the same sequence: Qt's
 * toggle is undone, the handler runs, and the resulting marks are remembered. Menu items and
 * buttons that show the same state are updated together by setters, which skip actions that do not
 * exist yet. Handlers reach their target through the chain Window, Layout, Grid, Pane, where a
 * null at one step makes the later ones null too.
 */
#include "app/MainCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>

#include "app/ClientViewerForm.h"
#include "app/ImageList.h"
#include "app/ToolbarFlow.h"
#include "app/core/CommandSync.h"
#include "dicom/view/DCMMultiImage.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

// The array size is repeated in the class declaration, so adding a button means changing both; a
// list shorter than its size would end in zeros.
const int TMainCommands::ToolButtonNumbers[38] = {3,  7,  5,  9,  8,  10, 11, 51, 13, 14, 15, 18, 17,
                                                  19, 24, 25, 26, 27, 28, 31, 56, 29, 50, 30, 12, 32,
                                                  33, 49, 69, 34, 35, 36, 37, 38, 39, 40, 43, 48};
// The same numbers as above without 3, in ascending rather than toolbar order.
const int TMainCommands::StudyButtonNumbers[37] = {5,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19,
                                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                                   37, 38, 39, 40, 43, 48, 49, 50, 51, 56, 69};

// The last checked action of each exclusive group, so that a click whose handler does
// nothing can be undone.
class TMainCommands::TChecks {
public:
    void Remember(QAction* action) {
        if (QActionGroup* group = action->actionGroup()) last_[group] = group->checkedAction();
    }
    // Puts the marks back as they were before Qt's own toggle of this click.
    void Undo(QAction* action) {
        // Qt toggles only checkable actions, so for others there is nothing to put back.
        if (!action->isCheckable()) return;
        if (QActionGroup* group = action->actionGroup()) {
            // With A remembered, a click on B makes Qt check B and uncheck A; checking A again
            // makes the group drop B. A grouped mark set without Remember is unknown here, and the
            // next click would replace it with the older one.
            QAction* before = last_.count(group) ? last_[group] : nullptr;
            if (before) {
                before->setChecked(true);
            } else if (QAction* now = group->checkedAction()) {
                // Nothing was checked at the last Remember, so the group returns to having no
                // mark.
                now->setChecked(false);
            }
        } else {
            // Outside a group Qt flipped the mark exactly once, so a second flip restores it: off
            // became on, and is off again when the handler starts.
            action->setChecked(!action->isChecked());
        }
    }

private:
    std::map<QActionGroup*, QAction*> last_;
};

TMainCommands::TMainCommands(TMainCommandsHost& host) : host_(host), checks_(std::make_unique<TChecks>()) {
    CursorSource = [] { return QCursor::pos(); };
}

// Defined here because TChecks is complete only in this source file, and the unique_ptr needs the
// full type to delete it.
TMainCommands::~TMainCommands() = default;

// An action without data also gives 0, so tag 0 cannot be told apart from no tag.
int TMainCommands::TagOf(const QAction* action) { return action ? action->data().toInt() : 0; }

// --- Building --------------------------------------------------------------------------

QAction* TMainCommands::AddItem(QMenu& menu, const char* caption, int tag, std::function<void(QAction*)> handler,
                                bool checkable) {
    QAction* action = menu.addAction(UiTextToQString(caption));
    action->setData(tag);
    action->setCheckable(checkable);
    // an item without a handler keeps its check mark when clicked
    QObject::connect(action, &QAction::triggered, action, [this, action, handler = std::move(handler)] {
        // setChecked emits toggled but not triggered, so restoring marks does not enter this slot
        // again.
        checks_->Undo(action);
        if (handler) Guarded([&] { handler(action); });
        // Last, so that the marks the handler has set become the ones the next click goes back to.
        checks_->Remember(action);
    });
    return action;
}

QAction* TMainCommands::AddButton(int number, const char* caption, const char* hint, int tag,
                                  std::function<void(QAction*)> handler, bool checkable) {
    // TBToolbar1 and flow_ must exist before the first button is added. Unlike AddItem, a handler
    // is required here.
    auto* action = new QAction(UiTextToQString(caption), TBToolbar1);
    action->setObjectName(QStringLiteral("ToolButton%1").arg(number));
    action->setToolTip(UiTextToQString(hint ? hint : caption));
    action->setStatusTip(UiTextToQString(hint ? hint : caption));
    action->setData(tag);
    action->setCheckable(checkable);
    QObject::connect(action, &QAction::triggered, action, [this, action, handler = std::move(handler)] {
        checks_->Undo(action);
        Guarded([&] { handler(action); });
        checks_->Remember(action);
    });
    buttons_[number] = action;
    buttonOrder_.push_back(action);
    flow_->AddButton(action);
    return action;
}

void TMainCommands::Build() {
    BuildMenus();
    BuildToolbar();
    Timer1 = new QTimer(&host_.Frame());
    Timer1->setInterval(100);
    // The timer belongs to the frame while the slot holds a bare this, so the commands must
    // outlive the timer.
    QObject::connect(Timer1, &QTimer::timeout, Timer1, [this] { GuardedSilent([this] { Timer1Timer(); }); });
    Timer1->start();
}

QAction* TMainCommands::ToolButton(int number) const {
    auto it = buttons_.find(number);
    return it == buttons_.end() ? nullptr : it->second;
}

// For marks set by code in a group: remembering them keeps the next click's Undo from bringing
// back the previous one.
void TMainCommands::Check(QAction* action, bool checked) {
    action->setChecked(checked);
    checks_->Remember(action);
}

// --- What the main window uses ---------------------------------------------------------

void TMainCommands::ClearLutMenu() {
    // QMenu::clear deletes the actions the menu owns, and their click connections go with them.
    if (PaletaLUT1) PaletaLUT1->clear();
}

void TMainCommands::AddLutItem(const std::string& caption) {
    if (!PaletaLUT1) return;
    QAction* action = PaletaLUT1->addAction(UiTextToQString(caption));
    QObject::connect(action, &QAction::triggered, action, [this, action] { Guarded([&] { LutItemClick(action); }); });
}

TReferenceLineMode TMainCommands::ReferenceLineMode() const {
    // The first checked item wins; with none checked, or before the menus exist, the lines count
    // as hidden.
    if (ShowAllReferenceLines1 && ShowAllReferenceLines1->isChecked()) return rlmAll;
    if (ShowCurrentReferenceLine1 && ShowCurrentReferenceLine1->isChecked()) return rlmCurrent;
    if (ShowFirstLastReferenceLines1 && ShowFirstLastReferenceLines1->isChecked()) return rlmFirstAndLast;
    return rlmHide;
}

bool TMainCommands::AutoSeriesSync() const {
    return AutoSeriesSynchronization1 && AutoSeriesSynchronization1->isChecked();
}

// Labels count as shown until the menu item exists.
bool TMainCommands::ShowLabelsChecked() const { return !ShowInformationLabels1 || ShowInformationLabels1->isChecked(); }

void TMainCommands::SetShowLabelsChecked(bool checked) {
    if (ShowInformationLabels1) ShowInformationLabels1->setChecked(checked);
    if (QAction* b = ToolButton(51)) b->setChecked(checked);
}

void TMainCommands::SetCineButtonDown(bool down) {
    if (Start1) Start1->setChecked(down);
    if (QAction* b = ToolButton(14)) b->setChecked(down);
}

void TMainCommands::UncheckImageList() { SetImageListChecked(false); }

// Changes marks only: setChecked does not emit triggered, so no click handler runs when the
// window's own showing or hiding is reported here.
void TMainCommands::SetImageListChecked(bool checked) {
    if (Imageliistform1) Imageliistform1->setChecked(checked);
    if (QAction* b = ToolButton(48)) b->setChecked(checked);
}

void TMainCommands::CheckStackOrder(int tag) {
    for (QAction* a : {ImageNumber1, SliceLocation1, SliceLocationInverse1, AcquisitionTime1, ImageTime1})
        if (a && TagOf(a) == tag) Check(a, true);
    // Stored even when the items do not exist yet.
    FStackOrder = tag;
}

// --- Shared terms ----------------------------------------------------------------------

TClientViewerForm* TMainCommands::Window() { return host_.ActiveStudyWindow(); }

TDicomMultiLayoutViewer* TMainCommands::Layout() {
    TClientViewerForm* window = Window();
    return window ? window->DicomMultiViewer1 : nullptr;
}

TDicomMultiViewer* TMainCommands::Grid() {
    TDicomMultiLayoutViewer* layout = Layout();
    return layout ? layout->GetActiveViewer() : nullptr;
}

TCustomDicomImage* TMainCommands::Pane() {
    TDicomMultiViewer* grid = Grid();
    // The count is tested first because GetActiveView returns a reference and cannot report a
    // missing pane.
    return grid && grid->GetViewCount() > 0 ? &grid->GetActiveView() : nullptr;
}

bool TMainCommands::G1() { return Layout() != nullptr; }
// G1 has shown that a window exists, so Window() can be used without a test.
bool TMainCommands::G2() { return G1() && Window()->SeriesCount() > 0; }
bool TMainCommands::G3() {
    if (!G2()) return false;
    TCustomDicomImage* pane = Pane();
    // A grid without a pane passes, as no cine can be running in it.
    return !pane || !pane->IsCineRunning();
}

bool TMainCommands::SyncOn() {
    TDicomMultiLayoutViewer* layout = Layout();
    return layout && layout->UpdateAllImageProperty();
}

TDicomMultiLayoutViewer& TMainCommands::ActiveLayoutViewer() {
    TDicomMultiLayoutViewer* layout = Layout();
    if (!layout) throw Exception("Nenhuma imagem aberta.");
    return *layout;
}

TDicomMultiViewer& TMainCommands::ActiveViewer() {
    TDicomMultiLayoutViewer* layout = Layout();
    if (!layout) throw Exception("Nenhuma imagem aberta");
    TDicomMultiViewer* grid = layout->GetActiveViewer();
    // Also raised when a window is open but its layout has no active grid.
    if (!grid) throw Exception("Nenhuma imagem aberta");
    return *grid;
}

// In tab order. The pointers are borrowed, and closing a study frees its table, so the list should
// not be kept beyond the current command.
std::vector<TDicomDatasets*> TMainCommands::AllStudies() const {
    std::vector<TDicomDatasets*> studies;
    if (TImageListForm* list = host_.ImageList())
        for (int i = 0; i < list->TabCount(); ++i)
            if (TImageTab* tab = list->Tab(i); tab && tab->Thumbnails)
                if (TDicomDatasets* table = tab->Strip().DicomDatasets()) studies.push_back(table);
    return studies;
}

// Call only with an active study window, since the repaint at the end uses Layout() directly.
// Without an active grid the series passed to SyncTargets is empty.
void TMainCommands::ForSyncTargets(const std::function<void(TDicomImage&)>& fn) {
    TDicomMultiViewer* grid = Grid();
    const std::string series = grid ? grid->SeriesUID() : std::string();
    for (TDicomImage* image : SyncTargets(AllStudies(), SyncOn(), AutoSeriesSync(), series)) fn(*image);
    Layout()->RepaintAll();
}

} // namespace vistrel
