// Writing Part 10 files, bare data sets and DICOMDIRs with TDicomDataset.
// Oracles: pydicom re-reading our output (dump_oracle.py, pixels_oracle.py,
// dicomdir_oracle.py),
// dcmdump reading it without warnings, dciodvfy reporting no error the source
// did not have, and the bytes of the file themselves.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

// Transfer syntax ID that a loaded file declares in its meta element (0002,0010), with padding
// trimmed before the table lookup. An absent or empty UID gives tsEL, so such a source is written
// back as explicit little endian.
std::int32_t SyntaxOf(TDicomDataset& d) {
    std::string uid = Trim(d.MetaAttributes->GetString(0x0002, 0x0010));
    return uid.empty() ? tsEL : UIDTable().FindTransferSyntaxByUID(uid).ID;
}

// Collects the lines of the validator's merged output that contain "Error". A set drops repeats
// and order, so callers can ask whether an error of the written file was already known from the
// source.
std::set<std::string> DciodvfyErrors(const std::string& file) {
    std::set<std::string> errors;
    std::istringstream in(RunCommand("dciodvfy " + Quote(file) + " 2>&1").Output);
    std::string line;
    while (std::getline(in, line))
        if (line.find("Error") != std::string::npos) errors.insert(line);
    return errors;
}

// The prefixes count only at the start of a line (rfind from position 0), so a dumped value that
// happens to contain "W:" or "E:" is not taken for a warning. An empty result means no such line
// was printed.
std::string DcmdumpWarnings(const std::string& file) {
    std::istringstream in(RunCommand("dcmdump " + Quote(file) + " 2>&1").Output);
    std::string line, found;
    while (std::getline(in, line))
        if (line.rfind("W:", 0) == 0 || line.rfind("E:", 0) == 0) found += line + "\n";
    return found;
}

// One case of the round trip. A Syntax of 0 is resolved through SyntaxOf once the source is
// loaded; Why serves only to explain a failed comparison.
struct TRoundTrip {
    const char* File;
    std::int32_t Syntax;  // 0: the source's own
    const char* Why;
};

// GoogleTest finds this overload through the argument's namespace, so it must stay beside
// TRoundTrip. Without it a failing case would be printed as raw bytes.
void PrintTo(const TRoundTrip& c, std::ostream* os) { *os << c.File << " as " << c.Syntax; }

// A file may appear several times with different target syntaxes. The expected dump is the
// source's own in each case, so only the encoding may change, not the values.
const TRoundTrip RoundTrips[] = {
    {"CT_small.dcm", 0, "private VRs that differ from the vendor dictionary"},
    {"MR_small.dcm", 0, "explicit little endian"},
    {"rtdose.dcm", 0, "15 frames, written as a bare implicit data set"},
    {"rtdose.dcm", tsEL, "15 frames to explicit little endian"},
    {"rtdose.dcm", tsEB, "15 frames of 32 bits to big endian"},
    {"SC_rgb_small_odd.dcm", 0, "odd lengths"},
    {"JPEG2000.dcm", 0, "(0018,1300) DS where the dictionary differs; fragments kept"},
    {"MR_small_bigendian.dcm", 0, "big endian, FL and FD"},
    {"MR_small_bigendian.dcm", tsEL, "big endian to little endian"},
    {"UN_sequence.dcm", 0, "UN items re-encoded as a sequence"},
    {"ExplVR_BigEndNoMeta.dcm", tsEB, "bare data set to a Part 10 file"},
    {"reportsi.dcm", 0, "deep structured report"},
};

class RoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

