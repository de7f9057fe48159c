// The remote table's detail tables, master links, refresh timer and lookup tables against
// the fake application server (tests/support/net/appserver.py over SQLite): detail rows
// equal SQLite's for the master's row, the WHERE texts the core logged, the timer ticked
// by hand, the chain bounds.
#include <gtest/gtest.h>

#include <algorithm>

#include "dicom/tables/PlmDBTable.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/ViewTimer.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/AppServerConnection.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using namespace vistrel::test::net;

// PAT -> VIS -> DOSE keyed by ID; TXT, FLT and DAT -> their details by K of three types;
// LOOP and POOL name each other as DETAIL; DEPT is a lookup of PAT.
const char* MakeDatabase = R"py(
import sqlite3, sys, json
db = sqlite3.connect(sys.argv[1])
db.executescript('''
CREATE TABLE PAT (ID INTEGER, NAME CHAR(20), STATUS INTEGER, DEPT CHAR(4));
INSERT INTO PAT VALUES (1, 'Ana', 1, 'CAR'), (2, 'Bob', 3, 'NEU'), (NULL, 'Nil', 1, 'XXX'), (3, 'Cid', 2, 'CAR');
CREATE TABLE VIS (ID INTEGER, NOTE CHAR(20));
INSERT INTO VIS VALUES (1, 'v1a'), (1, 'v1b'), (2, 'v2'), (0, 'v0'), (3, 'v3');
CREATE TABLE DOSE (ID INTEGER, NOTE CHAR(20));
INSERT INTO DOSE VALUES (1, 'd1'), (2, 'd2'), (2, 'd2b');
CREATE TABLE TXT (K CHAR(20));
INSERT INTO TXT VALUES ('O''Brien'), ('Ana');
CREATE TABLE TXTD (K CHAR(20), NOTE CHAR(20));
INSERT INTO TXTD VALUES ('O''Brien', 'quoted'), ('Ana', 'plain');
CREATE TABLE FLT (K REAL);
INSERT INTO FLT VALUES (1.5), (2.0);
CREATE TABLE FLTD (K REAL, NOTE CHAR(20));
INSERT INTO FLTD VALUES (1.5, 'half'), (2.0, 'two');
CREATE TABLE DAT (K DATE);
INSERT INTO DAT VALUES ('20050307'), ('20240229');
CREATE TABLE DATD (K CHAR(20), NOTE CHAR(20));
INSERT INTO DATD VALUES ('2005-03-07 00:00:00', 'march'), ('2024-02-29 00:00:00', 'leap');
CREATE TABLE LOOP (ID INTEGER, NOTE CHAR(20));
INSERT INTO LOOP VALUES (1, 'l1');
CREATE TABLE POOL (ID INTEGER, NOTE CHAR(20));
INSERT INTO POOL VALUES (1, 'p1');
CREATE TABLE DEPT (DEPT CHAR(4), TITLE CHAR(20), SPARE CHAR(20));
INSERT INTO DEPT VALUES ('CAR', 'Cardio', 'x'), ('NEU', 'Neuro', 'y'), ('PED', 'Peds', 'z');
CREATE TABLE FAIL (ID INTEGER);
INSERT INTO FAIL VALUES (1);
CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT);
CREATE TABLE _queries (name TEXT PRIMARY KEY, sql TEXT);
''')
for i in range(18):
    db.execute('CREATE TABLE C%d (ID INTEGER)' % i)
    db.execute('INSERT INTO C%d VALUES (1)' % i)
for name, script in json.load(open(sys.argv[2])).items():
    db.execute('INSERT INTO _scripts VALUES (?, ?)', (name, script))
db.commit()
)py";

// Prints one line per row with the columns joined by "|" and NULL as an empty text, so a
// single-column query gives lines that compare directly with a table's column.
const char* QueryDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute(sys.argv[2]):
    print('|'.join('' if v is None else str(v) for v in row))
)py";

