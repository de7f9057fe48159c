/*
 * Checks the mapping between representation codes, names, value sizes and stream letters. A table
 * of expected rows drives the main test, which goes from code to name and back through
 * GetTypeCode. The others cover the sorted text table, codes outside the set and the error for
 * unknown texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "dicom/dictionary/DCM_Dict.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

// Oracle: the value-representation code table (code, name, value size,
// letters written into explicit-VR streams).
struct CodeCase {
    TDicomTypeCode Code;
    const char* Name;
    int Size;
    const char* Letters;
};
const CodeCase CodeCases[] = {
    {0, "UNKNOWN", 0, "UN"}, {1, "UL", 4, "UL"},     {2, "UI", 0, "UI"},   {3, "US", 2, "US"},
    {4, "AE", 0, "AE"},      {5, "AT", 4, "AT"},     {6, "LO", 0, "LO"},   {7, "SH", 0, "SH"},
    {8, "OB", 0, "OB"},      {9, "CS", 0, "CS"},     {10, "SQ", 0, "SQ"},  {11, "DA", 0, "DA"},
    {12, "TM", 0, "TM"},     {13, "ST", 0, "ST"},    {14, "PN", 0, "PN"},  {15, "IS", 0, "IS"},
    {16, "DS", 0, "DS"},     {17, "AS", 0, "AS"},    {18, "LT", 0, "LT"},  {19, "SL", 4, "SL"},
    {20, "FD", 8, "FD"},     {21, "US_SS", 2, "US"}, {22, "OW_OB", 0, "OW"}, {23, "SS", 2, "SS"},
    {24, "OW", 0, "OW"},     {25, "NONE", 0, "NO"},  {26, "FL", 4, "FL"},  {27, "UT", 0, "UT"},
    {28, "DT", 0, "DT"},
};

// Gives the message of the error that GetTypeCode raises for the text.
std::string CodeError(const std::string& text) { return test::ErrorOf([&] { GetTypeCode(text); }); }

} // namespace

TEST(TypeCode, EveryCodeHasItsNameSizeLettersAndReadsBack) {
    // Equal sizes keep the indexing by code within DicomTypeNames and show that no name lacks an
    // expected row.
    ASSERT_EQ(std::size(CodeCases), DicomTypeNames.size());
    for (const CodeCase& c : CodeCases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DicomTypeNames[static_cast<std::size_t>(c.Code)], c.Name);
        EXPECT_EQ(GetTypeSize(c.Code), c.Size);
        // The stream letters are the first two characters of the name: US_SS gives US, OW_OB gives
        // OW.
        EXPECT_EQ(DicomTypeNames[static_cast<std::size_t>(c.Code)].substr(0, 2), c.Letters);
        EXPECT_EQ(GetTypeCode(c.Name), c.Code);
    }
}

TEST(TypeCode, TextTableHoldsTheNamesAndTwoAliasesInOrdinalOrder) {
    // Oracle: 29 names plus "??" (CS) and "UN" (UNKNOWN); byte order puts "??" first.
    const TDicomTypeArray& table = DicomTypeArray();
    ASSERT_EQ(table.Count(), 31);
    EXPECT_EQ(table.Item(0).Text, "??");
    for (int i = 1; i < table.Count(); ++i) EXPECT_LT(table.Item(i - 1).Text, table.Item(i).Text);
    EXPECT_EQ(GetTypeCode("??"), vrCS);
    EXPECT_EQ(GetTypeCode("UN"), vrUNKNOWN);
    EXPECT_EQ(table.Find("OF"), nullptr);
}

TEST(TypeCode, SizesOutsideTheCodeSetAreZero) {
    // 29 is the first value past the last code, 28.
    for (TDicomTypeCode code : {-1, 29, 255, 1 << 30}) EXPECT_EQ(GetTypeSize(code), 0) << code;
}

TEST(TypeCode, UnknownTextsRaiseWithTheTextInQuotes) {
    // Oracle: the error text "GetTypeCode: Error DICOM Data type code:" + '"' + text + '"'.
    const std::string prefix = "GetTypeCode: Error DICOM Data type code:";
    // A text from a file is echoed cut to 64 characters with "…", control
    // characters and bytes that are not UTF-8 as '?'.
    const struct {
        std::string Text, Echo;
    } cases[] = {{"ul", "ul"}, {"OF", "OF"}, {"OD", "OD"}, {"OL", "OL"}, {"UC", "UC"}, {"UR", "UR"},
                 {"UV", "UV"}, {"", ""}, {"US ", "US "}, {"U", "U"}, {std::string("UL\0", 3), "UL?"},
                 {"UNKNOWNX", "UNKNOWNX"}, {std::string(65536, 'A'), std::string(64, 'A') + "…"},
                 {"\n\xFF", "??"}};
    // Matching is exact: "ul" and "US " fail on case and on a trailing blank. The trace shows the
    // length because one text has 65536 characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.size());
        EXPECT_EQ(CodeError(c.Text), prefix + "\"" + c.Echo + "\"");
    }
}

// The first two letters of the fallback's name double as its stream form.
TEST(TypeCode, UnknownEntryIsWrittenAsUN) {
    EXPECT_EQ(UnknownDictEntry().GetVRName(), "UNKNOWN");
    EXPECT_EQ(UnknownDictEntry().GetVRName().substr(0, 2), "UN");
}
