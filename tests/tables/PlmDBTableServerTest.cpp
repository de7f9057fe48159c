// The remote table against the fake application server (tests/support/net/appserver.py
// over SQLite): rows through the connection, HTTP POST and GET equal SQLite's own; the
// answer checks with their warning boxes; profile and state names in the requests (the
// core's log); bad answers.
#include <gtest/gtest.h>

#include <charconv>
#include <functional>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/GbkTexts.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/dataset/DicomText.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/tables/AppServerTestSupport.h"
#include "tests/tables/GbkTestSupport.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/net/AppServerConnection.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using namespace vistrel::test::net;

// PAC holds a field of every type; its texts are 8-bit (a GBK name among them), stored in
// SQLite one character per byte as an 8-bit server keeps them.
const char* MakeDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('''CREATE TABLE PAC (ID INTEGER NOT NULL, NAME CHAR(20), WEIGHT REAL, BORN DATE, AT TIME,
              SEEN TIMESTAMP, DONE BOOLEAN, NOTE MEMO, ICON BLOB, STATUS INTEGER, ROLE INTEGER)''')
gbk = b'\xc4\xda\xb2\xbf\xd0\xd5\xc3\xfb'.decode('latin-1')
rows = [
    (3, gbk, 61.25, '19700101', '123456.789', '20240102030405.6', 1, 'x' * 3000, b'\x00\x01\xff\xfe', 1, 1),
    (1, 'Ana', -0.1, '20000229', '000000', '18991230000000.5', 0, 'a\r\nb', b'\x7f\x80', 2, 1),
    (2, None, None, None, None, None, None, None, None, None, None),
    (5, "O'Neil", 1e-7, '20251224', '235959.999', '20251224235959', 1, '', b'', 1, 2),
]
db.executemany('INSERT INTO PAC VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)', rows)
db.execute('CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)')
db.execute('INSERT INTO _scripts VALUES (?, ?)', ('PAC', open(sys.argv[2], encoding='latin-1').read()))
db.execute('CREATE TABLE _queries (name TEXT PRIMARY KEY, sql TEXT)')
db.execute("INSERT INTO _queries VALUES ('pac.php', 'SELECT * FROM PAC WHERE ROLE = 1')")
db.commit()
)py";

// SQLite's rows for a query, fields joined by "|": integers and texts as their bytes stand
// (CR and LF escaped), reals by repr, blobs in hex (an empty one as null), NULL as "null".
// argv[3] names the columns of DICOM forms ("AT=TM,NAME=TX"): DA, TM and DT as the
// element's text with six decimals of seconds; a null text as the empty text.
const char* QueryDatabase = R"py(
import sqlite3, sys
from decimal import Decimal
db = sqlite3.connect(sys.argv[1])
forms = dict(f.split('=') for f in sys.argv[3].split(',') if f) if len(sys.argv) > 3 else {}
def dicom(v, digits):
    whole, _, fraction = format(Decimal(str(v)), 'f').partition('.')
    return whole.zfill(digits) + ('' if digits == 8 else '.' + (fraction + '000')[:3] + '000')
def show(v, form):
    if form == 'TX' and v is None: return ''
    if v is None: return 'null'
    if form in ('DA', 'TM', 'DT'): return dicom(v, {'DA': 8, 'TM': 6, 'DT': 14}[form])
    if isinstance(v, bytes): return v.hex() if v else 'null'
    if isinstance(v, float): return repr(v)
    return str(v).replace('\r', '\\r').replace('\n', '\\n')
cursor = db.execute(sys.argv[2])
names = [d[0] for d in cursor.description]
for row in cursor:
    line = '|'.join(show(v, forms.get(n)) for n, v in zip(names, row))
    sys.stdout.buffer.write(line.encode('latin-1') + b'\n')
)py";

// The script declares just ID and NAME, while the database table has eleven columns, and the
// others must still arrive as fields. STATUS and ROLE select the state and the profile. Closed
// stands before Open here, whereas the test's allowed list has them the other way round, which
// shows which order picks the starting state.
const char* PacScript = R"(TABLEGROUP CLINIC{
  TABLE PAC(PACFILE){
    PLUGIN IS p DATABASE IS PACS
    STATE FIELD STATUS{
      Closed = 2 WRITEONLY ( NAME ) DISABLE ( Print,Mail ) COLOR clRed FOR ALL ORDER BY ID
      Open = 1 READONLY ALL COLOR clGreen FOR ALL
    }
    PROFILE FIELD ROLE( doctor < VALUE = 1 > , nurse < VALUE = 2 > )
    USERGROUP{} REPORT{}
    GROUP MAIN{
      ID INTEGER NOT NULL PROMPT1 "Ident" WIDTHINGRID 10 ,
      NAME CHAR(20) PROMPT "Paciente" ON PROFILE doctor PROMPT1 "Nome"
    }
    PRIMARY KEY(ID)
  }
}
)";

