#pragma once
// TVectorRowCursor: a TRowCursor over rows held in vectors, for the tests of
// what reads rows. Each value is empty, a text, an integer or a date; the
// forms convert as a table's fields do (texts parsed, numbers and dates shown).
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dicom/client/RowCursor.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel::test {

struct TRowDate {
    TDateTime Value;
};
using TRowValue = std::variant<std::monostate, std::string, int32_t, TRowDate>;

class TVectorRowCursor : public TRowCursor {
public:
    // Every row holds one value per field, in the fields' order (missing
    // trailing values are empty).
    TVectorRowCursor(std::vector<std::string> fields, std::vector<std::vector<TRowValue>> rows)
        : Fields(std::move(fields)), Rows(std::move(rows)) {}

    void First() override { Current = 0; }
    void Next() override {
        if (Current < Rows.size()) ++Current;
    }
    bool Eof() const override { return Current >= Rows.size(); }
    bool HasField(const std::string& name) const override { return IndexOf(name) >= 0; }

    std::string AsString(const std::string& name) const override {
        const TRowValue& v = Value(name);
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        if (auto* i = std::get_if<int32_t>(&v)) return IntToStr(*i);
        if (auto* d = std::get_if<TRowDate>(&v)) return FormatDateTime("yyyy-mm-dd hh:nn:ss", d->Value);
        return "";
    }
    int32_t AsInteger(const std::string& name) const override {
        const TRowValue& v = Value(name);
        if (auto* s = std::get_if<std::string>(&v)) return StrToInt(*s);
        if (auto* i = std::get_if<int32_t>(&v)) return *i;
        if (std::holds_alternative<TRowDate>(v)) throw EConvertError("A date field has no integer value: " + name);
        return 0;
    }
    TDateTime AsDateTime(const std::string& name) const override {
        const TRowValue& v = Value(name);
        if (auto* s = std::get_if<std::string>(&v)) return StrToDateTime(*s);
        if (std::holds_alternative<int32_t>(v)) throw EConvertError("An integer field has no date value: " + name);
        if (auto* d = std::get_if<TRowDate>(&v)) return d->Value;
        return 0.0;
    }

    // The index of the current row (the count of rows when Eof holds).
    size_t Position() const { return Current; }

private:
    int IndexOf(const std::string& name) const {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (SameText(Fields[i], name)) return int(i);
        return -1;
    }
    const TRowValue& Value(const std::string& name) const {
        const int index = IndexOf(name);
        if (index < 0) throw EDatabaseError("Field '" + name + "' not found");
        if (Eof()) throw EDatabaseError("No current row");
        static const TRowValue empty;
        const auto& row = Rows[Current];
        return size_t(index) < row.size() ? row[size_t(index)] : empty;
    }

    std::vector<std::string> Fields;
    std::vector<std::vector<TRowValue>> Rows;
    size_t Current = 0;
};

} // namespace vistrel::test
