// Field descriptors and rows: written from a memory table, checked in dcmdump's output,
// read back into a fresh table; AddTable's start row, maximum and filter; hostile answers.
#include <gtest/gtest.h>

#include <functional>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/SqlIdentifiers.h"
#include "platform/runtime/DateTime.h"
#include "tests/tables/AppServerTestSupport.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Four bytes, each with the high bit set. EveryTypeDump expects the same four in (2813,0123), so a
// conversion to another encoding on the way would show.
const std::string GbkText = "\xCD\xBC\xCF\xF1";  // 图像
// The literal is cut into pieces because a hex escape takes in every hex digit that follows:
// "\x00A" would be a single character. The length is given since the first byte is already a zero,
// at which a plain C string would end.
const std::string BlobBytes("\x00" "A\x00\x00" "B\x00", 6);

// One field of each type class, one row of values that need care.
std::unique_ptr<TQzmCustomMemTable> EveryTypeTable() {
    // The order of the definitions is the index written to (2813,0104), here 0 to 10. T is the one
    // required field, and its descriptor alone carries (2813,0105). N is never assigned and stands
    // for a null.
    auto table = std::make_unique<TQzmCustomMemTable>();
    TQzmFieldDefs& defs = table->FieldDefs();
    defs.Add("T", ftString, 20, true);
    defs.Add("E", ftString, 10);
    defs.Add("N", ftInteger);
    defs.Add("B", ftBoolean);
    defs.Add("F", ftFloat);
    defs.Add("D", ftDate);
    defs.Add("H", ftTime);
    defs.Add("DT", ftDateTime);
    defs.Add("Z", ftBlob);
    defs.Add("M", ftMemo);
    defs.Add("W", ftSmallint);
    table->Open();
    table->Append();
    table->FieldByName("T").SetAsString(GbkText);
    // An empty text, as against the unassigned N. Both are written as a value element without
    // content, this one in (2813,0123) and N in (2813,0120), so the item is there in either case.
    table->FieldByName("E").SetAsString("");
    table->FieldByName("B").SetAsBoolean(true);
    table->FieldByName("F").SetAsFloat(1.5);
    // Days are counted from 30 December 1899, so this date is a negative number, where rounding
    // toward zero would give a wrong day.
    table->FieldByName("D").SetAsDateTime(EncodeDate(1850, 3, 4));
    table->FieldByName("H").SetAsDateTime(EncodeTime(12, 34, 56, 789));
    // A leap day with a half second, which is expected as .500000 in the DT text.
    table->FieldByName("DT").SetAsDateTime(ComposeDateTime(EncodeDate(2024, 2, 29), EncodeTime(23, 59, 58, 500)));
    // Passed as pointer and length, since the value begins with a zero byte and holds more of
    // them.
    table->FieldByName("Z").SetAsBytes({reinterpret_cast<const uint8_t*>(BlobBytes.data()), BlobBytes.size()});
    table->FieldByName("M").SetAsString("memo text");
    // Smallint shares type code 2 with integer. The width is therefore lost in the descriptor, and
    // the field comes back as ftInteger.
    table->FieldByName("W").SetAsInteger(-7);
    table->Post();
    return table;
}

