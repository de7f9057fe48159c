/*
 * Turns values into SQL literals that do not depend on the user's format settings. The field
 * overload hands its value to the TQzmFieldValue one, which picks a form by data type and leaves
 * quoting, digits and dates to the helpers above.
 */
#include "dicom/tables/SqlLiterals.h"

#include <charconv>
#include <cmath>

#include "dicom/tables/QzmFields.h"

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
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

std::string SqlNumberLiteral(double value) {
    // to_chars would write inf or nan as text, so such values must stop here.
    if (!std::isfinite(value)) throw EConvertError("Not a number that SQL can hold: " + FloatToStr(value, SqlSettings()));
    // the shortest text that reads back as the same double (15 digits do not always)
    char buffer[32];
    // to_chars writes no terminating zero, so the returned pointer marks the end; the longest such
    // text, 24 characters, fits.
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string SqlDateTimeLiteral(TDateTime value) {
    return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", value, SqlSettings()) + "'";
}

std::string SqlFieldLiteral(const TQzmField& field) { return SqlFieldLiteral(field.Value()); }

std::string SqlFieldLiteral(const TQzmFieldValue& value) {
    const TFieldType type = value.DataType();
    // ftLargeint and ftAutoInc stay out: 7 is bare as ftInteger but quoted, '7', as either of
    // them.
    const bool integer = type == ftSmallint || type == ftInteger || type == ftWord;
    // Tested before any conversion, so a null date also becomes '0', not a date-time.
    if (value.IsNull()) return integer ? "0" : "'0'";
    if (integer) return IntToStr(value.AsLargeInt());
    switch (type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return SqlTextLiteral(SqlNumberLiteral(value.AsFloat()));
    case ftLargeint:
    case ftAutoInc:
        return SqlTextLiteral(IntToStr(value.AsLargeInt()));
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return SqlDateTimeLiteral(value.AsDateTime());
    default:
        return SqlTextLiteral(value.AsString());
    }
}

} // namespace vistrel
