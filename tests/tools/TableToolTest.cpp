// vistrel-table parse on the language's own examples: the local study cache's two
// scripts, the script of every rule, and the parser's edge cases, each model and each
// error text read by hand from the script; ddb on the fake application server's tables;
// cache on pydicom's files, which pydicom reads back from the paths the cache gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "dicom/tables/GbkTexts.h"
#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

// Runs the table tool's three commands as separate processes and compares their output with texts
// worked out independently. For parse, small helpers assemble scripts around the part under test,
// so that line and column numbers in the error texts can be counted by hand. For ddb, a Python
// script builds a data file from known rows, and the expected lines are written from those rows.
// For cache, one test adds, lists, adds again and deletes in the same root, and its later steps
// depend on what the earlier ones left on disk.
const std::string Tool = "vistrel-table";

// Taking the array by reference keeps its length, so no end marker or count is needed. Every line
// gets CR LF, the last one too.
template <size_t N>
std::string Joined(const char* const (&lines)[N]) {
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// One table of the smallest body the grammar takes, lines ending in CR LF.
std::string Table(const std::string& head, const std::string& groups, const std::string& keys) {
    return "TABLE " + head + "{\r\nPLUGIN IS P\r\nDATABASE IS D\r\nUSERGROUP { }\r\nREPORT { }\r\n" + groups +
           "\r\nPRIMARY KEY (" + keys + ")\r\n}\r\n";
}

// Adds the closing brace of the group. The case for an error at the end of the source writes the
// opening itself, to leave that brace out.
std::string Group(const std::string& tables) { return "TABLEGROUP G{\r\n" + tables + "}"; }

// The script always goes to the same name, so a second call in one folder replaces the first
// script. The tool has finished by the time this returns.
TToolRun Parse(const TempFolder& folder, const std::string& script) {
    WriteText(folder / "script.sql", script);
    return RunTool(Tool, {"parse", folder / "script.sql"});
}

TEST(TableTool, CacheScriptsGiveTheirIndexTables) {
    struct TCase {
        std::string Script;
        std::string Model;
    };
    // The table names are compared as GBK bytes, so the tool must write them as they stand in the
    // script, without converting them to another encoding.
    const TCase cases[] = {
        {Joined(GbkStudiesCacheScript),
         "table \xCD\xBC\xCF\xF1\xB5\xA5 STUDIES\n"  // 图像单
         "  field STUDYUID CHAR( 80 )\n  field P_ENAME CHAR( 32 )\n  field P_SEX CHAR( 4 )\n"
         "  field P_PID CHAR( 80 )\n  field STUDYID CHAR( 20 )\n  field STUDIES_IMAGE_TYPE CHAR( 4 )\n"
         "  field STUDIESDATE DATE\n  field LOADDATE TIMESTAMP\n  key STUDYUID\n"},
        {Joined(GbkImagesCacheScript),
         std::string("table ") + GbkImageIndexTable + " IMAGES\n" +
             "  field STUDYUID CHAR( 80 )\n  field SERIESUID CHAR( 80 )\n  field INSTANCEUID CHAR( 80 )\n"
             "  field IMGNO INTEGER\n  field IMAGETYPE CHAR( 4 )\n  field IMAGEDATE DATE\n  field STUDIESDATE DATE\n"
             "  field LAST_UPDATE_TIME TIMESTAMP\n  field IMAGESIZE INTEGER\n  field TOBESAVE INTEGER\n"
             "  key INSTANCEUID\n"},
    };
    for (const TCase& c : cases) {
        const TempFolder folder;
        const TToolRun run = Parse(folder, c.Script);
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out, c.Model);
    }
}

// Every rule: the declared, inline lookup and detail tables in script order, each type
// in the language's own spelling.
TEST(TableTool, EveryRuleScriptListsEachKindOfTable) {
    const TToolRun run = RunTool(Tool, {"parse", SourcePath("tests/tables/sql_every_rule.txt")});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "");
    std::string tablesAndKeys;
    // Only the table and key lines are kept, in the order printed, which fixes the order of the
    // tables without spelling out every field.
    for (const std::string& line : TextLines(run.Out))
        if (line.rfind("table ", 0) == 0 || line.rfind("  key ", 0) == 0) tablesAndKeys += line + "\n";
    EXPECT_EQ(tablesAndKeys,
              "table Patients PATIENTS\n  key ID\n  key NAME\ntable Wards WARDS\n  key WCODE\n"
              "table Visits_d visits\n  key VISITID\n  key PID\ntable Keys KEYS\n  key KA\n  key KB\n");
    // The fields are checked one by one and in any order. They show how a type is written out,
    // with or without sizes, as in "DECIMAL( 15,2 )".
    for (const char* field : {"  field KIND SMALLINT\n", "  field PRICE MONEY\n", "  field PHOTO BLOB( 10,2 )\n",
                              "  field SEQ AUTOINC\n", "  field WEIGHT DECIMAL( 15,2 )\n"})
        EXPECT_NE(run.Out.find(field), std::string::npos) << field;
}

