// The remote table while rows are added, posted and deleted: defaults and date macros
// under a fixed clock, the values a new row takes from its master, profile and state,
// ORDER_IDX, the empty-row rule, NEEDLOCK, cascade deletes in the batch, a link name,
// and the pending updates a master-driven refresh sends. The oracles are the answering
// core's SQLite database (read with Python's sqlite3) and its request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "dicom/tables/PlmDBTable.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/AppServerConnection.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using namespace vistrel::test::net;

// A table with its fields, key, detail groups (more) and the clauses between PLUGIN IS p
// and DATABASE (head, e.g. NEEDLOCK) or after it (tail: states and profiles).
std::string Script(const std::string& table, const std::string& fields, const std::string& key,
                   const std::string& more = "", const std::string& head = "", const std::string& tail = "") {
    return "TABLEGROUP G{\n  TABLE " + table + "(" + table + "){\n    PLUGIN IS p " + head + "DATABASE IS D\n" +
           tail + "    USERGROUP{} REPORT{}\n    GROUP MAIN{ " + fields + " }\n" + more + "    PRIMARY KEY(" + key +
           ")\n  }\n}\n";
}

std::string Detail(const std::string& name, const std::string& key) {
    return "    GROUP " + name + "{ " + key + " INTEGER PROMPT \"k\" } DETAIL < " + name + " ( " + name +
           " ) KEY IS ( " + key + " ) >\n";
}

const char* MakeDatabase = R"py(
import sqlite3, sys, json
db = sqlite3.connect(sys.argv[1])
db.executescript('''
CREATE TABLE PAT (ID INTEGER, NAME CHAR(20));
INSERT INTO PAT VALUES (1, 'Ana'), (2, 'Bob'), (3, 'Cid');
CREATE TABLE VIS (ID INTEGER, VNO INTEGER, NOTE CHAR(20));
INSERT INTO VIS VALUES (1, 1, 'v1'), (2, 2, 'v2a'), (2, 3, 'v2b'), (3, 4, 'v3');
CREATE TABLE DOSE (ID INTEGER, DNO INTEGER, NOTE CHAR(20));
INSERT INTO DOSE VALUES (1, 1, 'd1'), (2, 2, 'd2');
CREATE TABLE ORD (ID INTEGER, NAME CHAR(8), ORDER_IDX INTEGER);
INSERT INTO ORD VALUES (10, 'a', 1), (20, 'b', 2), (30, 'c', 3);
CREATE TABLE LCK (ID INTEGER, NAME CHAR(8));
CREATE TABLE GEN (ID INTEGER, NAME CHAR(8));
INSERT INTO GEN VALUES (41, 'x');
CREATE TABLE FK (K REAL, NAME CHAR(8));
INSERT INTO FK VALUES (0.1 + 0.2, 'a'), (0.3, 'b'), (1.0 / 3, 'c');
CREATE TABLE NUL (ID INTEGER, NAME CHAR(8));
INSERT INTO NUL VALUES (NULL, 'n'), (1, 'one');
CREATE TABLE REN (ID INTEGER, NAME CHAR(8));
INSERT INTO REN VALUES (1, 'r1'), (2, 'r2');
CREATE TABLE DAT (K DATE);
INSERT INTO DAT VALUES ('20050307'), ('20240229');
CREATE TABLE DATD (K CHAR(20), NOTE CHAR(20));
INSERT INTO DATD VALUES ('2005-03-07 00:00:00', 'march'), ('2024-02-29 00:00:00', 'leap');
CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT);
CREATE TABLE _links (name TEXT, file TEXT, object TEXT);
''')
db.execute('INSERT INTO _links VALUES (?, ?, ?)', ('ARCH', sys.argv[3], 'OLD'))
for name, script in json.load(open(sys.argv[2])).items():
    db.execute('INSERT INTO _scripts VALUES (?, ?)', (name, script))