// Loads the source, saves it once, then compares the output with the source through pydicom,
// dcmdump, the pixel oracle, dciodvfy and finally vistrel-dump. Most checks are EXPECT, so one run
// shows which of the readers disagree.
TEST_P(RoundTrip, PydicomReadsBackTheSourceAndPeersAccept) {
    const TRoundTrip& c = GetParam();
    TempFolder dir;
    const std::string source = PydicomTestFiles() + c.File;
    const std::string target = dir / "out.dcm";
    TDicomDataset d;
    d.LoadFromFile(source);
    const std::int32_t syntax = c.Syntax ? c.Syntax : SyntaxOf(d);
    d.SaveToFile(target, true, syntax);

    // The dumps are compared with skipMeta set, because a save writes meta values of its own, such
    // as the implementation UID and the transfer syntax, which may rightly differ from the
    // source's.
    CommandResult before = PydicomDump(source), after = PydicomDump(target);
    ASSERT_EQ(after.ExitCode, 0) << "pydicom could not read our " << c.File;
    EXPECT_TRUE(SameDump(after.Output, before.Output, true)) << c.File << " (" << c.Why << ")";
    EXPECT_EQ(DcmdumpWarnings(target), "") << c.File;
    // Standard error is merged into the text compared below, so the two runs must agree on any
    // message as well as on the pixel results.
    const std::string pixelsOracle = std::string(VISTREL_PYTHON) + " " + Quote(OracleScript("pixels_oracle.py")) + " ";
    EXPECT_EQ(RunCommand(pixelsOracle + Quote(target) + " 2>&1").Output, RunCommand(pixelsOracle + Quote(source) + " 2>&1").Output)
        << c.File << ": pixel data";
    // Without a SOP class the meta names the Media Storage Directory class,
    // which dciodvfy then checks as a DICOMDIR.
    if (d.Attributes->Find(0x0008, 0x0016)) {
        // Some sources already have validation errors of their own. Only a line that the source
        // did not produce counts against the written file.
        const std::set<std::string> known = DciodvfyErrors(source);
        for (const std::string& error : DciodvfyErrors(target))
            EXPECT_TRUE(known.count(error)) << c.File << ": new dciodvfy error: " << error;
    }

    // and our own reader reads back what it wrote
    TDicomDataset again;
    // Loading must succeed without an exception; the values are compared through the dump tool on
    // the next line.
    again.LoadFromFile(target);
    EXPECT_TRUE(SameDump(VistrelDump(target).Output, VistrelDump(source).Output, true)) << c.File;
}

// There is no name generator, so the cases are numbered 0 to 11 in table order and a row inserted
// in the middle renumbers those after it. File names alone would not do as test names, since some
// files appear more than once.
INSTANTIATE_TEST_SUITE_P(PydicomFiles, RoundTrip, ::testing::ValuesIn(RoundTrips));

// The second argument asks for a Part 10 header here, yet the implicit syntax must still give a
// bare data set. The test looks at raw bytes because a tolerant reader might accept either form.
TEST(FileFormatWrite, ImplicitSyntaxWritesABareDataSet) {
    TempFolder dir;
    TDicomDataset d;
    d.LoadFromFile(PydicomTestFiles() + "MR_small.dcm");
    d.SaveToFile(dir / "bare.dcm", true, tsIL);
    const std::string bytes = ReadText(dir / "bare.dcm");
    // group 0008 first: no preamble, no "DICM", no meta group, no group length
    ASSERT_GE(bytes.size(), 8u);
    // A tag is stored as group then element, two little endian bytes each, so bytes 0 and 1 are
    // the group. The explicit length 2 is needed because the literal contains a zero byte, which
    // would otherwise end the string.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x08\x00", 2));
    EXPECT_NE(bytes.substr(2, 2), std::string("\x00\x00", 2));
    EXPECT_EQ(bytes.find("DICM"), std::string::npos);
    // The pattern is anchored, so it counts only unindented meta lines; grep -c prints 0 when
    // nothing matches.
    EXPECT_EQ(RunCommand(Quote(DumpTool()) + " " + Quote(dir / "bare.dcm") + " | grep -c '^(0002'").Output, "0\n");
}