// A table with its fields, key, detail groups (more) and the clauses before its groups (head).
std::string Script(const std::string& table, const std::string& fields, const std::string& key,
                   const std::string& more = "", const std::string& head = "") {
    // The file name is the table name plus "FILE", as in DEPT(DEPTFILE); LookupTables meets that
    // prefix again in the field name DEPTFILETITLE.
    return "TABLEGROUP G{\n  TABLE " + table + "(" + table + "FILE){\n    PLUGIN IS p DATABASE IS D\n" + head +
           "    USERGROUP{} REPORT{}\n    GROUP MAIN{ " + fields + " }\n" + more + "    PRIMARY KEY(" + key +
           ")\n  }\n}\n";
}

// extra lands after the KEY IS list and inside the closing ">", which is where READONLY AFTER 3
// goes for VIS. The key is declared INTEGER for each relation, also for TXT, FLT and DAT, whose
// own K is text, float or date.
std::string Detail(const std::string& name, const std::string& key, const std::string& extra = "") {
    return "    GROUP " + name + "{ " + key + " INTEGER PROMPT \"k\" } DETAIL < " + name + " ( " + name +
           "FILE ) KEY IS ( " + key + " )" + extra + " >\n";
}

// Builds the JSON object of table name to script that make.py loads into _scripts. A table that is
// to be opened needs an entry here as well as its CREATE TABLE in MakeDatabase.
std::string Scripts() {
    auto entry = [](const std::string& name, const std::string& script) {
        std::string quoted;
        for (char c : script) {
            // A quote or backslash gets its escape here and is then appended itself by the else
            // below; a newline is replaced as a whole, because JSON strings can't hold a raw one.
            if (c == '"' || c == '\\') quoted += '\\';
            if (c == '\n')
                quoted += "\\n";
            else
                quoted += c;
        }
        return "\"" + name + "\": \"" + quoted + "\"";
    };
    // Only STATUS 1 and 3 are named states; the row of Cid has 2, which lies between them.
    const std::string stateField =
        "    STATE FIELD STATUS{\n      Open = 1 WRITEONLY ( NAME ) COLOR clGreen FOR ALL\n"
        "      Done = 3 WRITEONLY ( NAME ) COLOR clRed FOR ALL\n    }\n";
    const std::vector<std::string> entries = {
        entry("PAT", Script("PAT",
                            "ID INTEGER PROMPT \"Id\", NAME CHAR(20) PROMPT \"Name\", DEPT CHAR(4) PROMPT \"Dept\" "
                            "LOOKUP DEPT OF DEPT WHERE \"DEPT<>'PED'\" BY \"DEPT\"",
                            "ID", Detail("VIS", "ID", " READONLY AFTER 3"), stateField)),
        entry("VIS", Script("VIS", "ID INTEGER PROMPT \"Id\", NOTE CHAR(20) PROMPT \"Note\"", "ID",
                            Detail("DOSE", "ID"))),
        entry("DOSE", Script("DOSE", "ID INTEGER PROMPT \"Id\", NOTE CHAR(20) PROMPT \"Note\"", "ID")),
        entry("TXT", Script("TXT", "K CHAR(20) PROMPT \"K\"", "K", Detail("TXTD", "K"))),
        entry("FLT", Script("FLT", "K FLOAT PROMPT \"K\"", "K", Detail("FLTD", "K"))),
        entry("DAT", Script("DAT", "K DATE PROMPT \"K\"", "K", Detail("DATD", "K"))),
        entry("LOOP", Script("LOOP", "ID INTEGER PROMPT \"Id\"", "ID", Detail("POOL", "ID"))),
        entry("POOL", Script("POOL", "ID INTEGER PROMPT \"Id\"", "ID", Detail("LOOP", "ID"))),
        entry("DEPT", Script("DEPT",
                             "DEPT CHAR(4) NOT NULL PROMPT \"Code\", TITLE CHAR(20) NOT NULL PROMPT \"Title\" "
                             "WIDTHINMASTER 12, SPARE CHAR(20) PROMPT \"Spare\" WIDTHINMASTER 12",
                             "DEPT")),
    };
    std::vector<std::string> all = entries;
    // AAA has neither a script nor a table, so opening it fails. It stands before VIS so that a
    // missing VIS request shows the opening stopped there.
    all.push_back(entry("FAIL", Script("FAIL", "ID INTEGER PROMPT \"Id\"", "ID", Detail("AAA", "ID") + Detail("VIS", "ID"))));
    for (int i = 0; i < 18; ++i) {
        const std::string name = "C" + std::to_string(i);
        // C0 to C16 each name the next table as their detail and C17 names none, which makes a
        // chain of 18 definitions, longer than the limit allows.
        all.push_back(entry(name, Script(name, "ID INTEGER PROMPT \"Id\"", "ID",
                                         i < 17 ? Detail("C" + std::to_string(i + 1), "ID") : std::string())));
    }
    std::string json = "{";
    for (size_t i = 0; i < all.size(); ++i) json += (i ? ", " : "") + all[i];
    return json + "}";
}

