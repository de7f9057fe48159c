// Runtime conversions against tables computed by tests/platform/oracle_runtime.py
// (Python's decimal, fractions and datetime; see the header of each table).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Declared ahead of the table's include so that the table text, which is compiled in place inside
// this namespace, can name them.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The same input has one expected result for each function, because the functions part ways on
// ties and negative values. The last four columns are int, matching the functions they are
// compared with. A row written with positional braces takes the fields in this order, so
// reordering them would shift the expected values.
struct RoundingCase {
    double value;
    int64_t round, roundHalfAway, trunc;
    int roundInt, truncInt, floor, ceil;
};
struct MulDivCase {
    int a, b, c, expected;
};
// What specifier holds depends on api: a Format text, the name of a TFloatFormat value, or a
// FormatFloat pattern. The precision and digits reach the code under test just for FloatToStrF;
// elsewhere they merely show up in the failure text.
struct FloatCase {
    const char* api;
    const char* specifier;
    int precision, digits;
    double value;
    bool comma;
    const char* expected;
};
// The value is passed as a 64-bit argument, which matters for hexadecimal: Format picks the digit
// count of a negative number from the argument's type.
struct IntFormatCase {
    const char* specifier;
    int64_t value;
    const char* expected;
};
struct StrFormatCase {
    const char* specifier;
    const char* value;
    const char* expected;
};
// serial is compared just for valid rows.
struct EncodeDateCase {
    int year, month, day;
    bool valid;
    double serial;
};
struct DecodeCase {
    double serial;
    int year, month, day, hour, min, sec, msec, dayOfWeek;
    const char* iso;    // "yyyy-mm-dd hh:nn:ss.zzz"
    const char* brief;  // "d/m/yy h:mm"
    const char* dicom;  // "yyyymmdd|hhnnss.zzz"
    const char* full;   // DateTimeToStr under dd/mm/yyyy
};

#include "tests/platform/RuntimeOracle.inc"

// The checks are non-fatal, so one bad value still shows the results of all seven functions before
// the loop moves on.
TEST(RuntimeTables, RoundingAgainstDecimal) {
    for (const RoundingCase& c : kRoundingCases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(Round(c.value), c.round);
        EXPECT_EQ(RoundHalfAway(c.value), c.roundHalfAway);
        EXPECT_EQ(Trunc(c.value), c.trunc);
        EXPECT_EQ(RoundInt(c.value), c.roundInt);
        EXPECT_EQ(TruncInt(c.value), c.truncInt);
        EXPECT_EQ(Floor(c.value), c.floor);
        EXPECT_EQ(Ceil(c.value), c.ceil);
    }
}

