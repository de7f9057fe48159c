/*
 * Owns an ordered list of data sets and keeps what is derived from it in step: the series heads
 * (the first data set of each run of one series), the count per series, the kept sort keys and the
 * localizers that reference lines are drawn on. A change to the list ends in a patch or a rebuild
 * of the heads, which then tells the observers. The patch needs a list known to be sorted, or a
 * plain append; otherwise the whole list is walked. With SelectedOnly set, visible indexes count
 * key images alone and differ from list positions, so methods convert between the two.
 */
#include "dicom/dataset/DCM_Datasets.h"

#include <algorithm>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ImageRender.h"
#include "dicom/dataset/DCM_Selection.h"
#include "dicom/dataset/DCM_Waveform.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// A null data set, or one without attributes, counts as having an empty UID, so callers can
// compare without checking first.
std::string SeriesUIDOf(TDicomDataset* dataset) {
    return dataset && dataset->Attributes ? dataset->Attributes->GetString(0x0020, 0x000E) : std::string();
}

std::string ListIndexError(int index) { return Format("List index out of bounds (%d)", {index}); }

} // namespace

TDicomDatasets::TDicomDatasets() {
    // the list asks every data set for its image; the makers must be there
    if (!DicomObjectFactory().CreateImage) RegisterDicomImageMaker();
    if (!DicomObjectFactory().CreateWaveForm) RegisterDicomWaveFormMaker();
}

TDicomDatasets::~TDicomDatasets() {
    // The observers are told while the entries still exist, from a copy of the list because one
    // may remove itself during the call.
    for (TDicomDatasetsObserver* o : std::vector<TDicomDatasetsObserver*>(Observers)) o->DatasetsDestroying(*this);
    // If freeing an entry fails, FreeAll rebuilds the series heads, which notifies observers; with
    // the list emptied here that reaches nobody during destruction.
    Observers.clear();
    try {
        FreeAll(false);
    } catch (const Exception&) {
        // a destructor cannot report it
    }
}

// Position in the whole list, whatever SelectedOnly says. Only the pointer is compared, so a data
// set that is not in the list gives -1 without being looked into.
int TDicomDatasets::PositionOf(const TDicomDataset* dataset) const {
    for (size_t i = 0; i < Datasets.size(); ++i)
        if (Datasets[i].get() == dataset) return static_cast<int>(i);
    return -1;
}

TDicomDataset* TDicomDatasets::ListItem(int index) const {
    if (index < 0 || index >= ListCount()) throw EListError(ListIndexError(index));
    return Datasets[size_t(index)].get();
}

// With SelectedOnly set this walks the list and tests each image on every call, so loops take the
// count once beforehand.
int TDicomDatasets::GetCount() {
    if (!SelectedOnly) return ListCount();
    int n = 0;
    for (size_t i = 0; i < Datasets.size(); ++i) n += IsKeyImage(Datasets[i]->Attributes.get()) ? 1 : 0;
    return n;
}

// With SelectedOnly set, index counts key images: if they stand at list positions 2 and 5, index 1
// gives the entry at 5. This is a walk from the start for each call.
TDicomDataset* TDicomDatasets::GetItem(int index) {
    if (!SelectedOnly) return ListItem(index);
    if (index >= 0) {
        int n = 0;
        for (size_t i = 0; i < Datasets.size(); ++i)
            if (IsKeyImage(Datasets[i]->Attributes.get()) && n++ == index) return Datasets[i].get();
    }
    // Reached with a negative index or one past the last key image: the first entry of the whole
    // list stands in, and an empty list raises EListError.
    return ListItem(0);
}

int TDicomDatasets::IndexOf(const TDicomDataset* dataset) {
    if (!dataset) return -1;
    // panes and strips ask after every hand-over: in a sorted list the keys find it
    if (!SelectedOnly && GetCount() == ListCount()) {
        const int at = SortedPositionOf(dataset);
        if (at >= 0 && GetItem(at) == dataset) return at;
    }
    // The keys gave no answer (list not sorted, keys not kept, or a filtered view), so the visible
    // entries are compared one by one.
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (GetItem(i) == dataset) return i;
    return -1;
}

// The index counts selected images among the visible data sets; nullptr when there are fewer. n
// goes up only on a match, because && stops before n++ otherwise.
TDicomAttributes* TDicomDatasets::GetSelected(int index) {
    const int count = GetCount();
    int n = 0;
    for (int j = 0; j < count; ++j) {
        TDicomAttributes* a = GetItem(j)->Attributes.get();
        if (a && a->GetImageIsSelected0() && n++ == index) return a;
    }
    return nullptr;
}