TEST(TableTool, EdgeCasesOfTheLanguage) {
    struct TCase {
        const char* Name;
        std::string Script;
        // Expected in full even where the script has errors, because what was read before the
        // error is still printed.
        std::string Model;
        std::vector<std::string> ErrorLines;  // the error text's lines, CR cut; none: exit 0
    };
    const TCase cases[] = {
        {"CHAR without a size: \"(\" expected, \"number expected\" not reported",
         Group(Table("T(t1)", "GROUP A{ X INTEGER, Y CHAR NOT NULL }", "X")),
         "table T T1\n  field X INTEGER\n  field Y CHAR\n  key X\n",
         {"*** Errors ***", "\"(\" expected", "Line 7", "Column 29", std::string(32, '.'),
          "GROUP A{ X INTEGER, Y CHAR  ERROR->NOT NULL }"}},
        {"an error at the end of the source", "TABLEGROUP G{\r\n" + Table("T(t1)", "GROUP A{ X INTEGER }", "X"),
         "table T T1\n  field X INTEGER\n  key X\n",
         {"*** Errors ***", "\"}\" expected", "Line 10", "Column 2", std::string(32, '.'), "[End Of Source File]"}},
        {"a misspelt keyword keeps the fields before it",
         Group(Table("T(t1)", "GROUP A{ X INTEGER, Y DATE } GRUOP B{ Z CHAR(3) }", "X")),
         "table T T1\n  field X INTEGER\n  field Y DATE\n  key GRUOP\n",
         {"*** Errors ***", "\"PRIMARY\" expected", "Line 7", "Column 31", std::string(32, '.'),
          "GROUP A{ X INTEGER, Y DATE }  ERROR->GRUOP B{ Z CHAR(3) }"}},
        {"a table declared twice keeps the second declaration",
         Group(Table("T(t1)", "GROUP A{ X INTEGER }", "X") + Table("U(u1)", "GROUP A{ Y DATE }", "Y") +
               Table("T(t2)", "GROUP B{ Z CHAR(2), W MONEY }", "W,Z")),
         "table U U1\n  field Y DATE\n  key Y\ntable T T2\n  field Z CHAR( 2 )\n  field W MONEY\n  key W\n  key Z\n",
         {}},
        {"a second group of the same name is not added",
         Group(Table("T(t1)", "GROUP A{ X INTEGER } GROUP A{ Y DATE } GROUP B{ Z DATE }", "X")),
         "table T T1\n  field X INTEGER\n  field Z DATE\n  key X\n", {}},
        {"a DETAIL takes a declared table for its detail table",
         Group(Table("D(d0)", "GROUP A{ Q INTEGER }", "Q") +
               Table("M(m1)", "GROUP A{ X INTEGER } GROUP V{ VX INTEGER, VY DATE } DETAIL < D ( dd ) KEY IS ( vx ) >",
                     "X")),
         "table M M1\n  field X INTEGER\n  key X\ntable D dd\n  field VX INTEGER\n  field VY DATE\n  key VX\n", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempFolder folder;
        const TToolRun run = Parse(folder, c.Script);
        EXPECT_EQ(run.ExitCode, c.ErrorLines.empty() ? 0 : 1);
        EXPECT_EQ(run.Out, c.Model);
        std::vector<std::string> errors;
        // The line is a copy, so its CR can be cut. Blank lines are dropped, so their number in
        // the error text is not fixed by this test.
        for (std::string line : TextLines(run.Err)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) errors.push_back(line);
        }
        EXPECT_EQ(errors, c.ErrorLines);
    }
}

