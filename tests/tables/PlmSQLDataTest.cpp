/*
 * Builds definition trees by hand and checks how they are searched, listed, written as text and
 * taken apart. A node has a parent that holds it and, apart from that, an owner it merely refers
 * to: a detail table is stored in the model's table group but owned by the field group that
 * declares it. Lookups of fields, profiles and states climb through owners, so the fixtures set
 * both links on purpose. The later tests write a model holding many clauses and compare it with a
 * stored listing, then free nodes in many orders to see that owners fall back and links become
 * null.
 */
#include "dicom/tables/PlmSQLData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dicom/tables/GbkTexts.h"
#include "dicom/tables/PlmSQLScanner.h"
#include "platform/runtime/Exceptions.h"
#include "tests/tables/GbkTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Makes a node and hands it to the parent, which frees it from then on. The owner is passed apart
// from the parent because the two often differ. Returns the stored node, or nullptr when the
// parent refuses the name as a duplicate, so a call chained with an arrow needs a name that is new
// to that parent.
template <class T>
T* AddTo(TPlmCollect& parent, TPlmCollect* owner, const std::string& name) {
    return parent.Add(std::make_unique<T>(owner, name));
}

// The parent serves as owner too, which suits nodes nested inside a table. Tables, relations and
// profiles go through AddTo instead, since their owner has to be named separately.
TPlmFieldGroup* AddGroup(TPlmCollect& parent, const std::string& name) {
    return AddTo<TPlmFieldGroup>(parent, &parent, name);
}

// A field is the same node type as a group and differs by IsField, so a group and a field can be
// siblings under one parent. The size stays text because it may hold a precision as well, such as
// 15,2.
TPlmFieldGroup* AddField(TPlmCollect& parent, const std::string& name, TFieldType type = ftString,
                         const std::string& size = "") {
    auto* field = AddTo<TPlmFieldGroup>(parent, &parent, name);
    field->IsField = true;
    field->DataType = type;
    field->SizeText = size;
    return field;
}

// Reads the children by index and never calls Find, so it shows the current order without causing
// the sort that a Find brings.
std::vector<std::string> NamesOf(const TPlmCollect& node) {
    std::vector<std::string> names;
    for (int i = 0; i < node.Count(); ++i) names.push_back(node.Items(i)->Name);
    return names;
}

// Oracle: std::sort of the names by unsigned byte.
TEST(PlmCollect, FindAfterAdditionsInAnyOrder) {
    // Chosen to trip a careless comparison: pairs that differ in case, names that begin other
    // names (A, AB, A.B and TABLE, TABLES), and GBK bytes above 0x7F, which are negative where
    // char is signed.
    std::vector<std::string> names = {"A", "B", "a", "b", "AB", "A.B", "_X", "Z9", "TABLE", "TABLES", "\xB0\xA1",
                                      GbkTableGroupName, GbkTaskGroupName, GbkImageIndexTable, "\x81", "\xFE\xFE"};
    // The seed is fixed so that a failing order comes back on the next run with the same standard
    // library.
    std::mt19937 random(52);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(names.begin(), names.end(), random);
        TPlmCollect root(nullptr, "root");
        std::vector<TPlmCollect*> added;
        for (const auto& name : names) added.push_back(AddTo<TPlmCollect>(root, &root, name));
        EXPECT_TRUE(root.Unsorted());
        EXPECT_EQ(NamesOf(root), names);  // insertion order until a find
        // The first Find of this loop sorts the children and the others search the sorted list.
        // The pointers kept in added must still match, so sorting may move the children about in
        // the list but must not replace the nodes.
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_NE(added[i], nullptr);
            EXPECT_EQ(added[i]->Parent(), &root);
            EXPECT_EQ(root.Find(names[i]), added[i]) << names[i];
        }
        EXPECT_FALSE(root.Unsorted());
        auto sorted = names;
        // Compares as unsigned char explicitly, so the expected order does not hang on the sign of
        // char. The byte 0x81 counts as 129 and comes after Z (90) and the underscore (95); as a
        // signed value it would be -127 and come first.
        std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        });
        EXPECT_EQ(NamesOf(root), sorted);
        // Near misses: other case, a present name with a blank added, the first byte alone of a
        // two-byte name, and the empty name, which was not added here. A search that stopped at
        // the shorter length would wrongly match some of them.
        for (const char* missing : {"table", "Table", "tables", "ab", "z9", "_x", "", "A ", "\xB0"})
            EXPECT_EQ(root.Find(missing), nullptr) << missing;

        // A second child of a name already there is refused: the first stays, the list as it was.
        const auto before = NamesOf(root);
        // The list is sorted at this point. The refused addition must leave it marked as sorted,
        // for nothing was put in, and the name must still lead to the first node.
        TPlmCollect* first = root.Find("TABLE");
        EXPECT_EQ(AddTo<TPlmCollect>(root, &root, "TABLE"), nullptr);
        EXPECT_FALSE(root.Unsorted());
        EXPECT_EQ(NamesOf(root), before);
        EXPECT_EQ(root.Find("TABLE"), first);
        // A later addition is found too, and sorts in.
        TPlmCollect* late = AddTo<TPlmCollect>(root, &root, "M");
        // An accepted addition goes to the unsorted state again, and the next Find has to sort
        // before it searches. A search that skipped the sort could miss M, which belongs in the
        // middle of the list.
        EXPECT_TRUE(root.Unsorted());
        EXPECT_EQ(root.Find("M"), late);
    }
}

