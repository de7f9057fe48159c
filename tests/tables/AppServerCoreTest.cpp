// The fake application server's answering core (tests/support/net/appserver.py) over its
// stdin and stdout: it decodes our requests, we read its answers, and the rows equal what
// SQLite itself gives for the same query.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/dataset/DicomText.h"
#include "tests/tables/AppServerTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Runs appserver.py as a child process on a small SQLite database and checks its answers to
// requests built by our own code. TCore creates the database from this script; its Run puts a
// length before each encoded request, feeds them all through stdin and cuts stdout back into one
// answer per request. Table answers are loaded into a memory table and turned into text by
// TableRows, in the form QueryDatabase prints, so both sides compare as strings. Changes to the
// database last from one request to the next, so the order of requests decides the expected
// values.
const char* MakeDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE IMAGES (K INTEGER NOT NULL, NAME CHAR(20), F REAL, D DATE, Z BLOB)')
rows = [(1, 'one', 0.5, '20240101', b'\x00\x01'), (2, 'two', None, None, None), (3, 'three', -2.25, '18991230', b''),
        (4, 'four', 1e-7, '20000229', b'\xff\x00'), (5, 'five', 3.5, '19700101', None)]
db.executemany('INSERT INTO IMAGES VALUES (?, ?, ?, ?, ?)', rows)
db.execute('CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)')
db.execute("INSERT INTO _scripts VALUES ('IMAGES', 'TABLE X(IMAGES){}')")
db.execute('CREATE TABLE _files (name TEXT PRIMARY KEY, data BLOB)')
db.commit()
)py";

// SQLite's rows for a query, fields joined by "|": integers and texts as they are, reals
// by repr, blobs in hex, NULL as "null".
const char* QueryDatabase = R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
def show(v):
    if v is None: return 'null'
    if isinstance(v, bytes): return v.hex() if v else 'null'
    return repr(v) if isinstance(v, float) else str(v)
for row in db.execute(sys.argv[2]):
    print('|'.join(show(v) for v in row))
)";

// Puts a four-byte length, highest byte first, before the bytes: 300 bytes get 00 00 01 2C.
std::string Frame(const std::string& bytes) {
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    const char head[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                          static_cast<char>(n)};
    return std::string(head, 4) + bytes;
}

// Undoes Frame for a whole stream. A frame of length 0 gives an empty string, so later answers
// keep their index. If the last frame is cut short, substr returns what is there and p moves past
// the end, which stops the loop.
std::vector<std::string> Frames(const std::string& stream) {
    std::vector<std::string> frames;
    size_t p = 0;
    while (p + 4 <= stream.size()) {
        const auto* b = reinterpret_cast<const uint8_t*>(stream.data() + p);
        // The bytes are read unsigned and widened before the shift; as signed chars, values from
        // 80 hex up would turn negative and spoil the length.
        const size_t n = size_t(b[0]) << 24 | size_t(b[1]) << 16 | size_t(b[2]) << 8 | b[3];
        frames.push_back(stream.substr(p + 4, n));
        p += 4 + n;
    }
    return frames;
}

// Must give the same text as show in QueryDatabase, or equal rows compare as different. For reals
// both sides write the shortest digits that read back as the same double: 1e-7 is "1e-07" on each.
// Whole reals differ, "3" here against "3.0" there, so keep them out of compared rows.
std::string Shown(const TQzmField& f) {
    if (f.IsNull()) return "null";
    switch (f.DataType()) {
    case ftFloat: {
        char buffer[32];
        // to_chars writes no terminating zero, hence the string from start and end pointers. The
        // shortest form of a double has at most 24 characters, so the buffer suffices.
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, f.AsFloat()).ptr);
    }
    case ftDate: return DicomDateToStr(f.AsDateTime());
    case ftBlob: {
        std::string hex;
        for (uint8_t c : f.AsBytes()) hex += IntToHex(static_cast<int>(c), 2);
        return LowerCase(hex);
    }
    default: return f.AsString();
    }
}

// Moves the table's cursor and leaves it at the end; an empty table gives no rows.
std::vector<std::string> TableRows(TQzmCustomMemTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) row += (i ? "|" : "") + Shown(table.Fields(i));
        rows.push_back(row);
    }
    return rows;
}

