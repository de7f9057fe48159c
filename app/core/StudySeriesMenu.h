#pragma once
// The entries of the panes' series popup: one per study table with data sets (the image
// list's tabs in order), each with one entry per series. Captions are file texts, not
// yet made safe for menus.
#include <string>
#include <vector>

namespace vistrel {

class TDicomDatasets;

struct TSeriesMenuEntry {
    std::string Caption;  // "%d:%s %s": number from 1, Series Description, Body Part Examined
    int Tag = 0;          // the tab's index
    std::string Hint;     // the Series Instance UID
};

struct TStudyMenuEntry {
    // "%s,%s,%s#[%s]:%s": Study Date, Study Time, Patient ID, Modality, Patient's Name
    // of the table's first data set.
    std::string Caption;
    int Tag = 0;
    std::vector<TSeriesMenuEntry> Series;
};

// tables[i] is the table of tab i (nullptr: none). A series head whose Series Instance
// UID equals the previous head's makes no entry.
std::vector<TStudyMenuEntry> SeriesMenuEntries(const std::vector<TDicomDatasets*>& tables);

} // namespace vistrel
