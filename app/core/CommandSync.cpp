/*
 * Collects the targets of view commands by walking studies in the order given and each study's
 * data sets in list order. One shared walk feeds two filters, by series and by selection, and
 * SyncTargets picks one of them and reduces its result to images. The pointers returned are
 * borrowed from the data sets, so they must not outlive them.
 */
#include "app/core/CommandSync.h"

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Selection.h"

namespace vistrel {

namespace {

template <typename F>
void ForEachList(const std::vector<TDicomDatasets*>& studies, F&& f) {
    // Null studies, null data sets and those without attributes are skipped here, so the callbacks
    // get a valid reference. A study passed twice is visited twice.
    for (TDicomDatasets* study : studies) {
        if (!study) continue;
        for (int i = 0; i < study->ListCount(); ++i) {
            TDicomDataset* dataset = study->ListItem(i);
            if (dataset && dataset->Attributes) f(*dataset->Attributes);
        }
    }
}

} // namespace

std::vector<TDicomAttributes*> SeriesAttributes(const std::vector<TDicomDatasets*>& studies,
                                                const std::string& seriesUID) {
    std::vector<TDicomAttributes*> lists;
    ForEachList(studies, [&](TDicomAttributes& attributes) {
        if (attributes.GetString(0x0020, 0x000E) == seriesUID) lists.push_back(&attributes);
    });
    return lists;
}

std::vector<TDicomAttributes*> StudyAttributes(const std::vector<TDicomDatasets*>& studies, bool skipSelected) {
    std::vector<TDicomAttributes*> lists;
    ForEachList(studies, [&](TDicomAttributes& attributes) {
        if (!(skipSelected && attributes.GetImageIsSelected0())) lists.push_back(&attributes);
    });
    return lists;
}

std::vector<TDicomImage*> ImagesOf(const std::vector<TDicomAttributes*>& lists) {
    std::vector<TDicomImage*> images;
    for (TDicomAttributes* attributes : lists)
        if (TDicomImage* image = ImageOf(attributes)) images.push_back(image);
    return images;
}

std::vector<TDicomImage*> SyncTargets(const std::vector<TDicomDatasets*>& studies, bool syncOn, bool autoSync,
                                      const std::string& seriesUID) {
    // autoSync matters only with sync on, and seriesUID only with sync off.
    return ImagesOf(syncOn ? StudyAttributes(studies, autoSync) : SeriesAttributes(studies, seriesUID));
}

} // namespace vistrel
