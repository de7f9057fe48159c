/*
 * Builds the two-level study and series menu from the tables, reading captions from the first data
 * set of each table and the head of each series. The tags carry the tab index and the hints the
 * series UID, so a chosen entry can be traced back.
 */
#include "app/core/StudySeriesMenu.h"

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// A missing data set or attribute list gives an empty text, so captions can be formatted without
// further checks.
std::string Text(TDicomDataset* dataset, uint16_t group, uint16_t element) {
    return dataset && dataset->Attributes ? dataset->Attributes->GetString(group, element) : std::string();
}

} // namespace

std::vector<TStudyMenuEntry> SeriesMenuEntries(const std::vector<TDicomDatasets*>& tables) {
    std::vector<TStudyMenuEntry> studies;
    for (size_t tab = 0; tab < tables.size(); ++tab) {
        TDicomDatasets* table = tables[tab];
        // Skipped tables leave no gap in the menu but still count for Tag: with only tabs 0 and 2
        // filled, the entries carry 0 and 2.
        if (!table || table->GetCount() < 1) continue;
        TDicomDataset* first = table->GetItem(0);
        TStudyMenuEntry study;
        study.Caption = Format("%s,%s,%s#[%s]:%s",
                               {Text(first, 0x0008, 0x0020), Text(first, 0x0008, 0x0030),
                                Text(first, 0x0010, 0x0020), Text(first, 0x0008, 0x0060),
                                Text(first, 0x0010, 0x0010)});
        study.Tag = int(tab);
        std::string previous;
        for (int j = 0; j < table->GetSeriesCount(); ++j) {
            TDicomDataset* head = table->GetSeriesHead(j);
            const std::string uid = Text(head, 0x0020, 0x000E);
            // Only neighbours are compared: UIDs A, A, B, A give the entries A, B, A. The test on
            // j lets a first head with an empty UID through.
            if (j > 0 && uid == previous) continue;
            previous = uid;
            // Numbered by entries made, not by heads, so a skipped head leaves no gap.
            const int n = int(study.Series.size()) + 1;
            study.Series.push_back({Format("%d:%s %s", {n, Text(head, 0x0008, 0x103E), Text(head, 0x0018, 0x0015)}),
                                    int(tab), uid});
        }
        studies.push_back(std::move(study));
    }
    return studies;
}

} // namespace vistrel
