/*
 * Runs the main window: it builds the MDI area, status bar and commands, opens folders and single
 * files into study windows, and ends the loads. A folder becomes a study table and a loader held
 * in loaders_. The loader hands its datasets to DatasetLoaded, which inserts the accepted ones in
 * instance order; its end passes through LoaderTerminate and a deferred ReapLoaders. Study windows
 * are looked up in MdiArea, leaving out those marked vistrelClosing. Loaders must stop before the
 * tables they fill are freed, which sets the order of the shutdown code.
 */
#include "app/Form1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/ClientViewerForm.h"
#include "app/ImageList.h"
#include "app/MainCommands.h"
#include "app/MyHintWindow.h"
#include "app/PlmFolderDialog.h"
#include "app/QtLoaderBridge.h"
#include "app/RepaintPacer.h"
#include "app/WorkingDialog.h"
#include "app/core/CbShellFolder.h"
#include "app/core/DecodeMessageQueue.h"
#include "app/core/DiskInfo.h"
#include "app/core/FileAssociation.h"
#include "app/core/MainStatus.h"
#include "app/core/MakerSettings.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_SortOrder.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/DicomMultiViewer.h"
#include "dicom/view/UiGuard.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

QString Utf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The MDI area with our picture at the bottom right of its background.
class TMdiWallpaperArea : public QMdiArea {
public:
    explicit TMdiWallpaperArea(QWidget* parent) : QMdiArea(parent), picture_(":/splash/logo.jpg") {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QMdiArea::paintEvent(event);
        if (picture_.isNull()) return;
        QPainter painter(viewport());
        const QRect area = viewport()->rect();
        // QRect::right() is left + width - 1, and the + 1 makes up for that, so the gap is exactly
        // 8 pixels. In an area 1000 wide a picture of 200 starts at 999 - 200 - 8 + 1 = 792 and
        // ends at 992.
        painter.drawImage(area.right() - picture_.width() - 8 + 1, area.bottom() - picture_.height() - 8 + 1,
                          picture_);
    }

private:
    QImage picture_;
};

// A Windows colour 0x00BBGGRR.
QColor WindowsColor(uint32_t color) { return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)); }

void SetPaneColors(QLabel* pane, const QColor& fill) {
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, fill);
    palette.setColor(QPalette::WindowText, Qt::black);
    pane->setPalette(palette);
}

// "Text|pattern|Text|pattern" as Qt's name filters "Text (pattern)"; the text already
// names its pattern in our filters, so it is kept as it is.
QString QtNameFilters(const std::string& filter) {
    QStringList parts = Utf8(filter).split('|');
    QStringList filters;
    // Takes the parts in pairs, and a last part without a partner is dropped. "Dicom
    // (*.dcm)|*.dcm" gives "Dicom (*.dcm)", and "Dicom|*.dcm" gives the same text with the pattern
    // added.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        if (!text.contains('(')) text += " (" + parts[i + 1] + ")";
        filters << text;
    }
    return filters.join(";;");
}

// The work bitmap takes the pixel format of the first image (one QPainter can draw on).
QImage::Format WorkFormat(const QList<QImage>& images) {
    if (images.isEmpty()) return QImage::Format_ARGB32;
    switch (const QImage::Format format = images.front().format()) {
    case QImage::Format_Invalid:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
        return QImage::Format_ARGB32;
    default:
        return format;
    }
}

QImage StretchCopy(const QImage& source, int size, QImage::Format format) {
    QImage work(size, size, format);
    work.fill(Qt::transparent);
    QPainter painter(&work);
    painter.drawImage(QRect(0, 0, size, size), source);
    return work;
}

} // namespace

// Clears the form's table pointer when the table goes.
class TForm1::TCurrentTableWatch : public TDicomDatasetsObserver {
public:
    explicit TCurrentTableWatch(TForm1& form) : form_(form) {}
    void DatasetsDestroying(TDicomDatasets& list) override {
        // Sets the pointer directly: SetCurrentTable would call RemoveObserver on a table that is
        // in the middle of its destruction. Other tables may go without touching the current one.
        if (form_.currentTable_ == &list) form_.currentTable_ = nullptr;
    }
    void DatasetsChanged(TDicomDatasets&) override {}

private:
    TForm1& form_;
};

void SoundBeep() { Ui().SoundBeep(); }

bool AskYesNo(const std::string& text) { return Ui().AskYesNo(text); }