db.commit()
arch = sqlite3.connect(sys.argv[3])
arch.executescript("CREATE TABLE OLD (ID INTEGER, NAME CHAR(8)); INSERT INTO OLD VALUES (1, 'kept'), (2, 'gone');")
arch.commit()
)py";

const char* QueryDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute(sys.argv[2]):
    print('|'.join('' if v is None else str(v) for v in row))
db.commit()
)py";

std::string Json(const std::vector<std::pair<std::string, std::string>>& scripts) {
    std::string json = "{";
    for (const auto& [name, script] : scripts) {
        std::string quoted;
        for (char c : script) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        json += (json.size() > 1 ? ", \"" : "\"") + name + "\": \"" + quoted + "\"";
    }
    return json + "}";
}

std::string Scripts() {
    return Json({
        {"PAT", Script("PAT", "ID INTEGER PROMPT \"Id\", NAME CHAR(20) PROMPT \"Name\"", "ID",
                       Detail("VIS", "ID") + Detail("DOSE", "ID"))},
        {"VIS", Script("VIS", "ID INTEGER PROMPT \"Id\", VNO INTEGER PROMPT \"No\", NOTE CHAR(20) PROMPT \"Note\"",
                       "VNO")},
        {"DOSE", Script("DOSE", "ID INTEGER PROMPT \"Id\", DNO INTEGER PROMPT \"No\", NOTE CHAR(20) PROMPT \"Note\"",
                        "DNO")},
        {"ORD", Script("ORD", "ID INTEGER, NAME CHAR(8), ORDER_IDX INTEGER", "ID")},
        {"LCK", Script("LCK", "ID INTEGER, NAME CHAR(8)", "ID", "", "NEEDLOCK ")},
        {"GEN", Script("GEN", "ID INTEGER DEFAULT \"GENID\", NAME CHAR(8)", "ID")},
        {"OLD", Script("OLD", "ID INTEGER, NAME CHAR(8)", "ID")},
        {"FK", Script("FK", "K FLOAT, NAME CHAR(8)", "K")},
        {"NUL", Script("NUL", "ID INTEGER, NAME CHAR(8)", "ID")},
        {"REN", Script("REN", "ID INTEGER BYNAME \"NUM\", NAME CHAR(8)", "ID")},
        {"DAT", Script("DAT", "K DATE", "K", Detail("DATD", "K"))},
        {"DATD", Script("DATD", "K CHAR(20), NOTE CHAR(20)", "NOTE")},
    });
}

struct TServer {
    TempFolder Dir;
    std::string Db = Dir / "server.db";
    std::string Archive = Dir / "archive.db";
    std::unique_ptr<TAppServerCore> Core;
    std::unique_ptr<TAppServerTestConnection> Connection;

    explicit TServer(const std::string& failures = "[]") {
        WriteText(Dir / "make.py", MakeDatabase);
        WriteText(Dir / "query.py", QueryDatabase);
        WriteText(Dir / "scripts.json", Scripts());
        WriteText(Dir / "failures.json", failures);
        EXPECT_EQ(RunPython(Dir / "make.py", {Db, Dir / "scripts.json", Archive}, " 2>&1").Output, "");
        Core = std::make_unique<TAppServerCore>(TAppServerCoreOptions{
            PythonCommand(), SourcePath("tests/support/net/appserver.py"), Db, Dir / "failures.json",
            Dir / "log.jsonl", Dir / "core.err"});
        Connection = std::make_unique<TAppServerTestConnection>(*Core);
    }
    std::vector<std::string> Sqlite(const std::string& sql, const std::string& db = "") {
        return TextLines(RunPython(Dir / "query.py", {db.empty() ? Db : db, sql}, " 2>&1").Output);
    }
    void Wire(TPlmDBTable& t, const std::string& name) {
        t.SetObjectName(name);
        t.AppSrvClient = Connection.get();
    }
    std::string Verbs() const {
        std::string verbs;
        for (const std::string& line : Core->LogLines())
            verbs += (verbs.empty() ? "" : " ") + TAppServerCore::LoggedValue(line, "28090001").value_or("?");
        return verbs;
    }
    // The SQL texts of every logged EXEC, one list per request.
    std::vector<std::vector<std::string>> Execs() const {
        std::vector<std::vector<std::string>> execs;
        const std::regex text("\"((?:[^\"\\\\]|\\\\.)*)\"");
        for (const std::string& line : Core->LogLines()) {
            const size_t at = line.find("\"statements\": [");
            if (at == std::string::npos) continue;
            const std::string list = line.substr(at + 15, line.find(']', at) - at - 15);
            std::vector<std::string> statements;
            for (std::sregex_iterator i(list.begin(), list.end(), text), end; i != end; ++i)
                statements.push_back(StringReplace((*i)[1].str(), "\\\"", "\""));
            execs.push_back(statements);
        }
        return execs;
    }
};

