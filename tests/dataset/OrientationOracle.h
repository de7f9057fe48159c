#pragma once
// The 16 orientations of a 5 x 3 index image as numpy shows them
// (tests/dataset/orientation_oracle.py: rot90, then the flips of the turned picture).
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace vistrel::test {

struct TOrientationCase {
    int Turns = 0;
    bool FlipHorizontal = false;
    bool FlipVertical = false;
    int Width = 0;
    int Height = 0;
    std::vector<int> Source;  // source index of each displayed pixel, row by row
};

constexpr int kOrientationColumns = 5;
constexpr int kOrientationRows = 3;

inline std::vector<TOrientationCase> OrientationOracle() {
    std::vector<TOrientationCase> cases;
    const std::string cmd = std::string(VISTREL_PYTHON) + " " VISTREL_SOURCE_DIR "/tests/dataset/orientation_oracle.py";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return cases;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text);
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
