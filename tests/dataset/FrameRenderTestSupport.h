#pragma once
// Helpers of the overlay-text and frame-render tests: the pydicom fixtures made once
// per process into a fresh folder, loading a file's image, and reading back the texts
// a bitmap received as (corner, line, text) rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/graphics/Fonts.h"
#include "tests/dataset/LoadedImage.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

// The folder of tests/dataset/overlay_fixtures.py's files, made on first use and
// removed at exit; empty when the script failed.
inline const std::string& OverlayFixtures() {
    static const std::string dir = [] {
        std::string path = ProcessFolder("overlay");
        if (!path.empty() &&
            RunPython(SourcePath("tests/dataset/overlay_fixtures.py"), {path, LibraryManufacturer()}).ExitCode != 0)
            path.clear();
        return path;
    }();
    return dir;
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
