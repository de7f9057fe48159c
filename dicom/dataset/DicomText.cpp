/*
 * Converts between DICOM text values and numbers, dates and times, and splits or joins
 * multi-valued blocks. The parsers trim the text, cut it into digit groups with the small helpers
 * at the top, and leave range checks on dates and times to the TryEncode functions. The Try
 * functions report failure by returning false with the value set to 0, while the date and time
 * parsers raise EConvertError through NotA. Formatting passes fixed settings, so the user's locale
 * does not affect the output.
 */
#include "dicom/dataset/DicomText.h"

#include <charconv>
#include <cmath>

#include "platform/runtime/FloatDecimal.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// DICOM texts never follow the user's separators.
const TFormatSettings& DicomSettings() {
    static const TFormatSettings settings;
    return settings;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A run of 1 to 9 decimal digits and nothing else.
bool ParseDigits(std::string_view s, int& value) {
    // Nine digits at most, 999999999, fit an int, so the loop needs no overflow check. value is
    // left alone on failure, which lets callers preset a default.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// Milliseconds of a fraction's digits: ".09" is 90, ".123456" is 123.
bool ParseFraction(std::string_view digits, int& msec) {
    // Digits past the third are still checked, then cut off without rounding: "9996" gives 999,
    // "5" gives 500 and an empty fraction 0.
    for (char c : digits)
        if (!IsDigit(c)) return false;
    msec = 0;
    for (size_t i = 0; i < 3; ++i)
        msec = msec * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    return true;
}

[[noreturn]] void NotA(std::string_view what, std::string_view text) {
    throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

// The pieces are views into s, so its text must outlive them. An empty text gives one empty piece.
std::vector<std::string_view> SplitAt(std::string_view s, char c) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(c, start);
        parts.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
        if (p == std::string_view::npos) return parts;
        start = p + 1;
    }
}

} // namespace

bool TryDicomStrToFloat(std::string_view text, double& value) {
    value = 0;
    const std::string t = Trim(text);
    const char* p = t.data();
    const char* end = p + t.size();
    // from_chars refuses a leading "+", so it is skipped here. A "-" after it is then not taken as
    // a sign, and "+-5" fails the digit test.
    const bool plus = p != end && *p == '+';
    if (plus) ++p;
    const char* first = (!plus && p != end && *p == '-') ? p + 1 : p;
    // from_chars would also take "inf" and "nan"
    if (first == end || !(IsDigit(*first) || *first == '.')) return false;
    double v = 0;
    auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
    // Trailing characters leave ptr short of end, and a number outside the range of double, such
    // as "1E999", sets ec; both are refused.
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return false;
    value = v;
    return true;
}

double DicomStrToFloat(std::string_view text) {
    double v = 0;
    // The result can be ignored because a failure leaves v at 0.
    TryDicomStrToFloat(text, v);
    return v;
}

std::string DicomFloatToStr(double value) {
    return FloatToStrF(value, TFloatFormat::ffFixed, 14, 6, DicomSettings());
}

