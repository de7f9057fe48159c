#pragma once
// TForm1: the main window, an MDI frame with the menu bar, the toolbar, the status bar
// and the 100 ms timer (TMainCommands), and the study windows as MDI children. It
// starts the loads (the scan of the program's folder at the first show, an opened
// folder, an opened file), receives each data set a loader hands over and keeps the
// colour-table store. The active study window is the MDI area's current sub-window; a
// new study window is made current at once.
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainCommands.h"
#include "app/core/AppServices.h"
#include "app/core/LutStore.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/runtime/Events.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace vistrel {

class TClientViewerForm;
class TDicomDataset;
class TDicomDatasets;
class TImageListForm;
class TMyHintService;
class TPlmDMTable;
class TQtLoaderBridge;
class TRepaintPacer;
class TcbShellFolder;

// The unit's routines over the user-interface services (the Qt-free ones are in
// app/core/MainStatus.h).
// A message beep.
void SoundBeep();
// Beep, then Yes/No titled "Atenção !", question icon, No by default; true on Yes.
bool AskYesNo(const std::string& text);
// Beep, then an OK box titled "Informação !" with an information icon.
void ShowInformation(const std::string& text);
// Opens a web or mail address; when nothing opens it, the text of the shell's "not
// found" result (2) is shown with ShowInformation.
void OpenURL(const std::string& address);

// OpenDialog1: the open-file dialog of "Abrir uma imagem DICOM...".
class TOpenFileDialog : public TUiDialog, public TQtDialog {
public:
    std::string DialogName() const override { return "OpenDialog1"; }
    // QFileDialog over Title and Filter ("Text|pattern" pairs); FileName the choice.
    int ExecDialog() override;

    std::string Title;
    std::string Filter;
    // Native bytes of the chosen file.
    std::string FileName;
    QWidget* Parent = nullptr;
};

// RzResourceStatus: the free-resources gauge, "Sistema" and "Memória Livre" with the
// percentage of MemAvailable in MemTotal, read again every 2 s.
class TResourceStatusPane : public QWidget {
public:
    explicit TResourceStatusPane(QWidget* parent = nullptr);
    // Reads MemInfoFile; an unreadable one leaves the gauge as it was.
    void Refresh();

    std::string MemInfoFile = "/proc/meminfo";
    QLabel* SystemLabel = nullptr;
    QProgressBar* MemoryBar = nullptr;
    QTimer* RefreshTimer = nullptr;
};

class TForm1 : public QMainWindow, public TMainCommandsHost {
public:
    static constexpr int FormClientWidth = 792;
    static constexpr int FormClientHeight = 546;
    // 0x00BBGGRR 10471664: red 240, green 200, blue 159: the count pane while loading.
    static constexpr uint32_t LoadingColor = 10471664;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // --- Handlers ---
    // Run by the constructor (after the commands are built).
    void FormCreate();
    // Run at the first show.
    void FormShow();
    // "Abrir uma pasta de imagens DICOM..." and the "Abrir" button.
    void itemAbrirClick();
    // "Abrir uma imagem DICOM...".
    void ToolButton3Click();

    // --- The loaders' events (main thread) ---
    // The hand-over: the data set goes into the table of the loader that read it.
    void DatasetLoaded(TObject* sender, std::unique_ptr<TDicomDataset> dataset);
    void LoaderTerminate(TObject* sender);
    // The notice of a data set the loader read in part, after the hand-over.
    void ShowIncomplete(TObject* sender);
    // Does nothing (start-up scan only).
    void LoaderMessage(TObject* sender);

    // --- Other methods ---
    // The study window to load into (asks when one is active); a new one is made current.
    TClientViewerForm* GetStudyWindow();
    void BuildLutMenu();
    void ShowDiskSpace();
    // The long part of the hint goes to the message pane.
    void ApplicationHint(const std::string& hint);
    // After a single file was opened; does nothing.
    void FileOpened();
    // FFileList gets the ".dcm" files of the folder tree (depth 5000), depth first.
    void ListDicomFiles(const std::string& folder);
    void AddFolderFilesToList(const TcbShellFolder& node);
    // The stack-order item is checked by the commands.
    TMainCommands& Commands() const { return *commands_; }
    TMyHintService* HintService() const { return hints_.get(); }

    // --- Widgets (owned by the window) ---
    QMdiArea* MdiArea = nullptr;
    QStatusBar* StatusBar2 = nullptr;
    QLabel* RzStatusPaneMsg = nullptr;
    QLabel* RzStatusPaneCount = nullptr;
    QLabel* RzGlyphStatusHoje = nullptr;
    QLabel* RzGlyphStatus2 = nullptr;
    QLabel* RzGlyphStatus1 = nullptr;
    QProgressBar* RzProgressBar = nullptr;
    TResourceStatusPane* RzResourceStatus = nullptr;

    // The colour-table store (LUT_DATA, LUT_NAME), filled at the first show.
    TLutStore LookuptableTable;
    // The toolbar images at 32 x 32 (the commands fill it in Build) and the copies at
    // 24 x 24 and 48 x 48 made from them by FormCreate.
    QList<QImage> ImageList1;
    QList<QImage> FSmallImages;
    QList<QImage> FLargeImages;

