// ".DDB" data files: every row kept (dcmdump counts them), atomic saves, files made by
// dump2dcm, the name rule, and damaged files.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <tuple>

#include "dicom/tables/AppServerDataFile.h"
#include "dicom/tables/AppServerRows.h"
#include "tests/tables/AppServerTestSupport.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Writes numbered tables to data files and checks them from two sides: with DCMTK's tools, and by
// loading them back. Loading takes a fixed path: ReadDataFile gives the attributes, the field
// descriptors in them define the columns, the table is opened, and ReadRows fills it and returns
// the row count. The other tests make a save fail part way, read a file built from a text dump,
// cut a file at many lengths, and check how file names are put together.
std::unique_ptr<TQzmCustomMemTable> NumberedTable(int rows) {
    auto table = MakeTable({{"K", ftInteger}, {"S", ftString, 16}});
    for (int k = 1; k <= rows; ++k) AddRow(*table, {std::to_string(k), "row " + std::to_string(k)});
    return table;
}

// Moves on by one character after each hit, so overlapping matches count too: "aa" is found twice
// in "aaa".
int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(AppServerDataFile, SixThousandRowsStaySixThousand) {
    TempFolder dir;
    const std::string file = DataFileName(dir.Path(), "T");
    auto table = NumberedTable(6000);
    WriteDataFile(file, *table, "TABLE X(T){\r\n}");
    const std::string dump = DcmDump(file);
    // Each row holds its fields in one (2813,0111) sequence, so this tag's count in the dump is
    // the row count, found without our own reader.
    EXPECT_EQ(CountOf(dump, "(2813,0111)"), 6000);
    EXPECT_EQ(CountOf(dump, "(2809,1004) IS [1]"), 1);
    EXPECT_NE(dump.find("Little Endian Implicit"), std::string::npos);

    auto answer = ReadDataFile(file);
    EXPECT_EQ(GetInteger(*answer, apptag::DBOperationResult), 1);
    EXPECT_EQ(GetString(*answer, apptag::TaskDefine), "TABLE X(T){\r\n}");
    auto back = std::make_unique<TQzmCustomMemTable>();
    DefineFields(ReadFieldDescriptors(*answer), back->FieldDefs());
    back->Open();
    EXPECT_EQ(ReadRows(*answer, *back), 6000);
    // The last row's values are checked as well as the count, since a right count alone would not
    // show rows mixed up or repeated.
    back->Last();
    EXPECT_EQ(back->FieldByName("K").AsInteger(), 6000);
    EXPECT_EQ(back->FieldByName("S").AsString(), "row 6000");
    // bare: no preamble, the first element at byte 0
    const std::vector<uint8_t> bytes = ReadFile(file);
    ASSERT_GE(bytes.size(), 4u);
    // Group 2809 in little endian order: the low byte 09 comes first, then 28.
    EXPECT_EQ(bytes[0], 0x09);
    EXPECT_EQ(bytes[1], 0x28);
}

// A save that fails after N bytes (the file-size limit) leaves the old file byte for byte.
TEST(AppServerDataFile, AFailedSaveLeavesTheOldFile) {
    TempFolder dir;
    const std::string file = DataFileName(dir.Path() + "/", "T");
    auto small = NumberedTable(3);
    WriteDataFile(file, *small, "OLD");
    const std::vector<uint8_t> old = ReadFile(file);
    auto big = NumberedTable(500);
    // the whole file's size: limits just below it fail only at the last buffer's write
    const std::string whole = DataFileName(dir.Path() + "/", "W");
    // Saved under another name just to learn the full size, then removed so that the folder
    // listing at the end shows what the failed saves left.
    WriteDataFile(whole, *big, "NEW");
    const auto size = static_cast<rlim_t>(ReadFile(whole).size());
    std::remove(whole.c_str());
    // Keeps the limit of 4096 well below the full size, so every limit in the loop really cuts the
    // save.
    ASSERT_GT(size, rlim_t(8192));
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error that the save can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    for (rlim_t limit : {rlim_t(0), rlim_t(100), rlim_t(4096), size - 100, size - 1}) {
        SCOPED_TRACE(limit);
        struct rlimit capped = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again.
        capped.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
        EXPECT_THROW(WriteDataFile(file, *big, "NEW"), Exception);
        // Restored before anything else is written: the limit holds for every file of the process,
        // including a test log that output is redirected to.
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(ReadFile(file), old);
    }
    std::signal(SIGXFSZ, previous);
    // The -A option lists dot files too, so a temporary file left by a failed save would show here
    // under any name.
    EXPECT_EQ(RunCommand("ls -A " + Quote(dir.Path())).Output, "T.DDB\n");
}

