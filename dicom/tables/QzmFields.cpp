/*
 * Turns text, numbers, booleans, dates and bytes into the stored form that a field's type calls
 * for, and reads them back out. A write goes from a TQzmField setter through CheckWritable and one
 * of the QzmStoredFrom functions to Store, which puts the result in the table's edit buffer. A
 * read goes through Value, which wraps the stored variant in a TQzmFieldValue without copying it,
 * and an As method then converts it. The variant alone does not tell a date from a float or text
 * from binary, so the conversions also consult the field type. QzmCompareStored orders the same
 * stored values, and the filter uses it too.
 */
#include "dicom/tables/QzmFields.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "dicom/tables/QzmMemTable.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void QzmError(int slot) { throw EDatabaseError(std::string(KitMessages[slot])); }
void QzmError(int slot, std::string_view arg) { throw EDatabaseError(Format(KitMessages[slot], {arg})); }
void QzmError(int slot, int64_t arg) { throw EDatabaseError(Format(KitMessages[slot], {arg})); }

void QzmFieldNotFound(std::string_view name) {
    throw EDatabaseError("Field '" + EchoedValue(name) + "' not found");
}

namespace {

[[noreturn]] void CannotAccess(std::string_view name, const char* as) {
    throw EDatabaseError("Cannot access field '" + EchoedValue(name) + "' as type " + as);
}

// These are the types whose stored form is the string alternative of the variant, so their bytes
// need no conversion.
bool IsBytesType(TFieldType t) { return IsTextFieldType(t) || IsBinaryFieldType(t); }

// The date part of a serial (toward zero) and the time of day, as the runtime holds them.
double DatePart(double v) { return std::isfinite(v) ? static_cast<double>(Trunc(v)) : v; }
// The sign is dropped, so a serial of -1.25 (Trunc gives -1) has the time of day 0.25. NaN and
// infinities pass through unchanged, here and in DatePart.
double TimePart(double v) { return std::isfinite(v) ? std::fabs(v - static_cast<double>(Trunc(v))) : v; }

// Applied on writes to date-time fields, so that comparisons never meet a stray part: 100.75 is
// stored as 100 in a date field and as 0.75 in a time field. Other types keep both parts.
TDateTime Normalised(TFieldType type, TDateTime v) {
    if (type == ftDate) return DatePart(v);
    if (type == ftTime) return TimePart(v);
    return v;
}

// Starts from the 32-bit range and narrows it for the two small types: 40000 passes for ftWord but
// raises for ftSmallint.
int64_t CheckedInteger(TFieldType type, int64_t v) {
    int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    if (type == ftSmallint) lo = -32768, hi = 32767;
    if (type == ftWord) lo = 0, hi = 65535;
    // Must come before the range check, because lo and hi still hold the 32-bit limits for this
    // type.
    if (type == ftLargeint) return v;
    if (v < lo || v > hi) QzmError(32, v);
    return v;
}

// Accepts just these four texts, the words in any letter case. An empty text would raise, so both
// callers deal with it first: AsBoolean reads it as false, QzmStoredFromString stores null.
bool TextToBoolean(const std::string& text) {
    if (SameText(text, "True") || text == "1") return true;
    if (SameText(text, "False") || text == "0") return false;
    throw EConvertError("'" + EchoedValue(text) + "' is not a valid boolean value");
}

std::string DateTimeText(TFieldType type, TDateTime v) {
    if (type == ftDate) return DateToStr(v, FormatSettings());
    if (type == ftTime) return TimeToStr(v, FormatSettings());
    return DateTimeToStr(v, FormatSettings());
}

} // namespace