// A server process over a fresh database in its own folder. The member order matters: destruction
// runs backwards, so Connection goes before the Core it refers to, and both go before the folder
// that holds their files.
struct TServer {
    TempFolder Dir;
    std::string Db = Dir / "server.db";
    std::unique_ptr<TAppServerCore> Core;
    std::unique_ptr<TAppServerTestConnection> Connection;

    TServer() {
        WriteText(Dir / "make.py", MakeDatabase);
        WriteText(Dir / "query.py", QueryDatabase);
        WriteText(Dir / "scripts.json", Scripts());
        // The script prints nothing when it succeeds, and 2>&1 brings a Python traceback into the
        // output, so any text here is a failure and is shown in the message.
        EXPECT_EQ(RunPython(Dir / "make.py", {Db, Dir / "scripts.json"}, " 2>&1").Output, "");
        Core = std::make_unique<TAppServerCore>(TAppServerCoreOptions{PythonCommand(),
                                                                      SourcePath("tests/support/net/appserver.py"),
                                                                      Db, "", Dir / "log.jsonl", Dir / "core.err"});
        Connection = std::make_unique<TAppServerTestConnection>(*Core);
    }
    // Reads the same database file directly, past the application server and the table classes,
    // which makes its answer independent of the code under test.
    std::vector<std::string> Sqlite(const std::string& sql) {
        return TextLines(RunPython(Dir / "query.py", {Db, sql}, " 2>&1").Output);
    }
    // Must come before Open: the object name is the name the requests are logged under, and the
    // client is the connection they go through.
    void Wire(TPlmDBTable& t, const std::string& name) {
        t.SetObjectName(name);
        t.AppSrvClient = Connection.get();
    }
    // The WHERE texts of the logged OBJECT requests for a table, in order.
    std::vector<std::string> Wheres(const std::string& name) const {
        // A matching request without a condition still adds an empty text, so the size of the
        // result counts the requests for the table. Tests use it to prove that nothing was loaded
        // again.
        std::vector<std::string> wheres;
        for (const std::string& line : Core->LogLines())
            if (TAppServerCore::LoggedValue(line, "28090002").value_or("") == name)
                wheres.push_back(Trim(TAppServerCore::LoggedValue(line, "2809000C").value_or("")));
        return wheres;
    }
};

// Hands the tables' timers to the test, which ticks them by hand.
class TManualTimers : public TViewTimerHook {
public:
    // Only timers made while the hook is set get into the list, so this object has to be declared
    // before the tables. It is then also destroyed after them and still hears of their timers
    // being freed.
    TManualTimers() { SetViewTimerHook(this); }
    ~TManualTimers() override { SetViewTimerHook(nullptr); }
    void TimerMade(TViewTimer& timer) override { Timers.push_back(&timer); }
    void TimerFreed(TViewTimer& timer) override { std::erase(Timers, &timer); }
    // One period of 40 ms for every armed timer.
    void Tick() {
        // Walks a copy, since a tick that makes or frees a timer changes Timers and would
        // invalidate the loop's iterators.
        for (TViewTimer* t : std::vector<TViewTimer*>(Timers)) t->Tick();
    }
    std::vector<TViewTimer*> Timers;
};

