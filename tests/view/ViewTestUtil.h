/*
 * Gives tests a scratch folder, a shell call for outside oracle programs, and readers that turn
 * the files these leave into bytes, text or a 32-bit bitmap. A test names its files through a
 * TTempDir, passes the paths to Run and reads the results while that object lives, since its
 * destructor deletes the whole folder.
 */
#pragma once
// Helpers of the viewer-control tests: temporary folders, oracle processes, raw pixels.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"

namespace vistrel::test {

class TTempDir {
public:
    TTempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vistrel-view-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TTempDir() {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a command; its exit status.
inline int Run(const std::string& command) { return std::system(command.c_str()); }

inline std::string Python() { return VISTREL_PYTHON; }
inline std::string SourceFile(const std::string& relative) { return std::string(VISTREL_SOURCE_DIR) + "/" + relative; }

inline std::vector<uint8_t> ReadFile(const std::string& name) {
    // A file that cannot be opened gives an empty vector, which ReadRaw32 then rejects by its size
    // check.
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& name) {
    auto bytes = ReadFile(name);
    return {bytes.begin(), bytes.end()};
}

inline TBitmap RandomBitmap24(int w, int h, uint32_t seed) {
    TBitmap b(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) b.ScanLine(y)[x] = uint8_t(rng());
    return b;
}

// Pixels of a raw little-endian 0xAARRGGBB file of w x h.
inline TPlmBitmap32 ReadRaw32(const std::string& name, int w, int h) {
    auto bytes = ReadFile(name);
    if (bytes.size() != size_t(w) * size_t(h) * 4) throw std::runtime_error("raw size mismatch: " + name);
    TPlmBitmap32 b(w, h);
    std::memcpy(b.Bits(), bytes.data(), bytes.size());
    return b;
}

// Index of the first differing pixel (y * w + x), or -1.
inline int64_t FirstDifference(const TPlmBitmap32& a, const TPlmBitmap32& b) {
    // Unequal sizes count as a difference at index 0, so only -1 means equal.
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.ScanLine(y)[x] != b.ScanLine(y)[x]) return int64_t(y) * a.Width() + x;
    return -1;
}

} // namespace vistrel::test
