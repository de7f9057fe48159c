// The viewer controls' ground rules without Qt: the error boundary, the user-interface
// services and their scripted double, the timer and the file-text mapping.
#include <gtest/gtest.h>

#include <stdexcept>

#include "dicom/view/UiGuard.h"
#include "platform/graphics/UiServices.h"
#include "dicom/view/ViewText.h"
#include "platform/runtime/ViewTimer.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/Exceptions.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Checks the error guard, the scripted user-interface double, the timer and the Windows-1252/UTF-8
// conversions against expectations written by hand or produced by Python. Tests on this fixture
// get a fresh double that the scope installs, so a box raised inside a guarded action lands in
// ui.Calls, where the test reads it back. Answers are queued before the call that consumes them,
// and a call without one gets a default. Two guard tests install their own double that misbehaves
// inside MessageBox, so they stay off the fixture.
class GroundRules : public ::testing::Test {
protected:
    TScriptedUiServices ui;
    // Must stay below ui: members are built in order and destroyed in reverse, so the scope binds
    // to a finished double and ends while that double still exists.
    TUiServicesScope scope{ui};
};

// Oracle: the texts each exception was made with.
TEST_F(GroundRules, GuardShowsOneErrorBoxPerThrowAndCarriesOn) {
    struct Case {
        const char* name;
        std::function<void()> action;
        std::string message;
    };
    // The thrown int has no text of its own and gets the fixed message. The last two cases show
    // that bytes E9 and 80 are converted to é and €, while text that is already valid UTF-8 comes
    // through unchanged.
    const Case cases[] = {
        {"library exception", [] { throw EConvertError("'x' is not a valid integer value"); }, "'x' is not a valid integer value"},
        {"std exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"not an exception", [] { throw 42; }, "Unknown exception"},
        {"Windows-1252 text", [] { throw Exception("Caf\xE9 \x80"); }, "Café €"},
        {"UTF-8 text", [] { throw Exception("Não foi possível"); }, "Não foi possível"},
    };
    ui.ApplicationTitle = "Vistrel Viewer";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The double keeps calls across cases, and the checks below rely on this case's box being
        // the sole entry, at index 0.
        ui.Calls.clear();
        EXPECT_FALSE(Guarded(c.action));
        ASSERT_EQ(ui.Calls.size(), 1u);
        const TUiCall& box = ui.Calls[0];
        EXPECT_EQ(box.Kind, TUiCallKind::MessageBox);
        EXPECT_EQ(box.Text, c.message);
        EXPECT_EQ(box.Caption, "Vistrel Viewer");
        EXPECT_EQ(box.Icon, mbiError);
        EXPECT_EQ(box.Buttons, mbbOk);
        // The program goes on: the next guarded call runs through without a box.
        int ran = 0;
        EXPECT_TRUE(Guarded([&] { ++ran; }));
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(ui.Calls.size(), 1u);
    }
}

TEST_F(GroundRules, SilentGuardShowsNothing) {
    // The false result is the caller's sole sign of the failure, since no box is recorded.
    EXPECT_FALSE(GuardedSilent([] { throw Exception("ignored"); }));
    EXPECT_FALSE(GuardedSilent([] { throw 1; }));
    EXPECT_TRUE(GuardedSilent([] {}));
    EXPECT_TRUE(ui.Calls.empty());
}

TEST(GroundRulesGuard, AnErrorBoxThatThrowsStaysInside) {
    // Stands in for a box that cannot open, so the guard meets a second exception while it reports
    // the first.
    struct TThrowingUi : TScriptedUiServices {
        TModalResult MessageBox(const std::string&, const std::string&, TMsgBoxButtons, TMsgBoxIcon,
                                TModalResult) override {
            throw std::runtime_error("no display");
        }
    } ui;
    TUiServicesScope scope(ui);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Guarded([] { throw Exception("first"); }));
    // With no box possible, the original message goes to stderr; the check looks for "first", the
    // action's own error, not the box's "no display".
    EXPECT_NE(testing::internal::GetCapturedStderr().find("first"), std::string::npos);
}

