// The user-interface services below the viewer: the fallback's answers and the
// scripted double, button set by button set.
#include "platform/graphics/UiServices.h"

#include <gtest/gtest.h>

#include "platform/graphics/testing/ScriptedUiServices.h"

namespace vistrel {
namespace {

// Oracle: the safe answer of each button set (No, Cancel, and Abort for the failed
// remote request), never a question left open.
TEST(UiServicesFallback, EveryButtonSetGetsItsSafeAnswer) {
    const struct {
        TMsgBoxButtons buttons;
        TModalResult defaultButton;
        TModalResult answer;
    } cases[] = {
        {mbbOk, mrOk, mrOk},
        {mbbOkCancel, mrOk, mrCancel},
        {mbbYesNo, mrYes, mrNo},
        {mbbYesNoCancel, mrYes, mrCancel},
        {mbbRetryCancel, mrRetry, mrCancel},
        {mbbAbortRetryIgnoreHelp, mrRetry, mrAbort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.buttons));
        testing::internal::CaptureStderr();
        EXPECT_EQ(Ui().MessageBox("Fail to open a Query:x\r\nTry 3 times!", "Vistrel", c.buttons, mbiWarning,
                                  c.defaultButton),
                  c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vistrel: Fail to open a Query:x\r\nTry 3 times!\n");
    }
}

TEST(UiServicesScripted, AbortRetryIgnoreHelpIsRecordedAndAnswered) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    ui.MessageAnswers = {mrRetry, mrIgnore};
    const std::string text = "Fail to open a Query:busy\r\nTry 2 times!";
    EXPECT_EQ(Ui().MessageBox(text, "Vistrel", mbbAbortRetryIgnoreHelp, mbiWarning, mrAbort), mrRetry);
    EXPECT_EQ(Ui().MessageBox(text, "Vistrel", mbbAbortRetryIgnoreHelp, mbiWarning, mrAbort), mrIgnore);
    // unscripted: the default button
    EXPECT_EQ(Ui().MessageBox(text, "Vistrel", mbbAbortRetryIgnoreHelp, mbiWarning, mrAbort), mrAbort);
    const auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.Text, text);
        EXPECT_EQ(box.Buttons, mbbAbortRetryIgnoreHelp);
        EXPECT_EQ(box.Icon, mbiWarning);
        EXPECT_EQ(box.DefaultButton, mrAbort);
    }
    EXPECT_EQ(boxes[0].Answer, mrRetry);
    EXPECT_EQ(boxes[2].Answer, mrAbort);
}

// The scope puts back what was installed before it, the fallback at the end.
TEST(UiServicesScripted, ScopesNest) {
    TScriptedUiServices outer, inner;
    {
        TUiServicesScope a(outer);
        {
            TUiServicesScope b(inner);
            Ui().SoundBeep();
        }
        Ui().SoundBeep();
        Ui().SoundBeep();
    }
    EXPECT_EQ(inner.Count(TUiCallKind::Beep), 1);
    EXPECT_EQ(outer.Count(TUiCallKind::Beep), 2);
    EXPECT_EQ(SetUiServices(nullptr), nullptr);
}

} // namespace
} // namespace vistrel
