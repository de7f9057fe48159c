/*
 * Checks an in-memory dataset from its field definitions through typed values, cursor moves and
 * edit states to the order of its overridable hooks. The usual path is to build a table with
 * MakeTable, fill it with AddRow, drive it through its public calls, then compare field values,
 * whole columns or exact error texts. Most steps build on the state, cursor position and rows left
 * by the steps before them, so inserting or reordering calls changes later expectations. The
 * format settings and the C locale are shared by the whole process, so tests that change them take
 * a guard or put the old value back.
 */
#include "dicom/tables/QzmMemTable.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "platform/runtime/DateTime.h"
#include "platform/runtime/SysUtils.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using test::AddRow;
using test::Column;
using test::MakeTable;
using test::Rows;


// ---------------------------------------------------------------------------------------------
// Fields

TEST(QzmFields, DefinitionsBecomeFieldsOnOpen) {
    TQzmCustomMemTable table;
    table.FieldDefs().Add("STUDYUID", ftString, 80, true);
    table.FieldDefs().Add("IMGNO", ftInteger);
    table.FieldDefs().Add("PHOTO", ftBlob);
    // Definitions alone create no fields; the count stays 0 until Open builds them.
    EXPECT_EQ(table.FieldCount(), 0);
    // Open and Add share one lambda: Open has to succeed, and the message then comes from Add
    // being refused on the open table. The count of 3 below confirms that neither the refused Add
    // nor the refused Clear had an effect.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table.Open(); table.FieldDefs().Add("X", ftString); }),
              "Table must be closed for this operation.");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table.FieldDefs().Clear(); }),
              "Table must be closed for this operation.");
    ASSERT_EQ(table.FieldCount(), 3);

    const TQzmField& uid = table.FieldByName("studyuid");  // names without regard to case
    EXPECT_EQ(uid.FieldName(), "STUDYUID");
    EXPECT_EQ(uid.DataType(), ftString);
    EXPECT_EQ(uid.Size(), 80);
    EXPECT_TRUE(uid.Required());
    EXPECT_TRUE(uid.Visible());
    // For a text field the display width follows the declared size, here 80; the integer field,
    // declared without a size, gets 10.
    EXPECT_EQ(uid.DisplayWidth(), 80);
    EXPECT_EQ(uid.DisplayLabel(), "STUDYUID");
    EXPECT_EQ(uid.EditMask(), "");
    EXPECT_FALSE(uid.ReadOnly());
    EXPECT_EQ(uid.Tag(), 0);
    EXPECT_EQ(uid.Index(), 0);
    EXPECT_EQ(table.FieldByName("IMGNO").DisplayWidth(), 10);
    // Comparing addresses shows that access by index and by name reaches the same field object, so
    // a setting made through one is seen through the other.
    EXPECT_EQ(&table.Fields(2), &table.FieldByName("PHOTO"));
    // FindField reports an unknown name with null, whereas FieldByName raises an error for it.
    EXPECT_EQ(table.FindField("NOPE"), nullptr);

    // The result keeps the order of the list, not of the table. The space after a semicolon is
    // skipped and the trailing semicolon adds no entry, so this text gives two fields.
    const std::vector<TQzmField*> list = table.GetFieldList("IMGNO; studyuid;");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->FieldName(), "IMGNO");
    EXPECT_EQ(list[1]->FieldName(), "STUDYUID");

    table.Close();
    EXPECT_EQ(table.FieldCount(), 0);
    // Clearing is accepted again once the table is closed. Opening with no definitions then fails
    // and must leave the table inactive.
    table.FieldDefs().Clear();
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table.Open(); }), "There must be at least one field");
    EXPECT_FALSE(table.Active());
}