// The group length must equal the number of bytes from the end of its own element to the start of
// the data set. The test takes that start from ReadMetaHeader and compares it with the number
// stored in the file.
TEST(FileFormatWrite, MetaGroupLengthCountsTheOtherMetaBytes) {
    TempFolder dir;
    TDicomDataset d;
    d.LoadFromFile(PydicomTestFiles() + "CT_small.dcm");
    d.SaveToFile(dir / "ct.dcm", true, tsEL);
    const std::string bytes = ReadText(dir / "ct.dcm");
    ASSERT_EQ(bytes.substr(128, 4), "DICM");
    std::uint32_t groupLength;
    // The preamble takes 128 bytes and "DICM" 4, so (0002,0000) starts at 132. Its tag, VR and
    // 16-bit length take 8 more, which puts the value at 140 and the first counted byte at 144.
    std::memcpy(&groupLength, bytes.data() + 140, 4);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TDicomAttributes meta;
    const std::int64_t dataStart = ReadMetaHeader(meta, stream);
    EXPECT_EQ(groupLength, dataStart - 144);
    // CT_small.dcm comes with a meta group of its own; the saved file must name this library as
    // the writer instead.
    EXPECT_EQ(Trim(meta.GetString(0x0002, 0x0012)), DefaultImplementationClassUID());
    EXPECT_EQ(Trim(meta.GetString(0x0002, 0x0013)), DefaultImplementationVersionName());
}

// With the header turned off, an explicit save starts directly with the data set. Unlike the bare
// implicit form tested above, it opens with a group length element.
TEST(FileFormatWrite, ExplicitWithoutPreambleIsTheDataSetWithGroupLengths) {
    TDicomDataset d;
    d.LoadFromFile(PydicomTestFiles() + "MR_small.dcm");
    TMemoryStream out;
    d.SaveToStream(out, false, tsEL);
    const std::uint8_t* b = out.Memory();
    // (0008,0000) UL 4 first
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 8), std::string("\x08\x00\x00\x00UL\x04\x00", 8));
}

// Without (0008,0016) the meta header falls back to the Media Storage Directory class and has to
// make up an instance UID. Each pass uses a new data set, so an earlier UID cannot simply be found
// again.
TEST(FileFormatWrite, DataSetWithoutSOPClassGetsFreshInstanceUIDs) {
    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        TDicomDataset d;
        d.Attributes->SetString(0x0010, 0x0010, "NO^CLASS");
        d.BuildMetaHeader(tsEL);
        EXPECT_EQ(Trim(d.MetaAttributes->GetString(0x0002, 0x0002)), "1.2.840.10008.1.3.10");
        std::string uid = Trim(d.MetaAttributes->GetString(0x0002, 0x0003));
        // Position 0 makes rfind a prefix test. The added point stops a longer number that merely
        // begins with the root's digits from passing.
        EXPECT_EQ(uid.rfind(DefaultImplementationUIDRoot() + ".", 0), 0u) << uid;
        // DICOM limits a UID to 64 characters, made of digits and points.
        EXPECT_LE(uid.size(), 64u);
        EXPECT_EQ(uid.find_first_not_of("0123456789."), std::string::npos) << uid;
        seen.insert(uid);
    }
    EXPECT_EQ(seen.size(), 3u);
}

