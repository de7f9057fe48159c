// The program block in process: the units' start-up work, the splash until its hand-ticked
// timer closes it, the five windows in their order, the hooks into the user interface and
// the message loop that ends with the main window. Offscreen, scripted user interface,
// HOME and the XDG folders in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/Form1.h"
#include "app/core/DecodeMessageQueue.h"
#include "app/ImageList.h"
#include "app/Merge.h"
#include "app/ClientViewerForm.h"
#include "app/ProcessBar.h"
#include "app/ScreenLayout.h"
#include "app/QzLineProfile.h"
#include "app/SplashScreen.h"
#include "app/ViewerPaneWindows.h"
#include "app/VistrelProgram.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PresentationState.h"
#include "dicom/view/DicomMultiLayoutViewer.h"
#include "dicom/view/PaneWindows.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/app/XdgTestFolder.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"
#include "dicom/view/qt/QtText.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

void FlushDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The splash closes on the first tick of its timer, as after 5000 ms.
void TickSplashClosed(TScriptedUiServices& ui, std::vector<std::string>& events) {
    ui.DialogScripts["TSplashForm"] = [&events](TUiDialog& dialog) {
        auto& splash = dynamic_cast<TSplashForm&>(dialog);
        events.push_back(splash.Timer1.Enabled() && splash.Timer1.Interval() == 5000 ? "splash 5000 ms" : "splash?");
        splash.Timer1.Tick();
        events.push_back(splash.Timer1.Enabled() ? "timer on" : "timer off");
        return splash.ModalResult;
    };
}

// The message boxes recorded, and the decoder's boxes still waiting: what a test of the
// boxes saw.
std::string BoxesSeen(const TScriptedUiServices& ui) {
    std::string text = "saw";
    for (const TUiCall& call : ui.Calls)
        if (call.Kind == TUiCallKind::MessageBox) text += " [\"" + call.Text + "\", caption \"" + call.Caption + "\"]";
    return text + "; " + std::to_string(DecodeMessages().WaitingCount()) + " decoding boxes waiting";
}

class ProgramBlockTest : public ::testing::Test {
protected:
    void TearDown() override { FlushDeferredDeletes(); }
    TXdgTestFolder xdg;
    TScriptedUiServices ui;
};

} // namespace

TEST_F(ProgramBlockTest, SplashUntilItsTimerThenTheWindowsInTheirOrder) {
    std::vector<std::string> events;
    TickSplashClosed(ui, events);
    {
        TVistrelProgram program(ui);
        program.OnFormCreated = [&](const std::string& name) {
            events.push_back(SplashForm() ? name + " beside the splash" : name);
        };
        program.Start();
        // oracle: the documented order of the windows, each made once the splash had gone
        EXPECT_EQ(events, (std::vector<std::string>{"splash 5000 ms", "timer off", "TForm1", "TImageListForm",
                                                    "TScreenLayoutForm", "TProcessBarForm", "TMergeForm"}));
        EXPECT_EQ(&Ui(), &ui);
        EXPECT_EQ(ui.ApplicationTitle, "Vistrel");
        EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Vistrel"));
        EXPECT_EQ(QApplication::font().family(), QStringLiteral("Liberation Sans"));
        ASSERT_TRUE(program.Form1 && program.ImageListForm && program.ScreenLayoutForm && program.ProcessBarForm &&
                    program.MergeForm);
        EXPECT_EQ(program.Form1->ImageList(), program.ImageListForm.get());
        EXPECT_EQ(program.Form1->FusionWindow.data(), program.MergeForm.get());
        EXPECT_EQ(program.Form1->ScreenLayoutWindow.data(), program.ScreenLayoutForm.get());
        EXPECT_FALSE(program.ScreenLayoutForm->isVisible());
        EXPECT_FALSE(program.Form1->Shown()) << "the main window shows with the message loop";
        EXPECT_FALSE(program.ProcessBarForm->isVisible()) << "nothing shows the progress window";
        EXPECT_EQ(program.ProcessBarForm->windowTitle(), QStringLiteral("Processando..."));
        // only the main window ends the program when it closes
        EXPECT_TRUE(program.Form1->testAttribute(Qt::WA_QuitOnClose));
        for (QWidget* other : std::initializer_list<QWidget*>{program.ImageListForm.get(), program.ScreenLayoutForm.get(),
                                                              program.ProcessBarForm.get(), program.MergeForm.get()})
            EXPECT_FALSE(other->testAttribute(Qt::WA_QuitOnClose)) << other->metaObject()->className();
    }
    EXPECT_NE(&Ui(), &ui) << "the services are put back when the program ends";
}

