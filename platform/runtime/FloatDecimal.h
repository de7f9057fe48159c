#pragma once
// The decimal form of a double that every number text starts from: the value
// correctly rounded to 18 significant digits, then rounded half away from zero
// to the requested precision and number of decimals.
#include <string>

namespace vistrel {

inline constexpr int kNoDecimalLimit = 9999;

// value = 0.<Digits> * 10^Exponent; Digits has no leading or trailing zeros
// and is empty for zero (Negative is then false).
struct TFloatDecimal {
    bool Negative = false;
    bool IsNan = false;
    bool IsInf = false;
    int Exponent = 0;
    std::string Digits;
};

// Keeps at most `precision` significant digits (1..18) and `decimals` digits
// after the point (kNoDecimalLimit: no limit).
TFloatDecimal ToFloatDecimal(double value, int precision, int decimals);

} // namespace vistrel
