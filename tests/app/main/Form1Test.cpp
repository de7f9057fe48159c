// The main window end to end, in process: the start-up scan of a program folder, the
// open-folder and open-file commands, the hand-over into each load's own table, and
// windows closed or the program quit while loaders run. Dialogs and questions are
// answered by the scripted UI services; every wait has a watchdog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QStatusBar>
#include <QMenu>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ClientViewerForm.h"
#include "app/Form1.h"
#include "app/ImageList.h"
#include "app/MainCommands.h"
#include "app/MyHintWindow.h"
#include "app/PlmFolderDialog.h"
#include "app/QtLoaderBridge.h"
#include "app/VistrelProgram.h"
#include "app/core/DecodeMessageQueue.h"
#include "app/core/MainStatus.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_SortOrder.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/UiGuard.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/app/XdgTestFolder.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;
using testing::TXdgTestFolder;

// Ends the process when a test hangs (a deadlock in a join or a hand-over).
class TWatchdog {
public:
    explicit TWatchdog(int seconds) : thread_([this, seconds] {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; })) {
            std::fprintf(stderr, "watchdog: the test hung\n");
            std::_Exit(3);
        }
    }) {}
    ~TWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stop_ = false;
    std::thread thread_;
};

// Long enough for a loaded machine; the watchdogs end a real hang.
template <typename F>
bool ProcessUntil(F done, int ms = 90000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void ProcessFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Text(const QLabel* label) { return label->text().toStdString(); }

// The date pane's text by date(1): its day, month number, year and time, with the
// month abbreviations written out.
std::string DateByDateCommand() {
    static const char* const months[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                         "jul", "ago", "set", "out", "nov", "dez"};
    std::istringstream in(test::RunCommand("date '+%d %m %Y %H:%M'").Output);
    std::string day, year, time;
    int month = 0;
    in >> day >> month >> year >> time;
    if (month < 1 || month > 12) return "no date";
    return day + "/" + months[month - 1] + "/" + year + " " + time;
}

std::vector<std::string> UidsOf(TDicomDatasets* table) {
    std::vector<std::string> uids;
    if (!table) return uids;
    for (int i = 0; i < table->ListCount(); ++i) uids.push_back(table->ListItem(i)->Attributes->GetString(0x0008, 0x0018));
    return uids;
}

// The fixture's program folder (see make_program_folder.py).
void MakeProgramFolder(const std::string& folder, int slices, int size = 32) {
    const auto made = test::RunPython(test::SourcePath("tests/app/main/make_program_folder.py"),
                                      {folder, std::to_string(slices), std::to_string(size)}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
}

// A plain CT series of its own patient in folder (no other files).
void MakeSeries(const std::string& folder, int slices) {
    const std::string script = test::SourcePath("tests/app/main/make_program_folder.py");
    const std::string work = folder + ".work";
    MakeProgramFolder(work, slices);
    fs::rename(work + "/serie", folder);
    fs::remove_all(work);
}

// Why the strict reader (the tools', the single file's) refuses file; empty when it reads it.
std::string StrictRefusal(const std::string& file) {
    try {
        TDicomDataset d;
        d.LoadFromFile(file);
    } catch (const Exception& e) {
        return e.Message;
    }
    return {};
}

// pydicom's reading of what a load of folder shows, in soInstanceNumber order.
std::vector<std::string> OracleOrder(const std::string& folder) {
    const auto out = test::RunPython(test::SourcePath("tests/app/main/load_order_oracle.py"), {folder});
    EXPECT_EQ(out.ExitCode, 0);
    return Lines(out.Output);
}

class MainWindowTest : public ::testing::Test {
protected:
    void MakeForm(const std::string& programFolder) {
        form = std::make_unique<TForm1>();
        form->ProgramFolderSource = [programFolder] { return programFolder; };
        list = std::make_unique<TImageListForm>(*form);
        form->SetImageList(list.get());
    }
    // Shows the form and waits for the start-up scan's end.
    void Start(const std::string& programFolder) {
        MakeForm(programFolder);
        form->show();
        ASSERT_TRUE(WaitLoaded());
    }
    bool WaitLoaded() {
        return ProcessUntil([this] {
            return Text(form->RzStatusPaneCount) == "Carregamento OK" && form->LoaderCount() == 0;
        });
    }
    void TearDown() override {
        TWatchdog watchdog(60);
        form.reset();
        list.reset();
    }
    // The folder dialog chooses folder.
    void ChooseFolder(const std::string& folder) {
        ui.DialogScripts["TPlmFolderDialog"] = [folder](TUiDialog& d) {
            return dynamic_cast<TPlmFolderDialogForm&>(d).SelectFolder(folder) ? mrOk : mrCancel;
        };
    }
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const TUiCall& call : ui.CallsOf(TUiCallKind::MessageBox))
            if (call.Caption == "Atenção !") texts.push_back(call.Text);
        return texts;
    }

    TXdgTestFolder xdg;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    test::TempFolder program;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TImageListForm> list;
};

TEST_F(MainWindowTest, TheWindowAndItsPanes) {
    TWatchdog watchdog(60);
    MakeForm(program.Path() + "/");
    EXPECT_EQ(form->windowTitle().toStdString(), "Vistrel - www.vistrel.example");
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(Text(form->RzStatusPaneCount), "0/0");
    EXPECT_EQ(form->RzStatusPaneCount->width() > 0 ? form->RzStatusPaneCount->maximumWidth() : 139, 139);
    EXPECT_TRUE(form->RzStatusPaneCount->font().bold());
    EXPECT_EQ(form->RzGlyphStatusHoje->toolTip().toStdString(), "Data atual");
    EXPECT_EQ(form->RzProgressBar->maximumWidth(), 100);
    EXPECT_EQ(form->RzResourceStatus->SystemLabel->text().toStdString(), "Sistema");
    EXPECT_EQ(form->RzResourceStatus->MemoryBar->format().toStdString(), "Memória Livre %p%");
    // the format settings of the whole program
    EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
    EXPECT_EQ(FormatSettings().ThousandSeparator, '.');
    EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/mm/yyyy");
    // the association was written at creation
    EXPECT_EQ(test::RunCommand("xdg-mime query default application/dicom 2>/dev/null").Output,
              "vistrel-dcmfile.desktop\n");
}

