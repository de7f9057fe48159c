#pragma once
// Which images a view command reaches. "All studies" are the study tables of every tab
// of the image list; "the series" are their data sets of one Series Instance UID.
#include <string>
#include <vector>

namespace vistrel {

class TDicomAttributes;
class TDicomDatasets;
class TDicomImage;

// The attribute lists of every data set of the studies whose Series Instance UID
// (0020,000E) is seriesUID.
std::vector<TDicomAttributes*> SeriesAttributes(const std::vector<TDicomDatasets*>& studies,
                                                const std::string& seriesUID);

// The attribute lists of every data set of the studies; with skipSelected, those whose
// selected flag is set are left out.
std::vector<TDicomAttributes*> StudyAttributes(const std::vector<TDicomDatasets*>& studies, bool skipSelected);

// The sync rule of the flips, the inversion and the rotations. Sync on: every image of
// the studies, less the selected ones while automatic synchronisation is checked; sync
// off: the images of the series.
std::vector<TDicomImage*> SyncTargets(const std::vector<TDicomDatasets*>& studies, bool syncOn, bool autoSync,
                                      const std::string& seriesUID);

// The images of the lists that have one (lists whose image cannot be made are left out).
std::vector<TDicomImage*> ImagesOf(const std::vector<TDicomAttributes*>& lists);

} // namespace vistrel
