/*
 * Turns the rows of a memory table into nested DICOM sequences and back. On the way out, AddTable
 * writes a descriptor per field and hands each row that passes the filter to AddRowItem, which
 * writes one value item per field in field order. On the way in, the fields must be defined from
 * the descriptors and the table opened before ReadRows fills them by position. WriteValue and
 * ReadValue sort the types into the same classes and pair each class with the same element, so a
 * change to one needs the matching change in the other.
 */
#include "dicom/tables/AppServerRows.h"

#include <algorithm>

#include "dicom/tables/SqlIdentifiers.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Cells a table of rows may take before its values must fill one in sixteen.
constexpr int64_t MaxCellsWithoutValues = int64_t(1) << 22;

// The number of a UI-typed descriptor element; none when absent, empty or not a number.
std::optional<int> DescriptorNumber(TDicomAttributes& item, TAppTag tag) {
    int value = 0;
    // A UI text of odd length ends in a zero byte, and Trim takes it off with the blanks: "1"
    // followed by a zero byte still reads as 1.
    const std::string text = Trim(GetString(item, tag));
    if (text.empty() || !TryStrToInt(text, value)) return std::nullopt;
    return value;
}

// The element in a new value item, still without values.
TDicomAttribute& NewElement(TDicomAttributes& item, TAppTag tag) { return *FindOrAdd(item, tag); }

bool HasValue(TDicomAttribute* a) { return a && a->GetCount() > 0; }

// The element is made before the null test in each branch, so a null field still leaves its typed
// element in the item, only without a value.
void WriteValue(TDicomAttributes& item, const TQzmField& field) {
    const TFieldType type = field.DataType();
    const bool null = field.IsNull();
    if (IsTextFieldType(type)) {
        TDicomAttribute& a = NewElement(item, apptag::MemoValue);
        if (!null) {
            std::string text = field.AsString();
            if (!text.empty()) a.AddString(std::move(text));
        }
    } else if (IsIntegerFieldType(type)) {
        TDicomAttribute& a = NewElement(item, apptag::IntegerValue);
        // Goes out as decimal text, so that a value such as 5000000000 keeps all its digits;
        // ReadValue parses the number again from the text.
        if (!null) a.AddTextValues(IntToStr(field.AsLargeInt()));
    } else if (type == ftBoolean) {
        TDicomAttribute& a = NewElement(item, apptag::IntegerValue);
        if (!null) a.AddInteger(field.AsBoolean() ? 1 : 0);
    } else if (IsFloatFieldType(type)) {
        TDicomAttribute& a = NewElement(item, apptag::DecimalValue);
        if (!null) a.AddDouble(field.AsFloat());
    } else if (type == ftDate) {
        TDicomAttribute& a = NewElement(item, apptag::DateValue);
        if (!null) a.AddDateTime(field.AsDateTime());
    } else if (type == ftTime) {
        TDicomAttribute& a = NewElement(item, apptag::TimeValue);
        if (!null) a.AddTime(field.AsDateTime());
    } else if (type == ftDateTime || type == ftTimeStamp) {
        TDicomAttribute& a = NewElement(item, apptag::DatetimeValue);
        if (!null) a.AddDateTime(field.AsDateTime());
    } else {
        TDicomAttribute& a = NewElement(item, apptag::BlobValue);
        if (!null) AddBytes(a, field.AsBytes());
    }
}

// The first value of a typed element that holds a readable value, or nullptr.
const TDicomValue* ReadableValue(TDicomAttribute* a) {
    // The kind is tested by its order in the enumeration: vkSequence and every kind after it are
    // turned away before GetValue is called.
    if (!HasValue(a) || a->ValueKind >= vkSequence) return nullptr;
    const TDicomValue& v = a->GetValue(0);
    return v.Unreadable ? nullptr : &v;
}