TEST(TableTool, NoModelIsARefusal) {
    const TempFolder folder;
    // An empty script has no place to report, so the message is one plain line without the error
    // heading, line and column.
    const TToolRun empty = Parse(folder, "");
    EXPECT_EQ(empty.ExitCode, 1);
    EXPECT_EQ(empty.Err, "Empty Source\n");
    EXPECT_EQ(empty.Out, "");
    // The bytes of a PNG signature stand for a file that is no script. None of them is zero, so
    // the literal reaches the file whole.
    const TToolRun png = Parse(folder, "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.ExitCode, 1);
    // Only the start is compared; the rest of the text would quote the binary bytes.
    EXPECT_EQ(png.Err.rfind("*** Errors ***\r\nEOF expected\r\nLine 1\r\n", 0), 0u) << png.Err;
}

// A data file as the fake application server answers a table of every kind of column
// (its descriptors and rows, with (2809,1004) and the script of a data file), written by
// pydicom from sqlite rows; the expected lines follow the tool's text rules from the same
// rows: integers in decimal, booleans True/False, floats as shortest decimals, dates
// m/d/yyyy, blobs by size, null empty, tabs and line ends escaped.
const char* const DataFileMaker = R"py(import sqlite3, sys
sys.path.insert(0, sys.argv[1])
import appserver
db = sqlite3.connect(":memory:")
db.execute("CREATE TABLE T (K INTEGER NOT NULL, NAME VARCHAR(20), PRICE REAL, BORN DATE, OK BOOLEAN, "
           "NOTE MEMO, DATA BLOB)")
rows = [(1, "DOE^JOHN", 2.5, "20240105", 1, "two\nlines\tand a tab", b"\x00\x01\x02\x03"),
        (2, None, None, None, 0, None, None),
        (3, "a\\b \xcd\xbc", -1.25, "19991231", 1, "", b"")]
db.executemany("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?)", rows)
request = appserver.Dataset()
answer = appserver.table_answer(db, "T", request, {}, True, "TABLE T(T){\r\n}",
                                appserver.declared_columns(db, "T"))
with open(sys.argv[2], "wb") as f:
    f.write(appserver.encode(answer))
)py";

TEST(TableTool, DataFileRowsAsTheTableReadsThem) {
    const TempFolder folder;
    const std::string maker = folder / "maker.py";
    // The maker is a raw literal, so escapes such as \x00 and \n reach Python as written and are
    // turned into bytes and line ends there.
    WriteText(maker, DataFileMaker);
    const std::string file = folder / "T.DDB";
    // The first argument is the folder the script imports the fake server from, the second the
    // data file it writes.
    const CommandResult made = RunPython(maker, {SourcePath("tests/support/net"), file}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const TToolRun run = RunTool(Tool, {"ddb", file});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, "");
    // The seven columns give six tabs in every row, even where values are null. In the second row
    // OK is 0 and prints False, while the nulls around it print nothing. The empty text and the
    // empty blob of the third row look the same as null. Dates lose their leading zeros: 20240105
    // becomes 1/5/2024.
    EXPECT_EQ(run.Out, "1\tDOE^JOHN\t2.5\t1/5/2024\tTrue\ttwo\\nlines\\tand a tab\t<4 bytes>\n"
                       "2\t\t\t\tFalse\t\t\n"
                       "3\ta\\b \xcd\xbc\t-1.25\t12/31/1999\tTrue\t\t\n");
}

// A data set that is no data file: a Part 10 image has no field descriptors.
TEST(TableTool, DataFileRefusals) {
    // The file is a valid data set, so the refusal comes from the missing descriptors and not from
    // a failure to read it.
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const TToolRun image = RunTool(Tool, {"ddb", ct});
    EXPECT_EQ(image.ExitCode, 1);
    EXPECT_EQ(image.Err, "No field descriptors (2813,0100) in " + ct + "\n");
    EXPECT_EQ(image.Out, "");
}

// Lines of the list that start with kind, their fields split at tabs.
std::vector<std::vector<std::string>> ListRows(const std::string& out, const std::string& kind) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : TextLines(out)) {
        std::vector<std::string> fields;
        size_t start = 0;
        // Each turn stores the text before the next tab and moves past it. Two tabs in a row give
        // an empty field, so the later fields keep their positions.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        // The text after the last tab is stored here. A line without tabs gives one field, so
        // there is always a first field to compare.
        fields.push_back(line.substr(start));
        // The whole first field must equal the kind; a longer word that merely starts with it does
        // not count.
        if (fields[0] == kind) rows.push_back(fields);
    }
    return rows;
}

// The SOP Instance UID of a file as pydicom reads it.
std::string InstanceUid(const std::string& file) {
    // The result keeps the line feed that print adds. Comparing two such results needs no care,
    // but a UID from elsewhere needs a line feed added first.
    return RunPython("-", {file}, " <<'EOF'\nimport sys, pydicom\nprint(pydicom.dcmread(sys.argv[1]).SOPInstanceUID)\nEOF")
        .Output;
}

