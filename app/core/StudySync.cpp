/*
 * Finds the images that a synchronised change must reach and works out where the histogram window
 * goes. The walk filters by table, selected flag and optional modality before it calls apply.
 */
#include "app/core/StudySync.h"

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void ForEachSyncTarget(const std::vector<TDicomDatasets*>& tables, const TDicomDatasets* own, bool selected,
                       const std::function<void(TDicomImage&)>& apply, const std::string* modality) {
    for (TDicomDatasets* table : tables) {
        if (!table || table == own) continue;
        for (int i = 0; i < table->GetCount(); ++i) {
            TDicomDataset* dataset = table->GetItem(i);
            TDicomAttributes* attributes = dataset ? dataset->Attributes.get() : nullptr;
            if (!attributes || attributes->GetImageIsSelected0() != selected) continue;
            // The stored value is trimmed before comparing, so the caller's modality must be
            // unpadded too, as ModalityOf returns it.
            if (modality && ModalityOf(*attributes) != *modality) continue;
            if (TDicomImage* image = ImageOf(attributes)) apply(*image);
        }
    }
}

std::string ModalityOf(TDicomAttributes& attributes) { return Trim(attributes.GetString(0x0008, 0x0060)); }

// For a pane at 200 of width 300, a histogram of 250 and a margin of 10, a window of 1000 gives
// 500. A window of 700 has no room on either side and gives 250.
int HistogramLeft(int windowWidth, int paneLeft, int paneWidth, int histogramWidth, int margin) {
    const int right = paneLeft + paneWidth;
    if (windowWidth >= right + histogramWidth + margin) return right;
    if (histogramWidth + margin < paneLeft) return paneLeft - histogramWidth;
    return right - histogramWidth;
}

} // namespace vistrel