TEST(PlmCollect, BadNamesAndIndexes) {
    TPlmCollect root(nullptr, "root");
    // The lengths are given because a literal with a zero byte would otherwise end at the a. The
    // two names differ only after the zero, so a comparison of C strings would take the second for
    // a duplicate. The large name has 65536 characters, a length that would wrap to 0 in 16 bits
    // and clash with the empty name.
    const std::string nul("a\0b", 3), nul2("a\0c", 3), big(65536, 'N');
    TPlmCollect* empty = AddTo<TPlmCollect>(root, &root, "");
    TPlmCollect* withNul = AddTo<TPlmCollect>(root, &root, nul);
    TPlmCollect* withNul2 = AddTo<TPlmCollect>(root, &root, nul2);
    TPlmCollect* large = AddTo<TPlmCollect>(root, &root, big);
    // The empty name is a name like any other for a node, so its second use is refused. A null
    // pointer is turned down in the same way, by returning nullptr and not by throwing. Neither
    // call adds to the count of 4 below.
    EXPECT_EQ(AddTo<TPlmCollect>(root, &root, ""), nullptr);
    EXPECT_EQ(root.Add(std::unique_ptr<TPlmCollect>()), nullptr);
    EXPECT_EQ(root.Find(""), empty);
    EXPECT_EQ(root.Find(nul), withNul);
    EXPECT_EQ(root.Find(nul2), withNul2);
    EXPECT_EQ(root.Find("a"), nullptr);
    EXPECT_EQ(root.Find(big), large);
    EXPECT_EQ(root.Find(big + "N"), nullptr);
    EXPECT_EQ(root.Count(), 4);
    // With four children the valid indexes are 0 to 3, so 4 is the first one past the end. The
    // error text carries the index that was asked for.
    for (int index : {-1, 4, 1 << 30}) EXPECT_THROW(root.Items(index), EListError) << index;
    EXPECT_EQ(test::ErrorOf([&] { root.Items(4); }), "List index out of bounds (4)");

    TPlmTable table(nullptr, "T");
    // On a table without groups an index throws while a lookup by name returns nullptr: a missing
    // name is an ordinary answer, a bad index is an error of the caller.
    EXPECT_THROW(table.Fields(0), EListError);
    EXPECT_EQ(table.FieldByName(""), nullptr);
    AddField(*AddGroup(table, "G"), "F");
    EXPECT_EQ(table.FieldByName(""), nullptr);  // an empty ByName is no name
}

TEST(PlmCollect, TenThousandChildren) {
    TPlmCollect root(nullptr, "root");
    // Added from the highest number down, so insertion order is nowhere near the sorted order.
    for (int i = 9999; i >= 0; --i) ASSERT_NE(AddTo<TPlmCollect>(root, &root, "N" + std::to_string(i)), nullptr);
    EXPECT_EQ(root.Count(), 10000);
    for (int i = 0; i < 10000; i += 7) ASSERT_NE(root.Find("N" + std::to_string(i)), nullptr);
    // The order is by bytes, not by number, so N10 stands between N1 and N2. These indexes hold
    // because the Find calls above have already sorted the list.
    EXPECT_EQ(root.Items(0)->Name, "N0");
    EXPECT_EQ(root.Items(1)->Name, "N1");
    EXPECT_EQ(root.Items(2)->Name, "N10");
    // Each name is followed by CR LF, so the first three take 4 + 4 + 5 = 13 characters.
    EXPECT_EQ(root.NamesText().substr(0, 13), "N0\r\nN1\r\nN10\r\n");
    root.Clear();
    EXPECT_EQ(root.Count(), 0);
    EXPECT_EQ(root.Find("N1"), nullptr);
}

// Oracle: the dialect table of the type names, written out here.
TEST(PlmFieldGroup, TypeNameInEveryDialect) {
    struct TRow {
        TFieldType type;
        const char* d0;     // dialect 0 (and 5, 6, 7, above 9)
        const char* d134;   // 1, 3, 4
        const char* d2;     // 2
        const char* d89;    // 8, 9
    };
    const TRow rows[] = {
        {ftString, "CHAR", "CHAR", "CHAR", "CHAR"},
        {ftSmallint, "INTEGER", "INTEGER", "NUMBER(10)", "INTEGER"},
        {ftInteger, "INTEGER", "INTEGER", "NUMBER(10)", "INTEGER"},
        {ftWord, "INTEGER", "INTEGER", "NUMBER(10)", "INTEGER"},
        {ftAutoInc, "INTEGER", "INTEGER", "NUMBER(10)", "INTEGER"},
        {ftBoolean, "BOOLEAN", "BOOLEAN", "BOOLEAN", "BOOLEAN"},
        {ftFloat, "DECIMAL", "DECIMAL", "NUMBER(15,2)", "DECIMAL"},
        {ftCurrency, "DECIMAL", "DECIMAL", "NUMBER(15,2)", "DECIMAL"},
        {ftDate, "DATE", "DATETIME", "DATE", "DATE"},
        {ftTime, "TIME", "DATETIME", "DATE", "TIME"},
        {ftDateTime, "TIMESTAMP", "DATETIME", "DATE", "TIMESTAMP"},
        {ftBytes, "BYTES", "BYTE", "BYTE", "BYTE"},
        {ftBlob, "BLOB", "IMAGE", "BLOB", "BLOB(65535,0)"},
        {ftMemo, "MEMO", "TEXT", "VARCHAR(2048)", "BLOB(65535,1)"},
    };
    TPlmFieldGroup field(nullptr, "F");
    field.IsField = true;
    EXPECT_EQ(field.DataType, static_cast<TFieldType>(-1));
    for (const auto& row : rows) {
        // Runs one step past both ends, from -1 to 10, because dialects outside the known range
        // must get the names of dialect 0.
        for (int dialect = -1; dialect <= 10; ++dialect) {
            const char* name = dialect == 1 || dialect == 3 || dialect == 4 ? row.d134
                               : dialect == 2                                ? row.d2
                               : dialect == 8 || dialect == 9                ? row.d89
                                                                             : row.d0;
            // A size is written only while the dialect keeps the name of dialect 0, as a replaced
            // name may carry its own size. For ftFloat with size 15,2 dialect 0 gives DECIMAL(
            // 15,2 ), while dialect 2 gives NUMBER(15,2) with nothing after it. Blob and memo drop
            // the size in every dialect.
            const bool differs = std::string(name) != row.d0;
            const bool sized = row.type != ftBlob && row.type != ftMemo && !differs;
            field.DataType = row.type;
            for (const char* size : {"", "20", "15,2"}) {
                SCOPED_TRACE(std::string(row.d0) + " dialect " + std::to_string(dialect) + " size " + size);
                field.SizeText = size;
                const std::string expected = std::string(name) + (*size && sized ? std::string("( ") + size + " )" : "");
                EXPECT_EQ(field.TypeName(dialect), expected);
            }
        }
    }
    // Other types: the platform's name, and the size after it.
    for (TFieldType other : {ftLargeint, ftFixedChar, ftWideString, ftBCD, ftTimeStamp, ftFmtMemo, ftUnknown}) {
        field.DataType = other;
        field.SizeText = "";
        for (int dialect = 0; dialect <= 10; ++dialect) EXPECT_EQ(field.TypeName(dialect), FieldTypeName(other));
        field.SizeText = "8";
        EXPECT_EQ(field.TypeName(2), std::string(FieldTypeName(other)) + "( 8 )");
    }
    // The value a new field starts with lies outside the enumeration. It takes the same fallback
    // as the types without a row in the table.
    field.DataType = static_cast<TFieldType>(-1);
    field.SizeText = "";
    EXPECT_EQ(field.TypeName(0), FieldTypeName(static_cast<TFieldType>(-1)));
    // The documented own two cases.
    field.DataType = ftString;
    field.SizeText = "20";
    EXPECT_EQ(field.TypeName(0), "CHAR( 20 )");
    field.DataType = ftBlob;
    // SizeText still holds 20 from the step before, so this also shows that a blob leaves the size
    // out.
    EXPECT_EQ(field.TypeName(0), "BLOB");
}