TEST(AppServerDataFile, NameRule) {
    // Bytes that are not valid UTF-8; they must reach the file name unchanged.
    const std::string gbk = "\xCD\xBC\xCF\xF1\xCB\xF7\xD2\xFD";
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"", "STUDIES", "STUDIES.DDB"},
        {"cache", "STUDIES", "cache/STUDIES.DDB"},
        {"cache/", "IMAGES", "cache/IMAGES.DDB"},
        {"/a/b", gbk, "/a/b/" + gbk + ".DDB"},
        {"c", "x.y", "c/x.y.DDB"},
    };
    // A slash is added only after a directory that is not empty and does not already end in one. A
    // dot in the table name does not count as an extension: "x.y" becomes "x.y.DDB".
    for (const auto& [directory, table, name] : cases) EXPECT_EQ(DataFileName(directory, table), name);
}

// A data file written by DCMTK from a dump, as another program would make it.
TEST(AppServerDataFile, AFileMadeByDump2dcmReads) {
    TempFolder dir;
    // Two field descriptors, then one row whose items name their field in (2813,0101). The value's
    // tag depends on the type: (2813,0123) for the text, (2813,0126) for the date. WHEN has no
    // size element, which must be accepted.
    WriteText(dir / "t.dump",
              "(2809,0016) UT [TABLE T]\n"
              "(2809,1004) IS [1]\n"
              "(2813,0100) SQ (Sequence with explicit length #=2)\n"
              "  (fffe,e000) na (Item with explicit length #=3)\n"
              "    (2813,0101) PN [NAME]\n"
              "    (2813,0102) UI [1]\n"
              "    (2813,0103) UI [8]\n"
              "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "  (fffe,e000) na (Item with explicit length #=2)\n"
              "    (2813,0101) PN [WHEN]\n"
              "    (2813,0102) UI [5]\n"
              "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
              "(2813,0110) SQ (Sequence with explicit length #=1)\n"
              "  (fffe,e000) na (Item with explicit length #=1)\n"
              "    (2813,0111) SQ (Sequence with explicit length #=2)\n"
              "      (fffe,e000) na (Item with explicit length #=2)\n"
              "        (2813,0101) PN [NAME]\n"
              "        (2813,0123) UT [Ana]\n"
              "      (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "      (fffe,e000) na (Item with explicit length #=2)\n"
              "        (2813,0101) PN [WHEN]\n"
              "        (2813,0126) DA [18991230]\n"
              "      (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "    (fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n"
              "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
              "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n");
    // rfind with position 0 tests only the start of the output, so it returns 0 just when the text
    // begins with the failure message.
    ASSERT_NE(Dump2Dcm(dir / "t.dump", dir / "T.DDB").rfind("dump2dcm failed", 0), 0u);
    auto answer = ReadDataFile(dir / "T.DDB");
    auto table = std::make_unique<TQzmCustomMemTable>();
    DefineFields(ReadFieldDescriptors(*answer), table->FieldDefs());
    table->Open();
    ASSERT_EQ(ReadRows(*answer, *table), 1);
    table->First();
    EXPECT_EQ(table->FieldByName("NAME").AsString(), "Ana");
    EXPECT_EQ(table->FieldByName("NAME").Size(), 8);
    EXPECT_EQ(table->FieldByName("WHEN").DataType(), ftDate);
    // 30 December 1899 is day zero of the date-time count, so a real date here has the value 0.0.
    EXPECT_EQ(table->FieldByName("WHEN").AsDateTime(), 0.0);
}

// Every cut of a data file either reads or raises; nothing crashes (ASan watches).
TEST(AppServerDataFile, TruncatedFiles) {
    TempFolder dir;
    auto table = NumberedTable(4);
    WriteDataFile(dir / "T.DDB", *table, "S");
    const std::vector<uint8_t> whole = ReadFile(dir / "T.DDB");
    int refused = 0;
    // The odd step makes the cuts 1, 8, 15, 22 and so on, alternating odd and even lengths, so
    // they fall at varied places within the elements.
    for (size_t cut = 1; cut < whole.size(); cut += 7) {
        WriteFile(dir / "cut.DDB", whole.data(), cut);
        try {
            auto answer = ReadDataFile(dir / "cut.DDB");
            auto back = std::make_unique<TQzmCustomMemTable>();
            DefineFields(ReadFieldDescriptors(*answer), back->FieldDefs());
            // A cut ahead of the descriptors can read without error but defines no columns; it
            // counts as read, and there is no table to fill.
            if (back->FieldDefs().Count() == 0) continue;
            back->Open();
            // A cut may lose rows but must not add to the four written.
            EXPECT_LE(ReadRows(*answer, *back), 4);
        } catch (const Exception& e) {
            EXPECT_FALSE(e.Message.empty());
            ++refused;
        }
    }
    // Guards the loop itself: if no cut were refused, the checks in the catch block would never
    // have run.
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace vistrel
