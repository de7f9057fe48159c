/*
 * Replaces each inner pixel by the weighted sum of its 3 x 3 neighbourhood, with the weights taken
 * from one row of a fixed table. It reads from a copy of the bitmap, because rows already written
 * would otherwise feed into their neighbours. The sums are not divided by the total weight: the
 * last kernel adds up to 16, so an even grey of 10 becomes 160 and one of 20 is cut to 255.
 */
#include "dicom/dataset/DCM_Filters.h"

#include <algorithm>

#include "platform/graphics/DCM32.h"

namespace vistrel {

namespace {

// Weights in reading order: top row, middle row, bottom row.
constexpr int16_t kKernels[ConvolutionFilterCount][9] = {
    {-1, -1, -1, -1, 8, -1, -1, -1, -1},  {-1, -1, -1, -1, 9, -1, -1, -1, -1}, {1, 1, 1, 1, -2, 1, -1, -1, -1},
    {-1, -1, -1, -1, 16, -1, -1, -1, -1}, {0, -1, 0, -1, 5, -1, 0, -1, 0},     {1, 0, 1, 0, 0, 0, 1, 0, -2},
    {2, 2, 2, 2, 0, 2, 2, 2, 2},          {3, 3, 3, 3, 8, 3, 3, 3, 3},         {0, 1, 0, 1, -4, 1, 0, 1, 0},
    {1, -2, 1, -2, 4, -2, 1, -2, 1},      {1, -2, 1, -2, 5, -2, 1, -2, 1},     {-1, -1, -1, 1, -2, 1, 1, 1, 1},
    {1, 2, 1, 0, 0, 0, -1, -2, -1},       {1, 0, -1, 2, 0, -2, 1, 0, -1},      {1, 1, 1, 0, 0, 0, -1, -1, -1},
    {1, 0, -1, 1, 0, -1, 1, 0, -1},       {-1, -1, -1, -1, 7, -1, -1, -1, -1}, {1, 2, 1, 2, 4, 2, 1, 2, 1},
};

// Adds in int, so the sum cannot wrap before it is clamped. The present kernels reach at most 32 *
// 255 = 8160.
int16_t SaturatingAdd(int16_t a, int16_t b) {
    return int16_t(std::clamp(int(a) + int(b), -32768, 32767));
}

} // namespace

void FillWordLanes(TWordLanes& lanes, int16_t value) { lanes.fill(value); }

void ApplyConvolutionFilter(int index, TPlmBitmap32& bitmap) {
    if (index < 0 || index >= ConvolutionFilterCount) return;
    const int w = bitmap.Width(), h = bitmap.Height();
    if (w < 3 || h < 3) return;
    TWordLanes weights[9];
    for (int n = 0; n < 9; ++n) FillWordLanes(weights[n], kKernels[index][n]);
    const TPlmBitmap32 source(bitmap);
    for (int y = 1; y < h - 1; ++y) {
        const TColor32* rows[3] = {source.ScanLine(y - 1), source.ScanLine(y), source.ScanLine(y + 1)};
        TColor32* out = bitmap.ScanLine(y);
        for (int x = 1; x < w - 1; ++x) {
            TWordLanes sum{};
            for (int n = 0; n < 9; ++n) {
                // Weight n belongs to row n / 3 and column n % 3 of the neighbourhood: n = 5 is
                // the pixel to the right.
                const TColor32 c = rows[n / 3][x - 1 + n % 3];
                for (int lane = 0; lane < 4; ++lane) {
                    const int16_t channel = int16_t((c >> (8 * lane)) & 0xFF);
                    // the low 16 bits of the product, as a packed multiply keeps them
                    const int16_t product = int16_t(uint16_t(channel * weights[n][size_t(lane)]));
                    sum[size_t(lane)] = SaturatingAdd(sum[size_t(lane)], product);
                }
            }
            auto clamp = [](int16_t v) { return uint8_t(std::clamp<int>(v, 0, 255)); };
            // Lanes 2, 1 and 0 are red, green and blue; the alpha sum is dropped.
            out[x] = Color32(clamp(sum[2]), clamp(sum[1]), clamp(sum[0]));
        }
    }
}

} // namespace vistrel
