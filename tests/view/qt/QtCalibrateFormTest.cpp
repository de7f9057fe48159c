// The "Calibração" window and its currency edits on the offscreen platform: texts and
// controls, keys typed through QTest, the custom length's exit before OK, and the pane's
// double-click running the window through the Qt services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/qt/QtCalibrateForm.h"
#include "dicom/view/qt/QtCurrencyEdit.h"
#include "dicom/view/qt/QtText.h"
#include "dicom/view/qt/QtUiServices.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// Exercises a calibration dialog in layers: the form's widgets against its core, the key filter of
// its number edit alone, the modal run with OK and Cancel, and finally a pane whose double-click
// opens the dialog and takes over the chosen length. A core object holds the state and a Qt object
// mirrors it, so many checks look at both sides. The fixture sets the number format that typed and
// displayed values depend on. Up to the pane test, scripted services record the boxes and beeps;
// the pane test switches to the Qt services and answers the window from a posted timer call.
std::string Utf8(const QString& s) { return QStringToUtf8(s); }

// The format settings are global to the process, so they are saved in SetUp and put back in
// TearDown; otherwise the comma would carry over into later tests.
class QtCalibrateForm : public ::testing::Test {
protected:
    void SetUp() override {
        saved = FormatSettings();
        // The expected texts below, such as "0,20" and "100,00", hold only with these separators.
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
    }
    void TearDown() override { FormatSettings() = saved; }
    // Runs the window and plays steps once it is up (each after the previous one's events).
    int Run(TQtCalibrateForm& form, std::vector<std::function<void()>> steps) {
        auto queue = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
        auto next = std::make_shared<std::function<void(size_t)>>();
        *next = [queue, next, &form](size_t i) {
            if (i >= queue->size()) {
                if (form.isVisible()) form.reject();  // a script that left it open
                return;
            }
            (*queue)[i]();
            // The form is the context object, so a call still queued when the form is destroyed is
            // dropped with it.
            QTimer::singleShot(0, &form, [next, i] { (*next)(i + 1); });
        };
        // Queued ahead of Exec, which returns only when the window has closed; the loop inside
        // Exec delivers it.
        QTimer::singleShot(0, &form, [next] { (*next)(0); });
        const int result = form.Exec();
        *next = nullptr;  // breaks the cycle
        return result;
    }
    TFormatSettings saved;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
};

// The core is filled and FormShow called before the form exists, and the texts are read before the
// window is shown. The constructor alone must therefore copy the core's state into the widgets.
TEST_F(QtCalibrateForm, TextsAndControls) {
    TCalibrateForm core;
    core.Edit2.Text = "100,00";
    core.FormShow();
    TQtCalibrateForm form(core);
    EXPECT_EQ(Utf8(form.windowTitle()), "Calibração");
    EXPECT_EQ(Utf8(form.Label1->text()), "Cumprimento atual (em pixel)");
    EXPECT_EQ(Utf8(form.Edit2->text()), "100,00");
    EXPECT_FALSE(form.Edit2->isEnabled());
    EXPECT_EQ(Utf8(form.RadioGroup1->title()), " Cumprimento pré-definido ");
    EXPECT_TRUE(form.RadioGroup1->font().bold());
    const char* items[] = {"0.1CM", " 1 CM", " 2 CM", " 5 CM", "10 CM", "Customizar"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Utf8(form.RadioItems[i]->text()), items[i]);
    EXPECT_TRUE(form.RadioItems[5]->isChecked());
    // two columns, filled top to bottom
    form.show();
    // The layout places the buttons only when the window is shown, so positions mean nothing
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Six items in two columns put index 3 at the top of the second column, level with index 0 and
    // to its right.
    EXPECT_EQ(form.RadioItems[3]->y(), form.RadioItems[0]->y());
    EXPECT_GT(form.RadioItems[3]->x(), form.RadioItems[0]->x());
    EXPECT_GT(form.RadioItems[1]->y(), form.RadioItems[0]->y());
    EXPECT_EQ(Utf8(form.Label2->text()), "Customizar cumprimento");
    EXPECT_EQ(Utf8(form.Edit1->text()), "0,20");
    EXPECT_TRUE(form.Edit1->isEnabled());
    EXPECT_TRUE(form.Edit1->alignment() & Qt::AlignRight);
    EXPECT_EQ(Utf8(form.Label3->text()), "cm");
    EXPECT_EQ(Utf8(form.btnOk->text()), "&Ok");
    EXPECT_TRUE(form.btnOk->isDefault());
    EXPECT_EQ(Utf8(form.btnCancelar->text()), "&Cancelar");
    // a predefined length disables the custom one, Customizar enables it again
    QTest::mouseClick(form.RadioItems[2], Qt::LeftButton);
    // Looks at the core's index to show that the click got through to the core and did not just
    // move the button.
    EXPECT_EQ(core.RadioGroup1ItemIndex, 2);
    EXPECT_FALSE(form.Edit1->isEnabled());
    QTest::mouseClick(form.RadioItems[5], Qt::LeftButton);
    EXPECT_TRUE(form.Edit1->isEnabled());
}