// A table with profiles doctor and nurse, a report and a DETAIL group with its relation.
struct TProfileFixture {
    TPlmSQLData model;
    TPlmTable* table = nullptr;
    TPlmReport* report = nullptr;
    TPlmDetailTable* relation = nullptr;

    // Sets up two different owner chains. The report's owner is the report list, whose owner is
    // table T, so the profiles of T are two steps up. The relation is stored in T as well, but it
    // is owned by table DT, whose owner is group D, so two steps up there is a group without
    // profiles.
    TProfileFixture() {
        table = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "T");
        AddTo<TPlmProfile>(*table->Profiles, table->Profiles.get(), "doctor");
        AddTo<TPlmProfile>(*table->Profiles, table->Profiles.get(), "nurse")->Value = 2;
        report = AddTo<TPlmReport>(*table->Reports, table->Reports.get(), "R");
        auto* group = AddGroup(*table, "D");
        auto* detail = AddTo<TPlmTable>(*model.Tables, group, "DT");
        relation = AddTo<TPlmDetailTable>(*table->DetailRelations, detail, "DT");
    }
};

TEST(PlmProfileListRelate, ProfileListTextAndAddProfile) {
    // ALL in any case counts as the whole list only in first place, where the names after it are
    // dropped. In second place it is written like a plain name, and alla shows that the entire
    // word is compared. An empty list also means ALL.
    const struct {
        std::vector<std::string> profiles;
        const char* text;
    } lists[] = {
        {{}, "ALL"},
        {{"all", "a"}, "ALL"},
        {{"All"}, "ALL"},
        {{"ALL"}, "ALL"},
        {{"a", "b"}, "( a,b )"},
        {{"a", "ALL"}, "( a,ALL )"},
        {{"alla"}, "( alla )"},
    };
    for (const auto& c : lists) {
        TPlmReport report(nullptr, "R");
        report.Profiles = c.profiles;
        EXPECT_EQ(report.ProfileListText(), c.text);
    }

    TProfileFixture f;
    f.report->AddProfile("doctor");
    f.report->AddProfile("Doctor");  // profile names are exact
    f.report->AddProfile("surgeon");  // not declared
    f.report->AddProfile("nurse");
    EXPECT_EQ(f.report->Profiles, (std::vector<std::string>{"doctor", "nurse"}));
    EXPECT_EQ(f.report->ProfileListText(), "( doctor,nurse )");
    // The table's own check is exact in case, which is why AddProfile dropped Doctor above.
    EXPECT_TRUE(f.table->HasProfile("nurse"));
    EXPECT_FALSE(f.table->HasProfile("NURSE"));
    // A DETAIL relation's owner's owner is the DETAIL group, not a table.
    f.relation->AddProfile("doctor");
    EXPECT_TRUE(f.relation->Profiles.empty());
    // Without owners.
    TPlmQuery lone(nullptr, "Q");
    // With no owner there is no table to ask, so the name is dropped silently instead of raising
    // an error.
    lone.AddProfile("doctor");
    EXPECT_TRUE(lone.Profiles.empty());
}

TEST(PlmTableUserProfileState, KeepsAllAndTheTablesStates) {
    TPlmTable table(nullptr, "T");
    table.States = std::make_unique<TPlmStateGroup>(&table, "STATUS");
    AddTo<TPlmState>(*table.States, table.States.get(), "Open");
    auto* user = AddTo<TPlmTableUser>(*table.UserGroups, table.UserGroups.get(), "dev");
    auto* item = AddTo<TPlmTableUserProfileState>(*user, user, "doctor");
    // Names are kept in the order given. A declared state must match exactly, so open is dropped
    // while Open stays. ALL passes in any case and keeps its spelling, which is why both ALL and
    // all end up in the list.
    for (const char* name : {"Open", "open", "Closed", "ALL", "all", ""}) item->AddState(name);
    EXPECT_EQ(item->States, (std::vector<std::string>{"Open", "ALL", "all"}));
    // Without a STATE FIELD only ALL is kept.
    TPlmTable bare(nullptr, "B");
    auto* user2 = AddTo<TPlmTableUser>(*bare.UserGroups, bare.UserGroups.get(), "dev");
    auto* item2 = AddTo<TPlmTableUserProfileState>(*user2, user2, "ALL");
    item2->AddState("Open");
    item2->AddState("ALL");
    EXPECT_EQ(item2->States, (std::vector<std::string>{"ALL"}));
}

// A master table M: group MAIN (fields ID, NAME, nested group ADDR with CITY, and a
// "主表主健" group holding MK), group ITEMS with a DETAIL (fields LINE, QTY and nested
// PRICE) whose detail table is DT, and DT's own group EXTRA (NOTE).
struct TMasterFixture {
    TPlmSQLData model;
    TPlmTable* master = nullptr;
    TPlmTable* detail = nullptr;
    TPlmFieldGroup* items = nullptr;

