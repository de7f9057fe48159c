/*
 * Converts between calendar fields, text and the TDateTime serial. Encoding counts days and
 * milliseconds into a serial; decoding goes through ToTimeStamp, which checks the range and rounds
 * to milliseconds, so the date, time and weekday taken from one value agree. Formatting decodes
 * once into DateParts and lets AppendFormat walk the pattern, calling itself for the formats held
 * in the settings. Parsing moves a Scanner over the text, takes the field order from
 * ShortDateFormat and ends in TryEncodeDate and TryEncodeTime, which reject impossible fields. The
 * overloads without settings pass FormatSettings().
 */
#include "platform/runtime/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/runtime/Rounding.h"

namespace vistrel {

namespace {

constexpr int kMSecsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int64_t kDateDelta = 693594;
// Serials just outside 0001-01-01 and 9999-12-31.
constexpr double kBeforeFirstDay = -693594.0;
constexpr double kAfterLastDay = 2958466.0;

// Row 1 is for leap years; the column is the month minus one.
const int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                               {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// A date-time as whole days since 1899-12-30 and milliseconds of that day.
struct TimeStamp {
    // Negative before 1899-12-30, while MSecs stays in 0..86399999 and counts forward from
    // midnight.
    int64_t Days = 0;
    int MSecs = 0;
};

// Splits toward zero and takes the fraction without its sign, so -1.25 gives Days -1 and MSecs
// 21600000 (06:00).
TimeStamp ToTimeStamp(TDateTime value) {
    // NaN compares false with both bounds, so it needs the separate finite test before the cast to
    // an integer.
    if (!std::isfinite(value) || value <= kBeforeFirstDay || value >= kAfterLastDay)
        throw EConvertError("Invalid date-time value");
    double whole = std::trunc(value);
    TimeStamp ts;
    ts.Days = static_cast<int64_t>(whole);
    int64_t ms = Round(std::fabs(value - whole) * kMSecsPerDay);
    if (ms >= kMSecsPerDay) {  // 23:59:59.9996 belongs to the next day
        ms -= kMSecsPerDay;
        // Adding one is right for negative serials too: -1.9999999999 is the last instant of day
        // -1 and becomes day 0 at midnight.
        ++ts.Days;
    }
    ts.MSecs = static_cast<int>(ms);
    return ts;
}

// Days since 0001-01-01 (day 1) to the civil date.
void DaysToDate(int64_t days, int& year, int& month, int& day) {
    // days = 1 is 0001-01-01; count from 0.
    int64_t t = days - 1;
    // Peels off Gregorian cycles from the longest down: 146097 days in 400 years, 36524 in a
    // century, 1461 in 4 years, 365 in a year.
    int64_t y400 = t / 146097; t %= 146097;
    int64_t y100 = t / 36524; t %= 36524;
    // The last day of a 400-year cycle (t = 146096) divides to a fifth century; it is put back
    // into the fourth as 31 December.
    if (y100 == 4) { y100 = 3; t += 36524; }
    int64_t y4 = t / 1461; t %= 1461;
    int64_t y1 = t / 365; t %= 365;
    // Same correction for day 366 of a leap year, where t = 1460 would give a fifth year.
    if (y1 == 4) { y1 = 3; t += 365; }
    year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    const int* table = kMonthDays[IsLeapYear(year) ? 1 : 0];
    month = 1;
    // t is now the zero-based day of the year and less than the year's length, so the loop stops
    // by December.
    while (t >= table[month - 1]) {
        t -= table[month - 1];
        ++month;
    }
    day = static_cast<int>(t) + 1;
}

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    // Keeps the table index in range; the 0 also makes every day number of such a month invalid.
    if (month < 1 || month > 12) return 0;
    return kMonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

// Leaves value untouched when it returns false.
bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    if (day < 1 || day > DaysInMonth(year, month)) return false;
    int64_t days = day;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    int64_t y = year - 1;
    // Adds the days of all full years before this one, with their leap days. For 1900-01-01: 1 +
    // 693135 + 474 - 18 + 4 = 693596, and less kDateDelta that is serial 2.
    days += y * 365 + y / 4 - y / 100 + y / 400;
    value = static_cast<double>(days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // Milliseconds of the day as a fraction of it: 06:00 is 21600000 / 86400000 = 0.25.
    value = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime v;
    if (!TryEncodeTime(hour, min, sec, msec, v)) throw EConvertError("Invalid argument to time encode");
    return v;
}

// Moves the time away from zero on negative days, the layout ToTimeStamp reads back: day -1 with
// 0.25 gives -1.25, not -0.75.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
    double day = std::trunc(date);
    // Only the time of day counts; whole days and the sign of the argument are dropped.
    double t = std::fabs(time - std::trunc(time));
    return day < 0 ? day - t : day + t;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day,
                    int& hour, int& min, int& sec, int& msec) {
    TimeStamp ts = ToTimeStamp(value);
    DaysToDate(ts.Days + kDateDelta, year, month, day);
    int ms = ts.MSecs;
    // Each remainder feeds the next smaller unit: 45296789 ms is 12:34:56.789.
    hour = ms / 3600000; ms %= 3600000;
    min = ms / 60000; ms %= 60000;
    sec = ms / 1000;
    msec = ms % 1000;
}

// Decodes the time as well, so a value that rounds up to midnight reports the next day here too.
void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int h, n, s, z;
    DecodeDateTime(value, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    int y, m, d;
    DecodeDateTime(value, y, m, d, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
    TimeStamp ts = ToTimeStamp(value);
    // 0001-01-01 was a Monday.
    int64_t dow = (ts.Days + kDateDelta) % 7;  // 1 = Monday
    // The remainder runs from 0 for Sunday to 6 for Saturday, so adding one gives 1..7. Serial 0
    // has 693594 % 7 = 6 and yields 7, a Saturday.
    return static_cast<int>((dow + 7) % 7) + 1;
}

TDateTime Now() {
    using namespace std::chrono;
    // Seconds and milliseconds come from this single reading, so they belong to the same instant.
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    // Fills the caller's struct instead of the static buffer that localtime shares between
    // threads.
    localtime_r(&t, &local);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    if (ms < 0) ms += 1000;
    TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // EncodeTime accepts seconds only up to 59 and would throw on 60.
    int sec = local.tm_sec > 59 ? 59 : local.tm_sec;  // leap second
    return ComposeDateTime(date, EncodeTime(local.tm_hour, local.tm_min, sec, ms));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
    // Read once, so both terms of the subtraction refer to the same moment even around midnight.
    TDateTime now = Now();
    return now - std::trunc(now);
}

// ---------------------------------------------------------------- formatting

namespace {

// Pads with zeros to at least width and never cuts: 7 at width 2 is "07", 123 at width 1 stays
// "123".
std::string Padded(int value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
    return s;
}

// Changes ASCII letters only and does not depend on the locale.
char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

struct DateParts {
    int Year, Month, Day, Hour, Min, Sec, MSec;
};

// Appends value's fields to out as the pattern directs. Letters match in either case, and a run of
// one letter forms a single token whose length picks the form.
void AppendFormat(std::string& out, std::string_view pattern, const DateParts& p, TDateTime value,
                  const TFormatSettings& settings, int depth) {
    // Also ends the recursion when a settings format refers to itself, such as a ShortDateFormat
    // containing "ddddd".
    if (depth > 2) return;  // "c", "ddddd" and "tt" nest only the settings' own formats
    char lastToken = 0;
    size_t i = 0;
    // Consumes the run of one letter at i and returns its length; this is what advances i for the
    // letter tokens.
    auto count = [&](char upper) {
        size_t start = i;
        while (i < pattern.size() && Up(pattern[i]) == upper) ++i;
        return static_cast<int>(i - start);
    };
    while (i < pattern.size()) {
        char c = pattern[i];
        char token = Up(c);
        switch (token) {
        case 'Y': {
            int n = count('Y');
            out += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4);
            break;
        }
        case 'M': {
            int n = count('M');
            // Separators and quoted text leave lastToken alone, so in "h:mm" the "mm" is minutes,
            // while in "yyyy-mm" it is the month.
            int v = lastToken == 'H' ? p.Min : p.Month;
            out += Padded(v, n >= 2 ? 2 : 1);
            break;
        }
        case 'D': {
            int n = count('D');
            if (n >= 5) AppendFormat(out, settings.ShortDateFormat, p, value, settings, depth + 1);
            else out += Padded(p.Day, n >= 2 ? 2 : 1);
            break;
        }
        case 'H': {
            int n = count('H');
            out += Padded(p.Hour, n >= 2 ? 2 : 1);
            break;
        }
        case 'N': {
            int n = count('N');
            out += Padded(p.Min, n >= 2 ? 2 : 1);
            break;
        }
        case 'S': {
            int n = count('S');
            out += Padded(p.Sec, n >= 2 ? 2 : 1);
            break;
        }
        case 'Z': {
            int n = count('Z');
            out += Padded(p.MSec, n >= 3 ? 3 : 1);
            break;
        }
        case 'T': {
            int n = count('T');
            AppendFormat(out, n >= 2 ? settings.LongTimeFormat : settings.ShortTimeFormat, p, value,
                         settings, depth + 1);
            break;
        }
        case 'C': {
            count('C');
            AppendFormat(out, settings.ShortDateFormat, p, value, settings, depth + 1);
            // The fields are already rounded, so a value within half a millisecond of midnight
            // shows the date alone.
            if (p.Hour || p.Min || p.Sec || p.MSec) {
                out += ' ';
                AppendFormat(out, settings.LongTimeFormat, p, value, settings, depth + 1);
            }
            break;
        }
        case '/':
            out += settings.DateSeparator;
            ++i;
            break;
        case ':':
            out += settings.TimeSeparator;
            ++i;
            break;
        case '"':
        case '\'': {
            // Only the same kind of quote closes the text, so the other kind can stand inside it.
            // Without a closing quote the rest of the pattern is literal.
            size_t end = pattern.find(c, i + 1);
            size_t stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop + 1;
            break;
        }
        default:
            out += c;
            ++i;
            break;
        }
        // "m" right after an hour (separators between allowed) means minutes.
        if (token >= 'A' && token <= 'Z') lastToken = token;
    }
}

} // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& settings) {
    DateParts p{};
    DecodeDateTime(value, p.Year, p.Month, p.Day, p.Hour, p.Min, p.Sec, p.MSec);
    std::string out;
    // An empty pattern means "c": the short date, plus the long time unless it is midnight.
    AppendFormat(out, pattern.empty() ? std::string_view("c") : pattern, p, value, settings, 0);
    return out;
}

std::string FormatDateTime(std::string_view pattern, TDateTime value) {
    return FormatDateTime(pattern, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("ddddd", value, settings);
}
std::string DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }

std::string TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("tt", value, settings);
}
std::string TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}
std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }

// ---------------------------------------------------------------- parsing

namespace {

enum class DateOrder { MDY, DMY, YMD };

// The first d, m or y in the format decides: "yyyy-mm-dd" gives YMD. A format with none of them
// counts as MDY.
DateOrder OrderOf(const std::string& format) {
    for (char c : format) {
        switch (Up(c)) {
        case 'D': return DateOrder::DMY;
        case 'Y': return DateOrder::YMD;
        case 'M': return DateOrder::MDY;
        default: break;
        }
    }
    return DateOrder::MDY;
}

// A cursor over the text being parsed. Char, Number and Text move past what they match; Char and
// Number first skip blanks, even when they then fail, while Text does not.
class Scanner {
public:
    explicit Scanner(const std::string& s) : s_(s) {}

    void Blanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    bool Char(char c) {
        Blanks();
        if (pos_ < s_.size() && s_[pos_] == c) { ++pos_; return true; }
        return false;
    }
    // Up to four digits.
    bool Number(int& value, int& length) {
        Blanks();
        size_t start = pos_;
        value = 0;
        // The limit of four digits keeps value at 9999 or below, so it cannot overflow; a fifth
        // digit is left for the next step, which then fails on it.
        while (pos_ < s_.size() && pos_ - start < 4 && s_[pos_] >= '0' && s_[pos_] <= '9')
            value = value * 10 + (s_[pos_++] - '0');
        length = static_cast<int>(pos_ - start);
        return length > 0;
    }
    // Case-insensitive on ASCII letters.
    bool Text(const std::string& text) {
        // An empty text never matches, so a blank AM or PM string in the settings cannot count as
        // found.
        if (text.empty() || pos_ + text.size() > s_.size()) return false;
        if (!SameText(std::string_view(s_).substr(pos_, text.size()), text)) return false;
        pos_ += text.size();
        return true;
    }
    bool AtEnd() const { return pos_ >= s_.size(); }

private:
    // A reference, so the string must outlive the scanner.
    const std::string& s_;
    size_t pos_ = 0;
};

int CurrentYear() {
    int y, m, d;
    DecodeDate(Now(), y, m, d);
    return y;
}

// Reads two or three numbers and leaves the scanner at the end or at the start of a time, so
// callers must check what remains.
bool ScanDate(Scanner& sc, TDateTime& value, const TFormatSettings& settings) {
    DateOrder order = OrderOf(settings.ShortDateFormat);
    int n1, n2, n3, l1, l2, l3;
    if (!(sc.Number(n1, l1) && sc.Char(settings.DateSeparator) && sc.Number(n2, l2))) return false;
    int y, m, d;
    if (sc.Char(settings.DateSeparator)) {
        if (!sc.Number(n3, l3)) return false;
        int yearLength;
        switch (order) {
        case DateOrder::MDY: y = n3; yearLength = l3; m = n1; d = n2; break;
        case DateOrder::DMY: y = n3; yearLength = l3; m = n2; d = n1; break;
        default: y = n1; yearLength = l1; m = n2; d = n3; break;
        }
        // Goes by the digits typed, not the value: "0099" stays year 99.
        if (yearLength <= 2) {
            // Two-digit years fall within 50 years before or after now.
            int centuryBase = CurrentYear() - 50;
            // If the current year is 2024, the base is 1974: 74 becomes 1974, while 30 becomes
            // 1930, then 2030.
            y += centuryBase / 100 * 100;
            if (y < centuryBase) y += 100;
        }
    } else {
        // Only two numbers: they are day and month for DMY, month and day for the other orders.
        y = CurrentYear();
        if (order == DateOrder::DMY) { d = n1; m = n2; }
        else { m = n1; d = n2; }
    }
    // Accepts one separator after the year, as in "30.12.2024." with "." as separator.
    sc.Char(settings.DateSeparator);
    sc.Blanks();
    return TryEncodeDate(y, m, d, value);
}

bool ScanTime(Scanner& sc, TDateTime& value, const TFormatSettings& settings) {
    // -1 means no marker seen, 0 AM and 12 PM.
    int baseHour = -1;
    auto amPm = [&]() {
        if (sc.Text(settings.TimeAMString) || sc.Text("AM")) baseHour = 0;
        else if (sc.Text(settings.TimePMString) || sc.Text("PM")) baseHour = 12;
    };
    amPm();
    if (baseHour >= 0) sc.Blanks();
    int hour, min = 0, sec = 0, msec = 0, length;
    if (!sc.Number(hour, length)) return false;
    if (sc.Char(settings.TimeSeparator)) {
        if (!sc.Number(min, length)) return false;
        if (sc.Char(settings.TimeSeparator)) {
            if (!sc.Number(sec, length)) return false;
            // The digits count milliseconds, not a decimal fraction: ".5" is 5 ms, and ".1234" is
            // refused by TryEncodeTime.
            if (sc.Char(settings.DecimalSeparator) && !sc.Number(msec, length)) return false;
        }
    }
    // The marker may stand before or after the time; the end is tried only when none came first.
    if (baseHour < 0) {
        sc.Blanks();
        amPm();
    }
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12) return false;
        // On the 12-hour clock 12 comes before 1, so 12 AM becomes 0 and 12 PM becomes 12.
        if (hour == 12) hour = 0;
        hour += baseHour;
    }
    sc.Blanks();
    return TryEncodeTime(hour, min, sec, msec, value);
}

} // namespace

bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
    Scanner sc(s);
    TDateTime v;
    // Text left after the date is an error; value is written only on full success.
    if (!ScanDate(sc, v, settings) || !sc.AtEnd()) return false;
    value = v;
    return true;
}

bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
    Scanner sc(s);
    TDateTime v;
    if (!ScanTime(sc, v, settings) || !sc.AtEnd()) return false;
    value = v;
    return true;
}

bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& settings) {
    Scanner sc(s);
    TDateTime date, time = 0;
    // A date alone keeps time at 0, midnight. If the text does not read as a date with an optional
    // time, it is tried again from its start as a time alone, which gives a serial on day 0.
    if (!ScanDate(sc, date, settings) || !(sc.AtEnd() || ScanTime(sc, time, settings)) ||
        !sc.AtEnd())
        return TryStrToTime(s, value, settings);
    value = ComposeDateTime(date, time);
    return true;
}

TDateTime StrToDate(const std::string& s, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDate(s, v, settings)) throw EConvertError("'" + s + "' is not a valid date");
    return v;
}
TDateTime StrToDate(const std::string& s) { return StrToDate(s, FormatSettings()); }

TDateTime StrToTime(const std::string& s, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToTime(s, v, settings)) throw EConvertError("'" + s + "' is not a valid time");
    return v;
}
TDateTime StrToTime(const std::string& s) { return StrToTime(s, FormatSettings()); }

TDateTime StrToDateTime(const std::string& s, const TFormatSettings& settings) {
    TDateTime v;
    if (!TryStrToDateTime(s, v, settings))
        throw EConvertError("'" + s + "' is not a valid date and time");
    return v;
}
TDateTime StrToDateTime(const std::string& s) { return StrToDateTime(s, FormatSettings()); }

} // namespace vistrel
