/*
 * Builds byte buffers of a requested length from a seed. The three generators draw raw mt19937
 * values and reduce them with % or a cast; the standard fixes that sequence, so a seed gives the
 * same bytes on different platforms.
 */
#include "tests/dataset/compression/TestData.h"

#include <random>

namespace vistrel::testdata {

std::vector<uint8_t> PixelLike(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    std::mt19937 rng(seed);
    const size_t width = 512;
    // An odd last byte keeps its initial 0, since values are written as whole pairs.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        size_t px = i / 2;
        long x = static_cast<long>(px % width) - 256, y = static_cast<long>(px / width % width) - 256;
        int value = x * x + y * y < 200 * 200 ? 1064 + static_cast<int>((x + y) / 8) : 24;
        // Noise is -10 to 10, so the darkest value is 24 - 10 = 14 and the shift below never meets
        // a negative number.
        value += static_cast<int>(rng() % 21) - 10;
        out[i] = static_cast<uint8_t>(value & 0xFF);
        out[i + 1] = static_cast<uint8_t>(value >> 8);
    }
    return out;
}

std::vector<uint8_t> Random(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    std::mt19937 rng(seed);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

std::vector<uint8_t> TextLike(size_t bytes, uint32_t seed) {
    static const char* const words[] = {"the ", "image ", "series ", "of ", "a ", "study ", "window ", "level ",
                                        "pixel ", "data ", "frame ", "and ", "in ", "slice ", "patient "};
    std::vector<uint8_t> out;
    out.reserve(bytes);
    std::mt19937 rng(seed);
    // The size test inside the inner loop cuts the last word, so the result has exactly the
    // requested length.
    while (out.size() < bytes) {
        for (const char* p = words[rng() % 15]; *p && out.size() < bytes; ++p) out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

} // namespace vistrel::testdata
