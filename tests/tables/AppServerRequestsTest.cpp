// Requests to the application server, checked by DCMTK: each builder's bytes, dumped by
// dcmdump with the private dictionary, give the elements the verbs' tables name, and the
// dump written back by dump2dcm gives our bytes. Answers, HTTP forms and the DS text of
// floating-point parameters.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRequests.h"
#include "dicom/dataset/DicomText.h"
#include "platform/runtime/DateTime.h"
#include "tests/tables/AppServerTestSupport.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// A fixed moment with 6 milliseconds, so that the fraction of a DT text is tested too:
// 03:04:05.006 on 2 January 2024 comes out as 20240102030405.006000 in the expected dump.
TDateTime SomeDateTime() { return ComposeDateTime(EncodeDate(2024, 1, 2), EncodeTime(3, 4, 5, 6)); }

// The order of the entries is the order of the items expected under (2809,002b). The field type
// picks both the value element and the kind in (2809,0029): string 0, integer 1, float 2, date and
// time 3, memo 4.
std::vector<TAppServerParam> EveryRequestKind() {
    return {
        {"S", ftString, std::string("abc")},
        {"I", ftInteger, int64_t(-42)},
        {"F", ftFloat, 0.1},
        {"D", ftDateTime, SomeDateTime()},
        {"M", ftMemo, std::string("memo")},
        {"B", ftBlob, std::string("\x01\x02", 2)},  // no kind in a request: the name only
    };
}

// Build is a function, so the request is made inside the test loop, under the trace that names the
// case. Expected is compared as one string, so element order, indentation and the closing newline
// of the last element all count.
struct TRequestCase {
    const char* Name;
    std::function<std::unique_ptr<TDicomAttributes>()> Build;
    const char* Expected;  // the elements as dcmdump shows them (DumpElements)
};

