// The "retry connection" and "New Host" windows on the offscreen platform: texts, the
// two-column host group with the first item selected, the memo, each button's result,
// Setup running the New Host window through the Qt services, and a port that is not a
// number keeping the New Host window open. With VISTREL_SCREENSHOTS set to a folder the
// windows are also saved there as pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "dicom/view/qt/QtSelectNewHostForm.h"
#include "dicom/view/qt/QtSelectPacsHostForm.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// The line break is CR LF here, while the memo gives back a single LF, so the layout test rebuilds
// the expected text from the part before the CR.
const std::string Message = "Não foi possível conectar ao servidor (127.0.0.3:11112)! Por favor, verifique a sua "
                            "configuração de rede\r\nDeseja tentar conectar novamente ?";

// Runs steps one after another once the window's loop runs, then closes it if a step left
// it open.
template <typename Window>
int RunWindow(Window& window, std::vector<std::function<void()>> steps) {
    // The steps and the function that runs them are shared because the timer callbacks hold them
    // beyond the call that queued them.
    auto queue = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [queue, next, &window](size_t i) {
        // Past the last step, a window still open is rejected; otherwise Exec would never return
        // and the test would hang.
        if (i >= queue->size()) {
            if (window.isVisible()) window.reject();
            return;
        }
        (*queue)[i]();
        // Each step gets its own timer shot, so events posted by the step before can be handled
        // first. With the window as context, the shot is dropped if the window is destroyed. A
        // step that closes the window may end the loop before the next one runs.
        QTimer::singleShot(0, &window, [next, i] {
            // The function is emptied once Exec has returned, so a shot that fires later finds
            // nothing to call.
            if (*next) (*next)(i + 1);
        });
    };
    // Nothing runs here yet: the shot waits for the event loop that Exec starts. After Exec,
    // emptying *next also breaks the cycle of the function holding a pointer to itself, which
    // would otherwise leak.
    QTimer::singleShot(0, &window, [next] { (*next)(0); });
    const int result = window.Exec();
    *next = nullptr;
    return result;
}

