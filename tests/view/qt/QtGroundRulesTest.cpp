// The ground rules at the Qt edge: every handler through the error boundary, file texts
// in labels and tabs, input values, the blit, the timer binding, the floating windows and
// the Qt user-interface services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "dicom/view/DicomHint.h"
#include "dicom/view/MagnifierView.h"
#include "dicom/view/UiGuard.h"
#include "platform/runtime/ViewTimer.h"
#include "dicom/view/qt/ControlWidget.h"
#include "dicom/view/qt/FloatingToolWidget.h"
#include "dicom/view/qt/QtGuard.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtTimer.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

// A core that records its input and throws from the handler named in Throw.
class TProbeControl : public TCustomControl {
public:
    // Matched against the words the handlers pass to Maybe: mouse, wheel, key and paint. Other
    // values, such as the timer and slot of the cases below, make nothing in this class throw.
    std::string Throw;
    // Input entries in order of arrival. Paint adds none, so a repaint at an unpredictable moment
    // cannot disturb a comparison.
    std::vector<std::string> Log;

    // Logs before it may throw, so a failing press still leaves its entry: button, shift bits,
    // then position, as in "down 1 20 7,8".
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
        Log.push_back("down " + std::to_string(b) + " " + std::to_string(s) + " " + std::to_string(x) + "," +
                      std::to_string(y));
        Maybe("mouse");
    }
    void MouseMove(TShiftState s, int x, int y) override {
        Log.push_back("move " + std::to_string(s) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    void MouseUp(TMouseButton b, TShiftState, int, int) override { Log.push_back("up " + std::to_string(b)); }
    bool MouseWheel(TShiftState, int delta, TPoint p) override {
        Log.push_back("wheel " + std::to_string(delta) + " " + std::to_string(p.X) + "," + std::to_string(p.Y));
        Maybe("wheel");
        return true;
    }
    void KeyDown(TKeyCode& key, TShiftState s) override {
        Log.push_back("key " + std::to_string(key) + " " + std::to_string(s));
        Maybe("key");
    }
    void KeyPress(char& c) override { Log.push_back(std::string("char ") + c); }
    void DblClick() override { Log.push_back("dblclick"); }

protected:
    void Paint() override {
        Canvas().FillRect(ClientOrigin().X, ClientOrigin().Y, 3, 3, clRed32);
        Maybe("paint");
    }

private:
    // The message ends in the handler's word, so "key" gives "boom in key", and the test can
    // rebuild the expected text from the case name.
    void Maybe(const char* where) {
        if (Throw == where) throw Exception(std::string("boom in ") + where);
    }
};

// With scripted services, an error shown by the boundary becomes a record to read, and no box
// waits for an answer.
class QtGroundRules : public ::testing::Test {
protected:
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
};

// Oracle: the message each handler throws; one box each, and the widget keeps working.
TEST_F(QtGroundRules, ThrowingHandlersShowOneErrorBoxEach) {
    TProbeControl core;
    core.SetSize(40, 30);
    TControlWidget widget(core);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    TViewTimer timer;
    TQtTimerBinding binding(timer);
    QPushButton button("go");
    // Throws on every click, whatever core.Throw holds. The guard has to catch it, because Qt does
    // not support exceptions passing from a slot back through its event code.
    QObject::connect(&button, &QPushButton::clicked, GuardedSlot([] { throw Exception("boom in slot"); }));

    struct Case {
        const char* handler;
        std::function<void()> trigger;
    };
    const Case cases[] = {
        {"paint", [&] { widget.repaint(); }},
        {"mouse", [&] { QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(5, 5)); }},
        {"key", [&] { QTest::keyClick(&widget, Qt::Key_A); }},
        {"wheel",
         [&] {
             // 120 is one notch of an ordinary wheel, as Qt counts in eighths of a degree: 120 / 8
             // = 15 degrees. sendEvent delivers at once, so the error is recorded before the
             // trigger returns.
             QWheelEvent e(QPointF(4, 4), widget.mapToGlobal(QPointF(4, 4)), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(&widget, &e);
         }},
        {"timer",
         [&] {
             timer.OnTimer = [&](TObject*) {
                 // Switched off before the throw; at an interval of 1 ms a second tick could
                 // otherwise add a second box. The wait below also watches for this switch.
                 timer.SetEnabled(false);
                 throw Exception("boom in timer");
             };
             timer.SetInterval(1);
             timer.SetEnabled(true);
             EXPECT_TRUE(QTest::qWaitFor([&] { return !timer.Enabled(); }, 2000));
         }},
        {"slot", [&] { button.click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handler);
        ui.Calls.clear();
        core.Throw = c.handler;
        c.trigger();
        // Cleared right after the trigger, so that the click and repaint further down run without
        // throwing.
        core.Throw.clear();
        auto errors = ui.ErrorMessages();
        // A click is a press and a release, but only the press handler can throw, so one box is
        // right for the mouse as well.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], std::string("boom in ") + c.handler);
        // The program goes on: the next event is handled normally.
        ui.Calls.clear();
        core.Log.clear();
        QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(6, 6));
        widget.repaint();
        // Looks at every kind of recorded call, so an unexpected beep would fail here too.
        EXPECT_TRUE(ui.Calls.empty());
        EXPECT_FALSE(core.Log.empty());
    }
    QObject::connect(&button, &QPushButton::clicked, GuardedSilentSlot([] { throw Exception("silent"); }));
    ui.Calls.clear();
    core.Throw.clear();
    // Both slots run: the guarded one throws again, the silent one shows nothing.
    button.click();
    EXPECT_EQ(ui.ErrorMessages(), (std::vector<std::string>{"boom in slot"}));
}

TEST_F(QtGroundRules, InputBecomesOurValues) {
    TProbeControl core;
    core.TabStop = true;
    core.SetRaisedEdge(true);
    core.SetSize(50, 40);
    TControlWidget widget(core);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // The policy follows from TabStop, which was set before the widget was built.
    EXPECT_EQ(widget.focusPolicy(), Qt::StrongFocus);
    // Client coordinates start inside the edge.
    QTest::mousePress(&widget, Qt::RightButton, Qt::ControlModifier, QPoint(8, 9));
    QTest::mouseRelease(&widget, Qt::RightButton, Qt::ControlModifier, QPoint(8, 9));
    QTest::keyClick(&widget, Qt::Key_PageDown);
    // A keypad digit brings both a key entry and a character entry, while Page Down above brings
    // only the key.
    QTest::keyClick(&widget, Qt::Key_5, Qt::KeypadModifier);
    QTest::keyClick(&widget, Qt::Key_Left, Qt::AltModifier);
    QTest::mouseDClick(&widget, Qt::LeftButton, {}, QPoint(3, 3));
    // The press at widget point (8,9) arrives as 7,8 because the raised edge takes one pixel at
    // the left and at the top.
    const std::vector<std::string> expect = {
        "down 1 20 7,8",  // mbRight, ssCtrl | ssRight
        "up 1",
        "key 34 0",  // VK_NEXT
        "key 101 0", "char 5",  // VK_NUMPAD5
        "key 18 2",  // VK_MENU: Alt goes down first
        "key 37 2",  // VK_LEFT with ssAlt
    };
    // Without this many entries, the range taken on the next line would run past the end of the
    // log.
    ASSERT_GE(core.Log.size(), expect.size());
    // Compares only the front of the log; the double click's entries come after it and are looked
    // at separately.
    EXPECT_EQ(std::vector<std::string>(core.Log.begin(), core.Log.begin() + long(expect.size())), expect);
    // Searched for instead of indexed, so the check does not depend on how many entries come
    // before it.
    auto dbl = std::find(core.Log.begin(), core.Log.end(), "dblclick");
    ASSERT_NE(dbl, core.Log.end());
    // The entry after the double click is read next, so there has to be one.
    ASSERT_NE(dbl + 1, core.Log.end());
    // Widget point (3,3) less the one-pixel edge gives 2,2.
    EXPECT_EQ(*(dbl + 1), "down 0 72 2,2");  // the press after the double click: ssLeft | ssDouble
}

// The blit is 1:1: the widget shows exactly the core's picture.
TEST_F(QtGroundRules, PaintBlitsThePictureOneToOne) {
    TMagnifierView core;
    core.SetSize(20, 16);
    // The loops cover two pixels fewer each way than the 20 by 16 control. The steps make
    // neighbouring pixels differ and stay within a byte: 17 * 13 and 13 * 17 are both 221.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 18; ++x) core.Buffer().SetPixel(x, y, Color32(uint8_t(x * 13), uint8_t(y * 17), 99));
    core.Show();
    QWidget pane;
    pane.resize(100, 100);
    pane.show();
    TControlWidget widget(core, nullptr);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // A grab scaled for a dense screen would have another width, and the comparison pixel by pixel
    // would then make no sense.
    ASSERT_EQ(shot.width(), 20);
    // The reference is the core's whole window, so the loops run over 20 by 16 and not just the
    // area filled above. Only the shot gets its alpha byte set, so the core's pixels must
    // themselves be opaque to match.
    const TPlmBitmap32& picture = core.PaintWindow();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(shot.pixel(x, y) | 0xFF000000u, picture.GetPixel(x, y)) << x << "," << y;
}

TEST_F(QtGroundRules, FileTextsInLabelsAndTabs) {
    // Holds both things Qt would interpret by itself: tags, which a label may take for rich text,
    // and an ampersand, which marks a shortcut letter.
    const std::string fileText = "<b>A&B</b>";
    QLabel label;
    SetFileTextLabel(label, fileText);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QString("<b>A&B</b>"));
    // Shown literally: as wide as the whole text, tags included.
    EXPECT_GE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance("<b>A&B</b>"));

    QTabBar tabs;
    tabs.addTab(FileTextToQCaption(fileText));
    // In a tab caption a doubled ampersand is drawn as one and marks no shortcut.
    EXPECT_EQ(tabs.tabText(0), QString("<b>A&&B</b>"));
    EXPECT_TRUE(QKeySequence::mnemonic(tabs.tabText(0)).isEmpty());
    EXPECT_FALSE(QKeySequence::mnemonic(QString("<b>A&B</b>")).isEmpty());  // undoubled: Alt+B

    // File text has one byte per character, here as in Windows-1252: E9 is é and 80 is the euro
    // sign. On the way back, a character with no such byte becomes a question mark.
    EXPECT_EQ(FileTextToQString("Jos\xE9 \x80"), QString::fromUtf8("José €"));
    EXPECT_EQ(QStringToFileText(QString::fromUtf8("José € 漢")), "Jos\xE9 \x80 ?");
}