// The oracle: the descriptor and row tables (type codes, UI numbers, value elements).
const char* EveryTypeDump =
    "(2813,0100) SQ\n"
    "  item\n    (2813,0101) PN [T]\n    (2813,0102) UI [1]\n    (2813,0103) UI [20]\n"
    "    (2813,0104) UI [0]\n    (2813,0105) UI [1]\n"
    "  item\n    (2813,0101) PN [E]\n    (2813,0102) UI [1]\n    (2813,0103) UI [10]\n    (2813,0104) UI [1]\n"
    "  item\n    (2813,0101) PN [N]\n    (2813,0102) UI [2]\n    (2813,0103) UI [0]\n    (2813,0104) UI [2]\n"
    "  item\n    (2813,0101) PN [B]\n    (2813,0102) UI [3]\n    (2813,0103) UI [0]\n    (2813,0104) UI [3]\n"
    "  item\n    (2813,0101) PN [F]\n    (2813,0102) UI [4]\n    (2813,0103) UI [0]\n    (2813,0104) UI [4]\n"
    "  item\n    (2813,0101) PN [D]\n    (2813,0102) UI [5]\n    (2813,0103) UI [0]\n    (2813,0104) UI [5]\n"
    "  item\n    (2813,0101) PN [H]\n    (2813,0102) UI [6]\n    (2813,0103) UI [0]\n    (2813,0104) UI [6]\n"
    "  item\n    (2813,0101) PN [DT]\n    (2813,0102) UI [7]\n    (2813,0103) UI [0]\n    (2813,0104) UI [7]\n"
    "  item\n    (2813,0101) PN [Z]\n    (2813,0102) UI [8]\n    (2813,0103) UI [0]\n    (2813,0104) UI [8]\n"
    "  item\n    (2813,0101) PN [M]\n    (2813,0102) UI [9]\n    (2813,0103) UI [0]\n    (2813,0104) UI [9]\n"
    "  item\n    (2813,0101) PN [W]\n    (2813,0102) UI [2]\n    (2813,0103) UI [0]\n    (2813,0104) UI [10]\n"
    "(2813,0110) SQ\n"
    "  item\n"
    "    (2813,0111) SQ\n"
    "      item\n        (2813,0101) PN [T]\n        (2813,0123) UT [\xCD\xBC\xCF\xF1]\n"
    "      item\n        (2813,0101) PN [E]\n        (2813,0123) UT (no value available)\n"
    "      item\n        (2813,0101) PN [N]\n        (2813,0120) IS (no value available)\n"
    "      item\n        (2813,0101) PN [B]\n        (2813,0120) IS [1]\n"
    "      item\n        (2813,0101) PN [F]\n        (2813,0121) FD 1.5\n"
    "      item\n        (2813,0101) PN [D]\n        (2813,0126) DA [18500304]\n"
    "      item\n        (2813,0101) PN [H]\n        (2813,0127) TM [123456.789000]\n"
    "      item\n        (2813,0101) PN [DT]\n        (2813,0125) DT [20240229235958.500000]\n"
    "      item\n        (2813,0101) PN [Z]\n        (2813,0124) OB 00\\41\\00\\00\\42\\00\n"
    "      item\n        (2813,0101) PN [M]\n        (2813,0123) UT [memo text]\n"
    "      item\n        (2813,0101) PN [W]\n        (2813,0120) IS [-7]\n";

// The order matters: the fields are defined from the descriptors before the table is opened, and
// the rows are read into the open table. First then puts the cursor on the first row, so callers
// can read fields at once.
std::unique_ptr<TQzmCustomMemTable> ReadBack(TDicomAttributes& answer) {
    auto table = std::make_unique<TQzmCustomMemTable>();
    DefineFields(ReadFieldDescriptors(answer), table->FieldDefs());
    table->Open();
    ReadRows(answer, *table);
    table->First();
    return table;
}

TEST(AppServerRows, EveryFieldTypeThroughDcmdumpAndBack) {
    TFormatSettingsGuard guard;
    FormatSettings() = ViewerFormatSettings();  // "," decimal separator
    auto table = EveryTypeTable();
    TDicomAttributes list;
    // Start 0 without a filter begins at the first row. A maximum of 0 does not mean no rows but
    // the default limit of 5000, as AddTableStartAndMaximum shows.
    AddTable(list, *table, 0, nullptr, 0);
    const std::string bytes = Encode(list);
    TempFolder dir;
    WriteText(dir / "rows.dcm", bytes);
    const std::string dump = DcmDump(dir / "rows.dcm");
    EXPECT_EQ(Joined(DumpElements(dump)), EveryTypeDump) << dump;
    WriteText(dir / "rows.dump", dump);
    EXPECT_EQ(Dump2Dcm(dir / "rows.dump", dir / "back.dcm"), bytes);

    auto answer = Decode(bytes);
    auto back = ReadBack(*answer);
    ASSERT_EQ(back->RecordCount(), 1);
    // The types expected after the round trip equal those of EveryTypeTable except for W, which
    // was defined as ftSmallint.
    const std::pair<const char*, TFieldType> types[] = {
        {"T", ftString}, {"E", ftString}, {"N", ftInteger}, {"B", ftBoolean}, {"F", ftFloat},  {"D", ftDate},
        {"H", ftTime},   {"DT", ftDateTime}, {"Z", ftBlob}, {"M", ftMemo},    {"W", ftInteger},
    };
    // AddTable has gone through this table, so the cursor is set on its row again before the
    // fields are compared.
    table->First();
    for (const auto& [name, type] : types) {
        SCOPED_TRACE(name);
        const TQzmField& original = table->FieldByName(name);
        const TQzmField& read = back->FieldByName(name);
        EXPECT_EQ(read.DataType(), type);
        EXPECT_EQ(read.IsNull(), original.IsNull());
        // The stored values are compared as well as the texts, because two floats or times may
        // differ and still print alike.
        EXPECT_EQ(QzmCompareStored(read.Value().Stored(), original.Value().Stored()), 0) << read.AsString();
        EXPECT_EQ(read.AsString(), original.AsString());
    }
    EXPECT_EQ(back->FieldByName("T").Size(), 20);
    EXPECT_TRUE(back->FieldByName("T").Required());
    EXPECT_FALSE(back->FieldByName("E").Required());
    // The comma comes from the viewer's settings and appears in the displayed text alone. On the
    // wire the value is a binary FD, which the dump shows as 1.5.
    EXPECT_EQ(back->FieldByName("F").AsString(), "1,5");

    // an odd-length blob comes back with its pad byte
    auto odd = MakeTable({{"Z", ftBlob}});
    odd->Append();
    // The six bytes of BlobBytes need no padding, so that blob could be compared exactly above.
    // Three bytes are stored as four, since DICOM values have an even length, and nothing in the
    // row records the original length.
    odd->Fields(0).SetAsString(std::string("\x00\x01\x02", 3));
    odd->Post();
    TDicomAttributes oddList;
    AddTable(oddList, *odd, 0, nullptr, 0);
    EXPECT_EQ(ReadBack(*Decode(Encode(oddList)))->Fields(0).AsString(), std::string("\x00\x01\x02\x00", 4));
}

