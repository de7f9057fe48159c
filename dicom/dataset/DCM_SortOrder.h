#pragma once
// The five stack orders of a data-set list. Each compares Series Number, then
// the Study and Series Instance UIDs (so that one series stays whole when two
// share a number), then its own keys, and ends with the SOP Instance UID, so
// that the order is total: a key a data set lacks sorts after every present
// value of that key, and two data sets without it go on to the next key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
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

// One key; absent (or NaN) values sort after present ones.
struct TSortValue {
    bool Present = false;
    double Value = 0;
};

// What one data set sorts by in one order, read from its attributes; the fields
// that most comparisons decide on come first.
struct TSortKeys {
    int SeriesNumber = 0;
    int KeyCount = 0;
    // Set by a key cache: keys with the same tag have the same two UIDs.
    const void* SeriesTag = nullptr;
    TSortValue Keys[3];
    // two series numbered alike stay apart, each whole
    std::string StudyInstanceUID, SeriesInstanceUID;
    std::string SOPInstanceUID;
};

TSortKeys SortKeysOf(TDicomDataset& dataset, TDatasetSortOrder order);
bool SortKeysLess(const TSortKeys& a, const TSortKeys& b);

// The fields of a data set's keys that most comparisons decide on, without the
// UID texts: small enough to be kept beside each entry of a list, so that a
// search reads them there instead of following a pointer per comparison.
struct TSortPrefix {
    const void* SeriesTag = nullptr;
    double Values[3] = {};
    int32_t SeriesNumber = 0;
    uint8_t Present = 0;  // bit i: Values[i] holds a value
    uint8_t KeyCount = 0;
    bool Known = false;   // false: not taken from any keys yet
};

TSortPrefix SortPrefixOf(const TSortKeys& keys);
// -1 when a goes before b, 1 when after, 0 when only the whole keys (their UID
// texts) can tell, as SortKeysLess would.
int ComparePrefixes(const TSortPrefix& a, const TSortPrefix& b);
// True when the two keys hold the same Series Instance UID (the tags tell when
// they are alike, the texts otherwise).
bool SameSeriesInstanceUID(const TSortKeys& a, const TSortKeys& b);

// Where keys go among count entries sorted by their keys (keysAt(i)): after every
// entry they do not precede.
template <typename TKeysAt>
size_t UpperBoundOfKeys(size_t count, const TSortKeys& keys, TKeysAt&& keysAt) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (SortKeysLess(keys, keysAt(mid))) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

// The keys of the data sets of one list in one order, each read once. The list
// clears it whenever a data set leaves it (the address of a freed one may come
// back) or its order is no longer known; keys a data set had when they were read
// stay until then.
class TSortKeyCache {
public:
    const TSortKeys& Of(TDicomDataset& dataset, TDatasetSortOrder order);
    // The keys of a data set read afresh, tagged like those in the cache.
    TSortKeys Read(TDicomDataset& dataset, TDatasetSortOrder order);
    void Put(const TDicomDataset& dataset, TSortKeys keys);
    // The kept keys of a data set; nullptr when none are (nothing is read).
    const TSortKeys* Find(const TDicomDataset* dataset) const { return Keys.Find(dataset); }
    // Keys that Read gave since the last Clear, kept as they are; the kept ones.
    const TSortKeys& Keep(const TDicomDataset& dataset, TSortKeys keys);
    // Room for the keys of count data sets.
    void Reserve(size_t count) { Keys.Reserve(count); }
    void Clear();

private:
    void Tag(TSortKeys& keys);
    TSortKeys& Store(TSortKeys keys);

    std::string TagText;  // reused: a tag looked up allocates nothing

    // Each data set's keys, found in an open-addressed table of pointers: a data
    // set kept costs a probe of one array, with no node to allocate or follow,
    // and the table grows by one pass over that array.
    class TKeyTable {
    public:
        TSortKeys* Find(const TDicomDataset* dataset) const;
        // The keys kept for the data set; a null one to set when it had none.
        TSortKeys*& Emplace(const TDicomDataset* dataset);
        void Reserve(size_t count);

    private:
        struct TEntry {
            const TDicomDataset* Dataset = nullptr;
            TSortKeys* Keys = nullptr;
        };
        size_t Home(const TDicomDataset* dataset) const;
        // a power of two in size, at most three quarters full; empty until the first keys
        std::vector<TEntry> Entries;
        size_t Used = 0;
    };
    // The keys live in chunks that stay where they are until Clear (kept keys that
    // are replaced stay too).
    TKeyTable Keys;
    std::vector<std::unique_ptr<TSortKeys[]>> Chunks;
    size_t ChunkUsed = 0;
    // one entry per pair of Study and Series Instance UIDs met; its address is the tag
    std::unordered_set<std::string> SeriesTags;
};

// True when a goes before b in the order (a strict weak ordering).
bool DatasetLess(TDicomDataset& a, TDicomDataset& b, TDatasetSortOrder order);

// Stable sort of the list; the keys are read once per data set (and kept in
// cache when one is given).
void SortDatasets(std::vector<std::unique_ptr<TDicomDataset>>& datasets, TDatasetSortOrder order,
                  TSortKeyCache* cache = nullptr);

// Where dataset goes among the first count entries of a list sorted in the
// order: after every entry it does not precede, as the stable sort puts a data
// set that came later. Binary search: its keys are read once, the entries'
// once per comparison.
size_t SortedPosition(const std::vector<std::unique_ptr<TDicomDataset>>& datasets, size_t count,
                      TDicomDataset& dataset, TDatasetSortOrder order);
// The same among data sets in list order (the series heads of a sorted list).
size_t SortedPosition(const std::vector<TDicomDataset*>& datasets, TDicomDataset& dataset, TDatasetSortOrder order);

} // namespace vistrel