TDicomAttributes* TDicomDatasets::GetKeyImage(int index) {
    const int count = GetCount();
    int n = 0;
    for (int j = 0; j < count; ++j) {
        TDicomAttributes* a = GetItem(j)->Attributes.get();
        if (IsKeyImage(a) && n++ == index) return a;
    }
    return nullptr;
}

int TDicomDatasets::GetKeyImageCount() {
    const int count = GetCount();
    int n = 0;
    for (int j = 0; j < count; ++j) n += IsKeyImage(GetItem(j)->Attributes.get()) ? 1 : 0;
    return n;
}

int TDicomDatasets::GetSelectedCount() {
    const int count = GetCount();
    int n = 0;
    for (int j = 0; j < count; ++j) {
        TDicomAttributes* a = GetItem(j)->Attributes.get();
        n += a && a->GetImageIsSelected0() ? 1 : 0;
    }
    return n;
}

// Takes ownership and appends. A null is refused with false; otherwise the result is what
// ReadSelectionFlags reports, or false without attributes.
bool TDicomDatasets::Add(std::unique_ptr<TDicomDataset> dataset) {
    if (!dataset) return false;
    TDicomDataset* d = dataset.get();
    d->SetLabelMode(LabelMode);
    // SortedCount is left alone on purpose: being one short of the list size tells SortBy that
    // just the last entry is out of place, which it can then insert instead of sorting everything.
    Datasets.push_back(std::move(dataset));
    d->ListIndex = ListCount() - 1;
    CountAdded(*d);
    // The entry is in the list and counted by now, because this step notifies observers, who may
    // ask for indexes and series sizes.
    SeriesHeadsAfterAppend(d);
    UpdateModality();
    if (AutoShowReffrenceLine) AddReferenceLine(d, GetCount(), true);
    Fire(OnAddDataset, this, d);
    return d->Attributes ? d->Attributes->ReadSelectionFlags() : false;
}

// Here index is a position in the whole list, 0 to ListCount(), not a visible index as in Delete
// and Move. SortedInsertIndex yields a position that keeps a sorted list sorted.
void TDicomDatasets::Insert(int index, std::unique_ptr<TDicomDataset> dataset) {
    if (!dataset) return;
    if (index < 0 || index > ListCount()) throw EListError(ListIndexError(index));
    TDicomDataset* d = dataset.get();
    d->SetLabelMode(LabelMode);
    TSortKeys keys;
    // The keys are read before the list is touched, so a failure to read them leaves the list
    // unchanged.
    if (OrderKnown) keys = KeyCache.Read(*d, SortedOrder);
    const bool keepsOrder = InsertKeepsOrder(index, keys);
    if (keepsOrder) {
        // the series heads look at the data sets on either side once it is in: in a
        // long list those are far apart in memory, so they are fetched while it moves
        if (index > 0) __builtin_prefetch(&Datasets[size_t(index) - 1]->Attributes);
        if (index < ListCount()) __builtin_prefetch(&Datasets[size_t(index)]->Attributes);
    }
    // The prefix is stored only when the place fits the known order; otherwise the slot starts
    // with one that is not Known.
    Datasets.insert(size_t(index), std::move(dataset), keepsOrder ? SortPrefixOf(keys) : TSortPrefix{});
    d->ListIndex = index;
    CountAdded(*d);
    if (keepsOrder) {
        // Raised together with the list size: the short cuts by key apply only while the two are
        // equal.
        ++SortedCount;
        SeriesHeadsAfterInsert(size_t(index), d, KeyCache.Keep(*d, std::move(keys)));
    } else {
        ForgetOrder();
        BuildSeriesList();
    }
    UpdateModality();
    if (AutoShowReffrenceLine) AddReferenceLine(d, index, true);
    Fire(OnAddDataset, this, d);
}

void TDicomDatasets::Forget(TDicomDataset* dataset) {
    // Localizers holds bare pointers into the data sets, so they must go before the owner is
    // freed. All matches are erased, since the same attributes can have been added more than once.
    if (dataset && dataset->Attributes)
        Localizers.erase(std::remove(Localizers.begin(), Localizers.end(), dataset->Attributes.get()),
                         Localizers.end());
}

// Hands ownership back to the caller; nullptr when the data set is not in the list. Everything
// derived from the list is rebuilt before the return.
std::unique_ptr<TDicomDataset> TDicomDatasets::Remove(TDicomDataset* dataset) {
    const int at = PositionOf(dataset);
    if (at < 0) return nullptr;
    std::unique_ptr<TDicomDataset> taken = Datasets.take(size_t(at));
    ForgetOrder();
    Forget(taken.get());
    DatasetTakenOut(*taken);
    const TOwnEntriesWalk own(*this);
    BuildSeriesList();
    UpdateModality();
    return taken;
}

