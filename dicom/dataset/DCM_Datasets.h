#pragma once
// TDicomDatasets: the ordered list of data sets that panes, grids, the
// thumbnail strip and the application share. It owns its data sets, keeps the
// series heads (where each series begins), the modality of the first data set,
// a selected-only (key-image) mode, the localizers of the reference lines, and
// relays the reading and frame-loading events of the data sets it reads.
//
// Every walk over the visible data sets goes through GetCount and GetItem, so
// it follows the overrides of a derived list (the study table); only the series
// heads and the modality that Remove, Delete and SortBy keep come from the
// list's own entries.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_DatasetEntries.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_SortOrder.h"
#include "platform/graphics/GraphicsTypes.h"
#include "platform/runtime/Events.h"

namespace vistrel {

class TCanvas;
class TDicomDatasets;
class TDicomDrawObject;

using TModilityChangeEvent = std::function<void(TObject* sender, const std::string& modality)>;
using TAddDatasetEvent = std::function<void(TObject* sender, TDicomDataset* dataset)>;

// A view that shows data sets of a list it does not own (an image pane).
class TDicomDatasetsObserver {
public:
    // The list is being freed; it must not be used again.
    virtual void DatasetsDestroying(TDicomDatasets& list) = 0;
    // Data sets were added, taken out, moved, sorted or hidden: visible indices may
    // have changed. A data set taken out by Delete is still alive during the call;
    // after Clear the list is already empty.
    virtual void DatasetsChanged(TDicomDatasets& list) = 0;

protected:
    ~TDicomDatasetsObserver() = default;
};

class TDicomDatasets : public TObject {
public:
    TDicomDatasets();
    // Frees every data set without raising events.
    ~TDicomDatasets() override;
    TDicomDatasets(const TDicomDatasets&) = delete;
    TDicomDatasets& operator=(const TDicomDatasets&) = delete;

    // Visible data sets: all, or in selected-only mode those with
    // HasSelectedImage.
    virtual int GetCount();
    // Visible data set index; in selected-only mode list entry 0 when there is
    // no such data set. An index outside the list raises EListError.
    virtual TDicomDataset* GetItem(int index);
    // The attribute list of the index-th visible data set whose selected mark
    // (respectively HasSelectedImage) holds; nullptr when there are fewer.
    virtual TDicomAttributes* GetSelected(int index);
    virtual TDicomAttributes* GetKeyImage(int index);
    virtual int GetKeyImageCount();
    // Draws the image of one data set, scaled to fit and centred, into rect
    // less 2 pixels at the right and bottom; other kinds draw nothing.
    virtual void DrawThumbnail(TCanvas& canvas, const TRect& rect, bool fromKeyImages, int index);
    // Appends; returns the result of reading the selection marks. A null data
    // set is refused (false, nothing happens).
    virtual bool Add(std::unique_ptr<TDicomDataset> dataset);
    // Frees every data set, the last first; a failure while freeing one
    // raises "Image:<i>:<message>" with that data set already out of the list.
    virtual void Clear();

    // Before list entry index (0 .. list size); no selection marks read.
    void Insert(int index, std::unique_ptr<TDicomDataset> dataset);
    // Takes the data set out; nullptr when it is not in the list.
    std::unique_ptr<TDicomDataset> Remove(TDicomDataset* dataset);
    // Frees the visible data set index (GetItem).
    void Delete(int index);
    // Puts a data set of the list before visible position index (the list's
    // end when index is the visible count) as a reorder: OnDatasetChange only.
    void Move(TDicomDataset* dataset, int index);

    // Reads a file (or a stream) into a new data set that relays its events
    // here and adds it. A reading exception passes on and nothing is added;
    // AddFromStream returns nullptr when the stream held no data set.
    TDicomDataset* AddFromFile(const std::string& fileName, bool keepStream = false, bool threaded = false);
    TDicomDataset* AddFromStream(TStream& stream, bool keepStream = false);

    // Index among the visible data sets; -1 when absent or hidden.
    int IndexOf(const TDicomDataset* dataset);
    // Every data set, hidden ones included, in list order.
    int ListCount() const { return static_cast<int>(Datasets.size()); }
    TDicomDataset* ListItem(int index) const;