void ShowInformation(const std::string& text) { Ui().ShowInformation(text); }

void OpenURL(const std::string& address) {
    // the services tell only whether something opened it
    if (!Ui().OpenUrl(address)) ShowInformation(OpenUrlErrorText(2));
}

int TOpenFileDialog::ExecDialog() {
    QFileDialog dialog(Parent, Utf8(Title));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QtNameFilters(Filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        ModalResult = mrCancel;
        return ModalResult;
    }
    // The file system's own encoding is wanted here, since the name goes on as plain bytes to the
    // reader and not to a widget.
    const QByteArray name = QFile::encodeName(dialog.selectedFiles().front());
    FileName.assign(name.constData(), size_t(name.size()));
    ModalResult = mrOk;
    return ModalResult;
}

TResourceStatusPane::TResourceStatusPane(QWidget* parent)
    : QWidget(parent), SystemLabel(new QLabel(Utf8("Sistema"), this)), MemoryBar(new QProgressBar(this)),
      RefreshTimer(new QTimer(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(SystemLabel);
    layout->addWidget(MemoryBar);
    MemoryBar->setRange(0, 100);
    MemoryBar->setValue(0);
    MemoryBar->setFormat(Utf8("Memória Livre %p%"));
    MemoryBar->setTextVisible(true);
    MemoryBar->setFixedWidth(140);
    RefreshTimer->setInterval(2000);
    connect(RefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
    RefreshTimer->start();
    // The first reading is made at once; the timer alone would leave the bar at 0 for its first
    // two seconds.
    Refresh();
}

void TResourceStatusPane::Refresh() {
    // Without a reading the bar keeps the value it last had.
    if (auto percent = FreeMemoryPercentOfFile(MemInfoFile)) MemoryBar->setValue(*percent);
}

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), bridge_(std::make_unique<TQtLoaderBridge>()),
      currentWatch_(std::make_unique<TCurrentTableWatch>(*this)) {
    // Called in FormShow and not here, so a source set between construction and the first show
    // still takes effect.
    ProgramFolderSource = [] { return GetProgramFolder(); };
    setWindowTitle(Utf8("Vistrel - ") + Utf8(DefaultWebHost));
    resize(FormClientWidth, FormClientHeight);

    MdiArea = new TMdiWallpaperArea(this);
    MdiArea->setObjectName("MdiArea");
    setCentralWidget(MdiArea);

    StatusBar2 = new QStatusBar(this);
    setStatusBar(StatusBar2);
    RzStatusPaneMsg = new QLabel(StatusBar2);
    RzStatusPaneCount = new QLabel(Utf8("0/0"), StatusBar2);
    RzStatusPaneCount->setFixedWidth(139);
    RzStatusPaneCount->setAlignment(Qt::AlignCenter);
    QFont bold = RzStatusPaneCount->font();
    bold.setBold(true);
    RzStatusPaneCount->setFont(bold);
    RzGlyphStatusHoje = new QLabel(StatusBar2);
    RzGlyphStatusHoje->setToolTip(Utf8("Data atual"));
    RzGlyphStatus2 = new QLabel(StatusBar2);
    RzGlyphStatus2->setFixedWidth(20);
    RzGlyphStatus1 = new QLabel(StatusBar2);
    RzGlyphStatus1->setFixedWidth(20);
    RzProgressBar = new QProgressBar(StatusBar2);
    RzProgressBar->setFixedWidth(100);
    RzProgressBar->setRange(0, 100);
    RzProgressBar->setValue(0);
    RzProgressBar->setToolTip(Utf8("Espaço livre em disco"));
    RzResourceStatus = new TResourceStatusPane(StatusBar2);
    // permanent panes: a status tip never hides them
    StatusBar2->addPermanentWidget(RzStatusPaneMsg, 1);
    StatusBar2->addPermanentWidget(RzStatusPaneCount);
    StatusBar2->addPermanentWidget(RzGlyphStatusHoje);
    StatusBar2->addPermanentWidget(RzGlyphStatus2);
    StatusBar2->addPermanentWidget(RzGlyphStatus1);
    StatusBar2->addPermanentWidget(RzProgressBar);
    StatusBar2->addPermanentWidget(RzResourceStatus);

    // The commands get the form by reference and are built once its area and panes exist.
    // FormCreate uses them, so it runs at the end of the constructor.
    commands_ = std::make_unique<TMainCommands>(*this);
    commands_->Build();
    // the cine item shows the cine of the pane that is now active
    connect(MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        // The connection lasts until the QObject base goes, so the signal can still come while the
        // destructor deletes the study windows.
        if (destroying_ || !MdiArea) return;
        GuardedSilent([this] {
            TCustomDicomImage* pane = ActivePane();
            SetCineButtonDown(pane && pane->IsCineRunning());
        });
    });
    // decoding boxes wait for the hand-overs of the loads of this window
    DecodeMessages().LoadRunning = [this] { return LoaderCount() > 0; };
    // each hand-over lets the events run; the windows repaint once a frame meanwhile
    pacer_ = std::make_unique<TRepaintPacer>([this] { return !destroying_ && LoaderCount() > 0; });
    pacer_->Pace(*this);
    FormCreate();
}

