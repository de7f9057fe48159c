#pragma once
// PPMd, variant G: a context-tree model (information inheritance, SEE, binary
// contexts) living in a fixed-size sub-allocator that restarts when it runs
// out of memory, driving a carry-less range coder.
// All state is in the object: two models can code at the same time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vistrel {

// The 4-byte word in front of every PPMd block: bits 0-3 order - 1,
// bits 4-11 memory in MB - 1, bits 12-15 the variant letter - 'A'.
uint32_t PpmdParameterWord(int order, int memoryMB);
// Splits a parameter word; false unless it names variant 'G' with order 2..16.
bool PpmdParseParameterWord(uint32_t word, int& order, int& memoryMB);

class TPpmdModel {
public:
    static constexpr int MinOrder = 2;
    static constexpr int MaxOrder = 16;
    static constexpr int MaxMemoryMB = 256;

    TPpmdModel();
    ~TPpmdModel();
    TPpmdModel(const TPpmdModel&) = delete;
    TPpmdModel& operator=(const TPpmdModel&) = delete;

    // Codes size bytes followed by the end mark and the coder flush; appends to out.
    // False when out would grow beyond maxOut bytes or the coder cannot go on.
    bool Encode(const uint8_t* data, size_t size, int order, int memoryMB,
                std::vector<uint8_t>& out, size_t maxOut);
    // Decodes exactly size bytes into out; false unless the end mark follows them.
    bool Decode(const uint8_t* in, size_t inSize, int order, int memoryMB, uint8_t* out, size_t size);

    // A whole block: parameter word, then the coded data.
    bool CompressBlock(const uint8_t* data, size_t size, int order, int memoryMB,
                       std::vector<uint8_t>& out, size_t maxOut);
    bool DecompressBlock(const uint8_t* in, size_t inSize, uint8_t* out, size_t size);

    // Bytes of model memory held now (kept while later blocks ask for the same size).
    size_t MemorySize() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vistrel