TEST(QzmFields, BadDefinitions) {
    TQzmCustomMemTable table;
    table.FieldDefs().Add("A", ftString, 10);
    // Names that differ only in case count as duplicates, and the message quotes the name as it
    // was passed, not the one already there.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table.FieldDefs().Add("a", ftInteger); }),
              "Duplicate field name 'a'");
    // The cast passes a value that the table does not support; it is refused at Add, before any
    // Open.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table.FieldDefs().Add("B", static_cast<TFieldType>(13)); }),
              "Datatype 13 not supported.");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table.FieldDefs().Add("C", ftString, -1); }), "Invalid argument.");
    // Each refused Add leaves the list as it was, so A is the only definition.
    EXPECT_EQ(table.FieldDefs().Count(), 1);
}

// Values written and read through the runtime's conversions; each row one type.
TEST(QzmFields, ValuesByType) {
    // The guard is created before the assignment because FormatSettings() hands out settings
    // shared with code outside this test.
    test::TFormatSettingsGuard guard;
    FormatSettings() = test::ViewerFormatSettings();
    // Written goes in as text and Read is the text expected back. The two numbers are what the
    // same stored value gives through the numeric getters; in the text row they are fillers that
    // are not compared.
    struct Case {
        TFieldType Type;
        const char* Written;
        const char* Read;
        int64_t AsLargeInt;
        double AsFloat;
    };
    // Date values count days, with the time as a fraction: 13:30 is 13.5 / 24 = 0.5625, so the
    // ftDateTime row holds 45651.5625. The integer getter rounds instead of cutting, which gives
    // 45652, the next day. In the same way 06:00 is 0.25 and gives 0, while 3,5 lies halfway and
    // goes to the even 4.
    const Case cases[] = {
        {ftString, "  abc ", "  abc ", 0, 0},  // kept as written; AsInteger of text is tested below
        {ftSmallint, "-32768", "-32768", -32768, -32768},
        {ftInteger, "2147483647", "2147483647", 2147483647, 2147483647},
        {ftWord, "65535", "65535", 65535, 65535},
        {ftLargeint, "-9000000000", "-9000000000", -9000000000, -9e9},
        {ftAutoInc, "7", "7", 7, 7},
        {ftFloat, "2,5", "2,5", 2, 2.5},  // 2.5 rounds to even
        {ftCurrency, "3,5", "3,5", 4, 3.5},
        {ftBCD, "-0,125", "-0,125", 0, -0.125},
        {ftBoolean, "true", "True", 1, 1},
        {ftDate, "25/12/2024", "25/12/2024", 45651, 45651},
        {ftDateTime, "25/12/2024 13:30", "25/12/2024 13:30:00", 45652, 45651.5625},
        {ftTimeStamp, "01/01/2025", "01/01/2025", 45658, 45658},
        {ftTime, "06:00", "06:00:00", 0, 0.25},
    };
    for (const Case& c : cases) {
        // The assertions are shared by all rows of the list, so the trace is what tells which type
        // failed.
        SCOPED_TRACE(std::string(FieldTypeName(c.Type)));
        auto table = MakeTable({{"V", c.Type, 20}});
        AddRow(*table, {c.Written});
        const TQzmField& f = table->Fields(0);
        EXPECT_FALSE(f.IsNull());
        EXPECT_EQ(f.AsString(), c.Read);
        // The text row is skipped because "  abc " has no numeric value to compare.
        if (c.Type != ftString) {
            EXPECT_EQ(f.AsLargeInt(), c.AsLargeInt);
            EXPECT_DOUBLE_EQ(f.AsFloat(), c.AsFloat);
        }
    }
}

