/*
 * Stores data pointers under string keys, spread over a fixed number of buckets, each the root of
 * an unbalanced binary tree. Place walks the tree for both Add and Find and returns the link where
 * the key's node hangs or would hang. The list owns its nodes but not the data they point to.
 */
#include "dicom/dictionary/DCM_Hash.h"

#include <utility>

namespace vistrel {

std::int32_t HashOfString(std::string_view key) {
    std::uint32_t h = 0;
    // Unsigned 32-bit arithmetic makes the overflow a defined wraparound. For "1." h goes 0, 49,
    // 0xC400001F, and the mask below turns that into 0x4400001F, so the result is non-negative.
    for (unsigned char b : key) h = (h << 26) + (h >> 6) + (h ^ b);
    return static_cast<std::int32_t>(h & 0x7FFFFFFFu);
}

int CompareHashKeys(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

THashList::THashList(std::int32_t bucketCount, THashFunc hashFunc, THashCompareFunc compareFunc)
    : HashFunc(hashFunc ? hashFunc : &HashOfString),
      CompareFunc(compareFunc ? compareFunc : &CompareHashKeys) {
    if (bucketCount <= 0) throw EHashList("Invalid hash list bucket count");
    Buckets.resize(static_cast<std::size_t>(bucketCount));
}

THashList::~THashList() { Clear(); }

const std::unique_ptr<THashNode>* THashList::Place(std::string_view key) const {
    auto hash = static_cast<std::uint32_t>(HashFunc(key));
    const std::unique_ptr<THashNode>* link = &Buckets[hash % Buckets.size()];
    while (*link) {
        int c = CompareFunc(key, (*link)->Key);
        if (c < 0) link = &(*link)->Left;
        else if (c > 0) link = &(*link)->Right;
        else break;
    }
    return link;
}

void THashList::Add(std::string_view key, const void* data) {
    // An empty link means the key is absent; the const_cast lets Add fill the link that the const
    // walk found.
    auto& link = const_cast<std::unique_ptr<THashNode>&>(*Place(key));
    if (link) throw EHashList("Duplicate hash list entry: " + std::string(key));
    link = NewNode();
    link->Key = std::string(key);
    link->Data = data;
    ++NodeCount;
}

const void* THashList::Find(std::string_view key) const {
    const auto& link = *Place(key);
    return link ? link->Data : nullptr;
}

void THashList::Clear() {
    // Iterative post-order walk: trees are never rebalanced and may be deep.
    for (auto& root : Buckets) {
        std::vector<std::unique_ptr<THashNode>> pending;
        if (root) pending.push_back(std::move(root));
        while (!pending.empty()) {
            std::unique_ptr<THashNode> node = std::move(pending.back());
            pending.pop_back();
            // Both children are moved out before the node is disposed, so its destruction does not
            // recurse down the tree.
            if (node->Left) pending.push_back(std::move(node->Left));
            if (node->Right) pending.push_back(std::move(node->Right));
            DisposeNode(std::move(node));
        }
    }
    NodeCount = 0;
}

std::unique_ptr<THashNode> THashList::NewNode() { return std::make_unique<THashNode>(); }

void THashList::DisposeNode(std::unique_ptr<THashNode> node) { node.reset(); }

} // namespace vistrel
