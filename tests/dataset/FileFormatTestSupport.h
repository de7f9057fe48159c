#pragma once
// Helpers of the file tests: running vistrel-dump, the pydicom oracle and the
// DCMTK tools, unique temporary folders, and the comparison of two dumps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel::test {

inline const std::string PydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

struct TCommandResult {
    std::string Output;
    int ExitCode = -1;
};

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline TCommandResult RunCommand(const std::string& command) {
    TCommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.Output.append(buffer, n);
    int status = pclose(pipe);
    r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string DumpTool() { return std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-dump"; }

inline TCommandResult VistrelDump(const std::string& file) { return RunCommand(Quote(DumpTool()) + " " + Quote(file) + " 2>/dev/null"); }

inline std::string VistrelDumpError(const std::string& file) {
    return RunCommand(Quote(DumpTool()) + " " + Quote(file) + " 2>&1 >/dev/null").Output;
}

inline std::string OracleScript(const std::string& name) {
    return std::string(VISTREL_SOURCE_DIR) + "/tests/dataset/" + name;
}

inline TCommandResult PydicomDump(const std::string& file) {
    return RunCommand(std::string(VISTREL_PYTHON) + " " + Quote(OracleScript("dump_oracle.py")) + " " + Quote(file) +
               " 2>/dev/null");
}

// A fresh folder for one test, removed with the object.
class TTempDir {
public:
    TTempDir() {
        char pattern[] = "/tmp/vistrel-part10-XXXXXX";
        const char* made = mkdtemp(pattern);
        Path = made ? made : "/tmp";
    }
    ~TTempDir() { RunCommand("rm -rf " + Quote(Path)); }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string File(const std::string& name) const { return Path + "/" + name; }
    std::string Path;
};

// VR families: the library keeps the dictionary's VR when the file's one holds
// the same kind of value (LO vs CS, OB vs OW), so dumps compare by family.
inline std::string VRFamily(const std::string& vr) {
    static const std::map<std::string, std::string> families = {
        {"AE", "text"}, {"AS", "text"}, {"CS", "text"}, {"LO", "text"}, {"LT", "text"}, {"PN", "text"},
        {"SH", "text"}, {"ST", "text"}, {"UI", "text"}, {"UT", "text"}, {"UC", "text"}, {"UR", "text"},
        {"UL", "int"},  {"US", "int"},  {"SL", "int"},  {"SS", "int"},  {"FL", "float"}, {"FD", "float"},
        {"OB", "bin"},  {"OW", "bin"},  {"UN", "bin"},  {"OD", "bin"},  {"OF", "bin"},  {"OL", "bin"},
        {"OV", "bin"},  {"SV", "bin"},  {"UV", "bin"}};
    auto it = families.find(vr);
    return it == families.end() ? vr : it->second;
}

struct TDumpLine {
    std::string Indent, Tag, VR, Value;
};

inline std::vector<TDumpLine> ParseDump(const std::string& text, bool skipMeta) {
    std::vector<TDumpLine> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t open = line.find('(');
        if (open == std::string::npos || line.size() < open + 11) continue;
        TDumpLine l;
        l.Indent = line.substr(0, open);
        l.Tag = line.substr(open, 11);
        if (skipMeta && l.Indent.empty() && l.Tag.compare(0, 5, "(0002") == 0) continue;
        std::string rest = line.size() > open + 12 ? line.substr(open + 12) : "";
        size_t space = rest.find(' ');
        l.VR = rest.substr(0, space);
        l.Value = space == std::string::npos ? "" : rest.substr(space + 1);
        lines.push_back(l);
    }
    return lines;
}

// Equal line by line: same tags in the same order and nesting, same values
// where both sides name a VR of the same family. Where one side has no VR of
// its own (UN: a tag the reader's dictionary lacks, or a file that said UN)
// only the tag is compared; such lines are counted in `relaxed`.
inline ::testing::AssertionResult SameDump(const std::string& ours, const std::string& oracle, bool skipMeta,
                                           int* relaxed = nullptr) {
    std::vector<TDumpLine> a = ParseDump(ours, skipMeta), b = ParseDump(oracle, skipMeta);
    int loose = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i >= a.size() || i >= b.size())
            return ::testing::AssertionFailure()
                   << "line " << i << ": " << (i >= a.size() ? "only the oracle has " + b[i].Tag : "only we have " + a[i].Tag);
        const TDumpLine& x = a[i];
        const TDumpLine& y = b[i];
        if (x.Indent != y.Indent || x.Tag != y.Tag)
            return ::testing::AssertionFailure() << "line " << i << ": " << x.Indent << x.Tag << " vs " << y.Indent << y.Tag;
        if (VRFamily(x.VR) == VRFamily(y.VR)) {
            if (x.Value != y.Value)
                return ::testing::AssertionFailure()
                       << x.Tag << " " << x.VR << ": [" << x.Value << "] vs oracle [" << y.Value << "]";
        } else if (x.VR == "UN" || y.VR == "UN") {
            ++loose;
        } else {
            return ::testing::AssertionFailure() << x.Tag << ": VR " << x.VR << " vs oracle " << y.VR;
        }
    }
    if (relaxed) *relaxed = loose;
    return ::testing::AssertionSuccess();
}

} // namespace vistrel::test
