// Hostile inputs through vistrel-dump: files that stop the reader before their
// end, inputs that are no DICOM, names that are no regular files, and values
// too long or too strange to echo. Fixtures: hostile_read_fixtures.py, byte
// surgery on pydicom's test files. Each case ends at once with its exit code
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

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileRead, ::testing::ValuesIn(HostileCases),
                         [](const ::testing::TestParamInfo<THostileCase>& info) { return FileCaseName(info.param.File); });

} // namespace
} // namespace vistrel::test