std::string Shown(const TQzmField& f) {
    // Loaded null texts are expected as empty texts, which the oracle's TX form matches. "null"
    // for a text field therefore means that the row had no value item for it at all, as in the bad
    // answers below.
    if (f.IsNull()) return "null";
    switch (f.DataType()) {
    case ftFloat: {
        char buffer[32];
        // The shortest round-trip form equals Python's repr for weights with a fraction, such as
        // 1e-07. A whole number would read 2 here and 2.0 there.
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, f.AsFloat()).ptr);
    }
    // These three forms must agree with dicom() in the query script, which pads the whole part and
    // writes six decimals: the time 123456.789 is 123456.789000 there, and midnight, kept by
    // SQLite as the number 0, is 000000.000000.
    case ftDate: return DicomDateToStr(f.AsDateTime());
    case ftTime: return DicomTimeToStr(f.AsDateTime());
    case ftDateTime: return DicomDateTimeToStr(f.AsDateTime());
    case ftBoolean: return f.AsBoolean() ? "1" : "0";
    case ftBlob: {
        // Lower-case hex matches Python's bytes.hex(). The oracle prints an empty blob as null, so
        // row 5, whose ICON is empty, must load as a null field.
        std::string hex;
        for (uint8_t c : f.AsBytes()) hex += IntToHex(static_cast<int>(c), 2);
        return LowerCase(hex);
    }
    default: {
        std::string text;
        // A text with line ends has to stay on one line, because the oracle's output is split into
        // rows at its line ends: "a", CR, LF, "b" becomes a\r\nb on both sides.
        for (char ch : f.AsString()) text += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
        return text;
    }
    }
}

// The rows keep the cursor's order and are not sorted, so comparing them with SQLite's also checks
// the order of rows and fields. The cursor ends past the last row.
std::vector<std::string> TableRows(TQzmCustomMemTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) row += (i ? "|" : "") + Shown(table.Fields(i));
        rows.push_back(row);
    }
    return rows;
}

// The database, the core on it (with the core's scripted failures), a connection through
// it, and the table's HTTP handlers passing to the same core.
struct TServer {
    // Db is built from Dir, and Connection refers to Core, so the order of the members matters.
    // They are destroyed in reverse, the folder last.
    TempFolder Dir;
    std::string Db = Dir / "server.db";
    std::unique_ptr<TAppServerCore> Core;
    std::unique_ptr<TAppServerTestConnection> Connection;

    explicit TServer(const std::string& failures = "[]") {
        WriteText(Dir / "make.py", MakeDatabase);
        WriteText(Dir / "query.py", QueryDatabase);
        // The script goes through a file, which the database script reads as latin-1, one
        // character per byte.
        WriteText(Dir / "pac.script", PacScript);
        WriteText(Dir / "failures.json", failures);
        // The database script prints nothing when it succeeds. With standard error merged in, a
        // traceback makes this check fail and shows why.
        EXPECT_EQ(RunPython(Dir / "make.py", {Db, Dir / "pac.script"}, " 2>&1").Output, "");
        Core = std::make_unique<TAppServerCore>(TAppServerCoreOptions{
            PythonCommand(), SourcePath("tests/support/net/appserver.py"), Db, Dir / "failures.json",
            Dir / "log.jsonl", Dir / "core.err"});
        Connection = std::make_unique<TAppServerTestConnection>(*Core);
    }
    // forms: the columns of DICOM forms (see QueryDatabase); by default those of PAC's
    // declared types.
    std::vector<std::string> Sqlite(const std::string& sql,
                                    const std::string& forms = "BORN=DA,AT=TM,SEEN=DT,NAME=TX,NOTE=TX") {
        // Each call starts a new process on the database file, so the rows come from SQLite itself
        // and not through the code under test.
        return TextLines(RunPython(Dir / "query.py", {Db, sql, forms}, " 2>&1").Output);
    }
    // A table of object PAC in mode, wired to this server.
    void Wire(TPlmDBTable& t, TPlmDBTableLoadMode mode) {
        // All three routes are wired at once and the mode picks one. A test may call this first
        // and then override single settings, as the cases below do.
        t.SetTableLoadMode(mode);
        t.SetObjectName("PAC");
        t.SetDatabase("http://fake/app");
        t.AppSrvClient = Connection.get();
        // The handlers hold a pointer to this server, so it must outlive the table. Tests declare
        // the server first for that reason.
        t.OnHttpPost = [this](TObject*, const std::string& url, TStream& source, TStream& response) {
            Core->Post(url, source, response);
        };
        t.OnHttpGet = [this](TObject*, const std::string& url, TStream& stream) { Core->Get(url, stream); };
    }
    std::vector<std::string> Log() const { return Core->LogLines(); }
};

std::string Logged(const std::string& line, const std::string& tag) {
    // "(none)" keeps a tag with no logged value apart from one sent with an empty text. The
    // profile test relies on this: its first request sends empty names, and its later ones leave
    // the structure tag out.
    return TAppServerCore::LoggedValue(line, tag).value_or("(none)");
}