void TDicomDatasets::Delete(int index) {
    // the visible data set index, wherever it lies in the list
    const int at = PositionOf(GetItem(index));
    std::unique_ptr<TDicomDataset> taken = Datasets.take(size_t(at));
    ForgetOrder();
    Forget(taken.get());
    DatasetTakenOut(*taken);
    const TOwnEntriesWalk own(*this);
    BuildSeriesList();
    // Freed last: the rebuilt heads and the observers have let go of it by now, and observers
    // notified during the rebuild could still hold its pointer.
    taken.reset();
}

// Places the data set directly before the one now at visible position index, or at the end of the
// whole list when index equals the visible count. Moving A to 2 in A B C D gives B A C D, as C is
// the one it goes before.
void TDicomDatasets::Move(TDicomDataset* dataset, int index) {
    const int from = PositionOf(dataset);
    if (from < 0) return;
    const int count = GetCount();
    if (index < 0 || index > count) throw EListError(ListIndexError(index));
    TDicomDataset* before = index < count ? GetItem(index) : nullptr;
    if (before == dataset) return;
    std::unique_ptr<TDicomDataset> taken = Datasets.take(size_t(from));
    // Looked up again after the take, because entries behind the old place have moved up by one:
    // in the example C is now at 1, not 2.
    const int to = before ? PositionOf(before) : ListCount();
    Datasets.insert(size_t(to), std::move(taken));
    ForgetOrder();
    BuildSeriesList();
    Fire(OnDatasetChange, this);
}

// An already empty list returns at once, without events even when raiseEvents is set.
void TDicomDatasets::FreeAll(bool raiseEvents) {
    if (Datasets.empty()) return;
    ForgetOrder();
    SeriesSizesKnown = false;
    Localizers.clear();
    // Heads and localizers point into the data sets, so both are emptied before the first one is
    // freed.
    SeriesHeads.clear();
    for (int i = ListCount() - 1; i >= 0; --i) {
        // out of the list before it is freed
        std::unique_ptr<TDicomDataset> taken = Datasets.take(size_t(i));
        try {
            taken.reset();
        } catch (const Exception& e) {
            // The failing entry has left the list, but those before it remain, so their heads are
            // rebuilt before the error goes on with the entry's position in its text.
            BuildSeriesList();
            throw EListError("Image:" + IntToStr(i) + ":" + e.Message);
        }
    }
    // Cleared so that the next single data set is compared with an empty text and its modality is
    // announced, even if it is the same as before.
    Modality.clear();
    if (raiseEvents) {
        UpdateModality();
        NotifyChanged();
    }
}

void TDicomDatasets::Clear() { FreeAll(true); }

// The hooks are in place before loading starts, so attributes read during the load are already
// relayed. They hold a bare pointer to this list and must not be called once it is gone.
std::unique_ptr<TDicomDataset> TDicomDatasets::NewRelayingDataset() {
    auto d = std::make_unique<TDicomDataset>();
    d->OnReadAttribute = [this](TObject* sender, TDicomAttribute* attribute, int64_t position) {
        RelayReadAttribute(sender, attribute, position);
    };
    d->SetLoadFrameHook([this](TObject* sender) { DoLoadFrame(sender); });
    d->SetLoadFrameFinishHook([this](TObject* sender) { DoLoadFrameFinish(sender); });
    return d;
}

TDicomDataset* TDicomDatasets::AddFromFile(const std::string& fileName, bool keepStream, bool threaded) {
    std::unique_ptr<TDicomDataset> d = NewRelayingDataset();
    // An exception from the load leaves through here with d still unowned by the list, so the data
    // set is freed, including what a truncated file had delivered, and the list is unchanged.
    d->LoadFromFile(fileName, keepStream, threaded);
    TDicomDataset* added = d.get();
    Add(std::move(d));
    return added;
}

TDicomDataset* TDicomDatasets::AddFromStream(TStream& stream, bool keepStream) {
    std::unique_ptr<TDicomDataset> d = NewRelayingDataset();
    if (!d->LoadFromStream(stream, keepStream, false)) return nullptr;
    TDicomDataset* added = d.get();
    Add(std::move(d));
    return added;
}

// The flag goes to the images of the whole list, hidden ones too, and SelectedOnly changes before
// the rebuild so that the heads follow the new view.
void TDicomDatasets::SetSelectedOnly(bool value) {
    for (size_t i = 0; i < Datasets.size(); ++i)
        if (TDicomImage* image = ImageOf(Datasets[i]->Attributes.get())) image->SelectedFramesOnly = value;
    SelectedOnly = value;
    BuildSeriesList();
}

