/*
 * Writes the images of a data-set list to numbered files. ExportImages strips the extension from
 * the chosen name once, then draws each image into one reused bitmap, names the file after the
 * list index, announces it in the busy box and saves it as BMP or JPEG. A guard object closes the
 * busy box on return and when an exception passes through.
 */
#include "app/core/ExportImages.h"

#include "app/core/MainStatus.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/pictures/PlmJpgGr.h"
#include "platform/graphics/Bitmap24.h"

namespace vistrel {

namespace {

class TBusyBoxClose {
public:
    explicit TBusyBoxClose(TExportBusyBox& busy) : busy_(busy) {}
    ~TBusyBoxClose() { busy_.Close(); }
    TBusyBoxClose(const TBusyBoxClose&) = delete;
    TBusyBoxClose& operator=(const TBusyBoxClose&) = delete;

private:
    TExportBusyBox& busy_;
};

} // namespace

std::string ExportBaseName(const std::string& chosenName) {
    const size_t slash = chosenName.find_last_of("/\\");
    const size_t dot = chosenName.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" comes back whole, while
    // "/a.b/c.jpg" gives "/a.b/c".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return chosenName;
    return chosenName.substr(0, dot);
}

std::string ExportFileName(const std::string& base, int index, int filterIndex) {
    return base + "_" + PadNumberWithZeros(index, 4) + (filterIndex == efBitmap ? ".bmp" : ".jpg");
}

std::string ExportBusyLine(const std::string& name) {
    const std::string text = ExportFileBusyText + name;
    // Cutting at the start byte of the 256th character leaves the 255 before it whole, even when
    // they take more than 255 bytes.
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // a character starts at every byte that is no UTF-8 continuation byte
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > 255) return text.substr(0, i);
    }
    return text;
}

int ExportImages(TDicomDatasets& list, const std::string& chosenName, int filterIndex, TExportBusyBox& busy) {
    const std::string base = ExportBaseName(chosenName);
    busy.Show(ExportBusyText);
    TBusyBoxClose closeBusy(busy);
    TBitmap bitmap;
    int written = 0;
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) {
        TDicomDataset* dataset = list.GetItem(i);
        TDicomImage* image = ImageOf(dataset ? dataset->Attributes.get() : nullptr);
        if (!image || !DrawToBitmap(*image, bitmap, false) || bitmap.Empty()) continue;
        // The number is the list index, not the count written: if item 1 has no image, items 0 and
        // 2 become _0000 and _0002.
        const std::string name = ExportFileName(base, i, filterIndex);
        busy.SetText(ExportBusyLine(name));
        if (filterIndex == efBitmap) {
            bitmap.SaveToFile(name);
        } else {
            TJpegGraphic jpeg;
            jpeg.Assign(bitmap);
            jpeg.SaveToFile(name);
        }
        ++written;
    }
    return written;
}

} // namespace vistrel