TEST_F(QtGroundRules, ApplicationFontIsLiberationSans) {
    // The font belongs to the whole application, so it is kept here and put back for the tests
    // that follow.
    QFont before = QApplication::font();
    ASSERT_TRUE(InstallApplicationFont());
    EXPECT_EQ(QApplication::font().family(), QString("Liberation Sans"));
    // QFont repeats the family asked for, while QFontInfo names the one really matched, so this is
    // the check that fails when the font is not installed.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QString("Liberation Sans"));
    QApplication::setFont(before);
}

TEST_F(QtGroundRules, TimerBindingFollowsTheCoreTimer) {
    TViewTimer timer;
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    auto binding = std::make_unique<TQtTimerBinding>(timer);
    // Binding to a timer that is not enabled must not start the Qt timer.
    EXPECT_FALSE(binding->Timer().isActive());
    timer.SetInterval(5);
    timer.SetEnabled(true);
    EXPECT_TRUE(binding->Timer().isActive());
    EXPECT_EQ(binding->Timer().interval(), 5);
    // Two ticks show that the timer repeats instead of firing once; the two seconds are only an
    // upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 2000));
    timer.SetEnabled(false);
    EXPECT_FALSE(binding->Timer().isActive());
    binding.reset();
    // The binding has to take its callback out of the timer when it goes, or the next change to
    // the timer would call into a destroyed object.
    EXPECT_FALSE(bool(timer.OnStateChange));
}

