#pragma once
// The owning entries of a data-set list, indexed like a vector but kept in
// blocks of a few hundred, so that an insert or an erase anywhere moves the
// entries of one block and the block starts after it, not the whole list.
#include <cstddef>
#include <memory>
#include <vector>

namespace vistrel {

class TDicomDataset;
struct TSortKeys;

class TDatasetEntries {
public:
    using TEntry = std::unique_ptr<TDicomDataset>;

    size_t size() const { return Count; }
    bool empty() const { return Count == 0; }
    // Index below size(). Walks in index order (either way) are O(1) a step.
    TEntry& operator[](size_t index) { return At(index); }
    const TEntry& operator[](size_t index) const { return At(index); }
    TEntry& back() { return Blocks.back().back().Entry; }
    // Beside each entry, the sort keys its list keeps for it (not owned; null
    // until set, and after an insert, a take or an Assign).
    const TSortKeys*& KeysAt(size_t index) const { return Slot(index).Keys; }
    void ForgetKeys();

    void push_back(TEntry entry);
    // Before entry index (0 .. size()).
    void insert(size_t index, TEntry entry);
    // Takes entry index out; those after it move one place back.
    TEntry take(size_t index);
    // Every entry in order, the list left empty; and back.
    std::vector<TEntry> TakeAll();
    void Assign(std::vector<TEntry> entries);

    struct TSlot {
        TEntry Entry;
        const TSortKeys* Keys = nullptr;
    };

private:
    TEntry& At(size_t index) const { return Slot(index).Entry; }
    TSlot& Slot(size_t index) const;
    size_t BlockOf(size_t index) const;

    // no block is empty; Starts[b] is the index of the first entry of block b
    mutable std::vector<std::vector<TSlot>> Blocks;
    std::vector<size_t> Starts;
    size_t Count = 0;
    // the block of the last look-up: walks in order stay there or step to the next
    mutable size_t Hint = 0;
};

} // namespace vistrel
