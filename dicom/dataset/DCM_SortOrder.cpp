#include "dicom/dataset/DCM_SortOrder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"

namespace vistrel {

namespace {

// One key; absent (or NaN) values sort after present ones.
struct TSortValue {
    bool Present = false;
    double Value = 0;
};

int CompareValues(const TSortValue& a, const TSortValue& b) {
    if (a.Present != b.Present) return a.Present ? -1 : 1;
    if (!a.Present || a.Value == b.Value) return 0;
    return a.Value < b.Value ? -1 : 1;
}

struct TSortKeys {
    int SeriesNumber = 0;
    // two series numbered alike stay apart, each whole
    std::string StudyInstanceUID, SeriesInstanceUID;
    TSortValue Keys[3];
    int KeyCount = 0;
    std::string SOPInstanceUID;
};

TSortValue FloatKey(TDicomAttributes& list, uint16_t group, uint16_t element, bool negate) {
    TDicomAttribute* a = list.Find(group, element);
    if (!a || a->GetCount() == 0) return {};
    double v = a->GetAsFloat(0);
    if (!std::isfinite(v)) return {};
    return {true, negate ? -v : v};
}

TSortValue DateTimeKey(TDicomAttributes& list, uint16_t group, uint16_t element) {
    TDicomAttribute* a = list.Find(group, element);
    if (!a || a->GetCount() == 0) return {};
    double v = a->GetAsDateTime(0);
    if (!std::isfinite(v)) return {};
    return {true, v};
}

TSortValue IntegerKey(TDicomAttributes& list, uint16_t group, uint16_t element) {
    return {true, double(list.GetInteger(group, element))};
}

TSortKeys KeysOf(TDicomDataset& dataset, TDatasetSortOrder order) {
    TSortKeys k;
    if (!dataset.Attributes) return k;
    TDicomAttributes& list = *dataset.Attributes;
    k.SeriesNumber = list.GetInteger(0x0020, 0x0011);
    k.StudyInstanceUID = list.GetString(0x0020, 0x000D);
    k.SeriesInstanceUID = list.GetString(0x0020, 0x000E);
    k.SOPInstanceUID = list.GetString(0x0008, 0x0018);
    switch (order) {
    case soSliceLocationAscending:
    case soSliceLocationDescending:
        k.Keys[0] = FloatKey(list, 0x0020, 0x1041, order == soSliceLocationDescending);
        k.KeyCount = 1;
        break;
    case soContentTime:
        k.Keys[0] = DateTimeKey(list, 0x0008, 0x0022);
        k.Keys[1] = DateTimeKey(list, 0x0008, 0x0032);
        k.Keys[2] = DateTimeKey(list, 0x0008, 0x0033);
        k.KeyCount = 3;
        break;
    case soAcquisitionTime:
        k.Keys[0] = DateTimeKey(list, 0x0008, 0x0022);
        k.Keys[1] = DateTimeKey(list, 0x0008, 0x0032);
        k.KeyCount = 2;
        break;
    default:
        k.Keys[0] = IntegerKey(list, 0x0020, 0x0013);
        k.Keys[1] = IntegerKey(list, 0x0020, 0x0012);
        k.KeyCount = 2;
        break;
    }
    return k;
}

bool KeysLess(const TSortKeys& a, const TSortKeys& b) {
    if (a.SeriesNumber != b.SeriesNumber) return a.SeriesNumber < b.SeriesNumber;
    if (int c = a.StudyInstanceUID.compare(b.StudyInstanceUID)) return c < 0;
    if (int c = a.SeriesInstanceUID.compare(b.SeriesInstanceUID)) return c < 0;
    for (int i = 0; i < a.KeyCount; ++i)
        if (int c = CompareValues(a.Keys[i], b.Keys[i])) return c < 0;
    return a.SOPInstanceUID < b.SOPInstanceUID;
}

template <typename TEntry>
size_t UpperBound(const std::vector<TEntry>& datasets, size_t count, TDicomDataset& dataset,
                  TDatasetSortOrder order) {
    order = NormalizeSortOrder(order);
    const TSortKeys keys = KeysOf(dataset, order);
    size_t lo = 0, hi = std::min(count, datasets.size());
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (KeysLess(keys, KeysOf(*datasets[mid], order))) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

} // namespace

size_t SortedPosition(const std::vector<std::unique_ptr<TDicomDataset>>& datasets, size_t count,
                      TDicomDataset& dataset, TDatasetSortOrder order) {
    return UpperBound(datasets, count, dataset, order);
}

size_t SortedPosition(const std::vector<TDicomDataset*>& datasets, TDicomDataset& dataset, TDatasetSortOrder order) {
    return UpperBound(datasets, datasets.size(), dataset, order);
}

TDatasetSortOrder NormalizeSortOrder(int order) {
    return order >= 0 && order <= 4 ? TDatasetSortOrder(order) : soInstanceNumber;
}

bool DatasetLess(TDicomDataset& a, TDicomDataset& b, TDatasetSortOrder order) {
    order = NormalizeSortOrder(order);
    return KeysLess(KeysOf(a, order), KeysOf(b, order));
}

void SortDatasets(std::vector<std::unique_ptr<TDicomDataset>>& datasets, TDatasetSortOrder order) {
    order = NormalizeSortOrder(order);
    std::vector<TSortKeys> keys;
    keys.reserve(datasets.size());
    for (auto& d : datasets) keys.push_back(KeysOf(*d, order));
    std::vector<size_t> index(datasets.size());
    std::iota(index.begin(), index.end(), size_t(0));
    std::stable_sort(index.begin(), index.end(), [&](size_t x, size_t y) { return KeysLess(keys[x], keys[y]); });
    std::vector<std::unique_ptr<TDicomDataset>> sorted;
    sorted.reserve(datasets.size());
    for (size_t i : index) sorted.push_back(std::move(datasets[i]));
    datasets = std::move(sorted);
}

} // namespace vistrel
