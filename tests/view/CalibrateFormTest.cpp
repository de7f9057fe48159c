// TCalibrateForm: its texts, the custom length's enabling and the OK rule.
#include <gtest/gtest.h>

#include "dicom/view/CalibrateForm.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// Drives the calibration form through its public fields and handlers, without a window: the test
// sets the radio index, calls the click handler as the user interface would, and reads the result.
// Indexes 0 to 4 select a fixed length and disable Edit1, while index 5 takes the length from
// Edit1.
TEST(CalibrateFormTest, TextsShowAndOkRule) {
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = ',';
    TCalibrateForm form;
    EXPECT_EQ(form.Caption, "Calibração");
    EXPECT_EQ(form.RadioGroup1ItemIndex, 5);
    EXPECT_FALSE(form.Edit2.Enabled);
    EXPECT_TRUE(form.Edit1.Enabled);
    form.FormShow();
    EXPECT_EQ(form.Edit1.Text, "0,20");
    // The edit holds its number multiplied by 10000, so 0,20 is 2000 here, and the 35000 set
    // further down is 3.5.
    EXPECT_EQ(form.Edit1.Value(), 2000);

    // oracle: the predefined lengths in centimetres
    const double lengths[] = {0.1, 1, 2, 5, 10};
    for (int i = 0; i < 5; ++i) {
        form.RadioGroup1ItemIndex = i;
        form.RadioGroup1Click();
        EXPECT_FALSE(form.Edit1.Enabled);
        EXPECT_DOUBLE_EQ(form.KnownLength(), lengths[i]);
    }
    form.RadioGroup1ItemIndex = 5;
    form.RadioGroup1Click();
    EXPECT_TRUE(form.Edit1.Enabled);
    EXPECT_DOUBLE_EQ(form.KnownLength(), 0.2);

    // A custom length of zero is refused: ModalResult stays mrNone, the message appears and the
    // focus goes to the edit.
    form.Edit1.SetValue(0);
    form.btnOkClick();
    EXPECT_EQ(form.ModalResult, mrNone);
    EXPECT_TRUE(form.Edit1Focused);
    ASSERT_EQ(ui.CallsOf(TUiCallKind::MessageBox).size(), 1u);
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox)[0].Text, "Informe o valor do cumprimento.");
    form.Edit1.SetValue(35000);
    form.btnOkClick();
    EXPECT_EQ(form.ModalResult, mrOk);
    EXPECT_DOUBLE_EQ(form.KnownLength(), 3.5);
    form.btnCancelarClick();
    EXPECT_EQ(form.ModalResult, mrCancel);
    FormatSettings() = saved;
}

} // namespace
} // namespace vistrel
