#pragma once
// Float-to-integer conversions. The original ran with floating-point exceptions
// masked, so NaN and infinities reach these; every conversion saturates:
// NaN -> 0, too large -> the type's maximum, too small -> its minimum.
#include <cstdint>

namespace vistrel {

// Nearest integer, halves to even (7.5 -> 8, 6.5 -> 6).
int64_t Round(double value);
// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
int64_t RoundHalfAway(double value);
// Toward zero.
int64_t Trunc(double value);

// The same, saturating at the int range.
int RoundInt(double value);
int TruncInt(double value);
int Floor(double value);
int Ceil(double value);

// a * b / c with a 64-bit product, rounded half away from zero; -1 when c == 0
// or when the result does not fit an int.
int MulDiv(int a, int b, int c);

// Saturating narrowing of a 64-bit integer to int.
int ClampToInt(int64_t value);

} // namespace vistrel