// Answers as a server may write them: the documented edge cases and counts that disagree
// with the data.
TEST(AppServerRows, AnswersThatDisagreeWithTheirDescriptors) {
    TDicomAttributes answer;
    // With four fields the index 7 points nowhere, yet the field is kept: A is expected as item 0
    // below, and the order of the descriptors stands.
    AddFieldDescriptor(answer, {"A", 3, "", 7, false});            // an index beyond the count
    // 2147483648 is 2 to the power 31, one more than a signed 32-bit integer holds. The size must
    // come back whole, which is why the check below shifts an int64_t.
    AddFieldDescriptor(answer, {"S", std::nullopt, "2147483648", 1, false});  // no code: text
    AddFieldDescriptor(answer, {"I", 2, "-5", std::nullopt, false});
    AddFieldDescriptor(answer, {"X", 77, "12", std::nullopt, true});  // an unknown code: text
    TDicomAttribute* rows = FindOrAdd(answer, apptag::AllData);
    // Builds one item of (2813,0110) with its (2813,0111) sequence and one value item for each
    // function passed in. The value items carry no field name, so the reader can match them to the
    // fields by position alone.
    auto row = [&](const std::vector<std::function<void(TDicomAttributes&)>>& values) {
        auto item = std::make_unique<TDicomAttributes>();
        TDicomAttribute* record = FindOrAdd(*item, apptag::ARecord);
        for (const auto& fill : values) {
            auto value = std::make_unique<TDicomAttributes>();
            fill(*value);
            record->AddValue(std::move(value));
        }
        rows->AddValue(std::move(item));
    };
    // The returned function keeps the pointer, not a copy of the text. That holds here because the
    // callers pass string literals.
    auto integer = [](const char* text) {
        return [text](TDicomAttributes& v) { FindOrAdd(v, apptag::IntegerValue)->AddTextValues(text); };
    };
    auto memo = [](const char* text) { return [text](TDicomAttributes& v) { SetString(v, apptag::MemoValue, text); }; };
    row({integer("2"), memo("s"), integer("12"), memo("x"), memo("extra"), memo("extra")});  // extras ignored
    row({integer("1")});                                                                      // missing ones null
    // Such an item gives no row, not a row of nulls: the four items written here become three rows
    // in the expected list.
    rows->AddValue(std::make_unique<TDicomAttributes>());                                     // no (2813,0111)
    row({integer("0"), integer("5"), memo("9"), integer("3")});  // value items of the wrong VR

    auto back = ReadBack(*Decode(Encode(answer)));
    EXPECT_EQ(back->FieldDefs().Items(0).DataType, ftBoolean);
    EXPECT_EQ(back->FieldDefs().Items(1).DataType, ftString);
    EXPECT_EQ(back->FieldDefs().Items(1).Size, int64_t(1) << 31);
    EXPECT_EQ(back->FieldDefs().Items(2).DataType, ftInteger);
    EXPECT_EQ(back->FieldDefs().Items(3).DataType, ftString);
    EXPECT_EQ(back->FieldDefs().Items(3).Size, 12);
    EXPECT_TRUE(back->FieldDefs().Items(3).Required);
    std::vector<std::string> seen;
    for (back->First(); !back->Eof(); back->Next()) {
        std::string r;
        for (int i = 0; i < back->FieldCount(); ++i)
            r += (i ? "|" : "") + (back->Fields(i).IsNull() ? std::string("null") : back->Fields(i).AsString());
        seen.push_back(r);
    }
    // a boolean 2 reads as false, only 1 as true
    const std::vector<std::string> expected = {"False|s|12|x", "True|null|null|null", "False|null|null|null"};
    EXPECT_EQ(seen, expected);
}