// Turns the outcome of Open into a text that a case can compare: the message of the exception, or
// an empty text when nothing was raised.
std::string OpenError(TPlmDBTable& t) {
    try {
        t.Open();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Every field type, through each way a request travels, equals SQLite's rows for the
// query the server ran.
TEST(PlmDBTableServer, RowsEqualSqliteThroughEveryTransport) {
    struct Case {
        const char* Name;
        TPlmDBTableLoadMode Mode;
        // Runs after Wire, so it can replace what Wire set, such as clearing the object name.
        std::function<void(TPlmDBTable&)> Set;
        std::string Oracle;  // SQLite's query
        std::string Verb;
        // the columns of DICOM forms: PAC's declared ones, or, for answers whose types
        // follow the values (SUMIT, PHP), none
        std::string Forms = "BORN=DA,AT=TM,SEEN=DT,NAME=TX,NOTE=TX";
    };
    const std::vector<Case> cases = {
        {"OBJECT over the connection", plmLoadFromNetwork, [](TPlmDBTable&) {}, "SELECT * FROM PAC", "OBJECT"},
        {"OBJECT with a filter parameter, start and count", plmLoadFromNetwork,
         [](TPlmDBTable& t) {
             // The rows were inserted with the keys 3, 1, 2, 5. ID > 1 leaves 3, 2, 5; a start of
             // 1 skips the first of them and a count of 2 takes the rest, so 2 and 5 are expected.
             t.SetWhereSQL("ID > :LOW");
             t.SetParameters({{"LOW", ftInteger, int64_t(1)}});
             t.SetFetchStart(1);
             t.SetFetchCount(2);
         },
         "SELECT * FROM PAC WHERE ID > 1 LIMIT 2 OFFSET 1", "OBJECT"},
        {"SUMIT", plmLoadFromNetwork,
         [](TPlmDBTable& t) {
             // The object name is still PAC, so this also shows that a given SQL takes precedence
             // over the object. NAME <> 'Ana' drops the null name of row 2 too, which leaves rows
             // 3 and 5.
             t.SetSQL("SELECT ID, NAME, BORN FROM PAC WHERE NAME <> 'Ana'");
         },
         "SELECT ID, NAME, BORN FROM PAC WHERE NAME <> 'Ana'", "SUMIT", ""},
        {"PHP", plmLoadFromNetwork,
         [](TPlmDBTable& t) {
             // The object name has to be cleared for the script to be asked for. The core finds
             // pac.php in the _queries table, and its ROLE = 1 gives rows 3 and 1.
             t.SetObjectName("");
             t.SetPHPScript("pac.php");
         },
         "SELECT * FROM PAC WHERE ROLE = 1", "PHP", ""},
        {"OBJECT by HTTP POST", plmLoadFromWadoPost, [](TPlmDBTable&) {}, "SELECT * FROM PAC", "OBJECT"},
        {"HTTP GET with a filter", plmLoadFromWado, [](TPlmDBTable& t) { t.SetWhereSQL("NAME = 'O''Neil' OR ID < 2"); },
         "SELECT * FROM PAC WHERE NAME = 'O''Neil' OR ID < 2", "OBJECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer server;
        TPlmDBTable t;
        server.Wire(t, c.Mode);
        // A GET builds its URL on the database setting, so that mode needs an HTTP base, while the
        // others take a database name.
        t.SetDatabase(c.Mode == plmLoadFromWado ? "http://fake/app" : "PACS");
        c.Set(t);
        t.Open();
        const std::vector<std::string> expected = server.Sqlite(c.Oracle, c.Forms);
        // Guards the comparison below: two empty lists would be equal and prove nothing.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(TableRows(t), expected);
        const std::vector<std::string> log = server.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(Logged(log[0], "28090001"), c.Verb);
        // OBJECT and SUMIT ask for the structure on the first open. A PHP request does not carry
        // the tag.
        EXPECT_EQ(Logged(log[0], "28091005"), c.Verb == "PHP" ? "(none)" : "1");  // the structure asked for
        if (c.Mode == plmLoadFromNetwork) {
            EXPECT_EQ(server.Connection->RequestCount, 1);
        }
        if (c.Mode == plmLoadFromWadoPost) {
            // The POST goes to a local address although the database is set to PACS, so the URL
            // does not come from that setting.
            EXPECT_EQ(server.Core->PostUrls, (std::vector<std::string>{"http://127.0.0.1:8080/SQL"}));
        }
        if (c.Mode == plmLoadFromWado) {
            ASSERT_EQ(server.Core->GetUrls.size(), 1u);
            // The filter is percent-encoded with its doubled quote kept, so O''Neil travels as
            // O%27%27Neil. Without a start and a count set, from=0 and fecthcount=-1 are sent.
            EXPECT_EQ(server.Core->GetUrls[0],
                      "http://fake/app/TABLE?requestType=WADO&objectname=PAC"
                      "&wheresql=NAME%20%3D%20%27O%27%27Neil%27%20OR%20ID%20%3C%202&from=0&fecthcount=-1");
        }
        if (c.Verb != "OBJECT") continue;  // the others' types follow the first row's values
        // the SQLite declarations give the field types, the GBK name keeps its bytes
        EXPECT_EQ(t.FieldByName("ID").DataType(), ftInteger);
        EXPECT_EQ(t.FieldByName("NAME").DataType(), ftString);
        EXPECT_EQ(t.FieldByName("NAME").Size(), 20);
        EXPECT_EQ(t.FieldByName("WEIGHT").DataType(), ftFloat);
        EXPECT_EQ(t.FieldByName("BORN").DataType(), ftDate);
        EXPECT_EQ(t.FieldByName("AT").DataType(), ftTime);
        EXPECT_EQ(t.FieldByName("SEEN").DataType(), ftDateTime);
        EXPECT_EQ(t.FieldByName("DONE").DataType(), ftBoolean);
        EXPECT_EQ(t.FieldByName("NOTE").DataType(), ftMemo);
        EXPECT_EQ(t.FieldByName("ICON").DataType(), ftBlob);
        EXPECT_TRUE(t.FieldByName("ID").Required());
        // Row 3, the one with the GBK name, is not in every answer: the parameter case returns
        // rows 2 and 5, and the GET case rows 1 and 5.
        if (t.Locate("ID", {"3"})) {
            EXPECT_EQ(Cp936ToUtf8(t.FieldByName("NAME").AsString()), "内部姓名");
        }
        // the definition came with the first answer; the profile and state fields are hidden
        ASSERT_NE(t.Definition(), nullptr) << c.Name;
        // The label comes from the script's PROMPT1, not from the database, so it shows that the
        // definition was applied to the fields.
        EXPECT_EQ(t.FieldByName("ID").DisplayLabel(), "Ident");
        EXPECT_FALSE(t.FieldByName("STATUS").Visible());
    }
}

// Profile and state changes reopen the table and send the new names with the next OBJECT
// request; only the first request asks for the structure.
TEST(PlmDBTableServer, ProfileAndStateChangesReopenAndSendTheNames) {
    for (TPlmDBTableLoadMode mode : {plmLoadFromNetwork, plmLoadFromWadoPost}) {
        SCOPED_TRACE(mode);
        TServer server;
        TPlmDBTable t;
        server.Wire(t, mode);
        t.SetAllowedProfiles({"doctor", "nurse"});
        // Open comes first in this list but second in the script, and the table starts in Open:
        // the allowed list decides. The same goes for doctor among the profiles.
        t.SetAllowedStates({"Open", "Closed"});
        t.Open();
        EXPECT_EQ(t.ProfileName(), "doctor");
        EXPECT_EQ(t.StateName(), "Open");
        EXPECT_EQ(t.FieldByName("NAME").DisplayLabel(), "Paciente");
        EXPECT_FALSE(t.CanModify());  // READONLY ALL
        // The script gives the prompt "Paciente" to the doctor profile alone, so under nurse the
        // label falls back to the PROMPT1 text "Nome".
        t.SetProfileName("nurse");
        EXPECT_EQ(t.FieldByName("NAME").DisplayLabel(), "Nome");
        t.SetStateName("Closed");
        EXPECT_TRUE(t.CanModify());
        // A Tag of 1 marks a field that the state does not let the user write. NAME is the one
        // listed as writable, so it has 0 and ID has 1.
        EXPECT_EQ(t.FieldByName("NAME").Tag(), 0);  // WRITEONLY ( NAME )
        EXPECT_EQ(t.FieldByName("ID").Tag(), 1);
        // sorted by the state's order field, descending
        std::vector<std::string> ids;
        // The server stores the rows as 3, 1, 2, 5, so the order 5, 3, 2, 1 can only come from the
        // table's own sorting.
        for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID").AsString());
        EXPECT_EQ(ids, (std::vector<std::string>{"5", "3", "2", "1"}));
        t.SetStateName("Closed");  // no change: no request
        t.SetProfileName("doctor");  // Closed is allowed: it stays

        const std::vector<std::string> log = server.Log();
        // The four requests are the opening, the change to nurse, the change to Closed and the
        // return to doctor. Setting Closed a second time adds none.
        ASSERT_EQ(log.size(), 4u);
        // The columns are the profile name, the state name and the request for the structure. The
        // first request sends both names empty although the allowed lists are set, because the
        // definition that gives them meaning arrives with its answer.
        const char* sent[][3] = {{"", "", "1"}, {"nurse", "Open", "(none)"}, {"nurse", "Closed", "(none)"},
                                 {"doctor", "Closed", "(none)"}};
        for (size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Logged(log[i], "28090001"), "OBJECT");
            EXPECT_EQ(Logged(log[i], "2809000A"), sent[i][0]);
            EXPECT_EQ(Logged(log[i], "2809000B"), sent[i][1]);
            EXPECT_EQ(Logged(log[i], "28091005"), sent[i][2]);
        }
    }
}

// Record items go with one request only; the parameters with every one.
TEST(PlmDBTableServer, PendingRecordItemsGoOnce) {
    TServer server;
    TPlmDBTable t;
    server.Wire(t, plmLoadFromNetwork);
    std::vector<std::unique_ptr<TDicomAttributes>> items;
    for (const char* name : {"ID", "NAME"}) {
        items.push_back(std::make_unique<TDicomAttributes>());
        SetString(*items.back(), apptag::FieldName, name);
    }
    // The items move into the table, which owns them from here on. The vector is not used again.
    t.SetPendingRecordItems(std::move(items));
    t.SetParameters({{"LOW", ftInteger, int64_t(0)}});
    t.Open();
    // Opening has used up the items, so the Reopen below has none left to send.
    EXPECT_EQ(t.PendingRecordItemCount(), 0u);
    t.Reopen();
    const std::vector<std::string> log = server.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Logged(log[0], "28130111"), "(none)");  // sequences are logged as item counts
    // Both items are in the first request; the checks below show the second request without them
    // but still with its one parameter.
    EXPECT_NE(log[0].find("\"28130111\": 2"), std::string::npos) << log[0];
    EXPECT_EQ(log[1].find("\"28130111\""), std::string::npos) << log[1];
    EXPECT_NE(log[1].find("\"2809002B\": 1"), std::string::npos) << log[1];
}

// One table of failures: each reopen of a table that loaded its rows once. The dialogs
// seen, the error raised and the rows left; no row of the first answer survives, also
// when an answer without rows counts as a success.
TEST(PlmDBTableServer, FailuresOfTheSecondOpen) {
    const std::string failed = "Fail to open a Query:ORA-00942";
    // The number in the box counts down with each Retry, from 3 to 1. After the third Retry
    // another failure shows no box and the error is raised.
    const std::string box3 = failed + "\r\nTry 3 times!", box2 = failed + "\r\nTry 2 times!",
                      box1 = failed + "\r\nTry 1 times!";
    const std::string error = R"({"failure": "error", "text": "ORA-00942"})";
    auto at = [](int n, const std::string& failure) {
        // Puts the request number in just after the opening brace: {"failure": "none"} with n = 2
        // becomes {"request": 2, "failure": "none"}. Request 1 is the first, successful open.
        return failure.substr(0, 1) + "\"request\": " + std::to_string(n) + ", " + failure.substr(1);
    };
    struct Case {
        const char* Name;
        TPlmDBTableLoadMode Mode;
        // The core plays these failures after the request has reached it, so such requests are in
        // its log.
        std::string Failures;  // the core's script
        // The connection plays these in front of the core. A Throw keeps the request from the
        // core, while an Incomplete one is still logged, which is why the two cases count 1 and 2
        // requests.
        std::map<int, TRequestFault> Faults;  // the connection's
        // Answers are given to the boxes in order. The POST and GET cases have a Retry ready too,
        // but expect no box and no second attempt.
        std::deque<TModalResult> Answers;
        std::vector<std::string> Boxes;  // the texts of every message box shown
        std::string Error;  // "": it loads
        int Requests;       // requests the core saw
        int Rows = 0;       // after a load: -1 the server's rows, else the answer's count
    };
    // Three retries make five requests: the first open, the failed one and three resends. An error
    // without a text counts as a success and opens the table with no rows.
    const std::vector<Case> cases = {
        {"error, Abort", plmLoadFromNetwork, "[" + at(2, error) + "]", {}, {mrAbort}, {box3}, failed, 2},
        {"error, Ignore", plmLoadFromNetwork, "[" + at(2, error) + "]", {}, {mrIgnore}, {box3}, failed, 2},
        {"error, Retry, then success", plmLoadFromNetwork, "[" + at(2, error) + "]", {}, {mrRetry}, {box3}, "", 3, -1},
        {"error every time, Retry three times", plmLoadFromNetwork,
         "[" + at(2, error) + "," + at(3, error) + "," + at(4, error) + "," + at(5, error) + "]", {},
         {mrRetry, mrRetry, mrRetry}, {box3, box2, box1}, failed, 5},
        {"error, then a request that throws on Retry", plmLoadFromNetwork, "[" + at(2, error) + "]",
         {{3, TRequestFault::Throw}}, {mrRetry}, {box3, "Connection reset by peer,Please retry"},
         "Não consegui carregar os dados", 2},
        {"error without text loads", plmLoadFromNetwork, "[" + at(2, R"({"failure": "error-no-text"})") + "]", {}, {},
         {}, "", 2},
        {"0 with an empty text loads", plmLoadFromNetwork, "[" + at(2, R"({"failure": "zero-empty"})") + "]", {}, {},
         {}, "", 2},
        {"no answer", plmLoadFromNetwork, "[" + at(2, R"({"failure": "none"})") + "]", {}, {}, {},
         "Não consegui carregar os dados", 2},
        {"an answer cut short", plmLoadFromNetwork, "[" + at(2, R"({"failure": "incomplete"})") + "]", {}, {}, {"*"},
         "Não consegui carregar os dados", 2},
        {"the request throws", plmLoadFromNetwork, "[]", {{2, TRequestFault::Throw}}, {},
         {"Connection reset by peer,Please retry"}, "Não consegui carregar os dados", 1},
        {"the request is not completed", plmLoadFromNetwork, "[]", {{2, TRequestFault::Incomplete}}, {}, {},
         "Não consegui carregar os dados", 2},
        {"POST: error, no box", plmLoadFromWadoPost, "[" + at(2, error) + "]", {}, {mrRetry}, {}, failed, 2},
        {"POST: 0 with an empty text loads", plmLoadFromWadoPost, "[" + at(2, R"({"failure": "zero-empty"})") + "]",
         {}, {}, {}, "", 2},
        {"POST: empty response", plmLoadFromWadoPost, "[" + at(2, R"({"failure": "none"})") + "]", {}, {}, {},
         "Não consegui carregar os dados", 2},
        {"POST: an answer cut short", plmLoadFromWadoPost, "[" + at(2, R"({"failure": "incomplete"})") + "]", {}, {},
         {}, "*", 2},
        {"GET: error, no box", plmLoadFromWado, "[" + at(2, error) + "]", {}, {mrRetry}, {}, failed, 2},
        {"GET: empty response", plmLoadFromWado, "[" + at(2, R"({"failure": "none"})") + "]", {}, {}, {},
         "Não consegui carregar os dados", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer server(c.Failures);
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        ui.MessageAnswers = c.Answers;
        TPlmDBTable t;
        server.Wire(t, c.Mode);
        // The first open must load the four rows, so that the second one has old rows it could
        // wrongly leave behind.
        t.Open();
        ASSERT_EQ(t.RecordCount(), 4);
        t.Close();
        // Set after the first open, though the keys count that request as well, so key 2 is the
        // reopen.
        server.Connection->Faults = c.Faults;
        const std::string raised = OpenError(t);
        if (c.Error == "*")
            EXPECT_NE(raised, "");
        else
            EXPECT_EQ(raised, c.Error);
        std::vector<std::string> boxes;
        for (const TUiCall& call : ui.CallsOf(TUiCallKind::MessageBox)) {
            // The icon and the caption are checked for the boxes that offer Retry. The plain ",
            // Please retry" boxes are checked by their text alone.
            if (call.Buttons == mbbAbortRetryIgnoreHelp) {
                EXPECT_EQ(call.Icon, mbiWarning);
                EXPECT_EQ(call.Caption, "Warning");
            }
            boxes.push_back(call.Text);
        }
        // Stops the case on a wrong number of boxes, so that the loop below does not index past
        // the expected texts.
        ASSERT_EQ(boxes.size(), c.Boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i)
            if (c.Boxes[i] != "*") EXPECT_EQ(boxes[i], c.Boxes[i]);
            else EXPECT_NE(boxes[i].find(",Please retry"), std::string::npos) << boxes[i];
        EXPECT_EQ(server.Log().size(), static_cast<size_t>(c.Requests));
        if (c.Error.empty()) {
            EXPECT_TRUE(t.Active());
            // -1 marks the case where the retry succeeded and the whole content is compared. The
            // other loads come from an answer without rows, so a count of 0 also proves that the
            // first four rows are gone.
            if (c.Rows < 0)
                EXPECT_EQ(TableRows(t), server.Sqlite("SELECT * FROM PAC"));
            else
                EXPECT_EQ(t.RecordCount(), c.Rows);  // a result answer holds no rows
        } else {
            // A failed open must leave the table closed and empty, not open on the rows of the
            // first load.
            EXPECT_FALSE(t.Active());
            EXPECT_EQ(t.RecordCount(), 0);
        }
    }
}

// What a request needs before it goes.
TEST(PlmDBTableServer, RequestsThatCannotBeMade) {
    struct Case {
        const char* Name;
        std::function<void(TPlmDBTable&)> Set;
        // Compared as a whole, with the odd spacing and the object name joined directly to the
        // text.
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"SQL without a database", [](TPlmDBTable& t) { t.SetSQL("SELECT 1"); t.SetDatabase(""); },
         "PACnot specify database name  "},
        {"nothing to ask for", [](TPlmDBTable& t) { t.SetObjectName(""); }, "ObjectName or SQL or PHPScript not assign a value"},
        {"POST without its handler",
         [](TPlmDBTable& t) {
             t.SetTableLoadMode(plmLoadFromWadoPost);
             t.OnHttpPost = nullptr;
         },
         "You must set http post event"},
        {"GET without its handler",
         [](TPlmDBTable& t) {
             t.SetTableLoadMode(plmLoadFromWado);
             t.OnHttpGet = nullptr;
         },
         "You must set http get event"},
        {"POST without a connection",
         [](TPlmDBTable& t) {
             // The request would travel through the POST handler, which is still set, yet the
             // table asks for a connection in this mode as well.
             t.SetTableLoadMode(plmLoadFromWadoPost);
             t.AppSrvClient = nullptr;
         },
         "PACDatabase not setted (DicomClient)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer server;
        TPlmDBTable t;
        server.Wire(t, plmLoadFromNetwork);
        // Wire first makes a table that would open, then the case takes one thing away, so the
        // error can be put down to that.
        c.Set(t);
        EXPECT_EQ(OpenError(t), c.Error);
        // An empty log shows that the check comes before anything is sent.
        EXPECT_TRUE(server.Log().empty());
    }
}

// The table learns when its connection goes and holds none.
TEST(PlmDBTableServer, AConnectionThatGoesLeavesNone) {
    TServer server;
    TPlmDBTable t;
    server.Wire(t, plmLoadFromNetwork);
    t.Open();
    t.Close();
    // Destroys the connection while the table still refers to it. The reference must become null,
    // or the next Open would use an object that no longer exists.
    server.Connection.reset();
    EXPECT_EQ(t.AppSrvClient.get(), nullptr);
    EXPECT_EQ(OpenError(t), "PACDatabase not setted (DicomClient)");
}

// Answers a server should not send, by POST: the table's error or a clear one, no crash.
TEST(PlmDBTableServer, BadAnswers) {
    auto descriptors = [](TDicomAttributes& a) {
        // With a result of 1 the answer passes the result check, so the cases reach the reading of
        // the fields and rows.
        SetInteger(a, apptag::DBOperationResult, 1);
        AddFieldDescriptor(a, {"A", 1, "8", std::nullopt, false});
        AddFieldDescriptor(a, {"B", 2, "", std::nullopt, false});
    };
    // value items by position: a text for A, an integer for B, a text beyond
    auto row = [](TDicomAttributes& a, std::vector<std::string> values) {
        // Found again on later calls, so several calls for one answer add their rows to the same
        // sequence.
        TDicomAttribute* all = FindOrAdd(a, apptag::AllData);
        auto rowItem = a.NewInstance();
        TDicomAttribute* record = FindOrAdd(*rowItem, apptag::ARecord);
        for (size_t i = 0; i < values.size(); ++i) {
            auto value = a.NewInstance();
            // The second position belongs to B, whose value is an integer, so the text given there
            // must be a number. Positions 0 and 2 onward are written as texts.
            if (i == 1)
                SetInteger(*value, apptag::IntegerValue, StrToInt(values[i]));
            else
                SetString(*value, apptag::MemoValue, values[i]);
            record->AddValue(std::move(value));
        }
        all->AddValue(std::move(rowItem));
    };
    struct Case {
        const char* Name;
        // Returns the encoded answer. It is built when the case runs, with the two helpers above
        // captured by reference.
        std::function<std::string()> Body;
        // "*" accepts any error, an empty text means that the table loads, and anything else has
        // to occur somewhere in the message.
        std::string Error;
        std::vector<std::string> Rows;
    };
    const std::vector<Case> cases = {
        {"descriptors without rows",
         [&] {
             // An answer with fields and no row sequence is a valid empty table, not an error.
             TDicomAttributes a;
             descriptors(a);
             return Encode(a);
         },
         "", {}},
        {"rows with missing and extra value items",
         [&] {
             // Values are matched to fields by position. {"x"} leaves B null, the third value of
             // the next row has no field and is dropped, and a row without values gives two nulls.
             TDicomAttributes a;
             descriptors(a);
             row(a, {"x"});
             row(a, {"y", "7", "extra"});
             row(a, {});
             return Encode(a);
         },
         "", {"x|null", "y|7", "null|null"}},
        {"a script with errors",
         [&] {
             TDicomAttributes a;
             descriptors(a);
             // CHAR is written without its length, so the parser meets NOT where it expects the
             // opening bracket, and its message becomes the error of Open.
             SetString(a, apptag::TaskDefine, "TABLEGROUP G{ TABLE PAC(F){PLUGIN IS p DATABASE IS d USERGROUP{}REPORT{}GROUP M{ A CHAR NOT NULL } PRIMARY KEY(A)} }");
             return Encode(a);
         },
         "\"(\" expected", {}},
        {"no data set", [] { return std::string("this is no DICOM data set, only text", 36); }, "*", {}},
        {"an empty response", [] { return std::string(); }, "Não consegui carregar os dados", {}},
        {"a field without a name",
         [&] {
             TDicomAttributes a;
             SetInteger(a, apptag::DBOperationResult, 1);
             AddFieldDescriptor(a, {"A", 1, "8", std::nullopt, false});
             // The message counts fields from 1, so this one is field 2.
             AddFieldDescriptor(a, {"", 1, "8", std::nullopt, false});
             return Encode(a);
         },
         "Field 2 of the answer has no name", {}},
        // the rows fail while the table is already open: it is closed again
        {"more fields than the rows' values can fill",
         [&] {
             TDicomAttributes a;
             SetInteger(a, apptag::DBOperationResult, 1);
             // 5000 fields in 1000 rows would need five million values, while the rows carry none.
             // The table refuses such an answer, whereas the small one above with a few values
             // missing still loads.
             for (int f = 0; f < 5000; ++f) AddFieldDescriptor(a, {"F" + std::to_string(f), 1, "8", std::nullopt, false});
             for (int r = 0; r < 1000; ++r) row(a, {});
             return Encode(a);
         },
         "too few to be read", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string body = c.Body();
        TPlmDBTable t;
        // A plain connection is enough: this mode insists on having one, but the answer comes from
        // the handler below. It is declared after the table and so destroyed first, which works
        // because the table is told when its connection goes.
        TPlmCustomDicomConnection connection;
        t.SetTableLoadMode(plmLoadFromWadoPost);
        t.SetObjectName("PAC");
        t.AppSrvClient = &connection;
        // The handler ignores the request and writes the prepared bytes, so the case controls the
        // whole answer.
        t.OnHttpPost = [&](TObject*, const std::string&, TStream&, TStream& response) {
            response.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
        };
        const std::string raised = OpenError(t);
        if (c.Error == "*")
            EXPECT_NE(raised, "");
        else
            EXPECT_NE(raised.find(c.Error), std::string::npos) << raised;
        // Searching for an empty text succeeds whatever was raised, so for the cases that should
        // load it is Active and the rows that decide.
        if (c.Error.empty()) {
            EXPECT_TRUE(t.Active());
            EXPECT_EQ(TableRows(t), c.Rows);
        } else {
            EXPECT_FALSE(t.Active());
        }
    }
}

// Reopening loads the server's rows again as they are, not as changes to send; an open
// that failed half-way leaves no fields behind for the next one.
TEST(PlmDBTableServer, ReopenedRowsAreNoChangesAndAFailedOpenLeavesNoFields) {
    // Makes an answer whose values name their place: field B in row 2 holds "B2". An empty name in
    // the list gives a field descriptor without a name.
    auto answer = [](std::vector<std::string> names, int rows) {
        TDicomAttributes a;
        SetInteger(a, apptag::DBOperationResult, 1);
        for (const std::string& name : names) AddFieldDescriptor(a, {name, 1, "8", std::nullopt, false});
        TDicomAttribute* all = FindOrAdd(a, apptag::AllData);
        for (int r = 0; r < rows; ++r) {
            auto rowItem = a.NewInstance();
            TDicomAttribute* record = FindOrAdd(*rowItem, apptag::ARecord);
            for (size_t i = 0; i < names.size(); ++i) {
                auto value = a.NewInstance();
                SetString(*value, apptag::MemoValue, names[i] + std::to_string(r));
                record->AddValue(std::move(value));
            }
            all->AddValue(std::move(rowItem));
        }
        return Encode(a);
    };
    // The handler captures this by reference, so assigning a new answer changes what the next open
    // receives.
    std::string body;
    TPlmDBTable t;
    TPlmCustomDicomConnection connection;
    t.SetTableLoadMode(plmLoadFromWadoPost);
    t.SetObjectName("PAC");
    t.AppSrvClient = &connection;
    t.OnHttpPost = [&](TObject*, const std::string&, TStream&, TStream& response) {
        response.WriteBuffer(body.data(), static_cast<int64_t>(body.size()));
    };
    // The nameless field stands in the middle, so the open fails when A has already been read, and
    // A is what could be left behind.
    body = answer({"A", "", "B"}, 1);
    EXPECT_EQ(OpenError(t), "Field 2 of the answer has no name");
    EXPECT_FALSE(t.Active());
    body = answer({"A", "B"}, 3);
    EXPECT_EQ(OpenError(t), "");
    // Two fields show that nothing remained of the failed open, which had A in common with this
    // answer.
    ASSERT_EQ(t.FieldCount(), 2);
    EXPECT_EQ(t.Fields(1).FieldName(), "B");
    // Loaded rows are the base state. Counted as inserts, they would be sent back to the server by
    // the next ApplyUpdates.
    EXPECT_EQ(t.ChangedRowCount(), 0);
    // The second round shows that a Rollback followed by a Reopen also ends in the same state.
    for (int round = 0; round < 2; ++round) {
        t.Reopen();
        ASSERT_TRUE(t.Active());
        EXPECT_EQ(t.RecordCount(), 3);
        EXPECT_EQ(t.ChangedRowCount(), 0);
        // With no changes there is nothing to undo. Had the rows been taken for inserts, this
        // would remove them and the comparison below would fail.
        t.Rollback();
        EXPECT_EQ(t.ChangedRowCount(), 0);
        EXPECT_EQ(TableRows(t), (std::vector<std::string>{"A0|B0", "A1|B1", "A2|B2"}));
    }
}

// The cache's own scripts in file mode: display set-up from the definition, rows sorted
// by its sort fields (SQLite's ORDER BY on the same rows the oracle).
TEST(PlmDBTableServer, SetUpFromTheCacheScripts) {
    struct Field {
        const char* Name;
        bool Visible;
        // 0 skips the check of the width for that field.
        int DisplayWidth;  // 0: the field's own
        bool Required;
    };
    struct Case {
        const char* File;
        std::vector<std::string> Script;
        std::vector<Field> Fields;
    };
    const std::vector<Case> cases = {
        {"STUDIES",
         {std::begin(GbkStudiesCacheScript), std::end(GbkStudiesCacheScript)},
         {{"STUDYUID", false, 0, true},
          {"P_ENAME", true, 13, false},
          {"P_SEX", true, 0, false},
          {"P_PID", true, 11, false},
          {"STUDYID", true, 7, false},
          {"LOADDATE", true, 0, false}}},
        {"IMAGES",
         {std::begin(GbkImagesCacheScript), std::end(GbkImagesCacheScript)},
         {{"STUDYUID", true, 0, true},
          {"IMGNO", true, 0, true},
          {"IMAGETYPE", true, 0, false},
          {"LAST_UPDATE_TIME", true, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // The folder is new and empty, so Open finds no data file and has to build the fields from
        // the script alone, with no rows.
        TempFolder dir;
        TPlmDBTable t;
        t.SetTableLoadMode(plmLoadFromFile);
        t.SetDataFileDirectory(dir.Path());
        t.SetObjectTaskSQL(c.Script);
        t.Open();
        // The file name comes from the script's definition, with .DDB added, in the folder set
        // above.
        EXPECT_EQ(t.DataFileName(), dir / (std::string(c.File) + ".DDB"));
        EXPECT_EQ(t.RecordCount(), 0);
        for (const Field& f : c.Fields) {
            SCOPED_TRACE(f.Name);
            const TQzmField& field = t.FieldByName(f.Name);
            EXPECT_EQ(field.Visible(), f.Visible);
            if (f.DisplayWidth) {
                EXPECT_EQ(field.DisplayWidth(), f.DisplayWidth);
            }
            EXPECT_EQ(field.Required(), f.Required);
            // their PROMPT texts name no profile and there is no PROMPT1: the name shows
            EXPECT_EQ(field.DisplayLabel(), f.Name);
        }
    }

    // IMAGES sorts by STUDYUID, SERIESUID, IMGNO (its ASC fields); a data file in another order
    TempFolder dir;
    // The oracle: SQLite sorts the same six rows and prints their INSTANCEUID. The UIDs compare as
    // text, so 1.10 comes before 1.2 and 1.2.10 before 1.2.9, while IMGNO compares as a number,
    // with 9 before 10. The expected order is b, f, e, c, d, a.
    WriteText(dir / "make.py", R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE I (STUDYUID TEXT, SERIESUID TEXT, INSTANCEUID TEXT, IMGNO INTEGER)')
rows = [('1.2', '1.2.9', 'a', 3), ('1.10', '1.10.1', 'b', 1), ('1.2', '1.2.10', 'c', 2), ('1.2', '1.2.9', 'd', 1),
        ('1.10', '1.10.1', 'e', 10), ('1.10', '1.10.1', 'f', 9)]
db.executemany('INSERT INTO I VALUES (?, ?, ?, ?)', rows)
db.commit()
for r in db.execute('SELECT INSTANCEUID FROM I ORDER BY STUDYUID, SERIESUID, IMGNO'):
    print(r[0])
)py");
    const std::vector<std::string> oracle = TextLines(RunPython(dir / "make.py", {dir / "i.db"}, " 2>&1").Output);
    TPlmDBTable images;
    images.SetTableLoadMode(plmLoadFromFile);
    images.SetDataFileDirectory(dir.Path());
    images.SetObjectTaskSQL({std::begin(GbkImagesCacheScript), std::end(GbkImagesCacheScript)});
    images.Open();
    // These rows repeat those of the Python script above, and a change to one list has to be made
    // in the other.
    for (const auto& [study, series, instance, number] :
         std::vector<std::tuple<std::string, std::string, std::string, int>>{
             {"1.2", "1.2.9", "a", 3}, {"1.10", "1.10.1", "b", 1}, {"1.2", "1.2.10", "c", 2},
             {"1.2", "1.2.9", "d", 1}, {"1.10", "1.10.1", "e", 10}, {"1.10", "1.10.1", "f", 9}}) {
        images.Append();
        images.FieldByName("STUDYUID").SetAsString(study);
        images.FieldByName("SERIESUID").SetAsString(series);
        images.FieldByName("INSTANCEUID").SetAsString(instance);
        images.FieldByName("IMGNO").SetAsInteger(number);
        images.Post();
    }
    std::string script;
    for (const std::string& line : images.ObjectTaskSQL()) script += line + "\r\n";
    // Writes the data file directly from the open table with its script, without going through
    // ApplyUpdates.
    WriteDataFile(images.DataFileName(), images, script);
    images.Close();
    // This open reads the file just written, and the rows must come out sorted by the definition's
    // sort fields whatever order the file holds.
    images.Open();
    std::vector<std::string> order;
    for (images.First(); !images.Eof(); images.Next()) order.push_back(images.FieldByName("INSTANCEUID").AsString());
    EXPECT_EQ(order, oracle);
}

} // namespace
} // namespace vistrel
