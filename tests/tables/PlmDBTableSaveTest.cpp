// The remote table's changes reaching the fake application server
// (tests/support/net/appserver.py over SQLite): SQLite's rows, read back with Python's
// sqlite3, equal the memory table's after ApplyUpdates; failures roll back and reload;
// single statements and new keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "dicom/tables/PlmDBTable.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/AppServerConnection.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using namespace vistrel::test::net;

// Builds the PAC table each test starts from and stores the table's script, passed as the second
// argument, under the name PAC. The four rows cover a null name, a null weight, a quote inside a
// text and a real that needs an exponent. Key 4 is left free. The script prints nothing, so
// TServer can treat any output from it as a failure.
const char* MakeDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE PAC (ID INTEGER NOT NULL, NAME CHAR(20), WEIGHT REAL)')
db.executemany('INSERT INTO PAC VALUES (?, ?, ?)',
               [(1, 'Ana', 61.25), (2, 'Bia', None), (3, "O'Brien", -0.5), (5, None, 1e-7)])
db.execute('CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)')
db.execute('INSERT INTO _scripts VALUES (?, ?)', ('PAC', sys.argv[2]))
db.commit()
)py";

// Rows ordered by ID, fields joined by "|": integers and texts as they stand, reals by
// repr, NULL as "null".
const char* QueryDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute(sys.argv[2]):
    print('|'.join('null' if v is None else repr(v) if isinstance(v, float) else str(v) for v in row))
)py";

// WEIGHT is a column of the database but is not declared here, and the tests still read and write
// it as a field of the table. PRIMARY KEY(ID) names the key that the changed-key edit of row 3
// moves.
const char* PacScript = R"(TABLEGROUP CLINIC{
  TABLE PAC(PAC){
    PLUGIN IS p DATABASE IS PACS
    USERGROUP{} REPORT{}
    GROUP MAIN{
      ID INTEGER NOT NULL ,
      NAME CHAR(20)
    }
    PRIMARY KEY(ID)
  }
}
)";

// A null text as the empty text, as loaded rows hold it.
std::string Shown(const TQzmField& f) {
    // A null text gives the same form as the default query's IFNULL(NAME, ''), so null and empty
    // texts compare equal here. Tests that must tell them apart query SQLite without IFNULL.
    if (f.IsNull()) return f.DataType() == ftString ? "" : "null";
    if (f.DataType() == ftFloat) {
        // The shortest text that reads back as the same double matches Python's repr for the
        // weights used here: 1e-7 is 1e-07 on both sides. A whole number would differ, 2 against
        // 2.0, so test weights need a fraction. to_chars writes no terminator, so its end pointer
        // bounds the string.
        char buffer[32];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, f.AsFloat()).ptr);
    }
    return f.AsString();
}

// The memory table's rows in ID order.
std::vector<std::string> TableRows(TPlmDBTable& t) {
    // The numeric key is kept beside the text because sorting the texts would put 10 before 2,
    // while SQLite's ORDER BY ID sorts by number.
    std::vector<std::pair<int64_t, std::string>> rows;
    // The walk leaves the cursor past the last row, so a test has to find its row again with Go
    // before it edits.
    for (t.First(); !t.Eof(); t.Next())
        rows.push_back({t.FieldByName("ID").AsLargeInt(), Shown(t.FieldByName("ID")) + "|" +
                                                              Shown(t.FieldByName("NAME")) + "|" +
                                                              Shown(t.FieldByName("WEIGHT"))});
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> shown;
    for (auto& r : rows) shown.push_back(r.second);
    return shown;
}

// The order of the members matters: Db is built from Dir, and Connection refers to Core.
// Destruction runs in reverse, so the connection goes before the core and the core before the
// folder holding its files. Tests declare their table after the server, because the POST handler
// keeps a pointer to it.
struct TServer {
    TempFolder Dir;
    std::string Db = Dir / "server.db";
    std::unique_ptr<TAppServerCore> Core;
    std::unique_ptr<TAppServerTestConnection> Connection;