// Oracle: the documented key rules, typed into the Qt edit.
TEST_F(QtCalibrateForm, CurrencyEditKeys) {
    // In "1,,2" the second comma is refused with a beep. In "1.5" the point is taken as the
    // decimal separator and becomes a comma, without a beep. In "1,2.3" that same point would be a
    // second separator, so it beeps and the 3 still follows, giving "1,23". Letters are dropped
    // silently.
    struct Case {
        const char* keys;
        const char* text;
        int beeps;
    } cases[] = {
        {"12,5", "12,5", 0}, {"1,,2", "1,2", 1}, {"1.5", "1,5", 0}, {"1,2.3", "1,23", 1},
        {"a1b2", "12", 0},   {"-7", "-7", 0},
    };
    TCurrencyEdit core;
    TQtCurrencyEdit edit(core);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // One edit serves all the cases, so its text and the recorded beeps both start afresh each
        // time.
        edit.clear();
        ui.Calls.clear();
        QTest::keyClicks(&edit, QString::fromUtf8(c.keys));
        EXPECT_EQ(Utf8(edit.text()), c.text);
        EXPECT_EQ(core.Text, c.text);
        EXPECT_EQ(ui.Count(TUiCallKind::Beep), c.beeps);
    }
    // a character beyond ASCII is dropped
    QKeyEvent cedilla(QEvent::KeyPress, Qt::Key_Ccedilla, Qt::NoModifier, QString::fromUtf8("ç"));
    QApplication::sendEvent(&edit, &cedilla);
    // The last case left "-7" in the edit, so the unchanged text shows that the key was dropped.
    EXPECT_EQ(Utf8(edit.text()), "-7");
    // backspace, cursor keys and Delete edit where the cursor stands
    edit.clear();
    QTest::keyClicks(&edit, "123");
    // Left puts the cursor between 2 and 3, so Backspace removes the 2 and not the last digit.
    QTest::keyClick(&edit, Qt::Key_Left);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(Utf8(edit.text()), "13");
    // From the start of "13", Delete takes the 1 and the comma goes in front of the 3. A separator
    // with no digit before it is accepted.
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, ",");
    EXPECT_EQ(Utf8(edit.text()), ",3");
    EXPECT_EQ(core.Text, ",3");
}

