// The convolution filter bank: every kernel against tests/dataset/filter_oracle.py
// (numpy array shifts), and the edge cases of uniform pictures, tiny bitmaps, bad
// indexes and alpha.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Filters.h"
#include "platform/graphics/DCM32.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

// The first output line starts with the width and height, which go to w and h, followed by the
// source pixels. Each later line holds one kernel's result, so entry 0 is the input and entry k +
// 1 belongs to kernel k.
std::vector<std::vector<uint32_t>> OracleLines(int& w, int& h) {
    std::istringstream lines(test::RunPython(test::SourcePath("tests/dataset/filter_oracle.py"), {}, "").Output);
    std::string line;
    std::vector<std::vector<uint32_t>> out;
    bool first = true;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        if (first) f >> w >> h;
        first = false;
        std::vector<uint32_t> pixels;
        uint32_t p;
        while (f >> p) pixels.push_back(p);
        out.push_back(pixels);
    }
    return out;
}

// Builds a bitmap from pixels in row order; the vector must hold at least w * h of them.
TPlmBitmap32 Picture(int w, int h, const std::vector<uint32_t>& pixels) {
    TPlmBitmap32 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = pixels[size_t(y * w + x)];
    return b;
}

TEST(FilterTest, EveryKernelMatchesNumpy) {
    // oracle: numpy shifted sums, clamped, border kept, alpha 255
    int w = 0, h = 0;
    const auto lines = OracleLines(w, h);
    // Stops before lines[0] and lines[k + 1] are read if the oracle printed too little, as it does
    // when the script fails.
    ASSERT_EQ(lines.size(), size_t(ConvolutionFilterCount + 1));
    for (int k = 0; k < ConvolutionFilterCount; ++k) {
        // The filter works in place, so each kernel needs a fresh copy of the input.
        TPlmBitmap32 b = Picture(w, h, lines[0]);
        ApplyConvolutionFilter(k, b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(b.GetPixel(x, y), lines[size_t(k + 1)][size_t(y * w + x)])
                    << "kernel " << k << " at " << x << "," << y;
    }
}

TEST(FilterTest, UniformGreyByKernelSum) {
    // oracle: the kernel sums times 100, clamped
    struct Case { int level; std::vector<int> kernels; };
    // On a flat picture only the kernel's sum matters: a sum of 1 keeps 100, 0 or less gives 0,
    // and 3 would give 300, clamped to 255. Together the lists name each index from 0 to 17 once.
    const Case cases[] = {
        {100, {1, 4, 5, 10}},
        {0, {0, 2, 8, 9, 11, 12, 13, 14, 15, 16}},
        {255, {3, 6, 7, 17}},
    };
    for (const Case& c : cases)
        for (int k : c.kernels) {
            TPlmBitmap32 b(5, 4);
            // The unusual alpha tells the two areas apart: border pixels must keep 0x40, while
            // filtered ones get the default alpha of Gray32.
            b.Clear(Gray32(100, 0x40));
            ApplyConvolutionFilter(k, b);
            EXPECT_EQ(b.GetPixel(2, 2), Gray32(uint8_t(c.level))) << "kernel " << k;
            EXPECT_EQ(b.GetPixel(1, 1), Gray32(uint8_t(c.level))) << "kernel " << k;
            EXPECT_EQ(b.GetPixel(0, 2), Gray32(100, 0x40)) << "border, kernel " << k;
            EXPECT_EQ(b.GetPixel(4, 3), Gray32(100, 0x40)) << "border, kernel " << k;
        }
}

// The filter must do nothing when a side is shorter than 3 pixels, which leaves no interior, or
// when the index lies outside 0 to 17.
TEST(FilterTest, LeftAlone) {
    struct Case { int w, h, index; };
    const Case cases[] = {{2, 2, 0}, {1, 5, 3}, {5, 2, 7}, {0, 0, 1}, {5, 5, 18}, {5, 5, -1}, {5, 5, 1000}};
    for (const Case& c : cases) {
        TPlmBitmap32 b(c.w, c.h);
        // Neighbouring pixels differ and alpha is 9, so either smoothing or a reset alpha would
        // show.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) b.ScanLine(y)[x] = Color32(uint8_t(x * 40), uint8_t(y * 30), 7, 9);
        const TPlmBitmap32 before(b);
        ApplyConvolutionFilter(c.index, b);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) EXPECT_EQ(b.GetPixel(x, y), before.GetPixel(x, y));
    }
}

// A negative value checks that the sign survives in all four lanes.
TEST(FilterTest, WordLanes) {
    TWordLanes lanes{};
    FillWordLanes(lanes, -7);
    EXPECT_EQ(lanes, (TWordLanes{-7, -7, -7, -7}));
}

} // namespace