// The oracle: the request table of the verbs, the parameter kinds and the statement items.
const TRequestCase RequestCases[] = {
    {"OBJECT, no optional element",
     [] {
         // With the name alone set, the defaults show: a fetch count of -1 and a start of 0.
         // Profile, state and filter are written as elements without a value, while script,
         // parameters, records and the structure flag are left out.
         TObjectRequest r;
         r.ObjectName = "IMAGES";
         return BuildObjectRequest(r);
     },
     "(2809,0001) PN [OBJECT]\n"
     "(2809,0002) PN [IMAGES]\n"
     "(2809,000a) PN (no value available)\n"
     "(2809,000b) PN (no value available)\n"
     "(2809,000c) UT (no value available)\n"
     "(2809,0011) IS [-1]\n"
     "(2809,0012) IS [0]\n"},
    {"OBJECT with records, parameters of every kind, structure and script",
     [] {
         // The record lives in this lambda, but the request is encoded after the lambda has
         // returned. The builder therefore has to copy the elements in; keeping the pointer from
         // Records would leave the request reading a destroyed object.
         TDicomAttributes record;
         record.SetString(0x0010, 0x0010, "X^Y");
         TObjectRequest r;
         r.ObjectName = "IMAGES";
         r.Profile = "P1";
         r.State = "S1";
         r.Filter = "A = 1";
         r.FetchCount = 100;
         r.FetchStart = 20;
         r.Records = {&record};
         r.Params = EveryRequestKind();
         // The flag and the script are separate elements: the flag gives (2809,1005) the value 1,
         // the script text goes to (2809,0016).
         r.NeedStructure = true;
         r.Script = "TABLE T(X){}";
         return BuildObjectRequest(r);
     },
     "(2809,0001) PN [OBJECT]\n"
     "(2809,0002) PN [IMAGES]\n"
     "(2809,000a) PN [P1]\n"
     "(2809,000b) PN [S1]\n"
     "(2809,000c) UT [A = 1]\n"
     "(2809,0011) IS [100]\n"
     "(2809,0012) IS [20]\n"
     "(2809,0016) UT [TABLE T(X){}]\n"
     "(2809,002b) SQ\n"
     "  item\n"
     "    (2809,0023) UT [abc]\n"
     "    (2809,0028) PN [S]\n"
     "    (2809,0029) IS [0]\n"
     "  item\n"
     "    (2809,0020) IS [-42]\n"
     "    (2809,0028) PN [I]\n"
     "    (2809,0029) IS [1]\n"
     "  item\n"
     "    (2809,0021) DS [0.1]\n"
     "    (2809,0028) PN [F]\n"
     "    (2809,0029) IS [2]\n"
     "  item\n"
     "    (2809,0025) DT [20240102030405.006000]\n"
     "    (2809,0028) PN [D]\n"
     "    (2809,0029) IS [3]\n"
     "  item\n"
     "    (2809,0023) UT [memo]\n"
     "    (2809,0028) PN [M]\n"
     "    (2809,0029) IS [4]\n"
     "  item\n"
     "    (2809,0028) PN [B]\n"
     "(2809,1005) IS [1]\n"
     "(2813,0111) SQ\n"
     "  item\n"
     "    (0010,0010) PN [X^Y]\n"},
    {"OBJECT asking for structure without a script of its own",
     [] {
         // The flag alone brings (2809,1005) and no (2809,0016). An empty script is thus left out,
         // unlike an empty profile, state or filter, which keep their place without a value.
         TObjectRequest r;
         r.ObjectName = "T";
         r.NeedStructure = true;
         return BuildObjectRequest(r);
     },
     "(2809,0001) PN [OBJECT]\n"
     "(2809,0002) PN [T]\n"
     "(2809,000a) PN (no value available)\n"
     "(2809,000b) PN (no value available)\n"
     "(2809,000c) UT (no value available)\n"
     "(2809,0011) IS [-1]\n"
     "(2809,0012) IS [0]\n"
     "(2809,1005) IS [1]\n"},
    {"PHP, no optional element",
     [] {
         // Unlike OBJECT, this verb writes no (2809,000a) and no (2809,000b), even as empty
         // elements. The filter element stays, and the next case shows it without a value when no
         // filter is set.
         TPhpRequest r;
         r.ScriptName = "report.php";
         r.Filter = "X > 2";
         return BuildPhpRequest(r);
     },
     "(2809,0001) PN [PHP]\n"
     "(2809,0002) PN [report.php]\n"
     "(2809,000c) UT [X > 2]\n"
     "(2809,0011) IS [-1]\n"
     "(2809,0012) IS [0]\n"},
    {"PHP with records and a parameter",
     [] {
         TDicomAttributes record;
         record.SetString(0x0020, 0x000D, "1.2.3");
         TPhpRequest r;
         r.ScriptName = "p";
         r.FetchCount = 5;
         r.Records = {&record};
         // A smallint travels as kind 1 in (2809,0020), the same element and kind as the ftInteger
         // parameter of the OBJECT case.
         r.Params = {{"N", ftSmallint, int64_t(7)}};
         return BuildPhpRequest(r);
     },
     "(2809,0001) PN [PHP]\n"
     "(2809,0002) PN [p]\n"
     "(2809,000c) UT (no value available)\n"
     "(2809,0011) IS [5]\n"
     "(2809,0012) IS [0]\n"
     "(2809,002b) SQ\n"
     "  item\n"
     "    (2809,0020) IS [7]\n"
     "    (2809,0028) PN [N]\n"
     "    (2809,0029) IS [1]\n"
     "(2813,0111) SQ\n"
     "  item\n"
     "    (0020,000d) UI [1.2.3]\n"},
    {"SUMIT, no optional element",
     [] {
         // Nothing here asks for the structure, yet (2809,1005) is expected as 1: this verb writes
         // the flag by itself.
         TSumitRequest r;
         r.Database = "PACS";
         r.SQL = "select count(*) from T";
         return BuildSumitRequest(r);
     },
     "(2809,0001) PN [SUMIT]\n"
     "(2809,0002) PN [PACS]\n"
     "(2809,0003) UT [select count(*) from T]\n"
     "(2809,0011) IS [-1]\n"
     "(2809,0012) IS [0]\n"
     "(2809,1005) IS [1]\n"},
    {"SUMIT with a null parameter",
     [] {
         TSumitRequest r;
         r.Database = "PACS";
         r.SQL = "select * from T where D = :D";
         // A null keeps the kind of its field type. ftDate still gives kind 3 and a DT element,
         // which is present without a value rather than dropped.
         r.Params = {{"D", ftDate, std::monostate()}};
         return BuildSumitRequest(r);
     },
     "(2809,0001) PN [SUMIT]\n"
     "(2809,0002) PN [PACS]\n"
     "(2809,0003) UT [select * from T where D = :D]\n"
     "(2809,0011) IS [-1]\n"
     "(2809,0012) IS [0]\n"
     "(2809,002b) SQ\n"
     "  item\n"
     "    (2809,0025) DT (no value available)\n"
     "    (2809,0028) PN [D]\n"
     "    (2809,0029) IS [3]\n"
     "(2809,1005) IS [1]\n"},
    {"EXEC, statements with and without parameters",
     [] {
         // Statement parameters sit in (2809,002a) inside their statement's item, and a statement
         // without parameters has no such sequence. Their kinds differ from those of the requests
         // above: the largeint 5000000000, too big for 32 bits, goes as text with kind 4, as does
         // the boolean, written True. A blob has a kind here, 5, and its three bytes gain a 00 to
         // reach an even length.
         return BuildExecRequest("PACS", std::vector<TAppServerStatement>{
                                             {"DELETE FROM T WHERE K=1", {}},
                                             {"INSERT INTO T (K,B,F) VALUES (:K,:B,:F)",
                                              {{"K", ftLargeint, int64_t(5000000000)},
                                               {"B", ftBlob, std::string("\x00\xFF\x00", 3)},
                                               {"F", ftBoolean, true}}},
                                         });
     },
     "(2809,0001) PN [EXEC]\n"
     "(2809,0002) PN [PACS]\n"
     "(2809,002b) SQ\n"
     "  item\n"
     "    (2809,0003) UT [DELETE FROM T WHERE K=1]\n"
     "  item\n"
     "    (2809,0003) UT [INSERT INTO T (K,B,F) VALUES (:K,:B,:F)]\n"
     "    (2809,002a) SQ\n"
     "      item\n"
     "        (2809,0023) UT [5000000000]\n"
     "        (2809,0028) PN [K]\n"
     "        (2809,0029) IS [4]\n"
     "      item\n"
     "        (2809,0024) OB 00\\ff\\00\\00\n"
     "        (2809,0028) PN [B]\n"
     "        (2809,0029) IS [5]\n"
     "      item\n"
     "        (2809,0023) UT [True]\n"
     "        (2809,0028) PN [F]\n"
     "        (2809,0029) IS [4]\n"},
    {"EXEC without statements",
     [] { return BuildExecRequest("PACS", std::vector<TAppServerStatement>{}); },
     "(2809,0001) PN [EXEC]\n"
     "(2809,0002) PN [PACS]\n"
     "(2809,002b) SQ\n"},
    {"GENID",
     [] { return BuildGenIdRequest({"PACS", "STUDIES", "STUDYID"}); },
     "(2809,0001) PN [GENID]\n"
     "(2809,0002) PN [PACS]\n"
     "(2809,0003) UT [STUDIES]\n"
     "(2809,0010) PN [STUDYID]\n"},
    {"GFILE",
     [] { return BuildGFileRequest("dir/file.dcm"); },
     "(2809,0001) PN [GFILE]\n"
     "(2809,0017) PN [dir/file.dcm]\n"},
};