// A data set becomes a head when its series UID differs from the last UID seen, so A A B A gives
// heads at 0, 2 and 3. Those without attributes are passed over.
void TDicomDatasets::BuildSeriesList() {
    // counted again with the next walk: a walk of the list is paid here anyway
    SeriesSizesKnown = false;
    SeriesHeads.clear();
    UidLessCount = 0;
    std::string uid;
    int number = 0;
    const int count = WalkCount();
    for (int i = 0; i < count; ++i) {
        TDicomDataset* d = WalkItem(i);
        if (!d->Attributes) continue;
        std::string series = d->Attributes->GetString(0x0020, 0x000E);
        if (!series.empty()) {
            if (series == uid) continue;
            uid = std::move(series);
        } else {
            // Without a UID the series number is compared instead, against its own last value; the
            // last UID stays as it was. A nonzero UidLessCount later forces full walks, because
            // the patches compare UIDs alone.
            ++UidLessCount;
            const int n = d->Attributes->GetInteger(0x0020, 0x0011);
            if (n == number) continue;
            number = n;
        }
        SeriesHeads.push_back(d);
    }
    // every change of content or order ends here
    NotifyChanged();
}

// Patching compares neighbours in the whole list by UID, so it needs an unfiltered view, no entry
// without a UID so far, and a UID on the new entry, which UidLessCount does not include yet.
bool TDicomDatasets::CanPatchSeriesHeads(const std::string& seriesUID) const {
    return !SelectedOnly && UidLessCount == 0 && !seriesUID.empty();
}

// Entries without attributes are skipped, as BuildSeriesList skips them. An empty result means
// there is none before, and differs from the nonempty UID of a new entry, which thus becomes a
// head.
std::string TDicomDatasets::SeriesUIDBefore(size_t position) const {
    for (size_t i = std::min(position, Datasets.size()); i-- > 0;)
        if (Datasets[i]->Attributes) return SeriesUIDOf(Datasets[i].get());
    return {};
}

void TDicomDatasets::SeriesHeadsAfterAppend(TDicomDataset* dataset) {
    const std::string uid = SeriesUIDOf(dataset);
    if (!dataset->Attributes || !CanPatchSeriesHeads(uid)) return BuildSeriesList();
    if (uid != SeriesUIDBefore(Datasets.size() - 1)) SeriesHeads.push_back(dataset);
    NotifyChanged();
}

// The last entry, appended after a sort, goes where the stable sort would put
// it.
void TDicomDatasets::InsertLastInOrder(TDatasetSortOrder order) {
    const size_t last = Datasets.size() - 1;
    TDicomDataset* x = Datasets[last].get();
    // read before it moves: a failure leaves it where it is; searched among the
    // others, it is taken out and put back
    const TSortKeys& keys = KeyCache.Keep(*x, KeyCache.Read(*x, order));
    std::unique_ptr<TDicomDataset> taken = Datasets.take(last);
    size_t p = last;
    try {
        p = UpperBoundOfEntries(keys);
    } catch (...) {
        // the keys of another entry could not be read: it stays last, unsorted
        Datasets.push_back(std::move(taken));
        ForgetOrder();
        throw;
    }
    Datasets.insert(p, std::move(taken), SortPrefixOf(keys));
    // It already stood in the right place, so the heads made when it was appended still hold.
    if (p == last) return SelectedOnly ? BuildSeriesList() : NotifyChanged();
    // The append may have made x the last head. It is taken off first, because
    // SeriesHeadsAfterInsert expects heads that do not know x yet.
    if (!SeriesHeads.empty() && SeriesHeads.back() == x) SeriesHeads.pop_back();
    SeriesHeadsAfterInsert(p, x, keys);
}

// In a sorted list the two neighbours decide. The place must be behind all equals, as in a stable
// sort: with keys 10, 20, 20, 30 a new 20 fits at 3, but not at 1 or 2, where it would stand
// before an equal.
bool TDicomDatasets::InsertKeepsOrder(int index, const TSortKeys& keys) const {
    if (!OrderKnown || SortedCount != Datasets.size()) return false;
    const size_t at = size_t(index);
    const TSortPrefix prefix = SortPrefixOf(keys);
    if (at > 0 && GoesBefore(keys, prefix, Datasets.SlotAt(at - 1))) return false;
    return at == Datasets.size() || GoesBefore(keys, prefix, Datasets.SlotAt(at));
}