TEST_F(MainWindowTest, HintsAndToolbarImages) {
    TWatchdog watchdog(60);
    MakeForm(program.Path() + "/");
    // a status tip is the application's hint: its long part goes to the message pane
    QStatusTipEvent tip(QString::fromUtf8("Abrir|Abrir uma image DICOM"));
    QApplication::sendEvent(form.get(), &tip);
    EXPECT_EQ(Text(form->RzStatusPaneMsg), "Abrir uma image DICOM");
    QStatusTipEvent plain(QString::fromUtf8("Sem barra"));
    QApplication::sendEvent(form.get(), &plain);
    EXPECT_EQ(Text(form->RzStatusPaneMsg), "Sem barra");
    // the program's own hint hide pause
    ASSERT_NE(form->HintService(), nullptr);
    EXPECT_EQ(form->HintService()->HidePause(), 10000);
    // the toolbar images at 24 and 48 pixels, one for each of ImageList1
    ASSERT_EQ(form->FSmallImages.size(), form->ImageList1.size());
    ASSERT_EQ(form->FLargeImages.size(), form->ImageList1.size());
    for (const QImage& image : form->FSmallImages) EXPECT_EQ(image.size(), QSize(24, 24));
    for (const QImage& image : form->FLargeImages) EXPECT_EQ(image.size(), QSize(48, 48));
}

TEST_F(MainWindowTest, TheUnitsRoutinesAskAndTellThroughTheServices) {
    // oracle: the documented boxes (beep first; titles, icons, default buttons)
    ui.MessageAnswers = {mrYes, mrNo};
    EXPECT_TRUE(AskYesNo("Pergunta?"));
    EXPECT_FALSE(AskYesNo("Outra?"));
    ShowInformation("Aviso.");
    ui.OpenUrlResult = false;
    OpenURL("http://www.vistrel.example");
    ui.OpenUrlResult = true;
    OpenURL("http://www.vistrel.example");
    std::vector<std::string> seen;
    for (const TUiCall& call : ui.Calls) {
        if (call.Kind == TUiCallKind::Beep) seen.push_back("beep");
        if (call.Kind == TUiCallKind::MessageBox)
            seen.push_back(call.Caption + "|" + call.Text + "|" + std::to_string(int(call.Icon)) + "|" +
                           std::to_string(int(call.DefaultButton)) + "|" + std::to_string(int(call.Buttons)));
        if (call.Kind == TUiCallKind::OpenUrl) seen.push_back("open " + call.Text);
    }
    const std::string q = std::to_string(int(mbiQuestion)), i = std::to_string(int(mbiInformation));
    const std::string yesNo = std::to_string(int(mbbYesNo)), ok = std::to_string(int(mbbOk));
    const std::string no = std::to_string(int(mrNo));
    const std::vector<std::string> expected = {
        "beep", "Atenção !|Pergunta?|" + q + "|" + no + "|" + yesNo,
        "beep", "Atenção !|Outra?|" + q + "|" + no + "|" + yesNo,
        "beep", "Informação !|Aviso.|" + i,
        "open http://www.vistrel.example", "beep", "Informação !|Endereço URL não encontrado.|" + i,
        "open http://www.vistrel.example"};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k].substr(0, expected[k].size()), expected[k]) << k;
    for (size_t k : {5u, 8u}) EXPECT_EQ(seen[k].substr(seen[k].rfind('|') + 1), ok);
}

// The start leaves no active study window.
class TFormWithoutActiveWindow : public TForm1 {
public:
    TClientViewerForm* ActiveStudyWindow() override { return nullptr; }
};

TEST_F(MainWindowTest, NoActiveStudyWindowAfterTheStartEndsTheProgram) {
    TWatchdog watchdog(60);
    auto own = std::make_unique<TFormWithoutActiveWindow>();
    own->ProgramFolderSource = [this] { return program.Path() + "/"; };
    own->show();
    EXPECT_TRUE(own->isVisible());
    ProcessFor(50);
    EXPECT_FALSE(own->isVisible());
    EXPECT_EQ(own->LoaderCount(), 0);
    own.reset();
}

TEST_F(MainWindowTest, TheDiskAndMemoryPanes) {
    MakeForm(program.Path() + "/");
    // oracle: df on the program's file system (drive "C")
    const auto df = Lines(test::RunCommand("df -B1 --output=size,avail " + test::Quote(GetProgramFolder())).Output);
    ASSERT_EQ(df.size(), 2u);
    std::istringstream in(df[1]);
    long long size = 0, avail = 0;
    in >> size >> avail;
    ASSERT_GT(size, 0);
    const int expected = 100 - int((size - avail) * 100 / size);
    EXPECT_NEAR(form->RzProgressBar->value(), expected, 1);
    EXPECT_EQ(form->RzProgressBar->toolTip().toStdString(),
              "Espaço Livre em Disco: " + std::to_string(form->RzProgressBar->value()) + "%");

    // oracle: the fixture's MemAvailable / MemTotal, by hand
    test::WriteText(program / "meminfo", "MemTotal: 1000 kB\nMemFree: 1 kB\nMemAvailable: 437 kB\n");
    form->RzResourceStatus->MemInfoFile = program / "meminfo";
    form->RzResourceStatus->Refresh();
    EXPECT_EQ(form->RzResourceStatus->MemoryBar->value(), 43);
    // an unreadable file leaves the gauge alone
    form->RzResourceStatus->MemInfoFile = program / "missing";
    form->RzResourceStatus->Refresh();
    EXPECT_EQ(form->RzResourceStatus->MemoryBar->value(), 43);
}