// Saving a single frame must put one frame in the stream while the data set in memory keeps its
// 15.
TEST(FileFormatWrite, OneFrameSaveChangesOnlyTheOutput) {
    TDicomDataset d;
    d.LoadFromFile(PydicomTestFiles() + "rtdose.dcm");
    TDicomAttribute* pixels = d.Attributes->Find(0x7FE0, 0x0010);
    ASSERT_EQ(pixels->GetCount(), 15);
    // The bytes are copied before the save, so a save that altered or released the frame could not
    // change the expected value along with it.
    const std::vector<std::uint8_t> frame2(pixels->GetFrame(2)->GetData(),
                                           pixels->GetFrame(2)->GetData() + pixels->GetFrame(2)->Size);
    TMemoryStream out;
    // The last argument is the zero-based frame index, so 2 selects the third frame.
    d.SaveToStream(out, true, tsEL, 100, false, 2);
    EXPECT_EQ(d.Attributes->GetInteger(0x0028, 0x0008), 15);
    EXPECT_EQ(pixels->GetCount(), 15);

    // Writing leaves the position at the end; the load has to start from the first byte.
    out.SetPosition(0);
    TDicomDataset back;
    back.LoadFromStream(out, false, false);
    EXPECT_EQ(back.Attributes->GetInteger(0x0028, 0x0008), 1);
    TDicomAttribute* one = back.Attributes->Find(0x7FE0, 0x0010);
    ASSERT_EQ(one->GetCount(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(one->GetFrame(0)->GetData(), one->GetFrame(0)->GetData() + one->GetFrame(0)->Size),
              frame2);
}

// Names of the entries in a folder, hidden ones included, so a temporary file left by a save shows
// up even with a leading point. They are sorted because readdir promises no order; a folder that
// cannot be opened gives an empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Makes a save fail partway and checks that the target keeps its old contents and that no partial
// file stays in the folder.
TEST(FileFormatWrite, FailedSaveLeavesTheOldFile) {
    TempFolder dir;
    const std::string source = dir / "source.dcm";
    const std::string target = dir / "keep.dcm";
    // A private copy, because the test cuts it short later and the shared pydicom file must stay
    // whole.
    RunCommand("cp " + Quote(PydicomTestFiles() + "MR_small.dcm") + " " + Quote(source));
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the save looks at it.
        std::ofstream(target, std::ios::binary) << "old contents";
    }
    TDicomDataset d;
    d.LoadFromFile(source, true);
    // the deferred frame's bytes are gone when the save reaches them
    RunCommand("truncate -s 2000 " + Quote(source));
    EXPECT_THROW(d.SaveToFile(target, true, tsEL), Exception);
    EXPECT_EQ(ReadText(target), "old contents");
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"keep.dcm", "source.dcm"}));
}

// The error must carry the path the caller asked for, not that of some intermediate file. An
// exception of another type is not caught here and fails the test by itself.
TEST(FileFormatWrite, SaveIntoAMissingFolderNamesTheTarget) {
    TempFolder dir;
    TDicomDataset d;
    d.LoadFromFile(PydicomTestFiles() + "MR_small.dcm");
    const std::string target = dir / "no/such/folder/x.dcm";
    try {
        d.SaveToFile(target, true, tsEL);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file \"" + target + "\"");
    }
}

// The file being replaced is also the one the deferred frames are read from. Their bytes must
// reach the new file, and the frames must stay readable from it afterwards.
TEST(FileFormatWrite, SavingOverTheSourceKeepsDeferredFrames) {
    TempFolder dir;
    const std::string file = dir / "dose.dcm";
    {
        TDicomDataset d;
        d.LoadFromFile(PydicomTestFiles() + "rtdose.dcm");
        d.SaveToFile(file, true, tsEL);
    }
    const std::string before = VistrelDump(file).Output;
    TDicomDataset d;
    d.LoadFromFile(file, true);
    TDicomAttribute* pixels = d.Attributes->Find(0x7FE0, 0x0010);
    // If the frames were already in memory, the rest of the test would pass without touching the
    // case it is for.
    ASSERT_TRUE(pixels->GetFrame(0)->Deferred);
    d.SaveToFile(file, true, tsEL, 100, true);
    d.SaveToFile(file, true, tsEL, 100, true);  // again, from the frames rebound to the new file
    for (int i = 0; i < pixels->GetCount(); ++i) {
        // Unloading drops the bytes held in memory, so GetData has to fetch them again and shows
        // that the frame still knows where to read.
        pixels->GetFrame(i)->Unload();
        EXPECT_NE(pixels->GetFrame(i)->GetData(), nullptr) << i;
    }
    EXPECT_EQ(VistrelDump(file).Output, before);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"dose.dcm"});
}