TForm1::~TForm1() {
    // Set first, because the activation slot, the pacer's test and RefreshSeriesSync look at it
    // and then leave the half-destroyed form alone.
    destroying_ = true;
    pacer_.reset();
    DecodeMessages().Clear();
    // The callback captured this form and must not outlive it.
    DecodeMessages().LoadRunning = nullptr;
    StopAllLoaders();
    // Takes the watch off the table while both still exist; the tables go with the study windows
    // below, the watch with the members.
    SetCurrentTable(nullptr);
    // the study windows go while the services they refer to are still whole
    std::unique_ptr<QWidget> area(takeCentralWidget());
    // Cleared before the delete, so StudyWindows, SubWindowOf and ActiveStudyWindow answer with
    // nothing when they are called while the study windows are being destroyed.
    MdiArea = nullptr;
    area.reset();
}

TMainThreadRunner& TForm1::Runner() { return *bridge_; }

void TForm1::FormCreate() {
    // A reference to shared settings, so number texts elsewhere follow it too: 1234.5 is written
    // with "." between thousands and "," before the decimals.
    TFormatSettings& settings = FormatSettings();
    settings.ShortDateFormat = "dd/mm/yyyy";
    settings.ThousandSeparator = '.';
    settings.DecimalSeparator = ',';
    settings.CurrencyDecimals = 2;

    FFileCount = 0;
    FLoadedCount = 0;
    FFileList.clear();

    GuardedSilent([] { RegisterFileAssociation("dcm", GetProgramFile()); });

    setWindowState(windowState() | Qt::WindowMaximized);

    TWorkingDialog busy("Carregando as configurações...");
    FSmallImages.clear();
    FLargeImages.clear();
    const QImage::Format format = WorkFormat(ImageList1);
    for (const QImage& image : ImageList1) {
        // Both lists get one entry per source image in the same order, so one index picks the same
        // picture in ImageList1 and in either copy. The picture is stretched to the full square,
        // whatever its proportions.
        FSmallImages.push_back(StretchCopy(image, 24, format));
        FLargeImages.push_back(StretchCopy(image, 48, format));
    }
    FLayoutName.clear();
    hints_ = std::make_unique<TMyHintService>(this);
    hints_->SetHidePause(10000);
    busy.Close();

    ShowDiskSpace();
    commands_->CheckStackOrder(0);
}

bool TForm1::event(QEvent* event) {
    // Returning true keeps the event from QMainWindow, which would show the tip as a temporary
    // message of the status bar. The tip goes to the message pane instead.
    if (event->type() == QEvent::StatusTip) {
        const QByteArray tip = static_cast<QStatusTipEvent*>(event)->tip().toUtf8();
        ApplicationHint(std::string(tip.constData(), size_t(tip.size())));
        return true;
    }
    return QMainWindow::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. The start-up work belongs to the first show by the program, and shown_ is set
    // before it because FormShow runs dialogs that let further events in.
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    Guarded([this] { FormShow(); });
}

