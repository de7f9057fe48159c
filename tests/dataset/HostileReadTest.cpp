// Hostile inputs through vistrel-dump: files that stop the reader before their
// end, inputs that are no DICOM, names that are no regular files, and values
// too long or too strange to echo. Fixtures: hostile_read_fixtures.py, byte
// surgery on pydicom's test files and on files pydicom writes (the frames of
// some also through vistrel-pixels). Each case ends at once with its exit code
// and one line on stderr naming the cause (in the sanitizer tree also: no
// sanitizer report, which would add lines).
#include <gtest/gtest.h>

#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

struct THostileCase {
    const char* File;
    int ExitCode;
    const char* Message;  // a part of the one line on stderr
    const char* Output;   // a part of the dump on stdout
};

const THostileCase HostileCases[] = {
    {"rows_length_3.dcm", 1, "(0028,0010) at offset 3264: length 3 is not a multiple of 2", "(0028,0004) CS MONOCHROME2"},
    {"native_pixels_undefined.dcm", 1, "at offset 6300 is neither an item nor a sequence delimiter, when read(7FE0,0010)",
     "(0043,104e) FL 10.600610"},
    {"text_undefined.dcm", 1, "at offset 728 is neither an item nor a sequence delimiter,16,16", "(0008,1090) LO MRT50H1"},
    {"cut_in_sequence.dcm", 1, "sequence at offset 898 not closed before the end of the stream", "(300a,000c) CS PATIENT"},
    {"cut_in_header.dcm", 1, "sequence at offset 898 not closed before the end of the stream", "(300a,000c) CS PATIENT"},
    {"frames_million.dcm", 0, "", "(7fe0,0010) OW <pixel data: 2 frames>"},
    {"empty.dcm", 1, "Not a valid Dicom-file: the file is empty", ""},
    {"zeros.dcm", 1, "Not a valid Dicom-file: no preamble, no meta group and no data element at its start", ""},
    {"long_uid.dcm", 1, "Unknown UID: '1.2.333333333333333333333333333333333333333333333333333333333333\xE2\x80\xA6'",
     "(0002,0001) OB <2 bytes>"},
    {"vr_line_break.dcm", 1, "GetTypeCode: Error DICOM Data type code:\"??\",8,96", ""},
    // "US or SS" in implicit VR, 1-bit frames, frames under a lying count, empty items
    {"usss_cut.dcm", 1, "value of 2 bytes but 1 bytes left, when read(0028,0120),40,288", "(0028,0103) US 1"},
    {"usss_length_3.dcm", 1, "(0028,0120) at offset 3344: length 3 is not a multiple of 2,40,288",
     "(0028,0103) US 1"},
    {"bits1_cut.dcm", 1, "value of 14 bytes but 7 bytes left, when read(7FE0,0010)", "(0028,0008) IS 3"},
    {"bits1_odd.dcm", 0, "", "(7fe0,0010) OW <pixel data: 2 frames>"},
    {"bits1_rows_0.dcm", 0, "", "(7fe0,0010) OW <pixel data: 1 frames>"},
    {"bits1_columns_65535.dcm", 0, "", "(7fe0,0010) OW <pixel data: 1 frames>"},
    {"bits1_bits_allocated_0.dcm", 0, "", "(7fe0,0010) OW <pixel data: 1 frames>"},
    {"bits1_bits_allocated_65535.dcm", 0, "", "(7fe0,0010) OW <pixel data: 1 frames>"},
    {"rle_lying_cut.dcm", 1, "value of 336 bytes but 54 bytes left, when read(7FE0,0010)", "(0028,0008) IS 1000000"},
    {"rle_lying_odd.dcm", 0, "", "(7fe0,0010) OW <pixel data: 10 frames>"},
    {"rle_lying_rows_0.dcm", 0, "", "(7fe0,0010) OW <pixel data: 10 frames>"},
    {"rle_lying_columns_65535.dcm", 0, "", "(7fe0,0010) OW <pixel data: 10 frames>"},
    {"rle_lying_bits_allocated_0.dcm", 0, "", "(7fe0,0010) OW <pixel data: 10 frames>"},
    {"empty_item_cut.dcm", 1, "item at offset 356 not closed before the end of the stream,8,4373",
     "(0008,0018) UI 1.2.3.5"},
    // too short to hold an element: the item ends, the sequence and the data set go on
    {"empty_item_length_3.dcm", 0, "", "(0010,0010) PN AFTER"},
    {"folder.dcm", 1, "Cannot open file \"folder.dcm\". A directory, not a file", ""},
    {"fifo.dcm", 1, "Cannot open file \"fifo.dcm\". A FIFO, not a file", ""},
    {"fifo_link.dcm", 1, "Cannot open file \"fifo_link.dcm\". A FIFO, not a file", ""},
    {"device_link.dcm", 1, "Cannot open file \"device_link.dcm\". A device, not a file", ""},
};