// DICOMDIR. Oracle: pydicom's FileSet walks the record tree our offsets make.
std::string FileSetTree(const std::string& dicomdir) {
    // Standard error is discarded, so a script that fails before printing yields an empty string;
    // callers must compare against a tree known to have content.
    return RunCommand(std::string(VISTREL_PYTHON) + " " + Quote(OracleScript("dicomdir_oracle.py")) + " " + Quote(dicomdir) +
               " 2>/dev/null")
        .Output;
}

TEST(DicomDir, RewrittenFileSetKeepsPydicomsTree) {
    TempFolder dir;
    const std::string source = PydicomTestFiles() + "dicomdirtests/DICOMDIR";
    // pydicom lists only instances whose files exist
    for (const char* folder : {"77654033", "98892001", "98892003"})
        RunCommand("ln -s " + Quote(PydicomTestFiles() + "dicomdirtests/" + folder) + " " + Quote(dir / folder));
    TDicomDataset d;
    d.LoadFromFile(source);
    d.SaveAsDicomDir(dir / "DICOMDIR");
    const std::string expected = FileSetTree(source);
    // Two failed oracle runs would both give an empty string and compare as equal, so the source's
    // tree must be there first.
    ASSERT_NE(expected, "");
    EXPECT_EQ(FileSetTree(dir / "DICOMDIR"), expected);
    CommandResult dump = RunCommand("dcdirdmp " + Quote(dir / "DICOMDIR") + " 2>&1");
    EXPECT_EQ(dump.ExitCode, 0) << dump.Output;
    // Leaving out the first letter matches both "Error" and "error".
    EXPECT_EQ(dump.Output.find("rror"), std::string::npos) << dump.Output;
    for (const std::string& error : DciodvfyErrors(dir / "DICOMDIR"))
        EXPECT_TRUE(DciodvfyErrors(source).count(error)) << "new dciodvfy error: " << error;
}

// Values as a file would hold them (dates and times in DICOM form).
void SetText(TDicomAttributes& list, std::uint16_t group, std::uint16_t element, const std::string& text) {
    // An existing element is reused, so its old values are cleared first; otherwise the new text
    // would be added after them.
    TDicomAttribute* a = list.FindOrAdd(group, element);
    a->ClearValues();
    a->AddTextValues(text);
}

// Builds one directory record. The key is the name and ID of a patient, the instance UID of a
// study or series, and for other types the file name inside IMG.
std::unique_ptr<TDicomAttributes> Record(const char* type, const char* key) {
    auto r = std::make_unique<TDicomAttributes>();
    // The links to the next record (0004,1400) and to the first child (0004,1420) start at 0,
    // because the offsets are known only once SaveAsDicomDir lays out the file. 0xFFFF in
    // (0004,1410) marks the record as in use.
    r->SetInteger(0x0004, 0x1400, 0);
    r->SetInteger(0x0004, 0x1410, 0xFFFF);
    r->SetInteger(0x0004, 0x1420, 0);
    SetText(*r, 0x0004, 0x1430, type);
    const std::string t = type;
    if (t == "PATIENT") {
        SetText(*r, 0x0010, 0x0010, key);
        SetText(*r, 0x0010, 0x0020, key);
    } else if (t == "STUDY") {
        SetText(*r, 0x0008, 0x0020, "20260101");
        SetText(*r, 0x0008, 0x0030, "120000");
        SetText(*r, 0x0008, 0x0050, "1");
        SetText(*r, 0x0020, 0x000D, key);
        SetText(*r, 0x0020, 0x0010, "1");
    } else if (t == "SERIES") {
        SetText(*r, 0x0008, 0x0060, "CT");
        SetText(*r, 0x0020, 0x000E, key);
        SetText(*r, 0x0020, 0x0011, "1");
    } else {
        // The backslash separates the two components of the file ID, which the oracle prints as
        // IMG/I1.
        SetText(*r, 0x0004, 0x1500, std::string("IMG\\") + key);
        SetText(*r, 0x0004, 0x1510, "1.2.840.10008.5.1.4.1.1.2");
        // The instance number comes from the key's second character: "I3" gives 3 and so 1.2.3.3.
        // An image key therefore has to be one letter followed by a digit.
        SetText(*r, 0x0004, 0x1511, std::string("1.2.3.") + std::to_string(key[1] - '0'));
        SetText(*r, 0x0004, 0x1512, "1.2.840.10008.1.2.1");
        SetText(*r, 0x0020, 0x0013, "1");
    }
    return r;
}