TEST(QzmFields, NullsClearAndRanges) {
    auto table = MakeTable({{"S", ftString, 4}, {"I", ftSmallint}, {"D", ftDate}, {"B", ftBoolean}});
    // An empty text given to AddRow leaves the field null, even in the text column. To store an
    // empty text, a test has to call SetAsString("") itself, as happens below.
    AddRow(*table, {"", "", "", ""});
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(table->Fields(i).IsNull()) << i;
    // Null reads as 0, 0.0 or false, so only IsNull tells it apart from a stored zero.
    EXPECT_EQ(table->Fields(1).AsInteger(), 0);
    EXPECT_EQ(table->Fields(2).AsDateTime(), 0.0);
    EXPECT_FALSE(table->Fields(3).AsBoolean());

    table->Edit();
    table->Fields(0).SetAsString("");
    EXPECT_FALSE(table->Fields(0).IsNull());  // an empty text is a value of a text field
    // A value is written first so that Clear has something to remove.
    table->Fields(1).SetAsInteger(5);
    table->Fields(1).Clear();
    EXPECT_TRUE(table->Fields(1).IsNull());
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Fields(1).SetAsInteger(40000); }), "Out of range (40000)");
    // NaN compares false with every bound, so a check written as v < low || v > high would let it
    // through; it has to be refused explicitly.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Fields(1).SetAsFloat(NAN); }), "Out of range (NAN)");
    // 6.5 lies halfway between 6 and 7; rounding halves up would give 7 here.
    table->Fields(1).SetAsFloat(6.5);  // halves to even
    EXPECT_EQ(table->Fields(1).AsInteger(), 6);
    // 0.75 of a day is 18:00, and that part is dropped when the value goes into the date field.
    table->Fields(2).SetAsDateTime(EncodeDate(2024, 12, 25) + 0.75);  // a date keeps whole days
    EXPECT_EQ(table->Fields(2).AsDateTime(), EncodeDate(2024, 12, 25));
    table->Post();
}

// Texts are bytes: GBK and every byte value pass unchanged; a declared size costs nothing
// and cuts nothing.
TEST(QzmFields, BytesTextsAndBlobs) {
    TQzmCustomMemTable table;
    // The cast to int64_t comes before the shift because 1 << 31 does not fit a 32-bit int.
    table.FieldDefs().Add("NAME", ftString, int64_t(1) << 31);
    table.FieldDefs().Add("DATA", ftBlob);
    table.FieldDefs().Add("SHORT", ftString, 2);
    // Read between the definitions and Open, so the difference covers opening the table and adding
    // one row. It must stay under 1 MiB although the NAME column alone declares 2 GiB.
    const size_t heapBefore = mallinfo2().uordblks;
    table.Open();
    AddRow(table, {"\xCD\xBC\xCF\xF1"});
    EXPECT_LT(mallinfo2().uordblks - heapBefore, size_t(1) << 20);

    std::vector<uint8_t> bytes(256);
    // The bytes run from 255 down to 0, so each byte value occurs once, the zero byte included.
    // Handling the data as a zero-terminated string would lose that last byte, which the size of
    // 256 below would reveal.
    for (int i = 0; i < 256; ++i) bytes[size_t(i)] = uint8_t(255 - i);
    table.Edit();
    table.Fields(1).SetAsBytes(bytes);
    table.Fields(2).SetAsString("longer than two");
    table.Post();
    EXPECT_EQ(table.Fields(0).AsString(), "\xCD\xBC\xCF\xF1");
    EXPECT_EQ(table.Fields(1).AsBytes(), bytes);
    EXPECT_EQ(table.Fields(1).AsString().size(), 256u);
    EXPECT_EQ(table.Fields(2).AsString(), "longer than two");
    // A blob can be read as bytes or text, but a numeric read is refused by type whatever the
    // content is.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { (void)table.Fields(1).AsInteger(); }),
              "Cannot access field 'DATA' as type Integer");
}