    // Nearly every group gets a field with a default or a sort order, so a group wrongly visited
    // or wrongly skipped shows up in the texts the test compares.
    TMasterFixture() {
        master = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "M");
        auto* main = AddGroup(*master, "MAIN");
        auto* id = AddField(*main, "ID", ftInteger);
        id->DefaultText = "0";
        id->SortOrder = "ASC";
        auto* name = AddField(*main, "NAME", ftString, "40");
        name->ByName = "FULLNAME";
        name->TreeField = true;
        auto* addr = AddGroup(*main, "ADDR");
        auto* city = AddField(*addr, "CITY");
        city->DefaultText = "Recife";
        city->SortOrder = "DESC";
        city->TreeField = true;
        // Fields of the group with this name are found by name, yet their defaults and sort orders
        // stay out of the table's texts. MK has both set, so that it would be seen if it slipped
        // in.
        auto* keys = AddGroup(*master, GbkMasterKeyGroup);
        auto* mk = AddField(*keys, "MK");
        mk->DefaultText = "k";
        mk->SortOrder = "ASC";
        items = AddGroup(*master, "ITEMS");
        items->IsDetail = true;
        items->DetailName = "DT";
        auto* line = AddField(*items, "LINE", ftInteger);
        line->DefaultText = "1";
        line->SortOrder = "ASCENDING";
        AddField(*items, "QTY", ftFloat)->TreeField = true;
        auto* priced = AddGroup(*items, "PRICED");
        AddField(*priced, "PRICE", ftCurrency)->DefaultText = "0.00";
        // Stored beside the master in the table group but owned by ITEMS. Through that owner the
        // detail table reaches LINE, QTY and PRICE, which are declared in the master's text and
        // not in its own groups.
        detail = AddTo<TPlmTable>(*model.Tables, items, "DT");
        detail->Kind = 1;
        items->LinkedTable = detail;
        auto* extra = AddGroup(*detail, "EXTRA");
        auto* note = AddField(*extra, "NOTE", ftMemo);
        note->DefaultText = "-";
        note->SortOrder = "DESC";
        // Fields under a detail group belong to another table, so the search stops here even
        // inside a detail table. HIDDEN must be neither found nor listed among the defaults.
        auto* hidden = AddGroup(*extra, "SUB");  // a detail group inside the detail table
        hidden->IsDetail = true;
        AddField(*hidden, "HIDDEN")->DefaultText = "h";
    }
};

TEST(PlmTable, FieldsOfAMasterAndItsDetail) {
    TMasterFixture f;
    const struct {
        TPlmTable* table;
        const char* name;
        const char* found;  // its Name, or nullptr
    } lookups[] = {
        {f.master, "ID", "ID"},        {f.master, "NAME", "NAME"},   {f.master, "FULLNAME", "NAME"},
        {f.master, "CITY", "CITY"},    {f.master, "MK", "MK"},       {f.master, "LINE", nullptr},
        {f.master, "PRICE", nullptr},  {f.master, "NOTE", nullptr},  {f.master, "id", nullptr},
        {f.master, "MAIN", nullptr},   {f.master, "ADDR", nullptr},  {f.detail, "LINE", "LINE"},
        {f.detail, "QTY", "QTY"},      {f.detail, "PRICE", "PRICE"}, {f.detail, "NOTE", "NOTE"},
        {f.detail, "HIDDEN", nullptr}, {f.detail, "ID", nullptr},    {f.detail, "PRICED", nullptr},
    };
    // The master never answers for fields of its ITEMS group, while the detail table does. Names
    // of groups, such as MAIN or PRICED, are no fields, and a ByName leads to the same node as the
    // real name.
    for (const auto& c : lookups) {
        SCOPED_TRACE(c.table->Name + "." + c.name);
        TPlmFieldGroup* field = c.table->FieldByName(c.name);
        if (c.found) {
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->Name, c.found);
        } else {
            EXPECT_EQ(field, nullptr);
        }
    }
    // FindField of a group: its members, never into a detail group; a field by its names.
    auto* main = f.master->Fields(0);
    // The group at index 0 is MAIN because it was added first and the master's groups have not
    // been sorted; a sort by name would put ITEMS in front.
    EXPECT_EQ(main->FindField("CITY")->Name, "CITY");
    EXPECT_EQ(main->FindField("FULLNAME")->Name, "NAME");
    // Asked directly, a detail group still gives nothing. Its fields are reached through
    // FieldByName of the detail table.
    EXPECT_EQ(f.items->FindField("LINE"), nullptr);
    EXPECT_EQ(main->FindField("NAME")->FindField("FULLNAME")->Name, "NAME");
    EXPECT_EQ(main->FindField("NAME")->FindField("ID"), nullptr);

    // MK is left out because of its group and LINE because it belongs to the detail. The sort text
    // names the fields without their direction, so CITY looks like ID although it is DESC. The
    // tree text uses Name and not ByName, hence NAME and not FULLNAME. The last entry has no
    // separator after it.
    EXPECT_EQ(f.master->DefaultsText(), "ID=0\r\nCITY=Recife");
    EXPECT_EQ(f.master->SortFieldsText(), "ID,CITY");
    EXPECT_EQ(f.master->TreeFieldsText(), "NAME\r\nCITY");
    // The fields of the owning group come first, nested PRICED included, and the detail table's
    // own groups follow.
    EXPECT_EQ(f.detail->DefaultsText(), "LINE=1\r\nPRICE=0.00\r\nNOTE=-");
    EXPECT_EQ(f.detail->SortFieldsText(), "LINE,NOTE");
    EXPECT_EQ(f.detail->TreeFieldsText(), "QTY");

    // An inline lookup table owned by a single field: that field first.
    auto* lookupField = f.master->Fields(0)->FindField("ID");
    auto* inline0 = AddTo<TPlmTable>(*f.model.Tables, lookupField, "L");
    inline0->Kind = 0;
    AddField(*AddGroup(*inline0, "G"), "CODE")->DefaultText = "c";
    // The answer is the owning field itself, not a copy, so a change made through it is a change
    // to the master's field.
    EXPECT_EQ(inline0->FieldByName("ID"), lookupField);
    EXPECT_EQ(inline0->FieldByName("CODE")->Name, "CODE");
    EXPECT_EQ(inline0->DefaultsText(), "ID=0\r\nCODE=c");
    // With argument 1 the text holds tables of Kind 0 by bare name. With 0 it holds those of Kind
    // 2 as group and name, where an empty group name leaves just the comma before M. DT, of Kind
    // 1, is in neither text.
    EXPECT_EQ(f.model.Tables->NamesText(1), "L");
    EXPECT_EQ(f.model.Tables->NamesText(0), ",M");
}