// Tries each alternative in turn; null matches none of them and falls through to the empty text. A
// double is written as a date or as a number depending on the field type.
std::string TQzmFieldValue::AsString() const {
    const TQzmStored& s = *stored_;
    if (const auto* text = std::get_if<std::string>(&s)) return *text;
    if (const auto* i = std::get_if<int64_t>(&s)) return IntToStr(*i);
    if (const auto* d = std::get_if<double>(&s))
        return IsDateTimeFieldType(type_) ? DateTimeText(type_, *d) : FloatToStr(*d, FormatSettings());
    if (const auto* b = std::get_if<bool>(&s)) return *b ? "True" : "False";
    return "";
}

// Narrows the result of AsLargeInt, so texts, floats and large integers all meet the same check:
// 3000000000 in an ftLargeint field raises here but reads normally through AsLargeInt.
int32_t TQzmFieldValue::AsInteger() const {
    const int64_t v = AsLargeInt();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) QzmError(32, v);
    return static_cast<int32_t>(v);
}

int64_t TQzmFieldValue::AsLargeInt() const {
    const TQzmStored& s = *stored_;
    // Has to precede the string test: binary values are held as strings too and would otherwise be
    // parsed as numbers. It also means that a null binary field raises instead of reading as 0.
    if (IsBinaryFieldType(type_)) CannotAccess(name_, "Integer");
    if (const auto* text = std::get_if<std::string>(&s)) return text->empty() ? 0 : StrToInt64(*text);
    if (const auto* i = std::get_if<int64_t>(&s)) return *i;
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Date-time values are rounded
    // as well, so a serial of 10.75 reads as 11, not as its day 10.
    if (const auto* d = std::get_if<double>(&s)) return Round(*d);
    if (const auto* b = std::get_if<bool>(&s)) return *b ? 1 : 0;
    return 0;
}

double TQzmFieldValue::AsFloat() const {
    const TQzmStored& s = *stored_;
    if (IsBinaryFieldType(type_)) CannotAccess(name_, "Float");
    if (const auto* text = std::get_if<std::string>(&s))
        return text->empty() ? 0.0 : StrToFloat(*text, FormatSettings());
    if (const auto* i = std::get_if<int64_t>(&s)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&s)) return *d;
    if (const auto* b = std::get_if<bool>(&s)) return *b ? 1.0 : 0.0;
    return 0.0;
}

bool TQzmFieldValue::AsBoolean() const {
    const TQzmStored& s = *stored_;
    if (IsBinaryFieldType(type_)) CannotAccess(name_, "Boolean");
    if (const auto* text = std::get_if<std::string>(&s)) return !text->empty() && TextToBoolean(*text);
    if (const auto* i = std::get_if<int64_t>(&s)) return *i != 0;
    if (const auto* d = std::get_if<double>(&s)) return *d != 0.0;
    if (const auto* b = std::get_if<bool>(&s)) return *b;
    return false;
}

TDateTime TQzmFieldValue::AsDateTime() const {
    const TQzmStored& s = *stored_;
    if (IsBinaryFieldType(type_)) CannotAccess(name_, "DateTime");
    if (const auto* text = std::get_if<std::string>(&s))
        return text->empty() ? 0.0 : StrToDateTime(*text, FormatSettings());
    // An integer is taken as a serial, that is, a whole number of days with no time part.
    if (const auto* i = std::get_if<int64_t>(&s)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&s)) return *d;
    // Only a boolean that holds a value raises; a null one is a monostate and reads as 0.0 below.
    if (std::holds_alternative<bool>(s)) CannotAccess(name_, "DateTime");
    return 0.0;
}

// The type is checked before the value, so a null number field raises while a null text or binary
// field gives an empty vector.
std::vector<uint8_t> TQzmFieldValue::AsBytes() const {
    if (!IsBytesType(type_)) CannotAccess(name_, "Bytes");
    const auto* text = std::get_if<std::string>(stored_);
    if (!text) return {};
    return std::vector<uint8_t>(text->begin(), text->end());
}

