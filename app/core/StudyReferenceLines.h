#pragma once
// The study window's reference lines, drawn on the selected pane's list by the main
// window's mode each time a pane is selected.
#include <vector>

#include "app/core/AppServices.h"

namespace vistrel {

class TDicomAttributes;
class TDicomDataset;
class TDicomDatasets;
class TDicomDrawObject;

// The list operations the drawing uses (a data-set list's own, through TDatasetsReferenceLines).
class TReferenceLineList {
public:
    virtual void ClearReferenceLines() = 0;
    virtual void RemoveReferenceLines() = 0;
    virtual void AddLocalizer(TDicomAttributes* attributes) = 0;
    virtual void ShowSeriesReferenceLines(TDicomAttributes* attributes, bool clearFirst) = 0;
    virtual void ShowSeriesBoundaryReferenceLines(TDicomAttributes* attributes, bool clearFirst) = 0;
    virtual TDicomDrawObject* AddReferenceLine(int index, bool collectLocalizer) = 0;

protected:
    ~TReferenceLineList() = default;
};

class TDatasetsReferenceLines : public TReferenceLineList {
public:
    explicit TDatasetsReferenceLines(TDicomDatasets& list) : List(list) {}
    void ClearReferenceLines() override;
    void RemoveReferenceLines() override;
    void AddLocalizer(TDicomAttributes* attributes) override;
    void ShowSeriesReferenceLines(TDicomAttributes* attributes, bool clearFirst) override;
    void ShowSeriesBoundaryReferenceLines(TDicomAttributes* attributes, bool clearFirst) override;
    // The line of the data set at index (nullptr outside the list).
    TDicomDrawObject* AddReferenceLine(int index, bool collectLocalizer) override;

private:
    TDicomDatasets& List;
};

struct TReferenceLineSources {
    TDicomAttributes* Pane = nullptr;  // the selected pane's image
    int PaneIndex = -1;                // its index in the list
    int LeafCount = 0;                 // grids of the layout
    // The image of the other grid's active pane (current mode), and the image the lines
    // of all, first and last go on: another grid's active pane, a localizer first, else
    // leaf 0's; nullptr when it shows none.
    TDicomAttributes* Other = nullptr;
    TDicomAttributes* First = nullptr;
};

// Hide: the lines go. Current (only with more than one grid): the other grid's image is
// the localizer, the series' boundary lines and the selected image's own line (without a
// label) are drawn on it. All, first and last: First is the localizer for every line of
// the series, or for its first and last.
void DrawReferenceLines(TReferenceLineMode mode, TReferenceLineList& list, const TReferenceLineSources& sources);

// A list keeps the images it drew its lines on (its localizers), and the drawing above
// gives it images of other lists too. Before the list going is freed, each of the others
// that keeps one of its images lets its lines and localizers go, so that none keeps a
// freed image for its next drawing.
void ForgetLocalizersOf(TDicomDatasets& going, const std::vector<TDicomDatasets*>& others);

} // namespace vistrel
