// Reading pydicom's test files with TDicomDataset::LoadFromFile (through
// vistrel-dump). Oracle: pydicom's own reading of each file, printed in the
// same normalised form by dump_oracle.py; for refused files, the expected
// message. Sequences with empty items that pydicom wrote, read and saved again.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

// Read means exit code 0 and a dump equal to pydicom's. Refused and Truncated both mean exit code
// 1 and a known start of the message; Truncated also requires the elements read before the cut to
// be in the dump.
enum class TOutcome { Read, Refused, Truncated };

// The rows below fill this by position, so a new or moved field means changing every row. Read
// rows leave Message empty, because the test returns before it looks at it.
struct TCorpusCase {
    const char* File;
    TOutcome Outcome;
    const char* Message;  // the start of the library's message, for refused files
    // Printed only when the dump of a Read row differs from pydicom's, to tell what is special
    // about the file.
    const char* Why;
};

// Every file of pydicom's test_files folder and its DICOMDIRs.
const TCorpusCase CorpusCases[] = {
    {"693_J2KI.dcm", TOutcome::Read, "", "JPEG 2000"},
    {"CT_small.dcm", TOutcome::Read, "", "explicit LE, private VRs that differ from the vendor dictionary"},
    {"ExplVR_BigEnd.dcm", TOutcome::Read, "", "explicit big endian"},
    {"ExplVR_BigEndNoMeta.dcm", TOutcome::Read, "", "bare data set, explicit big endian"},
    {"ExplVR_LitEndNoMeta.dcm", TOutcome::Read, "", "bare data set, explicit little endian"},
    {"GDCMJ2K_TextGBR.dcm", TOutcome::Read, "", "JPEG 2000 with a JP2 header"},
    {"J2K_pixelrep_mismatch.dcm", TOutcome::Read, "", "JPEG 2000, UN private tags"},
    {"JPEG-lossy.dcm", TOutcome::Read, "", "JPEG extended"},
    {"JPEG2000-embedded-sequence-delimiter.dcm", TOutcome::Read, "", "delimiter bytes inside a fragment"},
    {"JPEG2000.dcm", TOutcome::Read, "", "(0018,1300) DS where the dictionary differs"},
    {"JPGExtended.dcm", TOutcome::Read, "", "JPEG extended"},
    {"MR_small.dcm", TOutcome::Read, "", "explicit LE"},
    {"MR_small_RLE.dcm", TOutcome::Read, "", "RLE"},
    {"MR_small_bigendian.dcm", TOutcome::Read, "", "big endian, FL/FD swapped"},
    {"MR_small_expb.dcm", TOutcome::Read, "", "big endian"},
    {"MR_small_implicit.dcm", TOutcome::Read, "", "implicit LE"},
    {"MR_small_jp2klossless.dcm", TOutcome::Read, "", "JPEG 2000 lossless"},
    {"MR_small_jpeg_ls_lossless.dcm", TOutcome::Read, "", "JPEG-LS"},
    {"MR_small_padded.dcm", TOutcome::Read, "", "trailing padding"},
    {"MR_truncated.dcm", TOutcome::Truncated, "DicomDataset LoadFromStream :ReadData:", "pixel data cut short"},
    {"SC_jpeg_no_color_transform.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_jpeg_no_color_transform_2.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_dcmtk_+eb+cr.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_dcmtk_+eb+cy+n1.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_dcmtk_+eb+cy+n2.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_dcmtk_+eb+cy+np.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_dcmtk_+eb+cy+s2.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_dcmtk_+eb+cy+s4.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_gdcm_KY.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_jpeg.dcm", TOutcome::Refused, "DicomDataset LoadFromStream :ReadData:GetTypeCode: Error DICOM Data type code:",
     "implicit data set under an explicit transfer syntax (DCMTK refuses it too)"},
    {"SC_rgb_jpeg_app14_dcmd.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_jpeg_dcmd.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_jpeg_dcmtk.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_jpeg_gdcm.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_jpeg_lossy_gdcm.dcm", TOutcome::Read, "", "JPEG"},
    {"SC_rgb_rle.dcm", TOutcome::Read, "", "RLE"},
    {"SC_rgb_rle_16bit.dcm", TOutcome::Read, "", "RLE"},
    {"SC_rgb_rle_16bit_2frame.dcm", TOutcome::Read, "", "RLE, two frames"},
    {"SC_rgb_rle_2frame.dcm", TOutcome::Read, "", "RLE, two frames"},
    {"SC_rgb_rle_32bit.dcm", TOutcome::Read, "", "RLE"},
    {"SC_rgb_rle_32bit_2frame.dcm", TOutcome::Read, "", "RLE, two frames"},
    {"SC_rgb_small_odd.dcm", TOutcome::Read, "", "odd lengths"},
    {"SC_rgb_small_odd_jpeg.dcm", TOutcome::Read, "", "JPEG, odd lengths"},
    {"SC_ybr_full_422_uncompressed.dcm", TOutcome::Read, "", "native YBR"},
    {"UN_sequence.dcm", TOutcome::Read, "", "UN of undefined length holding implicit items"},
    {"badVR.dcm", TOutcome::Read, "", "IS text that is no number"},
    {"empty_charset_LEI.dcm", TOutcome::Read, "", "implicit LE"},
    {"image_dfl.dcm", TOutcome::Refused, "Unknown UID: '1.2.840.10008.1.2.1.99'", "deflated syntax"},
    {"liver_1frame.dcm", TOutcome::Read, "", "explicit LE"},
    {"liver_expb_1frame.dcm", TOutcome::Read, "", "big endian"},
    {"meta_missing_tsyntax.dcm", TOutcome::Refused, "no SOP constant", "no (0002,0010)"},
    {"nested_priv_SQ.dcm", TOutcome::Read, "", "nested private sequences"},
    {"no_meta.dcm", TOutcome::Refused, "DicomDataset LoadFromStream :ReadData:Read Data Error:", "first length beyond the end"},
    {"no_meta_group_length.dcm", TOutcome::Read, "", "meta group without (0002,0000)"},
    {"priv_SQ.dcm", TOutcome::Read, "", "private sequence"},
    {"reportsi.dcm", TOutcome::Read, "", "structured report"},
    {"reportsi_with_empty_number_tags.dcm", TOutcome::Read, "", "empty numbers"},
    {"rtdose.dcm", TOutcome::Read, "", "15 native frames"},
    {"rtdose_1frame.dcm", TOutcome::Read, "", "implicit LE"},
    {"rtdose_expb.dcm", TOutcome::Read, "", "big endian frames"},
    {"rtdose_expb_1frame.dcm", TOutcome::Read, "", "big endian"},
    {"rtdose_rle.dcm", TOutcome::Read, "", "UN sequence of defined length"},
    {"rtdose_rle_1frame.dcm", TOutcome::Read, "", "UN sequence of defined length"},
    {"rtplan.dcm", TOutcome::Read, "", "nested sequences"},
    {"rtplan_truncated.dcm", TOutcome::Truncated, "DicomDataset LoadFromStream :ReadData:", "cut in a sequence"},
    {"rtstruct.dcm", TOutcome::Read, "", "implicit LE"},
    {"test-SR.dcm", TOutcome::Read, "", "Latin-1 text"},
    {"waveform_ecg.dcm", TOutcome::Read, "", "waveform"},
    {"dicomdirtests/DICOMDIR", TOutcome::Read, "", "directory records"},
    {"dicomdirtests/DICOMDIR-bigEnd", TOutcome::Read, "", "big-endian directory"},
    {"dicomdirtests/DICOMDIR-empty.dcm", TOutcome::Read, "", "no records"},
    {"dicomdirtests/DICOMDIR-implicit", TOutcome::Read, "", "implicit directory"},
    {"dicomdirtests/DICOMDIR-nooffset", TOutcome::Read, "", "offsets of 0"},
    {"dicomdirtests/DICOMDIR-nopatient", TOutcome::Read, "", "no patient record"},
    {"dicomdirtests/DICOMDIR-reordered", TOutcome::Read, "", "records out of order"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TCorpusCase. Without it a failing case would be shown as the raw bytes of the struct, which are
// mostly pointers.
void PrintTo(const TCorpusCase& c, std::ostream* os) { *os << c.File; }

// No state is shared between cases: each one takes its row from GetParam and runs the dump program
// on its own.
class CorpusRead : public ::testing::TestWithParam<TCorpusCase> {};

// A Read row ends inside the first branch. The other two outcomes share the checks on exit code
// and message, and a Truncated row then goes on to compare the partial dump.
TEST_P(CorpusRead, DumpEqualsPydicomOrMessage) {
    const TCorpusCase& c = GetParam();
    // Plain concatenation, so the folder text has to bring its own separator at the end; File may
    // itself hold a subfolder, as in "dicomdirtests/DICOMDIR".
    const std::string path = PydicomTestFiles() + c.File;
    CommandResult ours = VistrelDump(path);
    if (c.Outcome == TOutcome::Read) {
        ASSERT_EQ(ours.ExitCode, 0) << c.File << ": " << VistrelDumpError(path);
        CommandResult oracle = PydicomDump(path);
        // Fatal, so that a failure of the oracle is reported as such and not as a difference
        // between the dumps.
        ASSERT_EQ(oracle.ExitCode, 0) << "pydicom could not dump " << c.File;
        EXPECT_TRUE(SameDump(ours.Output, oracle.Output, false)) << c.File << " (" << c.Why << ")";
        return;
    }
    // A truncated file also ends with 1, although its dump holds the elements read so far.
    EXPECT_EQ(ours.ExitCode, 1) << c.File;
    const std::string message = VistrelDumpError(path);
    // Only the first characters are compared, as many as the expected text has: for "no SOP
    // constant" the first 15, and whatever follows is free. A message shorter than that, or an
    // empty one, compares unequal and fails.
    EXPECT_EQ(message.compare(0, std::string(c.Message).size(), c.Message), 0) << c.File << ": " << message;
    if (c.Outcome == TOutcome::Truncated) {
        // what was read before the cut is kept: pydicom's elements up to it
        CommandResult oracle = PydicomDump(path);
        std::vector<TDumpLine> a = ParseDump(ours.Output, false), b = ParseDump(oracle.Output, false);
        // Keeps the loop below from passing on an empty or nearly empty dump.
        ASSERT_GT(a.size(), 10u) << c.File;
        // Our dump may stop earlier than pydicom's but not run past it; this also keeps b[i]
        // inside its vector. If the oracle printed nothing, the case fails here.
        ASSERT_LE(a.size(), b.size());
        // Tags only: this checks which elements were kept and their order, not their values.
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].Tag, b[i].Tag) << c.File << " line " << i;
    }
}

