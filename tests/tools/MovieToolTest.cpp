// vistrel-movie against ffprobe and ffmpeg: every movie it writes is MPEG-1 or Microsoft
// Video 1 of the image's size (or the size asked for) rounded up to 16, one picture per
// frame (pydicom's count), 25 frames a second, and decodes without an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dicom/pictures/DCM_MpegWrite.h"
#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

const std::string Tool = "vistrel-movie";

// Without -count_frames ffprobe would not fill nb_read_frames, as it has to decode the stream to
// count them. The output is one key=value line per entry, with no section lines around them, and
// is compared as a whole with the text of ExpectedProbe, so the order of the keys matters.
std::string Probe(const std::string& movie) {
    return PeerSays("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
                    Quote(movie));
}

// What ffprobe must say of the movie of file in codec: a frame of width x height (pydicom's
// columns and rows when 0) rounded up to 16, pydicom's count of frames.
std::string ExpectedProbe(const std::string& file, const std::string& codec = "mpeg1video", int width = 0,
                          int height = 0) {
    // Python's "0 or d.Columns" gives the image's own size when no size was asked for. The
    // rounding takes 500 to 515 // 16 * 16 = 512, 300 to 304 and 1 to 16; a size already divisible
    // by 16 stays. A data set without NumberOfFrames counts as one frame.
    const CommandResult said = RunPython(
        "-", {}, " <<'EOF'\nimport pydicom\nd = pydicom.dcmread('" + file + "', stop_before_pixels=True)\n"
                 "up = lambda n: (n + 15) // 16 * 16\n"
                 "print('codec_name=" + codec + "\\nwidth=%d\\nheight=%d\\nr_frame_rate=25/1\\nnb_read_frames=%d' % "
                 "(up(" + std::to_string(width) + " or d.Columns), up(" + std::to_string(height) +
                 " or d.Rows), int(d.get('NumberOfFrames', 1))))\nEOF");
    // Cuts the newline that print adds. If Python printed nothing, find_last_not_of returns npos,
    // the + 1 wraps it to 0 and the result is empty, so the comparison fails instead of throwing.
    return said.Output.substr(0, said.Output.find_last_not_of('\n') + 1);
}

TEST(MovieTool, FfprobeReadsEveryExport) {
    struct TCase {
        const char* File;
        std::vector<std::string> Options;
    };
    // The quantisers include 1 and 31, the two ends of the accepted range; RefusalsLeaveNoFile
    // tries the values next to them, 0 and 32.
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
        // A new folder for each case, so a movie left by an earlier one cannot be probed by
        // mistake.
        const TempFolder folder;
        const std::string file = PydicomTestFiles() + c.File;
        std::vector<std::string> args{"mpeg", file, folder / "out.mpg"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out + run.Err, "");
        EXPECT_EQ(Probe(folder / "out.mpg"), ExpectedProbe(file));
        // The null output makes ffmpeg decode the whole movie and write nothing; with -v error, an
        // empty answer means that no frame gave an error.
        EXPECT_EQ(PeerSays("ffmpeg -v error -i " + Quote(folder / "out.mpg") + " -f null -"), "");
    }
}

