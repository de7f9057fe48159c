// Date and time parsing, encoding errors and composition. Serials are built
// with EncodeDate/EncodeTime, which RuntimeTablesTest checks against datetime.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "platform/runtime/DateTime.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Checks the date and time runtime, where a moment is a count of days from 1899-12-30 with the
// time of day as a fraction. Tables of cases drive encoding, formatting and parsing, and rejected
// input goes through both the Try functions, which report false, and their raising counterparts.
// Expected serials come mostly from the encoding functions themselves. ThisYear supplies the
// current local year to the parsing tests whose result depends on it.
int ThisYear() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_year + 1900;
}

TEST(DateTime, EncodeTimeAndCompose) {
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // The last millisecond of the day: 86399999 of 86400000, so a valid time stays below 1.
    EXPECT_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    // Each row puts a single field just outside its range, such as hour 24 or millisecond -1, so a
    // missing check on one field can't hide behind another.
    const int bad[][4] = {{24, 0, 0, 0}, {-1, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {0, 0, 0, -1}};
    for (const auto& b : bad) {
        // No time of day can encode to 7, so finding it afterwards proves that a failed call left
        // the output alone.
        TDateTime v = 7;
        EXPECT_FALSE(TryEncodeTime(b[0], b[1], b[2], b[3], v));
        EXPECT_EQ(v, 7);
        try {
            EncodeTime(b[0], b[1], b[2], b[3]);
            ADD_FAILURE() << "no exception for " << b[0] << ":" << b[1] << ":" << b[2] << "." << b[3];
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, "Invalid argument to time encode");
        }
    }
    // Before 1899-12-30 the time of day is subtracted: 1899-12-29 06:00 is -1.25.
    EXPECT_EQ(ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), -1.25);
    EXPECT_EQ(ComposeDateTime(EncodeDate(2000, 1, 1), EncodeTime(6, 0, 0, 0)), 36526.25);
    // Simply adding the time to a negative day number would move the moment to 15/07/1850 05:30,
    // so this shows that composing and formatting agree on the sign of the fraction.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", ComposeDateTime(EncodeDate(1850, 7, 14), EncodeTime(18, 30, 0, 0))),
              "14/07/1850 18:30");
    EXPECT_TRUE(IsLeapYear(2000) && IsLeapYear(2024) && !IsLeapYear(1900) && !IsLeapYear(2023));
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(2000, 13), 0);
}

TEST(DateTime, UndecodableSerialsRaise) {
    const double inf = std::numeric_limits<double>::infinity();
    // The last two values lie one day outside the years 1 to 9999: the day before 0001-01-01, and
    // 10000-01-01. NaN is listed because it compares false with any bound, and 1e10 because it
    // doesn't fit a 32-bit day number.
    for (double v : {std::nan(""), inf, -inf, 1e10, -693594.0, 2958466.0}) {
        int y, m, d;
        EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError) << v;
        EXPECT_THROW(FormatDateTime("yyyy", v), EConvertError) << v;
    }
}

TEST(DateTime, FormatSpecifiers) {
    const TFormatSettings br = test::ViewerFormatSettings();
    TFormatSettings odd = br;
    // With these separators, '/' and ':' in a pattern turn out to be placeholders: dd/mm/yyyy
    // gives 07-03-2005.
    odd.DateSeparator = '-';
    odd.TimeSeparator = '.';
    // Day, month, hour, minute and second are all below 10 and the milliseconds below 100, so
    // padded and unpadded specifiers give different text: 45 ms is 45 with z and 045 with zzz.
    TDateTime t = ComposeDateTime(EncodeDate(2005, 3, 7), EncodeTime(9, 5, 3, 45));
    struct Case {
        const char* pattern;
        const TFormatSettings& settings;
        const char* expected;
    } cases[] = {
        {"d/m/yy", br, "7/3/05"},
        {"dd/mm/yyyy", odd, "07-03-2005"},
        {"hh:nn:ss", odd, "09.05.03"},
        {"h:n:s.z", br, "9:5:3.45"},
        {"hh:mm", br, "09:05"},            // m after h is minutes
        {"mm/dd hh 'h' mm", br, "03/07 09 h 05"},
        {"\"yyyy\" yyyy", br, "yyyy 2005"},
        {"ddddd", br, "07/03/2005"},
        {"tt", br, "09:05:03"},
        {"t", br, "9:05"},
        {"c", br, "07/03/2005 09:05:03"},
        {"", br, "07/03/2005 09:05:03"},
        {"YYYY-MM-DD", br, "2005-03-07"},
        {"yyyymmdd hhnnss.zzz", br, "20050307 090503.045"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t, c.settings), c.expected) << c.pattern;
    EXPECT_EQ(DateToStr(t, br), "07/03/2005");
    EXPECT_EQ(TimeToStr(t, br), "09:05:03");
    // With a time of exactly zero only the date is printed.
    EXPECT_EQ(DateTimeToStr(std::trunc(t), br), "07/03/2005");
}