    int GetSelectedCount();
    void SetSelectedOnly(bool value);
    bool GetSelectedOnly() const { return SelectedOnly; }

    // Series.
    void BuildSeriesList();
    int GetSeriesCount() const { return static_cast<int>(SeriesHeads.size()); }
    TDicomDataset* GetSeriesHead(int index) const;
    int GetSeriesSize(int index) const;
    int SeriesIndexOf(TDicomDataset* dataset) const;
    int SeriesHeadIndexOf(TDicomDataset* dataset);
    int FirstIndexOfSeries(const std::string& seriesUID);
    int LastIndexOfSeries(const std::string& seriesUID);
    int CountInSeries(TDicomDataset* dataset) const;

    void UpdateModality();
    void UnloadAllFrames();

    // Not owned; an observer removes itself before it goes. Adding one twice adds it once.
    void AddObserver(TDicomDatasetsObserver& observer);
    void RemoveObserver(TDicomDatasetsObserver& observer);

    // Stable sort in the order (Series Number first); the series heads follow.
    void SortBy(TDatasetSortOrder order);
    // Where dataset goes in the list sorted in the order (just after SortBy):
    // after its equals, where a stable sort puts one that came later.
    int SortedInsertIndex(TDicomDataset& dataset, TDatasetSortOrder order) const;

    // Reference lines.
    void AddLocalizer(TDicomAttributes* attributes);
    void ClearReferenceLines();
    void RemoveReferenceLines();
    void RebuildLocalizers();
    TDicomDrawObject* AddReferenceLine(TDicomDataset* dataset, int index, bool collectLocalizer);
    void ShowAllReferenceLines(bool clearFirst);
    void ShowSeriesReferenceLines(TDicomAttributes* attributes, bool clearFirst);
    void ShowBoundaryReferenceLines(bool clearFirst);
    void ShowSeriesBoundaryReferenceLines(TDicomAttributes* attributes, bool clearFirst);
    void SetAutoShowReffrenceLine(bool value);
    bool GetAutoShowReffrenceLine() const { return AutoShowReffrenceLine; }
    const std::vector<TDicomAttributes*>& GetLocalizers() const { return Localizers; }

    // Relays installed in the data sets this list reads.
    void SetOnLoadFrame(TNotifyEvent event) { OnLoadFrame = std::move(event); }
    void SetOnLoadFrameFinish(TNotifyEvent event) { OnLoadFrameFinish = std::move(event); }
    void DoLoadFrame(TObject* sender);
    void DoLoadFrameFinish(TObject* sender);
    void RelayReadAttribute(TObject* sender, TDicomAttribute* attribute, int64_t position);

    std::string Modality;
    // Handed to every data set added.
    TDrawLabelMode LabelMode = dlmFirstPoint;

    TModilityChangeEvent OnModilityChange;
    TNotifyEvent OnDatasetChange;
    TAddDatasetEvent OnAddDataset;
    TOnReadAttributeEvent OnReadAttribute;
    TNotifyEvent OnLoadFrame;
    TNotifyEvent OnLoadFrameFinish;

protected:
    // The list position of a data set; -1 when absent.
    int PositionOf(const TDicomDataset* dataset) const;
    // Remove and Delete call it with the data set just taken out of the list, still
    // alive, before the list walks itself again; Clear and destruction do not.
    virtual void DatasetTakenOut(TDicomDataset&) {}
    void FreeAll(bool raiseEvents);
    std::unique_ptr<TDicomDataset> NewRelayingDataset();
    void Forget(TDicomDataset* dataset);
    void NotifyChanged();

