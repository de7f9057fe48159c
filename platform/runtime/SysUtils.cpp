/*
 * Converts between numbers and text and supplies byte-oriented string helpers. Float output first
 * turns the double into decimal digits with ToFloatDecimal, then lays them out either by a named
 * format in FloatToStrF or by a pattern in FormatFloat and FormatCurr. Format parses its
 * specifiers and hands each argument to those same routines. Parsing rests on the Try functions,
 * with the raising and defaulting variants as thin layers over them. Overloads without a settings
 * argument read the shared object from FormatSettings, so changing it changes their results across
 * the process.
 */
#include "platform/runtime/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/runtime/FloatDecimal.h"

namespace vistrel {

// Built on the first call and returned by reference, so callers can edit it. Initialization is
// thread-safe by the language rules, but later edits are not synchronized.
TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

// ---------------------------------------------------------------- floats

namespace {

// Cap on the significant digits requested from ToFloatDecimal and on the fraction digits of the
// fixed formats.
constexpr int kMaxPrecision = 18;

// Callers test IsNan and IsInf first; anything that is not NaN comes out here as an infinity.
std::string SpecialText(const TFloatDecimal& d) {
    if (d.IsNan) return "NAN";
    return d.Negative ? "-INF" : "INF";
}

// Integer digits of d (at least "0"), with thousands separators when `sep`.
std::string IntegerPart(const TFloatDecimal& d, char sep) {
    // The digits stand for 0.Digits times ten to the Exponent, so 1234.5 is "12345" with Exponent
    // 4 and its first four digits are the integer part. Digits "15" with Exponent 4 is padded to
    // "1500".
    std::string digits;
    if (d.Exponent <= 0) {
        digits = "0";
    } else {
        for (int i = 0; i < d.Exponent; ++i)
            digits += i < static_cast<int>(d.Digits.size()) ? d.Digits[i] : '0';
    }
    if (!sep) return digits;
    std::string out;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        // Counts the digits still to come: in 1234567 a separator follows the 1 with six left and
        // the 4 with three left.
        int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += sep;
    }
    return out;
}

// `count` fraction digits of d.
std::string FractionPart(const TFloatDecimal& d, int count) {
    // For 0.05, Digits is "5" and Exponent -1: the first index is -1 and gives '0', the second is
    // 0 and gives '5'. Positions past the stored digits are zeros too.
    std::string out;
    for (int k = 0; k < count; ++k) {
        int index = d.Exponent + k;  // digit index of 10^-(k+1)
        out += index >= 0 && index < static_cast<int>(d.Digits.size()) ? d.Digits[index] : '0';
    }
    return out;
}

// Exponent 5 with minDigits 3 and plusSign gives "E+005"; with minDigits 0 and no plus it gives
// "E5".
std::string ExponentText(int exponent, int minDigits, bool plusSign) {
    std::string out = "E";
    if (exponent < 0) out += '-';
    else if (plusSign) out += '+';
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits)
        digits.insert(0, minDigits - digits.size(), '0');
    return out + digits;
}

// d.ddd with `mantissaDigits` digits (trailing zeros dropped when < 0), then the exponent.
std::string ScientificText(const TFloatDecimal& d, int mantissaDigits, int expDigits,
                           bool plusSign, char decimalSeparator) {
    // Zero has no digits at all, so it needs a digit of its own here and a fixed exponent of 0
    // below.
    std::string digits = d.Digits.empty() ? std::string("0") : d.Digits;
    if (mantissaDigits > 0 && static_cast<int>(digits.size()) < mantissaDigits)
        digits.append(mantissaDigits - digits.size(), '0');
    std::string out = d.Negative ? "-" : "";
    out += digits[0];
    if (digits.size() > 1) {
        out += decimalSeparator;
        out.append(digits, 1);
    }
    // Exponent places the point before the first digit, while this form places it after, hence one
    // less: 1234.5 has Exponent 4 and prints with exponent 3.
    int exponent = d.Digits.empty() ? 0 : d.Exponent - 1;
    return out + ExponentText(exponent, expDigits, plusSign);
}

