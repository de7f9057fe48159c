#pragma once
// What a thumbnail strip drags onto panes and grids. The drop side finds the strip as the
// UI services' DragSource() and asks it through TThumbnailDragSource:
//   if (auto* s = dynamic_cast<TThumbnailDragSource*>(Ui().DragSource())) { ... s->DraggedThumbnail() ... }
namespace vistrel {

class TDicomDataset;
class TDicomDatasets;

enum TThumbnailKind : unsigned char {
    tkNone,     // the strip shows neither data sets nor series: a drop does nothing
    tkDataset,  // one cell per data set
    tkSeries,   // one cell per series: Dataset is the series head
};

struct TThumbnailDragItem {
    // The strip's list (not owned); nullptr without one.
    TDicomDatasets* Datasets = nullptr;
    TThumbnailKind Kind = tkNone;
    // The strip's first shown item + its selected cell: a data-set index (tkDataset) or a
    // series index (tkSeries).
    int ItemIndex = -1;
    // The dragged data set, or the series' head; nullptr when the index names none.
    TDicomDataset* Dataset = nullptr;
    // Dataset's index in Datasets; -1 when there is none.
    int DatasetIndex = -1;
};

class TThumbnailDragSource {
public:
    virtual TThumbnailDragItem DraggedThumbnail() = 0;

protected:
    ~TThumbnailDragSource() = default;
};

} // namespace vistrel