TEST(DateTime, ParsingThroughTheSettings) {
    const TFormatSettings br = test::ViewerFormatSettings();
    const TFormatSettings us;  // m/d/yyyy
    TFormatSettings ymd = br;
    ymd.ShortDateFormat = "yyyy-mm-dd";
    ymd.DateSeparator = '-';
    const int year = ThisYear();
    // The values index the kinds array below, so both must keep the same order.
    enum Kind { kDate, kTime, kDateTime };
    struct Case {
        Kind kind;
        const char* text;
        const TFormatSettings& settings;
        bool valid;
        TDateTime expected;
    } cases[] = {
        {kDate, "29/02/2000", br, true, EncodeDate(2000, 2, 29)},
        {kDate, " 1 / 3 / 2005 ", br, true, EncodeDate(2005, 3, 1)},
        {kDate, "3/1/2005", us, true, EncodeDate(2005, 3, 1)},
        {kDate, "2005-03-01", ymd, true, EncodeDate(2005, 3, 1)},
        {kDate, "7/3", br, true, EncodeDate(year, 3, 7)},
        {kDate, "7/3/", br, false, 0},
        {kDate, "1/3/2005/", br, true, EncodeDate(2005, 3, 1)},
        {kDate, "30/02/2005", br, false, 0},
        {kDate, "2005-03-01", br, false, 0},
        {kDate, "29/02/2000 x", br, false, 0},
        {kDate, "", br, false, 0},
        {kDate, "12345/1/1", br, false, 0},
        {kTime, "13:45:10", br, true, EncodeTime(13, 45, 10, 0)},
        {kTime, "13:45", br, true, EncodeTime(13, 45, 0, 0)},
        {kTime, "7", br, true, EncodeTime(7, 0, 0, 0)},
        {kTime, "13:45:10,250", br, true, EncodeTime(13, 45, 10, 250)},
        {kTime, "1:05 PM", br, true, EncodeTime(13, 5, 0, 0)},
        {kTime, "12:00 am", br, true, 0},
        {kTime, "PM 12:30", br, true, EncodeTime(12, 30, 0, 0)},
        {kTime, "13:00 PM", br, false, 0},
        {kTime, "24:00", br, false, 0},
        {kTime, "12:60", br, false, 0},
        {kTime, "12:", br, false, 0},
        {kTime, "12.30", br, false, 0},
        {kDateTime, "29/02/2000 13:45:10", br, true, ComposeDateTime(EncodeDate(2000, 2, 29), EncodeTime(13, 45, 10, 0))},
        {kDateTime, "29/12/1899 06:00", br, true, -1.25},
        {kDateTime, "29/02/2000", br, true, EncodeDate(2000, 2, 29)},
        {kDateTime, "13:45", br, true, EncodeTime(13, 45, 0, 0)},
        {kDateTime, "29/02/2000 25:00", br, false, 0},
        {kDateTime, "29/02/2000 13:45 junk", br, false, 0},
    };
    const char* kinds[] = {"date", "time", "date and time"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // A value that no row expects, so a rejected text can be seen to leave the output
        // unchanged.
        TDateTime v = 12345;
        bool ok = c.kind == kDate   ? TryStrToDate(c.text, v, c.settings)
                  : c.kind == kTime ? TryStrToTime(c.text, v, c.settings)
                                    : TryStrToDateTime(c.text, v, c.settings);
        EXPECT_EQ(ok, c.valid);
        EXPECT_EQ(v, c.valid ? c.expected : 12345);
        // Accepted rows end here; the raising functions are called only with text that the Try
        // function should refuse.
        if (c.valid) continue;
        try {
            if (c.kind == kDate) StrToDate(c.text, c.settings);
            else if (c.kind == kTime) StrToTime(c.text, c.settings);
            else StrToDateTime(c.text, c.settings);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            // The message quotes the text as given, so an empty date reads '' is not a valid date.
            EXPECT_EQ(e.Message, std::string("'") + c.text + "' is not a valid " + kinds[c.kind]);
        }
    }
}

// Two-digit years land within 50 years of the current year.
TEST(DateTime, TwoDigitYearWindow) {
    const int year = ThisYear();
    const int base = year - 50;
    for (int yy : {0, 5, 49, 50, 51, 99}) {
        int expected = base / 100 * 100 + yy;
        // Takes the century of the window's first year, then moves on by 100 if that falls too
        // early. With base 1980, 5 gives 1905 and then 2005, while 99 stays at 1999.
        if (expected < base) expected += 100;
        TDateTime v = StrToDate("1/1/" + std::to_string(yy), test::ViewerFormatSettings());
        int y, m, d;
        DecodeDate(v, y, m, d);
        EXPECT_EQ(y, expected) << yy;
        EXPECT_GE(y, base);
        EXPECT_LT(y, base + 100);
    }
}

TEST(DateTime, NowIsTheLocalClock) {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    TDateTime now = Now();
    // The tm structure counts years from 1900 and months from 0. Its seconds can reach 60 in a
    // leap second, which EncodeTime refuses, hence the limit of 59.
    TDateTime expected = ComposeDateTime(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                                         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), 0));
    // Five seconds as a fraction of a day, to cover the milliseconds left out and the time between
    // the two clock readings.
    EXPECT_NEAR(now, expected, 5.0 / 86400);
    EXPECT_EQ(Date(), std::trunc(now));
}

} // namespace
} // namespace vistrel
