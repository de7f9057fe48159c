// TCurrencyEdit: the shown text, the key filter and the exit conversion, under the
// viewer's settings (',' decimal, '.' thousands).
#include <gtest/gtest.h>

#include "dicom/view/CurrencyEdit.h"
#include "dicom/view/UiGuard.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// Tests the currency edit in both directions, from value to text and from typed or assigned text
// back to value. The value is an integer holding the number times 10000, whatever number of
// decimals is shown. The fixture swaps in the viewer's separators before each test and restores
// the global settings afterwards, while scripted services record beeps and messages.
class CurrencyEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = FormatSettings();
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
    TScriptedUiServices ui;
    // Declared after ui because it refers to it, and so is also released before it.
    TUiServicesScope uiScope{ui};
    TCurrencyEdit edit;
};

TEST_F(CurrencyEditTest, ValueShownWithItsDecimals) {
    EXPECT_EQ(edit.Value(), 0);
    EXPECT_EQ(edit.DecimalCount(), 2);
    struct TCase {
        int64_t Value;
        uint8_t Decimals;
        // Rounding affects only the text: 123456789 is 12345,6789 and shows as 12345,68, and
        // 125000 is 12,5 and shows as 13 without decimals. No thousands separator is put in.
        const char* Text;  // oracle: the "#0.00" / "#0" patterns
    } cases[] = {{2000, 2, "0,20"}, {1000000, 2, "100,00"}, {-125000, 2, "-12,50"}, {123456789, 2, "12345,68"},
                 {2000, 0, "0"}, {125000, 0, "13"}};
    for (const TCase& c : cases) {
        edit.SetDecimalCount(c.Decimals);
        edit.SetValue(c.Value);
        EXPECT_EQ(edit.Text, c.Text) << c.Value;
        EXPECT_EQ(edit.Value(), c.Value);
    }
}

TEST_F(CurrencyEditTest, KeyTable) {
    struct TCase {
        const char* Keys;
        const char* Text;
        int Beeps;
    } cases[] = {
        {"12,5", "12,5", 0}, {"1,2,3", "1,23", 1}, {"1.5", "1,5", 0}, {"1,2.3", "1,23", 1},
        {"a1b2", "12", 0},   {"-7", "-7", 0},      {"12\b3", "13", 0}, {"\r\x1c" "5", "5", 0},
    };
    for (const TCase& c : cases) {
        edit.Text.clear();
        ui.Calls.clear();
        for (const char* k = c.Keys; *k; ++k) {
            char key = *k;
            edit.KeyPress(key);
        }
        EXPECT_EQ(edit.Text, c.Text) << c.Keys;
        EXPECT_EQ(int(ui.CallsOf(TUiCallKind::Beep).size()), c.Beeps) << c.Keys;
    }
}

TEST_F(CurrencyEditTest, ExitConversion) {
    struct TCase {
        const char* Text;
        int64_t Value;
    } cases[] = {{"", 0}, {"12,5", 125000}, {"0,2", 2000}, {"-3", -30000}};
    for (const TCase& c : cases) {
        // A starting value other than 0 shows that the empty text really sets 0.
        edit.SetValue(99);
        edit.Text = c.Text;
        edit.DoExit();
        EXPECT_EQ(edit.Value(), c.Value) << c.Text;
    }
    // Text that is no number, or one too large for a double, leaves the old value and gives one
    // error message through Guarded.
    for (const char* bad : {"abc", "1e400"}) {
        edit.SetValue(7);
        edit.Text = bad;
        ui.Calls.clear();
        Guarded([&] { edit.DoExit(); });
        EXPECT_EQ(edit.Value(), 7);
        EXPECT_EQ(ui.ErrorMessages().size(), 1u) << bad;
    }
}

} // namespace
} // namespace vistrel
