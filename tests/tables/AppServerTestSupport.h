#pragma once
// The application-server tests' oracles: DCMTK's dcmdump and dump2dcm with a private
// dictionary of groups 2809 and 2813 (appserver/priv2809.dic), and bare implicit VR
// little-endian bytes in and out of attribute lists.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// DCMTK's own dictionary, then ours of the private groups.
inline std::string DcmtkEnvironment() {
    return "DCMDICTPATH=/usr/share/libdcmtk17/dicom.dic:" + Quote(SourcePath("tests/tables/appserver/priv2809.dic")) +
           " ";
}

inline std::string Encode(TDicomAttributes& list) {
    TMemoryStream body;
    WriteRequestBody(list, body);
    return std::string(reinterpret_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size()));
}

inline std::unique_ptr<TDicomAttributes> Decode(const std::string& bytes) {
    TMemoryStream body;
    body.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return ReadResponseBody(body);
}

// dcmdump's full text of a bare implicit VR little-endian file, errors included.
inline std::string DcmDump(const std::string& file) {
    return RunCommand(DcmtkEnvironment() + "dcmdump -f -ti +L " + Quote(file) + " 2>&1").Output;
}

// Each element of a dump as "indent (gggg,eeee) VR value" (items as "indent item"), the
// delimiters and comments left out.
inline std::vector<std::string> DumpElements(const std::string& dump) {
    static const std::regex element(R"(^( *)\(([0-9a-f]{4},[0-9a-f]{4})\) (\w\w) (\[.*\]|\(.*?\)|\S+) *#.*$)");
    std::vector<std::string> lines;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, element)) continue;
        const std::string tag = m[2];
        if (tag == "fffe,e00d" || tag == "fffe,e0dd") continue;
        if (tag == "fffe,e000") {
            lines.push_back(m[1].str() + "item");
            continue;
        }
        std::string value = m[4];
        if (value.rfind("(Sequence", 0) == 0) value = "SQ";
        lines.push_back(m[1].str() + "(" + tag + ") " + m[3].str() + " " + (value == "SQ" ? "" : value));
        if (value == "SQ") lines.back().pop_back();
    }
    return lines;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// The dump written back by dump2dcm as a bare implicit VR little-endian data set with
// explicit lengths.
inline std::string Dump2Dcm(const std::string& dumpFile, const std::string& out) {
    const CommandResult r =
        RunCommand(DcmtkEnvironment() + "dump2dcm -F +ti +e " + Quote(dumpFile) + " " + Quote(out) + " 2>&1");
    if (r.ExitCode != 0) return "dump2dcm failed: " + r.Output;
    return ReadText(out);
}

} // namespace vistrel::test
