// The floating-point spin edit's text rules with the viewer's "," decimal separator.
#include <gtest/gtest.h>

#include <string>

#include "app/core/FloatSpinText.h"
#include "platform/runtime/Exceptions.h"
#include "tests/app/DialogsTestSupport.h"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

// Oracle: the numbers written by hand in the viewer's form.
TEST(FloatSpinText, ValueReadsTheViewersDecimalSeparator) {
    // Puts the comma into the global FormatSettings and restores the old ones at the end of the
    // test. With it in force "1.5" is refused.
    TViewerSettings settings;
    struct Case {
        const char* text;
        double value;
    };
    for (const Case& c : {Case{"1,5", 1.5}, Case{" 2 ", 2.0}, Case{"0,25", 0.25}, Case{"-3", -3.0}, Case{"1e2", 100.0}})
        EXPECT_DOUBLE_EQ(FloatSpinValue(c.text), c.value) << c.text;
    // "1e400" is too large for a double and must raise the same error as plain letters.
    for (const char* bad : {"abc", "1e400", "", "1.5", "1,5,0"}) {
        try {
            FloatSpinValue(bad);
            ADD_FAILURE() << bad << " was read";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid floating point value");
        }
    }
}

TEST(FloatSpinText, RangeCheckingAndSteps) {
    TViewerSettings settings;
    struct Check {
        const char* text;
        const char* after;
    };
    // The range is 0.01 to 100. Text that is no number comes back unchanged.
    for (const Check& c : {Check{"0", "0,01"}, Check{"-5", "0,01"}, Check{"150", "100"}, Check{"2,5", "2,5"},
                           Check{"100", "100"}, Check{"abc", "abc"}, Check{"1e400", "1e400"}})
        EXPECT_EQ(CheckFloatSpinText(c.text, 0.01, 100), c.after) << c.text;
    struct Step {
        const char* text;
        int steps;
        const char* after;
    };
    // The step is added first and the sum then limited: 99,5 + 1 = 100,5 becomes 100. Unreadable
    // text counts from the minimum, so "abc" gives 0,01 + 1 = 1,01.
    for (const Step& s : {Step{"1", 1, "2"}, Step{"1,5", -1, "0,5"}, Step{"99,5", 1, "100"}, Step{"0,5", -1, "0,01"},
                          Step{"abc", 1, "1,01"}, Step{"3", 2, "5"}})
        EXPECT_EQ(StepFloatSpinText(s.text, s.steps, 1, 0.01, 100), s.after) << s.text << " " << s.steps;
}

} // namespace