// A table of the data file kind, with no server: its rows stay in memory until saved.
struct TLocalTable {
    TempFolder Dir;
    TPlmDBTable Table;
    explicit TLocalTable(const std::string& fields, const std::string& head = "", const std::string& tail = "") {
        Table.SetTableLoadMode(plmLoadFromFile);
        Table.SetDataFileDirectory(Dir.Path());
        Table.SetObjectTaskSQL(TextLines(Script("T", fields, "ID", "", head, tail)));
        Table.Open();
    }
};

std::vector<std::string> Column(TPlmDBTable& t, const std::string& name) {
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(name).AsString());
    return values;
}

void Go(TPlmDBTable& t, const std::string& field, const std::string& value) {
    ASSERT_TRUE(t.Locate(field, {value})) << field << "=" << value;
}

const TDateTime Fixed = EncodeDate(2024, 2, 29) + EncodeTime(13, 14, 15, 678);

std::string Stamp(const TQzmField& f) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f.AsDateTime()); }

// One new row under a fixed clock; the expected dates come from Python's datetime
// (2024-02-29 13:14:15.678 plus or minus 1, 365 and 1095 days).
TEST(PlmDBTableEditing, DefaultsAndDateMacros) {
    TLocalTable local("ID INTEGER, MADE TIMESTAMP DEFAULT \"now\", TOM TIMESTAMP DEFAULT \"TOMORROW\", "
                      "YES TIMESTAMP DEFAULT \"Yesterday\", NY TIMESTAMP DEFAULT \"NEXTYEAR\", "
                      "LY TIMESTAMP DEFAULT \"LASTYEAR\", N3 TIMESTAMP DEFAULT \"NEXT3YEAR\", "
                      "L3 TIMESTAMP DEFAULT \"LAST3YEAR\", AU CHAR(30) DEFAULT \"AUTO\", PYL CHAR(8) DEFAULT \"py\", "
                      "PYU CHAR(8) DEFAULT \"PY\", WB CHAR(8) DEFAULT \"WB\", INX CHAR(8) DEFAULT \"INX\", "
                      "REM CHAR(8) DEFAULT \"REM\", TXT CHAR(8) DEFAULT \"hello\", NOTE CHAR(8)");
    TPlmDBTable& t = local.Table;
    t.SetClock([] { return Fixed; });
    t.Append();
    const std::vector<std::pair<std::string, std::string>> dates = {
        {"MADE", "2024-02-29 13:14:15.678"}, {"TOM", "2024-03-01 13:14:15.678"}, {"YES", "2024-02-28 13:14:15.678"},
        {"NY", "2025-02-28 13:14:15.678"},   {"LY", "2023-03-01 13:14:15.678"},  {"N3", "2027-02-28 13:14:15.678"},
        {"L3", "2021-03-01 13:14:15.678"},
    };
    for (const auto& [name, expected] : dates) EXPECT_EQ(Stamp(t.FieldByName(name)), expected) << name;
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"AU", "202402291314156782"}, {"PYL", "py"}, {"TXT", "hello"}, {"INX", ""}, {"REM", ""}};
    for (const auto& [name, expected] : texts) {
        EXPECT_FALSE(t.FieldByName(name).IsNull()) << name;
        EXPECT_EQ(t.FieldByName(name).AsString(), expected) << name;
    }
    for (const char* name : {"PYU", "WB", "NOTE", "ID"}) EXPECT_TRUE(t.FieldByName(name).IsNull()) << name;
    t.FieldByName("ID").SetAsInteger(1);
    t.Post();
    t.Append();
    EXPECT_EQ(t.FieldByName("AU").AsString(), "202402291314156783");
    t.Cancel();
    // the counter wraps: 999 is followed by 0
    for (int i = 4; i <= 999; ++i) {
        t.Append();
        t.Cancel();
    }
    t.Append();
    EXPECT_EQ(t.FieldByName("AU").AsString(), "202402291314156780");
    t.Cancel();

    // a handler takes every default that is no macro, as written
    std::vector<std::string> asked;
    t.OnGetDefaultValue = [&](TQzmField& field, const std::string& value) {
        asked.push_back(field.FieldName() + "=" + value);
        field.SetAsString("H");
    };
    t.Append();
    EXPECT_EQ(asked, (std::vector<std::string>{"PYL=py", "TXT=hello"}));
    EXPECT_EQ(t.FieldByName("TXT").AsString(), "H");
    EXPECT_TRUE(t.FieldByName("PYU").IsNull());
    t.Cancel();
}

