#pragma once
// The value of a binary element (OB, OW, UN): a memory stream whose capacity
// moves in steps of 32 bytes.
#include <cstdint>
#include <memory>

#include "platform/runtime/Streams.h"

namespace vistrel {

class TOBStream : public TMemoryStream {
public:
    TOBStream() = default;
    // A stream holding the caller's block; the block is freed here.
    static std::unique_ptr<TOBStream> CreateOnBuffer(std::unique_ptr<uint8_t[]> block, int64_t size);

    int64_t Write(const void* buffer, int64_t count) override;
    void SetSize(int64_t newSize) override;

protected:
    // A capacity other than the current size is rounded up to a multiple of 32.
    int64_t RealCapacity(int64_t newCapacity) const override;

private:
    // Runs a growing operation; out of memory raises
    // "TOBStream--New Size=%d,Old Size=%d.".
    template <typename F> auto Grow(int64_t newEnd, F&& operation);
};

} // namespace vistrel