// Dir must stay declared before Db, whose initializer uses it.
struct TCore {
    TempFolder Dir;
    std::string Db = Dir / "server.db";
    TCore() {
        WriteText(Dir / "make.py", MakeDatabase);
        WriteText(Dir / "query.py", QueryDatabase);
        // With stderr joined to the output, a Python traceback fails this check and shows up in
        // its message.
        EXPECT_EQ(RunPython(Dir / "make.py", {Db}, " 2>&1").Output, "");
    }
    // The answers to the requests, in order; script: the scripted failures (JSON).
    std::vector<std::string> Run(const std::vector<std::unique_ptr<TDicomAttributes>>& requests,
                                 const std::string& script = "[]") {
        // One server process answers the whole batch, so answer i belongs to request i. The
        // scripted failures count requests from 1: "request": 1 shapes answers[0].
        std::string input;
        for (const auto& r : requests) input += Frame(Encode(*r));
        WriteText(Dir / "requests.bin", input);
        WriteText(Dir / "script.json", script);
        const CommandResult r = RunCommand(
            PythonCommand() + " " + Quote(SourcePath("tests/support/net/appserver.py")) + " --db " + Quote(Db) +
            " --script " + Quote(Dir / "script.json") + " --log " + Quote(Dir / "log.jsonl") + " < " +
            Quote(Dir / "requests.bin") + " > " + Quote(Dir / "answers.bin"));
        EXPECT_EQ(r.ExitCode, 0);
        return Frames(ReadText(Dir / "answers.bin"));
    }
    // Reads the database as it stands after Run, with the changes of every request in the batch,
    // not as it was when an earlier one was answered.
    std::vector<std::string> Sqlite(const std::string& sql) {
        return TextLines(RunPython(Dir / "query.py", {Db, sql}, " 2>&1").Output);
    }
    // The fields must be defined from the answer's descriptors before Open, and the table must be
    // open before the rows go in; so this needs an answer that carries its structure.
    std::unique_ptr<TQzmCustomMemTable> Table(TDicomAttributes& answer) {
        auto table = std::make_unique<TQzmCustomMemTable>();
        DefineFields(ReadFieldDescriptors(answer), table->FieldDefs());
        table->Open();
        ReadRows(answer, *table);
        return table;
    }
};

TEST(AppServerCore, ObjectExecAndGenIdOverStdio) {
    TCore core;
    std::vector<std::unique_ptr<TDicomAttributes>> requests;
    {
        TObjectRequest r;
        r.ObjectName = "IMAGES";
        r.Filter = "K > :LOW";
        r.Params = {{"LOW", ftInteger, int64_t(1)}};
        r.FetchStart = 1;
        r.FetchCount = 2;
        r.NeedStructure = true;
        requests.push_back(BuildObjectRequest(r));
    }
    requests.push_back(BuildExecRequest(
        "PACS", std::vector<TAppServerStatement>{
                    {"INSERT INTO IMAGES (K, NAME, F, D, Z) VALUES (:K, :NAME, :F, :D, :Z)",
                     {{"K", ftInteger, int64_t(6)},
                      {"NAME", ftString, std::string("six")},
                      {"F", ftFloat, 0.1},
                      {"D", ftString, std::string("20251224")},
                      {"Z", ftBlob, std::string("\x00\x7F", 2)}}},
                    {"UPDATE IMAGES SET NAME = :N WHERE K = 2", {{"N", ftMemo, std::string("TWO")}}},
                }));
    // Two equal requests with no insert between them: the second must still get a new number. The
    // highest K is 6 after the EXEC, so 7 and then 8 are expected.
    requests.push_back(BuildGenIdRequest({"PACS", "IMAGES", "K"}));
    requests.push_back(BuildGenIdRequest({"PACS", "IMAGES", "K"}));
    requests.push_back(BuildObjectRequest([] {
        TObjectRequest r;
        r.ObjectName = "IMAGES";
        return r;
    }()));
    const std::vector<std::string> answers = core.Run(requests);
    ASSERT_EQ(answers.size(), 5u);

    {
        SCOPED_TRACE("OBJECT with structure, a filter parameter, start and count");
        auto answer = Decode(answers[0]);
        ASSERT_TRUE(answer);
        const TTableAnswer t = ReadTableAnswer(*answer);
        EXPECT_TRUE(t.Result.Success);
        EXPECT_EQ(t.Script, "TABLE X(IMAGES){}");
        ASSERT_EQ(t.Descriptors.size(), 5u);
        EXPECT_EQ(t.Descriptors[1].Name, "NAME");
        // The size comes from the column type CHAR(20), and Required on K from its NOT NULL.
        EXPECT_EQ(t.Descriptors[1].SizeText, "20");
        EXPECT_TRUE(t.Descriptors[0].Required);
        auto table = core.Table(*answer);
        EXPECT_EQ(table->FieldByName("D").DataType(), ftDate);
        // The SQL runs after the EXEC, yet still matches: K > 1 now gives 2, 3, 4, 5, 6, and
        // skipping one and taking two leaves 3 and 4, which the EXEC did not touch. A change to
        // row 3 or 4 there would break this comparison.
        EXPECT_EQ(TableRows(*table), core.Sqlite("SELECT * FROM IMAGES WHERE K > 1 LIMIT 2 OFFSET 1"));
    }
    {
        SCOPED_TRACE("EXEC");
        auto answer = Decode(answers[1]);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(ReadResultAnswer(*answer).Success);
        EXPECT_EQ(ReadResultAnswer(*answer).Result, 1);
        EXPECT_EQ(core.Sqlite("SELECT K, NAME, F, D, Z FROM IMAGES WHERE K IN (2, 6)"),
                  (std::vector<std::string>{"2|TWO|null|null|null", "6|six|0.1|20251224|007f"}));
    }
    {
        SCOPED_TRACE("GENID");
        auto first = Decode(answers[2]);
        auto second = Decode(answers[3]);
        EXPECT_EQ(GetInteger(*first, apptag::ParamKind), 7);
        EXPECT_EQ(GetInteger(*second, apptag::ParamKind), 8);
    }
    {
        SCOPED_TRACE("OBJECT without structure: rows only");
        auto answer = Decode(answers[4]);
        EXPECT_TRUE(ReadFieldDescriptors(*answer).empty());
        EXPECT_EQ(Find(*answer, apptag::TaskDefine), nullptr);
        // The five original rows and the one the EXEC inserted.
        EXPECT_EQ(FindSequence(*answer, apptag::AllData)->GetCount(), 6);
    }
    const std::string log = ReadText(core.Dir / "log.jsonl");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5);
    for (const char* verb : {"\"OBJECT\"", "\"EXEC\"", "\"GENID\""}) EXPECT_NE(log.find(verb), std::string::npos);
}