TEST(TableTool, CacheAddsFilesAndListsRowsAndPaths) {
    const TempFolder root;
    const std::string ct = PydicomTestFiles() + "CT_small.dcm", mr = PydicomTestFiles() + "MR_small.dcm";
    // a presentation state: never cached
    const std::string pr = root / "pr.dcm";
    // The copy differs from the CT file only in its Modality, so that value is what makes the
    // cache turn it down.
    const CommandResult made = RunPython("-", {ct, pr}, " <<'EOF'\nimport sys, pydicom\nds = pydicom.dcmread(sys.argv[1])\n"
                                                         "ds.Modality = 'PR'\nds.save_as(sys.argv[2])\nEOF");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    // The file to be refused stands between two good ones, to show that a refusal does not stop
    // the files after it. The exit code is still 1, although two files were stored.
    const TToolRun add = RunTool(Tool, {"cache", root.Path(), "add", ct, pr, mr});
    EXPECT_EQ(add.ExitCode, 1);
    EXPECT_EQ(add.Err, "Not taken by the cache: " + pr + "\n");
    const std::vector<std::string> paths = TextLines(add.Out);
    // The paths are used by index below, so the test must stop if there are not exactly two. They
    // come in the order of the arguments, without an entry for the refused file.
    ASSERT_EQ(paths.size(), 2u) << add.Out;
    // Root/Modality/year/month/day/study/series/instance.dcm, CT_small of 19 January 2004
    EXPECT_EQ(paths[0].rfind(root.Path() + "/CT/2004/1/19/1.3.6.1.4.1.5962.1.2.1.20040119072730.12322/", 0), 0u)
        << paths[0];
    // The path alone does not show that the right file was stored under it, so pydicom reads the
    // identifier back from the stored file.
    EXPECT_EQ(InstanceUid(paths[0]), InstanceUid(ct));
    EXPECT_EQ(InstanceUid(paths[1]), InstanceUid(mr));

    // The listing is a new process, so it can only know what the add left on disk.
    const TToolRun list = RunTool(Tool, {"cache", root.Path(), "list"});
    EXPECT_EQ(list.ExitCode, 0) << list.Err;
    EXPECT_EQ(ListRows(list.Out, "study").size(), 2u) << list.Out;
    const auto images = ListRows(list.Out, "image");
    ASSERT_EQ(images.size(), 2u) << list.Out;
    // The last field of an image row is the path, and the field at index 3 is the instance
    // identifier.
    EXPECT_EQ(images[0].back(), paths[0]);
    EXPECT_EQ(images[1].back(), paths[1]);
    EXPECT_EQ(images[0][3] + "\n", InstanceUid(ct));

    // the same file again keeps one row; a file deleted by hand lists without its path
    EXPECT_EQ(RunTool(Tool, {"cache", root.Path(), "add", ct}).ExitCode, 0);
    // Only the stored MR file goes; its row stays in the index. The next listing therefore still
    // has two images, with "-" in place of the second path.
    std::filesystem::remove(paths[1]);
    const TToolRun again = RunTool(Tool, {"cache", root.Path(), "list"});
    const auto left = ListRows(again.Out, "image");
    ASSERT_EQ(left.size(), 2u) << again.Out;
    EXPECT_EQ(left[0].back(), paths[0]);
    EXPECT_EQ(left[1].back(), "-");
}

TEST(TableTool, CacheRefusals) {
    const TempFolder root;
    const std::string file = root / "file";
    WriteText(file, "not a folder");
    struct TCase {
        const char* Name;
        std::vector<std::string> Args;
    };
    // The first two rows have a root that cannot be used. The third has a good root but a text
    // file to add, so its refusal concerns the file alone.
    const TCase cases[] = {
        {"a missing root", {"cache", root / "missing", "list"}},
        {"a root that is a file", {"cache", file, "list"}},
        {"a file that is no data set, before the cache is touched", {"cache", root.Path(), "add", file}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TToolRun run = RunTool(Tool, c.Args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
    }
    // Looks at the root of the third row: the refused add must not have created this file there.
    EXPECT_FALSE(std::filesystem::exists(root / "IMAGES.DDB"));
}

TEST(TableTool, UsageErrorsAndHelp) {
    const std::string script = SourcePath("tests/tables/sql_every_rule.txt");
    // /tmp is an existing folder, so the rows that name it are refused for their arguments and not
    // for the root. They lack a command, give an unknown one, add no file, or give list an
    // argument too many.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"parse"}, {"parse", script, script}, {"parse", script, "--dialect", "2"}, {"ddb"},
        {"ddb", script, script}, {"cache"}, {"cache", "/tmp"}, {"cache", "/tmp", "frob"}, {"cache", "/tmp", "add"},
        {"cache", "/tmp", "list", "more"},
    };
    ExpectUsageErrors(Tool, cases);
    ExpectHelp(Tool, {"--help"}, "usage: vistrel-table parse SCRIPT");
}

} // namespace
} // namespace vistrel::test