// A handler that throws again while its error box is up (a repaint under a modal box)
// gets no second box.
TEST(GroundRulesGuard, NoBoxUponBox) {
    struct TRepaintingUi : TScriptedUiServices {
        TModalResult MessageBox(const std::string& t, const std::string& c, TMsgBoxButtons b, TMsgBoxIcon i,
                                TModalResult d) override {
            // The base records the box first, so ErrorMessages() can list it; the nested Guarded
            // then runs while the outer guard is still waiting for this call to return.
            TModalResult r = TScriptedUiServices::MessageBox(t, c, b, i, d);
            Guarded([] { throw Exception("paint again"); });
            return r;
        }
    } ui;
    TUiServicesScope scope(ui);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Guarded([] { throw Exception("paint"); }));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("paint again"), std::string::npos);
    EXPECT_EQ(ui.ErrorMessages(), (std::vector<std::string>{"paint"}));
    EXPECT_FALSE(Guarded([] { throw Exception("later"); }));  // the next failure has its box again
    // "later" opens a box whose nested "paint again" is again kept out, so the count goes from 1
    // to 2, not 3.
    EXPECT_EQ(ui.ErrorMessages().size(), 2u);
}

// Oracle: the texts, titles, icons and default buttons of the message boxes as specified.
TEST_F(GroundRules, MessageBoxHelpers) {
    ui.ApplicationTitle = "Vistrel";
    // One answer for two questions: the first AskYesNo uses it up and the second finds the queue
    // empty.
    ui.MessageAnswers = {mrYes};
    EXPECT_TRUE(ui.AskYesNo("Deseja fechar a janela corrente ?"));
    EXPECT_FALSE(ui.AskYesNo("again"));  // unscripted: the default button, No
    ui.ShowInformation("Carregamento OK");
    ui.ShowMessage(" is wrong number");
    // Two questions and the information box record a beep and a box each, which makes 6;
    // ShowMessage adds a box without a beep, the seventh.
    ASSERT_EQ(ui.Calls.size(), 7u);
    struct Expect {
        TUiCallKind kind;
        std::string caption;
        TMsgBoxButtons buttons;
        TMsgBoxIcon icon;
        TModalResult def;
    };
    const Expect expect[] = {
        {TUiCallKind::Beep, "", mbbOk, mbiNone, mrNone},
        {TUiCallKind::MessageBox, "Atenção !", mbbYesNo, mbiQuestion, mrNo},
        {TUiCallKind::Beep, "", mbbOk, mbiNone, mrNone},
        {TUiCallKind::MessageBox, "Atenção !", mbbYesNo, mbiQuestion, mrNo},
        {TUiCallKind::Beep, "", mbbOk, mbiNone, mrNone},
        {TUiCallKind::MessageBox, "Informação !", mbbOk, mbiInformation, mrOk},
        {TUiCallKind::MessageBox, "Vistrel", mbbOk, mbiNone, mrOk},
    };
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ui.Calls[i].Kind, expect[i].kind);
        // The remaining columns of a beep row are fillers and are not compared.
        if (expect[i].kind != TUiCallKind::MessageBox) continue;
        EXPECT_EQ(ui.Calls[i].Caption, expect[i].caption);
        EXPECT_EQ(ui.Calls[i].Buttons, expect[i].buttons);
        EXPECT_EQ(ui.Calls[i].Icon, expect[i].icon);
        EXPECT_EQ(ui.Calls[i].DefaultButton, expect[i].def);
    }
    EXPECT_EQ(ui.Calls[1].Text, "Deseja fechar a janela corrente ?");
}

TEST_F(GroundRules, ScriptedDialogsAnswerAtOnce) {
    struct TCalibration : TUiDialog {
        std::string DialogName() const override { return "TCalibrateForm"; }
        std::string Edit1;
    } dialog;
    // The script is found by the DialogName() string, not by type. The static_cast holds because
    // TCalibration is the one dialog here with that name; a different dialog type under the same
    // name would make it undefined behaviour.
    ui.DialogScripts["TCalibrateForm"] = [](TUiDialog& d) {
        static_cast<TCalibration&>(d).Edit1 = "2";
        return int(mrOk);
    };
    EXPECT_EQ(ui.ShowModal(dialog), mrOk);
    // The script's answer is both returned by ShowModal and left in the dialog.
    EXPECT_EQ(dialog.ModalResult, mrOk);
    EXPECT_EQ(dialog.Edit1, "2");

    struct TOther : TUiDialog {
        std::string DialogName() const override { return "TOther"; }
    } other;
    // Without a script the dialog counts as cancelled, yet the call is still recorded under its
    // DialogName().
    EXPECT_EQ(ui.ShowModal(other), mrCancel);
    ASSERT_EQ(ui.Count(TUiCallKind::ShowModal), 2);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::ShowModal)[1].Text, "TOther");
}