// Sets the field only when the element is there and of the kind its type class expects. Otherwise
// the field is not touched and keeps what the freshly appended row gave it.
void ReadValue(TDicomAttributes& item, TQzmField& field) {
    const TFieldType type = field.DataType();
    if (IsTextFieldType(type)) {
        TDicomAttribute* a = Find(item, apptag::MemoValue);
        if (a && a->ValueKind == vkString) {
            // only the blanks that pad the value go: line ends and tabs are the text's
            std::string text;
            // A backslash separates the values of a DICOM text, so a text that held one arrives as
            // several values. Joining them restores it: "A" and "B" become "A\B".
            for (int i = 0; i < a->GetCount(); ++i) text += (i ? "\\" : "") + a->GetAsString(i);
            // For a text of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so
            // the whole text is erased.
            text.erase(text.find_last_not_of(' ') + 1);
            field.SetAsString(text);
        }
    } else if (IsIntegerFieldType(type)) {
        TDicomAttribute* a = Find(item, apptag::IntegerValue);
        if (HasValue(a) && a->ValueKind == vkInteger) {
            // the text as read keeps integers beyond 32 bits
            const TDicomValue& v = a->GetValue(0);
            int64_t value = v.Integer;
            // A text that is no 64-bit integer leaves the field unset rather than storing the
            // number the element holds beside it.
            if (v.FromText && !TryStrToInt64(Trim(v.Text), value)) return;
            field.SetAsLargeInt(value);
        }
    } else if (type == ftBoolean) {
        TDicomAttribute* a = Find(item, apptag::IntegerValue);
        // Only 1 counts as true; 0 and every other integer set the field to false, while a missing
        // value sets nothing.
        if (HasValue(a) && a->ValueKind == vkInteger) field.SetAsBoolean(a->GetAsInteger(0) == 1);
    } else if (IsFloatFieldType(type)) {
        TDicomAttribute* a = Find(item, apptag::DecimalValue);
        if (ReadableValue(a) && a->ValueKind == vkDouble) field.SetAsFloat(a->GetAsFloat(0));
    } else if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp) {
        const TAppTag tag =
            type == ftDate ? apptag::DateValue : type == ftTime ? apptag::TimeValue : apptag::DatetimeValue;
        TDicomAttribute* a = Find(item, tag);
        if (ReadableValue(a) && (a->ValueKind == vkDateTime || a->ValueKind == vkTime))
            field.SetAsDateTime(a->GetAsDateTime(0));
    } else {
        TDicomAttribute* a = Find(item, apptag::BlobValue);
        TOBStream* s = a ? a->GetStream(0) : nullptr;
        if (s && s->Size() > 0)
            field.SetAsBytes(std::span<const uint8_t>(s->Memory(), static_cast<size_t>(s->Size())));
    }
}

} // namespace

int FieldTypeCode(TFieldType type) {
    switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return 1;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint: return 2;
    case ftBoolean: return 3;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return 4;
    case ftDate: return 5;
    case ftTime: return 6;
    case ftDateTime:
    case ftTimeStamp: return 7;
    case ftMemo:
    case ftFmtMemo: return 9;
    default: return 8;
    }
}

// Narrower than FieldTypeCode: ftLargeint, ftFixedChar and ftTimeStamp, among others, have no code
// here, so a caller that needs a code for them must fall back on the other function.
std::optional<int> DefinitionTypeCode(TFieldType type) {
    switch (type) {
    case ftString: return 1;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: return 2;
    case ftBoolean: return 3;
    case ftFloat:
    case ftCurrency: return 4;
    case ftDate: return 5;
    case ftTime: return 6;
    case ftDateTime: return 7;
    case ftBlob: return 8;
    case ftMemo: return 9;
    default: return std::nullopt;
    }
}

// Reading a code back gives one type per class, not the type that was written: ftLargeint goes out
// as 2 and returns as ftInteger, and ftFixedChar goes out as 1 and returns as ftString.
TFieldType FieldTypeOfCode(std::optional<int> code) {
    switch (code.value_or(1)) {
    case 2: return ftInteger;
    case 3: return ftBoolean;
    case 4: return ftFloat;
    case 5: return ftDate;
    case 6: return ftTime;
    case 7: return ftDateTime;
    case 8: return ftBlob;
    case 9: return ftMemo;
    default: return ftString;
    }
}