// Both directions are needed. The dump shows that a foreign reader finds the right tags, types and
// values, and the way back shows that lengths, padding and element order match what DCMTK itself
// writes for the same content.
TEST(AppServerRequests, EachVerbAsDcmtkReadsItAndWritesItBack) {
    TempFolder dir;
    for (const TRequestCase& c : RequestCases) {
        SCOPED_TRACE(c.Name);
        auto request = c.Build();
        const std::string bytes = Encode(*request);
        WriteText(dir / "request.dcm", bytes);
        const std::string dump = DcmDump(dir / "request.dcm");
        // The comparison is made on the reduced form from DumpElements, while a failure prints the
        // raw dump, where the cause is easier to see.
        EXPECT_EQ(Joined(DumpElements(dump)), c.Expected) << dump;
        WriteText(dir / "request.dump", dump);
        EXPECT_EQ(Dump2Dcm(dir / "request.dump", dir / "back.dcm"), bytes);
    }
}

// The DS text of kind-2 parameters: the shortest of at most 16 characters that reads back
// as the same double (Python's float() the oracle of "the same"), else the closest one.
TEST(AppServerRequests, FloatParametersKeepTheirPrecision) {
    // Exact is the expectation for the Python check further down, not for the comparison of the
    // texts. A false entry is a value whose full precision does not fit into 16 characters.
    struct TCase {
        double Value;
        const char* Text;
        bool Exact;  // whether the text reads back as the value
    };
    // The limit shows in the inexact rows: 1/3 keeps 14 digits after "0.", which makes 16
    // characters, and 1.7976931349E308 is 12 characters of mantissa plus 4 of exponent. That last
    // text is rounded up past the largest double, so Python reads it as infinity and the
    // comparison is false. The sum 0.1 + 0.2 loses its far digit and its trailing zeros, which
    // leaves 0.3.
    const TCase cases[] = {
        {0.1, "0.1", true},
        {1.5, "1.5", true},
        {-2.0, "-2", true},
        {0.0, "0", true},
        {123456.789, "123456.789", true},
        {1e-300, "1E-300", true},
        {1.7976931348623157e308, "1.7976931349E308", false},
        {1.0 / 3.0, "0.33333333333333", false},
        {0.1 + 0.2, "0.3", false},  // 0.30000000000000004 needs 19 characters
        {2.5e15, "2.5E15", true},
        {12345678901234567.0, "1.23456789012E16", false},
        {-0.000125, "-1.25E-4", true},  // shorter than -0.000125
        {1234.5, "1234.5", true},
    };
    TFormatSettingsGuard guard;
    FormatSettings() = ViewerFormatSettings();  // the user's "," never reaches a DS
    std::string values;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const std::string text = DicomFloatToDSText(c.Value);
        EXPECT_EQ(text, c.Text);
        EXPECT_LE(text.size(), 16u);
        values += " " + text;
    }
    // Python reads each text back and says whether it is the same double
    std::string script = "import sys\nvalues=[" ;
    for (const TCase& c : cases) {
        // to_chars without a precision writes the shortest text that gives back the same double,
        // so Python gets the value itself and not a rounded one. The longest such text has 24
        // characters, so 32 are enough. It writes no terminating zero, which is why the string is
        // built from the two pointers.
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, c.Value).ptr;
        script += std::string(buffer, end) + ",";
    }
    // The script pairs texts and values by position and prints one digit for each pair. zip stops
    // at the shorter list, so a lost argument shortens the output and fails the comparison.
    script += "]\nprint(''.join('1' if float(t)==v else '0' for t,v in zip(sys.argv[1:],values)))\n";
    std::string expected;
    for (const TCase& c : cases) expected += c.Exact ? "1" : "0";
    std::vector<std::string> args;
    // Python gets the expected texts, which the loop above has compared with the computed ones.
    // They stand after the script's name on the command line, so "-2" reaches sys.argv and is not
    // taken for an option of Python.
    for (const TCase& c : cases) args.push_back(c.Text);
    TempFolder dir;
    WriteText(dir / "check.py", script);
    EXPECT_EQ(RunPython(dir / "check.py", args).Output, expected + "\n");
    // Not-a-number and infinity have no decimal digits to write, so the conversion must throw
    // instead of putting a word into a numeric element.
    EXPECT_THROW(DicomFloatToDSText(std::nan("")), EConvertError);
    EXPECT_THROW(DicomFloatToDSText(HUGE_VAL), EConvertError);
}

