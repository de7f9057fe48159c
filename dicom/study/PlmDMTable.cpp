/*
 * Adds a print selection to the data-set list and answers the key-image calls from it while it
 * holds entries, from the inherited list otherwise. An entry is made from an item at its current
 * frame and keeps a picture drawn at that moment plus an unowned pointer to the item's attributes.
 * Since items can leave the list later, the methods that hand out or draw entries first drop those
 * whose data set is gone.
 */
#include "dicom/study/PlmDMTable.h"

#include <algorithm>

#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {

TPlmDMTable::~TPlmDMTable() {
    // Must come first: members are destroyed after this body, and a loader still running could
    // reach them.
    StopLoaders();
    PendingImages.clear();
    ClearPrintSelection();
}

TDicomAttributes* TPlmDMTable::GetKeyImage(int index) {
    DropStaleEntries();
    if (!PrintSelection.empty() && index >= 0 && index < int(PrintSelection.size()))
        return PrintSelection[size_t(index)]->Attributes;
    return TDicomDatasets::GetKeyImage(index);
}

int TPlmDMTable::GetKeyImageCount() {
    DropStaleEntries();
    if (!PrintSelection.empty()) return int(PrintSelection.size());
    return TDicomDatasets::GetKeyImageCount();
}

void TPlmDMTable::DrawThumbnail(TCanvas& canvas, const TRect& rect, bool fromKeyImages, int index) {
    DropStaleEntries();
    if (PrintSelection.empty()) {
        TDicomDatasets::DrawThumbnail(canvas, rect, fromKeyImages, index);
        return;
    }
    if (index < 0 || index >= int(PrintSelection.size())) return;
    const TBitmap& bitmap = PrintSelection[size_t(index)]->Bitmap;
    const int64_t boxWidth = rect.Width() - 2, boxHeight = rect.Height() - 2;
    if (bitmap.Empty() || boxWidth <= 0 || boxHeight <= 0) return;
    // Fits the picture by its height-to-width ratio. A 512 x 256 bitmap in a 102 x 102 rect has r
    // = 0.5 against a box ratio of 1, so it is drawn 100 x 50.
    const double r = double(bitmap.Height()) / bitmap.Width();
    const double boxRatio = double(boxHeight) / double(boxWidth);
    int width = int(boxWidth), height = int(boxHeight);
    if (r < boxRatio)
        height = RoundInt(double(boxWidth) * r);
    else if (r > boxRatio)
        width = RoundInt(double(boxHeight) / r);
    if (width <= 0 || height <= 0) return;
    StretchBitmapToCanvas(canvas, {rect.Left, rect.Top, rect.Left + width, rect.Top + height}, bitmap);
}

void TPlmDMTable::Clear() {
    ClearPrintSelection();
    // These are plain pointers to data sets in the list, so they go before the data sets do.
    // PendingImages stays, and a lazy table can load its images again; SetStudyUID empties it.
    LoadedRecords.clear();
    TDicomDatasets::Clear();
    StudyUID.clear();
    PName.clear();
}

int TPlmDMTable::FindEntry(const std::string& uid, int frame) const {
    for (size_t i = 0; i < PrintSelection.size(); ++i)
        if (PrintSelection[i]->SOPInstanceUID == uid && PrintSelection[i]->FrameIndex == frame) return int(i);
    return -1;
}

void TPlmDMTable::AddToPrintSelection(int index) {
    // In a lazy table this loads the images up to index and may raise.
    TDicomDataset* dataset = GetItem(index);
    if (!dataset || !dataset->Attributes) return;
    TDicomAttributes& attributes = *dataset->Attributes;
    const std::string uid = attributes.GetString(0x0008, 0x0018);
    TDicomImage* image = attributes.ImageData();
    const int frame = image ? image->CurrentFrame : 0;
    if (FindEntry(uid, frame) >= 0) return;
    auto entry = std::make_unique<TImagesSelectedToPrint>();
    entry->SOPInstanceUID = uid;
    entry->FrameIndex = frame;
    entry->Attributes = &attributes;
    if (image) {
        entry->WindowCenter = image->WindowCenter;
        entry->WindowWidth = image->WindowWidth;
        // A failed drawing still leaves an entry, which counts in the selection but has an empty
        // picture.
        if (!DrawToBitmap(*image, entry->Bitmap, false)) entry->Bitmap.SetSize(0, 0);
    }
    PrintSelection.push_back(std::move(entry));
}

void TPlmDMTable::RemoveFromPrintSelection(int index) {
    TDicomDataset* dataset = GetItem(index);
    if (!dataset || !dataset->Attributes) return;
    TDicomImage* image = dataset->Attributes->ImageData();
    // The frame showing now decides: an image selected at frame 3 and now at frame 5 keeps its
    // entry.
    const int found = FindEntry(dataset->Attributes->GetString(0x0008, 0x0018), image ? image->CurrentFrame : 0);
    if (found >= 0) PrintSelection.erase(PrintSelection.begin() + found);
}

void TPlmDMTable::ClearPrintSelection() { PrintSelection.clear(); }

int TPlmDMTable::PrintSelectionCount() {
    DropStaleEntries();
    return int(PrintSelection.size());
}

TImagesSelectedToPrint* TPlmDMTable::PrintSelectionItem(int index) {
    DropStaleEntries();
    if (index < 0 || index >= int(PrintSelection.size())) return nullptr;
    return PrintSelection[size_t(index)].get();
}

void TPlmDMTable::DropStaleEntries() {
    if (PrintSelection.empty()) return;
    std::erase_if(PrintSelection, [this](const std::unique_ptr<TImagesSelectedToPrint>& entry) {
        // ListCount and ListItem are used because GetCount and GetItem would count and load
        // pending images in a lazy table. Only addresses are compared, as entry->Attributes may
        // already be freed.
        for (int i = 0; i < ListCount(); ++i)
            if (ListItem(i)->Attributes.get() == entry->Attributes) return false;
        return true;
    });
}

} // namespace vistrel