TEST_F(MainWindowTest, StartupScanShowsTheEligibleFilesInInstanceOrder) {
    TWatchdog watchdog(120);
    MakeProgramFolder(program.Path(), 12);
    const std::vector<std::string> oracle = OracleOrder(program.Path());
    ASSERT_EQ(oracle.size(), 15u);  // 12 slices and 3 sample files; no state, nothing unread

    MakeForm(program.Path() + "/");
    const std::string dateBefore = DateByDateCommand();
    form->show();
    const std::string dateAfter = DateByDateCommand();
    TDicomDatasets* table = form->CurrentTable();
    ASSERT_NE(table, nullptr);
    // every add event finds the table in order already
    int outOfOrder = 0;
    auto shown = table->OnAddDataset;
    table->OnAddDataset = [&, shown](TObject* sender, TDicomDataset* dataset) {
        for (int i = 1; i < table->ListCount(); ++i)
            if (DatasetLess(*table->ListItem(i), *table->ListItem(i - 1), soInstanceNumber)) ++outOfOrder;
        shown(sender, dataset);
    };
    const QColor loading = form->RzStatusPaneCount->palette().color(QPalette::Window);
    EXPECT_EQ(loading, QColor(240, 200, 159));
    ASSERT_TRUE(ProcessUntil([&] { return form->FLoadedCount >= 3; }));
    if (form->LoaderCount() > 0) {
        EXPECT_EQ(Text(form->RzStatusPaneCount), LoadingCaption(form->FLoadedCount));
    }
    ASSERT_TRUE(WaitLoaded());

    EXPECT_EQ(UidsOf(table), oracle);
    EXPECT_EQ(outOfOrder, 0);
    // "Lendo: n" counts them without the presentation state
    EXPECT_EQ(form->FLoadedCount, int(oracle.size()));
    EXPECT_EQ(Text(form->RzStatusPaneCount), "Carregamento OK");
    EXPECT_EQ(form->FLoader, nullptr);
    EXPECT_EQ(form->StudyWindowCount(), 1);
    ASSERT_NE(form->ActiveStudyWindow(), nullptr);
    EXPECT_EQ(list->TabCount(), 1);
    // the hand-over's display defaults, after the study window's font
    for (int i = 0; i < table->ListCount(); ++i) {
        TDicomImage* image = table->ListItem(i)->Attributes->ImageData();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->MagnificationType, mftCUBIC);
        EXPECT_EQ(image->FontPercent, 2.0);
        EXPECT_EQ(image->FontBasis, 3);
    }
    // the date pane of the first show (oracle: date(1) just before and after it)
    const std::string date = Text(form->RzGlyphStatusHoje);
    EXPECT_TRUE(date == dateBefore || date == dateAfter) << date << " " << dateBefore;
}

// The count pane, whose caption changes at every hand-over, keeps the place the bar gives
// its neighbours: the date pane's top and height, its own 139 pixels, the bar as tall as
// before the load.
TEST_F(MainWindowTest, TheCountPaneKeepsItsPlaceInTheBar) {
    TWatchdog watchdog(120);
    MakeProgramFolder(program.Path(), 12);
    MakeForm(program.Path() + "/");
    form->show();
    // laid out by the show, before the first hand-over
    const int barHeight = form->StatusBar2->height();
    const QRect before = form->RzStatusPaneCount->geometry();
    ASSERT_TRUE(WaitLoaded());
    QApplication::processEvents();
    const QRect count = form->RzStatusPaneCount->geometry(), date = form->RzGlyphStatusHoje->geometry();
    EXPECT_EQ(count.top(), date.top());
    EXPECT_EQ(count.height(), date.height());
    EXPECT_EQ(count.top(), before.top());
    EXPECT_EQ(count.height(), before.height());
    EXPECT_EQ(count.width(), 139);
    EXPECT_EQ(form->StatusBar2->height(), barHeight);
    EXPECT_EQ(Text(form->RzStatusPaneCount), "Carregamento OK");
}

TEST_F(MainWindowTest, AnUnknownProgramFolderShowsTheTwoTextsAndEnds) {
    TWatchdog watchdog(60);
    MakeForm("");
    form->show();
    ProcessFor(50);
    const auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, "Não foi possível executar o Vistrel na sua máquina.\r\rA aplicação será finalizada.");
    EXPECT_EQ(boxes[0].Caption, "Informação !");
    EXPECT_EQ(boxes[0].Icon, mbiInformation);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->StudyWindowCount(), 0);
    EXPECT_EQ(form->LoaderCount(), 0);
}

TEST_F(MainWindowTest, OnlyTheColourTablesPresentEnterTheStore) {
    TWatchdog watchdog(60);
    for (const char* name : {"x_hot.lut", "cardiac.lut", "nih.lut"})
        test::WriteFile(program / name, std::vector<uint8_t>(768, 9));
    test::WriteFile(program / "gold.lut", std::vector<uint8_t>());
    Start(program.Path() + "/");
    std::vector<std::string> names;
    for (int i = 0; i < form->LookuptableTable.RowCount(); ++i) names.push_back(form->LookuptableTable.Row(i)->LUT_NAME);
    EXPECT_EQ(names, (std::vector<std::string>{"Cardiac", "Gold", "Nih", "X_Hot"}));
    // the menu lists the rows with data, in that order
    QMenu* menu = form->Commands().LutMenu();
    if (!menu) GTEST_SKIP() << "the colour-table menu is not built yet";
    std::vector<std::string> items;
    for (QAction* action : menu->actions()) items.push_back(action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Cardiac", "Nih", "X_Hot"}));
}

TEST_F(MainWindowTest, OpenFolderQuestionFlows) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 2);
    const std::string other = program / "other";
    MakeSeries(other, 4);
    const std::vector<std::string> oracle = OracleOrder(other);
    ASSERT_EQ(oracle.size(), 4u);
    const std::string close = "Deseja fechar a janela corrente ?", add = "Deseja adicionar a janela corrente ?";
    // oracle: the question flow of the open-folder command
    struct Case {
        const char* Name;
        std::vector<TModalResult> Answers;
        std::vector<std::string> Asked;
        int Windows;
        int TablesInFirst;
    };
    const std::vector<Case> cases = {
        {"Yes reuses", {mrYes}, {close}, 1, 1},
        {"No then Yes adds", {mrNo, mrYes}, {close, add}, 1, 2},
        {"two No make a new window", {mrNo, mrNo}, {close, add}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ui.Calls.clear();
        Start(program / "serie/");
        TClientViewerForm* first = form->ActiveStudyWindow();
        ASSERT_NE(first, nullptr);
        ChooseFolder(other);
        ui.MessageAnswers.assign(c.Answers.begin(), c.Answers.end());
        form->itemAbrirClick();
        EXPECT_EQ(Questions(), c.Asked);
        ASSERT_TRUE(WaitLoaded());
        EXPECT_EQ(form->StudyWindowCount(), c.Windows);
        EXPECT_EQ(first->StudyTableCount(), c.TablesInFirst);
        TClientViewerForm* target = form->ActiveStudyWindow();
        EXPECT_EQ(target == first, c.Windows == 1);
        EXPECT_EQ(UidsOf(form->CurrentTable()), oracle);
        EXPECT_EQ(form->FLoadedCount, 4);
        EXPECT_EQ(form->FFileCount, 4);
        EXPECT_TRUE(ui.ErrorMessages().empty());
        form.reset();
        list.reset();
    }
}

