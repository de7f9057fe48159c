#pragma once
// The cases of tests/dataset/render_oracle.py (numpy on pixels pydicom decoded), run
// once per process: each case's stored samples and the expected bytes of its 16
// orientations one after the other; and a 24-bit bitmap's pixel read from its bytes.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/GraphicsTypes.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

struct TRenderOracleCase {
    std::string Name, Kind;  // Kind: u8, s16, u16, s32, u32, f32 or rgb
    int Columns = 0, Rows = 0;
    double Slope = 1, Intercept = 0;
    int Centre = 0, Width = 0, Invert = 0, Planar = 0, AutoCentre = 0, AutoWidth = 0;
    std::vector<uint8_t> Raw, Expect;
    bool Colour() const { return Kind == "rgb"; }
};

// In the script's order; empty when it failed.
inline const std::vector<TRenderOracleCase>& RenderOracleCases() {
    static const std::vector<TRenderOracleCase> cases = [] {
        std::vector<TRenderOracleCase> out;
        const std::string dir = ProcessFolder("render-oracle");
        if (dir.empty()) return out;
        std::istringstream lines(RunPython(SourcePath("tests/dataset/render_oracle.py"), {dir}, "").Output);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            TRenderOracleCase c;
            f >> c.Name >> c.Kind >> c.Columns >> c.Rows >> c.Slope >> c.Intercept >> c.Centre >> c.Width >>
                c.Invert >> c.Planar >> c.AutoCentre >> c.AutoWidth;
            c.Raw = ReadFile(dir + "/" + c.Name + ".raw");
            c.Expect = ReadFile(dir + "/" + c.Name + ".expect");
            out.push_back(std::move(c));
        }
        return out;
    }();
    return cases;
}

// The case of that name; null when the script gave none.
inline const TRenderOracleCase* FindRenderOracleCase(const std::string& name) {
    for (const TRenderOracleCase& c : RenderOracleCases())
        if (c.Name == name) return &c;
    return nullptr;
}

// The pixel at (x, y) of a 24-bit bitmap from its B, G, R bytes.
inline TColor32 Pixel24(const TBitmap& b, int x, int y) {
    const uint8_t* p = b.ScanLine(y) + 3 * x;
    return Color32(p[2], p[1], p[0]);
}

} // namespace vistrel::test
