// The default sort index, filters and links to a master's data source.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dicom/tables/QzmMemTable.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/SysUtils.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using test::AddRow;
using test::Column;
using test::MakeTable;


// ---------------------------------------------------------------------------------------------
// Sort

// Rows of (A text, B integer, N insertion number); A holds bytes 128-255 and duplicates.
std::vector<std::vector<std::string>> SortRows() {
    // The set has texts that occur twice, a text that is the beginning of another ("\xC0" and
    // "\xC0z"), and bytes that would sort before "A" if char were compared as signed.
    const char* texts[] = {"\xFF", "a", "\x80", "\xC0z", "\xC0", "A", "\x80", "\xFF", "b\xA0", "a"};
    std::vector<std::vector<std::string>> rows;
    // As 7 shares no factor with 10, nor 5 with 3, the 30 rows pair each of the ten places in
    // texts with each B from 0 to 2 exactly once. Row 4 gets place 28 % 10 = 8 and B 20 % 3 = 2.
    // Texts listed twice thus give pairs that tie on both A and B, and N tells those rows apart.
    for (int i = 0; i < 30; ++i) rows.push_back({texts[(i * 7) % 10], IntToStr((i * 5) % 3), IntToStr(i)});
    return rows;
}

// Oracle: SQLite's ORDER BY on blobs (memcmp) with the rowid breaking ties.
std::vector<std::string> SqliteOrder(const std::vector<std::vector<std::string>>& rows, const char* orderBy) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE T (A BLOB, B INTEGER, N INTEGER)", nullptr, nullptr, nullptr);
    for (const auto& row : rows) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO T VALUES (?, ?, ?)", -1, &stmt, nullptr);
        // Bound as a blob, A is compared byte by byte as unsigned values, which is the order the
        // table has to match.
        sqlite3_bind_blob(stmt, 1, row[0].data(), int(row[0].size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, StrToInt64(row[1]));
        sqlite3_bind_int64(stmt, 3, StrToInt64(row[2]));
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    std::vector<std::string> order;
    sqlite3_stmt* stmt = nullptr;
    // The rowid follows the order of the inserts, so it states the stable order that plain ORDER
    // BY does not promise. orderBy is pasted into the SQL and must be a list of columns.
    sqlite3_prepare_v2(db, (std::string("SELECT N FROM T ORDER BY ") + orderBy + ", rowid").c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) order.push_back(IntToStr(sqlite3_column_int64(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return order;
}

TEST(QzmSort, TwoFieldsBytesByValueTiesStable) {
    const auto rows = SortRows();
    struct Case {
        std::vector<TQzmSortField> Fields;
        const char* OrderBy;
    };
    // The flag of a sort field is true for descending, and each case pairs the fields with the
    // same order in SQL. The last one names the field "b" in lower case, so names must be found
    // regardless of case.
    const Case cases[] = {
        {{{"A", false}, {"B", false}}, "A ASC, B ASC"},
        {{{"A", true}, {"B", false}}, "A DESC, B ASC"},
        {{{"B", true}, {"A", false}}, "B DESC, A ASC"},
        {{{"b", false}}, "B ASC"},  // ties: insertion order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.OrderBy);
        auto table = MakeTable({{"A", ftString, 4}, {"B", ftInteger}, {"N", ftInteger}}, rows);
        // Here the index is built over rows that are already in the table; the second table below
        // gets the same rows one by one into an existing index, and both must give the same order.
        table->SetSortFields(c.Fields);
        EXPECT_EQ(Column(*table, "N"), SqliteOrder(rows, c.OrderBy));
        // Set before Open, the index orders the rows from the first one.
        TQzmCustomMemTable later;
        test::Define(later, {{"A", ftString, 4}, {"B", ftInteger}, {"N", ftInteger}});
        later.SetSortFields(c.Fields);
        later.Open();
        for (const auto& row : rows) AddRow(later, row);
        EXPECT_EQ(Column(later, "N"), SqliteOrder(rows, c.OrderBy));
    }
}

// Locate on a sorted table finds the first row in the sort's order, the fields that lead the
// index or not; the oracle is a plain scan of the rows in cursor order.
TEST(QzmSort, LocateFindsTheFirstRowInOrder) {
    const auto rows = SortRows();
    auto table = MakeTable({{"A", ftString, 4}, {"B", ftInteger}, {"N", ftInteger}}, rows);
    // Walks from the first row in the current sort order and gives N of the first match, or
    // "none". It moves the cursor, so the Locate that follows starts from wherever the scan
    // stopped and must not depend on that place.
    const auto firstByScan = [&](const std::vector<std::pair<const char*, std::string>>& keys) {
        for (table->First(); !table->Eof(); table->Next()) {
            bool all = true;
            // Keys are compared as text, the same form in which Locate receives its values.
            for (const auto& [name, value] : keys) all = all && table->FieldByName(name).AsString() == value;
            if (all) return table->FieldByName("N").AsString();
        }
        return std::string("none");
    };
    for (TQzmSortOptions options : {0u, unsigned(mtcoDescending)}) {
        table->SortOn("A;B", options);
        // "zz" is in no row, so the failing search is covered too. An empty b stands for a search
        // by A alone, the leading field of the index.
        for (const char* a : {"a", "\xFF", "\x80", "\xC0z", "zz"}) {
            for (const char* b : {"", "0", "1", "2"}) {
                SCOPED_TRACE(std::string(a) + " " + b + (options ? " descending" : ""));
                std::vector<std::pair<const char*, std::string>> keys = {{"A", a}};
                if (*b) keys.push_back({"B", b});
                const std::string expected = firstByScan(keys);
                std::vector<std::string> values = {a};
                if (*b) values.push_back(b);
                const bool found = table->Locate(*b ? "A;B" : "A", values);
                EXPECT_EQ(found ? table->FieldByName("N").AsString() : std::string("none"), expected);
                // Names the same fields in the opposite order to the index; the values have to
                // follow the order of the names, not that of the sort. Without a b the search uses
                // "0".
                const bool byTail = table->Locate("B;A", *b ? std::vector<std::string>{b, a} : std::vector<std::string>{"0", a});
                EXPECT_EQ(byTail ? table->FieldByName("N").AsString() : std::string("none"),
                          firstByScan({{"B", *b ? b : "0"}, {"A", a}}));
            }
        }
    }
}

TEST(QzmSort, RepositioningAfterAPostThatMovesTheRow) {
    for (bool autoReposition : {true, false}) {
        SCOPED_TRACE(autoReposition ? "automatic repositioning" : "position kept");
        auto table = MakeTable({{"NAME", ftString, 8}, {"N", ftInteger}},
                               {{"d", "1"}, {"b", "2"}, {"a", "3"}, {"c", "4"}});
        table->SetAutoReposition(autoReposition);
        table->SortOn("NAME", mtcoIgnoreLocale);
        // The order is a, b, c, d, with the cursor on the second row. Renaming "b" to "z" gives a,
        // c, d, z: the cursor either follows its row to the end or stays in second place, where N
        // is 4.
        ASSERT_TRUE(table->Locate("NAME", {"b"}));
        table->Edit();
        table->FieldByName("NAME").SetAsString("z");
        table->Post();
        EXPECT_EQ(table->FieldByName("N").AsString(), autoReposition ? "2" : "4");  // "c" moved into place 2
        table->Append();
        table->FieldByName("NAME").SetAsString("0");
        table->FieldByName("N").SetAsInteger(5);
        table->Post();  // a new row is always the current one after its post
        EXPECT_EQ(table->FieldByName("N").AsInteger(), 5);
        // "0" sorts before all the other names, so the new row is the first one, and still neither
        // Bof nor Eof may be set after the post.
        EXPECT_TRUE(table->Bof() == false && table->Eof() == false);
        EXPECT_EQ(Column(*table, "NAME"), (std::vector<std::string>{"0", "a", "c", "d", "z"}));
        // Counts the rows ahead of the renamed one. It is last of five, at index 4, in both modes:
        // the setting decides where the cursor goes, not where the row goes.
        const int index = [&] {
            int i = 0;
            for (table->First(); table->FieldByName("N").AsInteger() != 2; table->Next()) ++i;
            return i;
        }();
        EXPECT_EQ(index, 4);
    }
}

// A float from a server or a data file may be NaN: the sort index keeps one order, NaN after
// every number (before them when descending), and finds rows by it.
TEST(QzmSort, NotANumberSortsAfterEveryNumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto table = MakeTable({{"V", ftFloat}, {"N", ftInteger}});
    std::vector<double> values;
    // Every third value is NaN, the others are whole numbers from -500 to 499 in mixed order. With
    // so many rows a comparison that is inconsistent for NaN has many chances to misplace one.
    for (int i = 0; i < 3000; ++i) values.push_back(i % 3 == 0 ? nan : double((i * 7919) % 1000) - 500);
    values.insert(values.begin() + 10, {inf, -inf});
    for (size_t i = 0; i < values.size(); ++i) {
        table->Append();
        table->FieldByName("V").SetAsFloat(values[i]);
        table->FieldByName("N").SetAsInteger(static_cast<int32_t>(i));
        table->Post();
    }
    std::vector<double> expected = values;
    // A plain a < b is false both ways for NaN and any number, which makes NaN equal to all of
    // them and breaks the ordering std::stable_sort requires. Here (1, NaN) is true, (NaN, 1) and
    // (NaN, NaN) are false, so NaN is the greatest value and equal to itself.
    std::stable_sort(expected.begin(), expected.end(),
                     [](double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
    for (const TQzmSortOptions options : {TQzmSortOptions(0), TQzmSortOptions(mtcoDescending)}) {
        SCOPED_TRACE(options ? "descending" : "ascending");
        table->SortOn("V", options);
        // Turns the ascending list around, so the ascending pass has to come first. Rows that tie
        // would come out in reversed order, which does not matter because V alone is compared.
        if (options) std::reverse(expected.begin(), expected.end());
        size_t i = 0, mismatches = 0;
        for (table->First(); !table->Eof(); table->Next(), ++i) {
            const double v = table->FieldByName("V").AsFloat();
            // NaN differs from itself, so it is matched by isnan. The size test comes first and
            // keeps the index in range if the table gives too many rows. Counting gives one
            // failure instead of thousands.
            mismatches += i >= expected.size() || (std::isnan(v) ? !std::isnan(expected[i]) : v != expected[i]);
        }
        EXPECT_EQ(i, values.size());
        EXPECT_EQ(mismatches, 0u);
        // Row 463 of the generated values has 463 * 7919 = 3666497, whose remainder 497 less 500
        // is -3, so the value is there to be found among the NaNs.
        ASSERT_TRUE(table->Locate("V", {"-3"}));
        EXPECT_EQ(table->FieldByName("V").AsFloat(), -3.0);
    }
}

// ---------------------------------------------------------------------------------------------
// Filter

std::unique_ptr<TQzmCustomMemTable> CacheRows() {
    // The dates and the "1,5" are read by the current format settings, so a caller has to set
    // those before it builds the table. The last row has neither a date nor an amount.
    auto table = MakeTable({{"STUDYUID", ftString, 80}, {"LOADDATE", ftDateTime}, {"IMGNO", ftInteger},
                            {"NAME", ftString, 20}, {"AMOUNT", ftFloat}},
                           {{"1.2.1", "25/12/2024 10:00", "1", "O'Brien", "1,5"},
                            {"1.2.2", "01/01/2025", "2", "ab", "10"},
                            {"1.2.1", "31/12/2024 23:59", "3", "", "2"},
                            {"1.2.3", "", "10", "x", ""}});
    return table;
}

TEST(QzmFilter, ExpressionsCompareByValue) {
    test::TFormatSettingsGuard guard;
    FormatSettings() = test::ViewerFormatSettings();
    auto table = CacheRows();
    // Switched on before a filter is set, so each SetFilter below takes effect at once.
    table->SetFiltered(true);
    struct Case {
        const char* Filter;
        std::vector<std::string> Images;
    };
    // The rows are known by IMGNO 1, 2, 3 and 10. As texts "10" would come before "2", so IMGNO>2
    // shows a comparison of numbers. Row 10 has no date and is missing from both the < and the >=
    // case. The parentheses matter in their case: row 2 passes the OR but has the amount 10 and
    // fails AMOUNT<5, leaving row 1. A blank filter shows all rows.
    const Case cases[] = {
        {"STUDYUID='1.2.1'", {"1", "3"}},                      // the cache's study filter
        {"LOADDATE<'01/01/2025'", {"1", "3"}},                  // its purge: a date, not a text; null matches nothing
        {"LOADDATE>='01/01/2025'", {"2"}},
        {"NAME='O''Brien'", {"1"}},                             // a quote inside a literal
        {"IMGNO>2", {"3", "10"}},                               // numbers by value: 10 > 2
        {"IMGNO<'3'", {"1", "2"}},
        {"AMOUNT>1.5", {"2", "3"}},                             // unquoted numbers with "."
        {"AMOUNT<='1,5'", {"1"}},                               // quoted ones with the user's separator
        {"IMGNO<>2", {"1", "3", "10"}},
        {"STUDYUID='1.2.1' and IMGNO>=3", {"3"}},
        {"(STUDYUID='1.2.2' OR IMGNO=1) And AMOUNT<5", {"1"}},
        {"STUDYUID='1.2.2' or IMGNO=1 and AMOUNT>5", {"2"}},    // and binds tighter than or
        {"  ", {"1", "2", "3", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Filter);
        table->SetFilter(c.Filter);
        EXPECT_EQ(Column(*table, "IMGNO"), c.Images);
        EXPECT_EQ(table->RecordCount(), int(c.Images.size()));
    }
    // The filter text outlives switching the filter off: the count goes to 4 and back to 2 without
    // the text being set again.
    table->SetFilter("STUDYUID='1.2.1'");
    table->SetFiltered(false);
    EXPECT_EQ(table->RecordCount(), 4);
    table->SetFiltered(true);
    EXPECT_EQ(table->RecordCount(), 2);

    // A hidden row's bookmark is refused until the filter shows the row again.
    table->SetFiltered(false);
    // Taken while all rows show. Row 2 belongs to study 1.2.2, so the filter on 1.2.1 hides it as
    // soon as it is back on.
    ASSERT_TRUE(table->Locate("IMGNO", {"2"}));
    const TBookmark hidden = table->GetBookmark();
    table->SetFiltered(true);
    EXPECT_FALSE(table->BookmarkValid(hidden));
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->GotoBookmark(hidden); }),
              "Invalid record " + IntToStr(hidden));

    // A posted row that stops matching leaves the view.
    table->First();
    table->Edit();
    // The filter showed rows 1 and 3; with the study changed, row 1 drops out at the post and the
    // cursor lands on row 3.
    table->FieldByName("STUDYUID").SetAsString("9");
    table->Post();
    EXPECT_EQ(table->RecordCount(), 1);
    EXPECT_EQ(table->FieldByName("IMGNO").AsInteger(), 3);
}

TEST(QzmFilter, MalformedExpressionsRaiseAndKeepThePreviousFilter) {
    test::TFormatSettingsGuard guard;
    FormatSettings() = test::ViewerFormatSettings();
    auto table = CacheRows();
    // The filter that must survive each failure below; it shows rows 3 and 10.
    table->SetFilter("IMGNO>2");
    table->SetFiltered(true);
    struct Case {
        std::string Filter;
        std::string Error;
    };
    // Positions count from 1, and an error at the end of the text points just past it: "IMGNO="
    // has six characters and fails at 7. An unclosed quote is reported where it opens, at 10, and
    // a value that does not convert where it begins. The nested case fails at the 201st
    // parenthesis, so 200 levels are accepted.
    const Case cases[] = {
        {"IMGNO=", "Filter expression: value expected at position 7"},
        {"STUDYUID='1.2", "Filter expression: closing quote expected at position 10"},
        {"(IMGNO=1", "Filter expression: ')' expected at position 9"},
        {"IMGNO==1", "Filter expression: value expected at position 7"},
        {"IMGNO 1", "Filter expression: operator expected at position 7"},
        {"IMGNO=1 and", "Filter expression: field name expected at position 12"},
        {"IMGNO=1 xor IMGNO=2", "Filter expression: unexpected 'x' at position 9"},
        {"NOPE='x'", "Field 'NOPE' not found"},
        {"LOADDATE<'31/02/2024'", "Filter expression: '31/02/2024' is not a valid date and time (field 'LOADDATE') at position 10"},
        {"IMGNO='12a'", "Filter expression: '12a' is not a valid integer value (field 'IMGNO') at position 7"},
        {std::string(300, '(') + "IMGNO=1" + std::string(300, ')'),
         "Filter expression: parentheses nested too deep at position 201"},
    };
    for (const Case& c : cases) {
        // Cut to 40 characters because the nested filter is 607 long.
        SCOPED_TRACE(c.Filter.substr(0, 40));
        EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->SetFilter(c.Filter); }), c.Error);
        // The text and the visible rows are checked separately, since a failed SetFilter must
        // change neither of them.
        EXPECT_EQ(table->Filter(), "IMGNO>2");
        EXPECT_EQ(Column(*table, "IMGNO"), (std::vector<std::string>{"3", "10"}));
    }
    table->SetFiltered(false);
    table->SetFilter("IMGNO=");  // checked when the filter is switched on
    EXPECT_THROW(table->SetFiltered(true), EDatabaseError);
    // The failed switch leaves the table unfiltered, with all four rows in view.
    EXPECT_FALSE(table->Filtered());
    EXPECT_EQ(table->RecordCount(), 4);
}