// The order of the tests matters. Text and binary types return first, so an empty text stays a
// value there; for the remaining types it becomes null before any parser sees it. A type in none
// of the groups ends in the error.
TQzmStored QzmStoredFromString(TFieldType type, std::string_view name, const std::string& text) {
    if (IsBytesType(type)) return text;
    if (text.empty()) return std::monostate{};
    if (IsIntegerFieldType(type)) return CheckedInteger(type, StrToInt64(text));
    if (IsFloatFieldType(type)) return StrToFloat(text, FormatSettings());
    if (type == ftBoolean) return TextToBoolean(text);
    if (type == ftDate) return DatePart(StrToDate(text, FormatSettings()));
    if (type == ftTime) return TimePart(StrToTime(text, FormatSettings()));
    if (IsDateTimeFieldType(type)) return StrToDateTime(text, FormatSettings());
    CannotAccess(name, "String");
}

// Integer targets are range-checked, while a float target takes the nearest double, which may
// differ from the integer beyond 2^53. For a date-time target the integer is a serial, so a time
// field ends up with 0.
TQzmStored QzmStoredFromLargeInt(TFieldType type, std::string_view name, int64_t value) {
    if (IsTextFieldType(type)) return IntToStr(value);
    if (IsIntegerFieldType(type)) return CheckedInteger(type, value);
    if (IsFloatFieldType(type)) return static_cast<double>(value);
    if (IsDateTimeFieldType(type)) return Normalised(type, static_cast<double>(value));
    if (type == ftBoolean) return value != 0;
    CannotAccess(name, "Integer");
}

TQzmStored QzmStoredFromFloat(TFieldType type, std::string_view name, double value) {
    if (IsTextFieldType(type)) return FloatToStr(value, FormatSettings());
    if (IsIntegerFieldType(type)) {
        // NaN and infinities have no integer to hand to QzmError, so the value's text is put in
        // place of the message's %d.
        if (!std::isfinite(value))
            throw EDatabaseError(StringReplace(KitMessages[32], "%d", FloatToStr(value, FormatSettings())));
        // Rounding comes before the range check: for ftSmallint, 32767.4 is stored as 32767, while
        // 32767.6 becomes 32768 and raises.
        return CheckedInteger(type, Round(value));
    }
    if (IsFloatFieldType(type)) return value;
    if (IsDateTimeFieldType(type)) return Normalised(type, value);
    if (type == ftBoolean) return value != 0.0;
    CannotAccess(name, "Float");
}

// Date-time and binary types take no boolean and end in the error, which mirrors AsDateTime
// refusing a stored boolean.
TQzmStored QzmStoredFromBoolean(TFieldType type, std::string_view name, bool value) {
    if (IsTextFieldType(type)) return std::string(value ? "True" : "False");
    if (type == ftBoolean) return value;
    if (IsIntegerFieldType(type)) return int64_t(value ? 1 : 0);
    if (IsFloatFieldType(type)) return value ? 1.0 : 0.0;
    CannotAccess(name, "Boolean");
}

// A text field gets the full date-and-time form, since the value does not say whether it came from
// a date or a time field. Integer fields refuse a date, though date fields accept an integer.
TQzmStored QzmStoredFromDateTime(TFieldType type, std::string_view name, TDateTime value) {
    if (IsTextFieldType(type)) return DateTimeText(ftDateTime, value);
    if (IsDateTimeFieldType(type)) return Normalised(type, value);
    if (IsFloatFieldType(type)) return value;
    CannotAccess(name, "DateTime");
}

TQzmStored QzmStoredFromBytes(TFieldType type, std::string_view name, std::span<const uint8_t> bytes) {
    if (!IsBytesType(type)) CannotAccess(name, "Bytes");
    return std::string(bytes.begin(), bytes.end());
}

namespace {

// A total order for the sort index and binary searches: NaN after every number.
int CompareNumbers(double x, double y) {
    // Both "<" tests below are false for NaN, which would make it equal to every number and leave
    // a sort without a consistent order. Two NaNs count as equal.
    const bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);
    return x < y ? -1 : (y < x ? 1 : 0);
}

} // namespace

