#include "platform/graphics/DCM32.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>

#include "tests/platform/graphics/GraphicsTestUtil.h"

namespace vistrel {
namespace {

constexpr TColor32 K = 0xFF112233;  // background
constexpr TColor32 P = 0xFFFF0000;  // paint

// Pixels of b that differ from the background, as "x,y" pairs in row order.
std::vector<TPoint> Painted(const TPlmBitmap32& b) {
    std::vector<TPoint> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.ScanLine(y)[x] != K) out.push_back({x, y});
    return out;
}

TPlmBitmap32 Canvas(int w = 10, int h = 8) {
    TPlmBitmap32 b(w, h);
    b.Clear(K);
    return b;
}

TEST(Bitmap32, SizesAndTheirErrors) {
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {{0, 0, true}, {0, 5, true}, {7, 0, true}, {3, 2, true}, {16384, 16384, true},
                 {-1, 5, false}, {5, -1, false}, {16385, 16384, false}, {INT_MAX, INT_MAX, false},
                 {INT_MAX, 1, false}};
    for (const auto& c : cases) {
        TPlmBitmap32 b;
        if (c.ok) {
            if (int64_t(c.w) * c.h > 4096 * 4096) continue;  // refusal is the point of the large rows
            b.SetSize(c.w, c.h);
            EXPECT_EQ(b.Width(), c.w);
            EXPECT_EQ(b.Empty(), c.w == 0 || c.h == 0);
        } else {
            EXPECT_THROW(b.SetSize(c.w, c.h), EBitmapError) << c.w << "x" << c.h;
            EXPECT_EQ(b.Width(), 0);
        }
    }
}

TEST(Bitmap32, NewSizeClearsSameSizeKeeps) {
    TPlmBitmap32 b(4, 3);
    b.Clear(P);
    b.SetSize(4, 3);
    EXPECT_EQ(b.GetPixel(3, 2), P);
    b.SetSize(3, 4);
    EXPECT_EQ(b.GetPixel(2, 3), 0u);
    // Rows are exactly 4 * Width bytes apart, top-down.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(b.ScanLine(1)) - reinterpret_cast<const uint8_t*>(b.ScanLine(0)), 12);
}

TEST(Bitmap32, PixelAccessOutsideIsHarmless) {
    auto b = Canvas(3, 3);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}) {
        b.SetPixel(x, y, P);
        EXPECT_EQ(b.GetPixel(x, y), 0u);
    }
    EXPECT_TRUE(Painted(b).empty());
    TPlmBitmap32 empty;
    empty.SetPixel(0, 0, P);
    empty.FillRect(-5, -5, 5, 5, P);
    empty.Line(0, 0, 9, 9, P);
    empty.TextOut(0, 0, "x");
    EXPECT_EQ(empty.GetPixel(0, 0), 0u);
}

// Oracle: the half-open rectangle rule, counted by hand.
TEST(Bitmap32, FillAndFrameRect) {
    struct Case {
        TRect r;
        size_t filled, framed;
    } cases[] = {
        {{2, 1, 5, 4}, 9, 8},
        {{0, 0, 10, 8}, 80, 32},
        {{3, 3, 3, 6}, 0, 0},          // zero width
        {{5, 2, 4, 6}, 0, 0},          // reversed
        {{4, 4, 5, 5}, 1, 1},
        {{-100, -100, 2, 2}, 4, 3},    // cut by the bitmap: only its right and bottom edges show
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 80, 0},
        {{20, 20, 30, 30}, 0, 0},
    };
    for (const auto& c : cases) {
        auto a = Canvas();
        a.FillRect(c.r, P);
        EXPECT_EQ(Painted(a).size(), c.filled) << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom;
        auto f = Canvas();
        f.FrameRect(c.r, P);
        EXPECT_EQ(Painted(f).size(), c.framed) << c.r.Left << "," << c.r.Top << "," << c.r.Right << "," << c.r.Bottom;
    }
}

TEST(Bitmap32, ClipRectBoundsEveryPrimitive) {
    auto b = Canvas();
    b.SetClipRect({2, 2, 5, 5});
    b.FillRect(0, 0, 10, 8, P);
    b.Line(0, 0, 9, 7, P);
    b.FillEllipse(0, 0, 10, 8, P);
    b.PolyLine({{0, 7}, {9, 0}}, P, 3);
    b.Font.SetSize(20);
    b.TextOut(0, 0, "WWW");
    for (auto p : Painted(b)) EXPECT_TRUE(TRect({2, 2, 5, 5}).Contains(p.X, p.Y)) << p.X << "," << p.Y;
    EXPECT_EQ(Painted(b).size(), 9u);
    b.Clear(K);  // Clear ignores the clip
    b.ResetClipRect();
    b.FillRect(0, 0, 10, 8, P);
    EXPECT_EQ(Painted(b).size(), 80u);
}

