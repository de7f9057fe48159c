#pragma once
// A small monochrome data set made in memory for the image-object tests: rows,
// columns and bits; frames are added by the test.
#include <memory>
#include <vector>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dataset/DicomImageData.h"

namespace vistrel::test {

struct TNativeImage {
    explicit TNativeImage(int rows = 4, int columns = 4, int bits = 8) {
        list.SetInteger(0x0028, 0x0010, rows);
        list.SetInteger(0x0028, 0x0011, columns);
        list.SetInteger(0x0028, 0x0100, bits);
        list.SetInteger(0x0028, 0x0101, bits);
        pixels = list.FindOrAdd(0x7FE0, 0x0010);
    }
    TDicomImageData* Add(int syntax, std::vector<uint8_t> bytes) {
        pixels->AddValue(std::make_unique<TDicomImageData>(syntax, std::move(bytes)));
        return pixels->GetFrame(pixels->GetCount() - 1);
    }
    std::unique_ptr<TDicomImage> Image() { return std::make_unique<TDicomImage>(list); }

    TDicomAttributes list;
    TDicomAttribute* pixels;
};

} // namespace vistrel::test