// Binary search by the kept keys, then a step through equal keys until the pointer matches: with
// 10, 20, 20, 30 and the data set at 2, the search lands on 1 and the walk finds 2. A -1 makes
// IndexOf scan instead.
int TDicomDatasets::SortedPositionOf(const TDicomDataset* dataset) const {
    // kept keys: it is in the list (they go when any data set leaves it)
    const TSortKeys* keys = OrderKnown && SortedCount == Datasets.size() ? KeyCache.Find(dataset) : nullptr;
    if (!keys) return -1;
    const TSortPrefix prefix = SortPrefixOf(*keys);
    // the first entry it does not go after, then along its equals
    size_t at = Datasets.PartitionPoint(
        [&](const TSortPrefix& front) -> std::optional<bool> {
            // Zero means the prefixes cannot tell the two apart, not that the keys are equal, so
            // the question passes to the full keys.
            if (const int c = ComparePrefixes(front, prefix)) return c > 0;
            return std::nullopt;
        },
        [&](TDatasetEntries::TSlot& slot) {
            if (const int c = ComparePrefixes(EntryPrefix(slot), prefix)) return c > 0;
            return !SortKeysLess(EntryKeys(*slot.Entry), *keys);
        });
    for (; at < Datasets.size(); ++at) {
        TDatasetEntries::TSlot& slot = Datasets.SlotAt(at);
        if (slot.Entry.get() == dataset) return static_cast<int>(at);
        if (GoesBefore(*keys, prefix, slot)) break;
    }
    return -1;
}

// The place behind all entries that do not sort after the data set. When the list is not known to
// be in this order, keys are read afresh at each probe, and the result has meaning only if the
// entries do stand in that order.
int TDicomDatasets::SortedInsertIndex(TDicomDataset& dataset, TDatasetSortOrder order) const {
    order = NormalizeSortOrder(order);
    if (!OrderKnown || order != SortedOrder)
        return static_cast<int>(UpperBoundOfKeys(Datasets.size(), SortKeysOf(dataset, order),
                                                 [&](size_t i) { return SortKeysOf(*Datasets[i], order); }));
    return static_cast<int>(UpperBoundOfEntries(KeyCache.Read(dataset, order)));
}

// x (with these keys) now stands at p of a sorted list, after its equals and
// before anything greater: only its own head and that of the entry after it can
// change.
void TDicomDatasets::SeriesHeadsAfterInsert(size_t p, TDicomDataset* x, const TSortKeys& keys) {
    if (!x->Attributes || !CanPatchSeriesHeads(keys.SeriesInstanceUID)) return BuildSeriesList();
    size_t nextAt = p + 1;
    while (nextAt < Datasets.size() && !Datasets[nextAt]->Attributes) ++nextAt;
    TDicomDataset* next = nextAt < Datasets.size() ? Datasets[nextAt].get() : nullptr;
    size_t previousAt = p;
    while (previousAt > 0 && !Datasets[previousAt - 1]->Attributes) --previousAt;
    // the series UIDs as the keys hold them; a neighbour whose prefix has x's tag
    // (the prefixes were just compared) is in x's series, and x's keys stand for its own
    const auto keysOf = [&](size_t index) -> const TSortKeys* {
        TDatasetEntries::TSlot& slot = Datasets.SlotAt(index);
        if (keys.SeriesTag && EntryPrefix(slot).SeriesTag == keys.SeriesTag) return &keys;
        return &EntryKeys(*slot.Entry);
    };
    const TSortKeys none;  // before the first entry: no UID
    const TSortKeys* before = previousAt > 0 ? keysOf(previousAt - 1) : &none;
    const TSortKeys* after = next ? keysOf(nextAt) : nullptr;
    // Before x came, next followed the entry now in front of x; comparing with that one tells
    // whether it was a head, and comparing with x whether it still is.
    const bool nextWasHead = after && !SameSeriesInstanceUID(*after, *before);
    const bool nextIsHead = after && !SameSeriesInstanceUID(*after, keys);
    // the heads before x: those it does not precede
    const size_t at =
        UpperBoundOfKeys(SeriesHeads.size(), keys, [&](size_t i) -> const TSortKeys& { return EntryKeys(*SeriesHeads[i]); });
    // heads not where the order says: walk the list instead
    if (nextWasHead && (at >= SeriesHeads.size() || SeriesHeads[at] != next)) return BuildSeriesList();
    // Example: heads A0 and B0, and x of series B lands just before B0. Then at is 1, B0 stops
    // being a head and x takes its place.
    if (nextWasHead && !nextIsHead) SeriesHeads.erase(SeriesHeads.begin() + std::ptrdiff_t(at));
    // When x splits a run, next starts a new one. It is inserted before x is, at the same index,
    // so x ends up in front: A0 becomes A0, x, A1.
    if (!nextWasHead && nextIsHead) SeriesHeads.insert(SeriesHeads.begin() + std::ptrdiff_t(at), next);
    if (!SameSeriesInstanceUID(keys, *before)) SeriesHeads.insert(SeriesHeads.begin() + std::ptrdiff_t(at), x);
    NotifyChanged();
}