TEST(PlmTable, ProfileTextsAndPrimaryKey) {
    TPlmFieldGroup field(nullptr, "F");
    field.AddProfileText("DEFAULT", "doctor", "x");
    field.AddProfileText("PROMPT", "doctor", "Nome");
    // A second text for the same clause and profile does not replace the first: reading gives x.
    // The same profile under PROMPT is a separate entry, and a pair that was never added reads as
    // an empty text.
    field.AddProfileText("DEFAULT", "doctor", "second");
    EXPECT_EQ(field.ProfileText("DEFAULT", "doctor"), "x");
    EXPECT_EQ(field.ProfileText("PROMPT", "doctor"), "Nome");
    EXPECT_EQ(field.ProfileText("HINT", "doctor"), "");
    EXPECT_EQ(field.ProfileText("DEFAULT", "Doctor"), "");
    TPlmTable table(nullptr, "T");
    table.AddPrimaryKey("A");
    table.AddPrimaryKey("B");
    EXPECT_EQ(table.PrimaryKey, (std::vector<std::string>{"A", "B"}));
}

TEST(PlmSQLData, GroupsNamesAndDefaults) {
    TPlmSQLData model;
    EXPECT_EQ(model.Tables->Name, GbkTableGroupName);
    // The names are held as GBK bytes, so they are converted before being compared with the UTF-8
    // literals here.
    EXPECT_EQ(test::Cp936ToUtf8(model.Tables->Name), "数据表");
    EXPECT_EQ(test::Cp936ToUtf8(model.Tasks->Name), "任务");
    EXPECT_EQ(model.Views->Name, "VIEW");

    TPlmTable table(nullptr, "T");
    EXPECT_EQ(table.Kind, 2);
    EXPECT_EQ(table.ReadOnlyAfter, 999);
    EXPECT_EQ(table.Fetch, 0);
    // States is null until a state field is given, so code that reads it has to check first. The
    // lists of reports and detail relations exist from construction and are merely empty.
    EXPECT_EQ(table.States, nullptr);
    EXPECT_EQ(table.DetailRelations->Name, "");
    EXPECT_EQ(table.Reports->Owner.get(), &table);
    TPlmState state(nullptr, "S");
    EXPECT_EQ(state.Value, 1);
    EXPECT_TRUE(state.FieldsReadOnly);
    EXPECT_TRUE(state.FunctionsDisabled);
    EXPECT_EQ(state.ForKind, 2);
    EXPECT_EQ(TPlmProfile(nullptr, "P").Value, 1);
    TPlmFieldGroup field(nullptr, "F");
    EXPECT_TRUE(field.Nullable);
    EXPECT_EQ(field.WidthInGrid, -1);
    EXPECT_EQ(field.WidthInDialog, -1);
    EXPECT_EQ(field.WidthInMaster, -1);
    EXPECT_EQ(TPlmView(nullptr, "V").Fetch, 0);
    EXPECT_EQ(TPlmProgram(nullptr, "P").ImageIndex, 0);

    // A repeated name is ignored and the first order stays. Dev is a different name from dev.
    for (const char* name : {"dev", "ops", "dev", "Dev"}) model.AddUserGroup(name);
    EXPECT_EQ(model.UserGroups, (std::vector<std::string>{"dev", "ops", "Dev"}));

    auto* t1 = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "B");
    t1->GroupName = "G1";
    AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "A")->GroupName = "G2";
    AddTo<TPlmTable>(*model.Tables, t1, "LK")->Kind = 0;
    AddTo<TPlmTable>(*model.Tables, t1, "DT")->Kind = 1;
    // B comes before A since nothing has called Find on the tables yet. LK and DT are stored in
    // the same list but have other kinds, so they are missing here.
    EXPECT_EQ(model.Tables->NamesText(0), "G1,B\r\nG2,A");
    EXPECT_EQ(model.Tables->NamesText(1), "LK");
    // Tasks and views work without an owner: listing and finding go through the group that holds
    // them.
    AddTo<TPlmTask>(*model.Tasks, nullptr, "K")->GroupName = "TG";
    AddTo<TPlmView>(*model.Views, nullptr, "V")->GroupName = "VG";
    EXPECT_EQ(model.Tasks->NamesText(), "TG,K");
    EXPECT_EQ(model.Views->NamesText(), "VG,V");
    EXPECT_EQ(model.Tasks->FindTask("K")->GroupName, "TG");
    EXPECT_EQ(model.Views->FindView("V")->GroupName, "VG");
    EXPECT_EQ(model.Tables->FindTable("K"), nullptr);

    // Empties the groups but keeps the group nodes, so the counts below can still be read from
    // them.
    model.Clear();
    EXPECT_EQ(model.Tables->Count(), 0);
    EXPECT_EQ(model.Tasks->Count(), 0);
    EXPECT_EQ(model.Views->Count(), 0);
    EXPECT_TRUE(model.UserGroups.empty());
}

TEST(PlmSQLData, ReplaceAll) {
    const struct {
        // The search goes from left to right without overlap, so aaa with aa replaced by b gives
        // ba. Inserted text is not searched again, or replacing a by aa would never end. An empty
        // pattern leaves the text as it is.
        const char *text, *pattern, *replacement, *result;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"}, {"aaaa", "aa", "b", "bb"},   {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},      {"", "a", "b", ""},           {"abc", "abcd", "x", "abc"},
        {"abab", "ab", "", ""},       {"xax", "a", "aa", "xaax"},   {":A:B", ":", "::", "::A::B"},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.result) << c.text;
    EXPECT_EQ(ReplaceAll(std::string("a\0b", 3), std::string("\0", 1), "-"), "a-b");
}

