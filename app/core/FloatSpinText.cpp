/*
 * Turns a spin edit's text into a number and back, with the process-wide format settings used in
 * both directions. Text inside the range is returned untouched, so the user's own spelling of a
 * number survives.
 */
#include "app/core/FloatSpinText.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

double FloatSpinValue(const std::string& text) { return StrToFloat(text, FormatSettings()); }

std::string CheckFloatSpinText(const std::string& text, double minValue, double maxValue) {
    double value = 0;
    if (!TryStrToFloat(text, value, FormatSettings()) || !std::isfinite(value)) return text;
    if (value < minValue) return FloatToStr(minValue, FormatSettings());
    if (value > maxValue) return FloatToStr(maxValue, FormatSettings());
    return text;
}

std::string StepFloatSpinText(const std::string& text, int steps, double increment, double minValue,
                              double maxValue) {
    double value = minValue;
    if (!TryStrToFloat(text, value, FormatSettings()) || !std::isfinite(value)) value = minValue;
    // Clamping needs minValue <= maxValue. Unreadable text with minValue 1, one step and increment
    // 0.5 gives 1.5.
    value = std::clamp(value + steps * increment, minValue, maxValue);
    return FloatToStr(value, FormatSettings());
}

} // namespace vistrel