    explicit TServer(const std::string& failures = "[]") {
        WriteText(Dir / "make.py", MakeDatabase);
        WriteText(Dir / "query.py", QueryDatabase);
        WriteText(Dir / "failures.json", failures);
        // Standard error is merged into the output, so a Python traceback fails this check with
        // its text shown.
        EXPECT_EQ(RunPython(Dir / "make.py", {Db, PacScript}, " 2>&1").Output, "");
        Core = std::make_unique<TAppServerCore>(TAppServerCoreOptions{
            PythonCommand(), SourcePath("tests/support/net/appserver.py"), Db, Dir / "failures.json",
            Dir / "log.jsonl", Dir / "core.err"});
        Connection = std::make_unique<TAppServerTestConnection>(*Core);
    }
    // By default the rows as the table shows them: a null text reads as the empty text.
    std::vector<std::string> Sqlite(const std::string& sql = "SELECT ID, IFNULL(NAME, ''), WEIGHT FROM PAC ORDER BY ID") {
        // A separate process opens the database file, so it sees what the server has committed and
        // nothing held in an open transaction.
        return TextLines(RunPython(Dir / "query.py", {Db, sql}, " 2>&1").Output);
    }
    // Both routes are wired whatever the mode, so the load mode alone decides whether a request
    // takes the connection or the POST handler. Both end at the same Core and therefore in the
    // same log.
    void Wire(TPlmDBTable& t, TPlmDBTableLoadMode mode) {
        t.SetTableLoadMode(mode);
        t.SetObjectName("PAC");
        t.SetDatabase("PACS");
        t.AppSrvClient = Connection.get();
        t.OnHttpPost = [this](TObject*, const std::string& url, TStream& source, TStream& response) {
            Core->Post(url, source, response);
        };
    }
    // The verbs of the logged requests, joined by " ".
    std::string Verbs() const {
        // The log is the evidence of what reached the core. A request that the connection throws
        // away leaves no verb, and a line without one shows as "?".
        std::string verbs;
        for (const std::string& line : Core->LogLines())
            verbs += (verbs.empty() ? "" : " ") + TAppServerCore::LoggedValue(line, "28090001").value_or("?");
        return verbs;
    }
};

// ASSERT_TRUE returns from this helper but not from the test, which then goes on with the cursor
// wherever the failed search left it.
void Go(TPlmDBTable& t, int id) { ASSERT_TRUE(t.Locate("ID", {IntToStr(id)})) << id; }