// The patients table open with its visits below it.
struct TOpenPatients {
    TOpenPatients() {
        server.Wire(master, "PAT");
        master.Open();
        master.OpenDetailTables("");
    }
    // The members are built before the constructor body runs and destroyed in reverse, so the
    // table goes first, while the user-interface scope and the server still exist.
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TPlmDBTable master;
};

std::vector<std::string> Notes(TPlmDBTable& t) { return Column(t, "NOTE"); }

TEST(PlmDBTableDetails, DetailsFollowTheMasterCursor) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "PAT");
    master.Open();
    std::vector<std::string> seen;
    master.OnOpenDetailtable = [&](TObject* sender, TPlmDBTable* detail) {
        seen.push_back(detail->ObjectName() + " of " + static_cast<TPlmDBTable*>(sender)->ObjectName());
    };
    // VIS has a row with ID 0, so this first opening yields "v0". That tells a real query with
    // ID=0 apart from a detail that was merely emptied.
    master.MoveBy(2);  // the row whose ID is null: the detail opens with ID=0
    ASSERT_TRUE(master.FieldByName("ID").IsNull());
    master.OpenDetailTables("");
    ASSERT_EQ(master.DetailCount(), 1);
    TPlmDBTable& visits = master.DetailTable(0);
    ASSERT_EQ(visits.DetailCount(), 1);
    TPlmDBTable& doses = visits.DetailTable(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"VIS of PAT"}));  // the detail's own details have no handler
    EXPECT_EQ(Notes(visits), server.Sqlite("SELECT NOTE FROM VIS WHERE ID=0"));
    EXPECT_EQ(visits.WhereSQL(), "ID=0");
    // The second pass starts from ID 3 and goes back to ID 1, so it covers a wrap to an earlier
    // key as well. No timer is ticked here: the rows must be right as soon as they are read after
    // a move.
    for (int pass = 0; pass < 2; ++pass)
        for (master.First(); !master.Eof(); master.Next()) {
            // Unlike the opening on this row, moving onto it sends no request; the expected list
            // below has ID=0 once, at its start.
            if (master.FieldByName("ID").IsNull()) {  // a null master value empties the rows
                EXPECT_EQ(visits.RecordCount(), 0);
                EXPECT_EQ(doses.RecordCount(), 0);
                continue;
            }
            const std::string key = master.FieldByName("ID").AsString();
            EXPECT_EQ(Notes(visits), server.Sqlite("SELECT NOTE FROM VIS WHERE ID=" + key)) << key;
            // The doses depend on the current visit, and reading the notes has gone through the
            // visits, so the cursor is put back on a row first. For ID 3 there are no doses, and
            // both sides are empty.
            visits.First();
            EXPECT_EQ(Notes(doses), server.Sqlite("SELECT NOTE FROM DOSE WHERE ID=" + key)) << key;
        }
    // a reopen for each new key only: rows 1, 2, null, 3 twice
    const std::vector<std::string> once = {"ID=1", "ID=2", "ID=3"};
    // The opening gives ID=0 and each pass adds three keys, seven requests in all.
    std::vector<std::string> expected = {"ID=0"};
    for (int pass = 0; pass < 2; ++pass) expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(server.Wheres("VIS"), expected);
    // PAT has one detail, so index 1 is the first one out of range.
    try {
        master.DetailTable(1);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.what(), std::string(KitMessages[204]));
    }
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 0);
}

// A row without a key empties the detail; coming back to the key before it loads its rows again.
TEST(PlmDBTableDetails, TheKeyBeforeANullRowLoadsAgain) {
    TOpenPatients p;
    TPlmDBTable& visits = p.master.DetailTable(0);
    p.master.First();
    p.master.Next();
    // The second row, ID 2, with the single visit "v2"; the next row is the one with the null ID.
    const std::string key = p.master.FieldByName("ID").AsString();
    const std::vector<std::string> rows = p.server.Sqlite("SELECT NOTE FROM VIS WHERE ID=" + key);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(Notes(visits), rows);
    p.master.Next();
    ASSERT_TRUE(p.master.FieldByName("ID").IsNull());
    EXPECT_EQ(visits.RecordCount(), 0);
    // The key is 2 again, the same as the last one loaded. A detail that compared only with its
    // last loaded key would see no change here and stay empty.
    p.master.Prior();
    ASSERT_EQ(p.master.FieldByName("ID").AsString(), key);
    EXPECT_EQ(Notes(visits), rows);
}