// The hint and the magnifier: tool windows of the pane that never take the mouse or the
// focus, hidden at creation and freed with the pane.
TEST_F(QtGroundRules, FloatingWindows) {
    // Both cores are declared before the pane, so they outlive the widgets, which the pane deletes
    // further down.
    TDicomHint hint;
    TMagnifierView magnifier;
    auto pane = std::make_unique<QWidget>();
    pane->resize(300, 300);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    // Made with plain new because the pane, as parent, owns and deletes them. A QPointer turns
    // null when its object is deleted, which is how the end of the test notices.
    QPointer<TFloatingToolWidget> hintWidget = new TFloatingToolWidget(hint, pane.get());
    QPointer<TFloatingToolWidget> magnifierWidget = new TFloatingToolWidget(magnifier, pane.get());
    for (TFloatingToolWidget* w : {hintWidget.data(), magnifierWidget.data()}) {
        EXPECT_TRUE(w->isWindow());
        // Window and child at once: the parent decides the lifetime, while being a window lets it
        // float beyond the pane's rectangle.
        EXPECT_EQ(w->parentWidget(), pane.get());
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(w->windowFlags() & Qt::WindowTransparentForInput);
        EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_EQ(w->windowType(), Qt::Tool);
        EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    }
    hint.ShowText("(120,88) = -1000 H");
    hint.SetPosition(40, 50);
    hint.Show();
    EXPECT_TRUE(hintWidget->isVisible());
    // Text, position and visibility were set on the core alone, so the widget must have followed
    // it.
    EXPECT_EQ(hintWidget->geometry(), QRect(40, 50, hint.Width(), hint.Height()));
    EXPECT_NE(QApplication::activeWindow(), hintWidget.data());
    QImage shot = hintWidget->grab().toImage();
    QColor inside = shot.pixelColor(hint.Width() - 3, hint.Height() - 3);
    EXPECT_EQ(inside.red(), 255);
    EXPECT_EQ(inside.green(), 255);
    EXPECT_EQ(inside.blue(), 224);
    // A longer text widens the window.
    int width = hintWidget->width();
    hint.ShowText("(1200,880) = -1000,5 H");
    EXPECT_GT(hintWidget->width(), width);
    // The visible window is resized at once, to the text's width in the hint's own font plus 4.
    EXPECT_EQ(hintWidget->width(), TextWidth(hint.Font, "(1200,880) = -1000,5 H") + 4);
    hint.Hide();
    EXPECT_FALSE(hintWidget->isVisible());
    pane.reset();
    EXPECT_TRUE(hintWidget.isNull());
    EXPECT_TRUE(magnifierWidget.isNull());
    hint.ShowText("after the pane");  // the core is detached: no crash
}