// A model holding every clause the writer knows.
void BuildFullModel(TPlmSQLData& model) {
    auto* t = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "PATIENT");
    t->GroupName = "CLINIC";
    t->FileName = "PATIENTS";
    t->AutoCreate = t->MultiDatabase = t->NeedLock = true;
    t->OwnerName = "ADMIN";
    t->Database = "PACS";
    t->Fetch = 500;
    t->UserField = "OPERATOR";
    // The states and profiles have to be in place before AddState and AddProfile are called
    // further down, since those drop names the table has not declared. A changed order would
    // quietly thin out the written text.
    t->States = std::make_unique<TPlmStateGroup>(t, "STATUS");
    auto* open = AddTo<TPlmState>(*t->States, t->States.get(), "Open");
    open->Value = 1;
    open->Fields = {"ALL"};
    open->Color = "clGreen";
    auto* closed = AddTo<TPlmState>(*t->States, t->States.get(), "Closed");
    closed->Value = 2;
    closed->FieldsReadOnly = false;
    closed->Fields = {"NAME", "SEX"};
    closed->FunctionsDisabled = false;
    closed->Functions = {"Print", "Mail"};
    closed->Color = "clRed";
    closed->ForKind = 0;
    closed->ForField = "OPERATOR";
    closed->OrderField = "NAME";
    closed->ClassText = "x > 1";
    t->ProfileField = "ROLE";
    AddTo<TPlmProfile>(*t->Profiles, t->Profiles.get(), "doctor");
    AddTo<TPlmProfile>(*t->Profiles, t->Profiles.get(), "nurse")->Value = 2;
    // A user group with a GBK name takes multi-byte text through the writer in a place where a
    // user types the name.
    auto* dev = AddTo<TPlmTableUser>(*t->UserGroups, t->UserGroups.get(), GbkTaskGroupName);
    AddTo<TPlmTableUserProfileState>(*dev, dev, "ALL");
    auto* doc = AddTo<TPlmTableUserProfileState>(*dev, dev, "doctor");
    doc->AddState("Open");
    doc->AddState("Closed");
    auto* r1 = AddTo<TPlmReport>(*t->Reports, t->Reports.get(), "Summary");
    r1->AddProfile("doctor");
    // No profile is added, so its profile list reads ALL, beside Summary, which is limited to
    // doctor.
    AddTo<TPlmReport>(*t->Reports, t->Reports.get(), "Full");

    auto* main = AddGroup(*t, "MAIN");
    auto* id = AddField(*main, "ID", ftAutoInc);
    id->Nullable = false;
    id->SortOrder = "ASCENDING";
    id->ReadOnly = true;
    auto* name = AddField(*main, "NAME", ftString, "64");
    name->Prompt = "Nome";
    name->AddProfileText("PROMPT", "doctor", "Paciente");
    name->Hint = "say \"hi\"";
    name->AddProfileText("HINT", "nurse", "h2");
    name->DefaultText = "?";
    name->AddProfileText("DEFAULT", "doctor", "Dr");
    name->Prompt1 = "p1";
    name->Prompt5 = "p5";
    name->ByName = "FULLNAME";
    name->ControlName = "TEdit";
    name->PictureMask = "!aaa";
    name->CanQuery = name->AutoRemember = name->TreeField = true;
    name->WidthInGrid = 20;
    name->WidthInDialog = 0;
    name->WidthInMaster = 5;
    auto* sex = AddField(*main, "SEX", ftString, "1");
    sex->Values = {"M", "F"};
    sex->ColorValues = {"M", "F"};
    sex->ColorNames = {"clBlue", "clFuchsia"};
    auto* age = AddField(*main, "AGE", ftSmallint);
    age->MinText = "0";
    age->MaxText = "150";
    AddField(*main, "FEE", ftCurrency);
    AddField(*main, "PHOTO", ftBlob, "1024");
    AddField(*main, "SEEN", ftDateTime);
    auto* doctor = AddField(*main, "DOCTOR", ftInteger);
    // The lookup names a table as plain text. The model holds no DOCTORS table and LinkedTable
    // stays null, unlike WARD below, which has an inline table of its own.
    doctor->LookupTable = "DOCTORS";
    doctor->LookupField = "ID";
    doctor->LookupWhere = "PROFILE";
    doctor->LookupKey = "ID";
    doctor->LookupDisplay = "NAME";
    auto* ward = AddField(*main, "WARD", ftString, "8");
    auto* wards = AddTo<TPlmTable>(*model.Tables, ward, "WARDS");
    wards->Kind = 0;
    wards->GroupName = "CLINIC";
    wards->FileName = "WARDS";
    wards->Database = "PACS";
    AddField(*AddGroup(*wards, "W"), "CODE", ftString, "8");
    wards->AddPrimaryKey("CODE");
    ward->LinkedTable = wards;
    ward->LookupTable = "WARDS";
    ward->LookupField = "CODE";
    ward->LookupWhere = "ACTIVE = 1";
    ward->LookupKey = "CODE";
    auto* address = AddGroup(*main, "ADDRESS");
    AddField(*address, "CITY", ftString, "30")->DefaultText = "Recife";
    address->LookupTable = "CITIES";
    address->LookupField = "CITY=NAME,UF=STATE";
    address->LookupWhere = "PROFILE";

    auto* exams = AddGroup(*t, "EXAMS");
    exams->IsDetail = true;
    exams->DetailName = "EXAM";
    AddField(*exams, "EXAMID", ftInteger);
    AddField(*exams, "DONE", ftBoolean);
    // Three links tie a detail together: the table is owned by its group, the group links to the
    // table, and the relation is stored in the master while the detail table owns it. The group
    // also links to the relation.
    auto* exam = AddTo<TPlmTable>(*model.Tables, exams, "EXAM");
    exam->Kind = 1;
    exam->FileName = "Exams";
    exam->AddPrimaryKey("EXAMID");
    exam->ReadOnlyAfter = 30;
    exams->LinkedTable = exam;
    auto* relation = AddTo<TPlmDetailTable>(*t->DetailRelations, exam, "EXAM");
    exams->DetailRelation = relation;

    t->AddPrimaryKey("ID");
    auto* q = AddTo<TPlmQuery>(*t->Queries, t->Queries.get(), "ByName");
    q->AddProfile("nurse");
    q->Fields = {"NAME", "SEX"};
    t->AnalyzeFields = {"AGE=AVG", "SEX=NONE"};
    auto* an = AddTo<TPlmAnalyze>(*t->Analyzes, t->Analyzes.get(), "AgeBySex");
    an->RowKind = 0;
    an->RowField = "SEX";
    an->ColKind = 1;
    an->ColField = "AGE";
    an->AggregateKind = 1;
    an->AggregateField = "ID";
    an->RangeFields = {"AGE", "FEE"};
    // The closing brace sits inside a string and the text has a line end and indentation of its
    // own, so the written text can only be scanned properly if it is passed on with its quotes
    // whole.
    t->TriggerText = "a = \"}\" ;\r\n    ";
    auto* program = AddTo<TPlmProgram>(*t->Programs, t->Programs.get(), "Report");
    program->KeyText = "F9";
    program->HintText = "Imprime";
    program->ImageIndex = 3;

    auto* lone = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), GbkImageIndexTable);
    lone->GroupName = GbkTaskGroupName;
    lone->FileName = "IMAGES";
    // PATIENT above has no plugin set and gets the default while being written; this one has its
    // own, which must stay.
    lone->Plugin = "Custom";
    lone->Database = "PACS";
    AddField(*AddGroup(*lone, "G"), "UID", ftString, "64");
    lone->AddPrimaryKey("UID");

    auto* task = AddTo<TPlmTask>(*model.Tasks, model.Tasks.get(), "Admit");
    task->GroupName = "FLOW";
    task->Plugin = "Desk";
    task->Dataset = "PATIENT";
    AddTo<TPlmDetailTable>(*task, task, "EXAM")->KeyPairs = {"ID=PATIENTID", "SITE=SITE"};
    auto* task2 = AddTo<TPlmTask>(*model.Tasks, model.Tasks.get(), "Discharge");
    task2->GroupName = "OUT";
    task2->Plugin = "Desk";
    task2->Dataset = "PATIENT";

    auto* view = AddTo<TPlmView>(*model.Views, model.Views.get(), "Recent");
    view->GroupName = "LISTS";
    view->Plugin = "Grid";
    view->Database = "PACS";
    view->Fetch = 100;
    view->ColumnNames = {"NAME", "DAY"};
    view->ColumnExprs = {"P_NAME", "SEEN"};
    view->FromText = "PATIENTS";
    view->WhereText = "SEEN > 'TODAY'";
}

