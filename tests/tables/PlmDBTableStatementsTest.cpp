// The statements a remote table's changes turn into: texts written out by hand per case,
// with the parameters they name; refusals of an UPDATE or DELETE without a full key.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dicom/tables/PlmDeltaHandler.h"
#include "platform/runtime/SysUtils.h"
#include "tests/tables/QzmTestSupport.h"

namespace vistrel {
namespace {

using test::TFormatSettingsGuard;

// K text, N integer, F float, D date, S text, B blob, M memo, L boolean; rows
// ('a', 3, 1.5, 2024-01-02, 's', 01ff, 'm', true) and ("O'Brien", 4, -2.25, null, '', ...).
std::unique_ptr<TQzmCustomMemTable> Table() {
    // K is a plain column here, not a declared key: each test names its own keys on the handler,
    // so one table serves cases keyed by K, by K and N, by F or by D.
    auto table = test::MakeTable({{"K", ftString, 20}, {"N", ftInteger}, {"F", ftFloat}, {"D", ftDate},
                                  {"S", ftString, 20}, {"B", ftBlob}, {"M", ftMemo}, {"L", ftBoolean}});
    const uint8_t bytes[] = {0x01, 0xff};
    table->Append();
    table->FieldByName("K").SetAsString("a");
    table->FieldByName("N").SetAsInteger(3);
    table->FieldByName("F").SetAsFloat(1.5);
    table->FieldByName("D").SetAsDateTime(EncodeDate(2024, 1, 2));
    table->FieldByName("S").SetAsString("s");
    table->FieldByName("B").SetAsBytes(bytes);
    table->FieldByName("M").SetAsString("m");
    table->FieldByName("L").SetAsBoolean(true);
    table->Post();
    // This row leaves D, S, B, M and L unset. The refusal test relies on D having no value here
    // when it keys on D.
    table->Append();
    table->FieldByName("K").SetAsString("O'Brien");
    table->FieldByName("N").SetAsInteger(4);
    table->FieldByName("F").SetAsFloat(-2.25);
    table->Post();
    // Versioning starts only after both rows are posted, and the checkpoint makes them the
    // starting state. Otherwise they could show up as inserts ahead of the change a case makes;
    // the expected lists hold the case's own change alone.
    table->SetEnableVersioning(true);
    table->CheckPoint();
    return table;
}

// Moves the cursor to the row whose K equals key. ASSERT_TRUE needs a void function and on failure
// returns from this helper only, with the key in the message, so the caller still runs its next
// line.
void Go(TQzmCustomMemTable& table, const char* key) { ASSERT_TRUE(table.Locate("K", {key})) << key; }

// Runs change on the row while it is in edit state, then posts it. The callback should only set
// fields: positioning, Edit and Post are done here, so one call leaves one modified row.
void Edit(TQzmCustomMemTable& table, const char* key, const std::function<void(TQzmCustomMemTable&)>& change) {
    Go(table, key);
    table.Edit();
    change(table);
    table.Post();
}

// Each statement as its text, then " [" and its parameter names and kinds "K:0,N:1" "]".
std::vector<std::string> Show(const std::vector<TAppServerStatement>& batch) {
    std::vector<std::string> shown;
    for (const TAppServerStatement& s : batch) {
        std::string params;
        // The kind is printed as a number, so a case also pins how field types map: in the insert
        // of every type, text gives 0, integer 1, float 2, date 3, blob 5, while memo and boolean
        // both give 4.
        for (const TAppServerParam& p : s.Params)
            params += (params.empty() ? "" : ",") + p.Name + ":" + IntToStr(StatementParamKind(p.DataType));
        shown.push_back(s.SQL + (params.empty() ? "" : " [" + params + "]"));
    }
    return shown;
}

TEST(PlmDeltaStatements, TextsPerChange) {
    // Keys and Link configure the handler, Change is applied to a fresh two-row table, and
    // Statements is the whole expected batch in order. An empty list means that no statement may
    // come out.
    struct Case {
        const char* Name;
        std::vector<std::string> Keys;
        const char* Link;
        std::function<void(TQzmCustomMemTable&)> Change;
        std::vector<std::string> Statements;
    };
    const Case cases[] = {
        {"an insert of every type",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             // One zero byte is still a value, so B has to appear in the insert; a blob is not
             // judged by its content.
             const uint8_t bytes[] = {0x00};
             t.Append();
             t.FieldByName("K").SetAsString("n");
             t.FieldByName("N").SetAsInteger(-7);
             t.FieldByName("F").SetAsFloat(0.5);
             t.FieldByName("D").SetAsDateTime(EncodeDate(1999, 12, 31));
             t.FieldByName("S").SetAsString("x");
             t.FieldByName("B").SetAsBytes(bytes);
             t.FieldByName("M").SetAsString("memo");
             t.FieldByName("L").SetAsBoolean(false);
             t.Post();
         },
         {"INSERT INTO PAC (K,N,F,D,S,B,M,L) VALUES (:K,:N,:F,:D,:S,:B,:M,:L) [K:0,N:1,F:2,D:3,S:0,B:5,M:4,L:4]"}},
        {"null and empty texts are left out of an insert",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             t.Append();
             t.FieldByName("K").SetAsString("n");
             t.FieldByName("S").SetAsString("");
             t.FieldByName("M").SetAsString("");
             t.Post();
         },
         {"INSERT INTO PAC (K) VALUES (:K) [K:0]"}},
        {"an insert that sets nothing is no statement",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             // With the empty text left out no column remains, and an INSERT without columns is
             // dropped rather than sent with an empty list.
             t.Append();
             t.FieldByName("S").SetAsString("");
             t.Post();
         },
         {}},
        {"an edit: changed fields only, null as NULL, an emptied text as a parameter",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             // N goes from 3 to null and is written into the text, so it has no parameter. S goes
             // from 's' to '' and stays a parameter, unlike in an insert. F is set to the 1.5 it
             // already had and drops out.
             Edit(t, "a", [](TQzmCustomMemTable& r) {
                 r.FieldByName("N").Clear();
                 r.FieldByName("S").SetAsString("");
                 r.FieldByName("F").SetAsFloat(1.5);
                 r.FieldByName("L").SetAsBoolean(false);
             });
         },
         {"UPDATE PAC SET N=NULL,S=:S,L=:L WHERE K='a' [S:0,L:4]"}},
        {"an edit that changes nothing is no statement",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             Edit(t, "a", [](TQzmCustomMemTable& r) { r.FieldByName("S").SetAsString("s"); });
         },
         {}},
        {"a changed key is found by its old value",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             Edit(t, "a", [](TQzmCustomMemTable& r) { r.FieldByName("K").SetAsString("b"); });
         },
         {"UPDATE PAC SET K=:K WHERE K='a' [K:0]"}},
        {"O'Brien with its quote doubled",
         {"K"},
         "",
         [](TQzmCustomMemTable& t) {
             // The row is edited and then deleted before Resolve, and a single DELETE is expected:
             // the edit leaves no UPDATE of its own.
             Edit(t, "O'Brien", [](TQzmCustomMemTable& r) { r.FieldByName("N").SetAsInteger(5); });
             Go(t, "O'Brien");
             t.Delete();
         },
         {"DELETE FROM PAC WHERE K='O''Brien'"}},
        {"a key of two fields, the number as a number",
         {"K", "N"},
         "",
         [](TQzmCustomMemTable& t) {
             // Both keys must match, joined by "and". Only the changed M is a parameter; key
             // values are written into the text, K quoted and N bare.
             Edit(t, "a", [](TQzmCustomMemTable& r) { r.FieldByName("M").SetAsString("n"); });
         },
         {"UPDATE PAC SET M=:M WHERE K='a' and N=3 [M:4]"}},
        {"a float key",
         {"F"},
         "",
         [](TQzmCustomMemTable& t) {
             Go(t, "O'Brien");
             t.Delete();
         },
         {"DELETE FROM PAC WHERE F=-2.25"}},
        {"a date key in the form its parameters carry",
         {"D"},
         "",
         [](TQzmCustomMemTable& t) {
             // The key 2024-01-02 is written as year, month, day and a zero time without
             // separators, in quotes: '20240102000000.000000'.
             Go(t, "a");
             t.Delete();
         },
         {"DELETE FROM PAC WHERE D='20240102000000.000000'"}},
        {"a link name before the table",
         {"K"},
         "LNK",
         [](TQzmCustomMemTable& t) {
             Go(t, "a");
             t.Delete();
         },
         {"DELETE FROM LNK.PAC WHERE K='a'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFormatSettingsGuard guard;
        // The separators are deliberately unlike those of SQL. A float key formatted with these
        // settings would read -2,25 and break the statement; the case expects -2.25.
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        auto table = Table();
        TPlmDeltaHandler handler;
        handler.TableReference = SqlTableReference(c.Link, "PAC");
        handler.PrimaryKeys = c.Keys;
        // The handler gets a plain pointer while the unique_ptr keeps ownership. It is attached
        // before the change and detached at the end of each round, while the table still exists.
        handler.SetDataSet(table.get());
        c.Change(*table);
        handler.Resolve();
        EXPECT_EQ(Show(handler.Batch()), c.Statements);
        handler.SetDataSet(nullptr);
    }
}