// Works in three steps: nulls, then two values of the same alternative, then mixed alternatives.
// The result is always -1, 0 or 1.
int QzmCompareStored(const TQzmStored& a, const TQzmStored& b) {
    const bool an = std::holds_alternative<std::monostate>(a), bn = std::holds_alternative<std::monostate>(b);
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    if (a.index() == b.index()) {
        return std::visit(
            [&b](const auto& x) -> int {
                using T = std::decay_t<decltype(x)>;
                // Two nulls have already returned above; the branch is here because visit must
                // compile for every alternative.
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return 0;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    // std::string compares chars as unsigned, so bytes from 128 up sort after
                    // ASCII.
                    const int c = x.compare(std::get<std::string>(b));
                    return c < 0 ? -1 : (c > 0 ? 1 : 0);
                } else if constexpr (std::is_same_v<T, double>) {
                    return CompareNumbers(x, std::get<double>(b));
                } else {
                    const T& y = std::get<T>(b);
                    return x < y ? -1 : (y < x ? 1 : 0);
                }
            },
            a);
    }
    // Mixed numbers (an integer literal against a float field and the like): by value.
    const auto number = [](const TQzmStored& v) -> std::optional<double> {
        if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
        if (const auto* d = std::get_if<double>(&v)) return *d;
        if (const auto* t = std::get_if<bool>(&v)) return *t ? 1.0 : 0.0;
        return std::nullopt;
    };
    const std::optional<double> x = number(a), y = number(b);
    // Reached when at least one side is a text and the other is not. The variant index decides, so
    // the text "5" sorts before the integer 5 and the two never compare equal.
    if (!x || !y) return a.index() < b.index() ? -1 : 1;
    return CompareNumbers(*x, *y);
}

// ---------------------------------------------------------------------------------------------

void TQzmFieldDefs::CheckNewName(const std::string& name) const {
    // The closed check comes first, so an open table reports that error whatever the name is. Find
    // ignores letter case, so "Name" is refused when "NAME" exists.
    if (table_.Active()) QzmError(35);
    if (Trim(name).empty()) QzmError(33);
    if (Find(name)) throw EDatabaseError("Duplicate field name '" + EchoedValue(name) + "'");
}

void TQzmFieldDefs::Add(const std::string& name, TFieldType type, int64_t size, bool required) {
    CheckNewName(name);
    if (type == ftUnknown || FieldTypeName(type) == "Unknown") QzmError(4, int64_t(type));
    if (size < 0) QzmError(33);
    TQzmFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    defs_.push_back(std::move(def));
}

void TQzmFieldDefs::Clear() {
    if (table_.Active()) QzmError(35);
    // Runs while the definitions, which hold the LookupDataSet pointers, are still in place.
    table_.ForgetLookupSources();
    defs_.clear();
}

// The reference, like the pointer from Find, leads into the vector, so do not keep it across a
// later Add or Clear.
const TQzmFieldDef& TQzmFieldDefs::Items(int index) const {
    if (index < 0 || index >= Count()) QzmError(32, int64_t(index));
    return defs_[static_cast<size_t>(index)];
}

