#pragma once
// The fields of the in-memory table: field definitions (name, type, size, required), the
// stored form of a value and its conversions, and the field objects through which rows
// are read and written. Serves TQzmCustomMemTable and the remote tables built on it.
// One concern with QzmMemTable and QzmFilter: a field reads and writes the current row
// through the table that owns it, and the table holds its fields and filter.
//
// Decisions:
// - Texts are bytes: GBK and any other bytes pass unchanged, compare by byte value.
// - Declared sizes never preallocate and never cut a value: a string size of 2^31 costs
//   nothing until values arrive, and a longer text is kept whole.
// - Conversions go through the runtime layer with the process-wide FormatSettings():
//   floats FloatToStr, dates DateToStr / TimeToStr / DateTimeToStr, booleans "True" and
//   "False"; float-to-integer conversions round halves to even. An empty text written to a
//   number, boolean or date field makes it null (text and binary fields keep it as an empty
//   value); a null reads as "", 0, 0.0, False.
// - A date field keeps whole days only, a time field the time of day only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dicom/tables/FieldTypes.h"
#include "dicom/client/RowCursor.h"
#include "platform/runtime/DateTime.h"

namespace vistrel {

class TQzmCustomMemTable;

// One stored value: null, or the form of its field's type: text and binary types hold
// bytes, integer types int64_t, float and date-time types double (a TDateTime), booleans bool.
using TQzmStored = std::variant<std::monostate, std::string, int64_t, double, bool>;

// Raises EDatabaseError with KitMessages[slot]; `arg` (one %s or %d of the text) is passed
// as a value, never as the format.
[[noreturn]] void QzmError(int slot);
[[noreturn]] void QzmError(int slot, std::string_view arg);
[[noreturn]] void QzmError(int slot, int64_t arg);
// "Field 'NAME' not found" (the name echoed as a message value).
[[noreturn]] void QzmFieldNotFound(std::string_view name);

// A stored value read as its field's type allows. `name` only names the field in errors.
class TQzmFieldValue {
public:
    TQzmFieldValue(TFieldType type, std::string_view name, const TQzmStored& stored)
        : type_(type), name_(name), stored_(&stored) {}

    TFieldType DataType() const { return type_; }
    const TQzmStored& Stored() const { return *stored_; }
    bool IsNull() const { return std::holds_alternative<std::monostate>(*stored_); }
    std::string AsString() const;
    int32_t AsInteger() const;   // beyond 32 bits: "Out of range (n)"
    int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    std::vector<uint8_t> AsBytes() const;  // text and binary types only

private:
    TFieldType type_;
    std::string_view name_;
    const TQzmStored* stored_;
};

// The stored form of a value for a field of `type`; impossible conversions raise
// EConvertError (texts) or EDatabaseError, values beyond the type's range "Out of range (n)".
TQzmStored QzmStoredFromString(TFieldType type, std::string_view name, const std::string& text);
TQzmStored QzmStoredFromLargeInt(TFieldType type, std::string_view name, int64_t value);
TQzmStored QzmStoredFromFloat(TFieldType type, std::string_view name, double value);
TQzmStored QzmStoredFromBoolean(TFieldType type, std::string_view name, bool value);
TQzmStored QzmStoredFromDateTime(TFieldType type, std::string_view name, TDateTime value);
TQzmStored QzmStoredFromBytes(TFieldType type, std::string_view name, std::span<const uint8_t> bytes);

// Orders two stored values of one type: null first, texts and bytes by byte value,
// numbers by value (an integer against a float as doubles), NaN after every number.
// < 0, 0, > 0.
int QzmCompareStored(const TQzmStored& a, const TQzmStored& b);

// A field definition: the table's rows get one value per data definition when it opens.
// A lookup definition adds a field whose value is read from another table.
struct TQzmFieldDef {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int64_t Size = 0;
    bool Required = false;
    // Lookup fields: the row of LookupDataSet whose LookupKeyFields equal this table's
    // KeyFields gives the value of its LookupResultField (names joined by ";").
    bool Lookup = false;
    TQzmCustomMemTable* LookupDataSet = nullptr;
    std::string KeyFields, LookupKeyFields, LookupResultField;
};

// The definitions of a table; changed only while it is closed (else "Table must be
// closed for this operation."). Names are unique without regard to ASCII case.
class TQzmFieldDefs {
public:
    explicit TQzmFieldDefs(TQzmCustomMemTable& table) : table_(table) {}
    // A type that is not listed raises "Datatype n not supported."; a negative size
    // "Invalid argument.".
    void Add(const std::string& name, TFieldType type, int64_t size = 0, bool required = false);
    void Clear();
    int Count() const { return static_cast<int>(defs_.size()); }
    const TQzmFieldDef& Items(int index) const;
    const TQzmFieldDef* Find(std::string_view name) const;

private:
    friend class TQzmCustomMemTable;
    void CheckNewName(const std::string& name) const;
    TQzmCustomMemTable& table_;
    std::vector<TQzmFieldDef> defs_;
};

enum TFieldKind { fkData, fkLookup };

// One field of an open table: its properties and the value of the current row (the edit
// buffer while editing or inserting). Writes need the edit or insert state ("Dataset is not
// in edit mode.") and a writable field ("Field NAME is read only"); lookup fields are read only.
class TQzmField {
public:
    TQzmField(TQzmCustomMemTable& table, const TQzmFieldDef& def, int index, int slot);

