#include "platform/runtime/Rounding.h"

#include <climits>
#include <cmath>

namespace vistrel {

namespace {

constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact

// Saturates value (already integral or to be truncated) to int64.
// Returns true with `out` set when value is out of range or NaN.
bool Saturate(double value, int64_t& out) {
    if (std::isnan(value)) { out = 0; return true; }
    if (value >= kTwo63) { out = INT64_MAX; return true; }
    if (value < -kTwo63) { out = INT64_MIN; return true; }
    return false;
}

} // namespace

int64_t Trunc(double value) {
    int64_t out;
    if (Saturate(value, out)) return out;
    return static_cast<int64_t>(value);  // in range: truncation is defined
}

int64_t Round(double value) {
    int64_t out;
    if (Saturate(value, out)) return out;
    double whole = std::trunc(value);
    double frac = value - whole;  // exact
    int64_t n = static_cast<int64_t>(whole);
    // |value| >= 2^52 has no fraction, so n +/- 1 stays in range here.
    if (frac > 0.5 || (frac == 0.5 && (n & 1))) ++n;
    else if (frac < -0.5 || (frac == -0.5 && (n & 1))) --n;
    return n;
}

int64_t RoundHalfAway(double value) {
    int64_t out;
    if (Saturate(value, out)) return out;
    double whole = std::trunc(value);
    double frac = value - whole;
    int64_t n = static_cast<int64_t>(whole);
    if (frac >= 0.5) ++n;
    else if (frac <= -0.5) --n;
    return n;
}

int ClampToInt(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

int RoundInt(double value) { return ClampToInt(Round(value)); }
int TruncInt(double value) { return ClampToInt(Trunc(value)); }
int Floor(double value) { return ClampToInt(Trunc(std::floor(value))); }
int Ceil(double value) { return ClampToInt(Trunc(std::ceil(value))); }

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    int64_t product = static_cast<int64_t>(a) * b;
    int64_t divisor = c;
    int64_t q = product / divisor;
    int64_t r = product % divisor;
    if (2 * (r < 0 ? -r : r) >= (divisor < 0 ? -divisor : divisor))
        q += ((product < 0) != (divisor < 0)) ? -1 : 1;
    // The platform reports any result outside +-(2^31 - 1) as -1.
    if (q > INT_MAX || q < -INT_MAX) return -1;
    return static_cast<int>(q);
}

} // namespace vistrel