void SaveScreenshot(QWidget& window, const std::string& name) {
    const QByteArray folder = qgetenv("VISTREL_SCREENSHOTS");
    // Without the variable this does nothing, so ordinary runs write no files.
    if (folder.isEmpty()) return;
    window.grab().save(QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

bool CentredOnTheScreen(const QWidget& window) {
    // The limit is on the sum of both offsets: 3 px across and 5 px down pass, 4 and 5 do not.
    const QPoint centre = QApplication::primaryScreen()->availableGeometry().center();
    // the frame's margins are not known before the window shows
    return (window.geometry().center() - centre).manhattanLength() <= 8;
}

// A fresh core for each window, since the window writes its result, selection and new host into
// it. The caller must keep it alive as long as the form made on it.
TSelectPacsHostForm RetryCore() {
    TSelectPacsHostForm core;
    core.Memo1 = Message;
    core.RadioGroup1Items = {"127.0.0.1:104", "127.0.0.2:104", "127.0.0.3:11112"};
    return core;
}

class HostDialogForms : public ::testing::Test {
protected:
    // Declared before the scope that refers to it, so it is destroyed after it.
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
};

TEST_F(HostDialogForms, RetryWindowTextsAndLayout) {
    TSelectPacsHostForm core = RetryCore();
    TQtSelectPacsHostForm form(core);
    // The checks run as a step because positions and visibility only mean something while the
    // window is shown. RunWindow then closes it.
    RunWindow(form, {[&] {
        EXPECT_EQ(Utf8(form.windowTitle()), "retry connection");
        EXPECT_TRUE(CentredOnTheScreen(form));
        EXPECT_EQ(Utf8(form.Memo1->toPlainText()), Message.substr(0, Message.find('\r')) + "\n" +
                                                       "Deseja tentar conectar novamente ?");
        EXPECT_TRUE(form.Memo1->isReadOnly());
        EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        EXPECT_TRUE(form.Memo1->verticalScrollBar()->isVisible());
        EXPECT_EQ(Utf8(form.RadioGroup1->title()), "Hosts");
        // A failed assertion leaves only this step, not the test, so the window still gets closed;
        // it also guards the indexing below.
        ASSERT_EQ(form.RadioItems.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Utf8(form.RadioItems[i]->text()), core.RadioGroup1Items[i]);
        EXPECT_TRUE(form.RadioItems[0]->isChecked());
        // two columns, filled top to bottom
        EXPECT_EQ(form.RadioItems[2]->y(), form.RadioItems[0]->y());
        // Three items in two columns make two rows: items 0 and 1 stand on the left, item 2 at the
        // top right.
        EXPECT_GT(form.RadioItems[2]->x(), form.RadioItems[0]->x());
        EXPECT_GT(form.RadioItems[1]->y(), form.RadioItems[0]->y());
        EXPECT_EQ(form.RadioItems[1]->x(), form.RadioItems[0]->x());
        EXPECT_EQ(Utf8(form.BitBtn1->text()), "&Abort");
        EXPECT_EQ(Utf8(form.BitBtn2->text()), "&Retry");
        EXPECT_EQ(Utf8(form.Button1->text()), "Setup");
        SaveScreenshot(form, "retry-connection");
    }});
}

TEST_F(HostDialogForms, RetryWindowButtons) {
    struct Case {
        std::string Name;
        std::function<void(TQtSelectPacsHostForm&)> Press;
        int Result;
        // The index expected in the core after closing; 0 also where nothing was clicked, as the
        // first item starts selected.
        int Selected;
    };
    const std::vector<Case> cases = {
        {"abort", [](TQtSelectPacsHostForm& f) { QTest::mouseClick(f.BitBtn1, Qt::LeftButton); }, mrAbort, 0},
        {"retry on the first", [](TQtSelectPacsHostForm& f) { QTest::mouseClick(f.BitBtn2, Qt::LeftButton); },
         mrRetry, 0},
        {"retry on the third",
         [](TQtSelectPacsHostForm& f) {
             // The selection has to change before Retry, which closes the window.
             QTest::mouseClick(f.RadioItems[2], Qt::LeftButton);
             QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
         },
         mrRetry, 2},
        {"escape", [](TQtSelectPacsHostForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, mrCancel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectPacsHostForm core = RetryCore();
        TQtSelectPacsHostForm form(core);
        EXPECT_EQ(RunWindow(form, {[&] { c.Press(form); }}), c.Result);
        EXPECT_EQ(core.ModalResult, c.Result);
        EXPECT_EQ(core.RadioGroup1ItemIndex, c.Selected);
        EXPECT_TRUE(core.NewHost.empty());
    }
}

// The modal window on top once it shows, as T.
template <typename T>
T* ActiveModal() {
    // Gives null if no modal window is up or the top one is of another type, so callers must check
    // it.
    return dynamic_cast<T*>(QApplication::activeModalWidget());
}

TEST_F(HostDialogForms, SetupRunsTheNewHostWindow) {
    struct Case {
        std::string Name;
        std::string Host, Port;
        bool Ok;
        int Result;  // of the retry window
    };
    const std::vector<Case> cases = {
        {"OK with a host", "D", "4006", true, mrRetry},
        {"Cancel", "D", "4006", false, mrAbort},
        {"OK without a host", "", "4006", true, mrAbort},
    };
    TQtUiServices qt;
    // Takes the place of the fixture's scripted services here, so that Setup opens a real New Host
    // window.
    TUiServicesScope qtScope(qt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectPacsHostForm core = RetryCore();
        TQtSelectPacsHostForm form(core);
        bool newHostShown = false;
        const int result = RunWindow(form, {[&] {
            // runs inside the New Host window's loop
            QTimer::singleShot(0, [&] {
                // This callback is queued before the click on Setup because that click does not
                // return until the New Host window closes. Queued afterwards, it would come too
                // late to fill in and close it.
                auto* newHost = ActiveModal<TQtNewHostForm>();
                ASSERT_TRUE(newHost);
                newHostShown = true;
                EXPECT_EQ(Utf8(newHost->windowTitle()), "New Host");
                EXPECT_TRUE(CentredOnTheScreen(*newHost));
                EXPECT_EQ(Utf8(newHost->Label1->text()), "Host Name");
                EXPECT_EQ(Utf8(newHost->Label2->text()), "Port");
                EXPECT_EQ(Utf8(newHost->BitBtn1->text()), "OK");
                EXPECT_EQ(Utf8(newHost->BitBtn2->text()), "Cancel");
                // An empty host types nothing, which is the "OK without a host" case.
                QTest::keyClicks(newHost->Edit1, QString::fromStdString(c.Host));
                QTest::keyClicks(newHost->Edit2, QString::fromStdString(c.Port));
                if (c.Ok && !c.Host.empty()) SaveScreenshot(*newHost, "new-host");
                // Cancel is pressed with both fields filled in, so the checks below show that
                // typed values are dropped.
                QTest::mouseClick(c.Ok ? newHost->BitBtn1 : newHost->BitBtn2, Qt::LeftButton);
            });
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            // still open unless Setup chose a host
            if (form.isVisible()) QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
        }});
        // Proves that the callback ran and found the window; its assertion would leave only the
        // callback.
        EXPECT_TRUE(newHostShown);
        EXPECT_EQ(result, c.Result);
        // A chosen host closes the retry window with mrRetry by itself and joins the list as a
        // fourth item. In the other two cases it stays open with its three items until the step
        // presses Abort.
        if (c.Result == mrRetry) {
            EXPECT_EQ(core.NewHost, "D");
            EXPECT_EQ(core.NewPort, 4006);
            EXPECT_EQ(core.RadioGroup1Items.back(), "D:4006");
            ASSERT_EQ(form.RadioItems.size(), 4u);
            EXPECT_EQ(Utf8(form.RadioItems[3]->text()), "D:4006");
        } else {
            EXPECT_TRUE(core.NewHost.empty());
            EXPECT_EQ(core.RadioGroup1Items.size(), 3u);
            EXPECT_EQ(form.RadioItems.size(), 3u);
        }
    }
}

TEST_F(HostDialogForms, NewHostWindowRefusesAPortThatIsNotANumber) {
    TNewHostForm core;
    TQtNewHostForm form(core);
    // Two steps in one run: the second is reached only because the refused port leaves the window
    // open.
    const int result = RunWindow(form, {[&] {
                                            QTest::keyClicks(form.Edit1, "D");
                                            QTest::keyClicks(form.Edit2, "40x6");
                                            QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
                                        },
                                        [&] {
                                            EXPECT_TRUE(form.isVisible());
                                            // The fixture's scripted services record the message
                                            // box, so no real one blocks the loop.
                                            ASSERT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
                                            EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text,
                                                      "The port \"40x6\" is not a number");
                                            // Enter on the default button, once the port is mended
                                            form.Edit2->setText("4006");
                                            QTest::keyClick(form.Edit2, Qt::Key_Return);
                                        }});
    // mrOk shows that Enter closed the window, not the reject that RunWindow falls back on.
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(core.HostName(), "D");
    EXPECT_EQ(core.Entry().Port, 4006);
}

} // namespace
} // namespace vistrel
