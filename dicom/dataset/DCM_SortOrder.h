#pragma once
// The five stack orders of a data-set list. Each compares Series Number, then
// the Study and Series Instance UIDs (so that one series stays whole when two
// share a number), then its own keys, and ends with the SOP Instance UID, so
// that the order is total: a key a data set lacks sorts after every present
// value of that key, and two data sets without it go on to the next key.
#include <cstdint>
#include <memory>
#include <vector>

namespace vistrel {

class TDicomDataset;

enum TDatasetSortOrder : uint8_t {
    soInstanceNumber = 0,  // Series, Instance, Acquisition Number, SOP Instance UID
    soSliceLocationAscending = 1,
    soSliceLocationDescending = 2,
    soContentTime = 3,      // Acquisition Date, Acquisition Time, Content Time
    soAcquisitionTime = 4,  // Acquisition Date, Acquisition Time
};

// Values above 4 count as soInstanceNumber.
TDatasetSortOrder NormalizeSortOrder(int order);

// True when a goes before b in the order (a strict weak ordering).
bool DatasetLess(TDicomDataset& a, TDicomDataset& b, TDatasetSortOrder order);

// Stable sort of the list; the keys are read once per data set.
void SortDatasets(std::vector<std::unique_ptr<TDicomDataset>>& datasets, TDatasetSortOrder order);

// Where dataset goes among the first count entries of a list sorted in the
// order: after every entry it does not precede, as the stable sort puts a data
// set that came later. Binary search: its keys are read once, the entries'
// once per comparison.
size_t SortedPosition(const std::vector<std::unique_ptr<TDicomDataset>>& datasets, size_t count,
                      TDicomDataset& dataset, TDatasetSortOrder order);
// The same among data sets in list order (the series heads of a sorted list).
size_t SortedPosition(const std::vector<TDicomDataset*>& datasets, TDicomDataset& dataset, TDatasetSortOrder order);

} // namespace vistrel
