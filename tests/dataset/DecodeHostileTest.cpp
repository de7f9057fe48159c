// Frames whose attributes or streams lie (hostile_frames.py): vistrel-pixels refuses
// each with one clear line, no sanitizer report, and a peak memory bounded by what the
// stored stream can honestly give, not by what the attributes claim.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/MeasuredRun.h"
#include "tests/support/TestSupport.h"

namespace {

using vistrel::test::RunMeasured;
using vistrel::test::TMeasuredRun;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct TMadeCase {
    std::string Source;  // the untouched file it was made from
    int64_t Honest = 0;  // bytes the stored stream can give
};

// Oracle: each decoder's rule for its stream, with the numbers of the stream (pydicom's
// files: their frame headers, SIZ segments, RLE segments) and of the lie (21845 rows
// of 32767 columns, or 65535 samples per pixel).
TEST(DecodeHostile, EveryDecoderRefusesALyingFrameWithinItsStreamsMemory) {
    const std::string tool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-pixels";
    const struct {
        const char* Name;
        const char* Decoder;
        const char* Line;
    } cases[] = {
        {"rle_rgb_lie", "RLE", "the RLE segment 1 of 200 bytes cannot fill the 715795115 bytes of its plane"},
        {"rle_words_lie", "RLE", "the RLE segment 1 of 1884 bytes cannot fill the 715795115 bytes of its plane"},
        {"rle_samples_lie", "RLE", "the RLE Segment #2 is not support now"},
        {"jpeg8_lie", "JPEG 8",
         "JPEG stream of 100x100, 3 components, 8 bits does not fit the image of 32767x21845, 3 samples for the "
         "8-bit decoder"},
        {"jpeg8_samples_lie", "JPEG 8",
         "JPEG stream of 100x100, 3 components, 8 bits does not fit the image of 100x100, 65535 samples for the "
         "8-bit decoder"},
        {"jpeg12_lie", "JPEG 12",
         "JPEG stream of 256x1024, 1 components, 12 bits does not fit the image of 32767x21845, 1 samples for the "
         "12-bit decoder"},
        {"jpeg16_lie", "JPEG 16",
         "JPEG stream of 64x64, 1 components, 16 bits does not fit the image of 32767x21845, 1 samples for the "
         "16-bit decoder"},
        {"j2k_lie", "JPEG 2000",
         "ERROR -> j2k_to_image: component 0 of 64x64 (subsampling 1x1) does not fit the image of 32767x21845"},
        {"jp2_lie", "JPEG 2000 (JP2 file)",
         "ERROR -> j2k_to_image: component 0 of 400x400 (subsampling 1x1) does not fit the image of 32767x21845"},
        {"container_lie", "container", "TECLStream.LoadBlock - decompression error."},
        {"container_declared", "container",
         "Compressed frame of 1048576000 bytes does not fit the image of 64 x 64, 1 samples of 16 bits"},
        {"native_lie", "native",
         "frame of 8192 bytes; the image of 32767 x 21845, 1 samples of 16 bits needs 1431590230"},
        {"native_samples_lie", "native",
         "frame of 8192 bytes; the image of 64 x 64, 65535 samples of 16 bits needs 24576"},
    };
    const vistrel::test::TempFolder folder;
    const auto made = vistrel::test::RunPython(vistrel::test::SourcePath("tests/dataset/hostile_frames.py"),
                                               {folder.Path()}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    std::map<std::string, TMadeCase> files;
    for (const std::string& line : Lines(made.Output)) {
        std::istringstream in(line);
        std::string name;
        TMadeCase c;
        if (in >> name >> c.Source >> c.Honest) files[name] = c;
    }
    ASSERT_EQ(files.size(), std::size(cases));
    // A process's own noise (libraries, the sanitizers' bookkeeping) beyond the source's run.
    constexpr int64_t kNoiseKB = 8 * 1024;
    const std::string out = folder.Path() + "/out.raw";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " (" + c.Decoder + ")");
        ASSERT_EQ(files.count(c.Name), 1u);
        const TMadeCase& made = files[c.Name];
        // the untouched file decodes: its peak is the base the lie is measured against
        const TMeasuredRun base = RunMeasured({tool, made.Source, "0", out});
        ASSERT_EQ(base.ExitCode, 0) << base.Output;
        const TMeasuredRun run = RunMeasured({tool, folder.Path() + "/" + c.Name + ".dcm", "0", out});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(Lines(run.Output), std::vector<std::string>{c.Line});
        EXPECT_EQ(run.Output.find("Sanitizer"), std::string::npos);
        EXPECT_EQ(run.Output.find("runtime error"), std::string::npos);
        EXPECT_LE(run.PeakKB, base.PeakKB + 4 * made.Honest / 1024 + kNoiseKB)
            << "peak " << run.PeakKB << " KB, the source's " << base.PeakKB << " KB, the stream honestly gives "
            << made.Honest << " bytes";
    }
}

// A frame that fails to decode is drawn as an empty one, at once: no bitmap of the
// size its attributes claim is asked for (21845 x 32767 would be refused as too large,
// and the viewer's box about it would hold the load). Oracle: the decoders' refusals,
// then vistrel-render's own line for a frame that does not render.
TEST(DecodeHostile, AFrameThatFailsToDecodeIsDrawnAsAnEmptyOne) {
    const std::string tool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render";
    const vistrel::test::TempFolder folder;
    const auto made = vistrel::test::RunPython(vistrel::test::SourcePath("tests/dataset/hostile_frames.py"),
                                               {folder.Path()}, " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string out = folder.Path() + "/out.bmp";
    for (const char* name : {"jpeg8_lie", "jpeg12_lie", "jpeg16_lie", "j2k_lie", "jp2_lie", "native_lie"}) {
        SCOPED_TRACE(name);
        const TMeasuredRun run = RunMeasured({tool, folder.Path() + "/" + name + ".dcm", "0", out, "--texts"});
        EXPECT_EQ(run.ExitCode, 1);
        const std::vector<std::string> lines = Lines(run.Output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "vistrel-render: frame 0 does not render") << run.Output;
        EXPECT_EQ(run.Output.find("too large"), std::string::npos) << run.Output;
    }
}

} // namespace