TDicomDataset* TDicomDatasets::GetSeriesHead(int index) const {
    return index >= 0 && index < GetSeriesCount() ? SeriesHeads[size_t(index)] : nullptr;
}

// Index is a data set's position in the whole list, not the number of a series; the result counts
// its whole series, hidden entries included, and is 0 when out of range.
int TDicomDatasets::GetSeriesSize(int index) const {
    if (index < 0 || index >= ListCount()) return 0;
    return CountInSeries(Datasets[size_t(index)].get());
}

// When a series is split into several runs, the first of its heads answers.
int TDicomDatasets::SeriesIndexOf(TDicomDataset* dataset) const {
    const std::string uid = SeriesUIDOf(dataset);
    for (size_t i = 0; i < SeriesHeads.size(); ++i)
        if (SeriesUIDOf(SeriesHeads[i]) == uid) return static_cast<int>(i);
    return -1;
}

int TDicomDatasets::SeriesHeadIndexOf(TDicomDataset* dataset) {
    const int i = SeriesIndexOf(dataset);
    return i < 0 ? -1 : IndexOf(SeriesHeads[size_t(i)]);
}

// Searched in the whole list, then turned into a visible index by IndexOf.
int TDicomDatasets::FirstIndexOfSeries(const std::string& seriesUID) {
    for (size_t i = 0; i < Datasets.size(); ++i)
        if (SeriesUIDOf(Datasets[i].get()) == seriesUID) return IndexOf(Datasets[i].get());
    return -1;
}

int TDicomDatasets::LastIndexOfSeries(const std::string& seriesUID) {
    for (size_t i = Datasets.size(); i-- > 0;)
        if (SeriesUIDOf(Datasets[i].get()) == seriesUID) return IndexOf(Datasets[i].get());
    return -1;
}

void TDicomDatasets::CountAdded(TDicomDataset& dataset) {
    // Unknown counts need no upkeep: the next CountInSeries makes them all.
    if (SeriesSizesKnown) ++SeriesSizes[SeriesUIDOf(&dataset)];
}

int TDicomDatasets::CountInSeries(TDicomDataset* dataset) const {
    if (Datasets.empty()) return 0;
    // grids and strips ask for every series they show after each hand-over
    if (!SeriesSizesKnown) {
        SeriesSizes.clear();
        // Data sets without a series UID share the entry under the empty string, whatever their
        // series numbers.
        for (size_t i = 0; i < Datasets.size(); ++i) ++SeriesSizes[SeriesUIDOf(Datasets[i].get())];
        SeriesSizesKnown = true;
    }
    const auto found = SeriesSizes.find(SeriesUIDOf(dataset));
    return found == SeriesSizes.end() ? 0 : found->second;
}

// The modality is that of the list while it holds a single data set; further ones do not change
// it. OnDatasetChange fires in either case.
void TDicomDatasets::UpdateModality() {
    if (WalkCount() == 1) {
        TDicomDataset* first = WalkItem(0);
        const std::string text = first->Attributes ? first->Attributes->GetString(0x0008, 0x0060) : std::string();
        if (text != Modality) {
            // Modality still holds the old text while the handler runs; the new one comes as the
            // argument.
            Fire(OnModilityChange, this, text);
            Modality = text;
        }
    }
    Fire(OnDatasetChange, this);
}

// Adding an observer twice has no effect. The pointer is not owned, so an observer must remove
// itself before it dies.
void TDicomDatasets::AddObserver(TDicomDatasetsObserver& observer) {
    if (std::find(Observers.begin(), Observers.end(), &observer) == Observers.end()) Observers.push_back(&observer);
}

void TDicomDatasets::RemoveObserver(TDicomDatasetsObserver& observer) {
    Observers.erase(std::remove(Observers.begin(), Observers.end(), &observer), Observers.end());
}

void TDicomDatasets::NotifyChanged() {
    // a copy: an observer may remove itself
    for (TDicomDatasetsObserver* o : std::vector<TDicomDatasetsObserver*>(Observers)) o->DatasetsChanged(*this);
}

void TDicomDatasets::UnloadAllFrames() {
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (TDicomImage* image = ImageOf(GetItem(i)->Attributes.get())) image->UnloadFrames();
}