TEST(RuntimeTables, MulDivAgainstFractions) {
    for (const MulDivCase& c : kMulDivCases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

// Turns the table's text into the enum. An unknown name marks the test as failed but still returns
// a usable format, so the remaining rows are checked too.
TFloatFormat FloatFormatNamed(const std::string& name) {
    if (name == "ffGeneral") return TFloatFormat::ffGeneral;
    if (name == "ffExponent") return TFloatFormat::ffExponent;
    if (name == "ffFixed") return TFloatFormat::ffFixed;
    if (name == "ffNumber") return TFloatFormat::ffNumber;
    ADD_FAILURE() << "unknown float format " << name;
    return TFloatFormat::ffGeneral;
}

TEST(RuntimeTables, FloatTextsAgainstDecimal) {
    const TFormatSettings comma = test::ViewerFormatSettings();
    // Default-constructed settings use the '.' separator; they are passed explicitly so that the
    // process-wide settings play no part.
    const TFormatSettings dot;
    for (const FloatCase& c : kFloatCases) {
        const TFormatSettings& s = c.comma ? comma : dot;
        std::string api = c.api;
        std::string got;
        // An api text other than the two tested here falls through to FormatFloat, so a new kind
        // of row needs its own branch.
        if (api == "Format") got = Format(s, c.specifier, {c.value});
        else if (api == "FloatToStrF") got = FloatToStrF(c.value, FloatFormatNamed(c.specifier), c.precision, c.digits, s);
        else got = FormatFloat(c.specifier, c.value, s);
        // The value is printed in hexadecimal floating point, which gives its exact bits; a
        // decimal text could hide which side of a rounding tie it lies on.
        EXPECT_EQ(got, c.expected) << api << " " << c.specifier << " " << c.precision << "," << c.digits
                                   << " of " << std::hexfloat << c.value << (c.comma ? " with ','" : " with '.'");
    }
}

TEST(RuntimeTables, IntegerAndStringSpecsAgainstPrintf) {
    for (const IntFormatCase& c : kIntFormatCases)
        EXPECT_EQ(Format(c.specifier, {c.value}), c.expected) << c.specifier << " of " << c.value;
    for (const StrFormatCase& c : kStrFormatCases)
        EXPECT_EQ(Format(c.specifier, {c.value}), c.expected) << c.specifier << " of '" << c.value << "'";
}

TEST(RuntimeTables, EncodeDateAgainstDatetime) {
    for (const EncodeDateCase& c : kEncodeDateCases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        // A marker no valid row is expected to leave behind: after a refusal the output must still
        // hold it, which shows that a failed TryEncodeDate does not touch its argument.
        TDateTime v = -12345;
        EXPECT_EQ(TryEncodeDate(c.year, c.month, c.day, v), c.valid);
        if (c.valid) {
            // Compared exactly, without a tolerance, since a date without a time is a whole number
            // of days.
            EXPECT_EQ(v, c.serial);
            EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
            EXPECT_EQ(DaysInMonth(c.year, c.month) >= c.day, true);
        } else {
            EXPECT_EQ(v, -12345);
            // The throwing form must refuse the same dates as the Try form, with a fixed text that
            // does not name the date.
            try {
                EncodeDate(c.year, c.month, c.day);
                ADD_FAILURE() << "no exception";
            } catch (const EConvertError& e) {
                EXPECT_STREQ(e.what(), "Invalid argument to date encode");
            }
        }
    }
}

TEST(RuntimeTables, DecodeAndFormatAgainstDatetime) {
    const TFormatSettings br = test::ViewerFormatSettings();
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(testing::Message() << "serial " << std::hexfloat << c.serial);
        int y, m, d, h, n, s, ms;
        DecodeDateTime(c.serial, y, m, d, h, n, s, ms);
        // The seven parts are compared as one vector, so a wrong carry, such as milliseconds
        // rounding up into the next second or day, shows with its neighbours in one failure.
        EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, ms}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.min, c.sec, c.msec}));
        // The separate date and time calls must split the serial exactly as the combined one; if
        // just one of them carried at midnight, the date and time would disagree.
        int y2, m2, d2, h2, n2, s2, ms2;
        DecodeDate(c.serial, y2, m2, d2);
        DecodeTime(c.serial, h2, n2, s2, ms2);
        EXPECT_EQ((std::vector<int>{y2, m2, d2, h2, n2, s2, ms2}), (std::vector<int>{y, m, d, h, n, s, ms}));
        EXPECT_EQ(DayOfWeek(c.serial), c.dayOfWeek);
        // Minutes are nn here because mm after the year means the month; in the "h:mm" pattern
        // below, mm directly after the hour means minutes.
        EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", c.serial), c.iso);
        EXPECT_EQ(FormatDateTime("d/m/yy h:mm", c.serial, br), c.brief);
        // The bar stands in quotes so that it is copied as a literal between the date and the
        // time.
        EXPECT_EQ(FormatDateTime("yyyymmdd\"|\"hhnnss.zzz", c.serial), c.dicom);
        EXPECT_EQ(DateTimeToStr(c.serial, br), c.full);
    }
}

// The checked-in table is what the oracle script prints today.
TEST(RuntimeTables, TablesMatchTheOracleScript) {
    // The script writes to a temporary folder, so the checked-in table is compared and never
    // overwritten by the test.
    test::TempFolder dir;
    const std::string out = dir / "RuntimeOracle.inc";
    const std::string cmd =
        test::PythonCommand() + " " + test::SourcePath("tests/platform/oracle_runtime.py") + " " + out;
    ASSERT_EQ(test::RunCommand(cmd).ExitCode, 0) << cmd;
    std::string fresh = test::ReadText(out);
    // Two empty texts would compare equal, so an empty result has to fail on its own.
    EXPECT_FALSE(fresh.empty());
    // A plain comparison inside EXPECT_TRUE keeps gtest from printing both whole tables when they
    // differ.
    EXPECT_TRUE(fresh == test::ReadText(test::SourcePath("tests/platform/RuntimeOracle.inc")))
        << "tests/platform/RuntimeOracle.inc is stale: rerun oracle_runtime.py";
}

} // namespace
} // namespace vistrel