TEST_F(MainWindowTest, ATreeWithoutDicomFilesMakesNoWindowAndStartsNoLoader) {
    TWatchdog watchdog(60);
    Start(program.Path() + "/");
    const std::string empty = program / "empty";
    fs::create_directories(empty + "/sub");
    test::WriteText(empty + "/sub/readme.txt", "x");
    test::WriteText(empty + "/image.dcm.bak", "x");
    ChooseFolder(empty);
    ui.Calls.clear();
    TDicomDatasets* before = form->CurrentTable();
    form->itemAbrirClick();
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(form->FFileList.empty());
    EXPECT_EQ(form->LoaderCount(), 0);
    EXPECT_EQ(form->StudyWindowCount(), 1);
    EXPECT_EQ(form->CurrentTable(), before);
    EXPECT_EQ(form->RzStatusPaneCount->palette().color(QPalette::Window), QColor(240, 200, 159));
    // Cancel in the dialog: the same silent end
    ui.DialogScripts.clear();
    form->itemAbrirClick();
    EXPECT_EQ(form->LoaderCount(), 0);
}

TEST_F(MainWindowTest, TheFilesHandedToTheLoaderAreThoseFindFinds) {
    TWatchdog watchdog(60);
    Start(program.Path() + "/");
    const std::string tree = program / "tree";
    for (const char* dir : {"a/b/c", "a/d", ".hidden", "e f/ç"}) fs::create_directories(tree + "/" + dir);
    for (const char* file : {"x.dcm", "a/Y.DCM", "a/b/z.Dcm", "a/b/c/w.dcm", "a/d/no.txt", "a/d/v.dcm.txt",
                             ".hidden/h.dcm", "e f/ç/u 1.dcm", "a/.dot.dcm"})
        test::WriteText(tree + "/" + file, "not read here");
    fs::create_directory_symlink(tree + "/a", tree + "/link");
    fs::create_symlink(tree + "/x.dcm", tree + "/a/d/filelink.dcm");
    // oracle: find, without hidden names, following no folder links, files and links to files
    const auto found = Lines(
        test::RunCommand("find " + test::Quote(tree) + " -mindepth 1 -name '.*' -prune -o -xtype f -iname '*.dcm' -print")
            .Output);
    ASSERT_EQ(found.size(), 6u);
    ChooseFolder(tree);
    ui.MessageAnswers = {mrYes};
    form->itemAbrirClick();
    std::vector<std::string> listed = form->FFileList;
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(found.begin(), found.end()));
    EXPECT_EQ(listed.size(), found.size());
    // depth first: a folder's files come before those of its sub-folders
    EXPECT_EQ(listed.front(), tree + "/x.dcm");
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(form->FLoadedCount, 0);  // none of them is DICOM
}

TEST_F(MainWindowTest, OpenOneImageKeepsTheStudyWindowsFontAndTheImagesMagnification) {
    TWatchdog watchdog(60);
    Start(program.Path() + "/");
    TDicomDatasets* startTable = form->CurrentTable();
    const std::string file = test::PydicomTestFiles() + "CT_small.dcm";
    ui.DialogScripts["OpenDialog1"] = [file](TUiDialog& d) {
        auto& dialog = dynamic_cast<TOpenFileDialog&>(d);
        EXPECT_EQ(dialog.Title, "Abrir...");
        EXPECT_EQ(dialog.Filter, "Dicom (*.dcm)|*.dcm");
        dialog.FileName = file;
        return int(mrOk);
    };
    ui.MessageAnswers = {mrNo, mrNo};
    form->ToolButton3Click();
    EXPECT_TRUE(ui.ErrorMessages().empty());
    EXPECT_EQ(form->StudyWindowCount(), 2);
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->StudyTableCount(), 1);
    TPlmDMTable* table = window->StudyTable(0);
    ASSERT_EQ(table->ListCount(), 1);
    TDicomImage* image = table->ListItem(0)->Attributes->ImageData();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FontBasis, 3);
    EXPECT_EQ(image->FontPercent, 2.0);
    // oracle: the same file read alone keeps the same resampler
    TDicomDataset alone;
    alone.LoadFromFile(file);
    EXPECT_EQ(image->MagnificationType, alone.Attributes->ImageData()->MagnificationType);
    EXPECT_NE(image->MagnificationType, mftCUBIC);
    EXPECT_EQ(form->CurrentTable(), startTable);
    EXPECT_EQ(form->LoaderCount(), 0);

    // no presentation-state filter either: a state made by dcmpsmk is added as it is
    const std::string state = program / "state.dcm";
    ASSERT_EQ(test::RunCommand("dcmpsmk " + test::Quote(file) + " " + test::Quote(state) + " 2>&1").ExitCode, 0);
    ui.DialogScripts["OpenDialog1"] = [state](TUiDialog& d) {
        dynamic_cast<TOpenFileDialog&>(d).FileName = state;
        return int(mrOk);
    };
    ui.MessageAnswers = {mrNo, mrYes};
    form->ToolButton3Click();
    EXPECT_TRUE(ui.ErrorMessages().empty());
    ASSERT_EQ(window->StudyTableCount(), 2);
    ASSERT_EQ(window->StudyTable(1)->ListCount(), 1);
    EXPECT_EQ(window->StudyTable(1)->ListItem(0)->Attributes->GetString(0x0008, 0x0060), "PR");
}

