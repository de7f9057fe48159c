#pragma once
// String hash list: a bucket array whose buckets are unbalanced binary
// search trees keyed by the string.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Events.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

VISTREL_EXCEPTION(EHashList, Exception);

using THashFunc = std::int32_t (*)(std::string_view key);
using THashCompareFunc = int (*)(std::string_view a, std::string_view b);

// h := rotate-right(h, 6) + (h xor b) for each byte; result and 0x7FFFFFFF.
std::int32_t HashOfString(std::string_view key);
// Ordinal byte comparison: negative, zero or positive.
int CompareHashKeys(std::string_view a, std::string_view b);

struct THashNode {
    std::string Key;
    const void* Data = nullptr;
    std::unique_ptr<THashNode> Left;
    std::unique_ptr<THashNode> Right;
};

class THashList : public TObject {
public:
    // bucketCount must be positive (EHashList otherwise); null functions
    // stand for HashOfString and CompareHashKeys.
    explicit THashList(std::int32_t bucketCount, THashFunc hashFunc = nullptr,
                       THashCompareFunc compareFunc = nullptr);
    ~THashList() override;
    THashList(const THashList&) = delete;
    THashList& operator=(const THashList&) = delete;

    // Raises EHashList "Duplicate hash list entry: <key>" when present.
    void Add(std::string_view key, const void* data);
    // Data of the key's node, or nullptr.
    const void* Find(std::string_view key) const;
    void Clear();

    std::int32_t BucketCount() const { return static_cast<std::int32_t>(Buckets.size()); }
    std::int32_t Count() const { return NodeCount; }

protected:
    virtual std::unique_ptr<THashNode> NewNode();
    virtual void DisposeNode(std::unique_ptr<THashNode> node);

private:
    const std::unique_ptr<THashNode>* Place(std::string_view key) const;

    THashFunc HashFunc;
    THashCompareFunc CompareFunc;
    std::vector<std::unique_ptr<THashNode>> Buckets;
    std::int32_t NodeCount = 0;
};

} // namespace vistrel