// The records are given as a flat list with no links set. The saver must work out the tree from
// order and type, for example that the second SERIES is a sibling of the first and not a child of
// the image before it.
TEST(DicomDir, SiblingAndChildLinksFollowTheRecordTypes) {
    // Records in sequence order; the expected tree is what pydicom must find.
    const char* records[][2] = {{"PATIENT", "P1"}, {"STUDY", "1.1"},  {"SERIES", "1.1.1"}, {"IMAGE", "I1"},
                                {"IMAGE", "I2"},   {"SERIES", "1.1.2"}, {"IMAGE", "I3"},   {"PATIENT", "P2"},
                                {"STUDY", "2.1"},  {"SERIES", "2.1.1"}, {"IMAGE", "I4"}};
    const std::string expected =
        "PATIENT P1 / STUDY 1.1 / SERIES 1.1.1 / IMAGE 1.2.3.1  IMG/I1\n"
        "PATIENT P1 / STUDY 1.1 / SERIES 1.1.1 / IMAGE 1.2.3.2  IMG/I2\n"
        "PATIENT P1 / STUDY 1.1 / SERIES 1.1.2 / IMAGE 1.2.3.3  IMG/I3\n"
        "PATIENT P2 / STUDY 2.1 / SERIES 2.1.1 / IMAGE 1.2.3.4  IMG/I4\n";
    TempFolder dir;
    RunCommand("mkdir " + Quote(dir / "IMG") + " && touch " + Quote(dir / "IMG/I1") + " " + Quote(dir / "IMG/I2") +
               " " + Quote(dir / "IMG/I3") + " " + Quote(dir / "IMG/I4"));
    TDicomDataset d;
    d.Attributes->SetString(0x0004, 0x1130, "VISTREL");
    d.Attributes->SetInteger(0x0004, 0x1212, 0);
    TDicomAttribute* sequence = d.Attributes->FindOrAdd(0x0004, 0x1220);
    for (auto& r : records) sequence->AddValue(Record(r[0], r[1]));
    d.SaveAsDicomDir(dir / "DICOMDIR");
    EXPECT_EQ(FileSetTree(dir / "DICOMDIR"), expected);

    // the root links: first and last patient records
    TDicomDataset back;
    back.LoadFromFile(dir / "DICOMDIR");
    const std::string bytes = ReadText(dir / "DICOMDIR");
    // Directory offsets count from the first byte of the file, preamble included, so they index
    // the file's bytes directly.
    auto itemAt = [&](int offset) { return bytes.substr(static_cast<size_t>(offset), 4); };
    // The first root offset must land exactly on an item tag, (FFFE,E000) in little endian.
    EXPECT_EQ(itemAt(back.Attributes->GetInteger(0x0004, 0x1200)), std::string("\xFE\xFF\x00\xE0", 4));
    TDicomAttribute* seq = back.Attributes->Find(0x0004, 0x1220);
    ASSERT_EQ(seq->GetCount(), 11);
    // There are only two patients, so the first one's next link and the offset of the last root
    // record (0004,1202) must both point at P2, item 7.
    EXPECT_EQ(seq->GetItem(0)->GetInteger(0x0004, 0x1400), back.Attributes->GetInteger(0x0004, 0x1202));
    EXPECT_EQ(seq->GetItem(7)->GetInteger(0x0004, 0x1400), 0);  // the last patient
    EXPECT_EQ(seq->GetItem(4)->GetInteger(0x0004, 0x1400), 0);  // the last image of its series
    EXPECT_EQ(seq->GetItem(3)->GetInteger(0x0004, 0x1420), 0);  // images have no children
}

} // namespace
} // namespace vistrel::test