TEST(PlmDeltaStatements, NamesFromTheDefinitionAndALinkOnlyBeforeABareName) {
    // A name that already has a qualifier is kept as it is, and the link is not put in front of
    // it.
    EXPECT_EQ(SqlTableReference("LNK", "OTHER.PAC"), "OTHER.PAC");
    EXPECT_EQ(SqlTableReference("", "PAC"), "PAC");
    auto table = Table();
    TPlmDeltaHandler handler;
    handler.TableReference = "PAC";
    handler.PrimaryKeys = {"K"};
    // The mapped name must appear in the SET list, the parameter and the WHERE clause alike, while
    // PrimaryKeys still uses the field name K.
    handler.ColumnName = [](const TQzmField& f) { return "C_" + f.FieldName(); };
    handler.SetDataSet(table.get());
    Edit(*table, "a", [](TQzmCustomMemTable& r) { r.FieldByName("N").SetAsInteger(9); });
    handler.Resolve();
    EXPECT_EQ(Show(handler.Batch()), std::vector<std::string>{"UPDATE PAC SET C_N=:C_N WHERE C_K='a' [C_N:1]"});
    // The order matters: TakeBatch hands over the one statement and empties the handler, which the
    // right-hand side then checks.
    EXPECT_TRUE(handler.TakeBatch().size() == 1 && handler.Batch().empty());
    handler.SetDataSet(nullptr);
}