TEST(AppServerRows, HostileRowSequences) {
    {
        SCOPED_TRACE("a million empty row items");
        // The answer is put together by hand in implicit VR little endian: the tag (2813,0110) as
        // 13 28 10 01, then a 32-bit length, then the items.
        std::string bytes("\x13\x28\x10\x01", 4);
        // An empty item is 8 bytes, the item tag and a length of zero, so a million of them make a
        // sequence of 8000000 bytes.
        const uint32_t count = 1000000, length = count * 8;
        // The length is copied as it lies in memory, which gives the required byte order on a
        // little-endian machine.
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        const char item[8] = {'\xFE', '\xFF', '\x00', '\xE0', 0, 0, 0, 0};
        for (uint32_t i = 0; i < count; ++i) bytes.append(item, 8);
        auto answer = Decode(bytes);
        ASSERT_TRUE(answer);
        auto table = MakeTable({{"A", ftInteger}});
        // Items without (2813,0111) add no rows, so the count returned is 0 however many of them
        // there are.
        EXPECT_EQ(ReadRows(*answer, *table), 0);
        EXPECT_EQ(table->RecordCount(), 0);
    }
    {
        SCOPED_TRACE("2000 fields and 3000 rows without values, in 48 KB");
        std::string bytes("\x13\x28\x10\x01", 4);
        // A row takes 16 bytes here: an item header with length 8, then (2813,0111) with length 0.
        // The 3000 rows make 48000 bytes.
        const uint32_t count = 3000, length = count * 16;
        bytes.append(reinterpret_cast<const char*>(&length), 4);
        const char row[16] = {'\xFE', '\xFF', '\x00', '\xE0', 8, 0, 0, 0, '\x13', '\x28', '\x11', '\x01', 0, 0, 0, 0};
        for (uint32_t i = 0; i < count; ++i) bytes.append(row, 16);
        auto answer = Decode(bytes);
        ASSERT_TRUE(answer);
        auto table = std::make_unique<TQzmCustomMemTable>();
        // The fields multiply the cost of a row: 3000 rows of 2000 fields would need 6000000
        // stored values from an answer that holds none.
        for (int f = 0; f < 2000; ++f) table->FieldDefs().Add("F" + std::to_string(f), ftInteger, 0);
        table->Open();
        EXPECT_EQ(ErrorOf<EDatabaseError>([&] { ReadRows(*answer, *table); }),
                  "The rows of the answer hold 0 values for 6000000 fields: too few to be read");
        // The refusal must come before the first row is added, so the caller is not left with a
        // table filled in part.
        EXPECT_EQ(table->RecordCount(), 0);
        // the same rows under a few fields read as rows of nulls
        auto narrow = MakeTable({{"A", ftInteger}, {"B", ftString, 8}});
        EXPECT_EQ(ReadRows(*answer, *narrow), 3000);
    }
    {
        SCOPED_TRACE("(2813,0110) holding no items");
        // The length says 4 bytes, too few for an item header of 8, so the content cannot be a
        // sequence. The literal is split before "abcd" because those letters are hex digits and
        // would join the escape.
        std::string bytes("\x13\x28\x10\x01\x04\x00\x00\x00" "abcd", 12);
        auto answer = Decode(bytes);
        ASSERT_TRUE(answer);
        auto table = MakeTable({{"A", ftInteger}});
        EXPECT_EQ(ErrorOf<EDatabaseError>([&] { ReadRows(*answer, *table); }),
                  "The rows (2813,0110) of the answer are not a sequence");
        EXPECT_EQ(table->RecordCount(), 0);
    }
}

