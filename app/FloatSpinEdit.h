#pragma once
// TFloatSpinEdit: a spin edit of floating-point numbers in the user's number form, with
// range checking. Any text may be typed; when editing ends a number outside the range
// is held to it. The arrows step by Increment within the range.
#include <string>

#include <QAbstractSpinBox>

namespace vistrel {

class TFloatSpinEdit : public QAbstractSpinBox {
public:
    explicit TFloatSpinEdit(QWidget* parent = nullptr);

    double MinValue = 0;
    double MaxValue = 100;
    double Increment = 1;

    // The shown text as 8-bit text, and setting it.
    std::string Text() const;
    void SetText(const std::string& text);
    // The text as a number; raises EConvertError when it is not one.
    double Value() const;

    // Holds a number outside the range to it (also run when editing ends).
    void CheckRange();

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

protected:
    StepEnabled stepEnabled() const override;
};

} // namespace vistrel
