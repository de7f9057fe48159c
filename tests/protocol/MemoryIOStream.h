#pragma once
// A TDicomIOStream over memory for the PDU tests and the fuzzer: reads come from the
// bytes given, a read past them raises as a closed peer would; writes and flushes are
// recorded.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/protocol/DicomIOStream.h"

namespace vistrel::test {

class TMemoryIOStream : public TDicomIOStream {
public:
    explicit TMemoryIOStream(std::string input = {}) : Input(std::move(input)) {}

    void Read(void* buffer, int64_t count) override {
        if (count <= 0) return;
        if (count > static_cast<int64_t>(Input.size() - Position))
            throw Exception("memory stream: " + std::to_string(count) + " bytes read past the end");
        std::memcpy(buffer, Input.data() + Position, static_cast<size_t>(count));
        Position += static_cast<size_t>(count);
    }
    void Write(const void* buffer, int64_t count) override {
        if (count > 0) Output.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
    }
    void Flush() override { Flushes.push_back(Output.size()); }

    size_t Left() const { return Input.size() - Position; }

    std::string Input;
    size_t Position = 0;
    std::string Output;
    // Output's size at each flush.
    std::vector<size_t> Flushes;
};

} // namespace vistrel::test
