/*
 * Orders data sets by reading their attributes into a set of keys and comparing those. The
 * comparison goes from series number through study and series UID and the keys of the chosen order
 * to the SOP instance UID, which breaks ties. A cache keeps the keys by data set address and gives
 * equal study and series pairs one shared tag, so that most text comparisons within a series can
 * be skipped. A short prefix of numbers can settle many comparisons without the full keys. Sorting
 * a whole list reads the keys once and can hand them to the cache.
 */
#include "dicom/dataset/DCM_SortOrder.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "dicom/dataset/DCM_Dataset.h"

namespace vistrel {

namespace {

// A present value comes before a missing one, and two missing values tie, so the next key decides.
int CompareValues(const TSortValue& a, const TSortValue& b) {
    if (a.Present != b.Present) return a.Present ? -1 : 1;
    if (!a.Present || a.Value == b.Value) return 0;
    return a.Value < b.Value ? -1 : 1;
}

// Negating the value, rather than swapping the comparison, keeps data sets without a location at
// the end in descending order too. NaN is treated as missing because it compares false with
// everything and would break the ordering the sort relies on.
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

// Marked present in all cases, so what GetInteger returns for a missing element is ranked as an
// ordinary number.
TSortValue IntegerKey(TDicomAttributes& list, uint16_t group, uint16_t element) {
    return {true, double(list.GetInteger(group, element))};
}

} // namespace

TSortKeys SortKeysOf(TDicomDataset& dataset, TDatasetSortOrder order) {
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

bool SortKeysLess(const TSortKeys& a, const TSortKeys& b) {
    if (a.SeriesNumber != b.SeriesNumber) return a.SeriesNumber < b.SeriesNumber;
    // Equal tags stand for equal UID pairs, so the texts need comparing only when a tag is missing
    // or the tags differ. Tags are addresses and say nothing about which pair comes first.
    if (!a.SeriesTag || a.SeriesTag != b.SeriesTag) {
        if (int c = a.StudyInstanceUID.compare(b.StudyInstanceUID)) return c < 0;
        if (int c = a.SeriesInstanceUID.compare(b.SeriesInstanceUID)) return c < 0;
    }
    // The count is taken from a alone, so both sides must have been read for the same order.
    for (int i = 0; i < a.KeyCount; ++i)
        if (int c = CompareValues(a.Keys[i], b.Keys[i])) return c < 0;
    return a.SOPInstanceUID < b.SOPInstanceUID;
}

TSortPrefix SortPrefixOf(const TSortKeys& keys) {
    TSortPrefix p;
    p.SeriesTag = keys.SeriesTag;
    p.SeriesNumber = keys.SeriesNumber;
    p.KeyCount = uint8_t(keys.KeyCount);
    for (int i = 0; i < keys.KeyCount; ++i) {
        // The value is copied even when missing; the bit in Present tells whether it counts.
        p.Values[i] = keys.Keys[i].Value;
        if (keys.Keys[i].Present) p.Present = uint8_t(p.Present | (1u << i));
    }
    p.Known = true;
    return p;
}

// A result of 0 means undecided, not equal: the caller then has to compare the full keys.
int ComparePrefixes(const TSortPrefix& a, const TSortPrefix& b) {
    // the steps of SortKeysLess, up to the first that needs a text
    if (a.SeriesNumber != b.SeriesNumber) return a.SeriesNumber < b.SeriesNumber ? -1 : 1;
    if (!a.SeriesTag || a.SeriesTag != b.SeriesTag) return 0;
    for (int i = 0; i < a.KeyCount; ++i) {
        const unsigned bit = 1u << i;
        // The exclusive or is set when just one side has the value. With a.Present 01 and
        // b.Present 00, key 0 puts a first, as CompareValues does.
        if ((a.Present ^ b.Present) & bit) return (a.Present & bit) ? -1 : 1;
        if ((a.Present & bit) && a.Values[i] != b.Values[i]) return a.Values[i] < b.Values[i] ? -1 : 1;
    }
    return 0;
}

bool SameSeriesInstanceUID(const TSortKeys& a, const TSortKeys& b) {
    return (a.SeriesTag && a.SeriesTag == b.SeriesTag) || a.SeriesInstanceUID == b.SeriesInstanceUID;
}

// The mask works as a modulo only while the table size is a power of two, which Reserve keeps by
// starting at 64 and doubling.
size_t TSortKeyCache::TKeyTable::Home(const TDicomDataset* dataset) const {
    // Fibonacci hashing: the high bits of the product spread neighbouring addresses
    const uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(dataset)) * 0x9E3779B97F4A7C15u;
    return size_t(h >> 32) & (Entries.size() - 1);
}

TSortKeys* TSortKeyCache::TKeyTable::Find(const TDicomDataset* dataset) const {
    if (Entries.empty()) return nullptr;
    // Probing ends at a free slot, and there is one because Reserve keeps the table at most three
    // quarters full.
    for (size_t i = Home(dataset);; i = (i + 1) & (Entries.size() - 1)) {
        if (Entries[i].Dataset == dataset) return Entries[i].Keys;
        if (!Entries[i].Dataset) return nullptr;
    }
}

TSortKeys*& TSortKeyCache::TKeyTable::Emplace(const TDicomDataset* dataset) {
    // Room is made before the slot is looked up, since growing moves the entries. For the same
    // reason the returned reference holds only until the table next grows.
    Reserve(Used + 1);
    size_t i = Home(dataset);
    while (Entries[i].Dataset && Entries[i].Dataset != dataset) i = (i + 1) & (Entries.size() - 1);
    if (!Entries[i].Dataset) {
        Entries[i].Dataset = dataset;
        ++Used;
    }
    return Entries[i].Keys;
}

void TSortKeyCache::TKeyTable::Reserve(size_t count) {
    // Asking for 48 entries fits 64 slots (48 + 16), while 49 needs 65 and doubles the table to
    // 128.
    if (count == 0) return;
    size_t size = Entries.empty() ? 64 : Entries.size();
    while (size < count + count / 3) size *= 2;
    if (size == Entries.size()) return;
    std::vector<TEntry> old(size);
    old.swap(Entries);
    // A new size means a new mask, so each entry is placed afresh. Only the pointers move; the
    // keys stay where they are.
    for (const TEntry& e : old) {
        if (!e.Dataset) continue;
        size_t i = Home(e.Dataset);
        while (Entries[i].Dataset) i = (i + 1) & (Entries.size() - 1);
        Entries[i] = e;
    }
}

// Kept keys are returned whatever order is passed, so the cache must be cleared before it serves
// another order.
const TSortKeys& TSortKeyCache::Of(TDicomDataset& dataset, TDatasetSortOrder order) {
    TSortKeys*& kept = Keys.Emplace(&dataset);
    // Read and Store leave the table alone; keys that cannot be read leave a null
    if (!kept) kept = &Store(Read(dataset, order));
    return *kept;
}

TSortKeys TSortKeyCache::Read(TDicomDataset& dataset, TDatasetSortOrder order) {
    TSortKeys keys = SortKeysOf(dataset, order);
    Tag(keys);
    return keys;
}

void TSortKeyCache::Put(const TDicomDataset& dataset, TSortKeys keys) {
    Tag(keys);
    Keep(dataset, std::move(keys));
}

// Expects keys already tagged by this cache, as Read and Put deliver them. Replaced keys stay in
// their chunk until Clear, so earlier references remain valid.
const TSortKeys& TSortKeyCache::Keep(const TDicomDataset& dataset, TSortKeys keys) {
    TSortKeys& stored = Store(std::move(keys));
    Keys.Emplace(&dataset) = &stored;
    return stored;
}

TSortKeys& TSortKeyCache::Store(TSortKeys keys) {
    constexpr size_t kChunk = 256;
    if (Chunks.empty() || ChunkUsed == kChunk) {
        // Chunks are fixed arrays that never grow, so addresses held by the table survive later
        // additions.
        Chunks.push_back(std::make_unique<TSortKeys[]>(kChunk));
        ChunkUsed = 0;
    }
    TSortKeys& stored = Chunks.back()[ChunkUsed++];
    stored = std::move(keys);
    return stored;
}

// Invalidates all references handed out and all tags, including tags copied into prefixes.
void TSortKeyCache::Clear() {
    // the table goes too: a list that empties gives its memory back then
    Keys = TKeyTable();
    std::vector<std::unique_ptr<TSortKeys[]>>().swap(Chunks);
    ChunkUsed = 0;
    std::unordered_set<std::string>().swap(SeriesTags);
}

void TSortKeyCache::Tag(TSortKeys& keys) {
    // the length in front: the joined text stands for the pair alone
    TagText.assign(std::to_string(keys.StudyInstanceUID.size()));
    // Study 1.2 with series 3.4 gives 3:1.23.4, while study 1.23 with series .4 gives 4:1.23.4, so
    // the two stay apart.
    TagText.append(1, ':').append(keys.StudyInstanceUID).append(keys.SeriesInstanceUID);
    auto found = SeriesTags.find(TagText);
    if (found == SeriesTags.end()) found = SeriesTags.insert(TagText).first;
    // An unordered_set does not move its elements when it rehashes, so the address stays good as a
    // tag until Clear.
    keys.SeriesTag = &*found;
}

namespace {

template <typename TEntry>
size_t UpperBound(const std::vector<TEntry>& datasets, size_t count, TDicomDataset& dataset,
                  TDatasetSortOrder order) {
    order = NormalizeSortOrder(order);
    // Keys of listed data sets are read when the search asks for a position, not for the whole
    // list up front.
    return UpperBoundOfKeys(std::min(count, datasets.size()), SortKeysOf(dataset, order),
                            [&](size_t i) { return SortKeysOf(*datasets[i], order); });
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
    // Out-of-range numbers fall back to instance number, for example 7 or -1.
    return order >= 0 && order <= 4 ? TDatasetSortOrder(order) : soInstanceNumber;
}

bool DatasetLess(TDicomDataset& a, TDicomDataset& b, TDatasetSortOrder order) {
    order = NormalizeSortOrder(order);
    return SortKeysLess(SortKeysOf(a, order), SortKeysOf(b, order));
}

void SortDatasets(std::vector<std::unique_ptr<TDicomDataset>>& datasets, TDatasetSortOrder order,
                  TSortKeyCache* cache) {
    order = NormalizeSortOrder(order);
    std::vector<TSortKeys> keys;
    keys.reserve(datasets.size());
    for (auto& d : datasets) keys.push_back(SortKeysOf(*d, order));
    std::vector<size_t> index(datasets.size());
    std::iota(index.begin(), index.end(), size_t(0));
    // Sorts positions instead of the data sets, so keys and data sets stay paired by their old
    // index; full ties keep their former sequence.
    std::stable_sort(index.begin(), index.end(), [&](size_t x, size_t y) { return SortKeysLess(keys[x], keys[y]); });
    std::vector<std::unique_ptr<TDicomDataset>> sorted;
    sorted.reserve(datasets.size());
    for (size_t i : index) sorted.push_back(std::move(datasets[i]));
    datasets = std::move(sorted);
    if (!cache) return;
    cache->Clear();
    cache->Reserve(index.size());
    // index[k] is the old position of the data set now at k: with index 2, 0, 1 the first one
    // takes keys[2].
    for (size_t k = 0; k < index.size(); ++k) cache->Put(*datasets[k], std::move(keys[index[k]]));
}

} // namespace vistrel
