/*
 * Reads the study window's texts from the first data set of a list. Entry i of the result belongs
 * to row i of StudyInfoFields, so the two must be read with the same index.
 */
#include "app/core/StudyInfoFields.h"

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

std::optional<TStudyInfoTexts> StudyInfoTexts(TDicomDatasets& datasets) {
    if (datasets.GetCount() <= 0) return std::nullopt;
    TDicomDataset* first = datasets.GetItem(0);
    if (!first || !first->Attributes) return std::nullopt;
    TStudyInfoTexts texts;
    for (size_t i = 0; i < StudyInfoFields.size(); ++i)
        texts[i] = first->Attributes->GetString(StudyInfoFields[i].Group, StudyInfoFields[i].Element);
    return texts;
}

} // namespace vistrel