// GENID asks the server for the key (41 is the largest there).
TEST(PlmDBTableEditing, GenIdDefaultFromTheServer) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, "GEN");
    t.Open();
    t.Append();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 42);
    t.FieldByName("NAME").SetAsString("new");
    t.Post();
    t.Append();
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 43);
    t.Cancel();
    EXPECT_TRUE(t.ApplyUpdates());
    EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM GEN ORDER BY ID"), (std::vector<std::string>{"41|x", "42|new"}));
    EXPECT_EQ(server.Verbs(), "OBJECT GENID GENID EXEC");
}

// Appending to an empty table gives 1; appending after others the last plus one.
TEST(PlmDBTableEditing, OrderIndexOfAppendedRows) {
    TLocalTable local("ID INTEGER, NAME CHAR(8), ORDER_IDX INTEGER");
    TPlmDBTable& t = local.Table;
    for (int i = 1; i <= 3; ++i) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(i);
        t.Post();
        EXPECT_EQ(t.FieldByName("ORDER_IDX").AsInteger(), i);
    }
    t.First();  // an Append from the first row still goes after the last
    t.Append();
    t.FieldByName("ID").SetAsInteger(4);
    t.Post();
    EXPECT_EQ(t.FieldByName("ORDER_IDX").AsInteger(), 4);
}