void AddFieldDescriptor(TDicomAttributes& list, const TFieldDescriptor& descriptor) {
    TDicomAttribute* defines = FindOrAdd(list, apptag::FieldDefines);
    auto item = list.NewInstance();
    SetString(*item, apptag::FieldName, descriptor.Name);
    // A missing code or index leaves its element out altogether, so ReadFieldDescriptors reports
    // it as none again instead of as 0.
    if (descriptor.TypeCode) SetString(*item, apptag::FieldDataType, IntToStr(*descriptor.TypeCode));
    SetString(*item, apptag::FieldDataSize, descriptor.SizeText);
    if (descriptor.Index) SetString(*item, apptag::FieldIndex, IntToStr(*descriptor.Index));
    if (descriptor.Required) SetString(*item, apptag::FieldRequired, "1");
    defines->AddValue(std::move(item));
}

std::vector<TFieldDescriptor> ReadFieldDescriptors(TDicomAttributes& list) {
    std::vector<TFieldDescriptor> descriptors;
    TDicomAttribute* defines = FindSequence(list, apptag::FieldDefines);
    if (!defines) return descriptors;
    for (int i = 0; i < defines->GetCount(); ++i) {
        TDicomAttributes* item = defines->GetItem(i);
        if (!item) continue;
        TFieldDescriptor d;
        d.Name = GetString(*item, apptag::FieldName);
        d.TypeCode = DescriptorNumber(*item, apptag::FieldDataType);
        d.SizeText = Trim(GetString(*item, apptag::FieldDataSize));
        d.Index = DescriptorNumber(*item, apptag::FieldIndex);
        // Comparing an empty optional with 1 gives false, so an absent or unreadable flag means
        // that the field is not required.
        d.Required = DescriptorNumber(*item, apptag::FieldRequired) == 1;
        descriptors.push_back(std::move(d));
    }
    return descriptors;
}

int64_t DescriptorSize(const TFieldDescriptor& descriptor) {
    int64_t size = 0;
    if (!TryStrToInt64(descriptor.SizeText, size) || size < 0) return 0;
    return size;
}

void DefineFields(const std::vector<TFieldDescriptor>& descriptors, TQzmFieldDefs& defs) {
    for (const TFieldDescriptor& d : descriptors) {
        const TFieldType type = FieldTypeOfCode(d.TypeCode);
        // Only ftString takes its declared size; for a float declared with size 8 the definition
        // gets 0.
        defs.Add(d.Name, type, type == ftString ? DescriptorSize(d) : 0, d.Required);
    }
}

// Every field gets an item, null ones included, because ReadRows matches items to fields by
// position; leaving one out would shift all the values after it. The field name in the item is not
// used for that match. The element must belong to an attribute list, as the row is created through
// its owner.
void AddRowItem(TDicomAttribute& allData, TQzmCustomMemTable& table) {
    TDicomAttributes& owner = *allData.Owner;
    auto row = owner.NewInstance();
    TDicomAttribute* record = FindOrAdd(*row, apptag::ARecord);
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TQzmField& field = table.Fields(i);
        auto value = row->NewInstance();
        SetString(*value, apptag::FieldName, field.FieldName());
        WriteValue(*value, field);
        record->AddValue(std::move(value));
    }
    allData.AddValue(std::move(row));
}