TEST_F(ProgramBlockTest, LibraryHooksReachTheUserInterfaceOnTheMainThreadOnly) {
    std::vector<std::string> events;
    TickSplashClosed(ui, events);
    {
        TVistrelProgram program(ui);
        program.Start();
        ui.Calls.clear();

        ASSERT_TRUE(DecodeMessageBox());
        DecodeMessageBox()("Decompress error for jpeg");
        std::thread([] { DecodeMessageBox()("from a loader"); }).join();
        auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u) << "waited for the main thread's box alone (a loader thread shows no window); "
                                    << BoxesSeen(ui);
        EXPECT_EQ(boxes[0].Text, "Decompress error for jpeg");
        EXPECT_EQ(boxes[0].Caption, "Vistrel");
        EXPECT_EQ(boxes[0].Buttons, mbbOk);
        EXPECT_EQ(boxes[0].Icon, mbiNone);

        // Table: the answer given, what the presentation state learns.
        struct {
            TModalResult Answer;
            bool Applies;
        } const asks[] = {{mrYes, true}, {mrNo, false}};
        for (const auto& c : asks) {
            ui.Calls.clear();
            ui.MessageAnswers = {c.Answer};
            ASSERT_TRUE(PresentationStateHooks().Ask);
            EXPECT_EQ(PresentationStateHooks().Ask("The PresentationSate is not for this image.Apply it anyway?"),
                      c.Applies);
            boxes = ui.CallsOf(TUiCallKind::MessageBox);
            ASSERT_EQ(boxes.size(), 1u) << "waited for the question alone; " << BoxesSeen(ui);
            EXPECT_EQ(boxes[0].Buttons, mbbYesNo);
            EXPECT_EQ(boxes[0].Icon, mbiWarning);
        }

        EXPECT_NE(dynamic_cast<TViewerPaneWindows*>(PaneWindowFactory()), nullptr);
        // a closing profile window with no study window open changes nothing and raises nothing
        EXPECT_NO_THROW(ResetLayoutTools());
    }
    EXPECT_FALSE(DecodeMessageBox());
    EXPECT_FALSE(PresentationStateHooks().Ask);
    EXPECT_EQ(PaneWindowFactory(), nullptr);
}

