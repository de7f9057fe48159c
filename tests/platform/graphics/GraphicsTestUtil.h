#pragma once
// Helpers of the graphics tests: temporary folders, peer processes and raw pixel files.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/DCM32.h"

namespace vistrel::test {

// A folder of its own for one test, removed afterwards.
class TTempDir {
public:
    TTempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vistrel-graphics-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline bool HaveImageMagick() { return std::filesystem::exists("/usr/bin/convert"); }

inline std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& name, const void* data, size_t size) {
    std::ofstream f(name, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void WriteRaw(const std::string& name, const TPlmBitmap32& b) {
    WriteFile(name, b.Bits(), size_t(b.Width()) * size_t(b.Height()) * 4);
}

inline TPlmBitmap32 RandomBitmap(int w, int h, uint32_t seed, bool opaque = false) {
    TPlmBitmap32 b(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = opaque ? (rng() | 0xFF000000u) : TColor32(rng());
    return b;
}

// Largest per-channel difference between two equally sized bitmaps (256 when sizes differ).
inline int MaxChannelDiff(const TPlmBitmap32& a, const TPlmBitmap32& b) {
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
