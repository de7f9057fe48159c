/*
 * Checks how texts, numbers and dates are turned into SQL literals. The number and date tests
 * replace the shared FormatSettings with a viewer's separators and put the saved copy back at the
 * end, so that later tests start from the old settings.
 */
#include "dicom/client/SqlLiterals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

TEST(SqlLiterals, Texts) {
    EXPECT_EQ(SqlTextLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(SqlTextLiteral(""), "''");
    // Two quotes become six: each is doubled, which makes four, and the enclosing pair adds two.
    EXPECT_EQ(SqlTextLiteral("''"), "''''''");
    EXPECT_EQ(SqlTextLiteral("1.2.840.10008"), "'1.2.840.10008'");
    EXPECT_EQ(SqlTextLiteral("\xCD\xBC\xCF\xF1"), "'\xCD\xBC\xCF\xF1'");  // GBK passes as it is
}

// The user's separators ("," decimals, "." thousands) never reach the SQL text.
TEST(SqlLiterals, NumbersWithADotWhateverTheSettings) {
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = test::ViewerFormatSettings();
    EXPECT_EQ(SqlNumberLiteral(1.5), "1.5");
    EXPECT_EQ(SqlNumberLiteral(-1234567.25), "-1234567.25");
    EXPECT_EQ(SqlNumberLiteral(3), "3");
    EXPECT_EQ(SqlNumberLiteral(0), "0");
    EXPECT_THROW(SqlNumberLiteral(NAN), EConvertError);
    EXPECT_THROW(SqlNumberLiteral(INFINITY), EConvertError);
    FormatSettings() = saved;
}

TEST(SqlLiterals, DateTimes) {
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = test::ViewerFormatSettings();
    FormatSettings().TimeSeparator = '.';
    EXPECT_EQ(SqlDateTimeLiteral(EncodeDate(2005, 3, 7)), "'2005-03-07 00:00:00'");
    // The 999 milliseconds are cut off; rounding them up would give 23:59:59.
    EXPECT_EQ(SqlDateTimeLiteral(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 999)), "'1999-12-31 23:59:58'");
    FormatSettings() = saved;
}

} // namespace
} // namespace vistrel
