/*
 * Draws or removes the reference lines of a pane's list according to the mode, and releases
 * localizers before their images are freed. DrawReferenceLines works through the abstract
 * TReferenceLineList, which TDatasetsReferenceLines forwards to a real data-set list. Localizers
 * are held as plain pointers, so ForgetLocalizersOf has to run while the images of the departing
 * list still exist.
 */
#include "app/core/StudyReferenceLines.h"

#include <algorithm>
#include <unordered_set>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_DrawObject.h"

namespace vistrel {

void TDatasetsReferenceLines::ClearReferenceLines() { List.ClearReferenceLines(); }
void TDatasetsReferenceLines::RemoveReferenceLines() { List.RemoveReferenceLines(); }
void TDatasetsReferenceLines::AddLocalizer(TDicomAttributes* attributes) { List.AddLocalizer(attributes); }

void TDatasetsReferenceLines::ShowSeriesReferenceLines(TDicomAttributes* attributes, bool clearFirst) {
    List.ShowSeriesReferenceLines(attributes, clearFirst);
}

void TDatasetsReferenceLines::ShowSeriesBoundaryReferenceLines(TDicomAttributes* attributes, bool clearFirst) {
    List.ShowSeriesBoundaryReferenceLines(attributes, clearFirst);
}

TDicomDrawObject* TDatasetsReferenceLines::AddReferenceLine(int index, bool collectLocalizer) {
    // The check comes before GetItem, so the default PaneIndex of -1 yields no line.
    if (index < 0 || index >= List.GetCount()) return nullptr;
    return List.AddReferenceLine(List.GetItem(index), index, collectLocalizer);
}

void DrawReferenceLines(TReferenceLineMode mode, TReferenceLineList& list, const TReferenceLineSources& sources) {
    switch (mode) {
    case rlmHide:
        list.ClearReferenceLines();
        list.RemoveReferenceLines();
        break;
    case rlmCurrent:
        // With a single grid there is no other image to draw on, and the list is left as it is,
        // lines already drawn included.
        if (sources.LeafCount <= 1) break;
        // Clearing comes before AddLocalizer because it also drops the localizers; done afterwards
        // it would lose the one just added. The drawing calls pass false for clearFirst, as the
        // clearing is already done.
        list.ClearReferenceLines();
        if (sources.Other) list.AddLocalizer(sources.Other);
        list.RemoveReferenceLines();
        list.ShowSeriesBoundaryReferenceLines(sources.Pane, false);
        if (TDicomDrawObject* line = list.AddReferenceLine(sources.PaneIndex, false)) line->Label.clear();
        break;
    case rlmAll:
    case rlmFirstAndLast:
        list.ClearReferenceLines();
        list.AddLocalizer(sources.First);
        list.RemoveReferenceLines();
        if (mode == rlmFirstAndLast)
            list.ShowSeriesBoundaryReferenceLines(sources.Pane, false);
        else
            list.ShowSeriesReferenceLines(sources.Pane, false);
        break;
    }
}

void ForgetLocalizersOf(TDicomDatasets& going, const std::vector<TDicomDatasets*>& others) {
    // The set holds addresses for comparison only, which gives a quick lookup for each localizer
    // of the other lists.
    std::unordered_set<const TDicomAttributes*> images;
    for (int i = 0; i < going.ListCount(); ++i)
        if (TDicomDataset* dataset = going.ListItem(i); dataset && dataset->Attributes)
            images.insert(dataset->Attributes.get());
    if (images.empty()) return;
    for (TDicomDatasets* list : others) {
        // Null entries and the departing list itself may be in others; both are passed over.
        if (!list || list == &going) continue;
        const std::vector<TDicomAttributes*>& localizers = list->GetLocalizers();
        // while the images still live, their lines go with them
        if (std::any_of(localizers.begin(), localizers.end(), [&](const TDicomAttributes* a) { return images.count(a) > 0; }))
            list->ClearReferenceLines();
    }
}

} // namespace vistrel
