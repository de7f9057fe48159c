#pragma once
// The study window tests' studies (make_study_files.py), written once per test binary into
// a folder of its own, and study tables loaded from them.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dicom/client/PlmDMTable.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// The folder of the studies; made on first use, removed at exit.
inline const std::string& StudyFolder() {
    struct TFolder {
        TFolder() {
            std::string pattern =
                (std::filesystem::temp_directory_path() / ("vistrel-study-" + std::to_string(getpid()) + "-XXXXXX"))
                    .string();
            if (mkdtemp(pattern.data())) Path = pattern;
            const CommandResult made =
                RunCommand(PythonCommand() + " " + Quote(SourcePath("tests/app/study/make_study_files.py")) + " " +
                           Quote(Path) + " 2>&1");
            if (made.ExitCode != 0) Path.clear();
        }
        ~TFolder() {
            std::error_code ec;
            if (!Path.empty()) std::filesystem::remove_all(Path, ec);
        }
        std::string Path;
    };
    static TFolder folder;
    return folder.Path;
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
