#pragma once
// Helpers of the overlay-text and frame-render tests: the pydicom fixtures made once
// per process into a fresh folder, loading a file's image, and reading back the texts
// a bitmap received as (corner, line, text) rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/graphics/Fonts.h"

namespace vistrel::test {

inline const std::string PydicomTestFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

inline int RunShell(const std::string& command) { return std::system(command.c_str()); }

// The folder of tests/dataset/overlay_fixtures.py's files, made on first use and
// removed at exit.
inline const std::string& OverlayFixtures() {
    static const std::string dir = [] {
        std::string pattern = "/tmp/vistrel-overlay-" + std::to_string(getpid()) + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        const char* made = mkdtemp(buffer.data());
        std::string path = made ? made : "";
        if (!path.empty()) {
            std::string cmd = std::string(VISTREL_PYTHON) + " " VISTREL_SOURCE_DIR
                              "/tests/dataset/overlay_fixtures.py '" + path + "' '" + LibraryManufacturer() +
                              "' 2>/dev/null";
            if (RunShell(cmd) != 0) path.clear();
            static std::string removeAtExit;
            removeAtExit = path;
            std::atexit([] {
                if (!removeAtExit.empty()) RunShell("rm -rf '" + removeAtExit + "'");
            });
        }
        return path;
    }();
    return dir;
}

// A data set read from a file and its image object.
struct TLoadedImage {
    std::unique_ptr<TDicomDataset> Dataset;
    TDicomImage* Image = nullptr;
};

inline TLoadedImage LoadImage(const std::string& path) {
    RegisterDicomImageMaker();
    TLoadedImage l;
    l.Dataset = std::make_unique<TDicomDataset>();
    if (!l.Dataset->LoadFromFile(path)) return l;
    l.Image = l.Dataset->Attributes->ImageData();
    return l;
}

inline TLoadedImage LoadFixture(const std::string& name) { return LoadImage(OverlayFixtures() + "/" + name); }

// One corner text as the layout tables name it.
struct TCornerRow {
    int Corner = 0;
    int Line = 0;
    std::string Text;
    friend bool operator==(const TCornerRow&, const TCornerRow&) = default;
    friend bool operator<(const TCornerRow& a, const TCornerRow& b) {
        return std::tie(a.Corner, a.Line, a.Text) < std::tie(b.Corner, b.Line, b.Text);
    }
};

inline std::ostream& operator<<(std::ostream& os, const TCornerRow& r) {
    return os << "{" << r.Corner << ", " << r.Line << ", \"" << r.Text << "\"}";
}

// Corner and line of each text drawn at (x, y) on a width x height target: left
// corners at x 6, right ones ending 6 pixels before the edge; top lines at
// h (n - 1), bottom lines at height - h (n + 1). Texts drawn in `skipColour`
// (the offset copy) are left out; a text at no corner position gets corner -1.
inline std::vector<TCornerRow> CornerRows(const std::vector<TTextRecord>& records, int width, int height,
                                          TColor32 skipColour) {
    std::vector<TCornerRow> rows;
    for (const TTextRecord& r : records) {
        if (r.Font.Color == skipColour) continue;
        int h = r.Height;
        bool left = r.X == 6, right = r.X == width - r.Width - 6;
        bool top = r.Y < height / 2;
        int line = top ? r.Y / h + 1 : (height - r.Y) / h - 1;
        bool exact = top ? r.Y == h * (line - 1) : r.Y == height - h * (line + 1);
        int corner = !exact || (!left && !right) ? -1 : left ? (top ? 0 : 1) : (top ? 2 : 3);
        rows.push_back({corner, line, r.Text});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline std::vector<TCornerRow> Sorted(std::vector<TCornerRow> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace vistrel::test