TEST_F(QtGroundRules, ScriptedAnswersNeverWait) {
    // Has a name and nothing else, since the scripted services find their answer by that name.
    struct TDialog : TUiDialog {
        std::string DialogName() const override { return "TLayoutSetupForm"; }
    } dialog;
    ui.DialogScripts["TLayoutSetupForm"] = [](TUiDialog&) { return int(mrOk); };
    ui.MessageAnswers = {mrYes};
    bool sawWindow = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { sawWindow |= QApplication::activeModalWidget() != nullptr; });
    // With an interval of 0 this would tick inside a modal loop too, so a window that opened and
    // closed again would still be noticed.
    watch.start(0);
    EXPECT_TRUE(Ui().AskYesNo("Deseja fechar a janela corrente ?"));
    EXPECT_EQ(Ui().ShowModal(dialog), mrOk);
    // No answer is prepared for the input box, so it gives back the default text.
    EXPECT_EQ(Ui().InputBox("Texto", "Informe o texto", "d"), "d");
    QApplication::processEvents();
    EXPECT_FALSE(sawWindow);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Three requests make four calls, because AskYesNo counts twice: once for the beep and once
    // for the box.
    EXPECT_EQ(ui.Calls.size(), 4u);
}

// The Qt services themselves, answered by a timer that inspects the modal window.
TEST(QtUiServices, YesNoBoxAsSpecified) {
    // Overrides the two calls that AskYesNo makes, to note their order. The box goes on to the Qt
    // implementation, while the beep is only noted.
    struct TRecordingQt : TQtUiServices {
        std::vector<std::string> Order;
        void SoundBeep() override { Order.push_back("beep"); }
        TModalResult MessageBox(const std::string& t, const std::string& c, TMsgBoxButtons b, TMsgBoxIcon i,
                                TModalResult d) override {
            Order.push_back("box");
            return TQtUiServices::MessageBox(t, c, b, i, d);
        }
    } qt;
    QString title, text;
    // The starting values differ from the expected ones, so the checks cannot pass if the timer
    // finds no box.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool noIsDefault = false;
    Qt::TextFormat format = Qt::RichText;
    // Queued before AskYesNo, which blocks until a button is pressed; the properties are read
    // before the click because the box is closed after it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        format = box->textFormat();
        noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(qt.AskYesNo("<i>Deseja</i> fechar ?"));
    EXPECT_EQ(qt.Order, (std::vector<std::string>{"beep", "box"}));
    EXPECT_EQ(title, QString::fromUtf8("Atenção !"));
    EXPECT_EQ(text, QString("<i>Deseja</i> fechar ?"));
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_TRUE(noIsDefault);

    // Escape answers No.
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget()) QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_FALSE(qt.AskYesNo("again"));
}