// Chooses plain notation while Exponent lies between -3 and precision, and scientific outside
// that. So 0.0001234 (Exponent -3) stays plain, while 0.00001234 (Exponent -4) becomes "1.234E-5".
// Zero is printed without a sign.
std::string GeneralText(double value, int precision, int digits, char decimalSeparator) {
    TFloatDecimal d = ToFloatDecimal(value, precision, kNoDecimalLimit);
    if (d.IsNan || d.IsInf) return SpecialText(d);
    if (d.Digits.empty()) return "0";
    if (d.Exponent > precision || d.Exponent < -3)
        return ScientificText(d, 0, std::clamp(digits, 0, 4), false, decimalSeparator);
    std::string out = d.Negative ? "-" : "";
    out += IntegerPart(d, 0);
    // Digits left after the integer part: 3 - 2 = 1 for 12.5, and 1 - (-1) = 2 for 0.05. Zero or
    // less means a whole number, and then no separator is written.
    int fraction = static_cast<int>(d.Digits.size()) - d.Exponent;
    if (fraction > 0) {
        out += decimalSeparator;
        out += FractionPart(d, fraction);
    }
    return out;
}

// Expects number to be the bare magnitude; the sign is expressed by the layout alone. With "$" and
// 1.10, negative code 5 gives "-1.10$". Codes without a case use the default layout, so a bad
// setting still yields text.
std::string CurrencyText(std::string number, bool negative, const TFormatSettings& s) {
    const std::string& c = s.CurrencyString;
    if (!negative) {
        switch (s.CurrencyFormat) {
        case 1: return number + c;
        case 2: return c + " " + number;
        case 3: return number + " " + c;
        default: return c + number;
        }
    }
    switch (s.NegCurrFormat) {
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    case 15: return "(" + number + " " + c + ")";
    default: return "(" + c + number + ")";
    }
}

} // namespace

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
    // At least one significant digit is kept, so a precision of 0 or less behaves as 1.
    precision = std::clamp(precision, 1, kMaxPrecision);
    const char dsep = settings.DecimalSeparator;
    switch (format) {
    case TFloatFormat::ffGeneral:
        return GeneralText(value, precision, digits, dsep);
    case TFloatFormat::ffExponent: {
        TFloatDecimal d = ToFloatDecimal(value, precision, kNoDecimalLimit);
        if (d.IsNan || d.IsInf) return SpecialText(d);
        // The mantissa is padded to the full precision: 1234.5 with precision 6 and digits 2 gives
        // "1.23450E+03". For this format digits is the minimum exponent width.
        return ScientificText(d, precision, std::clamp(digits, 0, 4), true, dsep);
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
        // In these formats digits counts the places after the separator. It limits the rounding
        // and then fixes how many are printed.
        digits = std::clamp(digits, 0, kMaxPrecision);
        TFloatDecimal d = ToFloatDecimal(value, precision, digits);
        if (d.IsNan || d.IsInf) return SpecialText(d);
        // More integer digits than the precision holds: general form.
        if (d.Exponent > precision) return GeneralText(value, precision, 0, dsep);
        // A zero separator tells IntegerPart not to group.
        char tsep = format == TFloatFormat::ffFixed ? 0 : settings.ThousandSeparator;
        std::string number = IntegerPart(d, tsep);
        // FractionPart pads with zeros, so 1234.5 as ffNumber with two digits gives "1,234.50"
        // when the separators are ',' and '.'.
        if (digits > 0) number += dsep + FractionPart(d, digits);
        if (format == TFloatFormat::ffCurrency) return CurrencyText(number, d.Negative, settings);
        return d.Negative ? "-" + number : number;
    }
    }
    return {};
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}

// A double carries 15 significant decimal digits reliably, so asking for 15 keeps binary rounding
// noise out of the text.
std::string FloatToStr(double value, const TFormatSettings& settings) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, 15, 0, settings);
}

std::string FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

// ---------------------------------------------------------------- FormatFloat

namespace {

// Splits pattern into up to three sections at ';' outside quotes.
std::vector<std::string_view> Sections(std::string_view pattern) {
    // The result has at least one entry, even for an empty pattern. The views point into pattern's
    // storage, which must outlive them.
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            // Remembers which quote opened, so the other kind may appear inside it. A quote left
            // open hides the later ';' up to the end.
            quote = c;
        } else if (c == ';' && out.size() < 2) {
            out.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(pattern.substr(start));
    return out;
}

// Placeholder counts that RenderSection needs before it can write the first digit. For "#,##0.00"
// the scan gives digitCount 6, decimalIndex 4, firstZero 3, lastZero 6 and thousands set.
struct SectionLayout {
    int digitCount = 0;     // placeholders in all
    int decimalIndex = -1;  // placeholders before the decimal point
    int firstZero = INT_MAX;// index of the first '0' placeholder
    int lastZero = 0;       // placeholders up to and including the last '0'
    bool thousands = false;
    bool scientific = false;
};

// Must read quotes and exponents the same way as RenderSection, or the counts will not match the
// placeholders met while rendering.
SectionLayout ScanSection(std::string_view s) {
    SectionLayout l;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '#': ++l.digitCount; break;
        case '0':
            l.firstZero = std::min(l.firstZero, l.digitCount);
            ++l.digitCount;
            l.lastZero = l.digitCount;
            break;
        case '.':
            // Just the first point splits integer from fraction; later ones are ignored.
            if (l.decimalIndex < 0) l.decimalIndex = l.digitCount;
            break;
        case ',': l.thousands = true; break;
        case '"':
        case '\'': {
            size_t end = s.find(c, i + 1);
            // Quoted placeholders are not counted, and an unclosed quote runs to the end of the
            // section.
            i = end == std::string_view::npos ? s.size() : end;
            break;
        }
        case 'E':
        case 'e':
            // An 'E' is an exponent mark when a sign follows; otherwise it is plain text. The
            // zeros after it set the exponent width and must not count as placeholders.
            if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                l.scientific = true;
                i += 2;
                while (i < s.size() && s[i] == '0') ++i;
                // Steps back because the loop's own increment moves on to the next character.
                --i;
            }
            break;
        default: break;
        }
    }
    // Without a point, the placeholders all belong to the integer part.
    if (l.decimalIndex < 0) l.decimalIndex = l.digitCount;
    return l;
}