// AddTable's start row and maximum; the table has K = 1..6000.
TEST(AppServerRows, AddTableStartAndMaximum) {
    auto table = MakeTable({{"K", ftInteger}});
    // 6000 rows are more than the limit of 5000, so the cases can tell a limited list from a
    // complete one.
    for (int k = 1; k <= 6000; ++k) AddRow(*table, {std::to_string(k)});
    struct TCase {
        // Start counts from 0, so 3 skips three rows and begins at key 4. A start of -1 means the
        // cursor's row, and with 0 or more the cursor has no influence.
        int Start;
        int Current;  // the cursor's row (1-based) before the call
        int Maximum;
        int FirstKey, Count;
    };
    // A maximum of 0, a negative one and 6000 all end at 5000 rows; AddTableAllRows alone lifts
    // the limit. Near the end the list is simply shorter: start 5998 leaves keys 5999 and 6000,
    // and the cursor on 5990 leaves 11 rows. A start past the end gives none.
    const TCase cases[] = {
        {3, 1, 10, 4, 10},       {0, 100, 1, 1, 1},         {-1, 6, 5, 6, 5},      {0, 1, 0, 1, 5000},
        {0, 1, 5000, 1, 5000},   {0, 1, 6000, 1, 5000},     {0, 1, -3, 1, 5000},   {5998, 1, 10, 5999, 2},
        {7000, 1, 10, 0, 0},     {0, 1, AddTableAllRows, 1, 6000}, {-1, 5990, AddTableAllRows, 5990, 11},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.Start << " maximum " << c.Maximum);
        table->First();
        // Current counts from 1 and First already stands on row 1, hence one step less.
        table->MoveBy(c.Current - 1);
        TDicomAttributes list;
        AddTable(list, *table, c.Start, nullptr, c.Maximum);
        TDicomAttribute* rows = FindSequence(list, apptag::AllData);
        // The sequence has to exist even when no row is taken, as with start 7000, so a reader
        // finds an empty list and not a missing one.
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->GetCount(), c.Count);
        if (c.Count == 0) continue;
        TDicomAttributes* first = FindSequence(*rows->GetItem(0), apptag::ARecord)->GetItem(0);
        EXPECT_EQ(GetInteger(*first, apptag::IntegerValue), c.FirstKey);
        EXPECT_EQ(GetString(*first, apptag::FieldName), "K");
    }
}