TEST(AppServerRequests, ResultAnswers) {
    struct TCase {
        const char* Name;
        const char* Result;   // (2809,1004), nullptr: absent
        const char* Message;  // (2809,1003), nullptr: absent
        bool Success;
        int Value;
    };
    // Taken together, the rows say that an answer succeeds when its result is 1 or its message is
    // empty. So 0 with an empty text is a success, 2 with a text is a failure, and a missing
    // result reads as 0 and leaves the decision to the message.
    const TCase cases[] = {
        {"1 and no text", "1", nullptr, true, 1},
        {"1 with a text", "1", "warning", true, 1},
        {"0 with a text", "0", "ORA-00942", false, 0},
        {"0 with an empty text", "0", "", true, 0},
        {"nothing at all", nullptr, nullptr, true, 0},
        {"only a text", nullptr, "failed", false, 0},
        {"2 with a text", "2", "x", false, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDicomAttributes answer;
        // A nullptr leaves the element out altogether, which is a different answer on the wire
        // from an element with an empty text.
        if (c.Result) answer.FindOrAdd(0x2809, 0x1004)->AddTextValues(c.Result);
        if (c.Message) answer.SetString(0x2809, 0x1003, c.Message);
        const std::string bytes = Encode(answer);
        // With neither element set the encoding has no bytes at all. That case skips Decode and
        // goes on with an empty attribute list, so that ReadResultAnswer still gets an object to
        // read.
        auto back = bytes.empty() ? std::make_unique<TDicomAttributes>() : Decode(bytes);
        ASSERT_TRUE(back);
        const TResultAnswer r = ReadResultAnswer(*back);
        EXPECT_EQ(r.Success, c.Success);
        EXPECT_EQ(r.Result, c.Value);
        EXPECT_EQ(r.Message, c.Message ? c.Message : "");
    }
}

// A table answer as the server writes it (pydicom the writer).
TEST(AppServerRequests, TableAnswerFromPydicom) {
    TempFolder dir;
    // In this raw string C++ leaves the backslashes alone, and Python turns \r\n into line breaks.
    // The data set is written as implicit VR little endian without a Part 10 header, so
    // ReadDataFile has to accept a bare data set.
    const std::string script = R"(
import sys
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset
ds = Dataset()
ds.add_new(0x28091004, 'IS', '1')
ds.add_new(0x28090016, 'UT', 'TABLE A{\r\nX INTEGER\r\n}')
ds.add_new(0x28090002, 'PN', 'LINK')
ds.add_new(0x2809002C, 'IS', '3')
ds.add_new(0x28090015, 'UT', 'one\r\ntwo\r\n')
ds.add_new(0x2809001A, 'UT', 'a\nb')
ds.add_new(0x2809001C, 'UT', 'flag')
for n, e in enumerate((0x2021, 0x2022, 0x2023, 0x2024)):
    ds.add_new(0x28090000 | e, 'UT', 'blob%d' % n)
d = Dataset(); d.add_new(0x28130101, 'PN', 'X'); d.add_new(0x28130102, 'UI', '2'); d.add_new(0x28130104, 'UI', '0')
ds.add_new(0x28130100, 'SQ', Sequence([d]))
fp = DicomBytesIO(); fp.is_little_endian = True; fp.is_implicit_VR = True
write_dataset(fp, ds)
open(sys.argv[1], 'wb').write(fp.getvalue())
)";
    WriteText(dir / "make.py", script);
    // A failed script leaves no usable answer.dcm, so the test stops here rather than report
    // follow-up errors from the reader.
    ASSERT_EQ(RunPython(dir / "make.py", {dir / "answer.dcm"}, " 2>&1").ExitCode, 0);
    auto answer = ReadDataFile(dir / "answer.dcm");
    ASSERT_TRUE(answer);
    const TTableAnswer t = ReadTableAnswer(*answer);
    EXPECT_TRUE(t.Result.Success);
    EXPECT_EQ(t.Script, "TABLE A{\r\nX INTEGER\r\n}");
    EXPECT_EQ(t.LinkName, "LINK");
    EXPECT_EQ(t.DatabaseType, 3);
    // The position in this list is the index into FurtherTexts: first (2809,0015), (2809,001a) and
    // (2809,001c), then the four blob texts from (2809,2021) to (2809,2024). The first entry ends
    // with a line break and still gives two lines, not three.
    const std::vector<std::vector<std::string>> further = {{"one", "two"}, {"a", "b"}, {"flag"}, {"blob0"},
                                                           {"blob1"},      {"blob2"},  {"blob3"}};
    for (size_t i = 0; i < further.size(); ++i) EXPECT_EQ(t.FurtherTexts[i], further[i]) << i;
    // The size is asserted, not merely expected, because the lines below index the first
    // descriptor.
    ASSERT_EQ(t.Descriptors.size(), 1u);
    EXPECT_EQ(t.Descriptors[0].Name, "X");
    EXPECT_EQ(t.Descriptors[0].TypeCode, 2);
    EXPECT_EQ(t.Descriptors[0].Index, 0);
}

