// The remote table loaded from its data file saves back into it: every row, whatever the
// filter, replacing the file only once the new one is whole; pydicom reads what was
// written, and a table opened from the file shows the same rows.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/PlmDBTable.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

const std::vector<std::string> Script = {
    "TABLEGROUP G{",
    "  TABLE PAC(PACFILE){",
    "    PLUGIN IS p DATABASE IS PACS",
    "    USERGROUP{} REPORT{}",
    "    GROUP MAIN{",
    "      ID INTEGER NOT NULL ,",
    "      NAME CHAR(20) ,",
    "      NOTE MEMO ,",
    "      WEIGHT FLOAT ,",
    "      BORN DATE",
    "    }",
    "    PRIMARY KEY(ID)",
    "  }",
    "}",
};

// pydicom's reading of a data file: the result, the script (repr), then one line per row
// item with the (2813,0101) name and the value of each value item (integers as they
// stand, repr of the text, the float or the date), joined by "|".
const char* ReadDataFile = R"py(
import sys
import pydicom.config
from pydicom.filereader import read_dataset
VR = {0x28091004: 'IS', 0x28090016: 'UT', 0x28130100: 'SQ', 0x28130101: 'PN', 0x28130102: 'UI',
      0x28130103: 'UI', 0x28130104: 'UI', 0x28130105: 'UI', 0x28130110: 'SQ', 0x28130111: 'SQ',
      0x28130120: 'IS', 0x28130121: 'FD', 0x28130123: 'UT', 0x28130124: 'OB', 0x28130125: 'DT',
      0x28130126: 'DA', 0x28130127: 'TM'}
pydicom.config.data_element_callback = lambda raw, **kw: raw._replace(VR=VR[raw.tag]) if raw.tag in VR else raw
with open(sys.argv[1], 'rb') as f:
    ds = read_dataset(f, is_implicit_VR=True, is_little_endian=True)
print(ds[0x28091004].value)
print(repr(ds[0x28090016].value))
for row in ds[0x28130110].value:
    cells = []
    for item in row[0x28130111].value:
        e = [e for e in item if e.tag != 0x28130101][0]
        shown = 'null' if e.value in (None, '', b'') else str(e.value) if e.VR == 'IS' else repr(e.value)
        cells.append(str(item[0x28130101].value) + '=' + shown)
    print('|'.join(cells))
)py";

std::string ScriptText() {
    std::string text;
    for (size_t i = 0; i < Script.size(); ++i) text += (i ? "\r\n" : "") + Script[i];
    return text;
}

// What pydicom's reading above prints for a row.
std::string PyRow(const std::string& id, const std::string& name, const std::string& note, const std::string& weight,
                  const std::string& born) {
    return "ID=" + id + "|NAME=" + name + "|NOTE=" + note + "|WEIGHT=" + weight + "|BORN=" + born;
}

struct TFileTable {
    TempFolder Dir;
    std::unique_ptr<TPlmDBTable> Table = Opened();

