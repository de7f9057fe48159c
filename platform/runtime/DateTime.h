#pragma once
// The platform date-time: days since 1899-12-30, the fraction is the time of
// day. For negative serials the fraction is still the (absolute) time of day:
// -1.25 is 1899-12-29 06:00.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

using TDateTime = double;

inline constexpr double MSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Years 1..9999. Impossible dates raise EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// 0..23, 0..59, 0..59, 0..999; else EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& value);
// Combines a date and a time of day, negative serials included.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// The time is rounded to the nearest millisecond first; 23:59:59.9996 belongs
// to the next day. NaN/inf or out-of-range serials raise EConvertError.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day,
                    int& hour, int& min, int& sec, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Local time.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Specifiers: c d dd ddddd m mm (minutes right after h/hh) yy yyyy h hh n nn
// s ss z zzz t tt, "/" date separator, ":" time separator, "..." and '...'
// literal text; other characters are copied.
std::string FormatDateTime(std::string_view pattern, TDateTime value);
std::string FormatDateTime(std::string_view pattern, TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
// Date, and the time when it is not midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Text in the ShortDateFormat order (d, m, y) with the DateSeparator; two-digit
// years within 50 years of now; a missing year is the current year. Times
// h[:n[:s[.z]]] with the TimeSeparator and optional AM/PM. Bad text raises
// EConvertError "'xx' is not a valid date" / "time" / "date and time".
TDateTime StrToDate(const std::string& s);
TDateTime StrToDate(const std::string& s, const TFormatSettings& settings);
TDateTime StrToTime(const std::string& s);
TDateTime StrToTime(const std::string& s, const TFormatSettings& settings);
TDateTime StrToDateTime(const std::string& s);
TDateTime StrToDateTime(const std::string& s, const TFormatSettings& settings);
bool TryStrToDate(const std::string& s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(const std::string& s, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(const std::string& s, TDateTime& value, const TFormatSettings& settings);

} // namespace vistrel
