#pragma once
// TCurrencyEdit: a one-line edit for a fixed-point amount. Value holds the amount times
// 10000; the text shows it with DecimalCount decimals in the process-wide format
// settings. Keys other than digits, '-', the separators, backspace, Enter and 28 are
// dropped; the widget feeds keys through KeyPress and calls DoExit when focus leaves.
#include <cstdint>
#include <string>

#include "platform/runtime/Events.h"

namespace vistrel {

class TCurrencyEdit : public TObject {
public:
    int64_t Value() const { return FValue; }
    // Stores the value and shows it ("#0.00" for 2 decimals, "#0" for none).
    void SetValue(int64_t value);
    // The value as a number (Value / 10000).
    double AsFloat() const { return double(FValue) / 10000; }
    uint8_t DecimalCount() const { return FDecimalCount; }
    void SetDecimalCount(uint8_t count);

    // The text as edited; the caret stands at its end.
    std::string Text;
    bool Enabled = true;

    // Filters the key, then applies it to the text (backspace removes the last character;
    // Enter and 28 leave the text alone). A dropped key comes back as 0.
    void KeyPress(char& key);
    // "" gives 0; any other text its amount, or EConvertError for a text that is no number.
    void DoExit();

private:
    int64_t FValue = 0;
    uint8_t FDecimalCount = 2;
};

} // namespace vistrel