// Renders one section for the magnitude in d (sign handled by the caller).
std::string RenderSection(std::string_view s, const SectionLayout& l, const TFloatDecimal& d,
                          const TFormatSettings& settings) {
    std::string out;
    // Integer digits the number has, placed from the first placeholder on.
    int exponent = d.Digits.empty() ? 0 : d.Exponent;
    int sciExponent = 0;
    if (l.scientific) {
        // Shifts the number so that it has as many integer digits as the pattern has integer
        // placeholders. For 1234.5 in "0.00E+00", Exponent 4 and decimalIndex 1 give sciExponent 3
        // and exponent 1, so the text is "1.23E+03".
        sciExponent = d.Digits.empty() ? 0 : exponent - l.decimalIndex;
        exponent = d.Digits.empty() ? 0 : l.decimalIndex;
    }
    const int digitsSize = static_cast<int>(d.Digits.size());
    // Position of a placeholder: p > 0 is the p-th integer digit left of the
    // point, p <= 0 the (1 - p)-th fraction digit.
    int placeholder = 0;
    // The separator is written with the first fraction digit that appears, not at the '.' in the
    // pattern, so "0.##" prints 2 as "2" with no trailing point.
    bool pointWritten = false;
    auto digitAt = [&](int p) -> char {  // p as above, against `exponent`
        int index = exponent - p;
        return index >= 0 && index < digitsSize ? d.Digits[index] : '0';
    };
    auto putInteger = [&](int p) {
        out += digitAt(p);
        // Position p still has p - 1 integer digits after it, so a separator follows when that is
        // a nonzero multiple of three.
        if (l.thousands && p > 1 && (p - 1) % 3 == 0) out += settings.ThousandSeparator;
    };
    auto placeDigit = [&]() {
        int p = l.decimalIndex - placeholder;  // integer position when > 0
        // A number wider than the pattern is not cut: with "0" and 1234 the first placeholder
        // writes 1, 2 and 3 before its own digit 4.
        if (placeholder == 0) {
            // Leading digits beyond the placeholders.
            for (int q = exponent; q > p; --q) putInteger(q);
        }
        if (p > 0) {
            // Missing leading digits are written as zeros from the first '0' onward, so 5 gives
            // "005" with "000" but "5" with "##0".
            if (p <= exponent || placeholder >= l.firstZero) putInteger(p);
        } else {
            int k = 1 - p;  // fraction digit number
            int index = exponent + k - 1;
            // Zeros between the point and the first significant digit count as digits.
            if (index < digitsSize || placeholder < l.lastZero) {
                if (!pointWritten) { out += settings.DecimalSeparator; pointWritten = true; }
                out += index >= 0 && index < digitsSize ? d.Digits[index] : '0';
            }
        }
        ++placeholder;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        switch (c) {
        case '#':
        case '0':
            placeDigit();
            break;
        case '.':
        case ',':
            break;  // placed by position
        case '"':
        case '\'': {
            size_t end = s.find(c, i + 1);
            size_t stop = end == std::string_view::npos ? s.size() : end;
            // Copies the text without its quotes; placeholders inside stay literal.
            out.append(s.substr(i + 1, stop - i - 1));
            i = stop;
            break;
        }
        case 'E':
        case 'e':
            if (l.scientific && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
                bool plus = s[i + 1] == '+';
                i += 2;
                int zeros = 0;
                while (i < s.size() && s[i] == '0') { ++zeros; ++i; }
                --i;
                out += c;
                // A minus is written whenever the exponent is negative, a plus just when the
                // pattern says "E+".
                out += sciExponent < 0 ? "-" : (plus ? "+" : "");
                std::string e = std::to_string(sciExponent < 0 ? -sciExponent : sciExponent);
                // The zeros after the sign are a minimum width, so a longer exponent is written in
                // full.
                if (static_cast<int>(e.size()) < zeros) e.insert(0, zeros - e.size(), '0');
                out += e;
                break;
            }
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string FormatFloatImpl(std::string_view pattern, double value, int maxDecimals,
                            const TFormatSettings& settings) {
    // This conversion at the full precision decides sign and zero before the section, and with it
    // the number of decimals, is known.
    TFloatDecimal probe = ToFloatDecimal(value, kMaxPrecision, kNoDecimalLimit);
    if (probe.IsNan || probe.IsInf) return SpecialText(probe);
    if (pattern.empty()) return FloatToStr(value, settings);

    std::vector<std::string_view> sections = Sections(pattern);
    // A section that is absent or empty falls back to the first one. With "0.00;;nil", -1.5
    // therefore uses "0.00" and later receives its minus sign.
    auto pick = [&](size_t i) { return i < sections.size() && !sections[i].empty() ? i : 0; };
    size_t index = probe.Digits.empty() ? pick(2) : (probe.Negative ? pick(1) : 0);

    SectionLayout layout = ScanSection(sections[index]);
    // The second conversion rounds to what the chosen section can show: significant digits for a
    // scientific section, otherwise decimals, limited by maxDecimals.
    TFloatDecimal d;
    if (layout.scientific)
        d = ToFloatDecimal(value, std::clamp(layout.digitCount, 1, kMaxPrecision), kNoDecimalLimit);
    else
        d = ToFloatDecimal(value, kMaxPrecision,
                           std::min(layout.digitCount - layout.decimalIndex, maxDecimals));
    // A value that rounds to zero takes the zero section.
    if (d.Digits.empty() && !probe.Digits.empty() && pick(2) != index) {
        // With "0.0;(0.0);nil", 0.001 rounds to no digits and prints "nil". Without a third
        // section, -0.001 moves from the second to the first and prints "0.0". The digits stay
        // empty, so d needs no new conversion.
        index = pick(2);
        layout = ScanSection(sections[index]);
    }
    std::string text = RenderSection(sections[index], layout, d, settings);
    // Only the positive section, used for a negative value, carries a sign.
    if (d.Negative && !d.Digits.empty() && index == 0) text.insert(0, 1, '-');
    return text;
}

} // namespace

std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& settings) {
    return FormatFloatImpl(pattern, value, kNoDecimalLimit, settings);
}

std::string FormatFloat(std::string_view pattern, double value) {
    return FormatFloat(pattern, value, FormatSettings());
}

std::string FormatCurr(std::string_view pattern, double value, const TFormatSettings& settings) {
    return FormatFloatImpl(pattern, value, 4, settings);
}

std::string FormatCurr(std::string_view pattern, double value) {
    return FormatCurr(pattern, value, FormatSettings());
}

// ---------------------------------------------------------------- integers

std::string IntToStr(int64_t value) {
    // The longest value, the 64-bit minimum, takes 20 characters, so the conversion cannot run out
    // of room. No terminator is written, and r.ptr marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Works on raw bits, so the caller decides the width of a negative number first. 255 with digits 4
// gives "00FF"; zero or negative digits add no padding, and padding stops at 64.
std::string IntToHexBits(uint64_t bits, int digits) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, bits, 16);
    std::string out(buf, r.ptr);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    digits = std::min(digits, 64);
    if (static_cast<int>(out.size()) < digits) out.insert(0, digits - out.size(), '0');
    return out;
}

