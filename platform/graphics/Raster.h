#pragma once
// Rasterisation rules shared by the 32-bit bitmap and the 24-bit canvas.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/graphics/GraphicsTypes.h"
#include "platform/runtime/Rounding.h"

namespace vistrel::raster {

// Bresenham from (x1, y1) to (x2, y2), both ends included: along the major axis, step i of
// n sits at minor offset (2 i |d_minor| + n) div (2 n) from the start. Calls plot(x, y, i)
// only for the steps inside clip, so far-away end points cost nothing.
template <typename Plot>
void Line(int x1, int y1, int x2, int y2, const TRect& clip, Plot&& plot) {
    if (clip.IsEmpty()) return;
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    bool xMajor = std::llabs(dx) >= std::llabs(dy);
    int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
    int64_t m = xMajor ? std::llabs(dy) : std::llabs(dx);
    int64_t major0 = xMajor ? x1 : y1, minor0 = xMajor ? y1 : x1;
    int smaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
    int smin = (xMajor ? dy : dx) < 0 ? -1 : 1;
    int64_t lo = xMajor ? clip.Left : clip.Top, hi = int64_t(xMajor ? clip.Right : clip.Bottom) - 1;
    int64_t minLo = xMajor ? clip.Top : clip.Left, minHi = int64_t(xMajor ? clip.Bottom : clip.Right) - 1;
    int64_t iLo = std::max<int64_t>(smaj > 0 ? lo - major0 : major0 - hi, 0);
    int64_t iHi = std::min<int64_t>(smaj > 0 ? hi - major0 : major0 - lo, n);
    if (iLo > iHi) return;
    int64_t den = 2 * n, q = 0, r = 0;
    if (n > 0) {
        __int128 num = __int128(2) * iLo * m + n;
        q = int64_t(num / den);
        r = int64_t(num % den);
    }
    for (int64_t i = iLo; i <= iHi; ++i) {
        int64_t minor = minor0 + smin * q;
        if (minor >= minLo && minor <= minHi) {
            int64_t major = major0 + smaj * i;
            plot(int(xMajor ? major : minor), int(xMajor ? minor : major), i);
        }
        if (n > 0) {
            r += 2 * m;
            if (r >= den) {
                r -= den;
                ++q;
            }
        }
    }
}

// Pixels whose centres lie within width / 2 of the segment; nothing for a non-finite width.
template <typename Plot>
void WideLine(int x1, int y1, int x2, int y2, double width, const TRect& clip, Plot&& plot) {
    if (!std::isfinite(width)) return;
    double rad = width / 2, r2 = rad * rad;
    auto past = [](double v) { int c = Ceil(v); return c == INT32_MAX ? c : c + 1; };
    TRect box = IntersectRect({Floor(std::min(x1, x2) - rad), Floor(std::min(y1, y2) - rad),
                               past(std::max(x1, x2) + rad), past(std::max(y1, y2) + rad)},
                              clip);
    double vx = double(x2) - x1, vy = double(y2) - y1, len2 = vx * vx + vy * vy;
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x) {
            double wx = double(x) - x1, wy = double(y) - y1;
            double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0.0;
            double ex = wx - t * vx, ey = wy - t * vy;
            if (ex * ex + ey * ey <= r2) plot(x, y);
        }
}

// Exact test of pixel centres (x + 0.5, y + 0.5) against the ellipse inscribed in a
// half-open box.
class TEllipseTest {
public:
    TEllipseTest(int x1, int y1, int x2, int y2)
        : sx_(int64_t(x1) + x2), sy_(int64_t(y1) + y2), a_(int64_t(x2) - x1), b_(int64_t(y2) - y1) {}
    bool Inside(int64_t px, int64_t py) const {
        int64_t X = 2 * px + 1 - sx_, Y = 2 * py + 1 - sy_;
        if (a_ <= 0 || b_ <= 0 || X < -a_ || X > a_ || Y < -b_ || Y > b_) return false;
        if (a_ < (int64_t(1) << 31) && b_ < (int64_t(1) << 31)) {
            using u128 = unsigned __int128;
            u128 ax = u128(std::llabs(X)), ay = u128(std::llabs(Y));
            u128 A2 = u128(a_) * u128(a_), B2 = u128(b_) * u128(b_);
            return ax * ax * B2 + ay * ay * A2 <= A2 * B2;
        }
        double u = double(X) / double(a_), v = double(Y) / double(b_);
        return u * u + v * v <= 1.0;
    }
    // Inside with a 4-neighbour outside.
    bool Edge(int64_t px, int64_t py) const {
        return Inside(px, py) &&
               (!Inside(px - 1, py) || !Inside(px + 1, py) || !Inside(px, py - 1) || !Inside(px, py + 1));
    }

private:
    int64_t sx_, sy_, a_, b_;
};

} // namespace vistrel::raster