// Keys of three types under the viewer's "," decimals and a day-first short date.
TEST(PlmDBTableDetails, KeyLiteralsInConditions) {
    TFormatSettingsGuard guard;
    // These settings are for display and must not reach the conditions: 1.5 has to be sent as
    // '1.5' and not '1,5', and the date with its year first.
    FormatSettings() = ViewerFormatSettings();
    FormatSettings().ShortDateFormat = "dd/mm/yyyy";
    struct Case {
        const char* Master;
        const char* Detail;
        std::vector<std::string> Wheres;
        std::vector<std::vector<std::string>> Notes;
    };
    // The quote in O'Brien is doubled, and 2.0 loses its fraction and becomes '2'. DATD keeps its
    // keys as text, so the date literal must match character for character, time included. FLTD.K
    // is REAL, and SQLite turns the quoted number into a number before comparing.
    const std::vector<Case> cases = {
        {"TXT", "TXTD", {"K='O''Brien'", "K='Ana'"}, {{"quoted"}, {"plain"}}},
        {"FLT", "FLTD", {"K='1.5'", "K='2'"}, {{"half"}, {"two"}}},
        {"DAT", "DATD", {"K='2005-03-07 00:00:00'", "K='2024-02-29 00:00:00'"}, {{"march"}, {"leap"}}},
    };
    for (const Case& c : cases) {
        TServer server;
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        TPlmDBTable master;
        server.Wire(master, c.Master);
        master.Open();
        master.OpenDetailTables("");
        ASSERT_EQ(master.DetailCount(), 1) << c.Master;
        std::vector<std::vector<std::string>> notes;
        // Reading the notes inside the loop makes each master row show its own detail rows; both
        // rows of each master table are visited, giving two lists and two conditions.
        for (master.First(); !master.Eof(); master.Next()) notes.push_back(Notes(master.DetailTable(0)));
        EXPECT_EQ(notes, c.Notes) << c.Master;
        EXPECT_EQ(server.Wheres(c.Detail), c.Wheres) << c.Master;
    }
}

// The message-box texts in the order they were shown, which the tests below index by position.
std::vector<std::string> Shown(const TScriptedUiServices& ui) {
    std::vector<std::string> texts;
    for (const TUiCall& call : ui.CallsOf(TUiCallKind::MessageBox)) texts.push_back(call.Text);
    return texts;
}

// An empty result means the link was accepted. Only EDatabaseError is turned into text; another
// exception type leaves the function and fails the test.
std::string MasterError(TPlmDBTable& detail, TQzmDataSource* source) {
    try {
        detail.SetMasterSource(source);
    } catch (const EDatabaseError& e) {
        return e.what();
    }
    return "";
}

// The check must follow the masters all the way up, not just one step: a to c closes a loop only
// through b. A refused link also has to leave the old master in place, which for a is none.
TEST(PlmDBTableDetails, SelfReferenceAcrossTheChainIsRefused) {
    TPlmDBTable a, b, c;
    const std::string refused = std::string(KitMessages[1]);
    EXPECT_EQ(MasterError(a, &a.DataSource()), refused);
    EXPECT_EQ(MasterError(b, &a.DataSource()), "");
    EXPECT_EQ(MasterError(c, &b.DataSource()), "");
    EXPECT_EQ(MasterError(a, &b.DataSource()), refused);  // a -> b -> a
    EXPECT_EQ(MasterError(a, &c.DataSource()), refused);  // a -> c -> b -> a
    EXPECT_EQ(a.MasterSource(), nullptr);
    // Unlinking c from b opens the loop, and the link refused before is now accepted: b follows a,
    // and a follows c.
    EXPECT_EQ(MasterError(c, nullptr), "");
    EXPECT_EQ(MasterError(a, &c.DataSource()), "");  // the chain is broken now
}