// A row that an UPDATE or DELETE could not single out, or a name that is no name, raises
// and adds no statement.
TEST(PlmDeltaStatements, RefusedWithoutAFullKeyOrWithABadName) {
    struct Case {
        const char* Name;
        std::vector<std::string> Keys;
        std::string Table;
        std::function<void(TQzmCustomMemTable&)> Change;
    };
    const auto deleteA = [](TQzmCustomMemTable& t) {
        Go(t, "a");
        t.Delete();
    };
    const auto editA = [](TQzmCustomMemTable& t) {
        // N really changes, from 3 to 8, so an UPDATE is due and the refusal cannot be mistaken
        // for an edit without effect.
        Edit(t, "a", [](TQzmCustomMemTable& r) { r.FieldByName("N").SetAsInteger(8); });
    };
    const Case cases[] = {
        {"no primary key, update", {}, "PAC", editA},
        {"no primary key, delete", {}, "PAC", deleteA},
        {"a key field the table lacks", {"K", "NOPE"}, "PAC", deleteA},
        {"a key whose old value is null", {"D"}, "PAC",
         [](TQzmCustomMemTable& t) {
             // D is null in this row, and in SQL a comparison with null matches no row, so the key
             // cannot single it out even though D exists.
             Edit(t, "O'Brien", [](TQzmCustomMemTable& r) { r.FieldByName("N").SetAsInteger(8); });
         }},
        {"a table name that is no name", {"K"}, "PAC; DROP TABLE X", editA},
        {"a quote in a table name", {"K"}, "PAC'", deleteA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto table = Table();
        TPlmDeltaHandler handler;
        handler.TableReference = c.Table;
        handler.PrimaryKeys = c.Keys;
        handler.SetDataSet(table.get());
        c.Change(*table);
        // The table accepts the change and the handler accepts its settings; the refusal comes
        // only when the statements are built.
        EXPECT_THROW(handler.Resolve(), EDatabaseError);
        EXPECT_TRUE(handler.Batch().empty());
        handler.SetDataSet(nullptr);
    }
    // A link name is checked too, here while the reference is being composed: the space in it
    // raises before any handler is involved.
    EXPECT_THROW(SqlTableReference("L K", "PAC"), EDatabaseError);
}

} // namespace
} // namespace vistrel
