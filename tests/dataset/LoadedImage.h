#pragma once
// A data set read from a file and its image object, for the tests that render or
// probe real files.
#include <memory>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"

namespace vistrel::test {

struct TLoadedImage {
    std::unique_ptr<TDicomDataset> Dataset;
    TDicomImage* Image = nullptr;  // null when the file did not load or holds no image
};

inline TLoadedImage LoadImage(const std::string& path) {
    RegisterDicomImageMaker();
    TLoadedImage l;
    l.Dataset = std::make_unique<TDicomDataset>();
    if (!l.Dataset->LoadFromFile(path)) return l;
    l.Image = l.Dataset->Attributes->ImageData();
    return l;
}

} // namespace vistrel::test