// Definitions naming each other as DETAIL, and a chain of 18: each table
// opens once, no chain goes past 16 tables, the refusal is shown.
TEST(PlmDBTableDetails, DetailChainsAreBounded) {
    struct Case {
        const char* Master;
        int Depth;                  // tables open in the chain, the master included
        const char* Refused;
    };
    // LOOP opens POOL, whose detail LOOP is already in the chain, so two tables are open. From C0
    // the tables up to C15 make 16, and C16 is the one refused; C17 is never reached.
    const std::vector<Case> cases = {
        {"LOOP", 2, "LOOP"},
        {"C0", TPlmDBTable::MaxDetailDepth, "C16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Master);
        TServer server;
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        TPlmDBTable master;
        server.Wire(master, c.Master);
        master.Open();
        master.OpenDetailTables("");
        int depth = 1;
        std::vector<std::string> names = {master.ObjectName()};
        // depth starts at 1 for the master and grows with each step down. A refused detail isn't
        // counted by DetailCount, so the walk ends at the last table that opened.
        for (TPlmDBTable* t = &master; t->DetailCount() > 0; t = &t->DetailTable(0), ++depth) {
            EXPECT_EQ(t->DetailCount(), 1);
            names.push_back(t->DetailTable(0).ObjectName());
        }
        EXPECT_EQ(depth, c.Depth);
        // One request per table also shows that the repeated LOOP was refused before anything was
        // sent for it.
        for (const std::string& name : names) EXPECT_EQ(server.Wheres(name).size(), 1u) << name;
        const std::vector<std::string> shown = Shown(ui);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].rfind(std::string(KitMessages[222]), 0), 0u) << shown[0];
        EXPECT_NE(shown[0].find(c.Refused), std::string::npos) << shown[0];
    }
}

// A detail naming an absent table: its failure is shown, the next relation is not opened,
// the master stays open.
TEST(PlmDBTableDetails, AFailingDetailStopsTheOthers) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    // Abort ends the retries, so AAA is requested once and its failure goes on to the second box.
    ui.MessageAnswers = {mrAbort};  // the retry box
    TPlmDBTable master;
    server.Wire(master, "FAIL");
    master.Open();
    master.OpenDetailTables("");
    EXPECT_EQ(master.DetailCount(), 0);
    EXPECT_TRUE(master.Active());
    EXPECT_EQ(master.RecordCount(), 1);
    // The condition for AAA was sent, so the failure comes from the server's answer and not from
    // an earlier check of the definition.
    EXPECT_EQ(server.Wheres("AAA"), (std::vector<std::string>{"ID=1"}));
    EXPECT_TRUE(server.Wheres("VIS").empty());
    const std::vector<std::string> shown = Shown(ui);
    ASSERT_EQ(shown.size(), 2u);
    // shown[0] is the retry question. The failure text that follows must begin with message 222
    // written twice.
    EXPECT_EQ(shown[1].rfind(std::string(KitMessages[222]) + std::string(KitMessages[222]), 0), 0u) << shown[1];
}