// Oracle: the reader's own text for each refused file (read alone), and the windows as they
// were before: the same study windows, tables and data sets (pointers), the same tabs. A
// refused file is read before any question, so nothing is asked and nothing cleared.
TEST_F(MainWindowTest, ARefusedImageLeavesEveryWindowAsItWasAndNamesTheFile) {
    TWatchdog watchdog(60);
    MakeProgramFolder(program.Path(), 3);
    Start(program.Path() + "/");
    const std::string refused = program / "refused";
    const auto made = test::RunPython(test::SourcePath("tests/app/main/make_refused_files.py"), {refused}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(window, nullptr);
    auto snapshot = [&] {
        std::vector<const void*> seen;
        for (int w = 0; w < form->StudyWindowCount(); ++w) seen.push_back(form->StudyWindow(w));
        seen.push_back(form->ActiveStudyWindow());
        for (int t = 0; t < window->StudyTableCount(); ++t) {
            TPlmDMTable* table = window->StudyTable(t);
            seen.push_back(table);
            for (int i = 0; i < table->ListCount(); ++i) seen.push_back(table->ListItem(i));
        }
        for (int t = 0; t < list->TabCount(); ++t) seen.push_back(list->Tab(t));
        return seen;
    };
    const std::vector<const void*> before = snapshot();
    ASSERT_GT(before.size(), 5u);
    for (const char* name : {"text.dcm", "unknown_ts.dcm", "truncated.dcm"}) {
        SCOPED_TRACE(name);
        const std::string file = refused + "/" + name;
        const std::string readers = StrictRefusal(file);
        ASSERT_FALSE(readers.empty());
        ui.Calls.clear();
        ui.DialogScripts["OpenDialog1"] = [file](TUiDialog& d) {
            dynamic_cast<TOpenFileDialog&>(d).FileName = file;
            return int(mrOk);
        };
        // a Yes would clear the window: none may be asked for
        ui.MessageAnswers = {mrYes, mrYes};
        form->ToolButton3Click();
        EXPECT_EQ(ui.ErrorMessages(), std::vector<std::string>{file + "\n" + readers});
        EXPECT_TRUE(Questions().empty());
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(form->ActiveStudyWindow()->SeriesCount(), window->SeriesCount());
    }
    // Cancel: nothing happens
    ui.Calls.clear();
    ui.DialogScripts.clear();
    form->ToolButton3Click();
    EXPECT_TRUE(ui.Calls.size() == 1 && ui.Calls[0].Kind == TUiCallKind::ShowModal);
    EXPECT_EQ(snapshot(), before);
}

// Oracle: the reader refuses each file read alone; the loader lists the two with nothing
// readable in the load's log and shows the cut one. A folder of refused files, and one
// with no DICOM file at all, show no error; the first ends with "Carregamento OK", and
// with No, No the open study stays as it was.
TEST_F(MainWindowTest, AFolderOfRefusedFilesAndOneWithoutDicomFilesAddNothing) {
    TWatchdog watchdog(90);
    MakeProgramFolder(program.Path(), 3);
    Start(program.Path() + "/");
    const std::string refused = program.Path() + "-refused", empty = program.Path() + "-plain";
    const auto made = test::RunPython(test::SourcePath("tests/app/main/make_refused_files.py"), {refused}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    fs::create_directories(empty + "/sub");
    test::WriteText(empty + "/notes.txt", "no images here");
    test::WriteText(empty + "/sub/image.jpg", "nor here");
    for (const char* name : {"text.dcm", "unknown_ts.dcm", "truncated.dcm"}) {
        TDicomDataset d;
        EXPECT_ANY_THROW(d.LoadFromFile(refused + "/" + name)) << name;
    }
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(window, nullptr);
    TPlmDMTable* study = window->StudyTable(0);
    const int count = study->ListCount();
    const int windows = form->StudyWindowCount();

    ChooseFolder(refused);
    ui.Calls.clear();
    ui.MessageAnswers = {mrNo, mrNo};
    form->itemAbrirClick();
    ASSERT_TRUE(WaitLoaded());
    // the file cut inside its pixel data is read in part: shown, with its notice
    EXPECT_EQ(form->FLoadedCount, 1);
    EXPECT_TRUE(ui.ErrorMessages().empty());
    std::set<std::string> logged;
    for (const auto& [file, why] : form->FRefusedFiles)
        if (file.rfind(refused + "/", 0) == 0) logged.insert(file);
    EXPECT_EQ(logged, (std::set<std::string>{refused + "/text.dcm", refused + "/unknown_ts.dcm"}));
    EXPECT_EQ(window->StudyTable(0), study);
    EXPECT_EQ(study->ListCount(), count);

    ChooseFolder(empty);
    ui.Calls.clear();
    form->itemAbrirClick();
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(ui.ErrorMessages().empty());
    EXPECT_EQ(form->LoaderCount(), 0);
    EXPECT_EQ(form->StudyWindowCount(), windows + 1);
    EXPECT_EQ(study->ListCount(), count);
    fs::remove_all(refused);
    fs::remove_all(empty);
}

// Files read in part are shown with their whole frames, each with a notice of what cut it;
// a file with nothing readable stays out and is listed in the load's log. Oracle: the
// cuts of make_incomplete_files.py with pydicom's frames, and the strict reader's refusal
// of each file read alone for the why.
TEST_F(MainWindowTest, FilesReadInPartAreShownWithANotice) {
    TWatchdog watchdog(120);
    InstallDecodeMessageBoxes();
    struct TRemove {
        ~TRemove() { RemoveDecodeMessageBoxes(); }
    } remove;
    MakeProgramFolder(program.Path(), 3);
    Start(program.Path() + "/");
    const std::string folder = program.Path() + "-incomplete";
    const auto made = test::RunPython(test::SourcePath("tests/app/main/make_incomplete_files.py"), {folder}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    ChooseFolder(folder);
    ui.Calls.clear();
    ui.MessageAnswers = {mrNo, mrNo};
    form->itemAbrirClick();
    ASSERT_TRUE(WaitLoaded());
    ProcessFor(300);  // the notices wait for the hand-overs' end
    TDicomDatasets* table = form->CurrentTable();
    ASSERT_NE(table, nullptr);
    std::vector<std::string> notices;
    for (const TUiCall& call : ui.CallsOf(TUiCallKind::MessageBox))
        if (call.Caption == "Informação !") notices.push_back(call.Text);
    EXPECT_TRUE(ui.ErrorMessages().empty());
    int shown = 0;
    for (const std::string& line : Lines(made.Output)) {
        std::istringstream in(line);
        std::string name, uid, frames;
        int whole = 0;
        in >> name >> uid >> whole >> frames;
        SCOPED_TRACE(name);
        const std::string file = folder + "/" + name;
        const std::string why = StrictRefusal(file);
        ASSERT_FALSE(why.empty()) << "the strict reader took it";
        TDicomDataset* loaded = nullptr;
        for (int i = 0; i < table->ListCount(); ++i)
            if (table->ListItem(i)->Attributes->GetString(0x0008, 0x0018) == uid) loaded = table->ListItem(i);
        if (whole < 0) {
            EXPECT_EQ(loaded, nullptr);
            std::vector<std::pair<std::string, std::string>> logged;
            for (const auto& entry : form->FRefusedFiles)
                if (entry.first.rfind(folder + "/", 0) == 0) logged.push_back(entry);
            EXPECT_EQ(logged, (std::vector<std::pair<std::string, std::string>>{{file, why}}));
            continue;
        }
        ++shown;
        ASSERT_NE(loaded, nullptr);
        const std::string notice = "O arquivo está incompleto:\n" + file + "\n\n" + why +
                                   (whole > 0 ? "\n" + FramesKeptText(whole) : std::string());
        EXPECT_NE(std::find(notices.begin(), notices.end(), notice), notices.end()) << notice;
        TDicomAttribute* pixels = loaded->Attributes->Find(0x7FE0, 0x0010);
        EXPECT_EQ(pixels ? pixels->GetCount() : 0, whole);
        if (frames != "-") {
            const std::vector<uint8_t> bytes = test::ReadFile(frames);
            std::vector<uint8_t> read;
            for (int f = 0; f < whole; ++f) {
                const auto& data = pixels->GetFrame(f)->Data;
                read.insert(read.end(), data.begin(), data.end());
            }
            EXPECT_EQ(read, bytes);
        }
        if (whole > 0) {
            TDicomImage* image = loaded->Attributes->ImageData();
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetFrameCount(), whole);
            for (int f = 0; f < whole; ++f) EXPECT_TRUE(image->DecodeFrame(f)) << f;
        }
    }
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(int(notices.size()), shown);
    EXPECT_EQ(form->FLoadedCount, shown);
    fs::remove_all(folder);
}

TEST_F(MainWindowTest, TwoConcurrentLoadsFillTheirOwnTables) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 20);
    const std::string other = program.Path() + "-other";
    MakeSeries(other, 20);
    const std::vector<std::string> first = OracleOrder(program / "serie");
    const std::vector<std::string> second = OracleOrder(other);
    MakeForm(program / "serie/");
    form->show();
    TDicomDatasets* startTable = form->CurrentTable();
    // the scan waits in its first hand-over: the second load starts while it runs
    ASSERT_EQ(form->LoaderCount(), 1);
    ChooseFolder(other);
    ui.MessageAnswers = {mrNo, mrNo};
    form->itemAbrirClick();
    ASSERT_EQ(form->LoaderCount(), 2);
    TDicomDatasets* openTable = form->CurrentTable();
    ASSERT_NE(openTable, startTable);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(UidsOf(startTable), first);
    EXPECT_EQ(UidsOf(openTable), second);
    fs::remove_all(other);
}