// Oracle: the written text of the full model, read once by hand (GBK shown as UTF-8).
TEST(PlmSQLData, WriteDefinitionOfEveryClause) {
    TPlmSQLData model;
    BuildFullModel(model);
    // The three groups append to one string, in the order tables, tasks, views, and the stored
    // listing depends on that order.
    std::string text;
    model.Tables->WriteDefinition("", text);
    model.Tasks->WriteDefinition("", text);
    model.Views->WriteDefinition("", text);
    // The PLUGIN default is stored back.
    EXPECT_EQ(model.Tables->FindTable("PATIENT")->Plugin, GbkDefaultPlugin);
    EXPECT_EQ(model.Tables->FindTable(GbkImageIndexTable)->Plugin, "Custom");
    // The text is the language's: the scanner meets no stray byte, no open string, no open comment.
    TPlmSQLScanner scanner;
    // Reads on to the end token, which is not counted. The position check after the loop shows
    // that the scan stopped at the true end of the text, and the lower bound on the count keeps a
    // nearly empty text from passing.
    scanner.Reset(text);
    int tokens = 0;
    for (int token; (token = scanner.NextToken()) != tokEOF; ++tokens)
        ASSERT_NE(token, tokNoSymbol) << "line " << scanner.Current().Line;
    EXPECT_EQ(scanner.Current().Start, static_cast<int64_t>(text.size()));
    EXPECT_GT(tokens, 400);
    // Every line ends in CR LF; the listing shows LF and UTF-8.
    EXPECT_EQ(ReplaceAll(text, "\r\n", "").find('\n'), std::string::npos);
    // CR LF is replaced before the conversion. This cannot cut a character in two, because the
    // second byte of a GBK character is never as low as CR or LF.
    const std::string listing = test::Cp936ToUtf8(ReplaceAll(text, "\r\n", "\n"));
    const std::string expected = test::ReadText(test::SourcePath("tests/tables/sql_model_definition.txt"));
    // Written only on a difference, so that the whole listing can be compared with the stored one.
    if (listing != expected) test::WriteText("sql_model_definition.actual.txt", listing);
    EXPECT_EQ(listing, expected) << "listing written to sql_model_definition.actual.txt";
}