// ---------------------------------------------------------------------------------------------
// Master links

struct TCounts {
    int Changes = 0, Disables = 0;
};

TEST(QzmLinks, OneMasterChangePerMoveHeldWhileDisabled) {
    auto master = MakeTable({{"ID", ftInteger}, {"NAME", ftString, 8}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    TQzmDataSource source(master.get());
    TQzmDataLink link;
    TCounts counts;
    link.OnMasterChange = [&](TObject* sender) {
        EXPECT_EQ(sender, &link);
        ++counts.Changes;
    };
    link.OnMasterDisable = [&](TObject*) { ++counts.Disables; };
    link.SetDataSource(&source);
    // Names the field the link watches, which is why a post that changes NAME is no master change
    // while one that changes ID is.
    link.SetFieldNames("ID");
    EXPECT_EQ(link.DataSet(), master.get());
    ASSERT_EQ(link.Fields().size(), 1u);

    struct Case {
        const char* Name;
        std::function<void()> Run;
        int Changes;
    };
    // The cases share one master and run in this order, each starting from the row where the one
    // before stopped. Two moves take the cursor from row 1 to row 3, so the third Next has nowhere
    // to go; First then moves, and a second First does not. Adding or reordering a case shifts the
    // starting point of those after it.
    const Case cases[] = {
        {"next", [&] { master->Next(); }, 1},
        {"next again", [&] { master->Next(); }, 1},
        {"next at the end: no move", [&] { master->Next(); }, 0},
        {"first", [&] { master->First(); }, 1},
        {"first again", [&] { master->First(); }, 0},
        {"locate", [&] { master->Locate("NAME", {"c"}); }, 1},
        {"post of a field the link does not name",
         [&] {
             master->Edit();
             master->FieldByName("NAME").SetAsString("x");
             master->Post();
         },
         0},
        {"post of a master field",
         [&] {
             master->Edit();
             master->FieldByName("ID").SetAsInteger(30);
             master->Post();
         },
         1},
        {"moves while disabled, one after",
         [&] {
             master->DisableControls();
             master->First();
             master->Next();
             master->Prior();
             // Checked before the controls are enabled again: the three moves have to be held
             // back, not merely merged afterwards.
             EXPECT_EQ(counts.Changes, 0);
             master->EnableControls();
         },
         1},
        {"nested: one after the outermost",
         [&] {
             master->DisableControls();
             master->DisableControls();
             master->Next();
             master->EnableControls();
             // The first EnableControls closes the inner level alone, so the change is still held.
             EXPECT_EQ(counts.Changes, 0);
             master->EnableControls();
         },
         1},
        {"reopened while disabled",
         [&] {
             master->DisableControls();
             master->Close();
             master->Open();
             master->EnableControls();
         },
         1},
        {"opened", [&] { master->Close(), master->Open(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared before each run, because the checks inside the cases expect to start from zero
        // and the totals are per case.
        counts = {};
        c.Run();
        EXPECT_EQ(counts.Changes, c.Changes);
    }
    EXPECT_EQ(counts.Disables, 1);  // the close of the last case

    counts = {};
    master->Close();
    EXPECT_EQ(counts.Disables, 1);
    EXPECT_EQ(counts.Changes, 0);
    // The table is already closed, so this second Close must not disable the link again.
    master->Close();
    EXPECT_EQ(counts.Disables, 1);
    // Opened again so that freeing the master finds an active link to disable; the counts are then
    // cleared to drop the change that opening reports.
    master->Open();
    counts = {};
    master.reset();  // freed while linked: the link refers to nothing
    EXPECT_EQ(counts.Disables, 1);
    EXPECT_EQ(link.DataSet(), nullptr);
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
}

TEST(QzmLinks, FreedDataSourceUnlinks) {
    auto master = MakeTable({{"ID", ftInteger}}, {{"1"}, {"2"}});
    TQzmDataLink link;
    int changes = 0;
    link.OnMasterChange = [&](TObject*) { ++changes; };
    {
        TQzmDataSource source(master.get());
        link.SetDataSource(&source);
        // Shows that the link works while the source exists, so the silence after the block is due
        // to the source being gone.
        master->Next();
        EXPECT_EQ(changes, 1);
    }
    EXPECT_EQ(link.DataSource(), nullptr);
    // The cursor does move from row 2 to row 1, so a link that was still attached would count a
    // second change.
    master->First();
    EXPECT_EQ(changes, 1);
    master->SetMasterFields("ID");
    master->SetDetailFields("ID");
    // No master source is set on this table, yet the names of its detail fields are resolved to
    // its own field.
    EXPECT_EQ(master->GetDetailFieldList().size(), 1u);
}

} // namespace
} // namespace vistrel