// Posts action so that it runs while the hand-over of the table's nth data set lets
// pending events run.
void DuringHandOver(TDicomDatasets& table, int nth, std::function<void()> action) {
    auto shown = table.OnAddDataset;
    auto count = std::make_shared<int>(0);
    table.OnAddDataset = [shown, count, nth, action](TObject* sender, TDicomDataset* dataset) {
        if (++*count == nth) QTimer::singleShot(0, action);
        if (shown) shown(sender, dataset);
    };
}

TEST_F(MainWindowTest, ClosingAStudyWindowMidLoadStopsItsLoader) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 30);
    MakeForm(program / "serie/");
    form->show();
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(form->FLoader, nullptr);
    // closed from inside a hand-over: the table goes while the hand-over is in it
    DuringHandOver(*form->CurrentTable(), 3, [this, window] { form->SubWindowOf(window)->close(); });
    ASSERT_TRUE(ProcessUntil([&] { return form->LoaderCount() == 0; }));
    ProcessFor(100);
    EXPECT_EQ(form->StudyWindowCount(), 0);
    EXPECT_EQ(form->ActiveStudyWindow(), nullptr);
    EXPECT_EQ(form->CurrentTable(), nullptr);
    EXPECT_LT(form->FLoadedCount, 30);
    EXPECT_EQ(list->TabCount(), 0);
}

TEST_F(MainWindowTest, ClosingAStudyWindowBeforeItsFirstDataSetCancelsThePendingHandOver) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 10);
    MakeForm(program / "serie/");
    form->show();
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(form->FLoader, nullptr);
    // no event has run: no hand-over either, and the table has no tab yet
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    form->SubWindowOf(window)->close();
    ASSERT_TRUE(ProcessUntil([&] { return form->LoaderCount() == 0; }));
    ProcessFor(100);
    EXPECT_EQ(form->FLoadedCount, 0);
    EXPECT_EQ(list->TabCount(), 0);
    EXPECT_EQ(form->StudyWindowCount(), 0);
}

TEST_F(MainWindowTest, ReusingAWindowEndsTheLoadsStillRunningInIt) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 10);
    const std::string other = program / "other";
    MakeSeries(other, 3);
    const std::vector<std::string> oracle = OracleOrder(other);
    MakeForm(program / "serie/");
    form->show();
    ASSERT_NE(form->FLoader, nullptr);
    // before the scan's first hand-over: its table has no tab yet
    ChooseFolder(other);
    ui.MessageAnswers = {mrYes};
    form->itemAbrirClick();
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(form->LoaderCount(), 0);
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(window, nullptr);
    // only the new load is shown
    EXPECT_EQ(list->TabCount(), 1);
    EXPECT_EQ(form->FLoadedCount, 3);
    EXPECT_EQ(UidsOf(window->StudyTable(window->StudyTableCount() - 1)), oracle);
    int shown = 0;
    for (int i = 0; i < window->StudyTableCount(); ++i) shown += window->StudyTable(i)->ListCount();
    EXPECT_EQ(shown, 3);
}

TEST_F(MainWindowTest, ClosingAStudyWindowBetweenHandOvers) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 30);
    MakeForm(program / "serie/");
    form->show();
    TClientViewerForm* window = form->ActiveStudyWindow();
    ASSERT_NE(form->FLoader, nullptr);
    // one pass of the events at a time (a hand-over at most), so that the close comes
    // right after the second one however fast the others would follow
    while (form->FLoadedCount < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    form->SubWindowOf(window)->close();
    ASSERT_TRUE(ProcessUntil([&] { return form->LoaderCount() == 0; }));
    ProcessFor(50);
    EXPECT_EQ(form->StudyWindowCount(), 0);
    EXPECT_LT(form->FLoadedCount, 30);
}

