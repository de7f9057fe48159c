#pragma once
// The study window tests' studies (make_study_files.py), written once per test binary into
// a folder of its own, and study tables loaded from them.
#include <memory>
#include <string>
#include <vector>

#include "dicom/study/PlmDMTable.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// The folder of the studies; made on first use, removed at exit.
inline const std::string& StudyFolder() {
    static const std::string folder = [] {
        const std::string path = ProcessFolder("study");
        if (path.empty() || RunPython(SourcePath("tests/app/study/make_study_files.py"), {path}, " 2>&1").ExitCode != 0)
            return std::string();
        return path;
    }();
    return folder;
}

inline std::string StudyFile(const std::string& name) { return StudyFolder() + "/" + name + ".dcm"; }

// The named files appended to the table in order (its add event fires for each).
inline void AddStudyFiles(TDicomDatasets& table, const std::vector<std::string>& names) {
    for (const std::string& name : names) table.AddFromFile(StudyFile(name));
}

inline std::unique_ptr<TPlmDMTable> StudyTable(const std::vector<std::string>& names) {
    auto table = std::make_unique<TPlmDMTable>();
    AddStudyFiles(*table, names);
    return table;
}

// A region as region_oracle.py reads it: its kind and its corners in image pixels.
inline std::string OracleRegion(bool circle, int x0, int y0, int x1, int y1) {
    return Format("%s %d %d %d %d", {circle ? "circle" : "rect", x0, y0, x1, y1});
}

// region_oracle.py over file: mean, standard deviation, area and pixel count of each
// region, a line each.
inline CommandResult RunRegionOracle(const std::string& file, std::vector<std::string> regions) {
    regions.insert(regions.begin(), file);
    return RunPython(SourcePath("tests/app/study/region_oracle.py"), regions, "");
}

inline const std::vector<std::string> AxialFiles = {"ax_1", "ax_2", "ax_3", "ax_4", "ax_5"};
inline const std::vector<std::string> CoronalFiles = {"cor_1", "cor_2", "cor_3", "cor_4"};
inline const std::vector<std::string> ParallelFiles = {"par_1", "par_2", "par_3"};

// The viewer's separators and date format for a scope.
class TViewerSettingsScope {
public:
    TViewerSettingsScope() : saved_(FormatSettings()) { FormatSettings() = ViewerFormatSettings(); }
    ~TViewerSettingsScope() { FormatSettings() = saved_; }

private:
    TFormatSettings saved_;
};

} // namespace vistrel::test