// Under LC_ALL=pt_BR.UTF-8 the C locale would write "1,5" and "25/12/2024": the texts follow
// the format settings only.
TEST(QzmFields, TextsFollowTheFormatSettingsOnly) {
    test::TFormatSettingsGuard guard;
    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string before the locale is switched.
    const std::string savedLocale = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "pt_BR.UTF-8");
    auto table = MakeTable({{"F", ftFloat}, {"D", ftDate}, {"T", ftDateTime}});
    table->Append();
    // The values go in through typed setters, so no text is parsed here and the format settings
    // matter only when the fields are read.
    table->Fields(0).SetAsFloat(1234.5);
    table->Fields(1).SetAsDateTime(EncodeDate(2024, 12, 25));
    table->Fields(2).SetAsDateTime(EncodeDate(2024, 12, 25) + EncodeTime(13, 5, 9, 0));
    table->Post();

    // The same stored row is read under two settings without being written again, which shows that
    // the text is made at each read and not kept from the time of writing.
    FormatSettings() = TFormatSettings{};
    EXPECT_EQ(table->Fields(0).AsString(), "1234.5");
    EXPECT_EQ(table->Fields(1).AsString(), "12/25/2024");
    EXPECT_EQ(table->Fields(2).AsString(), "12/25/2024 13:05:09");
    FormatSettings() = test::ViewerFormatSettings();
    EXPECT_EQ(table->Fields(0).AsString(), "1234,5");
    EXPECT_EQ(table->Fields(1).AsString(), "25/12/2024");
    EXPECT_EQ(table->Fields(2).AsString(), "25/12/2024 13:05:09");
    table->Edit();
    table->Fields(0).SetAsString("0,25");
    EXPECT_DOUBLE_EQ(table->Fields(0).AsFloat(), 0.25);
    // With a comma as decimal separator, a point is an error and is not quietly taken as another
    // separator. The Cancel below discards the 0,25 written before it.
    EXPECT_THROW(table->Fields(0).SetAsString("0.25"), EConvertError);
    table->Cancel();
    setlocale(LC_ALL, savedLocale.c_str());
}

TEST(QzmFields, LookupFieldsResolvedWhenRead) {
    auto types = MakeTable({{"CODE", ftInteger}, {"LABEL", ftString, 20}}, {{"1", "CT"}, {"2", "MR"}});
    auto images = std::make_unique<TQzmCustomMemTable>();
    images->FieldDefs().Add("UID", ftString, 64);
    images->FieldDefs().Add("TYPECODE", ftString, 4);
    // TYPECODE in this table is matched against CODE in the other, and LABEL is the result. The
    // keys differ in type, text here and integer there, so "2" has to match 2. The table gets a
    // plain pointer and does not own the other one, which is why freeing it is tested at the end.
    images->AddLookupField("TYPENAME", ftString, 20, types.get(), "TYPECODE", "CODE", "LABEL");
    images->Open();
    AddRow(*images, {"1.2.1", "2"});
    AddRow(*images, {"1.2.2", "9"});
    // Code 9 has no row in the other table: the lookup gives an empty text and raises no error.
    EXPECT_EQ(Column(*images, "TYPENAME"), (std::vector<std::string>{"MR", ""}));
    EXPECT_EQ(images->FieldByName("TYPENAME").FieldKind(), fkLookup);

    types->Locate("CODE", {"2"});  // the other table's changes show at the next read
    types->Edit();
    types->FieldByName("LABEL").SetAsString("MRI");
    types->Post();
    // Back to the row with code "2", whose label was read as MR before the change.
    images->First();
    EXPECT_EQ(images->FieldByName("TYPENAME").AsString(), "MRI");
    EXPECT_EQ(types->FieldByName("CODE").AsInteger(), 2);  // its cursor stays

    images->Edit();
    // The row is in edit state here, so the refusal comes from the kind of field and not from the
    // state.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { images->FieldByName("TYPENAME").SetAsString("x"); }),
              "Field TYPENAME is read only");
    images->Cancel();
    types.reset();  // freed while looked up: reads give null
    EXPECT_TRUE(images->FieldByName("TYPENAME").IsNull());
    EXPECT_EQ(images->FieldByName("TYPENAME").LookupDataSet(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Cursor and states

TEST(QzmCursor, MovesBookmarksAndLocate) {
    auto table = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 10}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    EXPECT_EQ(table->RecordCount(), 3);
    EXPECT_TRUE(table->Bof());
    EXPECT_FALSE(table->Eof());
    table->Next();
    table->Next();
    EXPECT_FALSE(table->Eof());
    // Two calls reached row 3 with Eof still false; it becomes true only when a further Next finds
    // no row. Loops that test Eof before each row depend on this to handle the last one.
    table->Next();
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);  // stays on the last row
    table->Prior();
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
    // MoveBy returns the signed number of rows really passed: from row 2 a request for -5 gives
    // -1, and from row 1 a request for 5 gives 2.
    EXPECT_EQ(table->MoveBy(-5), -1);
    EXPECT_TRUE(table->Bof());
    EXPECT_EQ(table->MoveBy(5), 2);
    EXPECT_TRUE(table->Eof());
    table->Last();
    EXPECT_TRUE(table->Eof());

    table->First();
    const TBookmark first = table->GetBookmark();
    EXPECT_TRUE(table->Locate("NAME", {"c"}));
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);
    // "c" and 2 both occur, but in different rows; the listed fields must match within a single
    // row.
    EXPECT_FALSE(table->Locate("NAME;ID", {"c", "2"}));
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 3);  // no match: the cursor stays
    EXPECT_TRUE(table->Locate("ID", {"2"}));             // by value, in the field's type
    table->GotoBookmark(first);
    EXPECT_EQ(table->FieldByName("NAME").AsString(), "a");
    EXPECT_TRUE(table->BookmarkValid(first));
}