TEST(AppServerCore, ScriptedFailures) {
    TCore core;
    std::vector<std::unique_ptr<TDicomAttributes>> requests;
    // Five equal requests, so differences between their answers come from the script alone. The
    // sixth has no script entry and fails by itself, as it holds a function code and nothing more.
    for (int i = 0; i < 5; ++i) requests.push_back(BuildGFileRequest("none.dcm"));
    requests.push_back(std::make_unique<TDicomAttributes>());
    SetString(*requests.back(), apptag::FunctionCode, "GENID");
    const std::vector<std::string> answers = core.Run(requests, R"([
        {"request": 1, "failure": "error", "text": "ORA-00942: table or view does not exist"},
        {"request": 2, "failure": "error-no-text"},
        {"request": 3, "failure": "zero-empty"},
        {"request": 4, "failure": "none"},
        {"request": 5, "failure": "incomplete"}])");
    // Six frames are expected although request 4 is scripted to give no answer; its frame keeps
    // the later answers at their index.
    ASSERT_EQ(answers.size(), 6u);
    struct TCase {
        const char* Name;
        bool Success;
        int Result;
        const char* Message;
    };
    // Result is 0 in all three cases; only a message text makes it a failure.
    const TCase read[] = {
        {"an error with its text", false, 0, "ORA-00942: table or view does not exist"},
        {"an error without text counts as success", true, 0, ""},
        {"0 with an empty text counts as success", true, 0, ""},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(read[i].Name);
        auto answer = Decode(answers[i]);
        ASSERT_TRUE(answer);
        const TResultAnswer r = ReadResultAnswer(*answer);
        EXPECT_EQ(r.Success, read[i].Success);
        EXPECT_EQ(r.Result, read[i].Result);
        EXPECT_EQ(r.Message, read[i].Message);
    }
    // Decode tells the two apart: a null pointer for no answer, an exception for a damaged one, so
    // callers must handle both.
    EXPECT_EQ(Decode(answers[3]), nullptr);  // no answer
    EXPECT_THROW(Decode(answers[4]), Exception);  // an answer cut short
    auto incomplete = Decode(answers[5]);
    ASSERT_TRUE(incomplete);
    EXPECT_FALSE(ReadResultAnswer(*incomplete).Success);
    EXPECT_NE(ReadResultAnswer(*incomplete).Message.find("(2809,0003)"), std::string::npos);
}

} // namespace
} // namespace vistrel