// The text-input dialog: OK gives the edited text (also an empty one), Cancel the default.
TEST_F(GroundRules, InputBox) {
    // Taken in order: a string is OK with that text, nullopt is Cancel, and the empty string is OK
    // with nothing typed. The fourth call finds the queue empty and behaves like Cancel.
    ui.InputAnswers = {std::string("seta"), std::nullopt, std::string()};
    EXPECT_EQ(ui.InputBox("Texto", "Informe o texto", "old"), "seta");
    EXPECT_EQ(ui.InputBox("Texto", "Informe o texto", "old"), "old");
    EXPECT_EQ(ui.InputBox("Texto", "Informe o texto", "old"), "");
    EXPECT_EQ(ui.InputBox("Texto", "Informe o texto", "old"), "old");
    auto calls = ui.CallsOf(TUiCallKind::InputQuery);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Caption, "Texto");
    EXPECT_EQ(calls[0].Text, "Informe o texto");
}

TEST_F(GroundRules, PopupRunsTheChosenItem) {
    TUiMenu menu;
    std::vector<std::string> log;
    menu.OnPopup = [&](TObject* s) { log.push_back(s == &menu ? "popup" : "?"); };
    menu.Add("&Copiar", [&](TObject*) { log.push_back("copy"); });
    menu.Add("-");
    // Add returns the new item by reference, so it can be disabled in place.
    menu.Add("Colar", [&](TObject*) { log.push_back("paste"); }).Enabled = false;
    // These are indexes into menu.Items: 0 is Copiar, 2 the disabled Colar, 1 the separator.
    ui.PopupChoices = {0, 2, 1};
    EXPECT_EQ(ui.Popup(menu, {10, 20}), menu.Items[0].get());
    EXPECT_EQ(ui.Popup(menu, {10, 20}), nullptr);  // disabled
    EXPECT_EQ(ui.Popup(menu, {10, 20}), nullptr);  // separator
    EXPECT_EQ(ui.Popup(menu, {10, 20}), nullptr);  // unscripted: dismissed
    // OnPopup runs on all four calls, also when nothing is chosen, while an item's handler runs
    // just for the enabled choice.
    EXPECT_EQ(log, (std::vector<std::string>{"popup", "copy", "popup", "popup", "popup"}));
    auto calls = ui.CallsOf(TUiCallKind::Popup);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Position, (TPoint{10, 20}));
    EXPECT_EQ(calls[0].Items, (std::vector<std::string>{"&Copiar", "-", "Colar"}));
}

TEST_F(GroundRules, DragUrlClipboardAndBeepAreRecorded) {
    TObject source;
    ui.BeginDrag(source);
    EXPECT_EQ(ui.DragSource(), &source);
    ui.EndDrag();
    EXPECT_EQ(ui.DragSource(), nullptr);
    EXPECT_TRUE(ui.OpenUrl("http://www.example.com"));
    ui.OpenUrlResult = false;
    EXPECT_FALSE(ui.OpenUrl("mailto:x@example.com"));
    ui.CopyPictureToClipboard(TPlmBitmap32(7, 3));
    ui.SoundBeep();
    // BeginDrag, two OpenUrl calls, the clipboard copy and the beep make five; EndDrag clears the
    // source without leaving a record.
    ASSERT_EQ(ui.Calls.size(), 5u);
    EXPECT_EQ(ui.Calls[0].Object, &source);
    EXPECT_EQ(ui.Calls[1].Text, "http://www.example.com");
    EXPECT_EQ(ui.Calls[3].PictureWidth, 7);
    EXPECT_EQ(ui.Calls[3].PictureHeight, 3);
    EXPECT_EQ(ui.Calls[4].Kind, TUiCallKind::Beep);
}

TEST(GroundRulesFallback, AnswersWithoutBlocking) {
    // Keeps whatever the fallback writes to stderr out of the test log; the text itself is not
    // checked.
    testing::internal::CaptureStderr();
    // This test opens no scope, so Ui() answers from its fallback: No to a question, the default
    // text to an input box.
    EXPECT_FALSE(Ui().AskYesNo("Deseja adicionar a janela corrente ?"));
    EXPECT_EQ(Ui().InputBox("Texto", "Informe o texto", "d"), "d");
    testing::internal::GetCapturedStderr();
}

