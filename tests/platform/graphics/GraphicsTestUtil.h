/*
 * Gives the graphics tests repeatable random pictures, a way to pass pixels to other programs as
 * headerless files of four bytes a pixel, and a single number for how far two pictures lie apart.
 */
#pragma once
// Helpers of the graphics tests: ImageMagick, raw pixel files and random bitmaps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/graphics/DCM32.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

inline bool HaveImageMagick() { return std::filesystem::exists("/usr/bin/convert"); }

inline void WriteRaw(const std::string& name, const TPlmBitmap32& b) {
    WriteFile(name, b.Bits(), size_t(b.Width()) * size_t(b.Height()) * 4);
}

inline TPlmBitmap32 RandomBitmap(int w, int h, uint32_t seed, bool opaque = false) {
    TPlmBitmap32 b(w, h);
    std::mt19937 rng(seed);
    // One draw per pixel in row order, so a seed and a size fix the whole picture. An opaque
    // picture uses up the same draws and differs only in alpha.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = opaque ? (rng() | 0xFF000000u) : TColor32(rng());
    return b;
}

// Largest per-channel difference between two equally sized bitmaps (256 when sizes differ).
inline int MaxChannelDiff(const TPlmBitmap32& a, const TPlmBitmap32& b) {
    // 256 is above any real difference of 0 to 255, so unequal sizes fail every tolerance.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
    int d = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int ch = 0; ch < 4; ++ch) {
                int u = (a.ScanLine(y)[x] >> (8 * ch)) & 0xFF, v = (b.ScanLine(y)[x] >> (8 * ch)) & 0xFF;
                d = std::max(d, std::abs(u - v));
            }
    return d;
}

} // namespace vistrel::test