void TDicomDatasets::SortBy(TDatasetSortOrder order) {
    order = NormalizeSortOrder(order);
    const TOwnEntriesWalk own(*this);
    const size_t count = Datasets.size();
    // at most the last entry came after the last sort in this order
    const bool sortedButLast = OrderKnown && SortedOrder == order && SortedCount + 1 >= count;
    // Saved because SortedCount is overwritten below, before the choice between the paths is made.
    const size_t sorted = SortedCount;
    OrderKnown = true;
    SortedOrder = order;
    SortedCount = count;
    if (sortedButLast && sorted < count) return InsertLastInOrder(order);
    // No entry moves, but observers are still told. A filtered view goes on to the full sort and
    // rebuild.
    if (sortedButLast && !SelectedOnly) return NotifyChanged();
    // the keys are read afresh, and kept
    std::vector<std::unique_ptr<TDicomDataset>> entries = Datasets.TakeAll();
    try {
        SortDatasets(entries, order, &KeyCache);
    } catch (...) {
        // the keys are read before any entry moves: the list is as it was
        Datasets.Assign(std::move(entries));
        ForgetOrder();
        throw;
    }
    Datasets.Assign(std::move(entries));
    BuildSeriesList();
}

void TDicomDatasets::AddLocalizer(TDicomAttributes* attributes) {
    if (attributes) Localizers.push_back(attributes);
}

// Strips the lines but keeps the localizers listed, so new lines can be drawn on them at once.
void TDicomDatasets::RemoveReferenceLines() {
    for (TDicomAttributes* a : Localizers)
        if (TDicomImage* image = ImageOf(a)) vistrel::RemoveReferenceLines(*image);
}

void TDicomDatasets::ClearReferenceLines() {
    // Must come before the clear, as the lines are found through the list.
    RemoveReferenceLines();
    Localizers.clear();
}

void TDicomDatasets::RebuildLocalizers() {
    Localizers.clear();
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        TDicomDataset* d = GetItem(i);
        if (IsLocalizerDataset(d)) Localizers.push_back(d->Attributes.get());
    }
    RemoveReferenceLines();
}

// Either collects a localizer or draws, on the localizer collected last, the line where this image
// cuts it. So the order of calls matters: an image handled before any localizer gets no line. The
// result is nullptr when nothing was drawn.
TDicomDrawObject* TDicomDatasets::AddReferenceLine(TDicomDataset* dataset, int, bool collectLocalizer) {
    if (!dataset || !ImageOf(dataset->Attributes.get())) return nullptr;
    TDicomAttributes* own = dataset->Attributes.get();
    if (collectLocalizer && IsLocalizerImage(own)) {
        Localizers.push_back(own);
        return nullptr;
    }
    // A localizer already in the list gets no line of its own on another one.
    if (Localizers.empty() || std::find(Localizers.begin(), Localizers.end(), own) != Localizers.end())
        return nullptr;
    TDicomAttributes* localizer = Localizers.back();
    TDicomImage* target = ImageOf(localizer);
    TReferenceLine line;
    if (!target || !CalcReferenceLine(*own, *localizer, line)) return nullptr;
    // Equal end points leave no line to draw.
    if (line.X1 == line.X2 && line.Y1 == line.Y2) return nullptr;
    return vistrel::AddReferenceLine(*target, line, own->GetString(0x0020, 0x0013), IndexOf(dataset));
}

void TDicomDatasets::ShowAllReferenceLines(bool clearFirst) {
    if (clearFirst) ClearReferenceLines();
    const int count = GetCount();
    // clearFirst doubles as the wish to collect: an emptied list must be filled again during this
    // walk, while a kept one must not receive the same localizers twice.
    for (int i = 0; i < count; ++i) AddReferenceLine(GetItem(i), i, clearFirst);
}

// Use clearFirst false to draw on localizers collected earlier; true empties the list, and then
// only images of this series can refill it.
void TDicomDatasets::ShowSeriesReferenceLines(TDicomAttributes* attributes, bool clearFirst) {
    if (clearFirst) ClearReferenceLines();
    if (!attributes) return;
    const std::string uid = attributes->GetString(0x0020, 0x000E);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (SeriesUIDOf(GetItem(i)) == uid) AddReferenceLine(GetItem(i), i, clearFirst);
}

// Draws the first and last image of each run of one series: for A A A B B the calls go to 0, 3, 2
// and 4.
void TDicomDatasets::ShowBoundaryReferenceLines(bool clearFirst) {
    if (clearFirst) ClearReferenceLines();
    const int count = GetCount();
    if (count == 0) return;
    AddReferenceLine(GetItem(0), 0, clearFirst);
    std::string previous = SeriesUIDOf(GetItem(0));
    for (int i = 1; i < count; ++i) {
        std::string uid = SeriesUIDOf(GetItem(i));
        if (uid != previous) {
            AddReferenceLine(GetItem(i), i, clearFirst);
            AddReferenceLine(GetItem(i - 1), i - 1, clearFirst);
        }
        previous = std::move(uid);
    }
    AddReferenceLine(GetItem(count - 1), count - 1, clearFirst);
}