// The timer ticked every 40 ms of a manual clock.
TEST(PlmDBTableDetails, RefreshOnTheFourthTickAfterTheLastChange) {
    // Declared before the tables so that the detail's timer is made while the hook is set.
    TManualTimers timers;
    TOpenPatients p;
    TPlmDBTable& visits = p.master.DetailTable(0);
    EXPECT_EQ(p.server.Wheres("VIS"), (std::vector<std::string>{"ID=1"}));
    // Arms the timer without a request. ID 2 is left again after one tick, so it must never show
    // up in the log.
    p.master.Next();  // 0 ms: ID 2
    ASSERT_NE(visits.RefreshTimer(), nullptr);
    EXPECT_EQ(visits.RefreshTimer()->Interval(), 40);
    EXPECT_TRUE(visits.RefreshTimer()->Enabled());
    timers.Tick();  // 40 ms
    p.master.Next();  // null ID
    timers.Tick();  // 80 ms
    p.master.Next();  // 90 ms: ID 3, the last change
    // The count is checked before each tick, so ticks 1 to 3 are shown to load nothing and the
    // fourth to load ID 3. Had the changes not restarted the count, the two earlier ticks would
    // have brought the refresh forward to the second tick here.
    for (int tick = 1; tick <= 4; ++tick) {
        EXPECT_EQ(p.server.Wheres("VIS").size(), 1u) << tick;
        timers.Tick();
    }
    EXPECT_EQ(p.server.Wheres("VIS"), (std::vector<std::string>{"ID=1", "ID=3"}));
    EXPECT_FALSE(visits.RefreshTimer()->Enabled());
    EXPECT_EQ(Notes(visits), p.server.Sqlite("SELECT NOTE FROM VIS WHERE ID=3"));
    // Twice the waiting time passes without a change; a timer left armed would send a further
    // request.
    for (int tick = 0; tick < 8; ++tick) timers.Tick();
    EXPECT_EQ(p.server.Wheres("VIS").size(), 2u);

    // 1,000 moves in a row: one refresh
    for (int move = 0; move < 1000; ++move) move % 2 ? p.master.First() : p.master.Last();
    // The last move is number 999, which is odd and so calls First(), leaving ID 1 as the one key
    // to load.
    for (int tick = 0; tick < 4; ++tick) timers.Tick();
    EXPECT_EQ(p.server.Wheres("VIS"), (std::vector<std::string>{"ID=1", "ID=3", "ID=1"}));

    // immediate refresh: at each change, for the details' details too
    p.master.SetImmediateRefresh(true);
    EXPECT_TRUE(visits.ImmediateRefresh());
    EXPECT_TRUE(visits.DetailTable(0).ImmediateRefresh());
    p.master.Next();
    EXPECT_EQ(p.server.Wheres("VIS").back(), "ID=2");
    p.master.Last();
    EXPECT_EQ(p.server.Wheres("VIS").back(), "ID=3");
    // Three requests from the timer, ID=1 at opening, ID=3 and ID=1, and two immediate ones, ID=2
    // and ID=3.
    EXPECT_EQ(p.server.Wheres("VIS").size(), 5u);
}

TEST(PlmDBTableDetails, FreedTablesStopTheirTimers) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TManualTimers timers;
    // Held by pointer so that the test can free detail and master one at a time, in both orders.
    auto master = std::make_unique<TPlmDBTable>();
    server.Wire(*master, "PAT");
    master->Open();
    auto detail = std::make_unique<TPlmDBTable>();
    server.Wire(*detail, "VIS");
    // Linked by hand instead of through OpenDetailTables, and never opened explicitly: the first
    // request is the one the timer sends.
    detail->SetMasterSource(&master->DataSource());
    detail->SetMasterFields("ID");
    // Only ID is paired, with the master's ID; NOTE has no partner and must not appear in the
    // condition, which is checked below as plain ID=2.
    detail->SetDetailFields("ID;NOTE");  // longer than the master's: pairs up to the shorter
    master->Next();
    ASSERT_EQ(timers.Timers.size(), 1u);
    for (int tick = 0; tick < 4; ++tick) timers.Tick();
    EXPECT_EQ(server.Wheres("VIS"), (std::vector<std::string>{"ID=2"}));
    // Moves on to the null row, which arms the timer again; the detail is then freed with the
    // refresh still due.
    master->Next();
    detail.reset();  // armed
    EXPECT_TRUE(timers.Timers.empty());
    timers.Tick();

    auto second = std::make_unique<TPlmDBTable>();
    server.Wire(*second, "VIS");
    second->SetMasterSource(&master->DataSource());
    second->SetMasterFields("ID");
    second->SetDetailFields("ID");
    // The move to ID 1 arms the second detail, and the master is freed before the refresh is due.
    // The detail must drop its master source, and the four ticks must not send ID=1, so the log
    // still holds the first request alone.
    master->First();
    master.reset();  // armed detail, freed master
    EXPECT_EQ(second->MasterSource(), nullptr);
    for (int tick = 0; tick < 4; ++tick) timers.Tick();
    EXPECT_EQ(server.Wheres("VIS"), (std::vector<std::string>{"ID=2"}));
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 0);
}