TEST(AppServerRows, RowFilter) {
    auto table = MakeTable({{"S", ftString, 10}, {"T", ftString, 10}},
                           {{"xaby", "1"}, {"AB", "2"}, {"ab", "3"}, {"", "4"}});
    using TItems = std::vector<std::pair<std::string, std::string>>;
    struct TCase {
        const char* Name;
        bool HasFilter;
        TItems Items;
        const char* Passing;  // the T values of the rows that pass
    };
    // The text is looked for anywhere in the value with case respected, while the field name is
    // matched in any case. An item naming an unknown field counts as passed. An item whose name or
    // text is empty after trimming is skipped, and this makes a difference: a filter without items
    // lets all four rows through, but one whose items were all skipped lets none through.
    const TCase cases[] = {
        {"no filter", false, {}, "1234"},
        {"an empty filter", true, {}, "1234"},
        {"ab passes xaby, rejects AB", true, {{"S", "ab"}}, "13"},
        {"the field name in any case", true, {{"s", "ab"}}, "13"},
        {"a field the table lacks passes", true, {{"NOPE", "zz"}}, "1234"},
        {"with another item", true, {{"NOPE", "zz"}, {"T", "3"}}, "3"},
        {"empty items skipped", true, {{"", "ab"}, {"S", ""}, {"S", " \t "}, {"T", "2"}}, "2"},
        {"only empty items: no item checked", true, {{"", "x"}, {"S", ""}}, ""},
        {"bytes below 33 trimmed", true, {{"\x01 S\t", "\t ab\x1F"}}, "13"},
        {"every item must pass", true, {{"S", "ab"}, {"T", "1"}}, "1"},
        {"GBK bytes are not trimmed", true, {{"S", "\xA1"}}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDicomAttributes holder;
        // Stays null for the case without a filter, whereas the case of an empty filter passes an
        // existing sequence with no items. The holder owns that sequence and must outlive both
        // uses of it below.
        TDicomAttribute* filter = nullptr;
        if (c.HasFilter) {
            filter = FindOrAdd(holder, apptag::ARecord);
            for (const auto& [name, text] : c.Items) {
                auto item = std::make_unique<TDicomAttributes>();
                SetString(*item, apptag::FieldName, name);
                SetString(*item, apptag::MemoValue, text);
                filter->AddValue(std::move(item));
            }
        }
        // The T values are one character long, so this string lists the passing rows and its
        // length is their number.
        std::string passing;
        for (table->First(); !table->Eof(); table->Next())
            if (TableRowMatches(*table, filter)) passing += table->FieldByName("T").AsString();
        EXPECT_EQ(passing, c.Passing);
        TDicomAttributes list;
        // The same filter goes through AddTable, which has to take as many rows as TableRowMatches
        // let through. Four rows stay far below the default limit, so the maximum of 0 cuts
        // nothing off.
        AddTable(list, *table, 0, filter, 0);
        EXPECT_EQ(FindSequence(list, apptag::AllData)->GetCount(), static_cast<int>(passing.size()));
    }
}

TEST(AppServerRows, TypeCodes) {
    // Written is the code put into an answer, and Definition the one for a table definition, which
    // is empty for types such as ftFixedChar, ftLargeint or ftBytes.
    struct TCase {
        TFieldType Type;
        int Written;
        std::optional<int> Definition;
    };
    // Several types share a written code, so writing cannot be undone exactly: smallint, word,
    // autoinc and largeint all go out as 2. ftUnknown is written as 8, like a blob, and has no
    // definition code.
    const TCase cases[] = {
        {ftString, 1, 1},     {ftFixedChar, 1, {}},  {ftWideString, 1, {}}, {ftSmallint, 2, 2},  {ftInteger, 2, 2},
        {ftWord, 2, 2},       {ftAutoInc, 2, 2},     {ftLargeint, 2, {}},   {ftBoolean, 3, 3},   {ftFloat, 4, 4},
        {ftCurrency, 4, 4},   {ftBCD, 4, {}},        {ftDate, 5, 5},        {ftTime, 6, 6},      {ftDateTime, 7, 7},
        {ftTimeStamp, 7, {}}, {ftBlob, 8, 8},        {ftBytes, 8, {}},      {ftUnknown, 8, {}},  {ftMemo, 9, 9},
        {ftFmtMemo, 9, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.Type));
        EXPECT_EQ(FieldTypeCode(c.Type), c.Written);
        EXPECT_EQ(DefinitionTypeCode(c.Type), c.Definition);
    }
    // The way back gives one type for a code. Codes outside 1 to 9, here 0 and 10, and a missing
    // code all read as text, so an odd descriptor does not stop the loading.
    const std::pair<std::optional<int>, TFieldType> readAs[] = {
        {1, ftString}, {2, ftInteger}, {3, ftBoolean}, {4, ftFloat}, {5, ftDate},   {6, ftTime},
        {7, ftDateTime}, {8, ftBlob}, {9, ftMemo},     {0, ftString}, {10, ftString}, {std::nullopt, ftString},
    };
    for (const auto& [code, type] : readAs) EXPECT_EQ(FieldTypeOfCode(code), type) << code.value_or(-1);
}

// Names from answers before they enter SQL texts.
TEST(AppServerRows, SqlNameCheck) {
    // A name may hold a dot, as in LINK.TABLE, and bytes above 127 count as letters. Digits are
    // accepted after the first character. The last literal is split because the 9 would otherwise
    // join the hex escape.
    const char* good[] = {"STUDYUID", "_x1", "LINK.TABLE", "\xCD\xBC\xCF\xF1", "A\xCD\xBC" "9"};
    for (const char* name : good) EXPECT_NO_THROW(CheckSqlName(name)) << name;
    // Refused are the empty name, a digit in first place, and blanks, quotes, semicolons, hyphens,
    // parentheses and asterisks, which could end a name or start something else in an SQL text.
    const char* bad[] = {"", "A B", "A'B", "A;B", "A--", "1A", "COUNT(*)", "\"A\""};
    for (const char* name : bad) {
        // The message has to quote the refused name, so that the field at fault can be found. For
        // the empty name this means a pair of quotes with nothing between them.
        const std::string message = ErrorOf<EDatabaseError>([&] { CheckSqlName(name); });
        EXPECT_NE(message.find(std::string("\"") + name + "\""), std::string::npos) << message;
    }
    // loading such a field stays allowed
    auto table = std::make_unique<TQzmCustomMemTable>();
    // A count query can return a column with just such a name. DefineFields therefore does not
    // apply the check, which belongs to the point where a name enters an SQL text.
    DefineFields({{"COUNT(*)", 2, "", 0, false}}, table->FieldDefs());
    EXPECT_NO_THROW(table->Open());
}

} // namespace
} // namespace vistrel