TEST(QzmCursor, EditInsertAppendDelete) {
    auto table = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 10}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    EXPECT_EQ(table->State(), dsBrowse);
    table->Locate("ID", {"2"});
    table->Insert();  // before the current row
    EXPECT_EQ(table->State(), dsInsert);
    EXPECT_TRUE(table->FieldByName("ID").IsNull());
    table->FieldByName("ID").SetAsInteger(9);
    table->Post();
    // After Post the cursor stays on the inserted row, not on row 2 that it was placed before.
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 9);
    EXPECT_EQ(Column(*table, "ID"), (std::vector<std::string>{"1", "9", "2", "3"}));

    table->Locate("ID", {"9"});
    table->Edit();
    EXPECT_EQ(table->State(), dsEdit);
    table->FieldByName("NAME").SetAsString("nine");
    EXPECT_EQ(table->FieldByName("NAME").AsString(), "nine");
    // Row 9 was posted without a name, so undoing the edit brings back null.
    table->Cancel();
    EXPECT_TRUE(table->FieldByName("NAME").IsNull());

    table->Edit();
    table->FieldByName("NAME").SetAsString("nine");
    table->Next();  // a written field is posted before the cursor moves
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_TRUE(table->Locate("NAME", {"nine"}));

    // The rows are 1, 9, 2, 3 with the cursor on 9, so the row that follows is 2.
    table->Delete();  // the cursor goes to the next row
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
    table->Last();
    table->Delete();  // the last row: Eof, on the new last row
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 2);
    EXPECT_EQ(table->RecordCount(), 2);

    // The loop that deletes as it goes ends.
    for (table->First(); !table->Eof();) table->Delete();
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Edit(); }), "No current record.");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Delete(); }), "No current record.");

    // The new row was never posted, so Delete drops it and works even though the table has no
    // rows.
    table->Append();
    table->Delete();  // in insert state: cancels
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_TRUE(table->IsEmpty());
    AddRow(*table, {"5", "e"});
    table->EmptyTable();
    EXPECT_TRUE(table->IsEmpty());
    EXPECT_TRUE(table->Eof() && table->Bof());
}

TEST(QzmCursor, ReadOnlyTablesAndFields) {
    auto table = MakeTable({{"ID", ftInteger}}, {{"1"}});
    table->SetReadOnly(true);
    // The refusal must come before any change of state, as the browse state checked after the loop
    // shows.
    for (auto op : {&TQzmCustomMemTable::Edit, &TQzmCustomMemTable::Append, &TQzmCustomMemTable::Insert,
                    &TQzmCustomMemTable::Delete})
        EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { (table.get()->*op)(); }), "Cannot modify a read-only dataset");
    EXPECT_EQ(table->State(), dsBrowse);
    table->SetReadOnly(false);
    // A read-only field does not block Edit on the row; only writing to that field fails.
    table->FieldByName("ID").SetReadOnly(true);
    table->Edit();
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->FieldByName("ID").SetAsInteger(2); }),
              "Field ID is read only");
    table->Cancel();
}