namespace {

// The platform's integer scan: leading blanks, sign, decimal or hex digits,
// nothing after. Hex may fill the unsigned range of `bits` and wraps.
bool ParseInteger(std::string_view s, int bits, int64_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    // The postfix increment consumes either sign; just '-' sets negative.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && s[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    }
    // Rejects an empty text, a lone sign and a bare prefix such as "$" or "0x".
    if (i >= s.size()) return false;
    uint64_t magnitude = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, hex ? 16 : 10);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    // from_chars accepts no sign or blanks itself, so the rest is digits only.
    const uint64_t signedMax = bits == 64 ? uint64_t(INT64_MAX) : uint64_t(INT32_MAX);
    const uint64_t unsignedMax = bits == 64 ? UINT64_MAX : uint64_t(UINT32_MAX);
    int64_t v;
    if (hex) {
        // Hex is taken as a bit pattern: at 32 bits "$FFFFFFFF" is -1, while "$100000000" is too
        // wide and fails.
        if (magnitude > unsignedMax) return false;
        if (bits == 64) v = static_cast<int64_t>(magnitude);
        else v = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        // Negating in unsigned arithmetic avoids signed overflow for the smallest value.
        // "-$FFFFFFFF" becomes 1 at 32 bits.
        if (negative) v = static_cast<int64_t>(0 - static_cast<uint64_t>(v));
        // "-$80000000" would be 2147483648 after the negation; this wraps it back into the 32-bit
        // range.
        if (bits != 64) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else {
        // The negative side reaches one further, so at 32 bits "-2147483648" parses and
        // "2147483648" does not.
        if (magnitude > signedMax + (negative ? 1 : 0)) return false;
        v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    // Assigned on success alone, so a failed parse leaves the caller's variable as it was.
    value = v;
    return true;
}

[[noreturn]] void InvalidInteger(const std::string& s) {
    throw EConvertError("'" + s + "' is not a valid integer value");
}

} // namespace

bool TryStrToInt64(const std::string& s, int64_t& value) { return ParseInteger(s, 64, value); }

bool TryStrToInt(const std::string& s, int& value) {
    int64_t v;
    if (!ParseInteger(s, 32, v)) return false;
    // Loses nothing, because a 32-bit parse has already confined v to the int range.
    value = static_cast<int>(v);
    return true;
}

int StrToInt(const std::string& s) {
    int v;
    if (!TryStrToInt(s, v)) InvalidInteger(s);
    return v;
}

int64_t StrToInt64(const std::string& s) {
    int64_t v;
    if (!TryStrToInt64(s, v)) InvalidInteger(s);
    return v;
}

// The default covers malformed text and out-of-range numbers alike.
int StrToIntDef(const std::string& s, int defaultValue) {
    int v;
    return TryStrToInt(s, v) ? v : defaultValue;
}

int64_t StrToInt64Def(const std::string& s, int64_t defaultValue) {
    int64_t v;
    return TryStrToInt64(s, v) ? v : defaultValue;
}

// ---------------------------------------------------------------- float parsing

bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& settings) {
    // Blanks around; sign; digits with the decimal separator; exponent.
    size_t i = 0, n = s.size();
    while (i < n && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    while (n > i && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    // Holds the number rewritten for from_chars, which takes no leading '+' and wants '.' as the
    // point whatever the settings say.
    std::string canonical;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') canonical += '-';
        ++i;
    }
    // These counters play no part in the value itself; apart from the check for at least one
    // digit, they serve to tell overflow from underflow further down.
    int mantissaDigits = 0;
    int leadingIntegerDigits = 0;  // significant digits before the point
    bool seenNonZero = false, seenPoint = false;
    int zerosAfterPoint = 0;       // zeros after the point before the first significant digit
    for (; i < n; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            ++mantissaDigits;
            if (c != '0') seenNonZero = true;
            if (!seenPoint && seenNonZero) ++leadingIntegerDigits;
            if (seenPoint && !seenNonZero) ++zerosAfterPoint;
            canonical += c;
        } else if (c == settings.DecimalSeparator && !seenPoint) {
            // A second separator ends the mantissa, so "1.2.3" fails later as leftover text.
            // Thousands separators are not skipped either.
            seenPoint = true;
            canonical += '.';
        } else {
            break;
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass this check, "." and "-"
    // do not.
    if (mantissaDigits == 0) return false;
    int64_t exponent = 0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        canonical += 'e';
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) canonical += s[i++];
        size_t start = i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            canonical += s[i];
            // Stops accumulating at six digits, so a very long exponent cannot overflow. The
            // capped value is still large enough to tell its direction.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        // Rejects "1e" and "1e+", where no exponent digit follows.
        if (i == start) return false;
        // Looks at the character just before the exponent digits, which is the sign if there was
        // one.
        if (canonical[canonical.size() - (i - start) - 1] == '-') exponent = -exponent;
    }
    if (i != n) return false;
    double v = 0;
    auto r = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v,
                             std::chars_format::general);
    if (r.ptr != canonical.data() + canonical.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // A zero mantissa is zero whatever its exponent, so it must not be judged by magnitude.
        if (!seenNonZero) { v = 0; }
        else {
            // Decimal magnitude decides between overflow (error) and underflow (zero).
            int64_t magnitude = exponent + (leadingIntegerDigits > 0 ? leadingIntegerDigits
                                                                      : -zerosAfterPoint);
            // For "1e400" the magnitude is 400 + 1 = 401, an overflow, and the parse fails. For
            // "0.001e-400" it is -400 - 2 = -402, and the result is zero.
            if (magnitude > 0) return false;
            // The result keeps the sign of the text even when it underflows.
            v = canonical[0] == '-' ? -0.0 : 0.0;
        }
    } else if (r.ec != std::errc()) {
        return false;
    }
    value = v;
    return true;
}

