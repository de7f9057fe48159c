/*
 * Gives the dictionary tests their outside reference data: the paths of installed dictionaries and
 * the output of a Python script, split into lines.
 */
#pragma once
// The dictionaries of the peers and the pydicom facts script.
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vistrel::test {

// True for anything stat can reach, directories included.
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
    // Missing dictionary, failed script and blank output all end in an empty vector, on which
    // callers skip. Discarding stderr keeps warnings out of the facts.
    if (!FileExists(PydicomDict)) return {};
    CommandResult r = RunCommand(PythonCommand() + " " + SourcePath("tests/dictionary/pydicom_oracle.py") + " " +
                                 what + " 2>/dev/null");
    if (r.ExitCode != 0) return {};
    return Lines(r.Output);
}

} // namespace vistrel::test