void TForm1::FormShow() {
    shown_ = true;
    const std::string folder = ProgramFolderSource ? ProgramFolderSource() : std::string();
    if (folder.empty()) {
        ShowInformation(std::string(ProgramFolderUnknownText));
        // Queued, so the window closes from the event loop after the show event has returned, not
        // in the middle of it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    RzGlyphStatusHoje->setText(Utf8(StatusDateText(Now())));

    LookuptableTable.LoadFolder(folder);
    BuildLutMenu();

    FFileList.clear();
    SetCountPaneLoading();
    FFileCount = 0;
    SetCountText(LoadingCaption(FLoadedCount));

    TClientViewerForm* window = GetStudyWindow();
    TPlmDMTable* table = window->NewStudyTable();
    // Watched before the loader starts, so the pointer is cleared if the table goes during the
    // load.
    SetCurrentTable(table);
    FLoader = NewLoader(table, true);
    // whatever starting the scan does, the program ends when no study window is active
    struct TEndWithoutStudyWindow {
        TForm1& Form;
        // Being a destructor, this runs on a normal return and on an exception from
        // StartScanFolder alike.
        ~TEndWithoutStudyWindow() {
            if (!Form.ActiveStudyWindow()) QMetaObject::invokeMethod(&Form, &QWidget::close, Qt::QueuedConnection);
        }
    } endCheck{*this};
    // the walk takes the folder without its closing "/"
    std::string root = folder;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // The loop above stops at one character: "/data/exam//" becomes "/data/exam", while "/" stays
    // as it is.
    FLoader->StartScanFolder(root);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // every loader stops and is joined; one waiting in a hand-over is released; the
    // decoding boxes still waiting go
    StopAllLoaders();
    DecodeMessages().Clear();
    QMainWindow::closeEvent(event);
    // the program ends with its main window, whatever other windows are still shown
    if (event->isAccepted()) QCoreApplication::quit();
}

// Makes a loader wired to this form without starting it; the caller then calls StartScanFolder or
// StartLoadFiles. loaders_ owns it, and the returned pointer is good until ReapLoaders or
// StopAllLoaders lets it go.
TPlmDicomConnectionThread* TForm1::NewLoader(TPlmDMTable* table, bool withStatus) {
    ReapLoaders();
    DecodeMessages().NewLoad();
    auto thread = std::make_unique<TPlmDicomConnectionThread>(false, bridge_.get());
    // one job, then the worker ends
    thread->FreeOnTerminate = true;
    thread->SetTargetDatasets(table);
    thread->OnDataset = [this](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
        DatasetLoaded(sender, std::move(dataset));
    };
    thread->OnTerminate = [this](TObject* sender) {
        // not freed while its own end event runs
        TObject* outer = terminating_;
        terminating_ = sender;
        GuardedSilent([&] { LoaderTerminate(sender); });
        // Put back rather than cleared: after an end event nested in another one, the outer loader
        // is again the one ReapLoaders passes over.
        terminating_ = outer;
        ReapLoadersLater();
    };
    if (withStatus) thread->OnStatus = [this](TObject* sender) { LoaderMessage(sender); };
    loaders_.push_back(std::move(thread));
    return loaders_.back().get();
}

int TForm1::LoaderCount() const {
    // Counts by state and not by the size of the list, since a finished loader stays in loaders_
    // until it is reaped. Three entries with one finished give 2. The decoding boxes and the
    // repaint pacer take a count above 0 as a load under way.
    return int(std::count_if(loaders_.begin(), loaders_.end(), [](const auto& l) { return !l->Finished(); }));
}

void TForm1::ReapLoaders() {
    // a loader stopped with its table never reaches OnTerminate: it goes here too;
    // one whose end event is still on its way stays until that event has run
    std::vector<std::unique_ptr<TPlmDicomConnectionThread>> ended;
    for (auto it = loaders_.begin(); it != loaders_.end();) {
        if ((*it)->Ended() && it->get() != terminating_) {
            // FLoader does not own the loader, so it is cleared before the loader is freed.
            if (FLoader == it->get()) FLoader = nullptr;
            // Moved out instead of freed on the spot, so loaders_ is consistent again before a
            // destructor runs.
            ended.push_back(std::move(*it));
            it = loaders_.erase(it);
        } else {
            ++it;
        }
    }
    // `ended` joins (at once: their workers have left) and frees them
}

void TForm1::ReapLoadersLater() {
    // after the event that called it, which belongs to a loader
    QTimer::singleShot(0, this, [this] { ReapLoaders(); });
}

void TForm1::StopAllLoaders() {
    std::vector<std::unique_ptr<TPlmDicomConnectionThread>> all;
    // Emptied before the first Cancel, so code that runs while the loaders stop finds no loader in
    // the list and LoaderCount gives 0.
    all.swap(loaders_);
    FLoader = nullptr;
    // every one is told first, so none waits for another to end
    for (auto& loader : all) loader->Cancel();
    all.clear();
}

TDicomDatasets* TForm1::LoaderTable(TObject* sender) {
    // A sender that is null or of another class gives null, which DatasetLoaded takes as a dataset
    // without a destination.
    auto* loader = dynamic_cast<TPlmDicomConnectionThread*>(sender);
    return loader ? loader->GetTargetDatasets() : nullptr;
}

void TForm1::SetCurrentTable(TDicomDatasets* table) {
    // Setting the same table again must not add the watch a second time.
    if (currentTable_ == table) return;
    if (currentTable_) currentTable_->RemoveObserver(*currentWatch_);
    currentTable_ = table;
    if (currentTable_) currentTable_->AddObserver(*currentWatch_);
}

void TForm1::SetCountPaneLoading() { SetPaneColors(RzStatusPaneCount, WindowsColor(LoadingColor)); }

void TForm1::SetCountText(std::string_view text) {
    // a label of fixed width and height tells no layout of a new text
    QLabel& pane = *RzStatusPaneCount;
    // Applies once, after the first layout: before that the height is not settled, and afterwards
    // the minimum and maximum are equal. From then on the count can change with each loaded file
    // without a new layout of the status bar.
    if (pane.isVisible() && pane.height() > 0 && pane.minimumHeight() != pane.maximumHeight())
        pane.setFixedHeight(pane.height());
    pane.setText(Utf8(text));
}

void TForm1::DatasetLoaded(TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
    // A null dataset stands for a file that gave none. It raises the failure count and leaves the
    // table and FLoadedCount as they were.
    if (!dataset) {
        ++FFailedCount;
        return;
    }
    QPointer<TForm1> self(this);
    // the decoder's boxes wait until the loader is free again
    TDecodeHandOverScope handOver;
    GuardedSilent([&] {
        // the table of the loader that read it, not the newest one; it lives here, since
        // freeing a table drops its loaders' deliveries, and nothing below the events
        // run touches it
        TDicomDatasets* table = LoaderTable(sender);
        // On this and the next early return the dataset is still owned here, so it is freed and
        // not counted as loaded.
        if (!table || !dataset->Attributes) return;
        TDicomAttributes& attributes = *dataset->Attributes;
        // Tag 0008,0060 is the modality, and PR is a presentation state: it describes how other
        // images are shown and has no picture of its own. Trim removes padding around the value.
        if (Trim(attributes.GetString(0x0008, 0x0060)) == "PR") return;
        if (TDicomImage* image = attributes.ImageData()) {
            image->FontPercent = 1.5;
            image->FontBasis = 3;
            image->MagnificationType = mftCUBIC;
        }
        // in soInstanceNumber order, after its equals: the place a stable sort of the
        // appended list gives it, taken before the add event fires
        table->SortBy(soInstanceNumber);
        // With the instance numbers 1, 2, 2, 5 in the table, a new 2 gets index 3, behind its
        // equals. The search relies on the order that SortBy has just made.
        const int at = table->SortedInsertIndex(*dataset, soInstanceNumber);
        // Read before the insert, so whoever hears of the new dataset finds its flags already set.
        attributes.ReadSelectionFlags();
        table->Insert(at, std::move(dataset));
        ++FLoadedCount;
        ShowIncomplete(sender);
        SetCountText(LoadingCaption(FLoadedCount));
        // Keeps the window painting and answering between two files of a long load. User actions
        // run here too, including closing windows, so the insert and both counters are finished
        // before it.
        QCoreApplication::processEvents();
        // windows closed meanwhile are deleted later; the form itself may be gone
        if (!self) return;
        if (imageList_) imageList_->RefreshTabs();
    });
}

// Adds a notice and nothing more: DatasetLoaded has already inserted and counted the incomplete
// file, which stays in the table.
void TForm1::ShowIncomplete(TObject* sender) {
    auto* loader = dynamic_cast<TPlmDicomConnectionThread*>(sender);
    if (!loader || loader->LastIncomplete.empty()) return;
    // shown once the hand-over has returned, as the decoding boxes are
    const std::string text = "O arquivo está incompleto:\n" + loader->LastFileName + "\n\n" +
                             loader->LastIncomplete;
    DecodeMessages().AddBox(text, [](const std::string& notice) { ShowInformation(notice); });
}

void TForm1::LoaderTerminate(TObject* sender) {
    // Appended, so the list gathers the refused files of successive loads. It is copied now
    // because the loader is freed soon after this event.
    if (auto* loader = dynamic_cast<TPlmDicomConnectionThread*>(sender))
        FRefusedFiles.insert(FRefusedFiles.end(), loader->RefusedFiles.begin(), loader->RefusedFiles.end());
    FLoader = nullptr;
    if (TClientViewerForm* window = ActiveStudyWindow()) window->RefreshThumbnails();
    // Takes back the loading colour by using the form's own button colour.
    SetPaneColors(RzStatusPaneCount, palette().color(QPalette::Button));
    SetCountText(LoadedCaption);
}

void TForm1::LoaderMessage(TObject* /*sender*/) {}

// Finds a window for a new study table. A yes to the first question empties the active window and
// reuses it; a yes to the second returns it with its studies, and the new table joins them. Two
// refusals, or no active window, make a new one, so the result is not null.
TClientViewerForm* TForm1::GetStudyWindow() {
    if (TClientViewerForm* active = ActiveStudyWindow()) {
        if (AskYesNo("Deseja fechar a janela corrente ?")) {
            // The loaders write into the tables that ClearStudies removes, so they stop first.
            StopLoadersOf(*active);
            active->ClearStudies();
            return active;
        }
        if (AskYesNo("Deseja adicionar a janela corrente ?")) return active;
    }
    auto* window = new TClientViewerForm(*this);
    window->OnCloseQuery = [this](TClientViewerForm& sender, bool&) {
        // A closing window is deleted later and stays in the MDI area until then. The mark hides
        // it from StudyWindows and ActiveStudyWindow at once, before the close query below works
        // with the remaining windows.
        sender.setProperty("vistrelClosing", true);
        StopLoadersOf(sender);
        StudyWindowCloseQuery(*this, sender);
    };
    window->AddToMdiArea(*MdiArea);
    // Needs the line above: SubWindowOf finds the window by searching the MDI area.
    ActivateStudyWindow(window);
    return window;
}

void TForm1::StopLoadersOf(TClientViewerForm& window) {
    // also the loads whose table has no tab yet, which the window keeps until it is
    // deleted: their pending hand-overs are dropped
    for (int i = 0; i < window.StudyTableCount(); ++i) window.StudyTable(i)->StopLoaders();
    // Loaders stopped through their table do not reach OnTerminate, which would otherwise ask for
    // the reaping.
    ReapLoadersLater();
}

std::vector<TClientViewerForm*> TForm1::StudyWindows() const {
    std::vector<TClientViewerForm*> windows;
    if (!MdiArea) return windows;
    // Creation order does not change when another window is activated, so the index that
    // StudyWindow takes keeps its meaning until a window is added or closed.
    for (QMdiSubWindow* sub : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        auto* form = dynamic_cast<TClientViewerForm*>(sub->widget());
        if (form && !form->property("vistrelClosing").toBool()) windows.push_back(form);
    }
    return windows;
}

QMdiSubWindow* TForm1::SubWindowOf(const TClientViewerForm* window) const {
    if (!MdiArea || !window) return nullptr;
    for (QMdiSubWindow* sub : MdiArea->subWindowList())
        if (sub->widget() == window) return sub;
    return nullptr;
}

void TForm1::ActivateStudyWindow(TClientViewerForm* window) {
    if (QMdiSubWindow* sub = SubWindowOf(window)) MdiArea->setActiveSubWindow(sub);
}

TClientViewerForm* TForm1::ActiveStudyWindow() {
    if (!MdiArea) return nullptr;
    // The current subwindow stays known while another program is in front, when there may be no
    // active one.
    QMdiSubWindow* sub = MdiArea->currentSubWindow();
    if (!sub) return nullptr;
    auto* form = dynamic_cast<TClientViewerForm*>(sub->widget());
    if (!form || form->property("vistrelClosing").toBool()) return nullptr;
    return form;
}

TCustomDicomImage* TForm1::ActivePane() {
    TCustomDicomImage* pane = nullptr;
    GuardedSilent([&] {
        TClientViewerForm* window = ActiveStudyWindow();
        if (!window || !window->DicomMultiViewer1) return;
        TDicomMultiViewer* grid = window->DicomMultiViewer1->GetActiveViewer();
        // GetActiveView returns a reference and cannot answer "none", so the count is asked first.
        // Without a window, a viewer or a view the pane stays null.
        if (grid && grid->GetViewCount() > 0) pane = &grid->GetActiveView();
    });
    return pane;
}

void TForm1::itemAbrirClick() {
    Guarded([this] {
        FFileList.clear();
        {
            TPlmFolderDialog dialog(this);
            dialog.SetTitle("Abrir pasta DICOM...");
            dialog.Text = "Selecione a pasta com as imagens DICOM para iniciar a visualização.";
            // A cancelled dialog leaves FFileList empty. The dialog itself is destroyed at the end
            // of this block, before loading starts.
            if (dialog.Execute()) ListDicomFiles(dialog.Directory());
        }
        SetCountPaneLoading();
        FFileCount = 0;
        FLoadedCount = 0;
        FFailedCount = 0;
        // A cancelled dialog, a missing folder and a folder without fitting files all end here,
        // before GetStudyWindow could ask to close the current window.
        if (FFileList.empty()) return;
        FFileCount = int(FFileList.size());
        SetCountText(LoadingCaption(0));
        TClientViewerForm* window = GetStudyWindow();
        TPlmDMTable* table = window->NewStudyTable();
        SetCurrentTable(table);
        FLoader = NewLoader(table, false);
        FLoader->StartLoadFiles(FFileList);
    });
}

void TForm1::ListDicomFiles(const std::string& folder) {
    std::error_code ec;
    // With the error code a path that cannot be examined gives false instead of an exception.
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return;
    std::unique_ptr<TcbShellFolder> root = TcbShellFolder::CreateFromPath(folder);
    root->Scan(5000, {".dcm"});
    AddFolderFilesToList(*root);
}

void TForm1::AddFolderFilesToList(const TcbShellFolder& node) {
    // depth first, each node's files before its children; a stack of our own, since a
    // tree may be 5000 folders deep
    std::vector<const TcbShellFolder*> stack{&node};
    while (!stack.empty()) {
        const TcbShellFolder* current = stack.back();
        stack.pop_back();
        const std::string folder = AddTrailingBackslash(current->Path);
        for (int i = 0; i < current->FileCount; ++i) {
            const std::string file = folder + current->Files[size_t(i)].Name;
            std::error_code ec;
            // Asked again at this point, because a file may have gone since the scan; directories
            // and other special entries are left out as well.
            if (std::filesystem::is_regular_file(file, ec)) FFileList.push_back(file);
        }
        // Pushed from last to first because the stack returns the newest entry first. With
        // children A and B, B is pushed and then A, so A and its whole subtree are listed before
        // B.
        for (int i = current->GetChildCount() - 1; i >= 0; --i) stack.push_back(current->GetChild(i));
    }
}

void TForm1::ToolButton3Click() {
    Guarded([this] {
        TOpenFileDialog dialog;
        dialog.Title = "Abrir...";
        dialog.Filter = "Dicom (*.dcm)|*.dcm";
        dialog.Parent = this;
        if (Ui().ShowModal(dialog) != mrOk) return;
        // read before any window is asked for or cleared: a file the reader refuses
        // leaves every window as it was
        std::unique_ptr<TDicomDataset> dataset = ReadChosenFile(dialog.FileName);
        TClientViewerForm* window = GetStudyWindow();
        TPlmDMTable* table = window->NewStudyTable();
        // A single file needs no loader: it was read on this thread and enters the table in one
        // step, so no count or loading colour is shown.
        table->Add(std::move(dataset));
        FileOpened();
        RefreshSeriesSync();
    });
}

// Reads one file completely or throws. A failure of any type leaves as an Exception with the file
// name on its first line, and the half-read dataset is freed on the way out.
std::unique_ptr<TDicomDataset> TForm1::ReadChosenFile(const std::string& fileName) {
    auto dataset = std::make_unique<TDicomDataset>();
    try {
        dataset->LoadFromFile(fileName, false, false);
    } catch (...) {
        // the reader's text alone does not say which file it refused
        throw Exception(fileName + "\n" + ExceptionMessage(std::current_exception()));
    }
    return dataset;
}

void TForm1::FileOpened() {}

void TForm1::BuildLutMenu() {
    // Cleared first, so building the menu again does not double its entries; an inactive table
    // leaves it empty.
    commands_->ClearLutMenu();
    if (!LookuptableTable.Active()) return;
    for (int i = 0; i < LookuptableTable.RowCount(); ++i) {
        const TLutRow* row = LookuptableTable.Row(i);
        // Rows without data get no entry, so a position in the menu is not a row number of the
        // table.
        if (row->LUT_DATA) commands_->AddLutItem(row->LUT_NAME);
    }
}

void TForm1::ShowDiskSpace() {
    GuardedSilent([this] {
        TDiskInfo info;
        info.SetDrive("C");
        const auto gauge = DiskGaugeOf(info.TotalDiskSpace(), info.DiskFreeSpace());
        // Without a gauge the bar keeps the 0 and the general tool tip it got in the constructor.
        if (!gauge) return;
        RzProgressBar->setToolTip(Utf8(gauge->Hint));
        RzProgressBar->setValue(gauge->Percent);
    });
}

void TForm1::ApplicationHint(const std::string& hint) { RzStatusPaneMsg->setText(Utf8(GetLongHint(hint))); }

void TForm1::UncheckImageList() { commands_->UncheckImageList(); }

void TForm1::SetImageList(TImageListForm* list) {
    // The list is not owned, and DatasetLoaded calls it after each insert, so null must be set
    // here before the list is freed.
    imageList_ = list;
    if (list) list->SetOwnerWindow(this);
    // its strip is refreshed after every hand-over
    if (list && pacer_) pacer_->Pace(*list);
}

void TForm1::SetImageListChecked(bool checked) { commands_->SetImageListChecked(checked); }

bool TForm1::MainWindowAreas(TRect& window, TRect& work) {
    if (!MdiArea) return false;
    const QRect frame = frameGeometry();
    const QPoint origin = MdiArea->mapToGlobal(QPoint(0, 0));
    // Right and bottom lie one past the last pixel, so they come from the width and height: a
    // frame at 100 with width 800 ends at 900, where QRect::right() gives 899. Both rectangles are
    // in screen coordinates, hence mapToGlobal for the area.
    window = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
    work = {origin.x(), origin.y(), origin.x() + MdiArea->width(), origin.y() + MdiArea->height()};
    return true;
}

int TForm1::StudyWindowCount() { return int(StudyWindows().size()); }

TStudyWindowServices* TForm1::StudyWindow(int index) {
    const std::vector<TClientViewerForm*> windows = StudyWindows();
    // An index outside 0 to StudyWindowCount() - 1 gives null. The list is made anew on each call,
    // so an index kept from earlier may mean another window after one has closed.
    if (index < 0 || index >= int(windows.size())) return nullptr;
    return windows[size_t(index)];
}

void TForm1::RefreshSeriesSync() {
    // Study windows that go during the destructor may still ask for this; the mode is then no
    // longer applied.
    if (!destroying_) ApplySeriesSyncMode();
}

void TForm1::FreeStudyTable(TDicomDatasets& table) {
    // Asks the windows in turn and stops at the first that reports the table as freed. The loop
    // runs over a copy of the list, so it does not depend on the MDI area staying unchanged.
    for (TClientViewerForm* window : StudyWindows())
        if (window->FreeStudyTable(table)) return;
}

// The qualified name reaches the free function; plain AddStudyTab would find this member, which
// takes no services argument.
void TForm1::AddStudyTab(TClientViewerForm& window, TDicomDatasets& table) { vistrel::AddStudyTab(*this, window, table); }

void TForm1::ApplySeriesSyncMode() { commands_->ApplySeriesSyncMode(); }

bool TForm1::AutoSeriesSync() { return commands_->AutoSeriesSync(); }

TReferenceLineMode TForm1::ReferenceLineMode() { return commands_->ReferenceLineMode(); }

void TForm1::SetShowLabelsChecked(bool checked) { commands_->SetShowLabelsChecked(checked); }

void TForm1::SetCineButtonDown(bool down) { commands_->SetCineButtonDown(down); }

QList<QImage>& TForm1::ToolbarImages(int size) {
    // A size other than 24 or 48 gives the unscaled originals. The result is a reference, so a
    // change made through it reaches the form's own list.
    return size == 24 ? FSmallImages : size == 48 ? FLargeImages : ImageList1;
}

void TForm1::HideFusionWindow() {
    // The window may not exist yet. Hiding keeps it and its state for the next time it is shown.
    if (FusionWindow) FusionWindow->hide();
}

void TForm1::HideScreenLayoutWindow() {
    if (ScreenLayoutWindow) ScreenLayoutWindow->hide();
}

} // namespace vistrel