bool TryStrToFloat(const std::string& s, double& value) {
    return TryStrToFloat(s, value, FormatSettings());
}

double StrToFloat(const std::string& s, const TFormatSettings& settings) {
    double v;
    if (!TryStrToFloat(s, v, settings))
        throw EConvertError("'" + s + "' is not a valid floating point value");
    return v;
}

double StrToFloat(const std::string& s) { return StrToFloat(s, FormatSettings()); }

// Overflow counts as a failure and gives the default, while underflow is accepted as zero.
double StrToFloatDef(const std::string& s, double defaultValue, const TFormatSettings& settings) {
    double v;
    return TryStrToFloat(s, v, settings) ? v : defaultValue;
}

double StrToFloatDef(const std::string& s, double defaultValue) {
    return StrToFloatDef(s, defaultValue, FormatSettings());
}

// ---------------------------------------------------------------- Format

namespace {

// State for a single formatting run: fmt_ and args_ refer to the caller's data and next_ is the
// argument cursor. The object must not outlive the call that supplied them, which Format ensures
// by using a temporary.
class FormatRun {
public:
    FormatRun(const TFormatSettings& settings, std::string_view fmt,
              std::initializer_list<FormatArg> args)
        : settings_(settings), fmt_(fmt), args_(args.begin()), count_(args.size()) {}