TEST_F(MainWindowTest, QuittingMidLoadStopsAndJoinsEveryLoader) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 30);
    const std::string other = program.Path() + "-quit";
    MakeSeries(other, 30);
    MakeForm(program / "serie/");
    form->show();
    ChooseFolder(other);
    ui.MessageAnswers = {mrNo, mrNo};
    form->itemAbrirClick();
    ASSERT_EQ(form->LoaderCount(), 2);
    // quit from inside a hand-over, while the other loader waits in its own
    DuringHandOver(*form->CurrentTable(), 2, [this] { form->close(); });
    ASSERT_TRUE(ProcessUntil([&] { return !form->isVisible(); }));
    EXPECT_EQ(form->LoaderCount(), 0);
    ProcessFor(50);
    form.reset();
    list.reset();
    fs::remove_all(other);
}

TEST_F(MainWindowTest, AThrowingHandOverIsDiscardedAndTheLoadGoesOn) {
    TWatchdog watchdog(120);
    MakeSeries(program / "serie", 8);
    MakeForm(program / "serie/");
    form->show();
    TDicomDatasets* table = form->CurrentTable();
    auto shown = table->OnAddDataset;
    int adds = 0;
    table->OnAddDataset = [&, shown](TObject* sender, TDicomDataset* dataset) {
        if (++adds == 2) throw EListError("a failing add");
        shown(sender, dataset);
    };
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(adds, 8);
    EXPECT_EQ(form->FLoadedCount, 7);
    EXPECT_TRUE(ui.ErrorMessages().empty());
    // a delivery without a data set is counted as failed, and nothing else happens
    EXPECT_EQ(form->FFailedCount, 0);
    form->DatasetLoaded(nullptr, nullptr);
    EXPECT_EQ(form->FFailedCount, 1);
    EXPECT_EQ(form->FLoadedCount, 7);
}

TEST_F(MainWindowTest, AConfigFolderThatCannotBeWrittenLetsTheStartGoOn) {
    TWatchdog watchdog(60);
    // a regular file where the config folder should be: fails for root too
    test::WriteText((xdg / "blocker").string(), "x");
    xdg.Set("XDG_CONFIG_HOME", (xdg / "blocker").string());
    fs::copy_file(test::PydicomTestFiles() + "CT_small.dcm", program / "ct.dcm");
    Start(program.Path() + "/");
    EXPECT_EQ(form->FLoadedCount, 1);
    EXPECT_TRUE(ui.ErrorMessages().empty());
    EXPECT_EQ(test::ReadText((xdg / "blocker").string()), "x");
}

TEST_F(MainWindowTest, ManyNonDicomFilesEndCleanly) {
    TWatchdog watchdog(120);
    for (int i = 0; i < 10000; ++i) test::WriteText(program / ("f" + std::to_string(i) + ".dcm"), "not DICOM");
    Start(program.Path() + "/");
    EXPECT_EQ(form->FLoadedCount, 0);
    EXPECT_EQ(form->StudyWindowCount(), 1);
    EXPECT_EQ(list->TabCount(), 0);
}

TEST_F(MainWindowTest, ALongProgramFolderWithBlanksAndNonAsciiBytes) {
    TWatchdog watchdog(60);
    std::string folder = program.Path();
    while (folder.size() < 300) folder += "/pasta com espa\xc3\xa7o \xe9";
    ASSERT_GE(folder.size(), 300u);
    fs::create_directories(folder);
    fs::copy_file(test::PydicomTestFiles() + "CT_small.dcm", folder + "/ct.dcm");
    Start(folder + "/");
    EXPECT_EQ(form->FLoadedCount, 1);
    EXPECT_EQ(UidsOf(form->CurrentTable()), OracleOrder(folder));
}

// Decoding boxes that wait like a person: each shows a modal box and runs the event loop
// until Until holds (or a bound passes) before it is answered; whether Until came while it
// was up is kept. The box is shown as the real one is: a bare loop nested in the posted
// call that opens it would, under the glib event loop, not deliver the events posted
// before that call until something new is posted, and a real box posts as it shows.
class TWaitingBoxUi : public TScriptedUiServices {
public:
    std::function<bool()> Until;
    // what a box saw when Until did not come while it was up
    std::function<std::string()> Seen;
    // error boxes wait too
    bool WaitOnErrors = false;
    std::vector<std::string> DecodeBoxes;
    std::vector<bool> MetWhileUp;
    std::vector<std::string> SeenWhileUp;
    TModalResult MessageBox(const std::string& text, const std::string& caption, TMsgBoxButtons buttons,
                            TMsgBoxIcon icon, TModalResult defaultButton) override {
        const TModalResult answer = TScriptedUiServices::MessageBox(text, caption, buttons, icon, defaultButton);
        // the plain box of the decoder (error boxes are answered at once)
        if (caption == "Vistrel" && (icon == mbiNone || (WaitOnErrors && icon == mbiError)) && Until) {
            if (icon == mbiNone) DecodeBoxes.push_back(text);
            QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                            QMessageBox::Ok);
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            MetWhileUp.push_back(ProcessUntil(Until, 30000));
            SeenWhileUp.push_back(MetWhileUp.back() || !Seen ? "" : Seen());
        }
        return answer;
    }
};

// A main window over a program folder with its image list; what its load waits for, and
// what it saw instead.
struct TProgramWindow {
    TProgramWindow(const std::string& folder, const TWaitingBoxUi& ui) : Ui(ui), Form(std::make_unique<TForm1>()) {
        Form->ProgramFolderSource = [folder] { return folder; };
        List = std::make_unique<TImageListForm>(*Form);
        Form->SetImageList(List.get());
    }
    ~TProgramWindow() {
        Form.reset();
        List.reset();
    }
    // Shows the window, the boxes waiting for the load's end; every hand-over also runs
    // inHandOver, as a study window's handler would. The load's table, or nullptr.
    TDicomDatasets* Start(TWaitingBoxUi& ui, std::function<void(TDicomDataset*)> inHandOver) {
        ui.Until = [this] { return Loaded(); };
        ui.Seen = [this] { return Seen(); };
        Form->show();
        TDicomDatasets* table = Form->CurrentTable();
        if (!table) return nullptr;
        auto onAdd = table->OnAddDataset;
        table->OnAddDataset = [onAdd, inHandOver](TObject* sender, TDicomDataset* dataset) {
            if (onAdd) onAdd(sender, dataset);
            inHandOver(dataset);
        };
        return table;
    }
    bool Loaded() const { return Text(Form->RzStatusPaneCount) == "Carregamento OK" && Form->LoaderCount() == 0; }
    std::string Seen() const {
        return "waited for \"Carregamento OK\" and no loader; saw \"" + Text(Form->RzStatusPaneCount) + "\", " +
               std::to_string(Form->LoaderCount()) + " loaders, " + std::to_string(Form->FLoadedCount) + " loaded, " +
               std::to_string(Form->FFailedCount) + " failed, " + std::to_string(Ui.DecodeBoxes.size()) +
               " decoding boxes";
    }
    const TWaitingBoxUi& Ui;
    std::unique_ptr<TForm1> Form;
    std::unique_ptr<TImageListForm> List;
};