// Oracle: the documented exit conversion ("" 0, "12,5" 125000, "abc" the error box),
// reached by Enter on the default button, with the focus still in the edit.
TEST_F(QtCalibrateForm, CustomLengthIsReadAfterItsExit) {
    // One row closes the window and three keep it open. A length of 0, typed or from an empty
    // edit, asks for a value; text that does not convert shows the conversion error and no second
    // box.
    struct Case {
        const char* typed;  // typed, or pasted (the key filter would drop letters)
        bool pasted;
        int result;
        double length;
        const char* message;  // information or error box, "" for none
    } cases[] = {
        {"12,5", false, mrOk, 12.5, ""},
        {"0", false, mrCancel, 0, "Informe o valor do cumprimento."},
        {"", false, mrCancel, 0, "Informe o valor do cumprimento."},
        {"abc", true, mrCancel, 0, "'abc' is not a valid floating point value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TCalibrateForm core;
        core.FormShow();
        TQtCalibrateForm form(core);
        ui.Calls.clear();
        // Both start as false. An accepted length has already closed the window, so openAfterOk
        // stays false whether or not the second step still runs.
        bool openAfterOk = false, focused = false;
        const int result = Run(form, {[&] {
                                          form.Edit1->setFocus();
                                          form.Edit1->selectAll();
                                          QTest::keyClick(form.Edit1, Qt::Key_Delete);
                                          // insert() changes the text without key events, so only
                                          // the conversion on exit can reject the letters.
                                          if (c.pasted) form.Edit1->insert(c.typed);
                                          else QTest::keyClicks(form.Edit1, c.typed);
                                          // Return triggers the default button while the edit
                                          // still has the focus. The exit must be handled first,
                                          // or OK would work with the length from before the
                                          // typing.
                                          QTest::keyClick(form.Edit1, Qt::Key_Return);
                                      },
                                      [&] {
                                          openAfterOk = form.isVisible();
                                          focused = form.Edit1->hasFocus();
                                          // A refused length leaves the window up, and this click
                                          // ends it, which is why those rows expect mrCancel.
                                          if (openAfterOk) QTest::mouseClick(form.btnCancelar, Qt::LeftButton);
                                      }});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(core.ModalResult, c.result);
        EXPECT_EQ(openAfterOk, c.result != mrOk);
        if (c.result == mrOk) EXPECT_DOUBLE_EQ(core.KnownLength(), c.length);
        else EXPECT_TRUE(focused);
        const auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
        if (*c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].Text.find(c.message), std::string::npos) << boxes[0].Text;
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// The pane's double-click under the Qt services: the window comes up with the line's
// length, " 2 CM" and OK calibrate, Cancel (or closing) changes nothing.
TEST_F(QtCalibrateForm, PaneDoubleClickRunsTheWindow) {
    LoadViewCursors();
    TDicomDatasets list;
    // The picture comes from the installed pydicom test data, so the test needs that package at
    // this path.
    list.AddFromFile("/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm");
    TDicomView pane;
    pane.SetBounds(0, 0, 200, 200);
    pane.SetDicomDatasets(&list);
    pane.SetDatasetIndex(0);
    TDicomDrawObject* line = pane.Image()->DrawObjects->AddNew(dkCalibration);
    // The line runs 60 across and 80 down, and the square root of 3600 + 6400 is 100. The window
    // shows it as "100,00".
    line->AddPoint(10, 20);
    line->AddPoint(70, 100);  // 100 pixels
    pane.Image()->DrawObjects->SetSelected(line);
    int sized = 0;
    pane.OnAfterObjectSize = [&](TObject*, TDicomDrawObject*) { ++sized; };
    TQtUiServices qt;
    TUiServicesScope qtScope{qt};
    const double before = pane.Image()->PixelSpacingX;
    // A fixed length is picked before leaving in both ways, so a choice that is not confirmed by
    // OK must reach neither the spacing nor the event.
    for (const char* answer : {"cancel", "close"}) {
        QTimer::singleShot(0, [answer] {
            auto* form = dynamic_cast<TQtCalibrateForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            QTest::mouseClick(form->RadioItems[2], Qt::LeftButton);
            if (std::string(answer) == "cancel") QTest::mouseClick(form->btnCancelar, Qt::LeftButton);
            else form->close();
        });
        pane.DblClick();
        EXPECT_EQ(pane.Image()->PixelSpacingX, before) << answer;
        EXPECT_EQ(sized, 0) << answer;
    }
    std::string shown;
    QTimer::singleShot(0, [&] {
        auto* form = dynamic_cast<TQtCalibrateForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        shown = Utf8(form->Edit2->text());
        QTest::mouseClick(form->RadioItems[2], Qt::LeftButton);
        QTest::mouseClick(form->btnOk, Qt::LeftButton);
    });
    pane.DblClick();
    EXPECT_EQ(shown, "100,00");
    // 2 cm over 100 pixels is 2 / 100 = 0.02 per pixel, given to both axes although the line
    // covers them unequally.
    EXPECT_DOUBLE_EQ(pane.Image()->PixelSpacingX, 0.02);
    EXPECT_DOUBLE_EQ(pane.Image()->PixelSpacingY, 0.02);
    // The two abandoned runs left the counter at 0, so the single event comes from OK.
    EXPECT_EQ(sized, 1);
}

} // namespace
} // namespace vistrel