TEST(GroundRulesTimer, TicksOnlyWhenEnabledAndReportsChanges) {
    TViewTimer timer;
    EXPECT_FALSE(timer.Enabled());
    int changes = 0, ticks = 0;
    TObject* sender = nullptr;
    timer.OnStateChange = [&] { ++changes; };
    timer.OnTimer = [&](TObject* s) { ++ticks, sender = s; };
    timer.Tick();
    EXPECT_EQ(ticks, 0);
    timer.SetInterval(100);
    timer.SetInterval(100);
    timer.SetEnabled(true);
    timer.SetEnabled(true);
    // The first SetInterval(100) and the first SetEnabled(true) count; repeating a value already
    // set reports nothing.
    EXPECT_EQ(changes, 2);
    timer.Tick();
    timer.Tick();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(sender, &timer);
    timer.SetInterval(0);
    // An interval of 0 is raised to 1.
    EXPECT_EQ(timer.Interval(), 1);
    timer.SetEnabled(false);
    timer.Tick();
    EXPECT_EQ(ticks, 2);
}

// Oracle: Python's cp1252 codec, byte by byte (its five undefined bytes map to themselves).
TEST(GroundRulesText, Windows1252AgainstPython) {
    test::TTempDir dir;
    std::string out = dir.File("cp1252.txt");
    ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/cp1252_oracle.py") + " > " + out), 0);
    std::string text = test::ReadText(out);
    std::vector<std::string> lines;
    // Takes only lines ended by a newline, so a last line without one would be dropped and the
    // count of 256 below would fail.
    for (size_t p = 0, q; (q = text.find('\n', p)) != std::string::npos; p = q + 1) lines.push_back(text.substr(p, q - p));
    ASSERT_EQ(lines.size(), 256u);
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        // The count constructor makes a one-byte string even for b = 0, where a C string would
        // come out empty.
        std::string byte(1, char(b));
        std::string utf8 = FileTextToUtf8(byte);
        if (lines[size_t(b)] == "-") {
            ++undefined;
            // For example byte 81 becomes C2 81, the UTF-8 form of U+0081.
            EXPECT_EQ(utf8, std::string({char(0xC2), char(b)}));  // the C1 control of the same number
        } else {
            std::string hex;
            // Unsigned, so that c >> 4 stays within 0 to 15; a negative char would index before
            // the digits. Byte 80 is the euro sign, giving "e282ac".
            for (unsigned char c : utf8) {
                static const char* digits = "0123456789abcdef";
                hex += digits[c >> 4];
                hex += digits[c & 15];
            }
            EXPECT_EQ(hex, lines[size_t(b)]);
        }
        // The way back must restore the byte for the undefined ones too, so file text survives a
        // round trip.
        EXPECT_EQ(Utf8ToFileText(utf8), byte);
        EXPECT_TRUE(IsValidUtf8(utf8));
    }
    EXPECT_EQ(undefined, 5);
}

// Oracle: the characters by hand.
TEST(GroundRulesText, CaptionsAndUnmappableCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // One question mark stands for one character or one broken sequence, not for each byte: the
    // six bytes of "漢字" give two, the four of the emoji one.
    const Case toFile[] = {
        {"Atenção !", "Aten\xE7\xE3o !"},
        {"€‰", "\x80\x89"},
        {"漢字", "??"},
        {"\xC3", "?"},            // cut sequence
        {"\xC0\xAF", "?"},        // overlong
        {"\xED\xA0\x80", "?"},    // surrogate
        {"😀", "?"},
    };
    for (const auto& c : toFile) EXPECT_EQ(Utf8ToFileText(c.in), c.out) << c.in;
    // Each ampersand is doubled so that a caption shows it instead of taking it as a shortcut
    // mark; an existing pair therefore becomes four.
    EXPECT_EQ(FileTextToCaption("<b>A&B</b>"), "<b>A&&B</b>");
    EXPECT_EQ(FileTextToCaption("R&&D \xE9"), "R&&&&D é");
    EXPECT_EQ(AnyTextToUtf8("Não"), "Não");
    // E3 followed by "o" is not valid UTF-8, so the text is read as Windows-1252.
    EXPECT_EQ(AnyTextToUtf8("N\xE3o"), "Não");
}

} // namespace
} // namespace vistrel
