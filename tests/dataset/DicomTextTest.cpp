// DICOM text forms of numbers, dates and times, and value splitting.
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DicomText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

using namespace vistrel;

namespace {

// Milliseconds since 1899-12-30 00:00 of a date-time value.
int64_t Ms(TDateTime v) { return Round(v * MSecsPerDay); }
// Builds the expected value in whole numbers, so it has no rounding of its own. Day 0 at
// 14:30:15.123 gives 52215 * 1000 + 123 = 52215123.
int64_t Ms(int64_t days, int h, int n, int s, int z) {
    return days * 86400000LL + ((h * 60LL + n) * 60 + s) * 1000 + z;
}

// Runs with the viewer's separators and a comma-decimal C locale.
class BrazilianSettings {
public:
    // Both settings apply to the whole process, so the old ones are saved before the first change.
    // Calling setlocale with nullptr only asks for the name, which is copied because a later call
    // may overwrite the returned text.
    BrazilianSettings() : saved_(FormatSettings()) {
        const char* old = std::setlocale(LC_ALL, nullptr);
        oldLocale_ = old ? old : "C";
        std::setlocale(LC_ALL, "pt_BR.UTF-8");
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        FormatSettings().DateSeparator = '-';
        FormatSettings().TimeSeparator = '.';
    }
    // Being a destructor, this also runs when a test leaves early, so the comma settings do not
    // reach the tests that follow.
    ~BrazilianSettings() {
        FormatSettings() = saved_;
        std::setlocale(LC_ALL, oldLocale_.c_str());
    }

private:
    TFormatSettings saved_;
    std::string oldLocale_;
};

} // namespace

