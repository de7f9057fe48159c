#pragma once
// The frames of the movie benchmarks: a moving, smoothly shaded scene with fine texture,
// as rendered frames have, and the same frames as raw B, G, R rows for ffmpeg.
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap24.h"

namespace vistrel::bench {

inline std::vector<TBitmap> MovingScene(int side, int frames) {
    std::vector<TBitmap> bitmaps;
    bitmaps.reserve(size_t(frames));
    for (int i = 0; i < frames; ++i) {
        TBitmap& b = bitmaps.emplace_back(side, side);
        for (int y = 0; y < side; ++y) {
            uint8_t* row = b.ScanLine(y);
            for (int x = 0; x < side; ++x) {
                const int texture = ((x * 7 + y * 13 + i) ^ (x * y)) & 15;
                row[3 * x] = uint8_t(128 + 90 * std::sin((x + 2 * i) / 40.0) + texture);
                row[3 * x + 1] = uint8_t(128 + 90 * std::cos((y + i) / 30.0) - texture);
                row[3 * x + 2] = uint8_t((x + y + i) * 255 / (2 * side + frames));
            }
        }
    }
    return bitmaps;
}

// Top-down rows without padding, frame after frame.
inline void WriteRawFrames(const std::vector<TBitmap>& bitmaps, const std::string& path) {
    std::ofstream raw(path, std::ios::binary);
    for (const TBitmap& b : bitmaps)
        for (int y = 0; y < b.Height(); ++y)
            raw.write(reinterpret_cast<const char*>(b.ScanLine(y)), std::streamsize(3 * b.Width()));
}

} // namespace vistrel::bench
