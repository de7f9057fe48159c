// TMainCommands: the dialogs and windows the commands open (study information, screen
// layout, calibration, DICOM dump, image list, histogram, fusion), the MDI windows' order,
// the exit and the Help menu.
#include "app/MainCommands.h"

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSpinBox>
#include <QStyle>

#include <algorithm>
#include <vector>

#include "app/ClientViewerForm.h"
#include "app/DicomDump.h"
#include "app/ImageList.h"
#include "app/ScreenLayout.h"
#include "app/SplashScreen.h"
#include "app/StudyInfoView.h"
#include "app/core/CommandCalibration.h"
#include "app/core/MakerSettings.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DicomMultiLayoutViewer.h"

namespace vistrel {

// --- Windows and dialogs ---------------------------------------------------------------

void TMainCommands::ShowStudyInformation1Click() {
    if (!G2()) return;
    TDicomDatasets* list = Window()->ActiveDatasets();
    if (!list) return;
    TShowStudyInfoForm dialog(&host_.Frame());
    FillFromDatasets(dialog, *list);
    Ui().ShowModal(dialog);
}

void TMainCommands::ScreenLayout1Click() {
    if (!G2()) return;
    auto* layout = dynamic_cast<TScreenLayoutForm*>(host_.ScreenLayoutForm());
    TDicomMultiViewer* grid = Grid();
    if (!layout) return;
    if (grid) {
        layout->SpinEdit3->setValue(grid->Rows());
        layout->SpinEdit4->setValue(grid->Columns());
    }
    layout->show();
    layout->raise();
}

void TMainCommands::ToolButton31Click() {
    if (!G2()) return;
    TCustomDicomImage* pane = Pane();
    if (pane) CalibrateMeasurement(*pane, *Grid());
}

void TMainCommands::DICOMDump1Click() {
    if (!G1()) return;
    TCustomDicomImage* pane = Pane();
    if (!pane || !pane->Image()) return;
    ShowDicomDump(*pane->GetAttributes(), &host_.Frame());
}

void TMainCommands::Imageliistform1Click() {
    if (!G2()) return;
    const bool show = !Imageliistform1->isChecked();
    Imageliistform1->setChecked(show);
    ToolButton(48)->setChecked(show);
    if (TImageListForm* list = host_.ImageList()) list->setVisible(show);
}

void TMainCommands::ToolButton1Click() {
    if (TImageListForm* list = host_.ImageList()) list->hide();
}

void TMainCommands::Hisgram1Click() {
    if (!G1()) return;
    Hisgram1->setChecked(!Hisgram1->isChecked());
    Window()->ShowHistogram(Hisgram1->isChecked());
}

void TMainCommands::itemFusaoClick() {
    TCustomDicomImage* pane = Pane();
    TDicomImage* image = pane ? pane->Image() : nullptr;
    if (image && image->GetFrameCount() <= 1)
        if (QWidget* fusion = host_.FusionForm()) fusion->show();
}

// --- The Windows and Help menus, the exit ----------------------------------------------

void CascadeUsably(QMdiArea& area) {
    // Qt's cascade sizes a window by its size hint, a bare title bar for a maximised study
    // window: each gets the area less the steps of the ones behind it, at least half of it
    const QList<QMdiSubWindow*> windows = area.subWindowList(QMdiArea::StackingOrder);
    std::vector<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : windows)
        if (w->isVisible() && !w->isMinimized()) shown.push_back(w);
    if (shown.empty()) return;
    const QRect room = area.viewport()->rect();
    const int step = std::max(1, shown.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, shown.front()));
    const int n = int(shown.size());
    const int w = std::max(room.width() / 2, room.width() - (n - 1) * step);
    const int h = std::max(room.height() / 2, room.height() - (n - 1) * step);
    // the steps start again at the corner when the windows would leave the area
    const int lanes = std::max(1, std::min((room.width() - w) / step, (room.height() - h) / step) + 1);
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* window = shown[size_t(i)];
        if (window->isMaximized()) window->showNormal();
        const int at = (i % lanes) * step;
        window->setGeometry(room.left() + at, room.top() + at, w, h);
        window->raise();
    }
    area.setActiveSubWindow(shown.back());
}

void TMainCommands::Cascata1Click() {
    if (QMdiArea* area = host_.FrameMdiArea()) CascadeUsably(*area);
}

void TMainCommands::tulo1Click() {
    if (QMdiArea* area = host_.FrameMdiArea()) area->tileSubWindows();
}

void TMainCommands::itemSairClick() { host_.Frame().close(); }

namespace {

void OpenURL(std::string_view address) {
    if (!Ui().OpenUrl(std::string(address))) Ui().ShowInformation("Endereço URL não encontrado.");
}

} // namespace

void TMainCommands::itemQuelbyClick() { OpenURL(AccreditationWebAddress); }
void TMainCommands::itemCorvatekClick() { OpenURL(MakerWebAddress); }
void TMainCommands::Sobre1Click() { ShowAboutBox(&host_.Frame()); }

} // namespace vistrel