// Inserts, edits (a changed key, a field set to null, an emptied text), deletes and
// cancels reach SQLite row for row, over the connection and by HTTP POST.
TEST(PlmDBTableSave, ChangesReachSqliteRowForRow) {
    // Each mode gets a fresh server and database, so the expected rows and verbs are the same for
    // both.
    for (TPlmDBTableLoadMode mode : {plmLoadFromNetwork, plmLoadFromWadoPost}) {
        SCOPED_TRACE(mode);
        TServer server;
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        TPlmDBTable t;
        server.Wire(t, mode);
        t.Open();
        ASSERT_EQ(TableRows(t), server.Sqlite());
        t.Append();
        t.FieldByName("ID").SetAsInteger(10);
        t.FieldByName("NAME").SetAsString("Zed");
        t.FieldByName("WEIGHT").SetAsFloat(2.5);
        t.Post();
        Go(t, 1);
        t.Edit();
        t.FieldByName("NAME").Clear();
        t.FieldByName("WEIGHT").SetAsFloat(0.1);
        t.Post();
        Go(t, 3);  // O'Brien's key changes
        t.Edit();
        // The statement has to find the row by its old key, 3, and set the new one, 30. The weight
        // of -0.5 in the final rows shows that the row was changed in place and not replaced.
        t.FieldByName("ID").SetAsInteger(30);
        t.Post();
        Go(t, 2);
        t.Edit();
        // An empty text is not a null: the final rows hold "2||null" for this one and "1|null|0.1"
        // for the cleared name of row 1.
        t.FieldByName("NAME").SetAsString("");
        t.Post();
        Go(t, 5);
        t.Delete();
        Go(t, 10);
        // Row 10 is itself an unsent insert, so this cancel must bring back "Zed" and keep the
        // insert.
        t.Edit();
        t.FieldByName("NAME").SetAsString("nope");
        t.Cancel();
        t.Insert();
        t.FieldByName("ID").SetAsInteger(99);
        t.Cancel();
        EXPECT_TRUE(t.ApplyUpdates());
        EXPECT_EQ(TableRows(t), server.Sqlite());
        // Without IFNULL the query tells null from empty, which the comparison above cannot.
        EXPECT_EQ(server.Sqlite("SELECT * FROM PAC ORDER BY ID"),
                  (std::vector<std::string>{"1|null|0.1", "2||null", "10|Zed|2.5", "30|O'Brien|-0.5"}));
        // All the inserts, edits and deletes travel in a single EXEC after the OBJECT that loaded
        // the table.
        EXPECT_EQ(server.Verbs(), "OBJECT EXEC");
        // nothing more to send; an edit that changes nothing adds no statement
        EXPECT_TRUE(t.ApplyUpdates());
        Go(t, 10);
        t.Edit();
        t.FieldByName("NAME").SetAsString("Zed");
        t.Post();
        EXPECT_TRUE(t.ApplyUpdates());
        EXPECT_EQ(server.Verbs(), "OBJECT EXEC");
        // the sent changes are the new base: a later edit sends only itself
        Go(t, 30);
        t.Edit();
        t.FieldByName("NAME").SetAsString("OB");
        t.Post();
        EXPECT_TRUE(t.ApplyUpdates());
        EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM PAC WHERE ID = 30"), std::vector<std::string>{"30|OB"});
        EXPECT_EQ(server.Verbs(), "OBJECT EXEC EXEC");
        EXPECT_TRUE(ui.CallsOf(TUiCallKind::MessageBox).empty());
    }
}

