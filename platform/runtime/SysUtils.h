#pragma once
// Strings and numbers with the platform's formatting rules. Nothing here reads
// the C locale: separators come only from TFormatSettings.
// Numbers are first converted to 18 significant digits and then rounded half
// away from zero at the requested decimal (0.125 with 2 decimals -> "0.13").
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Exceptions.h"

namespace vistrel {

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "m/d/yyyy";
    std::string LongTimeFormat = "hh:nn:ss";
    int CurrencyDecimals = 2;
    // Used by "t", AM/PM parsing and ffCurrency / "%m".
    std::string ShortTimeFormat = "h:nn";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string CurrencyString = "$";
    int CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
    int NegCurrFormat = 0;   // 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", ... 15 "(1 $)"
};

// The process-wide settings (the viewer sets ',', '.', "dd/mm/yyyy", 2 at start).
TFormatSettings& FormatSettings();

// One argument of Format. Strings are held by view: a FormatArg lives only as
// long as the call it is passed to.
class FormatArg {
public:
    enum class Kind { Int, UInt, Float, String, Char, Pointer };

    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    FormatArg(T v) : bits_(static_cast<int>(sizeof(T) * 8)) {
        if constexpr (std::is_same_v<T, char>) {
            kind_ = Kind::Char;
            char_ = v;
            i_ = static_cast<unsigned char>(v);
        } else if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Int;
            i_ = v;
        } else {
            kind_ = Kind::UInt;
            u_ = v;
        }
    }
    FormatArg(double v) : kind_(Kind::Float), f_(v) {}
    FormatArg(float v) : kind_(Kind::Float), f_(v) {}
    FormatArg(long double v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
    FormatArg(const char* v) : kind_(Kind::String), str_(v ? std::string_view(v) : std::string_view()) {}
    FormatArg(const std::string& v) : kind_(Kind::String), str_(v) {}
    FormatArg(std::string_view v) : kind_(Kind::String), str_(v) {}
    FormatArg(const void* v) : kind_(Kind::Pointer), p_(v) {}
    FormatArg(bool) = delete;

    Kind GetKind() const { return kind_; }
    int Bits() const { return bits_; }
    int64_t AsInt() const { return i_; }  // Int, and Char as its byte
    uint64_t AsUInt() const { return u_; }
    double AsFloat() const { return f_; }
    std::string_view AsString() const {
        return kind_ == Kind::Char ? std::string_view(&char_, 1) : str_;
    }
    const void* AsPointer() const { return p_; }

private:
    Kind kind_ = Kind::Int;
    int bits_ = 64;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double f_ = 0;
    const void* p_ = nullptr;
    char char_ = 0;
    std::string_view str_;
};

// Format specifiers: "%" ["index:"] ["-"] [width] ["." precision] type, with
// width or precision "*" taken from an integer argument. Types: d u x (upper
// case) e f g n m s c p and "%%". A missing or mismatched argument raises
// EConvertError; the format text must never come from a file.
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);
std::string Format(const TFormatSettings& settings, std::string_view fmt,
                   std::initializer_list<FormatArg> args);

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// precision: significant digits (1..18); digits: decimals for ffFixed/ffNumber/
// ffCurrency, minimum exponent digits for ffGeneral/ffExponent.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
// ffGeneral with 15 significant digits.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);

// Patterns of digit placeholders "0" and "#", "." (decimal), "," (thousands),
// "E+"/"E-" exponent, quoted text, and up to three ';' sections
// (positive;negative;zero).
std::string FormatFloat(std::string_view pattern, double value);
std::string FormatFloat(std::string_view pattern, double value, const TFormatSettings& settings);
// FormatFloat of a currency value (4 decimals kept).
std::string FormatCurr(std::string_view pattern, double value);
std::string FormatCurr(std::string_view pattern, double value, const TFormatSettings& settings);

std::string IntToStr(int64_t value);
// Upper-case hex with at least `digits` digits of the raw bits.
std::string IntToHexBits(uint64_t bits, int digits);
// Negatives print as two's complement of 32 bits for types up to 32 bits and
// of 64 bits for 64-bit types (IntToHex(-1, 4) == "FFFFFFFF").
template <typename T>
    requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
std::string IntToHex(T value, int digits) {
    if constexpr (sizeof(T) <= 4)
        return IntToHexBits(static_cast<uint32_t>(value), digits);
    else
        return IntToHexBits(static_cast<uint64_t>(value), digits);
}

// Integer parsing: leading blanks, optional sign, decimal digits or "$"/"0x"
// hex (hex may use the full unsigned range and wraps, "$FFFFFFFF" == -1).
// "", "12a", "12 " and overflow raise EConvertError
// "'xx' is not a valid integer value".
int StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
int StrToIntDef(const std::string& s, int defaultValue);
int64_t StrToInt64Def(const std::string& s, int64_t defaultValue);
bool TryStrToInt(const std::string& s, int& value);
bool TryStrToInt64(const std::string& s, int64_t& value);

// Float parsing with the settings' decimal separator; raises EConvertError
// "'xx' is not a valid floating point value".
double StrToFloat(const std::string& s);
double StrToFloat(const std::string& s, const TFormatSettings& settings);
double StrToFloatDef(const std::string& s, double defaultValue);
double StrToFloatDef(const std::string& s, double defaultValue, const TFormatSettings& settings);
bool TryStrToFloat(const std::string& s, double& value);
bool TryStrToFloat(const std::string& s, double& value, const TFormatSettings& settings);

// Strip characters <= ' ' (control characters and blanks).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// ASCII letters only; other bytes pass unchanged.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
// Case-insensitive on ASCII letters; CompareText < 0, 0, > 0.
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);

// 1-based substring: index < 1 counts from 1, past the end gives "".
std::string Copy(std::string_view s, int64_t index, int64_t count);
// 1-based position of sub in s, 0 when absent (or when sub is empty).
int64_t Pos(std::string_view sub, std::string_view s);
// Replaces the first (or every) occurrence of oldPattern; ignoreCase on ASCII.
std::string StringReplace(std::string_view s, std::string_view oldPattern,
                          std::string_view newPattern, bool replaceAll = true,
                          bool ignoreCase = false);

// A value from a file as a message echoes it: at most 64 characters, then "…";
// control characters and bytes that are not UTF-8 become '?', so the message
// stays one readable line.
std::string EchoedValue(std::string_view value);

} // namespace vistrel