void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.File; }

// One folder of fixtures for the whole binary.
const std::string& Fixtures() {
    static const std::string folder = [] {
        const std::string dir = ProcessFolder("hostile-read");
        RunPython(SourcePath("tests/dataset/hostile_read_fixtures.py"), {dir});
        return dir;
    }();
    return folder;
}

class HostileRead : public ::testing::TestWithParam<THostileCase> {};

TEST_P(HostileRead, EndsAtOnceWithOneLineNamingTheCause) {
    const THostileCase& c = GetParam();
    // run in the fixture folder, so that messages name the file as given
    const std::string command = "cd " + Quote(Fixtures()) + " && timeout 20 " + Quote(DumpTool()) + " " + Quote(c.File);
    const CommandResult out = RunCommand(command + " 2>/dev/null");
    const CommandResult err = RunCommand(command + " 2>&1 >/dev/null");
    EXPECT_EQ(out.ExitCode, c.ExitCode) << err.Output;
    EXPECT_NE(out.Output.find(c.Output), std::string::npos) << out.Output;
    if (c.ExitCode == 0) {
        EXPECT_EQ(err.Output, "");
        return;
    }
    ASSERT_FALSE(err.Output.empty());
    EXPECT_EQ(err.Output.find('\n'), err.Output.size() - 1) << "not one line: " << err.Output;
    EXPECT_NE(err.Output.find(c.Message), std::string::npos) << err.Output;
    EXPECT_LT(err.Output.size(), 300u) << err.Output;
}

// The frames of those files through vistrel-pixels: the frames really there decode, the
// others are refused in one line naming the cause.
TEST(HostileReadFrames, DecodeOrRefuseInOneLine) {
    const struct {
        const char* File;
        int Frame;
        int ExitCode;
        const char* Line;  // the one line on stdout or stderr
    } cases[] = {
        {"bits1_odd.dcm", 1, 0, "5 7 1 1 0"},
        {"bits1_odd.dcm", 2, 1, "frame 2 of 2 frames"},
        {"bits1_rows_0.dcm", 0, 1, "frame of 14 bytes; the image of 7 x 0, 1 samples of 1 bits needs 0"},
        {"bits1_columns_65535.dcm", 0, 1, "frame of 14 bytes; the image of 65535 x 5, 1 samples of 1 bits needs 327675"},
        {"bits1_bits_allocated_0.dcm", 0, 1, "frame of 14 bytes; the image of 7 x 5, 1 samples of 0 bits needs 35"},
        {"bits1_bits_allocated_65535.dcm", 0, 1,
         "frame of 14 bytes; the image of 7 x 5, 1 samples of 65535 bits needs 286720"},
        {"rle_lying_odd.dcm", 9, 0, "16 16 1 8 0"},
        {"rle_lying_rows_0.dcm", 9, 1, "Image geometry 16 x 0 x 1, 8 bits cannot be decoded"},
        {"rle_lying_columns_65535.dcm", 9, 1, "the RLE segment 1 of 272 bytes cannot fill the 1048560 bytes of its plane"},
        {"rle_lying_bits_allocated_0.dcm", 9, 1, "Image geometry 16 x 16 x 1, 0 bits cannot be decoded"},
    };
    const std::string tool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-pixels";
    const TempFolder out;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " frame " + std::to_string(c.Frame));
        const CommandResult run = RunCommand("cd " + Quote(Fixtures()) + " && timeout 20 " + Quote(tool) + " " +
                                             Quote(c.File) + " " + std::to_string(c.Frame) + " " +
                                             Quote(out / "frame.raw") + " 2>&1");
        EXPECT_EQ(run.ExitCode, c.ExitCode);
        EXPECT_EQ(run.Output, std::string(c.Line) + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileRead, ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<THostileCase>& info) { return FileCaseName(info.param.File); });

} // namespace
} // namespace vistrel::test