namespace {

// The digits of d in fixed notation, or with an exponent, whichever is shorter.
std::string DecimalText(const TFloatDecimal& d) {
    const std::string sign = d.Negative ? "-" : "";
    // Zero has no digits and is written without a sign, even when negative.
    if (d.Digits.empty()) return "0";
    const int n = static_cast<int>(d.Digits.size());
    std::string fixed;
    if (d.Exponent <= 0)
        fixed = "0." + std::string(static_cast<size_t>(-d.Exponent), '0') + d.Digits;
    else if (d.Exponent < n)
        fixed = d.Digits.substr(0, static_cast<size_t>(d.Exponent)) + "." + d.Digits.substr(static_cast<size_t>(d.Exponent));
    else
        fixed = d.Digits + std::string(static_cast<size_t>(d.Exponent - n), '0');
    std::string scientific = d.Digits.substr(0, 1);
    if (n > 1) scientific += "." + d.Digits.substr(1);
    // One digit stands before the point here instead of none, hence the exponent less one.
    scientific += "E" + std::to_string(d.Exponent - 1);
    return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

} // namespace

// Tries 1 to 17 significant digits and returns the first text that fits and reads back as the same
// double: 0.1 succeeds at one digit. One third never does within 16 characters, so the result is
// the last text that fitted, "0.33333333333333" with 14 digits.
std::string DicomFloatToDSText(double value) {
    if (!std::isfinite(value)) throw EConvertError("A DS value must be a finite number");
    constexpr size_t MaxLength = 16;
    std::string closest;
    for (int precision = 1; precision <= 17; ++precision) {
        std::string text = DecimalText(ToFloatDecimal(value, precision, kNoDecimalLimit));
        if (text.size() > MaxLength) continue;
        double back = 0;
        if (TryDicomStrToFloat(text, back) && back == value) return text;
        // Later texts carry more digits, so the last one kept is the nearest. One digit with an
        // exponent is short enough to fit, so closest does not stay empty.
        closest = std::move(text);
    }
    return closest;
}

bool TryDicomStrToInt(std::string_view text, int& value) {
    value = 0;
    int v = 0;
    // Parsed into a local, so value stays 0 on failure.
    if (!TryStrToInt(Trim(text), v)) return false;
    value = v;
    return true;
}

std::string DicomDateToStr(TDateTime value) {
    return FormatDateTime("yyyymmdd", value, DicomSettings());
}

std::string DicomTimeToStr(TDateTime value) {
    // Milliseconds padded to a six-digit fraction: 9:05:07.250 becomes "090507.250000".
    return FormatDateTime("hhnnss.zzz", value, DicomSettings()) + "000";
}

std::string DicomDateTimeToStr(TDateTime value) {
    return FormatDateTime("yyyymmddhhnnss.zzz", value, DicomSettings()) + "000";
}

TDateTime DicomStrToDate(std::string_view text) {
    const std::string t = Trim(text);
    int year = 0, month = 0, day = 0;
    bool ok;
    size_t sep = t.find_first_of(".-");
    if (sep != std::string::npos) {
        // The first separator found must serve for both cuts: "2024-01.05" splits into two parts
        // and is refused.
        auto parts = SplitAt(t, t[sep]);
        ok = parts.size() == 3 && ParseDigits(Trim(parts[0]), year) &&
             ParseDigits(Trim(parts[1]), month) && ParseDigits(Trim(parts[2]), day);
    } else {
        std::string_view v = t;
        // The length test must come first, since substr throws when its start lies past the end.
        ok = v.size() >= 8 && ParseDigits(v.substr(0, 4), year) &&
             ParseDigits(v.substr(4, 2), month) && ParseDigits(v.substr(6, 2), day);
    }
    TDateTime result = 0;
    if (!ok || !TryEncodeDate(year, month, day, result)) NotA("date", text);
    return result;
}

// Reads leading digits, then an optional fraction, then an optional offset. "202403151230.5+0100"
// has 12 digits, so the fraction is passed over, the offset is checked and dropped, and the result
// is 2024-03-15 12:30.
TDateTime DicomStrToDateTime(std::string_view text) {
    const std::string t = Trim(text);
    std::string_view v = t;
    size_t n = 0;
    while (n < v.size() && IsDigit(v[n])) ++n;
    std::string_view digits = v.substr(0, n);
    std::string_view rest = v.substr(n);
    int msec = 0;
    if (!rest.empty() && rest[0] == '.') {
        size_t f = 1;
        while (f < rest.size() && IsDigit(rest[f])) ++f;
        // a fraction counts only behind the seconds
        if (digits.size() == 14) ParseFraction(rest.substr(1, f - 1), msec);
        rest = rest.substr(f);
    }
    if (!rest.empty()) {
        int offset = 0;
        // What remains must be a sign and four digits; any other leftover makes the text invalid.
        if (!((rest[0] == '+' || rest[0] == '-') && rest.size() == 5 && ParseDigits(rest.substr(1), offset)))
            NotA("date and time", text);
    }
    if (digits.size() < 4 || digits.size() > 14) NotA("date and time", text);
    // Two digits at pos, or the given default when the text ends before them: "2024" yields month
    // 1, day 1 and hour 0.
    auto part = [&](size_t pos, int missing) {
        int x = missing;
        if (digits.size() >= pos + 2) ParseDigits(digits.substr(pos, 2), x);
        return x;
    };
    int year = 0;
    ParseDigits(digits.substr(0, 4), year);
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(year, part(4, 1), part(6, 1), date) ||
        !TryEncodeTime(part(8, 0), part(10, 0), part(12, 0), msec, time))
        NotA("date and time", text);
    return ComposeDateTime(date, time);
}

TDateTime DicomStrToTime(std::string_view text) {
    const std::string t = Trim(text);
    std::string_view v = t;
    std::string_view fraction;
    bool hasFraction = false;
    // The fraction is cut off first, so the length and colon tests below see whole seconds at
    // most.
    if (size_t dot = v.find('.'); dot != std::string_view::npos) {
        fraction = v.substr(dot + 1);
        v = v.substr(0, dot);
        hasFraction = true;
    }
    int hour = 0, minute = 0, second = 0, msec = 0;
    bool ok, hasSeconds;
    if (v.find(':') != std::string_view::npos) {
        auto parts = SplitAt(v, ':');
        hasSeconds = parts.size() == 3;
        // A colon was found, so there are at least two parts and parts[1] exists.
        ok = parts.size() <= 3 && ParseDigits(parts[0], hour) && ParseDigits(parts[1], minute) &&
             (!hasSeconds || ParseDigits(parts[2], second));
    } else {
        hasSeconds = v.size() > 4;
        // Each size test guards the substr behind it, which would throw on a start past the end.
        ok = !v.empty() && v.size() <= 6 && ParseDigits(v.substr(0, 2), hour) &&
             (v.size() <= 2 || ParseDigits(v.substr(2, 2), minute)) &&
             (!hasSeconds || ParseDigits(v.substr(4, 2), second));
    }
    // A fraction needs seconds before it: "12:30.5" is refused, whereas DicomStrToDateTime passes
    // over such a fraction.
    if (hasFraction) ok = ok && hasSeconds && ParseFraction(fraction, msec);
    TDateTime result = 0;
    if (!ok || !TryEncodeTime(hour, minute, second, msec, result)) NotA("time", text);
    return result;
}

char DicomValueSeparator(TDicomTypeCode typeCode) {
    return typeCode == vrDA ? '-' : '\\';
}

// Unlike SplitAt this returns copies, so the values may outlive the block. "1\2\" gives "1", "2"
// and an empty value; an empty block gives one empty value.
std::vector<std::string> SplitDicomValues(std::string_view block, char separator) {
    std::vector<std::string> values;
    size_t start = 0;
    for (;;) {
        size_t p = block.find(separator, start);
        if (p == std::string_view::npos) {
            values.emplace_back(block.substr(start));
            return values;
        }
        values.emplace_back(block.substr(start, p - start));
        start = p + 1;
    }
}

std::string JoinDicomValues(const std::vector<std::string>& values, char separator) {
    std::string block;
    for (size_t i = 0; i < values.size(); ++i) {
        // Tests the index, not whether block is empty, so a leading empty value keeps its
        // separator.
        if (i) block += separator;
        block += values[i];
    }
    return block;
}

} // namespace vistrel