// Unknown names, bad texts, edits in browse state, bookmarks of deleted rows: clear errors.
TEST(QzmCursor, BadInput) {
    auto table = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 10}}, {{"1", "12a"}, {"2", "b"}});
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->FieldByName("NOPE"); }), "Field 'NOPE' not found");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->GetFieldList("ID;NOPE"); }), "Field 'NOPE' not found");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Locate("NOPE", {"1"}); }), "Field 'NOPE' not found");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->SortOn("NOPE", 0); }), "Field 'NOPE' not found");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Fields(2); }), "Out of range (2)");
    // Two fields with one value: the counts must agree.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Locate("ID;NAME", {"1"}); }), "Invalid argument.");
    EXPECT_EQ(test::ErrorOf<EConvertError>([&] { table->FieldByName("NAME").AsInteger(); }),
              "'12a' is not a valid integer value");
    // The key is converted to the field's type before the search, so a text that is no integer
    // raises an error instead of counting as not found.
    EXPECT_EQ(test::ErrorOf<EConvertError>([&] { table->Locate("ID", {"12a"}); }),
              "'12a' is not a valid integer value");

    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->FieldByName("ID").SetAsInteger(3); }),
              "Dataset is not in edit mode.");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Post(); }), "Dataset is not in edit mode.");
    EXPECT_EQ(table->FieldByName("ID").AsInteger(), 1);
    // A value that does not convert writes nothing: no empty row is posted, no edit counts.
    table->Append();
    EXPECT_EQ(test::ErrorOf<EConvertError>([&] { table->FieldByName("ID").SetAsString("12a"); }),
              "'12a' is not a valid integer value");
    EXPECT_FALSE(table->Modified());
    // Moving away from an insert in which nothing was written drops the new row, so the count
    // stays 2. Were the failed write to count as a change, an empty row would be posted here.
    table->First();
    EXPECT_EQ(table->RecordCount(), 2);
    table->Edit();
    // 1e12 does not fit a 32-bit integer; as with the bad text, the failed write leaves the row
    // unmodified.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->FieldByName("ID").SetAsFloat(1e12); }),
              "Out of range (1000000000000)");
    EXPECT_FALSE(table->Modified());
    table->Next();
    EXPECT_EQ(table->State(), dsBrowse);
    table->First();

    // Taken while the row still exists; after the delete it must be reported as invalid and not
    // lead to a neighbouring row.
    const TBookmark gone = table->GetBookmark();
    table->Delete();
    EXPECT_FALSE(table->BookmarkValid(gone));
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->GotoBookmark(gone); }),
              "Bookmark " + IntToStr(gone) + " not found.");
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->GotoBookmark(123456); }), "Bookmark 123456 not found.");

    table->Close();
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->First(); }),
              "Cannot perform this operation on a closed dataset");
}

