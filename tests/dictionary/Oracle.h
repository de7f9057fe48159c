#pragma once
// Runs a peer command (pydicom scripts, the generator) and collects its output.
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel::test {

struct CommandResult {
    int ExitCode = -1;
    std::string Output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.Output.append(buffer.data(), n);
    int status = pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

inline const std::string PydicomDict = "/usr/lib/python3/dist-packages/pydicom/_dicom_dict.py";
inline const std::string DcmtkDict = "/usr/share/libdcmtk17/dicom.dic";

// Output of tests/dictionary/pydicom_oracle.py <what>; empty when pydicom is absent.
inline std::vector<std::string> PydicomFacts(const std::string& what) {
    if (!FileExists(PydicomDict)) return {};
    CommandResult r = RunCommand(std::string(VISTREL_PYTHON) + " " + VISTREL_SOURCE_DIR +
                                 "/tests/dictionary/pydicom_oracle.py " + what + " 2>/dev/null");
    if (r.ExitCode != 0) return {};
    return Lines(r.Output);
}

} // namespace vistrel::test