    // Copies literal text up to each '%' and lets Specifier advance i past the rest. "%d%%" with 5
    // gives "5%".
    std::string Run() {
        std::string out;
        size_t i = 0;
        while (i < fmt_.size()) {
            size_t p = fmt_.find('%', i);
            if (p == std::string_view::npos) {
                out.append(fmt_.substr(i));
                break;
            }
            out.append(fmt_.substr(i, p - i));
            i = p + 1;
            if (i < fmt_.size() && fmt_[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            out += Specifier(i);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const {
        throw EConvertError("Format '" + std::string(fmt_) + "' invalid or incompatible with argument");
    }
    [[noreturn]] void Missing() const {
        throw EConvertError("No argument for format '" + std::string(fmt_) + "'");
    }

    // Bounds are checked here and not where an index is set, so an index past the list is reported
    // as a missing argument.
    const FormatArg& Next() {
        if (next_ >= count_) Missing();
        return args_[next_++];
    }

    // Digits or "*" into n; false when neither is there.
    bool Number(size_t& i, int64_t& n) {
        if (i < fmt_.size() && fmt_[i] == '*') {
            ++i;
            // A "*" takes its argument before the value does: "%*d" with 5 and 42 pads 42 to five
            // characters.
            const FormatArg& a = Next();
            if (a.GetKind() == FormatArg::Kind::Int) n = a.AsInt();
            else if (a.GetKind() == FormatArg::Kind::UInt && a.AsUInt() <= uint64_t(INT64_MAX))
                n = static_cast<int64_t>(a.AsUInt());
            else Invalid();
            return true;
        }
        if (i >= fmt_.size() || fmt_[i] < '0' || fmt_[i] > '9') return false;
        n = 0;
        while (i < fmt_.size() && fmt_[i] >= '0' && fmt_[i] <= '9') {
            n = n * 10 + (fmt_[i] - '0');
            // Checked after each digit, so a long run of digits cannot overflow n.
            if (n > kMaxField) Invalid();
            ++i;
        }
        return true;
    }

    // "%" ["index:"] ["-"] [width] ["." precision] type
    std::string Specifier(size_t& i) {
        bool left = false;
        int64_t width = 0, precision = -1, n = 0;
        bool hasWidth = false;
        if (i < fmt_.size() && fmt_[i] == '-') {
            left = true;
            ++i;
        } else if (Number(i, n)) {
            if (i < fmt_.size() && fmt_[i] == ':') {  // argument index
                if (n < 0) Invalid();
                // Moves the cursor for good: with a, b and c, "%1:s %s" prints b and then c.
                next_ = static_cast<size_t>(n);
                ++i;
                if (i < fmt_.size() && fmt_[i] == '-') { left = true; ++i; }
            } else {
                width = n;
                hasWidth = true;
            }
        }
        // Reads the width that may follow a '-' or an index; without either, there is no number
        // here to consume.
        if (!hasWidth && Number(i, n)) width = n;
        if (i < fmt_.size() && fmt_[i] == '.') {
            ++i;
            if (!Number(i, precision)) precision = 0;
            if (precision < 0) precision = -1;  // a negative "*" means none
        }
        if (width < 0) {  // a negative "*" width justifies left
            // Tested before the negation below, which would overflow for the smallest 64-bit
            // value.
            if (width < -kMaxField) Invalid();
            left = true;
            width = -width;
        }
        if (width > kMaxField || precision > kMaxField) Invalid();
        if (i >= fmt_.size()) Invalid();
        char type = fmt_[i++];
        if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
        std::string text = Convert(type, precision);
        // Width is a minimum counted in bytes; longer text is not cut.
        if (width > static_cast<int64_t>(text.size())) {
            size_t pad = static_cast<size_t>(width) - text.size();
            if (left) text.append(pad, ' ');
            else text.insert(0, pad, ' ');
        }
        return text;
    }

    // Takes the next argument and requires its kind to suit the type letter, raising EConvertError
    // otherwise. precision is -1 when none was given.
    std::string Convert(char type, int64_t precision) {
        const FormatArg& a = Next();
        using K = FormatArg::Kind;
        switch (type) {
        case 'd':
        case 'u': {
            std::string digits;
            bool negative = false;
            if (a.GetKind() == K::Int) {
                int64_t v = a.AsInt();
                if (type == 'u' && v < 0) {
                    // Limits the bits to the argument's own width: -1 prints as 4294967295 from a
                    // 32-bit value and as 18446744073709551615 from a 64-bit one.
                    uint64_t bits = a.Bits() <= 32 ? uint64_t(static_cast<uint32_t>(v)) : uint64_t(v);
                    digits = std::to_string(bits);
                } else {
                    negative = v < 0;
                    // The magnitude is taken in unsigned arithmetic, so the 64-bit minimum prints
                    // correctly.
                    digits = std::to_string(negative ? 0 - static_cast<uint64_t>(v) : uint64_t(v));
                }
            } else if (a.GetKind() == K::UInt) {
                digits = std::to_string(a.AsUInt());
            } else {
                Invalid();
            }
            // For integers precision is a minimum digit count that excludes the sign, so "%.4d"
            // with -7 gives "-0007".
            if (precision > static_cast<int64_t>(digits.size()))
                digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
            return negative ? "-" + digits : digits;
        }
        case 'x': {
            uint64_t bits;
            if (a.GetKind() == K::Int)
                bits = a.Bits() <= 32 ? uint64_t(static_cast<uint32_t>(a.AsInt())) : uint64_t(a.AsInt());
            else if (a.GetKind() == K::UInt)
                bits = a.AsUInt();
            else
                Invalid();
            // An absent precision of -1 becomes 0, which means no padding.
            return IntToHexBits(bits, static_cast<int>(std::max<int64_t>(precision, 0)));
        }
        case 'p':
            if (a.GetKind() != K::Pointer) Invalid();
            return IntToHexBits(reinterpret_cast<uintptr_t>(a.AsPointer()), 16);
        case 'c':
            if (a.GetKind() == K::Char) return std::string(a.AsString());
            if (a.GetKind() == K::Int && a.AsInt() >= 0 && a.AsInt() <= 255)
                return std::string(1, static_cast<char>(a.AsInt()));
            Invalid();
        case 's': {
            if (a.GetKind() != K::String && a.GetKind() != K::Char) Invalid();
            std::string_view v = a.AsString();
            // For text precision is a maximum, counted in bytes: "%.3s" with "abcdef" gives "abc".
            if (precision >= 0 && precision < static_cast<int64_t>(v.size()))
                v = v.substr(0, static_cast<size_t>(precision));
            return std::string(v);
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            // Integers are not converted, so "%f" with an integer argument raises.
            if (a.GetKind() != K::Float) Invalid();
            double v = a.AsFloat();
            // An absent precision stays -1 through the cap, and each case below then picks its own
            // default.
            int prec = static_cast<int>(std::min<int64_t>(precision, kMaxPrecision));
            switch (type) {
            case 'e':
                // Here precision counts significant digits, so 1234.5 without one gives
                // "1.23450000000000E+003" when the separator is '.'.
                return FloatToStrF(v, TFloatFormat::ffExponent, prec < 0 ? 15 : prec, 3, settings_);
            case 'g':
                return FloatToStrF(v, TFloatFormat::ffGeneral, prec < 0 ? 15 : prec, 3, settings_);
            case 'f':
                // Here precision counts decimals, two by default, and the significant digits are
                // left at the cap.
                return FloatToStrF(v, TFloatFormat::ffFixed, kMaxPrecision, prec < 0 ? 2 : prec, settings_);
            case 'n':
                return FloatToStrF(v, TFloatFormat::ffNumber, kMaxPrecision, prec < 0 ? 2 : prec, settings_);
            default:
                return FloatToStrF(v, TFloatFormat::ffCurrency, kMaxPrecision,
                                   prec < 0 ? settings_.CurrencyDecimals : prec, settings_);
            }
        }
        default:
            Invalid();
        }
    }

    // Limits width and precision to 1048576, which bounds the padding a single specifier can
    // request.
    static constexpr int64_t kMaxField = 1 << 20;
    const TFormatSettings& settings_;
    std::string_view fmt_;
    const FormatArg* args_;
    size_t count_;
    size_t next_ = 0;
};

} // namespace

std::string Format(const TFormatSettings& settings, std::string_view fmt,
                   std::initializer_list<FormatArg> args) {
    return FormatRun(settings, fmt, args).Run();
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
    return Format(FormatSettings(), fmt, args);
}

// ---------------------------------------------------------------- strings

namespace {
// Counts control characters as blanks too. Without the unsigned cast, bytes from 0x80 up could be
// negative and be trimmed out of UTF-8 text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Changes ASCII letters alone and one byte for one byte, so multibyte text survives and offsets
// stay the same.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

// The second loop stops at b, so text made of blanks alone gives an empty string.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Lower(c);
    return out;
}

// Just the sign of the result matters, and a text that is a prefix of the other sorts first.
// Folding to upper case puts '_' after the letters, which affects the order of identifiers.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(Upper(a[i]));
        int cb = static_cast<unsigned char>(Upper(b[i]));
        if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) {
    // Unequal lengths settle the answer without looking at the text.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

// Positions start at 1: index 2 and count 3 on "hello" give "ell". An index below 1 is raised to 1
// without shortening count.
std::string Copy(std::string_view s, int64_t index, int64_t count) {
    if (index < 1) index = 1;
    int64_t size = static_cast<int64_t>(s.size());
    if (index > size || count <= 0) return {};
    // Comparing count with what remains avoids adding it to index, so a huge count meaning "to the
    // end" cannot overflow.
    int64_t available = size - index + 1;
    return std::string(s.substr(static_cast<size_t>(index - 1),
                                static_cast<size_t>(std::min(count, available))));
}

// Returns a position starting at 1, as Copy expects, and 0 when sub is empty or not found.
int64_t Pos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : static_cast<int64_t>(p) + 1;
}

std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, bool replaceAll, bool ignoreCase) {
    // An empty pattern would match at the same place forever in the loop below.
    if (oldPattern.empty()) return std::string(s);
    // Matches are sought in the folded copy but output is cut from s, which works because folding
    // keeps every offset.
    std::string hay = ignoreCase ? UpperCase(s) : std::string(s);
    std::string needle = ignoreCase ? UpperCase(oldPattern) : std::string(oldPattern);
    std::string out;
    size_t from = 0;
    while (true) {
        size_t p = hay.find(needle, from);
        if (p == std::string::npos) break;
        out.append(s.substr(from, p - from));
        out.append(newPattern);
        // Continues after the match, so inserted text is not searched again: replacing "aa" by "b"
        // in "aaa" gives "ba".
        from = p + needle.size();
        if (!replaceAll) break;
    }
    out.append(s.substr(from));
    return out;
}

// Makes a bounded, printable copy of a value: UTF-8 characters pass through, while control
// characters and malformed bytes become '?'. A line break between a and b gives "a?b".
std::string EchoedValue(std::string_view value) {
    constexpr int limit = 64;
    std::string out;
    int characters = 0;
    std::size_t i = 0;
    while (i < value.size()) {
        // Tested while input remains, so a value of exactly 64 characters gets no ellipsis.
        if (characters == limit) return out + "…";
        const auto lead = static_cast<unsigned char>(value[i]);
        // Sequence length from the lead byte's high bits; 0 marks a continuation byte or another
        // byte that cannot start a character.
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        // Lead bytes 0xC0 and 0xC1 could encode just ASCII in an overlong form, so they are
        // refused. The length test comes first and keeps the loop below inside value.
        bool whole = length > 0 && i + length <= value.size() && (length == 1 || lead >= 0xC2);
        for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(value[i + k]) & 0xC0) == 0x80;
        if (!whole || (length == 1 && (lead < 0x20 || lead == 0x7F))) {
            out += '?';
            ++i;
        } else {
            out.append(value.substr(i, length));
            i += length;
        }
        ++characters;
    }
    return out;
}

} // namespace vistrel
