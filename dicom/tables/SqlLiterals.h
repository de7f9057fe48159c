#pragma once
// The literals of the SQL texts that the remote tables send to the application server:
// texts, numbers and date-times written one way whatever the user's settings.
#include <string>
#include <string_view>

#include "platform/runtime/DateTime.h"

namespace vistrel {

class TQzmField;
class TQzmFieldValue;

// In single quotes, every quote inside doubled: O'Brien -> 'O''Brien'.
std::string SqlTextLiteral(std::string_view text);
// Decimal with "." and no thousands separator, whatever FormatSettings holds, in the
// fewest digits that read back as the same double ("1e-07" form when shorter); a value
// that is not finite raises EConvertError.
std::string SqlNumberLiteral(double value);
// 'yyyy-mm-dd hh:nn:ss'.
std::string SqlDateTimeLiteral(TDateTime value);
// The current value of a field in an SQL text: ftSmallint, ftInteger and ftWord as a
// number (null: 0); dates and times as SqlDateTimeLiteral; every other type as a text
// literal, floats in "." form (null: '0').
std::string SqlFieldLiteral(const TQzmField& field);
// The same for a value of a field (a version kept at a checkpoint).
std::string SqlFieldLiteral(const TQzmFieldValue& value);

} // namespace vistrel
