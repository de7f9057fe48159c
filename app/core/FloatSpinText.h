#pragma once
// The text rules of a floating-point spin edit, in the user's number form (the
// process-wide FormatSettings: the viewer's "," decimal separator).
#include <string>

namespace vistrel {

// The edit's value: its text as a number; raises EConvertError for a text that is not
// one (also for a number beyond the double range, like "1e400").
double FloatSpinValue(const std::string& text);

// The text once editing ends: a number outside minValue..maxValue becomes the nearest
// bound; a number inside, and any text that is not a number, stay as typed.
std::string CheckFloatSpinText(const std::string& text, double minValue, double maxValue);

// The text after steps (up positive, down negative) of increment, held to the range;
// a text that is not a number counts as minValue.
std::string StepFloatSpinText(const std::string& text, int steps, double increment, double minValue,
                              double maxValue);

} // namespace vistrel