// The quantiser reaches the stream: a coarser one codes the same frames in fewer bytes.
TEST(MovieTool, ACoarserQuantiserWritesASmallerStream) {
    const TempFolder folder;
    const std::string file = PydicomTestFiles() + "MR_small.dcm";
    ASSERT_EQ(RunTool(Tool, {"mpeg", file, folder / "q1.mpg", "--quant", "1"}).ExitCode, 0);
    ASSERT_EQ(RunTool(Tool, {"mpeg", file, folder / "q31.mpg", "--quant", "31"}).ExitCode, 0);
    // Asks for more than a smaller file: the stream at 31 must take less than half the bytes of
    // the one at 1, so a difference of a few bytes does not pass.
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
    // These quantisers are well-formed numbers out of range, so the tool starts the export and
    // fails with exit code 1. Text that is no number is a usage error and is listed in
    // UsageErrorsAndHelp.
    const TCase cases[] = {
        {ct, {"--quant", "0"}, MpegInitFailedText},
        {ct, {"--quant", "32"}, MpegInitFailedText},
        {ct, {"--quant", "99"}, MpegInitFailedText},
        {ct, {"--quant", "-1"}, MpegInitFailedText},
        {PydicomTestFiles() + "rtplan.dcm", {}, "none pixel data"},
    };
    for (const TCase& c : cases) {
        // Options[1] is the value after the option's name; a case here has either no options or
        // such a pair.
        SCOPED_TRACE(c.File + " " + (c.Options.empty() ? "" : c.Options[1]));
        const TempFolder folder;
        std::vector<std::string> args{"mpeg", c.File, folder / "out.mpg"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err, c.Says + "\n");
        // The source lies outside this folder, so whatever is found in it was left by the refused
        // export.
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
}

TEST(MovieTool, FfprobeReadsEveryAviExport) {
    struct TCase {
        const char* File;
        int Width;  // 0: the image's
        int Height;
    };
    // The asked sizes are no multiples of 16: 500 x 300 must come out as 512 x 304, and 1 x 1 as
    // 16 x 16.
    const TCase cases[] = {
        {"CT_small.dcm", 0, 0},
        {"rtdose.dcm", 500, 300},
        {"SC_rgb_rle_2frame.dcm", 0, 0},
        {"SC_rgb_small_odd.dcm", 1, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TempFolder folder;
        const std::string file = PydicomTestFiles() + c.File;
        std::vector<std::string> args{"avi", file, folder / "out.avi"};
        // Width alone decides whether both options are passed, so a case must set both sizes or
        // neither.
        if (c.Width) args.insert(args.end(), {"--width", std::to_string(c.Width), "--height", std::to_string(c.Height)});
        const TToolRun run = RunTool(Tool, args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out + run.Err, "");
        EXPECT_EQ(Probe(folder / "out.avi"), ExpectedProbe(file, "msvideo1", c.Width, c.Height));
        EXPECT_EQ(PeerSays("ffmpeg -v error -i " + Quote(folder / "out.avi") + " -f null -"), "");
    }
}

// The export's question "Overwrite file ...?" is answered No (the file kept) unless --overwrite.
TEST(MovieTool, AviReplacesAFileOnlyWhenAsked) {
    const TempFolder folder;
    const std::string file = PydicomTestFiles() + "CT_small.dcm";
    const std::string out = folder / "out.avi";
    // The old content is no movie, so the kept file and the replaced one cannot be confused.
    WriteText(out, "kept");
    const TToolRun no = RunTool(Tool, {"avi", file, out});
    EXPECT_EQ(no.ExitCode, 1);
    EXPECT_EQ(no.Err, "Confirm: Overwrite file " + out + "?\nNot overwritten: " + out + "\n");
    EXPECT_EQ(ReadText(out), "kept");
    const TToolRun yes = RunTool(Tool, {"avi", file, out, "--overwrite"});
    EXPECT_EQ(yes.ExitCode, 0) << yes.Err;
    // The question is still printed when --overwrite answers it; only the "Not overwritten" line
    // is gone. Error output is therefore not empty here, although the run succeeds.
    EXPECT_EQ(yes.Err, "Confirm: Overwrite file " + out + "?\n");
    EXPECT_EQ(Probe(out), ExpectedProbe(file, "msvideo1"));
}

TEST(MovieTool, AviRefusals) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    struct TCase {
        std::string File;
        std::vector<std::string> Options;
        std::string Says;
    };
    // 0 and 8193 lie just outside the range. -2147483648, the lowest 32-bit integer, must still be
    // read as a number and repeated unchanged in the message. Each size case gives only one of the
    // two options, and the message names that one.
    const TCase cases[] = {
        {ct, {"--width", "0"}, "The frame width must be from 1 to 8192, not 0"},
        {ct, {"--height", "8193"}, "The frame height must be from 1 to 8192, not 8193"},
        {ct, {"--width", "-2147483648"}, "The frame width must be from 1 to 8192, not -2147483648"},
        {PydicomTestFiles() + "rtplan.dcm", {}, "none pixel data"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Says);
        const TempFolder folder;
        std::vector<std::string> args{"avi", c.File, folder / "out.avi"};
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
    // Covers missing and surplus arguments, an option without its value, a value that is no number
    // or exceeds 32 bits, an unknown option and an unknown command. The last case gives avi an
    // option that belongs to mpeg.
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
        {"avi", ct},
        {"avi", ct, out, "--width"},
        {"avi", ct, out, "--width", "wide"},
        {"avi", ct, out, "--height", "99999999999"},
        {"avi", ct, out, "--quant", "2"},
    };
    ExpectUsageErrors(Tool, cases);
    // Checked after the whole list has run in one folder: none of these command lines may have
    // created the output.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    ExpectHelp(Tool, {"mpeg", "--help"}, "usage: vistrel-movie mpeg FILE.dcm OUT.mpg [--quant N]");
}

} // namespace
} // namespace vistrel::test