// Inserting before the row of ORDER_IDX n gives the new row n and moves that row and every
// later one up by one; with the rows sorted on ORDER_IDX each row moves once. SQLite gets
// the same indexes.
TEST(PlmDBTableEditing, OrderIndexOfInsertedRows) {
    struct Case {
        const char* Name;
        bool Sorted;
        int Before;  // the ID of the row the new one goes before
        std::vector<std::string> Rows;  // ID|ORDER_IDX by ID
    };
    const Case cases[] = {
        {"before the third", false, 30, {"10|1", "20|2", "30|4", "40|3"}},
        {"before the third, sorted", true, 30, {"10|1", "20|2", "30|4", "40|3"}},
        {"before the first, sorted", true, 10, {"10|2", "20|3", "30|4", "40|1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer server;
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        TPlmDBTable t;
        server.Wire(t, "ORD");
        t.Open();
        if (c.Sorted) t.SortOn("ORDER_IDX", mtcoIgnoreLocale);
        Go(t, "ID", IntToStr(c.Before));
        t.Insert();
        t.FieldByName("ID").SetAsInteger(40);
        t.FieldByName("NAME").SetAsString("new");
        t.Post();
        EXPECT_TRUE(t.ApplyUpdates());
        const std::vector<std::string> rows = server.Sqlite("SELECT ID, ORDER_IDX FROM ORD ORDER BY ID");
        EXPECT_EQ(rows, c.Rows);
        std::vector<std::string> shown;
        for (t.First(); !t.Eof(); t.Next())
            shown.push_back(t.FieldByName("ID").AsString() + "|" + t.FieldByName("ORDER_IDX").AsString());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, rows);
    }
}

// A row whose only values are ORDER_IDX and fields with a default (other than REM) is not
// stored; a value in a REM field or a plain field is. An edit that empties a row is undone.
TEST(PlmDBTableEditing, EmptyRowsAreNotStored) {
    TLocalTable local("ID INTEGER, TXT CHAR(8) DEFAULT \"hello\", R CHAR(8) DEFAULT \"REM\", NAME CHAR(8), "
                      "ORDER_IDX INTEGER");
    TPlmDBTable& t = local.Table;
    struct Case {
        const char* Field;  // the field given a value, or none
        const char* Value;
        bool Stored;
    };
    const Case cases[] = {
        {nullptr, "", false}, {"TXT", "changed", false}, {"ORDER_IDX", "9", false},
        {"R", "x", true},     {"NAME", "n", true},        {"ID", "5", true},
    };
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Field ? c.Field : "none");
        t.Append();
        if (c.Field) t.FieldByName(c.Field).SetAsString(c.Value);
        t.Post();
        rows += c.Stored;
        EXPECT_EQ(t.RecordCount(), rows);
        EXPECT_EQ(t.ChangedRowCount(), rows);
        EXPECT_EQ(t.State(), dsBrowse);
    }
    Go(t, "NAME", "n");
    t.Edit();
    t.FieldByName("NAME").Clear();
    t.Post();
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "n");
    EXPECT_EQ(t.RecordCount(), rows);
}

// NEEDLOCK: each post reaches SQLite at once.
TEST(PlmDBTableEditing, NeedLockAppliesAfterEveryPost) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, "LCK");
    t.Open();
    t.Append();
    t.FieldByName("ID").SetAsInteger(1);
    t.FieldByName("NAME").SetAsString("a");
    t.Post();
    EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM LCK"), std::vector<std::string>{"1|a"});
    t.Edit();
    t.FieldByName("NAME").SetAsString("b");
    t.Post();
    EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM LCK"), std::vector<std::string>{"1|b"});
    EXPECT_EQ(server.Verbs(), "OBJECT EXEC EXEC");
    EXPECT_EQ(t.ChangedRowCount(), 0);
}

// A new row takes the profile's value, the first state's value and, in a detail table, the
// master row's key.
TEST(PlmDBTableEditing, NewRowsTakeProfileStateAndMasterValues) {
    TLocalTable local("ID INTEGER, NAME CHAR(8), ROLE INTEGER, STATUS INTEGER", "",
                      "    STATE FIELD STATUS{\n      Closed = 2 READONLY ( NAME ) COLOR clRed FOR ALL\n"
                      "      Open = 1 READONLY ( NAME ) COLOR clGreen FOR ALL\n    }\n"
                      "    PROFILE FIELD ROLE( doctor < VALUE = 1 > , nurse < VALUE = 7 > )\n");
    TPlmDBTable& t = local.Table;
    t.SetProfileName("nurse");
    t.Append();
    EXPECT_EQ(t.FieldByName("ROLE").AsInteger(), 7);
    EXPECT_EQ(t.FieldByName("STATUS").AsInteger(), 2);
    t.Cancel();

    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "PAT");
    master.Open();
    Go(master, "ID", "3");
    master.OpenDetailTables("");
    ASSERT_EQ(master.DetailCount(), 2);
    TPlmDBTable& visits = master.DetailTable(0);
    visits.Append();
    EXPECT_EQ(visits.FieldByName("ID").AsInteger(), 3);
    visits.FieldByName("VNO").SetAsInteger(9);
    visits.Post();
    EXPECT_TRUE(master.ApplyUpdates());
    EXPECT_EQ(server.Sqlite("SELECT ID, VNO FROM VIS WHERE VNO = 9"), std::vector<std::string>{"3|9"});
}