// Every failure of the batch: SQLite keeps its rows (unless the server ran it), the table
// shows the server's rows again, ApplyUpdates gives false without an exception.
TEST(PlmDBTableSave, FailuresRollBackAndReload) {
    // Requests are counted from 1 and opening the table is the first, so the EXEC of ApplyUpdates
    // is request 2 and its first resend is request 3.
    const auto at = [](int n, const std::string& failure) {
        return "{\"request\": " + IntToStr(n) + ", " + failure + "}";
    };
    const std::string error = R"("failure": "error", "text": "disk full")";
    struct Case {
        const char* Name;
        TPlmDBTableLoadMode Mode;
        std::string Failures;
        // Failures are played by the core, Faults by the connection in front of it. A Throw fault
        // keeps the request from the core, so that case logs "OBJECT OBJECT" with no EXEC between.
        std::map<int, TRequestFault> Faults;
        std::deque<TModalResult> Answers;
        std::vector<std::string> Boxes;
        std::string Verbs;
        // Set where the statements ran although the answer was lost or damaged, or where a retry
        // succeeded. The rows then differ from those before, so that check is skipped.
        bool ServerRanIt = false;
    };
    const std::string retry = "disk full\r\n. You can try ";
    const std::string shown = "server error when execute SQL:\r\n";
    // With Retry pressed three times the EXEC goes out once and is resent three times, four in
    // all. The fourth failure offers no more retries: it shows the final error, and the closing
    // OBJECT is the reload.
    const Case cases[] = {
        {"error, Retry three times, each resending",
         plmLoadFromNetwork,
         "[" + at(2, error) + "," + at(3, error) + "," + at(4, error) + "," + at(5, error) + "]",
         {},
         {mrRetry, mrRetry, mrRetry, mrOk},
         {retry + "3 times!", retry + "2 times!", retry + "1 times!", shown + "disk full"},
         "OBJECT EXEC EXEC EXEC EXEC OBJECT"},
        {"error, then Retry succeeds", plmLoadFromNetwork, "[" + at(2, error) + "]", {}, {mrRetry},
         {retry + "3 times!"}, "OBJECT EXEC EXEC", true},
        {"error, Abort", plmLoadFromNetwork, "[" + at(2, error) + "]", {}, {mrAbort, mrOk},
         {retry + "3 times!", shown + "disk full"}, "OBJECT EXEC OBJECT"},
        {"no answer", plmLoadFromNetwork, "[" + at(2, R"("failure": "none")") + "]", {}, {},
         {shown + "The application server sent no answer"}, "OBJECT EXEC OBJECT"},
        {"an answer cut short", plmLoadFromNetwork, "[" + at(2, R"("failure": "incomplete")") + "]", {}, {}, {"*"},
         "OBJECT EXEC OBJECT", true},
        {"not completed", plmLoadFromNetwork, "[]", {{2, TRequestFault::Incomplete}}, {},
         {shown + "The application server did not complete the request"}, "OBJECT EXEC OBJECT", true},
        {"an exception", plmLoadFromNetwork, "[]", {{2, TRequestFault::Throw}}, {},
         {shown + "Connection reset by peer"}, "OBJECT OBJECT"},
        {"POST without answer", plmLoadFromWadoPost, "[" + at(2, R"("failure": "none")") + "]", {}, {},
         {shown + "The application server sent no answer"}, "OBJECT EXEC OBJECT"},
        {"POST error: no retry", plmLoadFromWadoPost, "[" + at(2, error) + "]", {}, {}, {shown + "disk full"},
         "OBJECT EXEC OBJECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer server(c.Failures);
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        ui.MessageAnswers = c.Answers;
        TPlmDBTable t;
        server.Wire(t, c.Mode);
        t.Open();
        const std::vector<std::string> before = server.Sqlite();
        // The faults are set after Open, but their keys still count the opening request, so key 2
        // is the first EXEC.
        server.Connection->Faults = c.Faults;
        Go(t, 1);
        t.Edit();
        t.FieldByName("NAME").SetAsString("Changed");
        t.Post();
        // The batch holds an edit and an insert, so one statement kept without the other would
        // show up in the comparison with the rows before.
        t.Append();
        t.FieldByName("ID").SetAsInteger(7);
        t.Post();
        // This is the one sequence without a closing OBJECT: a batch that succeeds does not reload
        // the table.
        const bool succeeded = c.Verbs == "OBJECT EXEC EXEC";
        EXPECT_EQ(t.ApplyUpdates(), succeeded);
        EXPECT_EQ(server.Verbs(), c.Verbs);
        if (!c.ServerRanIt) EXPECT_EQ(server.Sqlite(), before);
        EXPECT_TRUE(t.Active());
        // This holds in every case, also when the server ran the batch and the answer was lost,
        // because the reload fetches what the database now holds.
        EXPECT_EQ(TableRows(t), server.Sqlite());
        std::vector<std::string> boxes;
        for (const TUiCall& call : ui.CallsOf(TUiCallKind::MessageBox)) {
            if (call.Buttons == mbbAbortRetryIgnoreHelp) EXPECT_EQ(call.Icon, mbiWarning);
            boxes.push_back(call.Text);
        }
        ASSERT_EQ(boxes.size(), c.Boxes.size());
        // The "*" case compares just the start of the box, because the rest is the reader's own
        // message about the cut answer.
        for (size_t i = 0; i < boxes.size(); ++i)
            if (c.Boxes[i] == "*")
                EXPECT_EQ(boxes[i].rfind(shown, 0), 0u) << boxes[i];
            else
                EXPECT_EQ(boxes[i], c.Boxes[i]);
        // the resent statements are the same
        std::vector<std::string> execs;
        // The line is cut where its "request" entry begins, so the comparison covers what is
        // logged before it.
        for (const std::string& line : server.Core->LogLines())
            if (TAppServerCore::LoggedValue(line, "28090001") == "EXEC") execs.push_back(line.substr(0, line.find("\"request\"")));
        // When the request never reached the core the list is empty, and the loop then does not
        // touch front().
        for (const std::string& e : execs) EXPECT_EQ(e, execs.front());
    }
}

// A pending edit is posted and sent before the table reloads.
TEST(PlmDBTableSave, ReopenSendsAPendingEdit) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, plmLoadFromNetwork);
    t.Open();
    Go(t, 2);
    t.Edit();
    t.FieldByName("NAME").SetAsString("Reopened");
    // There is no Post before this call, so Reopen has to post the edit itself. The verbs below
    // show the order: the EXEC goes out before the second OBJECT, which would otherwise load the
    // old name.
    t.Reopen();
    EXPECT_EQ(server.Sqlite("SELECT ID, NAME FROM PAC WHERE ID = 2"), std::vector<std::string>{"2|Reopened"});
    EXPECT_EQ(TableRows(t), server.Sqlite());
    EXPECT_EQ(server.Verbs(), "OBJECT EXEC OBJECT");
}

