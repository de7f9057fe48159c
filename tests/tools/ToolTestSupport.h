#pragma once
// The command-line tools as a user runs them: a built tool of this tree (the sanitized
// tree's copy in build-san) under a time limit, with its standard output, its standard
// error and its exit code apart; and the peers' answers about the files it writes.
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vistrel::test {

struct TToolRun {
    int ExitCode = -1;  // 124: it hit the time limit; above 128: a signal ended it
    std::string Out;
    std::string Err;
};

inline std::string ToolPath(const std::string& tool) { return std::string(VISTREL_BINARY_DIR) + "/bin/" + tool; }

// Seconds of the optimised tree as this tree's time limit (the sanitized tree runs slower).
inline int TimeLimit(int seconds) { return seconds * VISTREL_TIME_FACTOR; }

// tool with args, stdin empty, killed after seconds of the optimised tree (this tree's
// TimeLimit of them).
inline TToolRun RunTool(const std::string& tool, const std::vector<std::string>& args, int seconds = 60) {
    static const std::string folder = ProcessFolder("tool-runs");
    static int runs = 0;
    const std::string errors = folder + "/stderr-" + std::to_string(++runs);
    std::string command = "timeout -k 5 " + std::to_string(TimeLimit(seconds)) + " " + Quote(ToolPath(tool));
    for (const std::string& a : args) command += " " + Quote(a);
    const CommandResult result = RunCommand(command + " </dev/null 2>" + Quote(errors));
    return {result.ExitCode, result.Output, ReadText(errors)};
}

// A peer's standard output with its errors, trailing line ends cut; numbers in the C
// locale's form whatever the test's locale.
inline std::string PeerSays(const std::string& command) {
    std::string out = RunCommand("LC_ALL=C " + command + " 2>&1").Output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The lines of text, without their line ends.
inline std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each case a usage error of tool: exit code 2, one line "TOOL: ...", nothing on stdout.
inline void ExpectUsageErrors(const std::string& tool, const std::vector<std::vector<std::string>>& cases) {
    for (const auto& args : cases) {
        std::string line = tool;
        for (const std::string& a : args) line += " " + a;
        SCOPED_TRACE(line);
        const TToolRun run = RunTool(tool, args);
        EXPECT_EQ(run.ExitCode, 2);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(run.Err.rfind(tool + ": ", 0), 0u) << run.Err;
        EXPECT_EQ(run.Out, "");
    }
}

// --help among args: exit code 0 and the usage text, starting with its first line.
inline void ExpectHelp(const std::string& tool, const std::vector<std::string>& args, const std::string& firstLine) {
    const TToolRun help = RunTool(tool, args);
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind(firstLine + "\n", 0), 0u) << help.Out;
}

} // namespace vistrel::test
