/*
 * Checks the texts that values become inside an SQL statement: strings, numbers, date-times, and
 * table fields, whose type decides between a bare and a quoted form. The tests that involve
 * numbers or dates first switch the process-wide format settings to the viewer's, then compare
 * with fixed literals, and put the settings back when done. For doubles, Python also reads the
 * literals back and compares them with the exact values.
 */
#include "dicom/tables/SqlLiterals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/SysUtils.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

TEST(SqlLiterals, Texts) {
    EXPECT_EQ(SqlTextLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(SqlTextLiteral(""), "''");
    // Each of the two quotes is doubled, giving four, and the enclosing pair makes six.
    EXPECT_EQ(SqlTextLiteral("''"), "''''''");
    EXPECT_EQ(SqlTextLiteral("1.2.840.10008"), "'1.2.840.10008'");
    EXPECT_EQ(SqlTextLiteral("\xCD\xBC\xCF\xF1"), "'\xCD\xBC\xCF\xF1'");  // GBK passes as it is
}

// The user's separators ("," decimals, "." thousands) never reach the SQL text.
TEST(SqlLiterals, NumbersWithADotWhateverTheSettings) {
    // FormatSettings() is shared by the whole process, so a copy is kept here and written back at
    // the end for the tests that follow.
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

// Every double comes back from its literal as the same double (Python's float() the
// reader, the value passed exactly in hexadecimal); 15 digits would turn 0.1 + 0.2 into
// 0.3 and miss a key of that value.
TEST(SqlLiterals, NumbersReadBackExactly) {
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = test::ViewerFormatSettings();
    const std::vector<double> values = {0.1 + 0.2, 1.0 / 3.0, -2.0 / 3.0, 1e-7, 6.02214076e23, 123456789.123456789,
                                        5e-324, 1.7976931348623157e308, 1.5};
    std::string args;
    for (double v : values) {
        char hex[64];
        // %a writes the double's bits in hexadecimal without rounding, so the reference value
        // loses nothing on its way to Python.
        std::snprintf(hex, sizeof hex, "%a", v);
        // Arguments alternate literal and hexadecimal form, which is why the script steps through
        // them by two and compares a[i] with a[i + 1].
        args += " " + SqlNumberLiteral(v) + " " + hex;
    }
    const test::CommandResult r = test::RunCommand(
        test::PythonCommand() +
        " -c 'import sys; a = sys.argv[1:]; print(\" \".join(str(float(a[i]) == float.fromhex(a[i + 1])) "
        "for i in range(0, len(a), 2)))'" + args);
    // One True per value in the same order, so a False in the output shows by its position which
    // literal failed.
    std::string expected;
    for (size_t i = 0; i < values.size(); ++i) expected += i ? " True" : "True";
    EXPECT_EQ(r.Output, expected + "\n") << args;
    EXPECT_EQ(SqlNumberLiteral(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(SqlNumberLiteral(1e-7), "1e-07");
    FormatSettings() = saved;
}

TEST(SqlLiterals, DateTimes) {
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = test::ViewerFormatSettings();
    // A separator other than the colon shows that the literal's colons do not come from the
    // settings.
    FormatSettings().TimeSeparator = '.';
    EXPECT_EQ(SqlDateTimeLiteral(EncodeDate(2005, 3, 7)), "'2005-03-07 00:00:00'");
    // The 999 milliseconds are cut off, not rounded: 23:59:58.999 stays 58, where rounding would
    // give 59.
    EXPECT_EQ(SqlDateTimeLiteral(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 999)), "'1999-12-31 23:59:58'");
    FormatSettings() = saved;
}

// A field's value in a condition, under the viewer's "," decimals and a short date format
// that would read 07/03/2005.
TEST(SqlLiterals, FieldValues) {
    test::TFormatSettingsGuard guard;
    FormatSettings() = test::ViewerFormatSettings();
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    auto table = test::MakeTable({{"S", ftSmallint},
                                  {"I", ftInteger},
                                  {"W", ftWord},
                                  {"L", ftLargeint},
                                  {"F", ftFloat},
                                  {"C", ftCurrency},
                                  {"T", ftString, 20},
                                  {"D", ftDate},
                                  {"DT", ftDateTime},
                                  {"B", ftBoolean},
                                  {"M", ftMemo}});
    table->Append();
    table->Post();  // every field null
    // In column order: the smallint, integer and word columns give a bare 0 for null, while the
    // others, the largeint included, give a quoted '0'.
    const std::vector<std::string> nulls = {"0", "0", "0", "'0'", "'0'", "'0'", "'0'", "'0'", "'0'", "'0'", "'0'"};
    for (int i = 0; i < table->FieldCount(); ++i)
        EXPECT_EQ(SqlFieldLiteral(table->Fields(i)), nulls[i]) << table->Fields(i).FieldName();
    // Edits the row just posted, so the same fields go from null to filled.
    table->Edit();
    table->FieldByName("S").SetAsInteger(-7);
    table->FieldByName("I").SetAsInteger(2000000000);
    table->FieldByName("W").SetAsInteger(65535);
    // 9000000000 does not fit in 32 bits, hence the setter for large integers.
    table->FieldByName("L").SetAsLargeInt(9000000000);
    table->FieldByName("F").SetAsFloat(1.5);
    table->FieldByName("C").SetAsFloat(-1234.25);
    table->FieldByName("T").SetAsString("O'Brien");
    table->FieldByName("D").SetAsDateTime(EncodeDate(2005, 3, 7));
    table->FieldByName("DT").SetAsDateTime(EncodeDate(2005, 3, 7) + EncodeTime(13, 4, 5, 600));
    table->FieldByName("B").SetAsBoolean(true);
    table->FieldByName("M").SetAsString("a\r\nb");
    table->Post();
    // The large integer, float and currency values are quoted although they are numbers, and keep
    // the dot as decimal sign. The 600 milliseconds of the date-time are dropped, and the memo's
    // line break stays as it is inside the quotes.
    const std::vector<std::string> values = {"-7",   "2000000000", "65535", "'9000000000'", "'1.5'", "'-1234.25'",
                                             "'O''Brien'", "'2005-03-07 00:00:00'", "'2005-03-07 13:04:05'",
                                             "'True'", "'a\r\nb'"};
    for (int i = 0; i < table->FieldCount(); ++i)
        EXPECT_EQ(SqlFieldLiteral(table->Fields(i)), values[i]) << table->Fields(i).FieldName();
}

} // namespace
} // namespace vistrel