    // --- State (read by the commands and by tests) ---
    // The loader started last; not owned (the form keeps every loader). nullptr when none.
    TPlmDicomConnectionThread* FLoader = nullptr;
    // The study table of the most recent load (owned by its study window); each load
    // delivers to its own table, so this only names the newest.
    TDicomDatasets* CurrentTable() const { return currentTable_; }
    int FFailedCount = 0;
    // The files of the loads ended so far with nothing readable, and why (the loads' log).
    std::vector<std::pair<std::string, std::string>> FRefusedFiles;
    std::string FLayoutName;
    int FFileCount = 0;
    int FLoadedCount = 0;
    std::vector<std::string> FFileList;

    // The loaders still running (a stopped one counts until its worker has left).
    // Closing the main window stops and joins them all; ended ones are freed soon after.
    int LoaderCount() const;
    // Stops every loader (a worker waiting in a hand-over is released) and joins them.
    void StopAllLoaders();
    // The hand-over's main-thread runner.
    TMainThreadRunner& Runner();

    // --- The program's other windows (not owned; set by the program block) ---
    void SetImageList(TImageListForm* list);
    QPointer<QWidget> FusionWindow;
    QPointer<QWidget> ScreenLayoutWindow;

    // --- Where the start reads from (tests set them before the first show) ---
    // The program's folder with a closing "/"; "" when it cannot be found.
    std::function<std::string()> ProgramFolderSource;

    // The study windows, in the MDI area's creation order.
    std::vector<TClientViewerForm*> StudyWindows() const;
    // The sub-window of a study window; nullptr when it is not one of ours.
    QMdiSubWindow* SubWindowOf(const TClientViewerForm* window) const;
    // Makes window the current study window.
    void ActivateStudyWindow(TClientViewerForm* window);
    // True once FormShow has run.
    bool Shown() const { return shown_; }

    // --- TAppServices ---
    void UncheckImageList() override;
    void SetImageListChecked(bool checked) override;
    bool MainWindowAreas(TRect& window, TRect& work) override;
    int StudyWindowCount() override;
    TStudyWindowServices* StudyWindow(int index) override;
    void RefreshSeriesSync() override;
    void FreeStudyTable(TDicomDatasets& table) override;
    void AddStudyTab(TClientViewerForm& window, TDicomDatasets& table) override;
    void ApplySeriesSyncMode() override;
    void ViewChanged() override {}
    bool AutoSeriesSync() override;
    TReferenceLineMode ReferenceLineMode() override;
    void SetShowLabelsChecked(bool checked) override;
    void SetCineButtonDown(bool down) override;
    TImageListForm* ImageList() override { return imageList_; }
    void HideFusionWindow() override;
    void HideScreenLayoutWindow() override;
    bool Destroying() override { return destroying_; }
    TClientViewerForm* ActiveStudyWindow() override;
    TCustomDicomImage* ActivePane() override;
    void ClearLayoutName() override { FLayoutName.clear(); }

    // --- TMainCommandsHost ---
    QMainWindow& Frame() override { return *this; }
    QStatusBar* FrameStatusBar() override { return StatusBar2; }
    QMdiArea* FrameMdiArea() override { return MdiArea; }
    void OpenFolder() override { itemAbrirClick(); }
    void OpenFile() override { ToolButton3Click(); }
    QList<QImage>& ToolbarImages(int size) override;
    const TLutStore& ColourTables() override { return LookuptableTable; }
    QWidget* FusionForm() override { return FusionWindow.data(); }
    QWidget* ScreenLayoutForm() override { return ScreenLayoutWindow.data(); }

protected:
    // Status tips are the application's hints (ApplicationHint).
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // A new loader bound to table, its events set, ending after its job; owned by the form.
    TPlmDicomConnectionThread* NewLoader(TPlmDMTable* table, bool withStatus);
    // Frees the loaders whose worker has left (never from inside one's own event).
    void ReapLoaders();
    void ReapLoadersLater();
    // The loads into the window's tables end (closed, or cleared for reuse).
    void StopLoadersOf(TClientViewerForm& window);
    void SetCountPaneLoading();
    // The count pane's caption. Once laid out the pane keeps its height, so that a new
    // caption (one per hand-over) repaints the pane alone instead of the whole bar.
    void SetCountText(std::string_view text);
    void SetCurrentTable(TDicomDatasets* table);
    // The table whose add event is handled by the study window; nullptr for a loader
    // without one.
    static TDicomDatasets* LoaderTable(TObject* sender);
    // The file read into a new data set; a failure raises the reader's text after the
    // file's name.
    static std::unique_ptr<TDicomDataset> ReadChosenFile(const std::string& fileName);

    class TCurrentTableWatch;

    std::unique_ptr<TQtLoaderBridge> bridge_;
    // After the bridge: stopped and joined before it goes.
    std::vector<std::unique_ptr<TPlmDicomConnectionThread>> loaders_;
    // The loader whose OnTerminate runs.
    TObject* terminating_ = nullptr;
    std::unique_ptr<TMainCommands> commands_;
    std::unique_ptr<TCurrentTableWatch> currentWatch_;
    std::unique_ptr<TMyHintService> hints_;
    TDicomDatasets* currentTable_ = nullptr;
    QPointer<TImageListForm> imageList_;
    bool shown_ = false;
    bool destroying_ = false;
    // Last: the first to go.
    std::unique_ptr<TRepaintPacer> pacer_;
};

} // namespace vistrel
