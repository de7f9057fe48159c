#pragma once
// The field types of the data-set layer: the memory table's fields, the remote tables'
// field descriptors and the table-definition model's DataType all name them.
#include <string_view>

namespace vistrel {

// The platform's ordinal values; only the types that the tables use are listed.
enum TFieldType : int {
    ftUnknown = 0,
    ftString = 1,
    ftSmallint = 2,
    ftInteger = 3,
    ftWord = 4,
    ftBoolean = 5,
    ftFloat = 6,
    ftCurrency = 7,
    ftBCD = 8,
    ftDate = 9,
    ftTime = 10,
    ftDateTime = 11,
    ftBytes = 12,
    ftAutoInc = 14,
    ftBlob = 15,
    ftMemo = 16,
    ftFmtMemo = 18,
    ftFixedChar = 23,
    ftWideString = 24,
    ftLargeint = 25,
    ftTimeStamp = 36,
};

// Every listed type, in ordinal order.
inline constexpr TFieldType AllFieldTypes[] = {
    ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
    ftDateTime, ftBytes, ftAutoInc, ftBlob, ftMemo, ftFmtMemo, ftFixedChar, ftWideString, ftLargeint, ftTimeStamp,
};

// The platform's name of a type ("String", "SmallInt", "LargeInt", "FixedChar", "TimeStamp", ...);
// "Unknown" for ftUnknown and for any value that is not listed.
constexpr std::string_view FieldTypeName(TFieldType type) {
    switch (type) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftSmallint: return "SmallInt";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftBoolean: return "Boolean";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftBCD: return "BCD";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftBytes: return "Bytes";
    case ftAutoInc: return "AutoInc";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftFmtMemo: return "FmtMemo";
    case ftFixedChar: return "FixedChar";
    case ftWideString: return "WideString";
    case ftLargeint: return "LargeInt";
    case ftTimeStamp: return "TimeStamp";
    }
    return "Unknown";
}

// The value classes of the types, as the tables read and write them.
constexpr bool IsTextFieldType(TFieldType t) {
    return t == ftString || t == ftFixedChar || t == ftWideString || t == ftMemo || t == ftFmtMemo;
}
constexpr bool IsIntegerFieldType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftAutoInc || t == ftLargeint;
}
constexpr bool IsFloatFieldType(TFieldType t) { return t == ftFloat || t == ftCurrency || t == ftBCD; }
constexpr bool IsDateTimeFieldType(TFieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp;
}
// Bytes, blobs and every type of no other class.
constexpr bool IsBinaryFieldType(TFieldType t) {
    return !IsTextFieldType(t) && !IsIntegerFieldType(t) && !IsFloatFieldType(t) && !IsDateTimeFieldType(t) &&
           t != ftBoolean && t != ftUnknown;
}

} // namespace vistrel
