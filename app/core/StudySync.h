#pragma once
// What a synchronised change of one pane reaches: every image of every study table but the
// pane's own list (its grid spreads the change there itself) whose selected flag equals
// that of the pane's image; a window/level change only images of the pane's modality.
#include <functional>
#include <string>
#include <vector>

namespace vistrel {

class TDicomAttributes;
class TDicomDatasets;
class TDicomImage;

// apply runs on each target in table order; an exception leaves the walk. With modality
// given, only data sets of that Modality are targets.
void ForEachSyncTarget(const std::vector<TDicomDatasets*>& tables, const TDicomDatasets* own, bool selected,
                       const std::function<void(TDicomImage&)>& apply, const std::string* modality = nullptr);

// Modality (0008,0060) without its padding.
std::string ModalityOf(TDicomAttributes& attributes);

// Where the histogram window goes beside a pane (screen pixels): at the pane's right edge
// when the study window's width leaves room for it and the margin; else to the left of the
// pane when there is room there; else over the pane's right part.
int HistogramLeft(int windowWidth, int paneLeft, int paneWidth, int histogramWidth, int margin);

} // namespace vistrel
