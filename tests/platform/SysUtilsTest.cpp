// Format's argument handling, text-to-number parsing, the 8-bit string helpers
// and independence from the C locale. Expected values follow the platform's
// documented rules; number texts themselves are covered by RuntimeTablesTest.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// A star takes its number from the arguments: 5 and 42 give "   42", a negative width such as -3
// aligns left, and a negative precision counts as none, so "abc" stays whole. An index also moves
// the running position: after "%1:s %0:s" the plain "%s" takes argument 1, which gives "b a b".
// For %x the argument's type sets the length, so -1 gives 8 digits as int and 16 as int64.
TEST(Format, ArgumentKindsIndexesAndStarWidths) {
    const std::string str = "std";
    int value = 7;
    // The texts are made while the table is being built, so an exception from one of them ends the
    // test before any row is compared. 1.005f gives "1.00" because the nearest float lies just
    // below 1.005, while 2.25 is an exact tie and goes up to "2.3". A pointer is checked by its
    // length, as its value changes from run to run.
    struct Case {
        std::string got, expected;
    } cases[] = {
        {Format("%s|%s|%s|%s", {str, std::string_view("view"), 'c', "lit"}), "std|view|c|lit"},
        {Format("%*d|%-*d|%.*f|%*d|%.*s|", {5, 42, 4, 7, 1, 2.25, -3, 5, -1, "abc"}), "   42|7   |2.3|5  |abc|"},
        {Format("%1:s %0:s %s", {"a", "b"}), "b a b"},
        {Format("%x|%x|%X|%u", {-1, int64_t(-1), uint16_t(0xBEEF), -1}), "FFFFFFFF|FFFFFFFFFFFFFFFF|BEEF|4294967295"},
        {Format("%d|%d|%u", {uint64_t(18446744073709551615ULL), int8_t(-5), 3u}), "18446744073709551615|-5|3"},
        {Format("%.2f|%f", {1.005f, 2.5L}), "1.00|2.50"},
        {Format("%c%c", {'o', 107}), "ok"},
        {Format("%p", {static_cast<const void*>(&value)}).size() == 16 ? "16" : "?", "16"},
        {Format("%D %S %F", {3, "x", 0.5}), "3 x 0.50"},
        {Format("%5s|%-6s|", {std::string("Lendo"), "ok"}), "Lendo|ok    |"},
        {Format("no specifiers", {}), "no specifiers"},
        {Format("100%%", {}), "100%"},
        {Format("%s", {static_cast<const char*>(nullptr)}), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// The format text must never be file-derived; a wrong one still only raises.
TEST(Format, WrongOrMissingArgumentsRaise) {
    const std::string invalid = "invalid or incompatible with argument";
    // The calls are stored, not made, so each exception is raised inside the try of the loop
    // below. Two messages are told apart, a wrong argument and a missing one, and both quote the
    // whole format text: "abc %5", not just "%5". The INT64_MIN star is there because a negative
    // width means left alignment, and its positive counterpart does not fit in 64 bits.
    struct Case {
        const char* what;
        std::function<std::string()> call;
        std::string message;
    } cases[] = {
        {"%d of float", [] { return Format("%d", {1.5}); }, "Format '%d' " + invalid},
        {"%f of int", [] { return Format("%f", {1}); }, "Format '%f' " + invalid},
        {"%s of int", [] { return Format("%s", {5}); }, "Format '%s' " + invalid},
        {"%x of string", [] { return Format("%x", {"ff"}); }, "Format '%x' " + invalid},
        {"%p of int", [] { return Format("%p", {5}); }, "Format '%p' " + invalid},
        {"%d of char", [] { return Format("%d", {'a'}); }, "Format '%d' " + invalid},
        {"unknown type", [] { return Format("%k", {5}); }, "Format '%k' " + invalid},
        {"cut specifier", [] { return Format("abc %5", {5}); }, "Format 'abc %5' " + invalid},
        {"lone %", [] { return Format("%", {}); }, "Format '%' " + invalid},
        {"star of string", [] { return Format("%*d", {"a", 1}); }, "Format '%*d' " + invalid},
        {"huge width", [] { return Format("%999999999d", {1}); }, "Format '%999999999d' " + invalid},
        {"huge star", [] { return Format("%*d", {INT64_MIN, 1}); }, "Format '%*d' " + invalid},
        {"missing", [] { return Format("%d and %d", {1}); }, "No argument for format '%d and %d'"},
        {"none", [] { return Format("%s", {}); }, "No argument for format '%s'"},
        {"index past", [] { return Format("%3:d", {1}); }, "No argument for format '%3:d'"},
    };
    for (const Case& c : cases) {
        try {
            // A missing second argument must raise as well: no partly filled text is returned.
            std::string s = c.call();
            ADD_FAILURE() << c.what << ": no exception, gave '" << s << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
        }
    }
}

TEST(Format, ProcessSettingsAreTheDefault) {
    // FormatSettings() gives access to the one process-wide object, so a copy is kept. The checks
    // below are EXPECT and not ASSERT, which lets a failing one still reach the line that restores
    // it.
    TFormatSettings saved = FormatSettings();
    FormatSettings() = test::ViewerFormatSettings();
    // 1234.125 is exact in binary, so this is a true tie; it rounds away from zero to 1234,13.
    EXPECT_EQ(Format("%.2f|%n", {1234.125, 1234567.5}), "1234,13|1.234.567,50");
    EXPECT_EQ(FormatFloat("###,##0.00", 1234.125), "1.234,13");
    EXPECT_EQ(FloatToStrF(0.125, TFloatFormat::ffFixed, 15, 2), "0,13");
    EXPECT_EQ(FloatToStr(2.5), "2,5");
    EXPECT_EQ(StrToFloat("2,5"), 2.5);
    FormatSettings() = saved;
    // Confirms that the restored settings are back in use, with '.' as separator.
    EXPECT_EQ(Format("%.2f", {0.125}), "0.13");
}

// Currency: "%m", ffCurrency and FormatCurr (4 decimals kept before the pattern).
TEST(Format, Currency) {
    TFormatSettings s = test::ViewerFormatSettings();
    s.CurrencyString = "R$";
    // Format 2 puts a space between symbol and amount, and negative format 9 does the same with a
    // leading minus.
    s.CurrencyFormat = 2;
    s.NegCurrFormat = 9;
    EXPECT_EQ(Format(s, "%m", {1234.5}), "R$ 1.234,50");
    EXPECT_EQ(Format(s, "%m", {-1234.5}), "-R$ 1.234,50");
    // Default settings show a negative amount in parentheses without a minus sign.
    EXPECT_EQ(FloatToStrF(-2.005, TFloatFormat::ffCurrency, 18, 1, TFormatSettings()), "($2.0)");
    EXPECT_EQ(FormatCurr("#0.00", 12.345, s), "12,35");
    // The value is first cut to currency precision, 1.2346, and then padded by the pattern to
    // 1,234600. FormatFloat below skips that step and rounds at the sixth decimal, giving
    // 1,234568.
    EXPECT_EQ(FormatCurr("#0.000000", 1.23456789, s), "1,234600");
    EXPECT_EQ(FormatFloat("#0.000000", 1.23456789, s), "1,234568");
}

// Sections are separated by semicolons: positive, negative, zero. The zero section is chosen by
// the rounded result: -0.04 with one decimal becomes 0.0 and prints "zero". '#' prints no padding,
// so 0.5 under "#.##" gives ",5", and 1 under "0.##" loses its separator too. "E-" writes a sign
// just for negative exponents: 12345 gives "1,2E04".
TEST(FormatFloat, LiteralsQuotesSectionsAndPlaceholders) {
    const TFormatSettings br = test::ViewerFormatSettings();
    struct Case {
        const char* pattern;
        double value;
        const char* expected;
    } cases[] = {
        {"0.00 \"cm\"", 1.5, "1,50 cm"},
        {"'a=' 0.0 'D'", 45.25, "a= 45,3 D"},
        {"00000", 42, "00042"},
        {"#,##0", 1234567, "1.234.567"},
        {"#,##0", -999, "-999"},
        {"0.0;-0.0;'zero'", -0.04, "zero"},
        {"0.0;;'zero'", -1.25, "-1,3"},       // empty negative section: the positive one, signed
        {"0.0;(0.0)", -1.25, "(1,3)"},
        {"#.##", 0.5, ",5"},
        {"0.##", 1, "1"},
        {"", 1.5, "1,5"},                    // empty pattern: general form
        {"0.0E-00", 12345, "1,2E04"},
        {"0.0E-00", 0.00012345, "1,2E-04"},
        {"0", 1e20, "100000000000000000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.value, br), c.expected) << c.pattern;
}

TEST(Conversion, StrToInt) {
    // Hexadecimal is read as a bit pattern, so $FFFFFFFF fits an int and means -1, while the
    // decimal 2147483648 is out of range and $100000000 needs a 33rd bit. Leading blanks are
    // accepted, but trailing ones are not, nor is a blank between sign and digits.
    struct Case {
        const char* text;
        bool valid;
        int64_t value;  // as int, or as int64 when `wide`
        bool wide;
    } cases[] = {
        {"0", true, 0, false},
        {"-2147483648", true, INT32_MIN, false},
        {"2147483647", true, INT32_MAX, false},
        {"+17", true, 17, false},
        {"   12", true, 12, false},
        {"$FF", true, 255, false},
        {"-$10", true, -16, false},
        {"0x1f", true, 31, false},
        {"$FFFFFFFF", true, -1, false},
        {"9223372036854775807", true, INT64_MAX, true},
        {"-9223372036854775808", true, INT64_MIN, true},
        {"2147483648", false, 0, false},
        {"-2147483649", false, 0, false},
        {"$100000000", false, 0, false},
        {"9223372036854775808", false, 0, true},
        {"", false, 0, false},
        {"   ", false, 0, false},
        {"12a", false, 0, false},
        {"12 ", false, 0, false},
        {"1 2", false, 0, false},
        {"- 5", false, 0, false},
        {"+-5", false, 0, false},
        {"$", false, 0, false},
        {"1.5", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        if (c.wide) {
            // No valid row has the value 99, so a default that comes back cannot be mistaken for a
            // parsed number.
            int64_t v = 99;
            EXPECT_EQ(TryStrToInt64(c.text, v), c.valid);
            if (c.valid) {
                EXPECT_EQ(StrToInt64(c.text), c.value);
            }
            EXPECT_EQ(StrToInt64Def(c.text, 99), c.valid ? c.value : 99);
            // The rest of the loop is for the int functions, so a wide row ends here and its error
            // text is not compared.
            continue;
        }
        int v = 99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.valid);
        EXPECT_EQ(StrToIntDef(c.text, 99), c.valid ? c.value : 99);
        if (c.valid) {
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            try {
                StrToInt(c.text);
                ADD_FAILURE() << "no exception";
            } catch (const EConvertError& e) {
                // The message quotes the text as it was given, including any blanks.
                EXPECT_EQ(e.Message, std::string("'") + c.text + "' is not a valid integer value");
            }
        }
    }
}

TEST(Conversion, StrToFloatUsesTheSettingsSeparator) {
    const TFormatSettings br = test::ViewerFormatSettings();
    const TFormatSettings dot;
    // The settings member is a reference: br and dot are declared above the table and outlive it.
    // Thousand separators are not accepted on input, so "1.234,5" fails although Format can print
    // such a text. A value too small to represent becomes 0 (1E-400), but one too large is refused
    // (1e400). Unlike the integers, a number here may have trailing blanks.
    struct Case {
        const char* text;
        const TFormatSettings& settings;
        bool valid;
        double value;
    } cases[] = {
        {"1,5", br, true, 1.5},
        {"  -2,5e3 ", br, true, -2500},
        {",5", br, true, 0.5},
        {"5,", br, true, 5},
        {"1E-400", br, true, 0},
        {"0,1", br, true, 0.1},
        {"1.5", dot, true, 1.5},
        {"1.7976931348623157e308", dot, true, 1.7976931348623157e308},
        {"1.5", br, false, 0},
        {"1,5", dot, false, 0},
        {"1e400", dot, false, 0},
        {"", br, false, 0},
        {",", br, false, 0},
        {"1,2,3", br, false, 0},
        {"1.234,5", br, false, 0},
        {"1e", dot, false, 0},
        {"nan", dot, false, 0},
        {"inf", dot, false, 0},
        {"0x10", dot, false, 0},
        {"--1", dot, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        double v = 99;
        EXPECT_EQ(TryStrToFloat(c.text, v, c.settings), c.valid);
        // This is where the parsed value is checked, exactly; the Try form above is checked for
        // its verdict alone.
        EXPECT_EQ(StrToFloatDef(c.text, 99, c.settings), c.valid ? c.value : 99);
        // What follows tests the error text, so valid rows stop here.
        if (c.valid) continue;
        try {
            StrToFloat(c.text, c.settings);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + c.text + "' is not a valid floating point value");
        }
    }
}

TEST(Strings, EightBitHelpers) {
    const std::string latin = "a\xe7\xe3o";  // "ação" in Latin-1 stays as it is
    // Control characters count as blanks at both ends, even \x01 and, below, a zero byte; the
    // inner space stays.
    EXPECT_EQ(Trim("\t  ab c \r\n\x01"), "ab c");
    EXPECT_EQ(TrimLeft("  ab  "), "ab  ");
    EXPECT_EQ(TrimRight("  ab  "), "  ab");
    // The length is given because the constructor would otherwise stop at the first zero byte and
    // test an empty text.
    EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(Trim("   "), "");
    // Just the ASCII letters change case. Bytes from 0x80 up are kept, so text in a multi-byte
    // encoding is not damaged.
    EXPECT_EQ(UpperCase(latin), "A\xe7\xe3O");
    EXPECT_EQ(LowerCase("MR\xc7Z"), "mr\xc7z");
    EXPECT_TRUE(SameText("Dicom", "dICOM"));
    EXPECT_FALSE(SameText("Dicom", "Dicom "));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_EQ(CompareText("MR", "mr"), 0);

    // The index counts from 1, and one below 1 is treated as 1 without shortening the count: (-5,
    // 2) still gives "ab". The INT64_MAX rows make sure that index plus count is not computed in a
    // way that overflows.
    struct CopyCase {
        int64_t index, count;
        const char* expected;
    } copies[] = {{1, 3, "abc"}, {2, 2, "bc"}, {5, 10, "ef"}, {6, 1, "f"}, {7, 1, ""}, {0, 2, "ab"},
                  {-5, 2, "ab"}, {3, 0, ""}, {3, -1, ""}, {1, INT64_MAX, "abcdef"}, {INT64_MAX, 1, ""}};
    for (const CopyCase& c : copies)
        EXPECT_EQ(Copy("abcdef", c.index, c.count), c.expected) << c.index << "," << c.count;

    // Positions count from 1, which leaves 0 free to mean not found; an empty search text is also
    // not found.
    EXPECT_EQ(Pos("cd", "abcdcd"), 3);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("abcd", "abc"), 0);

    EXPECT_EQ(StringReplace("a.b.c", ".", "-"), "a-b-c");
    // The fourth argument chooses between all matches and the first one; the fifth, used next,
    // ignores case.
    EXPECT_EQ(StringReplace("a.b.c", ".", "-", false), "a-b.c");
    EXPECT_EQ(StringReplace("xXx", "x", "yy", true, true), "yyyyyy");
    // An empty search text would match everywhere, so it leaves the text unchanged.
    EXPECT_EQ(StringReplace("abc", "", "z"), "abc");
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    // The digit count is a minimum. A negative number prints at the full width of its type, 8
    // digits for int and 16 for int64, whatever count is asked for.
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(uint16_t(0x2809), 4), "2809");
}

// Qt calls setlocale at start; the texts must still follow only TFormatSettings.
TEST(Locale, PtBrLocaleChangesNothing) {
    // Copied into a string because the returned pointer may be invalid after the next setlocale
    // call.
    std::string before = std::setlocale(LC_ALL, nullptr);
    // Systems spell the encoding part of the name differently, so both forms are tried before the
    // test is skipped.
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8") && !std::setlocale(LC_ALL, "pt_BR.utf8"))
        GTEST_SKIP() << "locale pt_BR.UTF-8 is not installed";
    // Proves that the locale really took effect; with a '.' still active the checks below would
    // pass without testing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const TFormatSettings dot;
    TFormatSettings br = test::ViewerFormatSettings();
    EXPECT_EQ(Format(dot, "%.2f|%e|%n", {1234.125, 0.5, 1234.5}), "1234.13|5.00000000000000E-001|1,234.50");
    EXPECT_EQ(FloatToStrF(1234.125, TFloatFormat::ffFixed, 15, 2, dot), "1234.13");
    EXPECT_EQ(FormatFloat("###,##0.00", 1234.125, dot), "1,234.13");
    EXPECT_EQ(FloatToStr(0.1, dot), "0.1");
    EXPECT_EQ(StrToFloat("1.5", dot), 1.5);
    double v = 0;
    // The C library would now take "1,5" as a number, but the settings say '.', so it must be
    // refused.
    EXPECT_FALSE(TryStrToFloat("1,5", v, dot));
    // Separators that no ordinary locale uses: if they appear in the output, they can have come
    // just from the settings.
    br.DecimalSeparator = '#';
    br.ThousandSeparator = '_';
    EXPECT_EQ(Format(br, "%.1f|%n", {2.25, 1234.5}), "2#3|1_234#50");
    EXPECT_EQ(StrToFloat("2#25", br), 2.25);
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, before.c_str());
}

} // namespace
} // namespace vistrel