// Empty items written by pydicom (empty_items_fixtures.py, explicit VR, every way of
// writing the lengths): every item is kept in its place, and a save writes the empty
// ones back in the length form they came with. Oracle: pydicom's reading of the files
// and of the copies.
TEST(SequenceRead, EmptyItemsKeptAndWrittenBackAlike) {
    TempFolder dir;
    // The script writes its files into the folder and prints a name and an item count for each.
    // With stderr joined to the output, a failure shows the script's own error text.
    const CommandResult made = RunPython(OracleScript("empty_items_fixtures.py"), {dir.Path()}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    std::istringstream lines(made.Output);
    std::string name;
    int pydicomItems = 0, files = 0;
    // Stops at the first pair that doesn't parse, which may be before the end of the output; the
    // count of files after the loop catches that.
    while (lines >> name >> pydicomItems) {
        SCOPED_TRACE(name);
        ++files;
        EXPECT_EQ(pydicomItems, 3);
        TDicomDataset dataset;
        ASSERT_TRUE(dataset.LoadFromFile(dir / name));
        TDicomAttribute* sequence = dataset.Attributes->Find(0x0008, 0x1115);
        ASSERT_TRUE(sequence);
        // Fatal, because the lines below index into the items.
        ASSERT_EQ(sequence->GetCount(), pydicomItems);
        // The full item stands between two empty ones, so a reader that dropped an empty item
        // would shift it or change the count.
        EXPECT_EQ(sequence->GetItem(0)->GetCount(), 0);
        // DICOM values have even length, so a text of five characters such as "1.2.3" or "AFTER"
        // is stored with a pad character; hence the Trim.
        EXPECT_EQ(Trim(sequence->GetItem(1)->GetString(0x0020, 0x000E)), "1.2.3");
        EXPECT_EQ(sequence->GetItem(2)->GetCount(), 0);
        // This element follows the sequence, so finding it with its value shows that the reader
        // left the sequence at the right byte.
        EXPECT_EQ(Trim(dataset.Attributes->GetString(0x0010, 0x0010)), "AFTER");

        // the full item goes out with a defined length, as the writer writes items
        const std::string copy = dir / (name + ".dcm");
        dataset.SaveToFile(copy, true, tsEL, 100, false, false);
        // For a name ending in "items-undefined" the line expected from the copy is "undefined:0
        // defined:1 undefined:0 AFTER" after the file name; for the other names all three items
        // are "defined".
        const std::string empty = name.ends_with("items-undefined") ? "undefined:0" : "defined:0";
        const CommandResult back = RunPython(OracleScript("empty_items_fixtures.py"), {"--read", copy}, " 2>&1");
        // The whole output is compared, stderr and final newline included, so even a warning from
        // the script fails the case.
        EXPECT_EQ(back.Output, name + ".dcm " + empty + " defined:1 " + empty + " AFTER\n");
    }
    // Without this the test would pass when the script lists no files at all.
    EXPECT_EQ(files, 4);
}

// GoogleTest accepts only letters, digits and underscores in a case name, and no name twice. File
// names here hold '+', '-', '.' and '/', so they go through FileCaseName, and two rows for the
// same file would clash.
INSTANTIATE_TEST_SUITE_P(PydicomFiles, CorpusRead, ::testing::ValuesIn(CorpusCases),
                         [](const ::testing::TestParamInfo<TCorpusCase>& info) { return FileCaseName(info.param.File); });

} // namespace
} // namespace vistrel::test
