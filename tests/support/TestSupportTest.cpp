// The shared test plumbing, against the shell itself.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/MeasuredRun.h"

namespace vistrel::test {
namespace {

// Oracle: sh's own printf gives each quoted word back byte for byte.
TEST(TestSupport, QuotedWordsReachTheCommandWhole) {
    for (const std::string& word : {std::string("plain"), std::string("two words"), std::string("it's"),
                                    std::string("'"), std::string("$HOME `id` \\ \" * ?"), std::string("")}) {
        const CommandResult r = RunCommand("printf '[%s]' " + Quote(word));
        EXPECT_EQ(r.ExitCode, 0) << word;
        EXPECT_EQ(r.Output, "[" + word + "]");
    }
}

// Oracle: the exit statuses sh reports; only the standard output is collected.
TEST(TestSupport, ExitCodesAndOutputOfCommands) {
    struct Case {
        const char* Command;
        int ExitCode;
        const char* Output;
    } cases[] = {
        {"printf 'a\\nb'", 0, "a\nb"},
        {"echo out; exit 3", 3, "out\n"},
        {"(echo err >&2) 2>/dev/null", 0, ""},
        {"(echo both >&2) 2>&1", 0, "both\n"},
        {"kill -9 $$", -1, ""},
    };
    for (const Case& c : cases) {
        const CommandResult r = RunCommand(c.Command);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Command;
        EXPECT_EQ(r.Output, c.Output) << c.Command;
    }
}

TEST(TestSupport, TemporaryFoldersAreOwnAndGoWithTheirContents) {
    std::string kept;
    {
        TempFolder a, b;
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(std::filesystem::is_directory(a.Path()));
        EXPECT_NE(a.Path().find("TestSupport.TemporaryFoldersAreOwnAndGoWithTheirContents-" +
                                std::to_string(getpid()) + "-"),
                  std::string::npos)
            << a.Path();
        WriteText(a / "x.txt", "text");
        EXPECT_EQ(ReadText(a / "x.txt"), "text");
        // Deeper than PATH_MAX: only rm takes it away.
        const std::filesystem::path start = std::filesystem::current_path();
        std::filesystem::current_path(a.Path());
        for (int i = 0; i < 30; ++i) {
            const std::string name(200, char('a' + i % 26));
            std::filesystem::create_directory(name);
            std::filesystem::current_path(name);
        }
        std::filesystem::current_path(start);
        kept = a.Path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// Oracle: the script's own sys.argv, printed back.
TEST(TestSupport, PythonScriptsGetTheirArgumentsWhole) {
    TempFolder dir;
    WriteText(dir / "echo it.py", "import sys\nprint('|'.join(sys.argv[1:]))\nsys.stderr.write('noise')\nsys.exit(3)\n");
    const CommandResult r = RunPython(dir / "echo it.py", {"a b", "it's", "", "$HOME"});
    EXPECT_EQ(r.Output, "a b|it's||$HOME\n");
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_EQ(RunPython(dir / "echo it.py", {}, " 2>&1").Output, "\nnoise");
}

TEST(TestSupport, ProcessFoldersAreFreshAndNamed) {
    const std::string a = ProcessFolder("fixtures"), b = ProcessFolder("fixtures");
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::filesystem::is_directory(a));
    EXPECT_NE(a.find("vistrel-fixtures-" + std::to_string(getpid()) + "-"), std::string::npos) << a;
}

TEST(TestSupport, FilesHexAndErrors) {
    TempFolder dir;
    WriteFile(dir / "b.bin", std::vector<uint8_t>{0, 1, 255});
    EXPECT_EQ(ReadFile(dir / "b.bin"), (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_TRUE(ReadFile(dir / "missing").empty());
    EXPECT_EQ(FromHex("41ff00"), std::string("A\xff\0", 3));
    EXPECT_EQ(ErrorOf([] { throw EConvertError(std::string("a\0b", 3)); }), std::string("a\0b", 3));
    EXPECT_EQ(ErrorOf<ERangeError>([] { throw ERangeError("range"); }), "range");
    EXPECT_EQ(ErrorOf([] {}), "(no exception)");
    EXPECT_TRUE(std::filesystem::is_directory(PydicomTestFiles()));
    EXPECT_EQ(RunCommand(PythonCommand() + " -c 'import pydicom, numpy'").ExitCode, 0);
}

// A measured peak is the child's own, however large the test process is. Oracle: the
// child's high-water mark as its own /proc/self/status gives it, for a child that
// fills 200 MB and one that allocates nothing; the test holds 300 MB meanwhile.
TEST(TestSupport, MeasuredPeaksAreTheChildsOwn) {
    std::vector<char> held(size_t(300) << 20, 1);
    const int64_t heldKB = int64_t(held.size() >> 10);
    for (const auto& [mb, least] : {std::pair{200, int64_t(200) << 10}, std::pair{0, int64_t(0)}}) {
        SCOPED_TRACE(mb);
        const std::string script = "b = b'\\x01' * (" + std::to_string(mb) +
                                   " << 20)\nfor line in open('/proc/self/status'):\n"
                                   "    if line.startswith('VmHWM:'): print(line.split()[1])\n";
        const TMeasuredRun run = RunMeasured({PythonCommand(), "-c", script});
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        const int64_t ownKB = std::stoll(run.Output);
        EXPECT_GE(ownKB, least);
        // the kernel's two counts part by some pages; the small parent's own pages are a
        // floor under a child smaller than it
        EXPECT_GE(run.PeakKB, ownKB - 1024);
        EXPECT_LE(run.PeakKB, ownKB + 16 * 1024) << "own " << ownKB << " KB, the test's " << heldKB << " KB";
    }
    EXPECT_EQ(held[held.size() / 2], 1);
}

// The run's status and output are the program's; the time bound ends it.
TEST(TestSupport, MeasuredRunsKeepTheProgramsStatusAndOutput) {
    const TMeasuredRun run = RunMeasured({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Output, "out\nerr\n");
    EXPECT_GT(run.PeakKB, 0);
    TRunBounds dropped;
    dropped.KeepStdout = false;
    dropped.Environment = {"VISTREL_PROBE=set"};
    EXPECT_EQ(RunMeasured({"/bin/sh", "-c", "echo out; echo \"$VISTREL_PROBE\" >&2"}, dropped).Output, "set\n");
    TRunBounds bounded;
    bounded.Seconds = 1;
    EXPECT_EQ(RunMeasured({"/bin/sh", "-c", "exec sleep 30"}, bounded).ExitCode, -1);
    EXPECT_EQ(RunMeasured({"/nonexistent/program"}).ExitCode, -1);
}

} // namespace
} // namespace vistrel::test
