#pragma once
// The 16 orientations of a 5 x 3 index image as numpy shows them
// (tests/dataset/orientation_oracle.py: rot90, then the flips of the turned picture),
// and of the 6 x 4 grid of its pixel corners.
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vistrel::test {

struct TOrientationCase {
    int Turns = 0;
    bool FlipHorizontal = false;
    bool FlipVertical = false;
    int Width = 0;
    int Height = 0;
    std::vector<int> Source;  // source index of each displayed pixel (or corner), row by row
};

constexpr int kOrientationColumns = 5;
constexpr int kOrientationRows = 3;

// corners: the grid of pixel corners instead, Width and Height one more than the
// displayed grid, indices y * (kOrientationColumns + 1) + x.
inline std::vector<TOrientationCase> OrientationOracle(bool corners = false) {
    std::vector<TOrientationCase> cases;
    const std::vector<std::string> args = corners ? std::vector<std::string>{"corners"} : std::vector<std::string>{};
    std::istringstream lines(RunPython(SourcePath("tests/dataset/orientation_oracle.py"), args, "").Output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        TOrientationCase c;
        int h = 0, v = 0;
        f >> c.Turns >> h >> v >> c.Width >> c.Height;
        c.FlipHorizontal = h;
        c.FlipVertical = v;
        int s;
        while (f >> s) c.Source.push_back(s);
        cases.push_back(c);
    }
    return cases;
}

} // namespace vistrel::test