// Deleting a master row sends its details' DELETEs ahead of its own, in one EXEC; when
// that batch fails, SQLite keeps the detail rows too.
TEST(PlmDBTableEditing, CascadeDeletesGoInTheBatch) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing batch" : "batch");
        // request 6 is the EXEC: the OBJECTs of PAT, VIS and DOSE, then VIS and DOSE again
        // for the row the cursor moves to
        TServer server(fails ? R"([{"request": 6, "failure": "error", "text": "locked"}])" : "[]");
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        ui.MessageAnswers = {mrAbort};
        TPlmDBTable master;
        server.Wire(master, "PAT");
        master.Open();
        Go(master, "ID", "2");
        master.OpenDetailTables("");
        ASSERT_EQ(master.DetailCount(), 2);
        master.Delete();
        EXPECT_EQ(master.ApplyUpdates(), !fails);
        EXPECT_EQ(server.Verbs().substr(0, 39), "OBJECT OBJECT OBJECT OBJECT OBJECT EXEC");
        const std::vector<std::vector<std::string>> execs = server.Execs();
        ASSERT_EQ(execs.size(), 1u);
        EXPECT_EQ(execs[0], (std::vector<std::string>{"DELETE FROM VIS WHERE ID=2", "DELETE FROM DOSE WHERE ID=2",
                                                      "DELETE FROM PAT WHERE ID=2"}));
        const std::vector<std::string> left = server.Sqlite(
            "SELECT 'PAT', COUNT(*) FROM PAT WHERE ID=2 UNION ALL SELECT 'VIS', COUNT(*) FROM VIS WHERE ID=2 "
            "UNION ALL SELECT 'DOSE', COUNT(*) FROM DOSE WHERE ID=2");
        if (fails)
            EXPECT_EQ(left, (std::vector<std::string>{"PAT|1", "VIS|2", "DOSE|1"}));
        else
            EXPECT_EQ(left, (std::vector<std::string>{"PAT|0", "VIS|0", "DOSE|0"}));
        EXPECT_EQ(Column(master, "ID"), fails ? (std::vector<std::string>{"1", "2", "3"})
                                               : (std::vector<std::string>{"1", "3"}));
        // nothing of the cascade is left for a later batch
        EXPECT_TRUE(master.ApplyUpdates());
        EXPECT_EQ(server.Execs().size(), 1u);
    }
}

// A master row whose key was edited since the checkpoint, then deleted: the server's
// detail rows are those of its old key, not of the new one.
TEST(PlmDBTableEditing, ACascadeAfterAKeyEditDeletesTheOldKeysRows) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "PAT");
    master.Open();
    Go(master, "ID", "2");
    master.OpenDetailTables("");
    master.Edit();
    master.FieldByName("ID").SetAsInteger(3);
    master.Post();
    master.Delete();
    EXPECT_TRUE(master.ApplyUpdates());
    const std::vector<std::vector<std::string>> execs = server.Execs();
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0], (std::vector<std::string>{"DELETE FROM VIS WHERE ID=2", "DELETE FROM DOSE WHERE ID=2",
                                                  "DELETE FROM PAT WHERE ID=2"}));
    EXPECT_EQ(server.Sqlite("SELECT COUNT(*) FROM VIS WHERE ID=3"), std::vector<std::string>{"1"});
}