    TQzmCustomMemTable& DataSet() const { return table_; }
    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int64_t Size() const { return size_; }
    TFieldKind FieldKind() const { return slot_ < 0 ? fkLookup : fkData; }
    int Index() const { return index_; }
    // The position of the field's value in a row; -1 for lookup fields.
    int Slot() const { return slot_; }

    bool Required() const { return required_; }
    void SetRequired(bool value) { required_ = value; }
    bool Visible() const { return visible_; }
    void SetVisible(bool value) { visible_ = value; }
    // Text types: the size (at most the int range); other types: 10.
    int DisplayWidth() const { return displayWidth_; }
    void SetDisplayWidth(int value) { displayWidth_ = value; }
    // The field name until set.
    const std::string& DisplayLabel() const { return displayLabel_.empty() ? name_ : displayLabel_; }
    void SetDisplayLabel(const std::string& value) { displayLabel_ = value; }
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(const std::string& value) { editMask_ = value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }

    // Lookup fields.
    TQzmCustomMemTable* LookupDataSet() const { return lookupDataSet_; }
    const std::string& KeyFields() const { return keyFields_; }
    const std::string& LookupKeyFields() const { return lookupKeyFields_; }
    const std::string& LookupResultField() const { return lookupResultField_; }

    TQzmFieldValue Value() const;
    bool IsNull() const { return Value().IsNull(); }
    std::string AsString() const { return Value().AsString(); }
    int32_t AsInteger() const { return Value().AsInteger(); }
    int64_t AsLargeInt() const { return Value().AsLargeInt(); }
    double AsFloat() const { return Value().AsFloat(); }
    bool AsBoolean() const { return Value().AsBoolean(); }
    TDateTime AsDateTime() const { return Value().AsDateTime(); }
    std::vector<uint8_t> AsBytes() const { return Value().AsBytes(); }

    void Clear();
    void SetAsString(const std::string& value);
    void SetAsInteger(int32_t value) { SetAsLargeInt(value); }
    void SetAsLargeInt(int64_t value);
    void SetAsFloat(double value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(TDateTime value);
    void SetAsBytes(std::span<const uint8_t> bytes);
    // Another stored value of the same type class, as given.
    void SetStored(TQzmStored value);

private:
    friend class TQzmCustomMemTable;
    // The edit or insert state and a writable field, else the error.
    void CheckWritable() const;
    void Store(TQzmStored value);

    TQzmCustomMemTable& table_;
    std::string name_;
    TFieldType type_;
    int64_t size_;
    int index_;
    int slot_;
    bool required_;
    bool visible_ = true;
    int displayWidth_;
    std::string displayLabel_, editMask_;
    bool readOnly_ = false;
    int tag_ = 0;
    TQzmCustomMemTable* lookupDataSet_ = nullptr;
    std::string keyFields_, lookupKeyFields_, lookupResultField_;
    mutable TQzmStored lookupValue_;  // the last value read through the lookup
};

// "A;B; C" -> {"A", "B", "C"}: trimmed, empty entries dropped.
std::vector<std::string> QzmSplitFieldNames(std::string_view names);

} // namespace vistrel
