/*
 * Keeps an amount as an integer count of ten-thousandths beside the text being edited. SetValue
 * writes both, while KeyPress changes the text alone, so a typed amount reaches Value when DoExit
 * parses it. Both directions use the same process-wide format settings.
 */
#include "dicom/view/CurrencyEdit.h"

#include "platform/graphics/UiServices.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TCurrencyEdit::SetValue(int64_t value) {
    FValue = value;
    // With 2 decimals the pattern is "#0.00", so a value of 12500 is shown as 1.25 with the
    // current separator.
    const std::string pattern = FDecimalCount ? "#0." + std::string(FDecimalCount, '0') : "#0";
    Text = FormatCurr(pattern, AsFloat(), FormatSettings());
}

void TCurrencyEdit::SetDecimalCount(uint8_t count) {
    if (count != FDecimalCount) FDecimalCount = count;
}

void TCurrencyEdit::KeyPress(char& key) {
    const TFormatSettings& fs = FormatSettings();
    const bool separator = key == fs.DecimalSeparator || key == fs.ThousandSeparator;
    if (!(key == '\b' || key == '\r' || key == 28 || key == '-' || (key >= '0' && key <= '9') || separator)) {
        key = 0;
        return;
    }
    if (separator) {
        if (Text.find(fs.DecimalSeparator) == std::string::npos) {
            // Either separator key types the decimal one, and a second is refused.
            key = fs.DecimalSeparator;
        } else {
            key = 0;
            Ui().SoundBeep();
            return;
        }
    }
    if (key == '\b') {
        if (!Text.empty()) Text.pop_back();
    } else if (key != '\r' && key != 28) {
        Text += key;
    }
}

void TCurrencyEdit::DoExit() {
    if (Text.empty()) {
        FValue = 0;
        return;
    }
    // ten-thousandths, kept within the 64-bit range
    const double amount = StrToFloat(Text, FormatSettings()) * 10000;
    // The negated test also rejects NaN, which fails both comparisons.
    if (!(amount > -9.2e18 && amount < 9.2e18)) throw EConvertError("'" + Text + "' is not a valid floating point value");
    FValue = Round(amount);
}

} // namespace vistrel