// A master keyed by a date: the cascade names the detail rows as the detail's refresh does.
TEST(PlmDBTableEditing, ACascadeByADateLinkDeletesTheRowsTheDetailShowed) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "DAT");
    master.Open();
    master.OpenDetailTables("");
    ASSERT_EQ(master.DetailCount(), 1);
    master.First();
    EXPECT_EQ(Column(master.DetailTable(0), "NOTE"), std::vector<std::string>{"march"});
    master.Delete();
    EXPECT_TRUE(master.ApplyUpdates());
    EXPECT_EQ(server.Sqlite("SELECT NOTE FROM DATD"), std::vector<std::string>{"leap"});
}

// A key field the table names by its BYNAME: its rows are found by the column's name.
TEST(PlmDBTableEditing, AKeyNamedByItsByNameFindsItsRows) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, "REN");
    t.Open();
    ASSERT_NE(t.FindField("NUM"), nullptr);
    Go(t, "NUM", "2");
    t.Edit();
    t.FieldByName("NAME").SetAsString("r2b");
    t.Post();
    Go(t, "NUM", "1");
    t.Delete();
    EXPECT_TRUE(t.ApplyUpdates());
    const std::vector<std::vector<std::string>> execs = server.Execs();
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0], (std::vector<std::string>{"UPDATE REN SET NAME=:NAME WHERE ID=2", "DELETE FROM REN WHERE ID=1"}));
    EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM REN ORDER BY ID"), std::vector<std::string>{"2|r2b"});
}

// A link name from the server that is no SQL name: the save fails as a save does (shown,
// false), no exception leaves it and nothing is sent.
TEST(PlmDBTableEditing, ALinkNameThatIsNoNameFailsTheSave) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    server.Sqlite("UPDATE _links SET name = 'A-B'");
    TPlmDBTable t;
    server.Wire(t, "OLD");
    t.Open();
    ASSERT_EQ(t.DBLinkName(), "A-B");
    Go(t, "ID", "1");
    t.Edit();
    t.FieldByName("NAME").SetAsString("still");
    t.Post();
    bool saved = true;
    EXPECT_NO_THROW(saved = t.ApplyUpdates());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(server.Execs().empty());
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 1);
}

// The details' changes are sent before the master's, each in its own EXEC.
TEST(PlmDBTableEditing, DetailsApplyBeforeTheMaster) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "PAT");
    master.Open();
    Go(master, "ID", "1");
    master.OpenDetailTables("");
    TPlmDBTable& visits = master.DetailTable(0);
    visits.Edit();
    visits.FieldByName("NOTE").SetAsString("seen");
    visits.Post();
    master.Edit();
    master.FieldByName("NAME").SetAsString("Ann");
    master.Post();
    EXPECT_TRUE(master.ApplyUpdates());
    EXPECT_EQ(server.Execs(), (std::vector<std::vector<std::string>>{{"UPDATE VIS SET NOTE=:NOTE WHERE VNO=1"},
                                                                     {"UPDATE PAT SET NAME=:NAME WHERE ID=1"}}));
    EXPECT_EQ(server.Sqlite("SELECT NOTE FROM VIS WHERE VNO=1"), std::vector<std::string>{"seen"});
}

// A master row whose key is null empties the detail; its pending changes are sent first.
TEST(PlmDBTableEditing, ANullMasterKeySendsTheDetailsChanges) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "PAT");
    master.Open();
    Go(master, "ID", "1");
    master.OpenDetailTables("");
    TPlmDBTable& visits = master.DetailTable(0);
    visits.Edit();
    visits.FieldByName("NOTE").SetAsString("kept");
    visits.Post();
    master.Edit();
    master.FieldByName("ID").Clear();
    master.Post();
    EXPECT_EQ(visits.RecordCount(), 0);
    EXPECT_EQ(server.Sqlite("SELECT NOTE FROM VIS WHERE VNO=1"), std::vector<std::string>{"kept"});
}