// Clearing, re-owning and freeing as a parse does, in every order: the links become none
// (ASan reports any use after free), and a table whose declaring group goes falls back to
// its table group.
TEST(PlmSQLData, LinksNeverDangle) {
    enum TStep { ClearMaster, ClearDetail, ClearTables, ReownDetail, FreeRelation, ClearAll };
    std::vector<TStep> steps = {ClearMaster, ClearDetail, ClearTables, ReownDetail, FreeRelation, ClearAll};
    // next_permutation stops after the last order in ascending sequence, so it visits every order
    // only when it starts from the sorted one. Six steps give 720 orders, checked at the end.
    std::sort(steps.begin(), steps.end());
    int orders = 0;
    do {
        ++orders;
        // Locals are destroyed in reverse order, so f, declared second, is freed while this model
        // is still alive. Swapping the two lines would leave that case untested.
        TPlmSQLData model;
        TMasterFixture f;  // a second model as another owner
        auto* master = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "M");
        auto* group = AddGroup(*master, "ITEMS");
        group->IsDetail = true;
        auto* detail = AddTo<TPlmTable>(*model.Tables, group, "D");
        detail->Kind = 1;
        group->LinkedTable = detail;
        auto* relation = AddTo<TPlmDetailTable>(*master->DetailRelations, detail, "D");
        group->DetailRelation = relation;
        auto* lookup = AddField(*AddGroup(*detail, "DG"), "X");
        auto* inlineTable = AddTo<TPlmTable>(*model.Tables, lookup, "L");
        inlineTable->Kind = 0;
        lookup->LinkedTable = inlineTable;

        for (TStep step : steps) {
            switch (step) {
            // Tables are looked up afresh by name because an earlier step may have freed them.
            // With ClearTables first, FindTable returns nullptr and this step does nothing; a
            // pointer kept from the set-up would dangle.
            case ClearMaster:
                if (auto* m = model.Tables->FindTable("M")) m->Clear();
                break;
            case ClearDetail:
                if (auto* d = model.Tables->FindTable("D")) d->Clear();
                break;
            case ClearTables: model.Tables->Clear(); break;
            case ReownDetail:
                if (auto* d = model.Tables->FindTable("D")) d->Owner = f.items;
                // Changes the owner only: the table stays in this model's list while its owner is
                // now a group of the other model.
                break;
            case FreeRelation:
                if (auto* m = model.Tables->FindTable("M")) m->DetailRelations->Clear();
                break;
            case ClearAll: model.Clear(); break;
            }
            // Whatever is left refers to live nodes only.
            for (int i = 0; i < model.Tables->Count(); ++i) {
                auto* t = model.Tables->FindTable(model.Tables->Items(i)->Name);
                ASSERT_NE(t, nullptr);
                // Reading the name touches the owner's memory, which is what makes a stale link
                // show. The names used here are far shorter than 64, so the bound also catches a
                // nonsense length.
                if (t->Owner) {
                    EXPECT_LE(t->Owner->Name.size(), 64u);
                }
                // The results are not compared. The calls are made because they follow the owner
                // and link pointers, as does the writing below.
                t->FieldByName("X");
                t->DefaultsText();
                std::string text;
                t->WriteDefinition("", text);
                for (int g = 0; g < t->Count(); ++g) {
                    auto* fg = t->Fields(g);
                    if (fg->LinkedTable) {
                        EXPECT_FALSE(fg->LinkedTable->Name.empty());
                    }
                    if (fg->DetailRelation) {
                        EXPECT_EQ(fg->DetailRelation->Name, "D");
                    }
                }
            }
        }
        // f goes first: a table re-owned by its group falls back to this model's table group.
    } while (std::next_permutation(steps.begin(), steps.end()));
    EXPECT_EQ(orders, 720);
}

TEST(PlmSQLData, FreedOwnersAndTargets) {
    TPlmSQLData model;
    auto* master = AddTo<TPlmTable>(*model.Tables, model.Tables.get(), "M");
    auto* group = AddGroup(*master, "ITEMS");
    group->IsDetail = true;
    AddField(*group, "LINE")->DefaultText = "1";
    auto* detail = AddTo<TPlmTable>(*model.Tables, group, "D");
    detail->Kind = 1;
    group->LinkedTable = detail;
    auto* relation = AddTo<TPlmDetailTable>(*master->DetailRelations, detail, "D");
    group->DetailRelation = relation;
    // LINE is found through the owner, as D has no groups of its own. The steps below take that
    // route away again.
    EXPECT_EQ(detail->FieldByName("LINE")->Name, "LINE");
    EXPECT_EQ(detail->DefaultsText(), "LINE=1");

    // The relation goes: the group's link becomes none.
    master->DetailRelations->Clear();
    EXPECT_EQ(group->DetailRelation.get(), nullptr);
    // The master is cleared (declared again): its group goes, the detail falls back to its table group.
    master->Clear();
    // The table itself stays, because the table group holds it. Its owner becomes that parent, so
    // the lost group's fields can no longer be found and their defaults vanish from the text.
    EXPECT_EQ(detail->Owner.get(), model.Tables.get());
    EXPECT_EQ(detail->FieldByName("LINE"), nullptr);
    EXPECT_EQ(detail->DefaultsText(), "");
    // Re-owned by a new group; then the detail table itself goes: the group's link becomes none.
    auto* again = AddGroup(*master, "ITEMS2");
    again->LinkedTable = detail;
    detail->Owner = again;
    // The name D is free again since the relations were cleared above; otherwise this addition
    // would be refused and return nullptr.
    auto* relation2 = AddTo<TPlmDetailTable>(*master->DetailRelations, detail, "D");
    EXPECT_EQ(relation2->Owner.get(), detail);
    // Frees M and D in one call while they still refer to each other: D is owned by a group inside
    // M, and a relation inside M is owned by D. Whichever goes first, the other must not follow a
    // dead link.
    model.Tables->Clear();
    EXPECT_EQ(model.Tables->Count(), 0);

    // A table owned by a node that is not in the tree at all, freed first.
    TPlmTableGroup tables(nullptr, "tables");
    auto owner = std::make_unique<TPlmFieldGroup>(nullptr, "G");
    auto* t = AddTo<TPlmTable>(tables, owner.get(), "T");
    owner.reset();
    EXPECT_EQ(t->Owner.get(), &tables);
    // A node without a parent falls back to none.
    auto owner2 = std::make_unique<TPlmFieldGroup>(nullptr, "G");
    // Stands on the stack without a parent, so there is nothing to fall back to once its owner is
    // freed.
    TPlmTable orphan(owner2.get(), "O");
    owner2.reset();
    EXPECT_EQ(orphan.Owner.get(), nullptr);
    // Links to a node freed by the refusal of a duplicate.
    TPlmFieldGroup g(nullptr, "G");
    auto dup = std::make_unique<TPlmTable>(nullptr, "T");
    g.LinkedTable = dup.get();
    // The list already holds a T from above. Add takes over the pointer even when it refuses the
    // node, so the duplicate is freed during the call and the link to it has to become null.
    EXPECT_EQ(tables.Add(std::move(dup)), nullptr);
    EXPECT_EQ(g.LinkedTable.get(), nullptr);
}

} // namespace
} // namespace vistrel