TEST(AppServerRequests, TextLines) {
    // A carriage return followed by a line feed is one break, and each of the two alone is a break
    // as well. A break at the end opens no further line, but an empty line between two breaks is
    // kept: "a\n\nb\r" gives a, an empty line and b.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n", {"a"}},
        {"a\n\nb\r", {"a", "", "b"}},
        {"a\rb", {"a", "b"}},
    };
    for (const auto& [text, lines] : cases) EXPECT_EQ(TextLines(text), lines) << text;
}

// An empty filter byte for byte; every other value comes back whole through Python's
// unquote_to_bytes read as a form ("+" a blank, as a server reads a query), with exactly five parameters.
TEST(AppServerRequests, GetAddress) {
    // The whole address is compared, so the parameter names, fecthcount included, and their order
    // are fixed here. An empty filter keeps its name with nothing after the equals sign.
    EXPECT_EQ(TableGetAddress("http://h:8080/app", "IMAGES", "", 0, -1),
              "http://h:8080/app/TABLE?requestType=WADO&objectname=IMAGES&wheresql=&from=0&fecthcount=-1");
    // Each special character would do its own damage if left unescaped: "&" and "=" would add a
    // parameter, "+" would come back as a blank, "#" would cut off the rest of the query and "%41"
    // would turn into A. The last four bytes are not ASCII.
    const std::string filter = "A='x&objectname=OTHER' and B = 1+2 #c %41 \xCD\xBC\xCF\xF1";
    // The object name needs the same care: its "&from=9" would otherwise arrive as a second from
    // parameter and make six of five.
    const std::string object = "\xCD\xBC\xCF\xF1\xCB\xF7\xD2\xFD&from=9";
    const std::string address = TableGetAddress("http://h/app", object, filter, 20, 100);
    TempFolder dir;
    // The query is split before anything is unquoted, as otherwise an escaped "&" inside a value
    // would count as a separator. The values are printed in hex, so bytes that are no valid text
    // still pass through the output.
    WriteText(dir / "split.py", R"(
import sys
from urllib.parse import urlsplit, unquote_to_bytes
query = urlsplit(sys.argv[1]).query
pairs = [p.split('=', 1) for p in query.split('&')]
print(len(pairs))
for k, v in pairs:
    print(k, unquote_to_bytes(v.replace('+', ' ')).hex())
)");
    // 5741444f is WADO in hex, byte by byte: 57, 41, 44, 4f.
    std::string expected = "5\nrequestType " + std::string("5741444f") + "\nobjectname ";
    auto hex = [](const std::string& s) {
        std::string h;
        // The loop variable is unsigned because a byte such as CD could otherwise become a
        // negative int and give more than two digits. The lower case matches what Python's hex()
        // prints.
        for (unsigned char c : s) h += IntToHex(static_cast<int>(c), 2);
        return LowerCase(h);
    };
    expected += hex(object) + "\nwheresql " + hex(filter) + "\nfrom " + hex("20") + "\nfecthcount " + hex("100") + "\n";
    EXPECT_EQ(RunPython(dir / "split.py", {address}).Output, expected);
    EXPECT_EQ(SqlPostAddress("10.0.0.7", 6000), "http://10.0.0.7:6000/SQL");
}