const TQzmFieldDef* TQzmFieldDefs::Find(std::string_view name) const {
    for (const TQzmFieldDef& def : defs_)
        if (SameText(def.Name, name)) return &def;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

TQzmField::TQzmField(TQzmCustomMemTable& table, const TQzmFieldDef& def, int index, int slot)
    : table_(table), name_(def.Name), type_(def.DataType), size_(def.Size), index_(index), slot_(slot),
      required_(def.Required),
      displayWidth_(IsTextFieldType(def.DataType) ? static_cast<int>(std::min<int64_t>(def.Size, INT32_MAX)) : 10),
      lookupDataSet_(def.LookupDataSet), keyFields_(def.KeyFields), lookupKeyFields_(def.LookupKeyFields),
      lookupResultField_(def.LookupResultField) {}

// The returned value only points at its data and name. A looked-up value is therefore kept in the
// field itself, and the next Value call on the same lookup field overwrites what an earlier result
// shows.
TQzmFieldValue TQzmField::Value() const {
    if (slot_ < 0) {
        lookupValue_ = table_.LookupValue(*this);
        return TQzmFieldValue(type_, name_, lookupValue_);
    }
    return TQzmFieldValue(type_, name_, table_.CurrentStored(slot_));
}

// The state is checked before the field, so outside edit and insert even a read-only field reports
// the missing edit mode.
void TQzmField::CheckWritable() const {
    if (table_.State() != dsEdit && table_.State() != dsInsert) QzmError(13);
    if (readOnly_ || slot_ < 0) QzmError(5, name_);
}

// Only a value that converted marks the row as written.
void TQzmField::Store(TQzmStored value) { table_.BufferStored(slot_) = std::move(value); }

void TQzmField::Clear() {
    CheckWritable();
    Store(std::monostate{});
}
// This and the other Set methods check, convert and then store. A conversion that raises does so
// before Store runs, leaving the old value in the buffer.
void TQzmField::SetAsString(const std::string& value) {
    CheckWritable();
    Store(QzmStoredFromString(type_, name_, value));
}
void TQzmField::SetAsLargeInt(int64_t value) {
    CheckWritable();
    Store(QzmStoredFromLargeInt(type_, name_, value));
}
void TQzmField::SetAsFloat(double value) {
    CheckWritable();
    Store(QzmStoredFromFloat(type_, name_, value));
}
void TQzmField::SetAsBoolean(bool value) {
    CheckWritable();
    Store(QzmStoredFromBoolean(type_, name_, value));
}
void TQzmField::SetAsDateTime(TDateTime value) {
    CheckWritable();
    Store(QzmStoredFromDateTime(type_, name_, value));
}
void TQzmField::SetAsBytes(std::span<const uint8_t> bytes) {
    CheckWritable();
    Store(QzmStoredFromBytes(type_, name_, bytes));
}

void TQzmField::SetStored(TQzmStored value) {
    CheckWritable();
    // The case numbers are the positions of the alternatives in TQzmStored, so reordering that
    // variant means changing this switch. Values still pass through the conversions: the integer
    // 42 given to a text field is stored as "42".
    switch (value.index()) {
    case 0: Store(std::monostate{}); break;
    case 1:
        Store(IsBytesType(type_) ? std::move(value) : QzmStoredFromString(type_, name_, std::get<std::string>(value)));
        break;
    case 2: Store(QzmStoredFromLargeInt(type_, name_, std::get<int64_t>(value))); break;
    case 3:
        // A double may be a date or a number, and only the target type can tell. A text field
        // therefore receives it written as a number.
        Store(IsDateTimeFieldType(type_) ? QzmStoredFromDateTime(type_, name_, std::get<double>(value))
                                         : QzmStoredFromFloat(type_, name_, std::get<double>(value)));
        break;
    default: Store(QzmStoredFromBoolean(type_, name_, std::get<bool>(value))); break;
    }
}

std::vector<std::string> QzmSplitFieldNames(std::string_view names) {
    std::vector<std::string> out;
    size_t start = 0;
    // The "<=" is deliberate: for "A;" the last pass starts at 2, the size, where substr still
    // gives an empty piece that is dropped. Then start becomes 3 and the loop ends.
    while (start <= names.size()) {
        size_t end = names.find(';', start);
        if (end == std::string_view::npos) end = names.size();
        std::string name = Trim(names.substr(start, end - start));
        if (!name.empty()) out.push_back(std::move(name));
        start = end + 1;
    }
    return out;
}

} // namespace vistrel