// The warning box of a failed remote request: four buttons, each click its answer; Help
// has no help to show and answers Abort, as does Escape.
TEST(QtUiServices, AbortRetryIgnoreHelpBox) {
    TQtUiServices qt;
    const struct {
        QMessageBox::StandardButton click;
        TModalResult answer;
    } cases[] = {
        {QMessageBox::Abort, mrAbort},
        {QMessageBox::Retry, mrRetry},
        {QMessageBox::Ignore, mrIgnore},
        {QMessageBox::Help, mrAbort},
        {QMessageBox::NoButton, mrAbort},  // Escape
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.click));
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool retryIsDefault = false;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            buttons = box->standardButtons();
            icon = box->icon();
            text = box->text();
            retryIsDefault = box->defaultButton() == box->button(QMessageBox::Retry);
            // NoButton is not a button to click here but the mark for answering by key.
            if (c.click == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.click)->click();
        });
        EXPECT_EQ(qt.MessageBox("Fail to open a Query:busy\r\nTry 3 times!", "Vistrel", mbbAbortRetryIgnoreHelp,
                                mbiWarning, mrRetry),
                  c.answer);
        // Compares the whole set, so an extra button fails as surely as a missing one.
        EXPECT_EQ(buttons, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Help);
        EXPECT_EQ(icon, QMessageBox::Warning);
        EXPECT_EQ(text, QString("Fail to open a Query:busy\r\nTry 3 times!"));
        EXPECT_TRUE(retryIsDefault);
        // A box left over from one pass could be found by the next pass's lookup in place of its
        // own.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(QtUiServices, TextInputDialog) {
    TQtUiServices qt;
    QString caption, edit;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        caption = w->windowTitle();
        auto* e = w->findChild<QLineEdit*>("Edit1");
        edit = e->text();
        e->setText(QString::fromUtf8("Lesão"));
        // BitBtn1 confirms the text and BitBtn2 below dismisses the dialog; both are found by
        // object name.
        w->findChild<QPushButton*>("BitBtn1")->click();
    });
    EXPECT_EQ(qt.InputBox("Texto", "Informe o texto", "old"), "Lesão");
    EXPECT_EQ(caption, QString("Texto"));
    EXPECT_EQ(edit, QString("old"));
    QTimer::singleShot(0, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->findChild<QPushButton*>("BitBtn2")->click();
    });
    // Dismissing gives back the default, so a caller cannot tell it from a text confirmed
    // unchanged.
    EXPECT_EQ(qt.InputBox("Texto", "Informe o texto", "old"), "old");
}

TEST(QtUiServices, ClipboardPicture) {
    TQtUiServices qt;
    TPlmBitmap32 picture(3, 2);
    picture.Clear(Color32(10, 20, 30));
    // The one red pixel sits in the far corner of an uneven 3 by 2 picture, so a mirrored or
    // swapped copy would show up.
    picture.SetPixel(2, 1, clRed32);
    qt.CopyPictureToClipboard(picture);
    QImage image = QApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0) | 0xFF000000u, Color32(10, 20, 30));
    EXPECT_EQ(image.pixel(2, 1) | 0xFF000000u, clRed32);
}

TEST(QtUiServices, DialogWithoutWindowRaises) {
    TQtUiServices qt;
    // Has a name but no Qt form to go with it. ShowModal must raise here, since a returned result
    // could be taken for a user's answer.
    struct TBare : TUiDialog {
        std::string DialogName() const override { return "TBare"; }
    } bare;
    EXPECT_THROW(qt.ShowModal(bare), EInvalidOperation);
}

} // namespace
} // namespace vistrel
