#pragma once
// The owning entries of a data-set list, indexed like a vector but kept in
// blocks of a few hundred, so that an insert or an erase anywhere moves the
// entries of one block and the block starts after it, not the whole list.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "dicom/dataset/DCM_SortOrder.h"

namespace vistrel {

class TDicomDataset;

class TDatasetEntries {
public:
    using TEntry = std::unique_ptr<TDicomDataset>;

    size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
    // Index below size(). Walks in index order (either way) are O(1) a step.
    TEntry& operator[](size_t index) { return At(index); }
    const TEntry& operator[](size_t index) const { return At(index); }
    TEntry& back() { return Blocks.back().back().Entry; }
    void ForgetKeys();

    void push_back(TEntry entry);
    // Before entry index (0 .. size()).
    void insert(size_t index, TEntry entry, const TSortPrefix& prefix = {});
    // Takes entry index out; those after it move one place back.
    TEntry take(size_t index);
    // Every entry in order, the list left empty; and back.
    std::vector<TEntry> TakeAll();
    void Assign(std::vector<TEntry> entries);

    // An entry and, beside it, the prefix of the sort keys its list keeps for it
    // (not Known until set, nor after an insert without one, an Assign or ForgetKeys).
    struct TSlot {
        TEntry Entry;
        TSortPrefix Prefix;
    };
    TSlot& SlotAt(size_t index) const { return Slot(index); }

    // The first index whose slot after(slot) holds, for slots in an order where
    // it holds from some index on: the blocks by their first slots, then the
    // slots of one block, so that the probes stay within one block's memory.
    // The blocks' first prefixes are kept side by side and asked first:
    // byPrefix(prefix) tells whether after holds for a slot with that prefix
    // (nullopt when only the slot can tell).
    template <typename TByPrefix, typename TAfter>
    size_t PartitionPoint(TByPrefix&& byPrefix, TAfter&& after) const {
        size_t lo = 0, hi = Blocks.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            std::optional<bool> holds;
            if (Fronts[mid].Known) holds = byPrefix(Fronts[mid]);
            if (!holds) {
                holds = after(Blocks[mid].front());
                Fronts[mid] = Blocks[mid].front().Prefix;  // the slot's prefix, if after took it
            }
            if (*holds) hi = mid;
            else lo = mid + 1;
        }
        if (lo == 0) return 0;
        std::vector<TSlot>& block = Blocks[lo - 1];
        size_t first = 1, last = block.size();  // its first slot is not after
        while (first < last) {
            const size_t mid = first + (last - first) / 2;
            if (after(block[mid])) last = mid;
            else first = mid + 1;
        }
        return Starts[lo - 1] + first;
    }

private:
    TEntry& At(size_t index) const { return Slot(index).Entry; }
    TSlot& Slot(size_t index) const;
    size_t BlockOf(size_t index) const;

    void PushBack(TEntry entry, const TSortPrefix& prefix);

    // no block is empty; Starts[b] is the index of the first entry of block b
    mutable std::vector<std::vector<TSlot>> Blocks;
    std::vector<size_t> Starts;
    // Fronts[b]: the prefix of Blocks[b]'s first slot, or one not Known (a prefix
    // set in the slot afterwards is copied here by the next search that needs it)
    mutable std::vector<TSortPrefix> Fronts;
    size_t Count = 0;
    // the block of the last look-up: walks in order stay there or step to the next
    mutable size_t Hint = 0;
};

} // namespace vistrel
