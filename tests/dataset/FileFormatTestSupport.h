#pragma once
// Helpers of the file tests: running vistrel-dump and the pydicom oracle, and the
// comparison of two dumps.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vistrel::test {

inline std::string DumpTool() { return std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-dump"; }

inline CommandResult VistrelDump(const std::string& file) { return RunCommand(Quote(DumpTool()) + " " + Quote(file) + " 2>/dev/null"); }

inline std::string VistrelDumpError(const std::string& file) {
    return RunCommand(Quote(DumpTool()) + " " + Quote(file) + " 2>&1 >/dev/null").Output;
}

// A test name made of a file name up to its first point (other characters as '_').
inline std::string FileCaseName(const char* file) {
    std::string name;
    for (const char* p = file; *p && *p != '.'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// An oracle script of this folder.
inline std::string OracleScript(const std::string& name) { return SourcePath("tests/dataset/" + name); }

inline CommandResult PydicomDump(const std::string& file) { return RunPython(OracleScript("dump_oracle.py"), {file}); }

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
