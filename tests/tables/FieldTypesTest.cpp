/*
 * Holds the field-type list to fixed names and ordinals and checks how the class predicates divide
 * it. One test walks AllFieldTypes by index beside its own list, so the order, number and name of
 * the entries are all pinned. The other puts each entry through the predicates and counts how many
 * accept it. Both attach the type's name to a failure through SCOPED_TRACE.
 */
#include "dicom/tables/FieldTypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vistrel {
namespace {

// Oracle: the platform's field-type names and ordinals.
TEST(FieldTypes, PlatformNamesAndOrdinals) {
    struct Case {
        TFieldType Type;
        int Ordinal;
        const char* Name;
    };
    const Case cases[] = {
        {ftUnknown, 0, "Unknown"},     {ftString, 1, "String"},         {ftSmallint, 2, "SmallInt"},
        {ftInteger, 3, "Integer"},     {ftWord, 4, "Word"},             {ftBoolean, 5, "Boolean"},
        {ftFloat, 6, "Float"},         {ftCurrency, 7, "Currency"},     {ftBCD, 8, "BCD"},
        {ftDate, 9, "Date"},           {ftTime, 10, "Time"},            {ftDateTime, 11, "DateTime"},
        {ftBytes, 12, "Bytes"},        {ftAutoInc, 14, "AutoInc"},      {ftBlob, 15, "Blob"},
        {ftMemo, 16, "Memo"},          {ftFmtMemo, 18, "FmtMemo"},      {ftFixedChar, 23, "FixedChar"},
        {ftWideString, 24, "WideString"}, {ftLargeint, 25, "LargeInt"}, {ftTimeStamp, 36, "TimeStamp"},
    };
    // Unequal lengths must stop the test here, since the loop indexes both arrays with the same i.
    ASSERT_EQ(std::size(cases), std::size(AllFieldTypes));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].Name);
        EXPECT_EQ(AllFieldTypes[i], cases[i].Type);
        EXPECT_EQ(static_cast<int>(cases[i].Type), cases[i].Ordinal);
        EXPECT_EQ(FieldTypeName(cases[i].Type), cases[i].Name);
    }
    // 13 lies in the gap between ftBytes (12) and ftAutoInc (14), and -1 lies below the range;
    // both must get ftUnknown's name.
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(13)), "Unknown");
    EXPECT_EQ(FieldTypeName(static_cast<TFieldType>(-1)), "Unknown");
}

// Each listed type but ftUnknown falls in exactly one value class.
TEST(FieldTypes, EachTypeHasOneValueClass) {
    for (TFieldType t : AllFieldTypes) {
        SCOPED_TRACE(std::string(FieldTypeName(t)));
        // Each class that accepts the type adds 1, so an overlap shows as 2 and a gap as 0.
        const int classes = int(IsTextFieldType(t)) + int(IsIntegerFieldType(t)) + int(IsFloatFieldType(t)) +
                            int(IsDateTimeFieldType(t)) + int(IsBinaryFieldType(t)) + int(t == ftBoolean);
        EXPECT_EQ(classes, t == ftUnknown ? 0 : 1);
    }
    EXPECT_TRUE(IsBinaryFieldType(ftBytes));
    EXPECT_TRUE(IsBinaryFieldType(ftBlob));
    EXPECT_TRUE(IsTextFieldType(ftFmtMemo));
    EXPECT_TRUE(IsDateTimeFieldType(ftTimeStamp));
    EXPECT_TRUE(IsIntegerFieldType(ftLargeint));
    EXPECT_TRUE(IsFloatFieldType(ftBCD));
}

} // namespace
} // namespace vistrel
