#include "dicom/dataset/DCM_DatasetEntries.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "dicom/dataset/DCM_Dataset.h"

namespace vistrel {

namespace {

// A block that grows beyond this is split in two: an insert moves at most this
// many slots (an entry and its sort-key prefix, 48 bytes each).
constexpr size_t kMaxBlock = 192;

// vector::insert moves the entries after index one at a time; a unique_ptr with
// the default deleter is one pointer that can be relocated bytewise (as Qt's
// containers relocate such types), so the entries move as one block.
void InsertRelocating(std::vector<TDatasetEntries::TSlot>& list, size_t index, TDatasetEntries::TEntry entry,
                      const TSortPrefix& prefix) {
    using TSlot = TDatasetEntries::TSlot;
    static_assert(sizeof(TDatasetEntries::TEntry) == sizeof(TDicomDataset*));
    static_assert(std::is_trivially_copyable_v<TSortPrefix>);
    list.emplace_back();  // a null: nothing to destroy where the block lands
    TSlot* at = list.data() + index;
    std::memmove(static_cast<void*>(at + 1), static_cast<const void*>(at), (list.size() - 1 - index) * sizeof(TSlot));
    // the slot at index was relocated one place on: a new one takes its bytes
    new (at) TSlot{std::move(entry), prefix};
}

} // namespace

size_t TDatasetEntries::BlockOf(size_t index) const {
    if (Hint < Blocks.size() && index >= Starts[Hint]) {
        if (index < Starts[Hint] + Blocks[Hint].size()) return Hint;
        if (Hint + 1 < Blocks.size() && index < Starts[Hint + 1] + Blocks[Hint + 1].size()) return ++Hint;
    } else if (Hint > 0 && Hint < Blocks.size() && index >= Starts[Hint - 1]) {
        return --Hint;
    }
    Hint = size_t(std::upper_bound(Starts.begin(), Starts.end(), index) - Starts.begin()) - 1;
    return Hint;
}

TDatasetEntries::TSlot& TDatasetEntries::Slot(size_t index) const {
    const size_t b = BlockOf(index);
    return Blocks[b][index - Starts[b]];
}

void TDatasetEntries::ForgetKeys() {
    for (auto& block : Blocks)
        for (TSlot& slot : block) slot.Prefix.Known = false;
    for (TSortPrefix& front : Fronts) front.Known = false;
}

void TDatasetEntries::push_back(TEntry entry) { PushBack(std::move(entry), {}); }

void TDatasetEntries::PushBack(TEntry entry, const TSortPrefix& prefix) {
    if (Blocks.empty() || Blocks.back().size() >= kMaxBlock) {
        Blocks.emplace_back();
        Blocks.back().reserve(kMaxBlock + 1);
        Starts.push_back(Count);
        Fronts.push_back(prefix);
    }
    Blocks.back().push_back(TSlot{std::move(entry), prefix});
    ++Count;
}

void TDatasetEntries::insert(size_t index, TEntry entry, const TSortPrefix& prefix) {
    if (index >= Count) return PushBack(std::move(entry), prefix);
    const size_t b = BlockOf(index);
    InsertRelocating(Blocks[b], index - Starts[b], std::move(entry), prefix);
    if (index == Starts[b]) Fronts[b] = prefix;
    ++Count;
    for (size_t k = b + 1; k < Starts.size(); ++k) ++Starts[k];
    if (Blocks[b].size() <= kMaxBlock) return;
    std::vector<TSlot>& full = Blocks[b];
    const size_t half = full.size() / 2;
    std::vector<TSlot> tail;
    tail.reserve(kMaxBlock + 1);
    tail.insert(tail.end(), std::make_move_iterator(full.begin() + std::ptrdiff_t(half)),
                std::make_move_iterator(full.end()));
    full.resize(half);
    Starts.insert(Starts.begin() + std::ptrdiff_t(b + 1), Starts[b] + half);
    Fronts.insert(Fronts.begin() + std::ptrdiff_t(b + 1), tail.front().Prefix);
    Blocks.insert(Blocks.begin() + std::ptrdiff_t(b + 1), std::move(tail));
}

TDatasetEntries::TEntry TDatasetEntries::take(size_t index) {
    const size_t b = BlockOf(index);
    std::vector<TSlot>& block = Blocks[b];
    TEntry taken = std::move(block[index - Starts[b]].Entry);
    block.erase(block.begin() + std::ptrdiff_t(index - Starts[b]));
    --Count;
    for (size_t k = b + 1; k < Starts.size(); ++k) --Starts[k];
    if (block.empty()) {
        Blocks.erase(Blocks.begin() + std::ptrdiff_t(b));
        Starts.erase(Starts.begin() + std::ptrdiff_t(b));
        Fronts.erase(Fronts.begin() + std::ptrdiff_t(b));
        Hint = 0;
    } else if (index == Starts[b]) {
        Fronts[b] = block.front().Prefix;
    }
    return taken;
}

std::vector<TDatasetEntries::TEntry> TDatasetEntries::TakeAll() {
    std::vector<TEntry> all;
    all.reserve(Count);
    for (auto& block : Blocks)
        for (TSlot& slot : block) all.push_back(std::move(slot.Entry));
    Blocks.clear();
    Starts.clear();
    Fronts.clear();
    Count = 0;
    Hint = 0;
    return all;
}

void TDatasetEntries::Assign(std::vector<TEntry> entries) {
    Blocks.clear();
    Starts.clear();
    Fronts.clear();
    Count = 0;
    Hint = 0;
    // half full, so that the inserts that follow a sort seldom split
    for (size_t i = 0; i < entries.size(); i += kMaxBlock / 2) {
        const size_t end = std::min(entries.size(), i + kMaxBlock / 2);
        Blocks.emplace_back();
        Blocks.back().reserve(kMaxBlock + 1);
        for (size_t j = i; j < end; ++j) Blocks.back().push_back(TSlot{std::move(entries[j]), {}});
        Starts.push_back(i);
        Fronts.emplace_back();
    }
    Count = entries.size();
}

} // namespace vistrel