TEST(AppServerRequests, ResponseBodies) {
    // An empty body gives a null pointer and no exception, so a caller can tell it from a body
    // that cannot be read, which throws in the last block.
    TMemoryStream empty;
    EXPECT_EQ(ReadResponseBody(empty), nullptr);
    TDicomAttributes answer;
    answer.SetInteger(0x2809, 0x1004, 1);
    answer.SetString(0x2809, 0x0016, "S");
    {
        SCOPED_TRACE("bare");
        auto back = Decode(Encode(answer));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetString(0x2809, 0x0016), "S");
    }
    {
        SCOPED_TRACE("Part 10");
        auto dataset = TDicomDataset::CreateWithAttributes(std::make_unique<TDicomAttributes>());
        // Assign copies the elements into the list the data set owns, so answer itself is left as
        // it was.
        dataset->Attributes->Assign(answer);
        TMemoryStream file;
        dataset->SaveToStream(file, true, 8194);
        auto back = ReadResponseBody(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->GetInteger(0x2809, 0x1004), 1);
        EXPECT_EQ(back->GetString(0x2809, 0x0016), "S");
    }
    {
        SCOPED_TRACE("an error page");
        TMemoryStream page;
        const std::string html = "<html>Internal Server Error</html>";
        // Writing leaves the position at the end of the stream, and it is not reset here.
        // ReadResponseBody has to start from the beginning by itself; otherwise the page would
        // look like an empty body and no exception would come.
        page.WriteBuffer(html.data(), static_cast<int64_t>(html.size()));
        EXPECT_THROW(ReadResponseBody(page), Exception);
    }
}

} // namespace
} // namespace vistrel