// The remote tables' refresh timers tick on the message loop from the program's start to
// its end: the detail reloads about 160 ms after its master row changed.
TEST_F(ProgramBlockTest, RefreshTimersOfRemoteTablesRunOnTheMessageLoop) {
    std::vector<std::string> events;
    TickSplashClosed(ui, events);
    vistrel::test::TempFolder dir;
    auto master = vistrel::test::MakeTable({{"ID", ftInteger}}, {{"1"}, {"2"}, {"3"}});
    TQzmDataSource source(master.get());
    auto link = [&](TPlmDBTable& t) {
        t.SetTableLoadMode(plmLoadFromFile);
        t.SetDataFileDirectory(dir.Path());
        t.SetObjectTaskSQL({"TABLEGROUP G{", "  TABLE VIS(VISFILE){", "    PLUGIN IS p DATABASE IS D",
                            "    USERGROUP{} REPORT{}", "    GROUP MAIN{ ID INTEGER PROMPT \"Id\" }",
                            "    PRIMARY KEY(ID)", "  }", "}"});
        t.SetMasterSource(&source);
        t.SetMasterFields("ID");
        t.SetDetailFields("ID");
    };
    TPlmDBTable outliving;
    link(outliving);
    {
        TVistrelProgram program(ui);
        program.Start();
        ASSERT_NE(ViewTimerHook(), nullptr);
        TPlmDBTable a, b;
        link(a);
        link(b);
        master->Next();
        for (TPlmDBTable* t : {&a, &b, &outliving}) {
            ASSERT_NE(t->RefreshTimer(), nullptr);
            EXPECT_TRUE(t->RefreshTimer()->Enabled());
            EXPECT_TRUE(t->RefreshTimer()->OnStateChange) << "bound to a QTimer";
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return a.Active() && b.Active() && outliving.Active(); }, 5000));
        for (TPlmDBTable* t : {&a, &b, &outliving}) {
            EXPECT_EQ(t->WhereSQL(), "ID=2");
            EXPECT_FALSE(t->RefreshTimer()->Enabled());
        }
        master->Next();
    }
    EXPECT_EQ(ViewTimerHook(), nullptr);
    EXPECT_FALSE(outliving.RefreshTimer()->OnStateChange) << "let go when the program ended";
    QTest::qWait(300);
    EXPECT_EQ(outliving.WhereSQL(), "ID=2");
}

// Closing the main window ends the message loop even with the image list still shown,
// also while a loader still reads the program's folder.
TEST_F(ProgramBlockTest, MessageLoopEndsWhenTheMainWindowCloses) {
    test::TempFolder folder;
    for (const char* name : {"CT_small.dcm", "MR_small.dcm"})
        std::filesystem::copy_file(test::PydicomTestFiles() + name, std::filesystem::path(folder.Path()) / name);

    // Table: the program folder the main window finds; closed by hand, or by itself when
    // the folder is unknown.
    struct {
        const char* Name;
        bool FolderKnown;
    } const cases[] = {{"ClosedByTheUser", true}, {"ClosedAtItsFirstShow", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> events;
        TickSplashClosed(ui, events);
        TVistrelProgram program(ui);
        program.Start();
        const std::string root = folder.Path() + "/";
        program.Form1->ProgramFolderSource = [&] { return c.FolderKnown ? root : std::string(); };
        program.ImageListForm->show();
        QPointer<TForm1> form = program.Form1.get();
        if (c.FolderKnown) QTimer::singleShot(0, [form] { if (form) form->close(); });
        bool stuck = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
            stuck = true;
            QCoreApplication::quit();
        });
        watchdog.start(20000);
        EXPECT_EQ(program.Run(), 0);
        EXPECT_FALSE(stuck) << "the loop did not end with the main window";
        EXPECT_FALSE(program.Form1->isVisible());
        if (!c.FolderKnown) {
            EXPECT_GE(ui.Count(TUiCallKind::MessageBox), 1);
        }
        program.ImageListForm->hide();
    }
}

TEST_F(ProgramBlockTest, ClosedProfileWindowPutsTheActiveStudyWindowsToolsBack) {
    test::TempFolder folder;
    std::vector<std::string> events;
    TickSplashClosed(ui, events);
    TVistrelProgram program(ui);
    program.Start();
    const std::string root = folder.Path() + "/";
    program.Form1->ProgramFolderSource = [&] { return root; };
    program.Form1->show();  // the first show makes a study window
    TClientViewerForm* window = program.Form1->ActiveStudyWindow();
    ASSERT_TRUE(window && window->DicomMultiViewer1);
    window->DicomMultiViewer1->SetLeftMouseInteract(miLineProfile);
    window->DicomMultiViewer1->SetDrawKind(dkRuler);
    ResetLayoutTools();
    EXPECT_EQ(window->DicomMultiViewer1->LeftMouseInteract(), miNone);
    EXPECT_EQ(window->DicomMultiViewer1->DrawKind(), dkNone);
    program.Form1->close();
}
