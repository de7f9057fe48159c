// vistrel-movie against ffprobe and ffmpeg: every stream it writes is MPEG-1 video of
// the image's size rounded up to 16, one picture per frame (pydicom's count), 25 frames
// a second, and decodes without an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dicom/pictures/DCM_MpegWrite.h"
#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

const std::string Tool = "vistrel-movie";

std::string Probe(const std::string& movie) {
    return PeerSays("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
                    Quote(movie));
}

// What ffprobe must say of the movie of file: pydicom's columns, rows and frames.
std::string ExpectedProbe(const std::string& file) {
    const CommandResult said = RunPython(
        "-", {}, " <<'EOF'\nimport pydicom\nd = pydicom.dcmread('" + file + "', stop_before_pixels=True)\n"
                 "up = lambda n: (n + 15) // 16 * 16\n"
                 "print('codec_name=mpeg1video\\nwidth=%d\\nheight=%d\\nr_frame_rate=25/1\\nnb_read_frames=%d' % "
                 "(up(d.Columns), up(d.Rows), int(d.get('NumberOfFrames', 1))))\nEOF");
    return said.Output.substr(0, said.Output.find_last_not_of('\n') + 1);
}

TEST(MovieTool, FfprobeReadsEveryExport) {
    struct TCase {
        const char* File;
        std::vector<std::string> Options;
    };
    const TCase cases[] = {
        {"CT_small.dcm", {}},
        {"MR_small.dcm", {"--quant", "8"}},
        {"rtdose.dcm", {}},
        {"rtdose.dcm", {"--quant", "31"}},
        {"SC_rgb_rle_2frame.dcm", {}},
        {"SC_rgb_small_odd.dcm", {"--quant", "1"}},
        {"JPEG2000.dcm", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TempFolder folder;
        const std::string file = PydicomTestFiles() + c.File;
        std::vector<std::string> args{"mpeg", file, folder / "out.mpg"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out + run.Err, "");
        EXPECT_EQ(Probe(folder / "out.mpg"), ExpectedProbe(file));
        EXPECT_EQ(PeerSays("ffmpeg -v error -i " + Quote(folder / "out.mpg") + " -f null -"), "");
    }
}

// The quantiser reaches the stream: a coarser one codes the same frames in fewer bytes.
TEST(MovieTool, ACoarserQuantiserWritesASmallerStream) {
    const TempFolder folder;
    const std::string file = PydicomTestFiles() + "MR_small.dcm";
    ASSERT_EQ(RunTool(Tool, {"mpeg", file, folder / "q1.mpg", "--quant", "1"}).ExitCode, 0);
    ASSERT_EQ(RunTool(Tool, {"mpeg", file, folder / "q31.mpg", "--quant", "31"}).ExitCode, 0);
    EXPECT_LT(2 * std::filesystem::file_size(folder / "q31.mpg"), std::filesystem::file_size(folder / "q1.mpg"));
}

// The library's refusal as its text; no movie and no half-made file are left behind.
TEST(MovieTool, RefusalsLeaveNoFile) {
    struct TCase {
        std::string File;
        std::vector<std::string> Options;
        std::string Says;
    };
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const TCase cases[] = {
        {ct, {"--quant", "0"}, MpegInitFailedText},
        {ct, {"--quant", "32"}, MpegInitFailedText},
        {ct, {"--quant", "99"}, MpegInitFailedText},
        {ct, {"--quant", "-1"}, MpegInitFailedText},
        {PydicomTestFiles() + "rtplan.dcm", {}, "none pixel data"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File + " " + (c.Options.empty() ? "" : c.Options[1]));
        const TempFolder folder;
        std::vector<std::string> args{"mpeg", c.File, folder / "out.mpg"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, c.Says + "\n");
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
}

TEST(MovieTool, UsageErrorsAndHelp) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const TempFolder folder;
    const std::string out = folder / "out.mpg";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"mpeg"},
        {"mpeg", ct},
        {"mpeg", ct, out, out},
        {"mpeg", ct, out, "--quant"},
        {"mpeg", ct, out, "--quant", "fine"},
        {"mpeg", ct, out, "--quant", "99999999999"},
        {"mpeg", ct, out, "--rate", "25"},
        {"mpg", ct, out},
    };
    ExpectUsageErrors(Tool, cases);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    ExpectHelp(Tool, {"mpeg", "--help"}, "usage: vistrel-movie mpeg FILE.dcm OUT.mpg [--quant N]");
}

} // namespace
} // namespace vistrel::test