TEST(PlmDBTableSave, ExecuteSqlAndGenerateId) {
    // The keys match the request numbers noted at the ends of the lines below, with Open as
    // request 1. Adding or removing a call shifts all later ones.
    TServer server(R"([{"request": 5, "failure": "error", "text": "no such table: NOPE"},
                       {"request": 6, "failure": "none"}, {"request": 7, "failure": "error", "text": "bad"},
                       {"request": 8, "failure": "none"}])");
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable t;
    server.Wire(t, plmLoadFromNetwork);
    t.Open();
    t.ExecuteSQL("PACS", "DELETE FROM PAC WHERE ID = 5");                                        // 2
    EXPECT_EQ(server.Sqlite("SELECT ID FROM PAC ORDER BY ID"), (std::vector<std::string>{"1", "2", "3"}));
    // With row 5 deleted the highest key is 3, so the first new key is 4. The second call gives 5
    // although no row 4 was inserted in between.
    EXPECT_EQ(t.GenerateID(t.FieldByName("ID")), 4);                                           // 3
    EXPECT_EQ(t.GenerateID(t.FieldByName("ID")), 5);                                           // 4
    EXPECT_THROW(t.ExecuteSQL("PACS", "DELETE FROM NOPE"), EDatabaseError);                   // 5
    // Here the text follows the colon directly, while the box of ApplyUpdates breaks the line
    // after it.
    EXPECT_EQ(ui.CallsOf(TUiCallKind::MessageBox).at(0).Text, "server error when execute SQL:no such table: NOPE");
    EXPECT_THROW(t.ExecuteSQL("PACS", "DELETE FROM PAC"), EDatabaseError);                     // 6: no answer
    EXPECT_THROW(t.GenerateID(t.FieldByName("ID")), EDatabaseError);                           // 7: error
    EXPECT_THROW(t.GenerateID(t.FieldByName("ID")), EDatabaseError);                           // 8: no answer
    // The ninth request reaches the core and is logged as an EXEC, but the connection reports it
    // as not completed, and that alone must raise.
    server.Connection->Faults = {{9, TRequestFault::Incomplete}};
    EXPECT_THROW(t.ExecuteSQL("PACS", "DELETE FROM PAC"), EDatabaseError);                     // 9
    EXPECT_EQ(server.Verbs(), "OBJECT EXEC GENID GENID EXEC EXEC GENID GENID EXEC");
    TPlmDBTable bare;
    EXPECT_THROW(bare.GenerateID(t.FieldByName("ID")), EDatabaseError);  // no definition
}

} // namespace
} // namespace vistrel