// A million rows: appended, sorted, found, emptied; no crash and nothing lost.
TEST(QzmCursor, AMillionRows) {
    auto table = MakeTable({{"ID", ftInteger}});
    table->DisableControls();
    for (int i = 0; i < 1000000; ++i) {
        table->Append();
        // 7919 shares no factor with 1000000, so the products modulo 1000000 give each value from
        // 0 to 999999 exactly once, in scattered order. This is why the sorted ends must be 999999
        // and 0. The product reaches about 7.9e9, hence the 64-bit arithmetic.
        table->Fields(0).SetAsInteger(static_cast<int32_t>((int64_t(i) * 7919) % 1000000));
        table->Post();
    }
    table->EnableControls();
    EXPECT_EQ(table->RecordCount(), 1000000);
    table->SortOn("ID", mtcoDescending);
    table->First();
    EXPECT_EQ(table->Fields(0).AsInteger(), 999999);
    EXPECT_TRUE(table->Locate("ID", {"123"}));
    EXPECT_EQ(table->Fields(0).AsInteger(), 123);
    table->Last();
    EXPECT_EQ(table->Fields(0).AsInteger(), 0);
    table->EmptyTable();
    EXPECT_EQ(table->RecordCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Hooks

class TRecordingTable : public TQzmCustomMemTable {
public:
    // Names are added in call order; the link callbacks in the test append to the same list, so
    // hooks and notifications can be compared in one sequence.
    std::vector<std::string> Calls;
    bool CanModify = true;
    bool DiscardEmptyPosts = false;

protected:
    // The name is recorded before the base method runs, so anything the base triggers comes after
    // it in the list. The Internal hooks call the base because it does the actual work; the Do
    // hooks here only record.
    void InternalOpen() override { Calls.push_back("InternalOpen"), TQzmCustomMemTable::InternalOpen(); }
    void DoAfterOpen() override { Calls.push_back("DoAfterOpen"); }
    void DoBeforeClose() override { Calls.push_back("DoBeforeClose"); }
    void DoBeforeInsert() override { Calls.push_back("DoBeforeInsert"); }
    void DoAfterInsert() override { Calls.push_back("DoAfterInsert"); }
    void DoOnNewRecord() override { Calls.push_back("DoOnNewRecord"); }
    void InternalEdit() override { Calls.push_back("InternalEdit"), TQzmCustomMemTable::InternalEdit(); }
    // With the flag set and the first field null, Cancel ends the insert from inside the post, and
    // the base post then runs on a table that has already left the insert state. It must cope with
    // that.
    void InternalPost() override {
        Calls.push_back("InternalPost");
        // As the remote tables do: a row with no value is discarded, then the base post runs.
        if (DiscardEmptyPosts && Fields(0).IsNull()) Cancel();
        TQzmCustomMemTable::InternalPost();
    }
    void DoAfterPost() override { Calls.push_back("DoAfterPost"); }
    void InternalCancel() override { Calls.push_back("InternalCancel"), TQzmCustomMemTable::InternalCancel(); }
    void InternalDelete() override { Calls.push_back("InternalDelete"), TQzmCustomMemTable::InternalDelete(); }
    void DoAfterDelete() override { Calls.push_back("DoAfterDelete"); }
    bool GetCanModify() override {
        Calls.push_back("GetCanModify");
        return CanModify;
    }
};

TEST(QzmHooks, CalledInTheirOrderPerOperation) {
    using Calls = std::vector<std::string>;
    TRecordingTable table;
    TQzmDataSource source(&table);
    TQzmDataLink link;
    // The link is connected before the table opens, so the notification from Open is recorded too.
    link.SetDataSource(&source);
    link.OnMasterChange = [&table](TObject*) { table.Calls.push_back("master-change"); };
    link.OnMasterDisable = [&table](TObject*) { table.Calls.push_back("master-disable"); };
    table.FieldDefs().Add("ID", ftInteger);

    struct Case {
        const char* Operation;
        std::function<void()> Run;
        Calls Expected;
    };
    // The cases share one table and must run in this order, since each starts from the state the
    // previous one left. The row with ID 1 is posted, changed to 2, and finally removed by Delete.
    // Posting an unchanged edit or cancelling an edit sends no master-change, while cancelling an
    // insert does, because the current row changes.
    const Case cases[] = {
        {"Open", [&] { table.Open(); }, {"InternalOpen", "DoAfterOpen", "master-change"}},
        {"Append",
         [&] { table.Append(); },
         {"GetCanModify", "DoBeforeInsert", "DoOnNewRecord", "DoAfterInsert", "master-change"}},
        {"Post insert",
         [&] {
             table.Fields(0).SetAsInteger(1);
             table.Post();
         },
         {"InternalPost", "DoAfterPost", "master-change"}},
        {"Edit", [&] { table.Edit(); }, {"GetCanModify", "InternalEdit"}},
        {"Post unchanged edit", [&] { table.Post(); }, {"InternalPost", "DoAfterPost"}},
        {"Cancel edit",
         [&] {
             table.Edit();
             table.Cancel();
         },
         {"GetCanModify", "InternalEdit", "InternalCancel"}},
        {"Insert over a pending edit",
         [&] {
             // Insert asks for permission first, then posts the pending edit with its own
             // notification, and only then starts the new row. The first GetCanModify belongs to
             // Edit, the second to Insert.
             table.Edit();
             table.Fields(0).SetAsInteger(2);
             table.Insert();
         },
         {"GetCanModify", "InternalEdit", "GetCanModify", "InternalPost", "DoAfterPost", "master-change",
          "DoBeforeInsert", "DoOnNewRecord", "DoAfterInsert", "master-change"}},
        {"Cancel insert", [&] { table.Cancel(); }, {"InternalCancel", "master-change"}},
        {"Discarded post",
         [&] {
             // Nothing is written after Append, so the first field is null and the post turns into
             // a cancel. Its master-change comes from that cancel; DoAfterPost still follows,
             // without a second notification.
             table.DiscardEmptyPosts = true;
             table.Append();
             table.Post();
             table.DiscardEmptyPosts = false;
         },
         {"GetCanModify", "DoBeforeInsert", "DoOnNewRecord", "DoAfterInsert", "master-change", "InternalPost",
          "InternalCancel", "master-change", "DoAfterPost"}},
        {"Delete", [&] { table.Delete(); }, {"GetCanModify", "InternalDelete", "DoAfterDelete", "master-change"}},
        {"Refused edit",
         [&] {
             // Permission is asked before DoBeforeInsert, so a refusal leaves a single entry and
             // no half-started insert. The flag is set back for the cases that follow.
             table.CanModify = false;
             EXPECT_THROW(table.Append(), EDatabaseError);
             table.CanModify = true;
         },
         {"GetCanModify"}},
        {"Close", [&] { table.Close(); }, {"DoBeforeClose", "master-disable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Operation);
        // Emptied before each run, so the comparison covers just the calls of that operation.
        table.Calls.clear();
        c.Run();
        EXPECT_EQ(table.Calls, c.Expected);
    }
    EXPECT_EQ(table.RecordCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Row cursor

TEST(QzmRowCursor, FirstNextEndAndFieldsByName) {
    test::TFormatSettingsGuard guard;
    FormatSettings() = test::ViewerFormatSettings();
    // The settings put the day first, so 07/03/2005 is 7 March; read month first it would be 3
    // July and fail the check below.
    auto table = MakeTable({{"SERIESUID", ftString, 64}, {"IMGNO", ftInteger}, {"IMAGEDATE", ftDate}},
                           {{"1.2.3", "1", "07/03/2005"}, {"1.2.4", "2", ""}});
    // From here the table is used only through the TRowCursor interface, as by code that knows
    // nothing of the table class.
    TRowCursor& rows = *table;
    rows.First();
    ASSERT_FALSE(rows.Eof());
    EXPECT_TRUE(rows.HasField("imgno"));
    EXPECT_FALSE(rows.HasField("STUDIESDATE"));
    EXPECT_EQ(rows.AsString("SERIESUID"), "1.2.3");
    EXPECT_EQ(rows.AsInteger("IMGNO"), 1);
    EXPECT_EQ(rows.AsDateTime("IMAGEDATE"), EncodeDate(2005, 3, 7));
    rows.Next();
    ASSERT_FALSE(rows.Eof());
    EXPECT_EQ(rows.AsInteger("IMGNO"), 2);
    // The second row has no date, and the null reads as 0.0 through this interface too.
    EXPECT_EQ(rows.AsDateTime("IMAGEDATE"), 0.0);
    rows.Next();
    EXPECT_TRUE(rows.Eof());
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { rows.AsString("NOPE"); }), "Field 'NOPE' not found");

    auto empty = MakeTable({{"A", ftString, 1}});
    TRowCursor& none = *empty;
    // On a table without rows First raises no error and Eof is true at once, so a reading loop
    // runs zero times.
    none.First();
    EXPECT_TRUE(none.Eof());
}

} // namespace
} // namespace vistrel