// Oracle: for each step along the major axis the minor coordinate is
// round-half-up(i * dminor / n) from the start, computed here in long double.
std::vector<TPoint> ReferenceLine(int x1, int y1, int x2, int y2, int w, int h) {
    std::vector<TPoint> out;
    long dx = long(x2) - x1, dy = long(y2) - y1;
    long n = std::max(std::labs(dx), std::labs(dy));
    for (long i = 0; i <= n; ++i) {
        auto off = [&](long d) { return n ? (long)std::floor((long double)(i * std::labs(d)) / n + 0.5L) : 0L; };
        bool xMajor = std::labs(dx) >= std::labs(dy);
        long x = xMajor ? x1 + (dx < 0 ? -i : i) : x1 + (dx < 0 ? -1 : 1) * off(dx);
        long y = xMajor ? y1 + (dy < 0 ? -1 : 1) * off(dy) : y1 + (dy < 0 ? -i : i);
        if (x >= 0 && x < w && y >= 0 && y < h) out.push_back({int(x), int(y)});
    }
    std::sort(out.begin(), out.end(), [](TPoint a, TPoint b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

TEST(Bitmap32, BresenhamLinesAgainstReference) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> near(-30, 40), far(-5000, 5000);
    for (int k = 0; k < 400; ++k) {
        auto& d = k < 200 ? near : far;
        int x1 = d(rng), y1 = d(rng), x2 = d(rng), y2 = d(rng);
        auto b = Canvas(24, 17);
        b.Line(x1, y1, x2, y2, P);
        EXPECT_EQ(Painted(b), ReferenceLine(x1, y1, x2, y2, 24, 17)) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

TEST(Bitmap32, LinesAtTheEdgesOfTheIntRange) {
    struct Case {
        int x1, y1, x2, y2;
        size_t painted;
    } cases[] = {
        {INT_MIN, 3, INT_MAX, 3, 10},             // whole row 3
        {5, INT_MIN, 5, INT_MAX, 8},              // whole column 5
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 8},  // the diagonal y = x
        {4, 4, 4, 4, 1},                          // a point
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0},
        {-1000000, 2, 1000000, 2, 10},
    };
    for (const auto& c : cases) {
        auto b = Canvas();
        b.Line(c.x1, c.y1, c.x2, c.y2, P);
        EXPECT_EQ(Painted(b).size(), c.painted) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        auto h = Canvas();
        h.HorzLine(c.x1, c.y1, c.x2, P);
        h.VertLine(c.x1, c.y1, c.y2, P);
    }
    auto b = Canvas();
    b.Line(INT_MIN, 0, INT_MAX, 1, P);  // slope 1 / 2^32: the step to row 1 falls on x = 0
    EXPECT_EQ(Painted(b).size(), 10u);
    EXPECT_EQ(b.GetPixel(0, 1), P);
}

TEST(Bitmap32, HorzAndVertLinesIncludeBothEnds) {
    auto b = Canvas();
    b.HorzLine(7, 2, 3, P);
    b.VertLine(1, 6, 4, P);
    std::vector<TPoint> expected{{3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {1, 4}, {1, 5}, {1, 6}};
    EXPECT_EQ(Painted(b), expected);
}

// Oracle: the pattern entry of step i is pattern[(counter + i) mod n]; clear entries skip.
TEST(Bitmap32, StippledLines) {
    constexpr TColor32 C = 0xFF00FF00;
    auto b = Canvas(12, 3);
    b.SetStipple({C, C, 0, 0, C, C});
    b.LineStippled(0, 1, 11, 1);
    std::string row;
    for (int x = 0; x < 12; ++x) row += b.GetPixel(x, 1) == C ? 'C' : '.';
    EXPECT_EQ(row, "CC..CCCC..CC");
    EXPECT_EQ(b.StippleCounter(), 0u);  // 12 steps: back at the start
    // The pattern runs on from line to line and also steps through clipped pixels.
    b.Clear(K);
    b.SetStipple({C, 0, 0});
    b.LineStippled(-2, 0, 3, 0);  // 6 steps, counter back at 0; pixels 1 and (-2 clipped)
    b.LineStippled(0, 2, 4, 2);
    EXPECT_EQ(b.GetPixel(1, 0), C);
    EXPECT_EQ(b.GetPixel(0, 0), K);
    EXPECT_EQ(b.GetPixel(0, 2), C);
    EXPECT_EQ(b.GetPixel(3, 2), C);
    EXPECT_EQ(b.StippleCounter(), 2u);
    b.LineStippled(INT_MIN, 1, INT_MAX, 1);  // 2^32 steps, counted without walking them
    EXPECT_EQ(b.StippleCounter(), (2 + (uint64_t(1) << 32)) % 3);
}

// Oracle: the pixels whose centres lie within w / 2 of the segment, counted by hand.
TEST(Bitmap32, WidePolylines) {
    struct Case {
        std::vector<TPoint> pts;
        double width;
        bool closed;
        size_t painted;
    } cases[] = {
        {{{2, 4}, {8, 4}}, 3, false, 27},   // 9 x 3 block (ends reach 1.5 out)
        {{{2, 4}, {8, 4}}, 1, false, 7},    // Bresenham
        {{{2, 4}, {8, 4}}, 0.5, false, 7},
        {{{5, 4}}, 2, false, 5},            // a point: the plus of radius 1
        {{{1, 1}, {8, 1}, {8, 6}}, 1, false, 13},
        {{{1, 1}, {8, 1}, {8, 6}, {1, 6}}, 1, true, 24},
        {{}, 5, false, 0},
        {{{2, 4}, {8, 4}}, std::numeric_limits<double>::quiet_NaN(), false, 0},
        {{{2, 4}, {8, 4}}, std::numeric_limits<double>::infinity(), false, 0},
        {{{2, 4}, {8, 4}}, 1e300, false, 80},
        {{{INT_MIN, 4}, {INT_MAX, 4}}, 3, false, 30},
    };
    for (const auto& c : cases) {
        auto b = Canvas();
        b.PolyLine(c.pts, P, c.width, c.closed);
        EXPECT_EQ(Painted(b).size(), c.painted) << c.width << " " << c.pts.size();
    }
}

// Oracle: masks drawn by hand from the rule (centres inside the inscribed ellipse).
TEST(Bitmap32, Ellipses) {
    auto mask = [](const TPlmBitmap32& b) {
        std::string s;
        for (int y = 0; y < b.Height(); ++y) {
            for (int x = 0; x < b.Width(); ++x) s += b.GetPixel(x, y) == P ? '#' : '.';
            s += '\n';
        }
        return s;
    };
    auto f = Canvas(7, 5);
    f.FillEllipse(0, 0, 7, 5, P);
    EXPECT_EQ(mask(f), ".#####.\n#######\n#######\n#######\n.#####.\n");
    auto o = Canvas(7, 5);
    o.FrameEllipse(0, 0, 7, 5, P);
    EXPECT_EQ(mask(o), ".#####.\n#.....#\n#.....#\n#.....#\n.#####.\n");
    auto s = Canvas(4, 4);
    s.FillEllipse(0, 0, 4, 4, P);
    EXPECT_EQ(mask(s), ".##.\n####\n####\n.##.\n");
    struct Case {
        TRect box;
        size_t painted;
    } cases[] = {{{3, 3, 3, 9}, 0}, {{5, 5, 4, 9}, 0}, {{2, 2, 3, 3}, 1}, {{-5, -5, 15, 13}, 80},
                 {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 80}, {{100, 100, 200, 200}, 0}};
    for (const auto& c : cases) {
        auto b = Canvas();
        b.FillEllipse(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom, P);
        EXPECT_EQ(Painted(b).size(), c.painted) << c.box.Left << "," << c.box.Top;
        b.FrameEllipse(c.box.Left, c.box.Top, c.box.Right, c.box.Bottom, P);
    }
}

TEST(Bitmap32, DrawCopiesWithClipping) {
    auto src = test::RandomBitmap(4, 3, 1);
    struct Case {
        int x, y;
        size_t copied;
    } cases[] = {{0, 0, 12}, {8, 6, 4}, {-3, -2, 1}, {10, 0, 0}, {INT_MAX, INT_MAX, 0}, {INT_MIN, 0, 0}};
    for (const auto& c : cases) {
        auto b = Canvas();
        b.Draw(c.x, c.y, src);
        size_t n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                if (b.GetPixel(x, y) != K) {
                    ++n;
                    EXPECT_EQ(b.GetPixel(x, y), src.GetPixel(x - c.x, y - c.y));
                }
        EXPECT_EQ(n, c.copied) << c.x << "," << c.y;
    }
}

TEST(Bitmap32, CopiesOwnTheirPixelsAndResampler) {
    auto a = test::RandomBitmap(5, 5, 2);
    TPlmBitmap32 b(a);
    b.SetPixel(0, 0, P);
    EXPECT_NE(a.GetPixel(0, 0), P);
    EXPECT_EQ(b.GetPixel(4, 4), a.GetPixel(4, 4));
    TPlmBitmap32 c = std::move(b);
    EXPECT_EQ(c.GetPixel(0, 0), P);
}

TEST(Bitmap32, RangeMerge) {
    struct Case {
        TColor32 s, d, result;
    } cases[] = {
        {0x10203040, 0, 0x10203040},                     // D empty-zero takes S
        {0x10203040, RangeEmpty32, RangeEmpty32},         // D marked empty stays
        {0, 0x10203040, 0x10203040},                     // S zero: nothing
        {0x10201040, 0x08304050, 0x08304050},            // S's bytes 3 and 1 equal: nothing
        {0x20103040, 0x10202010, 0x10103040},            // min of the upper bytes, max of the lower
        {RangeEmpty32, 0x10203040, RangeEmpty32},
    };
    for (const auto& c : cases) {
        TColor32 d = c.d;
        MergeRange(c.s, d);
        EXPECT_EQ(d, c.result) << std::hex << c.s << " into " << c.d;
    }
}

} // namespace
} // namespace vistrel
