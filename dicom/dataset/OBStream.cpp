/*
 * Holds a binary value in memory. Write and a non-zero SetSize run the base class's operation
 * inside Grow, which turns an out-of-memory failure into one whose text names the wanted capacity
 * and the current size. RealCapacity sets the step of the allocations.
 */
#include "dicom/dataset/OBStream.h"

#include <cstring>
#include <limits>

#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::unique_ptr<TOBStream> TOBStream::CreateOnBuffer(std::unique_ptr<uint8_t[]> block, int64_t size) {
    auto stream = std::make_unique<TOBStream>();
    if (block && size > 0) {
        stream->SetSize(size);
        std::memcpy(stream->Memory(), block.get(), static_cast<size_t>(size));
    }
    return stream;
}

int64_t TOBStream::RealCapacity(int64_t newCapacity) const {
    // A request for 33 gives 64, and 64 stays 64; the upper bound keeps the added 31 from
    // overflowing.
    if (newCapacity > 0 && newCapacity != Size() &&
        newCapacity <= std::numeric_limits<int64_t>::max() - 31)
        newCapacity = (newCapacity + 31) & ~int64_t{31};
    return newCapacity;
}

template <typename F> auto TOBStream::Grow(int64_t newEnd, F&& operation) {
    try {
        return operation();
    } catch (const EOutOfMemory&) {
        throw EOutOfMemory(Format("TOBStream--New Size=%d,Old Size=%d.", {RealCapacity(newEnd), Size()}));
    }
}

int64_t TOBStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t position = GetPosition();
    // Compared by subtraction, since position + count could itself overflow.
    if (count > std::numeric_limits<int64_t>::max() - position)
        throw EOutOfMemory(Format("TOBStream--New Size=%d,Old Size=%d.", {std::numeric_limits<int64_t>::max(), Size()}));
    return Grow(position + count, [&] { return TMemoryStream::Write(buffer, count); });
}

void TOBStream::SetSize(int64_t newSize) {
    if (newSize == 0) {
        Clear();  // a capacity of 0 frees the memory
        return;
    }
    Grow(newSize, [&] { TMemoryStream::SetSize(newSize); });
}

} // namespace vistrel