// The answer's link name qualifies the table: the changes reach the attached database.
TEST(PlmDBTableEditing, LinkNameQualifiesTheTable) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, "OLD");
    t.Open();
    EXPECT_EQ(t.DBLinkName(), "ARCH");
    EXPECT_EQ(Column(t, "NAME"), (std::vector<std::string>{"kept", "gone"}));
    Go(t, "ID", "2");
    t.Delete();
    Go(t, "ID", "1");
    t.Edit();
    t.FieldByName("NAME").SetAsString("still");
    t.Post();
    t.Append();
    t.FieldByName("ID").SetAsInteger(3);
    t.FieldByName("NAME").SetAsString("new");
    t.Post();
    EXPECT_TRUE(t.ApplyUpdates());
    const std::vector<std::vector<std::string>> execs = server.Execs();
    ASSERT_EQ(execs.size(), 1u);
    EXPECT_EQ(execs[0].size(), 3u);
    for (const std::string& statement : execs[0])
        EXPECT_NE(statement.find(" ARCH.OLD "), std::string::npos) << statement;
    EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM OLD ORDER BY ID", server.Archive),
              (std::vector<std::string>{"1|still", "3|new"}));
}

// Float keys that 15 digits would not tell apart (0.1 + 0.2 against 0.3), under the
// viewer's "," decimals: each edit and delete reaches its own row.
TEST(PlmDBTableEditing, FloatKeysFindTheirRows) {
    TFormatSettingsGuard settings;
    FormatSettings() = ViewerFormatSettings();
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, "FK");
    t.Open();
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("NAME").AsString() == "a") break;
    t.Edit();
    t.FieldByName("NAME").SetAsString("sum");
    t.Post();
    for (t.First(); !t.Eof(); t.Next())
        if (t.FieldByName("NAME").AsString() == "c") break;
    t.Delete();
    EXPECT_TRUE(t.ApplyUpdates());
    EXPECT_EQ(server.Sqlite("SELECT NAME FROM FK ORDER BY NAME"), (std::vector<std::string>{"b", "sum"}));
    EXPECT_EQ(server.Execs().at(0).at(0), "UPDATE FK SET NAME=:NAME WHERE K=0.30000000000000004");
}

// A change whose key is null cannot be sent: nothing of the batch reaches SQLite, the
// failure is shown, the rows are the server's again, and no exception leaves.
TEST(PlmDBTableEditing, AChangeWithoutItsKeyIsRefusedWhole) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, "NUL");
    t.Open();
    t.Append();
    t.FieldByName("ID").SetAsInteger(2);
    t.FieldByName("NAME").SetAsString("two");
    t.Post();
    Go(t, "NAME", "n");
    t.Edit();
    t.FieldByName("NAME").SetAsString("changed");
    t.Post();
    bool applied = true;
    EXPECT_NO_THROW(applied = t.ApplyUpdates());
    EXPECT_FALSE(applied);
    EXPECT_EQ(server.Sqlite("SELECT IFNULL(ID, 'null'), NAME FROM NUL ORDER BY NAME"),
              (std::vector<std::string>{"null|n", "1|one"}));
    EXPECT_EQ(server.Verbs(), "OBJECT OBJECT");
    EXPECT_EQ(Column(t, "NAME"), (std::vector<std::string>{"n", "one"}));
    const std::vector<TUiCall> boxes = ui.CallsOf(TUiCallKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text.rfind("server error when execute SQL:\r\n", 0), 0u) << boxes[0].Text;
}

// Edits of a read-only table and wrong value types are refused with a clear error.
TEST(PlmDBTableEditing, BadEdits) {
    TLocalTable local("ID INTEGER, NAME CHAR(8)");
    TPlmDBTable& t = local.Table;
    t.Append();
    EXPECT_THROW(t.FieldByName("ID").SetAsString("not a number"), Exception);
    t.Cancel();
    t.SetReadOnly(true);
    EXPECT_THROW(t.Append(), Exception);
    EXPECT_EQ(t.State(), dsBrowse);
}

} // namespace
} // namespace vistrel