void TDicomDatasets::ShowSeriesBoundaryReferenceLines(TDicomAttributes* attributes, bool clearFirst) {
    if (clearFirst) ClearReferenceLines();
    if (!attributes) return;
    const std::string target = attributes->GetString(0x0020, 0x000E);
    const int count = GetCount();
    std::string previous;
    for (int i = 0; i < count; ++i) {
        std::string uid = SeriesUIDOf(GetItem(i));
        if (uid != previous) {
            if (uid == target) AddReferenceLine(GetItem(i), i, clearFirst);
            // With an empty target, previous already equals it at the first entry; the test on i
            // keeps GetItem from being asked for -1.
            if (i > 0 && previous == target) AddReferenceLine(GetItem(i - 1), i - 1, clearFirst);
        }
        previous = std::move(uid);
    }
    // A run that reaches the end of the list has no following change of UID to close it.
    if (count > 0 && previous == target) AddReferenceLine(GetItem(count - 1), count - 1, clearFirst);
}

// Switching on affects data sets added later; switching off removes the lines and forgets the
// localizers.
void TDicomDatasets::SetAutoShowReffrenceLine(bool value) {
    AutoShowReffrenceLine = value;
    if (!value) ClearReferenceLines();
}

void TDicomDatasets::DoLoadFrame(TObject* sender) { Fire(OnLoadFrame, sender); }

void TDicomDatasets::DoLoadFrameFinish(TObject* sender) { Fire(OnLoadFrameFinish, sender); }

void TDicomDatasets::RelayReadAttribute(TObject*, TDicomAttribute* attribute, int64_t position) {
    // Handlers get this list as the sender, not the data set that was being read.
    Fire(OnReadAttribute, this, attribute, position);
}

void TDicomDatasets::DrawThumbnail(TCanvas& canvas, const TRect& rect, bool fromKeyImages, int index) {
    // A key image index out of range gives nullptr and draws nothing, while GetItem can raise
    // EListError.
    TDicomAttributes* a = fromKeyImages ? GetKeyImage(index) : GetItem(index)->Attributes.get();
    // only images are drawn; waveforms and the private kinds have no picture
    if (!a || !a->Find(0x7FE0, 0x0010)) return;
    TDicomImage* image = ImageOf(a);
    if (!image) return;
    TBitmap picture;
    if (RenderFramePixels(*image, picture) != TRenderStatus::Drawn || picture.Empty()) return;
    int w = 0, h = 0;
    ThumbnailSourceSize(picture.Width(), picture.Height(), w, h);
    if (w != picture.Width() || h != picture.Height()) {
        TBitmap smaller(w, h);
        smaller.Canvas().StretchDraw({0, 0, w, h}, picture);
        picture = smaller;
    }
    const TRect target = ThumbnailPlacement(picture.Width(), picture.Height(), rect);
    if (target.Width() <= 0 || target.Height() <= 0) return;
    canvas.StretchDraw(target, picture);
}

// Limits the longer side to 1024 and never enlarges: 4096 x 2048 becomes 1024 x 512. The other
// side is at least 1, as 3000 x 2 would otherwise truncate to a height of 0.
void ThumbnailSourceSize(int width, int height, int& newWidth, int& newHeight) {
    newWidth = width;
    newHeight = height;
    if (width <= 0 || height <= 0 || (width <= 1024 && height <= 1024)) return;
    if (width >= height) {
        newWidth = 1024;
        newHeight = std::max(1, TruncInt(1024.0 * height / width));
    } else {
        newHeight = 1024;
        newWidth = std::max(1, TruncInt(1024.0 * width / height));
    }
}

// Fits the picture into rect less 2 pixels at the right and bottom, keeping its proportions and
// centring it. In a rect of 102 x 102 at the origin, 200 x 100 gets a height of 50 and a top of
// 25, thus 0, 25, 100, 75.
TRect ThumbnailPlacement(int width, int height, const TRect& rect) {
    const TRect box{rect.Left, rect.Top, rect.Right - 2, rect.Bottom - 2};
    const double bw = double(box.Width()), bh = double(box.Height());
    // Also keeps the divisions below from a zero divisor; the caller draws nothing for an empty
    // result.
    if (width <= 0 || height <= 0 || bw <= 0 || bh <= 0) return {};
    const double r = double(height) / width;
    const double R = bh / bw;
    if (r < R) {
        const int h = TruncInt(r * bw);
        const int top = box.Top + (int(bh) - h) / 2;
        return {box.Left, top, box.Right, top + h};
    }
    if (r > R) {
        // The picture is taller than the box in proportion, so the height fills it: 100 x 200 in
        // the same rect gives a width of 50 and a left of 25.
        const int w = TruncInt(bh / r);
        const int left = box.Left + (int(bw) - w) / 2;
        return {left, box.Top, left + w, box.Bottom};
    }
    return box;
}

} // namespace vistrel