// The two roundings show in 123456789.1234567: 14 digits leave 123456789.12346, and the sixth
// decimal is filled with a zero. 0.3515625 is an exact half in binary, so rounding to even would
// give 0.351562 instead.
TEST(DicomText, FloatToStrIsFixedWithSixDecimalsAndFourteenDigits) {
    // oracle: the decimal expansion rounded to 14 significant digits, then to
    // 6 decimals, halves away from zero (done by hand)
    struct Case { double value; const char* text; } cases[] = {
        {0.5, "0.500000"},
        {0.3515625, "0.351563"},
        {123456789.1234567, "123456789.123460"},
        {-77.2040634155, "-77.204063"},
        {0.0, "0.000000"},
        {1.5, "1.500000"},
        {-1024.0, "-1024.000000"},
        {2.0000005, "2.000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(DicomFloatToStr(c.value), c.text) << c.value;
}

// A trailing NUL passes as padding, but one inside the number is refused. Those cases give
// std::string an explicit length, because a plain literal would end at the NUL.
TEST(DicomText, StrToFloatReadsDecimalStringsAndRejectsTheRest) {
    // oracle: the DICOM DS grammar (sign, digits, ".", exponent; blanks around)
    struct Case { std::string text; bool ok; double value; } cases[] = {
        {"1.5", true, 1.5},
        {"  12 ", true, 12},
        {"+1.5", true, 1.5},
        {"-2e3", true, -2000},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"-77.2040634155", true, -77.2040634155},
        {std::string("1.5\0", 4), true, 1.5},
        {"1,5", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"1e400", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"--1", false, 0},
        {"+-1", false, 0},
        {"1e", false, 0},
        {"0x10", false, 0},
        {std::string("1\0" "2", 3), false, 0},
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that a refused text still writes 0 to the result.
        double v = -1;
        EXPECT_EQ(TryDicomStrToFloat(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // The form without a success flag gives 0 for unreadable text, unlike the date and time
        // readers below, which raise.
        EXPECT_EQ(DicomStrToFloat(c.text), c.value) << c.text;
    }
}

TEST(DicomText, DecimalTextsKeepThePointUnderBrazilianSettings) {
    // Must stay alive for the whole test, since the old settings come back when it goes out of
    // scope.
    BrazilianSettings pt;
    // Without this check the lines below could pass merely because the settings had not taken
    // effect.
    EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffFixed, 14, 1), "1,5");  // the settings are in force
    EXPECT_EQ(DicomFloatToStr(1.5), "1.500000");
    // No thousand separator appears either, although the settings now name one.
    EXPECT_EQ(DicomFloatToStr(-1234567.25), "-1234567.250000");
    EXPECT_EQ(DicomStrToFloat("1.5"), 1.5);
    EXPECT_EQ(DicomStrToFloat("1,5"), 0);
    EXPECT_EQ(DicomDateToStr(38418), "20050307");
    EXPECT_EQ(DicomTimeToStr(EncodeTime(14, 30, 15, 123)), "143015.123000");
    EXPECT_EQ(DicomStrToDate("2005.03.07"), 38418);
    EXPECT_EQ(DicomStrToDate("2005-03-07"), 38418);
}

TEST(DicomText, DatesToAndFromText) {
    // oracle: day serials from Python's datetime.date (days since 1899-12-30)
    struct Case { const char* text; double serial; } cases[] = {
        {"20050307", 38418},
        {"20050307 ", 38418},
        {"2005.03.07", 38418},
        {"2005-03-07", 38418},
        {"1997.04.24", 35544},
        {"20000229", 36585},
        {"18991229", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(DicomStrToDate(c.text), c.serial) << c.text;
    EXPECT_EQ(DicomDateToStr(38418), "20050307");
    // 0.75 is 18:00 of the same day; the time part is dropped, not rounded up to the next day.
    EXPECT_EQ(DicomDateToStr(38418.75), "20050307");
    // Serial -1 is the day before 1899-12-30, so negative serials must work as well.
    EXPECT_EQ(DicomDateToStr(-1), "18991229");
}

// Covers zero fields, month 13, 30 February, missing or extra parts, and text that is no number.
TEST(DicomText, UnreadableDatesRaiseInsteadOfGivingNow) {
    for (const char* text : {"00000000", "20051301", "20050230", "20050007", "2005", "25", "",
                             "abcdefgh", "2005.03", "2005.3.x", "2005-03-07-01", "\\\\"})
        EXPECT_THROW(DicomStrToDate(text), EConvertError) << text;
}

TEST(DicomText, TimesToAndFromText) {
    // oracle: milliseconds of the day by hand; fractions padded on the right
    struct Case { const char* text; int h, n, s, z; } cases[] = {
        {"143015.123456", 14, 30, 15, 123},
        {"14:30:15.123456", 14, 30, 15, 123},
        {"1430", 14, 30, 0, 0},
        {"14", 14, 0, 0, 0},
        {"14:30", 14, 30, 0, 0},
        {"093829.09 ", 9, 38, 29, 90},
        {"093431.7", 9, 34, 31, 700},
        {"000000", 0, 0, 0, 0},
        {"235959.999999", 23, 59, 59, 999},
        {"143015.", 14, 30, 15, 0},
    };
    // A fraction is read by place value, so ".09" is 90 ms and ".7" is 700 ms. Further digits are
    // cut off: 235959.999999 stays at 999 ms and does not roll over into the next day.
    for (const auto& c : cases) EXPECT_EQ(Ms(DicomStrToTime(c.text)), Ms(0, c.h, c.n, c.s, c.z)) << c.text;
    EXPECT_EQ(DicomTimeToStr(EncodeTime(9, 38, 29, 90)), "093829.090000");
    EXPECT_EQ(DicomTimeToStr(0), "000000.000000");
}

// Each time field needs two digits and must be in range, so "1430151" and second 60 fail. A
// fraction may follow only the seconds, which rules out "1430.5".
TEST(DicomText, UnreadableTimesRaise) {
    for (const char* text : {"25", "1A", "146000", "143060", "14:30:15:00", "143015.12a", "", "  ",
                             "1430151", "1430.5", "14:3a", ".5"})
        EXPECT_THROW(DicomStrToTime(text), EConvertError) << text;
}

TEST(DicomText, DateTimesToAndFromText) {
    struct Case { const char* text; int64_t days; int h, n, s, z; } cases[] = {
        {"20050307143015.123456+0100", 38418, 14, 30, 15, 123},
        {"20050307143015.09", 38418, 14, 30, 15, 90},
        {"20050307143015", 38418, 14, 30, 15, 0},
        {"20050307143015+0100", 38418, 14, 30, 15, 0},
        {"20050307143015-0500 ", 38418, 14, 30, 15, 0},
        {"2005", 38353, 0, 0, 0, 0},
        {"200503", 38412, 0, 0, 0, 0},
        {"2005030714", 38418, 14, 0, 0, 0},
    };
    // Missing parts start at their lowest value: "2005" is 1 January, serial 38353, and "200503"
    // is 1 March. A UTC offset is accepted but not applied, so 14:30:15 stays the same with +0100
    // or -0500.
    for (const auto& c : cases)
        EXPECT_EQ(Ms(DicomStrToDateTime(c.text)), Ms(c.days, c.h, c.n, c.s, c.z)) << c.text;
    EXPECT_EQ(DicomDateTimeToStr(38418 + EncodeTime(14, 30, 15, 123)), "20050307143015.123000");
    // An offset needs all four digits, so "+01" is refused.
    for (const char* text : {"20051301", "200", "2005030714301X", "20050307143015+01", "", "00000000"})
        EXPECT_THROW(DicomStrToDateTime(text), EConvertError) << text;
}

TEST(DicomText, SplittingAndJoining) {
    // oracle: Python's str.split, as pydicom splits a text block: every piece
    // is a value, empty ones included; a block without separator is kept whole
    using V = std::vector<std::string>;
    // A block with n separators gives n + 1 values: three backslashes make four empty ones. Blanks
    // and NULs at the end of a piece are kept, so splitting alone loses nothing.
    struct Case { std::string block; char sep; V values; } cases[] = {
        {"A\\\\B", '\\', V{"A", "", "B"}},
        {"A\\", '\\', V{"A", ""}},
        {"LOCALIZER ", '\\', V{"LOCALIZER "}},
        {"\\A", '\\', V{"", "A"}},
        {"\\", '\\', V{"", ""}},
        {"\\\\\\", '\\', V{"", "", "", ""}},
        {"", '\\', V{""}},
        {"ORIGINAL\\PRIMARY\\LOCALIZER ", '\\', V{"ORIGINAL", "PRIMARY", "LOCALIZER "}},
        {"20050307-20050308", '-', V{"20050307", "20050308"}},
        {"20010101-", '-', V{"20010101", ""}},
        {"-20010101", '-', V{"", "20010101"}},
        {std::string("1\0\\2", 4), '\\', V{std::string("1\0", 2), "2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitDicomValues(c.block, c.sep), c.values) << c.block;
    EXPECT_EQ(JoinDicomValues(V{"1", "2", "3"}, '\\'), "1\\2\\3");
    // Dates are joined by "-", so the separator has to be chosen by type; DS uses the backslash.
    EXPECT_EQ(JoinDicomValues(V{"20050307", "20050308"}, DicomValueSeparator(vrDA)), "20050307-20050308");
    EXPECT_EQ(DicomValueSeparator(vrDS), '\\');
}