    TDatasetEntries Datasets;
    std::vector<TDicomDataset*> SeriesHeads;
    std::vector<TDicomAttributes*> Localizers;
    std::vector<TDicomDatasetsObserver*> Observers;
    bool SelectedOnly = false;
    bool AutoShowReffrenceLine = true;

private:
    // While set (by Remove, Delete and SortBy), the series heads and the modality come
    // from the list's own visible entries, not from a derived view: a lazy study table
    // would load images, or reach the one just taken out, in the middle of the change.
    bool WalkOwnEntries = false;
    struct TOwnEntriesWalk {
        explicit TOwnEntriesWalk(TDicomDatasets& list) : List(list), Saved(list.WalkOwnEntries) {
            list.WalkOwnEntries = true;
        }
        ~TOwnEntriesWalk() { List.WalkOwnEntries = Saved; }
        TDicomDatasets& List;
        bool Saved;
    };
    int WalkCount() { return WalkOwnEntries ? TDicomDatasets::GetCount() : GetCount(); }
    TDicomDataset* WalkItem(int index) {
        return WalkOwnEntries ? TDicomDatasets::GetItem(index) : GetItem(index);
    }

    // What lets the loader's sort-then-add cost a binary search: the first
    // SortedCount entries are known to be in SortedOrder (an append or an
    // insert in order keeps that, any other change of order or membership
    // forgets it), and how many
    // visible entries lack a Series Instance UID (the heads of such entries
    // depend on series numbers further back, so they are always walked again).
    void InsertLastInOrder(TDatasetSortOrder order);
    // True when a data set with these keys put before entry index keeps a list
    // known to be sorted, after its equals and before anything greater.
    bool InsertKeepsOrder(int index, const TSortKeys& keys) const;
    void SeriesHeadsAfterInsert(size_t position, TDicomDataset* dataset, const TSortKeys& keys);
    void SeriesHeadsAfterAppend(TDicomDataset* dataset);
    bool CanPatchSeriesHeads(const std::string& seriesUID) const;
    std::string SeriesUIDBefore(size_t position) const;
    // The keys of an entry in SortedOrder, read once while the order is known.
    const TSortKeys& EntryKeys(TDicomDataset& entry) const { return KeyCache.Of(entry, SortedOrder); }
    // Their prefix, taken once and then kept beside the entry.
    const TSortPrefix& EntryPrefix(TDatasetEntries::TSlot& slot) const {
        if (!slot.Prefix.Known) slot.Prefix = SortPrefixOf(EntryKeys(*slot.Entry));
        return slot.Prefix;
    }
    // SortKeysLess (keys, the entry's keys), decided by the prefixes where they can.
    bool GoesBefore(const TSortKeys& keys, const TSortPrefix& prefix, TDatasetEntries::TSlot& slot) const {
        if (const int c = ComparePrefixes(prefix, EntryPrefix(slot))) return c < 0;
        return SortKeysLess(keys, EntryKeys(*slot.Entry));
    }
    // The list position of an entry found by its kept keys; -1 when the order
    // or its keys are not known.
    int SortedPositionOf(const TDicomDataset* dataset) const;
    // Where keys go among the entries (all in SortedOrder): after their equals.
    size_t UpperBoundOfEntries(const TSortKeys& keys) const {
        const TSortPrefix prefix = SortPrefixOf(keys);
        return Datasets.PartitionPoint(
            [&](const TSortPrefix& front) -> std::optional<bool> {
                if (const int c = ComparePrefixes(prefix, front)) return c < 0;
                return std::nullopt;
            },
            [&](TDatasetEntries::TSlot& slot) { return GoesBefore(keys, prefix, slot); });
    }
    void ForgetOrder() {
        OrderKnown = false;
        KeyCache.Clear();
        Datasets.ForgetKeys();
    }

    bool OrderKnown = false;
    TDatasetSortOrder SortedOrder = soInstanceNumber;
    size_t SortedCount = 0;
    int UidLessCount = 0;
    mutable TSortKeyCache KeyCache;
    // CountInSeries's answers: counted in one walk, then kept up by the adds; every
    // other change of the list (which walks it for its series heads) counts again.
    void CountAdded(TDicomDataset& dataset);
    mutable std::unordered_map<std::string, int> SeriesSizes;
    mutable bool SeriesSizesKnown = false;
};

// Thumbnail layout: the size a rendered picture is first brought to (the
// larger side at most 1024), and where it goes in the target rectangle.
void ThumbnailSourceSize(int width, int height, int& newWidth, int& newHeight);
TRect ThumbnailPlacement(int width, int height, const TRect& rect);

} // namespace vistrel
