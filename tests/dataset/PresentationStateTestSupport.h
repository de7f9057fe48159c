#pragma once
// Helpers of the overlay-plane, pixel-probe and presentation-state tests: a fixture
// folder made once per process by an oracle script, loading a file's image, running a
// peer tool, and reading the raw and PGM files the oracles write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"

namespace vistrel::test {

inline const std::string PydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

// A fresh folder under /tmp named after tag and the process, removed at exit.
inline std::string TempFolder(const std::string& tag) {
    std::string pattern = "/tmp/vistrel-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = mkdtemp(buffer.data());
    if (!made) return "";
    static std::vector<std::string> removeAtExit;
    if (removeAtExit.empty())
        std::atexit([] {
            for (const std::string& path : removeAtExit) Shell("rm -rf '" + path + "'");
        });
    removeAtExit.push_back(made);
    return made;
}

// The folder that tests/dataset/<script> filled (argument 1), made on first use per
// script; empty when the script failed.
inline const std::string& OracleFolder(const std::string& script) {
    static std::map<std::string, std::string> folders;
    auto found = folders.find(script);
    if (found != folders.end()) return found->second;
    std::string path = TempFolder(script.substr(0, script.find('.')));
    if (!path.empty() &&
        Shell(std::string(VISTREL_PYTHON) + " " VISTREL_SOURCE_DIR "/tests/dataset/" + script + " '" + path + "'") != 0)
        path.clear();
    return folders[script] = path;
}

struct TLoadedDataset {
    std::unique_ptr<TDicomDataset> Dataset;
    TDicomImage* Image = nullptr;
};

inline TLoadedDataset LoadDataset(const std::string& path) {
    RegisterDicomImageMaker();
    TLoadedDataset l;
    l.Dataset = std::make_unique<TDicomDataset>();
    if (!l.Dataset->LoadFromFile(path)) return l;
    l.Image = l.Dataset->Attributes->ImageData();
    return l;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
