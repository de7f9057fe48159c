/*
 * Turns a double into rounded decimal digits and an exponent, working on the text from
 * std::to_chars so that carries are done digit by digit.
 */
#include "platform/runtime/FloatDecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vistrel {

TFloatDecimal ToFloatDecimal(double value, int precision, int decimals) {
    TFloatDecimal d;
    if (std::isnan(value)) { d.IsNan = true; return d; }
    if (std::isinf(value)) { d.IsInf = true; d.Negative = value < 0; return d; }
    if (value == 0) return d;

    // "d.ddddddddddddddddde+XX": 18 significant digits, correctly rounded.
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
    std::string text(buf, r.ptr);
    size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    // The point moves before the first digit, hence the extra one: 123.45 prints as 1.2345e+02 and
    // gets exponent 3.
    int exp10 = std::stoi(text.substr(e + 1)) + 1;

    precision = std::clamp(precision, 1, 18);
    long keep = precision;
    // Digits before the point plus decimals: 123.45 with one decimal keeps 3 + 1 = 4.
    if (decimals < kNoDecimalLimit) keep = std::min<long>(keep, static_cast<long>(exp10) + decimals);
    if (keep < 0) return d;  // rounds to zero
    if (keep < static_cast<long>(digits.size())) {
        bool up = digits[keep] >= '5';
        digits.resize(keep);
        if (up) {
            long i = keep - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                // All kept digits were nines, or none were kept: 9.99 to one decimal becomes "100"
                // with exponent 2, that is 10; 0.06 becomes 0.1.
                digits.insert(digits.begin(), '1');
                ++exp10;
            }
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Returning before Negative is set keeps a tiny negative value from becoming minus zero.
    if (digits.empty()) return d;
    d.Negative = value < 0;
    d.Exponent = exp10;
    d.Digits = std::move(digits);
    return d;
}

} // namespace vistrel
