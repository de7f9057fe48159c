/*
 * Builds the literals for SQL texts, with fixed separators so that the result does not follow the
 * user's regional settings.
 */
#include "dicom/client/SqlLiterals.h"

#include <cmath>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// The settings of SQL texts: "." decimals, ":" between time fields.
const TFormatSettings& SqlSettings() {
    static const TFormatSettings settings = [] {
        TFormatSettings s;
        s.DecimalSeparator = '.';
        s.ThousandSeparator = ',';
        s.DateSeparator = '-';
        s.TimeSeparator = ':';
        return s;
    }();
    return settings;
}

} // namespace

std::string SqlTextLiteral(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // A quote is doubled so that it does not end the literal: it's becomes 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string SqlNumberLiteral(double value) {
    // Infinities and NaN have no plain decimal form, so they raise instead of reaching the
    // statement.
    if (!std::isfinite(value)) throw EConvertError("Not a number that SQL can hold: " + FloatToStr(value, SqlSettings()));
    return FloatToStr(value, SqlSettings());
}

std::string SqlDateTimeLiteral(TDateTime value) {
    // Minutes are "nn" because "mm" stands for the month.
    return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", value, SqlSettings()) + "'";
}

} // namespace vistrel
