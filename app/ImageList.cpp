#include "app/ImageList.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QHideEvent>
#include <QTimer>
#include <QWindow>
#include <QShowEvent>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/core/ImageListPlacement.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/UiGuard.h"
#include "dicom/view/qt/DCMMultiImageWidget.h"
#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {
constexpr int StandardWidth = 573;
constexpr int StandardHeight = 155;
// after a show, how often and how long the window manager's framing is looked at
constexpr int PlacementLookMs = 25;
constexpr int PlacementSettleMs = 2000;
} // namespace

TDCMMultiImage& TImageTab::Strip() const { return Thumbnails->Strip(); }

TImageListForm::TImageListForm(TAppServices& services, QWidget* parent)
    // above its owner only (transient): the dialogs and message boxes come above it
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      PageControl1(new QTabWidget(this)),
      PopupMenu1(new QMenu(this)),
      Services(services) {
    setObjectName("ImageListForm");
    setWindowTitle(UiTextToQString("Lista de imagens"));
    resize(StandardWidth, StandardHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(PageControl1);
    PageControl1->setObjectName("PageControl1");
    PopupMenu1->setObjectName("PopupMenu1");
    SeriesList1 = PopupMenu1->addAction(UiTextToQString("Exibir por série"));
    SeriesList1->setObjectName("SeriesList1");
    SeriesList1->setCheckable(true);
    SeriesList1->setChecked(true);
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName("N1");
    itemPadrao = PopupMenu1->addAction(UiTextToQString("Tamanho padrão"));
    itemPadrao->setObjectName("itemPadrao");
    // The action has toggled its check mark when triggered fires.
    connect(SeriesList1, &QAction::triggered, this, GuardedSlot([this] { ApplySeriesMode(); }));
    connect(itemPadrao, &QAction::triggered, this, GuardedSlot([this] { itemPadraoClick(); }));
    connect(PopupMenu1, &QMenu::aboutToShow, this, GuardedSlot([this] { PopupMenu1Popup(); }));
    FSettle = new QTimer(this);
    FSettle->setInterval(PlacementLookMs);
    connect(FSettle, &QTimer::timeout, this, GuardedSlot([this] { SettlePlacement(); }));
}

TImageListForm::~TImageListForm() = default;

TImageTab* TImageListForm::Tab(int index) const {
    return index >= 0 && index < TabCount() ? FTabs[size_t(index)].get() : nullptr;
}

TImageTab* TImageListForm::AddStudy(TDicomDatasets* table) {
    if (!table || table->GetCount() < 1) return nullptr;
    auto tab = std::make_unique<TImageTab>();
    tab->Sheet = new QWidget(PageControl1);
    tab->Thumbnails = new TDCMMultiImageWidget(tab->Sheet);
    auto* layout = new QVBoxLayout(tab->Sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tab->Thumbnails);

    std::string caption;
    TDicomDataset* first = table->GetItem(0);
    if (first && first->Attributes) {
        TDicomAttributes& a = *first->Attributes;
        caption = Format("%s %s %s:%s", {a.GetString(0x0008, 0x0020), a.GetString(0x0010, 0x0020),
                                         a.GetString(0x0008, 0x0060), a.GetString(0x0010, 0x0010)});
    } else {
        caption = Format("%s %s %s:%s", {"", "", "", ""});
    }

    TDCMMultiImage& strip = tab->Strip();
    strip.Color = clBlack32;
    strip.SetViewGridMode(vgmSeriesGrid);
    strip.SetDicomDatasets(table);
    strip.DragEnabled = true;
    strip.ShowSeriesDescription = true;
    tab->Thumbnails->setContextMenuPolicy(Qt::CustomContextMenu);
    QWidget* widget = tab->Thumbnails;
    connect(widget, &QWidget::customContextMenuRequested, this,
            [this, widget](const QPoint& pos) noexcept {
                Guarded([&] { PopupMenu1->popup(widget->mapToGlobal(pos)); });
            });

    // The caption is a file text: no character of it becomes a mnemonic.
    PageControl1->addTab(tab->Sheet, FileTextToQCaption(caption));
    FTabs.push_back(std::move(tab));
    PageControl1->setCurrentIndex(TabCount() - 1);
    strip.Invalidate();
    return FTabs.back().get();
}

void TImageListForm::RefreshTabs() {
    for (const auto& tab : FTabs) {
        tab->Strip().RebuildItems();
        // a strip whose cells show what they showed is not painted again
        tab->Strip().InvalidateChangedCells();
    }
}

void TImageListForm::FormClose() { Services.UncheckImageList(); }

void TImageListForm::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TImageListForm::PlaceClearOfToolbars() {
    TRect window, work;
    if (!Services.MainWindowAreas(window, work)) return;
    const QRect frame = frameGeometry();
    const TPoint at = ImageListPosition(
        {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()}, window, work);
    if (at.X != frame.left() || at.Y != frame.top()) move(at.X, at.Y);
}

void TImageListForm::SetOwnerWindow(QWidget* owner) { FOwner = owner; }

void TImageListForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Guarded([this] {
        // before the window manager maps it: kept above the owner, not above every window
        if (FOwner && windowHandle() && FOwner->window()->windowHandle())
            windowHandle()->setTransientParent(FOwner->window()->windowHandle());
        PlaceClearOfToolbars();
        // A window manager frames a window only once it is mapped; the frame, first known
        // then, may reach over the toolbars again: looked at until it is known.
        FShownAt.start();
        FSettle->start();
        Services.SetImageListChecked(true);
    });
}