// READONLY AFTER 3 of the master's DETAIL clause against the master row's STATUS.
TEST(PlmDBTableDetails, ReadOnlyAfterTheMasterState) {
    TOpenPatients p;
    TPlmDBTable& visits = p.master.DetailTable(0);
    ASSERT_NE(visits.Definition(), nullptr);
    // 3 comes from the clause in PAT's script; the doses' relation has no such clause and shows
    // the default, 999.
    EXPECT_EQ(visits.Definition()->ReadOnlyAfter, 3);
    EXPECT_EQ(visits.DetailTable(0).Definition()->ReadOnlyAfter, 999);
    // One letter per field; the visits have ID and NOTE, so "rr" means that both are locked.
    auto readOnly = [&] {
        std::string marks;
        for (int i = 0; i < visits.FieldCount(); ++i) marks += visits.Fields(i).ReadOnly() ? "r" : "w";
        return marks;
    };
    std::vector<std::string> seen;
    // The states come in the order 1, 3, 2. The limit itself already locks the fields, and the
    // step from 3 back to 2 shows that the lock is taken off again.
    for (p.master.First(); !p.master.Eof(); p.master.Next())
        if (!p.master.FieldByName("ID").IsNull()) seen.push_back(p.master.FieldByName("STATUS").AsString() + readOnly());
    EXPECT_EQ(seen, (std::vector<std::string>{"1ww", "3rr", "2ww"}));
}

TEST(PlmDBTableDetails, LookupTables) {
    TServer server;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TPlmDBTable master;
    server.Wire(master, "PAT");
    master.Open();
    // The lookup fields are added to the open master; their names join the lookup table's file
    // name and field name.
    master.BuildLookupFields();
    TQzmField* title = master.FindField("DEPTFILETITLE");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->DisplayLabel(), "Title");
    EXPECT_EQ(master.FindField("DEPTFILESPARE"), nullptr);  // nullable
    EXPECT_EQ(master.FindField("DEPTFILEDEPT"), nullptr);   // no WIDTHINMASTER
    for (master.First(); !master.Eof(); master.Next()) {
        const std::string dept = master.FieldByName("DEPT").AsString();
        const std::vector<std::string> oracle =
            server.Sqlite("SELECT TITLE FROM DEPT WHERE DEPT<>'PED' AND DEPT='" + dept + "'");
        // The row with department XXX finds no match and must show an empty title, not the one
        // left from the row before.
        EXPECT_EQ(title->AsString(), oracle.empty() ? "" : oracle[0]) << dept;
    }
    // The whole walk over the master used one request: the titles are looked up in the loaded
    // rows, not asked from the server for each row.
    EXPECT_EQ(server.Wheres("DEPT"), (std::vector<std::string>{"DEPT<>'PED'"}));

    TPlmDBTable* first = master.GetLookupTable("DEPT", "DEPT<>'PED'");
    ASSERT_NE(first, nullptr);
    // The same name and condition give the loaded table back without a request.
    EXPECT_EQ(master.GetLookupTable("DEPT", "DEPT<>'PED'"), first);
    EXPECT_EQ(server.Wheres("DEPT").size(), 1u);
    // A new condition reopens the same object, so first now shows the CAR row alone. Whoever holds
    // the pointer from an earlier call sees its rows change.
    EXPECT_EQ(master.GetLookupTable("DEPT", "DEPT='CAR'"), first);
    EXPECT_EQ(first->RecordCount(), 1);
    EXPECT_EQ(server.Wheres("DEPT"), (std::vector<std::string>{"DEPT<>'PED'", "DEPT='CAR'"}));
    // No box may have been shown so far, as the count of two below is meant for the failing table
    // alone: its retry question, then the failure.
    EXPECT_EQ(ui.Count(TUiCallKind::MessageBox), 0);

    ui.MessageAnswers = {mrAbort};
    EXPECT_EQ(master.GetLookupTable("NOPE", ""), nullptr);
    const std::vector<std::string> shown = Shown(ui);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].rfind(std::string(KitMessages[222]), 0), 0u) << shown[1];
}

} // namespace
} // namespace vistrel
