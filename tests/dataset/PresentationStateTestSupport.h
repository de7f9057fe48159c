#pragma once
// Helpers of the overlay-plane, pixel-probe and presentation-state tests: a fixture
// folder made once per process by an oracle script, loading a file's image, and
// reading the raw and PGM files the oracles write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dataset/LoadedImage.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// The folder that tests/dataset/<script> filled (argument 1), made on first use per
// script; empty when the script failed.
inline const std::string& OracleFolder(const std::string& script) {
    static std::map<std::string, std::string> folders;
    auto found = folders.find(script);
    if (found != folders.end()) return found->second;
    std::string path = ProcessFolder(script.substr(0, script.find('.')));
    if (!path.empty() && RunPython(SourcePath("tests/dataset/" + script), {path}, "").ExitCode != 0) path.clear();
    return folders[script] = path;
}

template <typename T> std::vector<T> ReadRaw(const std::string& path) {
    const std::string bytes = ReadText(path);
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// A binary PGM (P5, 8-bit) as written by dcm2pnm.
struct TGreyPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;
};

inline TGreyPicture ReadPgm(const std::string& path) {
    TGreyPicture p;
    const std::string bytes = ReadText(path);
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    in >> magic >> p.Width >> p.Height >> maxValue;
    if (magic != "P5" || maxValue != 255) return {};
    const size_t start = size_t(in.tellg()) + 1;
    if (bytes.size() < start + size_t(p.Width) * p.Height) return {};
    p.Pixels.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start) + p.Width * p.Height);
    return p;
}

} // namespace vistrel::test
