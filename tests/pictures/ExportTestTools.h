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

// count data sets, all empty but the one at key (none when key < 0), read from image
// and selected. The empty ones share a Series Instance UID: appended to a series, each
// joins it in place, where data sets without one walk the whole list at every append.
inline std::unique_ptr<TDicomDatasets> ListWithImageAt(int count, int key, const std::string& image) {
    RegisterDicomImageMaker();
    auto list = std::make_unique<TDicomDatasets>();
    for (int i = 0; i < count; ++i) {
        auto d = std::make_unique<TDicomDataset>();
        if (i == key) d->LoadFromFile(image);
        else d->Attributes->SetString(0x0020, 0x000E, "1.2.826.0.1.3680043.8.498.1");
        list->Add(std::move(d));
    }
    if (key >= 0) list->GetItem(key)->Attributes->SetImageIsSelected1(true);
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
