#pragma once
// Shared pieces of the dialog tests: the viewer's number and date settings and the
// display-forms oracle (display_forms_oracle.py).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dictionary/DCM_Dict.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel::testing {

// The settings the application fixes at start, for the length of a test.
class TViewerSettings {
public:
    TViewerSettings() : saved_(FormatSettings()) {
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        FormatSettings().CurrencyDecimals = 2;
    }
    ~TViewerSettings() { FormatSettings() = saved_; }
    TViewerSettings(const TViewerSettings&) = delete;
    TViewerSettings& operator=(const TViewerSettings&) = delete;

private:
    TFormatSettings saved_;
};

struct TOracleText {
    uint16_t Group = 0;
    uint16_t Element = 0;
    std::string VR;    // "?" not in the map, "-" absent from the file
    std::string Text;  // 8-bit
};

inline std::string OracleScript() { return test::SourcePath("tests/app/display_forms_oracle.py"); }

// Our dictionary's VR of each tag, as the oracle reads it.
inline void WriteVRMap(const std::string& path, const std::set<uint32_t>& tags) {
    std::ofstream out(path);
    for (uint32_t tag : tags)
        out << IntToHex(tag, 8) << ' ' << DicomDictionary().Find(tag).GetVRName() << '\n';
}

// pydicom's reading of file turned into GetString texts; tags empty: every top-level element.
inline std::vector<TOracleText> RunDisplayOracle(const std::string& vrMap, const std::string& file,
                                                 const std::vector<uint32_t>& tags = {}) {
    std::string command =
        test::PythonCommand() + " " + OracleScript() + " " + test::Quote(vrMap) + " " + test::Quote(file);
    for (uint32_t tag : tags) command += " " + IntToHex(tag, 8);
    std::vector<TOracleText> rows;
    std::istringstream in(test::RunCommand(command).Output);
    std::string group, element, vr, hex;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        hex.clear();
        fields >> group >> element >> vr >> hex;
        rows.push_back({uint16_t(std::stoi(group, nullptr, 16)), uint16_t(std::stoi(element, nullptr, 16)), vr,
                        test::FromHex(hex)});
    }
    return rows;
}

// The tags of an attribute list, for the VR map.
inline std::set<uint32_t> TagsOf(TDicomAttributes& attributes) {
    std::set<uint32_t> tags;
    for (int i = 0; i < attributes.GetCount(); ++i) tags.insert(attributes.GetItem(i)->Tag());
    return tags;
}

} // namespace vistrel::testing
