#pragma once
// Shared by the folder export tests: the pydicom-made source files, data-set lists
// read from them and the peers that read what the exports write.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel::test {

// The files dicomdir_fixtures.py writes for kind, made once per process.
inline const std::vector<std::string>& ExportFixtures(const std::string& kind) {
    static std::map<std::string, std::vector<std::string>> made;
    auto found = made.find(kind);
    if (found != made.end()) return found->second;
    std::vector<std::string>& files = made[kind];
    const std::string folder = ProcessFolder("export-" + kind);
    std::istringstream names(
        RunPython(SourcePath("tests/pictures/dicomdir_fixtures.py"), {kind, folder}).Output);
    for (std::string name; std::getline(names, name);) files.push_back(folder + "/" + name);
    return files;
}

// A list holding the files in order.
inline std::unique_ptr<TDicomDatasets> ListOf(const std::vector<std::string>& files) {
    RegisterDicomImageMaker();
    auto list = std::make_unique<TDicomDatasets>();
    for (const std::string& file : files) list->AddFromFile(file);
    return list;
}

// Names in a folder, sorted.
inline std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.insert(entry.path().filename());
    return names;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace vistrel::test