    std::unique_ptr<TPlmDBTable> Opened() {
        auto t = std::make_unique<TPlmDBTable>();
        t->SetTableLoadMode(plmLoadFromFile);
        t->SetDataFileDirectory(Dir.Path());
        t->SetObjectTaskSQL(Script);
        t->Open();
        return t;
    }
    std::string File() const { return Dir / "PACFILE.DDB"; }
    std::vector<std::string> Pydicom() {
        WriteText(Dir / "read.py", ReadDataFile);
        const CommandResult r = RunPython(Dir / "read.py", {File()}, " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return TextLines(r.Output);
    }
    ino_t Inode() const {
        struct stat st {};
        return ::stat(File().c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

void Row(TPlmDBTable& t, int id, const std::string& name, const std::string& note, double weight, TDateTime born) {
    t.Append();
    t.FieldByName("ID").SetAsInteger(id);
    if (!name.empty()) t.FieldByName("NAME").SetAsString(name);
    if (!note.empty()) t.FieldByName("NOTE").SetAsString(note);
    t.FieldByName("WEIGHT").SetAsFloat(weight);
    t.FieldByName("BORN").SetAsDateTime(born);
    t.Post();
}

void Go(TPlmDBTable& t, int id) { ASSERT_TRUE(t.Locate("ID", {IntToStr(id)})) << id; }

// Rows in ID order, fields by AsString, texts bracketed so that blanks and line ends show.
std::vector<std::string> Shown(TPlmDBTable& t) {
    std::vector<std::string> rows;
    for (const std::string& r : Rows(t)) rows.push_back("[" + r + "]");
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Inserts, edits (a field set to null, a memo with line ends, a float that needs 17
// digits) and deletes, saved twice: pydicom reads every row as it stands, and a table
// opened from the file shows the same rows as the one that saved it.
TEST(PlmDBTableFileSave, RowsEditedInsertedAndDeletedReachTheFile) {
    TFileTable f;
    TPlmDBTable& t = *f.Table;
    ASSERT_EQ(t.RecordCount(), 0);
    const TDateTime born = EncodeDate(1970, 3, 7);
    Row(t, 1, "Ana", "a\r\n", 0.1, born);
    Row(t, 2, "O'Brien", "", 61.25, born + 1);
    Row(t, 3, "Cid", "x\ty", 1e-7, born + 2);
    EXPECT_TRUE(t.ApplyUpdates());
    EXPECT_EQ(t.ChangedRowCount(), 0);
    std::vector<std::string> py = f.Pydicom();
    ASSERT_EQ(py.size(), 5u);
    EXPECT_EQ(py[0], "1");
    EXPECT_EQ(py[1], "'" + StringReplace(ScriptText(), "\r\n", "\\r\\n", true) + "'");
    EXPECT_EQ(py[2], PyRow("1", "'Ana'", "'a\\r\\n'", "0.1", "'19700307'"));
    EXPECT_EQ(py[3], PyRow("2", "\"O'Brien\"", "null", "61.25", "'19700308'"));
    EXPECT_EQ(py[4], PyRow("3", "'Cid'", "'x\\ty'", "1e-07", "'19700309'"));

    Go(t, 2);
    t.Edit();
    t.FieldByName("NAME").Clear();
    t.FieldByName("WEIGHT").SetAsFloat(1.0 / 3.0);
    t.Post();
    Go(t, 3);
    t.Delete();
    Row(t, 7, "Zed", "z", -2.5, born + 10);
    // a filter hides rows from the cursor, not from the file
    t.SetFilter("ID>5");
    t.SetFiltered(true);
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_TRUE(t.ApplyUpdates());
    EXPECT_TRUE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), 7);
    py = f.Pydicom();
    ASSERT_EQ(py.size(), 5u);
    EXPECT_EQ(py[2], PyRow("1", "'Ana'", "'a\\r\\n'", "0.1", "'19700307'"));
    EXPECT_EQ(py[3], PyRow("2", "null", "null", "0.3333333333333333", "'19700308'"));
    EXPECT_EQ(py[4], PyRow("7", "'Zed'", "'z'", "-2.5", "'19700317'"));

    t.SetFiltered(false);
    auto back = f.Opened();
    EXPECT_EQ(Shown(*back), Shown(t));
    Go(*back, 1);
    EXPECT_EQ(back->FieldByName("NOTE").AsString(), "a\r\n");
    Go(*back, 2);
    EXPECT_EQ(back->FieldByName("WEIGHT").AsFloat(), 1.0 / 3.0);
    EXPECT_TRUE(back->FieldByName("NAME").IsNull() || back->FieldByName("NAME").AsString().empty());
}

// A reopen with nothing changed leaves the file alone; one with a change, or a pending
// edit, writes it.
TEST(PlmDBTableFileSave, ReopenWritesOnlyChanges) {
    TFileTable f;
    TPlmDBTable& t = *f.Table;
    Row(t, 1, "Ana", "", 1, EncodeDate(2001, 1, 1));
    t.Reopen();
    const ino_t first = f.Inode();
    ASSERT_NE(first, ino_t(0));
    t.Reopen();
    EXPECT_EQ(f.Inode(), first);
    EXPECT_FALSE(t.ApplyUpdates());
    EXPECT_EQ(f.Inode(), first);
    Go(t, 1);
    t.Edit();
    t.FieldByName("NAME").SetAsString("Bia");
    t.Reopen();
    EXPECT_NE(f.Inode(), first);
    Go(t, 1);
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "Bia");
    EXPECT_EQ(f.Opened()->FieldByName("NAME").AsString(), "Bia");
}

// 6000 rows are saved and open again whole.
TEST(PlmDBTableFileSave, SixThousandRowsSavedWhole) {
    TFileTable f;
    TPlmDBTable& t = *f.Table;
    for (int i = 1; i <= 6000; ++i) Row(t, i, "n" + IntToStr(i), "", i / 4.0, EncodeDate(2000, 1, 1) + i);
    EXPECT_TRUE(t.ApplyUpdates());
    auto back = f.Opened();
    EXPECT_EQ(back->RecordCount(), 6000);
    EXPECT_EQ(Shown(*back), Shown(t));
}

// A write that fails (the file-size limit) raises and leaves the old file byte for byte;
// the changes stay pending and the filter as it was.
TEST(PlmDBTableFileSave, AFailedSaveLeavesTheOldFile) {
    TFileTable f;
    TPlmDBTable& t = *f.Table;
    Row(t, 1, "Ana", "", 1, EncodeDate(2001, 1, 1));
    ASSERT_TRUE(t.ApplyUpdates());
    const std::vector<uint8_t> old = ReadFile(f.File());
    for (int i = 2; i <= 200; ++i) Row(t, i, "n", "a long note to make the file grow", 0, 0);
    t.SetFilter("ID<3");
    t.SetFiltered(true);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = saved;
    capped.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
    EXPECT_THROW(t.ApplyUpdates(), Exception);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ReadFile(f.File()), old);
    EXPECT_TRUE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_GT(t.ChangedRowCount(), 0);
    EXPECT_EQ(RunCommand("ls -A " + Quote(f.Dir.Path())).Output, "PACFILE.DDB\n");
    EXPECT_TRUE(t.ApplyUpdates());
    EXPECT_EQ(f.Opened()->RecordCount(), 200);
}

} // namespace
} // namespace vistrel