int ReadRows(TDicomAttributes& list, TQzmCustomMemTable& table) {
    TDicomAttribute* allData = Find(list, apptag::AllData);
    if (!allData) return 0;
    if (allData->ValueKind != vkSequence)
        throw EDatabaseError("The rows (2813,0110) of the answer are not a sequence");
    // A row takes a cell per field whatever it brings: many fields and empty rows
    // would make a small answer claim gigabytes.
    int64_t cells = 0, given = 0;
    // Counts before anything is appended, so an answer that is refused here leaves the table as it
    // was.
    for (int r = 0; r < allData->GetCount(); ++r) {
        TDicomAttributes* row = allData->GetItem(r);
        TDicomAttribute* record = row ? FindSequence(*row, apptag::ARecord) : nullptr;
        if (!record) continue;
        cells += table.FieldCount();
        given += record->GetCount();
    }
    // For example, 100 fields in 50,000 rows claim 5,000,000 cells. That is above the 4,194,304
    // allowed outright, so the answer must bring at least 312,500 value items.
    if (cells > std::max<int64_t>(MaxCellsWithoutValues, 16 * given))
        throw EDatabaseError("The rows of the answer hold " + IntToStr(given) + " values for " + IntToStr(cells) +
                             " fields: too few to be read");
    int added = 0;
    for (int r = 0; r < allData->GetCount(); ++r) {
        TDicomAttributes* row = allData->GetItem(r);
        TDicomAttribute* record = row ? FindSequence(*row, apptag::ARecord) : nullptr;
        if (!record) continue;
        table.Append();
        try {
            const int n = std::min(record->GetCount(), table.FieldCount());
            // An item that cannot be had still uses up its position, so the values after it stay
            // with their own fields.
            for (int i = 0; i < n; ++i)
                if (TDicomAttributes* value = record->GetItem(i)) ReadValue(*value, table.Fields(i));
            table.Post();
        } catch (...) {
            // Drops only the row being filled; the rows posted before it stay in the table when
            // the exception reaches the caller.
            table.Cancel();
            throw;
        }
        ++added;
    }
    return added;
}

void AddTable(TDicomAttributes& list, TQzmCustomMemTable& table, int startRow, TDicomAttribute* filter,
              int maximum) {
    // Made before the loop so that the element is there even when the table has no fields.
    FindOrAdd(list, apptag::FieldDefines);
    for (int i = 0; i < table.FieldCount(); ++i) {
        const TQzmField& field = table.Fields(i);
        AddFieldDescriptor(list, {field.FieldName(), FieldTypeCode(field.DataType()), IntToStr(field.Size()), i,
                                  field.Required()});
    }
    if (startRow >= 0) {
        table.First();
        table.MoveBy(startRow);
    }
    // Must be noted before the next line: AddTableAllRows is INT_MIN, which the range check would
    // turn into the default of 5000.
    const bool all = maximum == AddTableAllRows;
    if (maximum < 1 || maximum > AddTableDefaultMaximum) maximum = AddTableDefaultMaximum;
    TDicomAttribute* allData = FindOrAdd(list, apptag::AllData);
    int written = 0;
    for (; !table.Eof() && (all || written < maximum); table.Next()) {
        // Rows that fail the filter do not count towards the maximum; it limits the rows written,
        // not the rows visited.
        if (!TableRowMatches(table, filter)) continue;
        AddRowItem(*allData, table);
        ++written;
    }
}

bool TableRowMatches(TQzmCustomMemTable& table, TDicomAttribute* filter) {
    if (!filter || filter->ValueKind != vkSequence || filter->GetCount() == 0) return true;
    int checked = 0;
    for (int i = 0; i < filter->GetCount(); ++i) {
        TDicomAttributes* item = filter->GetItem(i);
        if (!item) continue;
        // Trim drops the bytes below 33 at both ends
        const std::string name = Trim(GetString(*item, apptag::FieldName));
        const std::string text = Trim(GetString(*item, apptag::MemoValue));
        if (name.empty() || text.empty()) continue;
        ++checked;
        const TQzmField* field = table.FindField(name);
        // An unknown field name counts as checked but cannot fail the row, so a filter that names
        // only missing fields lets every row through.
        if (field && field->AsString().find(text) == std::string::npos) return false;
    }
    // When every item was skipped for an empty name or text, no row matches, unlike a filter
    // without items, which passes all rows.
    return checked > 0;
}

void CheckSqlName(std::string_view name) {
    if (!IsIdentifier(name)) throw EDatabaseError("Invalid name in an SQL text: \"" + std::string(name) + "\"");
}

} // namespace vistrel