void TImageListForm::SettlePlacement() {
    // a minimised list is the user's choice: left where it is
    if (!isVisible() || isMinimized()) {
        FSettle->stop();
        return;
    }
    PlaceClearOfToolbars();
    if (frameGeometry() != geometry() || FShownAt.elapsed() > PlacementSettleMs) FSettle->stop();
}

void TImageListForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    FSettle->stop();
    // a window minimised or on another desktop is still shown
    if (!event->spontaneous()) Guarded([this] { Services.SetImageListChecked(false); });
}

void TImageListForm::SeriesList1Click() { SeriesList1->trigger(); }

void TImageListForm::ApplySeriesMode() {
    TImageTab* tab = Tab(PageControl1->currentIndex());
    if (!tab) return;
    tab->Strip().SetViewGridMode(SeriesList1->isChecked() ? vgmSeriesGrid : vgmStandardGrid);
    tab->Strip().Invalidate();
}

void TImageListForm::PopupMenu1Popup() {
    if (TImageTab* tab = Tab(PageControl1->currentIndex()))
        SeriesList1->setChecked(tab->Strip().ViewGridMode() == vgmSeriesGrid);
}

void TImageListForm::itemPadraoClick() {
    if (width() != StandardWidth || height() != StandardHeight) resize(StandardWidth, StandardHeight);
}

void TImageListForm::RemoveStudy(TImageTab* tab) {
    auto it = std::find_if(FTabs.begin(), FTabs.end(), [&](const auto& t) { return t.get() == tab; });
    if (it == FTabs.end()) return;
    std::unique_ptr<TImageTab> going = std::move(*it);
    FTabs.erase(it);
    delete going->Sheet;  // and the strip on it
}

void TImageListForm::Clear1Click() {
    const int index = PageControl1->currentIndex();
    if (index < 0 || index >= TabCount()) return;
    // Kept until the study windows have let it go.
    std::unique_ptr<TImageTab> tab = std::move(FTabs[size_t(index)]);
    FTabs.erase(FTabs.begin() + index);
    if (FTabs.empty()) hide();

    TDicomDatasets* table = tab->Strip().DicomDatasets();
    delete tab->Sheet;  // and the strip on it
    tab->Sheet = nullptr;
    tab->Thumbnails = nullptr;
    // Its owner frees it: grids and panes still showing it are told, its loaders stop.
    if (table) Services.FreeStudyTable(*table);

    std::vector<TStudyWindowServices*> windows;
    for (int i = 0; i < Services.StudyWindowCount(); ++i)
        if (TStudyWindowServices* w = Services.StudyWindow(i)) windows.push_back(w);
    for (TStudyWindowServices* w : windows) {
        if (!w->HasStudy(*tab)) continue;
        w->DeleteStudy(*tab);
        w->DistributeSeries();
        if (w->SeriesCount() < 1) w->Close();
    }
    Services.RefreshSeriesSync();
}

} // namespace vistrel