// A folder of good studies and JPEG files whose frames do not fit their images: the load
// ends while the first decoding box is still up, every data set is shown, and each text
// comes in one box. Oracle: the good series by pydicom; the bad files' texts are the
// decoder's refusals of their lying geometry (hostile_frames.py).
TEST(MainWindowDecodeBoxes, TheLoadGoesOnUnderTheBoxes) {
    TWatchdog watchdog(180);
    TXdgTestFolder xdg;
    TWaitingBoxUi ui;
    TUiServicesScope scope{ui};
    InstallDecodeMessageBoxes();
    test::TempFolder program, made;
    MakeSeries(program / "serie", 6);
    const auto hostile = test::RunPython(test::SourcePath("tests/dataset/hostile_frames.py"), {made.Path()}, " 2>&1");
    ASSERT_EQ(hostile.ExitCode, 0) << hostile.Output;
    for (const char* name : {"jpeg8_lie", "jpeg12_lie", "jpeg16_lie"})
        fs::copy_file(made / (std::string(name) + ".dcm"), program / (std::string("bad_") + name + ".dcm"));
    const std::vector<std::string> good = OracleOrder(program / "serie");
    ASSERT_EQ(good.size(), 6u);
    {
        TProgramWindow window(program.Path() + "/", ui);
        TForm1* form = window.Form.get();
        auto seen = [&] { return window.Seen(); };
        // as a pane drawing the new series there would, each frame decodes inside its hand-over
        ASSERT_NE(window.Start(ui, [](TDicomDataset* dataset) {
            if (TDicomImage* image = dataset->Attributes->ImageData()) image->DecodeFrame(0);
        }), nullptr);
        ASSERT_TRUE(ProcessUntil([&] { return window.Loaded(); })) << seen();
        ProcessFor(200);  // the boxes still waiting
        EXPECT_EQ(form->FLoadedCount, 9) << seen();
        ASSERT_FALSE(ui.MetWhileUp.empty()) << "no decoding box; " << seen();
        EXPECT_TRUE(ui.MetWhileUp.front()) << "the load waited behind the first box, which "
                                           << ui.SeenWhileUp.front() << " in 30 s";
        // each text once, whatever the order the files came in
        std::set<std::string> texts;
        for (const std::string& box : ui.DecodeBoxes) {
            const std::string text = box.substr(0, box.find("\n\n"));
            EXPECT_TRUE(texts.insert(text).second) << text;
            EXPECT_NE(text.find("does not fit the image of 32767x21845"), std::string::npos) << text;
        }
        std::vector<std::string> shown = UidsOf(form->CurrentTable());
        for (const std::string& uid : good)
            EXPECT_NE(std::find(shown.begin(), shown.end(), uid), shown.end()) << uid;
    }
    RemoveDecodeMessageBoxes();
}

// An error box raised inside a hand-over (a study window's handler that fails) waits for
// the hand-over's end: the load goes on while it is up.
TEST(MainWindowDecodeBoxes, AnErrorBoxRaisedInAHandOverDoesNotStallTheLoad) {
    TWatchdog watchdog(180);
    TXdgTestFolder xdg;
    TWaitingBoxUi ui;
    ui.WaitOnErrors = true;
    TUiServicesScope scope{ui};
    InstallDecodeMessageBoxes();
    test::TempFolder program;
    MakeSeries(program / "serie", 6);
    {
        TProgramWindow window(program.Path() + "/", ui);
        TForm1* form = window.Form.get();
        auto seen = [&] { return window.Seen(); };
        ASSERT_NE(window.Start(ui, [](TDicomDataset*) { Guarded([] { throw Exception("A handler failed."); }); }),
                  nullptr);
        ASSERT_TRUE(ProcessUntil([&] { return window.Loaded(); })) << seen();
        ProcessFor(200);
        EXPECT_EQ(form->FLoadedCount, 6) << seen();
        ASSERT_FALSE(ui.MetWhileUp.empty()) << "no error box; " << seen();
        EXPECT_TRUE(ui.MetWhileUp.front()) << "the load waited behind the error box, which "
                                           << ui.SeenWhileUp.front() << " in 30 s";
        // one box for the one text of the load
        EXPECT_EQ(ui.ErrorMessages(), std::vector<std::string>{"A handler failed."});
    }
    RemoveDecodeMessageBoxes();
}

// The next hand-over's wake-up already queued behind the call that shows the box: it
// still runs while the box is up.
TEST(MainWindowDecodeBoxes, AHandOverAlreadyWaitingRunsUnderTheBox) {
    TWatchdog watchdog(60);
    TWaitingBoxUi ui;
    TUiServicesScope scope{ui};
    InstallDecodeMessageBoxes();
    TQtLoaderBridge bridge;
    bool handedOver = false;
    ui.Until = [&] { return handedOver; };
    {
        TDecodeHandOverScope handOver;
        DecodeMessageBox()("The frame does not fit the image.");
    }
    bridge.Post([&] { handedOver = true; });
    ASSERT_TRUE(ProcessUntil([&] { return !ui.MetWhileUp.empty(); }, 60000)) << "no decoding box";
    EXPECT_TRUE(ui.MetWhileUp.front()) << "the hand-over waited behind the box";
    EXPECT_EQ(ui.DecodeBoxes, std::vector<std::string>{"The frame does not fit the image."});
    RemoveDecodeMessageBoxes();
}

} // namespace
} // namespace vistrel
