/*
 * Checks the 24-bit bitmap's row layout, BMP reading and writing, canvas drawing and conversion to
 * and from the 32-bit bitmap. Expected results come from hand-built bytes, from ImageMagick, or
 * from the 32-bit bitmap drawing the same shapes. Random pictures are made as 32-bit ones and
 * passed through AssignBitmap, so a fault in that conversion can show up in several tests at once.
 * Some drawing tests use coordinates at the ends of the int range, where a width or height no
 * longer fits in an int.
 */
#include "platform/graphics/Bitmap24.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>

#include "platform/graphics/DCM32.h"
#include "platform/graphics/DCM32_Resamplers.h"
#include "tests/platform/graphics/GraphicsTestUtil.h"

namespace vistrel {
namespace {

TBitmap RandomBitmap24(int w, int h, uint32_t seed) {
    TBitmap b;
    AssignBitmap(b, test::RandomBitmap(w, h, seed));
    return b;
}

// Only Width * 3 bytes of a row are compared, since the padding after them holds no pixels. The
// sizes are checked first so that y is a valid row in both.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width()) * 3) != 0) return false;
    return true;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

TEST(Bitmap24, RowsAreBgrPaddedToFourBytes) {
    // The stride is w * 3 rounded up to a multiple of 4: 5 pixels take 15 bytes and get 16, 1001
    // take 3003 and get 3004.
    struct Case {
        int w, stride;
    } cases[] = {{0, 0}, {1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {1000, 3000}, {1001, 3004}};
    for (const auto& c : cases) {
        TBitmap b(c.w, 2);
        EXPECT_EQ(b.Stride(), c.stride) << c.w;
    }
    TBitmap b(2, 1);
    b.SetPixel(1, 0, Color32(0x11, 0x22, 0x33));
    EXPECT_EQ(b.ScanLine(0)[3], 0x33);  // blue first
    EXPECT_EQ(b.ScanLine(0)[5], 0x11);
    EXPECT_EQ(b.GetPixel(1, 0), Color32(0x11, 0x22, 0x33));
    EXPECT_EQ(b.GetPixel(2, 0), 0u);
    EXPECT_THROW(b.SetSize(-1, 1), EBitmapError);
    EXPECT_THROW(b.SetSize(INT_MAX, INT_MAX), EBitmapError);
    // 60000 bytes times 20000 rows is 1.2e9, which still fits in an int, so this refusal has to
    // come from a size limit and not from an overflow check.
    EXPECT_THROW(b.SetSize(20000, 20000), EBitmapError);
}

TEST(Bitmap24, BmpHeadersAndRoundTrip) {
    auto b = RandomBitmap24(5, 3, 1);
    TMemoryStream s;
    b.SaveToStream(s);
    std::vector<uint8_t> d(s.Memory(), s.Memory() + s.Size());
    // Headers of 14 and 40 bytes, then three rows of 15 pixel bytes and 1 padding byte. ASSERT
    // stops on a wrong size because the lines below index d directly.
    ASSERT_EQ(d.size(), 54u + 16 * 3);
    // Oracle: the BMP layout, field by field.
    EXPECT_EQ(d[0], 'B');
    EXPECT_EQ(d[1], 'M');
    EXPECT_EQ(Le32(d, 2), 54u + 48);  // file size
    EXPECT_EQ(Le32(d, 10), 54u);      // pixel offset
    EXPECT_EQ(Le32(d, 14), 40u);      // header size
    EXPECT_EQ(Le32(d, 18), 5u);
    EXPECT_EQ(Le32(d, 22), 3u);       // positive: bottom-up
    EXPECT_EQ(d[26] | d[27] << 8, 1);
    EXPECT_EQ(d[28] | d[29] << 8, 24);
    EXPECT_EQ(Le32(d, 30), 0u);
    EXPECT_EQ(Le32(d, 34), 48u);
    EXPECT_EQ(std::memcmp(d.data() + 54, b.ScanLine(2), 15), 0);  // last row first
    TBitmap back;
    s.SetPosition(0);
    back.LoadFromStream(s);
    EXPECT_TRUE(SamePixels(back, b));
}

// Oracle: ImageMagick reads what we write and writes what we read.
TEST(Bitmap24, ImageMagickAgrees) {
    if (!test::HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
    test::TempFolder dir;
    for (auto [w, h] : {std::pair{5, 3}, {1, 1}, {64, 17}, {3, 40}}) {
        auto b = RandomBitmap24(w, h, uint32_t(w * h));
        b.SaveToFile(dir / "ours.bmp");
        // The rgb: output is bare samples, top row first, red first and without row padding, hence
        // the index (y * w + x) * 3 below.
        const std::string toRgb = "/usr/bin/convert " + (dir / "ours.bmp") + " -depth 8 rgb:" + (dir / "ours.rgb");
        ASSERT_EQ(test::RunCommand(toRgb + " 2>&1").ExitCode, 0);
        auto rgb = test::ReadFile(dir / "ours.rgb");
        ASSERT_EQ(rgb.size(), size_t(w) * h * 3);
        bool same = true;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                TColor32 p = b.GetPixel(x, y);
                const uint8_t* t = rgb.data() + (size_t(y) * w + x) * 3;
                same &= RedComponent(p) == t[0] && GreenComponent(p) == t[1] && BlueComponent(p) == t[2];
            }
        EXPECT_TRUE(same) << w << "x" << h;
        // ImageMagick's own BMP files: 24-bit, 32-bit with alpha dropped, 8-bit palette, top-down.
        struct Variant {
            const char* args;
        } variants[] = {{"-type TrueColor BMP3:"}, {"-type TrueColorAlpha -define bmp:format=bmp4 BMP:"},
                        {"-type Palette -compress none BMP3:"}};
        for (const auto& v : variants) {
            std::string file = dir / "theirs.bmp";
            const std::string toBmp = "/usr/bin/convert " + (dir / "ours.bmp") + " " + v.args + file;
            ASSERT_EQ(test::RunCommand(toBmp + " 2>&1").ExitCode, 0);
            TBitmap theirs;
            // A palette holds at most 256 colours, so a random picture with more pixels may lose
            // some. 64 x 17 = 1088 is skipped, while 3 x 40 = 120 still fits.
            if (std::string(v.args).find("Palette") != std::string::npos && w * h > 256) continue;  // quantised
            theirs.LoadFromFile(file);
            EXPECT_TRUE(SamePixels(theirs, b)) << v.args << " " << w << "x" << h;
        }
    }
}

TEST(Bitmap24, TopDownAndPaletteFiles) {
    // A 2 x 2 top-down 8-bit file with a 2-entry palette, built by hand.
    std::vector<uint8_t> f(14 + 40 + 8 + 8, 0);
    f[0] = 'B', f[1] = 'M';
    f[10] = 14 + 40 + 8;
    f[14] = 40;
    f[18] = 2;
    std::memcpy(&f[22], "\xFE\xFF\xFF\xFF", 4);  // height -2
    f[26] = 1, f[28] = 8, f[46] = 2;
    uint8_t pal[8] = {0xFF, 0, 0, 0, 0, 0xFF, 0, 0};  // blue, green
    std::memcpy(&f[54], pal, 8);
    uint8_t px[8] = {0, 1, 0, 0, 1, 1, 0, 0};
    std::memcpy(&f[62], px, 8);
    TMemoryStream s;
    s.WriteBuffer(f.data(), int64_t(f.size()));
    s.SetPosition(0);
    TBitmap b;
    b.LoadFromStream(s);
    // The stored rows are blue, green and then green, green. Read bottom-up, (0, 0) would come out
    // green and (0, 1) blue.
    EXPECT_EQ(b.GetPixel(0, 0), clBlue32);
    EXPECT_EQ(b.GetPixel(1, 0), clGreen32);
    EXPECT_EQ(b.GetPixel(0, 1), clGreen32);
}

TEST(Bitmap24, BadFilesAreRefused) {
    auto good = [] {
        TMemoryStream s;
        RandomBitmap24(4, 4, 3).SaveToStream(s);
        return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
    }();
    auto put32 = [](std::vector<uint8_t>& d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
    };
    // Each entry damages a copy of one valid file. The offsets are those checked in the header
    // test: 10 pixel offset, 14 header size, 18 width, 22 height, 28 depth, 30 compression. The
    // height 0x80000000 is INT_MIN, whose negation does not fit in an int, so it cannot be handled
    // like an ordinary top-down height.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"empty", [](auto& d) { d.clear(); }},
        {"short header", [](auto& d) { d.resize(30); }},
        {"signature", [](auto& d) { d[0] = 'X'; }},
        {"truncated pixels", [](auto& d) { d.resize(d.size() - 1); }},
        {"compression", [&](auto& d) { put32(d, 30, 1); }},
        {"depth 2", [](auto& d) { d[28] = 2; }},
        {"depth 0", [](auto& d) { d[28] = 0; }},
        {"core header", [&](auto& d) { put32(d, 14, 12); }},
        {"negative width", [&](auto& d) { put32(d, 18, 0xFFFFFFF0u); }},
        {"huge", [&](auto& d) { put32(d, 18, 1u << 30), put32(d, 22, 1u << 30); }},
        {"height INT_MIN", [&](auto& d) { put32(d, 22, 0x80000000u); }},
        {"offset past end", [&](auto& d) { put32(d, 10, 0xFFFFFFF0u); }},
    };
    for (const auto& c : cases) {
        auto d = good;
        c.spoil(d);
        TMemoryStream s;
        if (!d.empty()) s.WriteBuffer(d.data(), int64_t(d.size()));
        s.SetPosition(0);
        // The target holds a red marker pixel, so a loader that resized or cleared it before
        // finding the error would be noticed.
        TBitmap b(2, 2);
        b.SetPixel(0, 0, clRed32);
        EXPECT_THROW(b.LoadFromStream(s), EBitmapError) << c.what;
        EXPECT_EQ(b.GetPixel(0, 0), clRed32) << c.what << ": a refused file leaves the bitmap as it was";
    }
}

TEST(Bitmap24, CanvasLinesLeaveOutTheirLastPoint) {
    TBitmap b(10, 10);
    TCanvas& c = b.Canvas();
    c.Pen.Color = clWhite32;
    c.MoveTo(1, 1);
    c.LineTo(5, 1);
    EXPECT_EQ(b.GetPixel(4, 1), clWhite32);
    EXPECT_EQ(b.GetPixel(5, 1), clBlack32);
    // The pen moves to the end point although that pixel is not painted, so a following LineTo
    // starts there and paints it.
    EXPECT_EQ(c.PenPos, (TPoint{5, 1}));
    // The first segment leaves out the corner (3, 3), but the second paints it as its start. Only
    // the end of the chain stays bare.
    c.Polyline({{1, 3}, {3, 3}, {3, 6}});
    EXPECT_EQ(b.GetPixel(3, 3), clWhite32);
    EXPECT_EQ(b.GetPixel(3, 5), clWhite32);
    EXPECT_EQ(b.GetPixel(3, 6), clBlack32);
    c.MoveTo(INT_MIN, 8);
    c.LineTo(INT_MAX, 8);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(b.GetPixel(x, 8), clWhite32);
}

TEST(Bitmap24, CanvasTextWithClearAndSolidBrush) {
    TBitmap clear(60, 30), solid(60, 30);
    for (TBitmap* b : {&clear, &solid}) {
        b->Canvas().Brush.Color = clBlue32;
        b->Canvas().Font.Color = clWhite32;
        b->Canvas().Font.SetSize(12);
    }
    clear.Canvas().Brush.Style = bsClear;
    clear.Canvas().TextOut(2, 2, "Ab");
    solid.Canvas().TextOut(2, 2, "Ab");
    std::set<TColor32> cc, sc;
    int w = clear.Canvas().TextWidth("Ab"), h = clear.Canvas().TextHeight("Ab");
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            cc.insert(clear.GetPixel(x, y));
            sc.insert(solid.GetPixel(x, y));
            // With a solid brush the changed pixels are exactly the text cell, w by h from (2, 2),
            // its right and bottom bounds excluded.
            bool inCell = x >= 2 && x < 2 + w && y >= 2 && y < 2 + h;
            EXPECT_EQ(solid.GetPixel(x, y) != clBlack32, inCell) << x << "," << y;
            // The glyph pixels are the same either way.
            EXPECT_EQ(clear.GetPixel(x, y) == clWhite32, solid.GetPixel(x, y) == clWhite32);
        }
    EXPECT_EQ(cc, (std::set<TColor32>{clBlack32, clWhite32}));
    EXPECT_EQ(sc, (std::set<TColor32>{clBlack32, clWhite32, clBlue32}));
}

// Oracle: the 32-bit bitmap's rules for the same shapes.
TEST(Bitmap24, CanvasShapesMatchThe32BitRules) {
    TBitmap b(20, 16);
    // Fill and outline go into separate bitmaps that start at 0, so a nonzero pixel means painted.
    // The outline is looked up first below, because the pen wins over the brush where both paint.
    TPlmBitmap32 fill(20, 16), edge(20, 16);
    b.Canvas().Brush.Color = clRed32;
    b.Canvas().Pen.Color = clWhite32;
    b.Canvas().Ellipse(2, 3, 17, 14);
    fill.FillEllipse(2, 3, 17, 14, clRed32);
    edge.FrameEllipse(2, 3, 17, 14, clWhite32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            TColor32 expected = clBlack32;
            if (edge.GetPixel(x, y))
                expected = clWhite32;
            else if (fill.GetPixel(x, y))
                expected = clRed32;
            EXPECT_EQ(b.GetPixel(x, y), expected) << x << "," << y;
        }
    TBitmap r(8, 8);
    r.Canvas().Brush.Color = clRed32;
    r.Canvas().Pen.Color = clWhite32;
    // The right and bottom bounds are excluded: the frame spans x 1 to 5 and y 1 to 4, so (5, 4)
    // is its corner and (6, 5) stays untouched.
    r.Canvas().Rectangle(1, 1, 6, 5);
    EXPECT_EQ(r.GetPixel(1, 1), clWhite32);
    EXPECT_EQ(r.GetPixel(5, 4), clWhite32);
    EXPECT_EQ(r.GetPixel(3, 2), clRed32);
    EXPECT_EQ(r.GetPixel(6, 5), clBlack32);
    r.Canvas().Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    r.Canvas().FillRect({INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    EXPECT_EQ(r.GetPixel(7, 7), clRed32);
}

// Oracle: the nearest resampler of the 32-bit bitmap, the same rule.
TEST(Bitmap24, StretchDrawIsNearest) {
    auto src32 = test::RandomBitmap(7, 5, 8, true);
    TBitmap src;
    AssignBitmap(src, src32);
    for (auto r : {TRect{0, 0, 20, 13}, TRect{-5, -3, 15, 9}, TRect{3, 2, 6, 4}, TRect{0, 0, 7, 5}}) {
        TBitmap dst(20, 13);
        dst.Canvas().StretchDraw(r, src);
        TPlmBitmap32 ref(20, 13);
        // Pixels outside r are compared too, so the reference must start opaque black, as a new
        // 24-bit bitmap reads back. A new 32-bit bitmap holds 0 instead.
        ref.Clear(clBlack32);
        TNearestResampler().Resample(ref, r, ref.BoundsRect(), src32, src32.BoundsRect());
        TPlmBitmap32 got;
        AssignBitmap(got, dst);
        EXPECT_EQ(test::MaxChannelDiff(got, ref), 0) << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
    }
    TBitmap dst(5, 5);
    // A huge target, an empty target and an empty source must all return without throwing. Draw
    // then clips src to 2 x 2 pixels, and its pixel (1, 1) lands on (4, 4).
    dst.Canvas().StretchDraw({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, src);
    dst.Canvas().StretchDraw({0, 0, 0, 5}, src);
    dst.Canvas().StretchDraw({0, 0, 5, 5}, TBitmap());
    dst.Canvas().Draw(3, 3, src);
    EXPECT_EQ(dst.GetPixel(4, 4), src.GetPixel(1, 1));
}

TEST(Bitmap24, ConversionsBetweenKinds) {
    auto a = test::RandomBitmap(6, 4, 9);
    TBitmap b;
    AssignBitmap(b, a);
    TPlmBitmap32 c;
    AssignBitmap(c, b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(c.GetPixel(x, y), a.GetPixel(x, y) | 0xFF000000u);
    TBitmap copy(b);
    copy.SetPixel(0, 0, clRed32);
    EXPECT_NE(b.GetPixel(0, 0), clRed32);
    copy.Canvas().LineTo(3, 3);  // the copy's canvas draws on the copy
    // c was converted before the copy was made, so it still holds b's original pixels. A canvas
    // still tied to b would have drawn its line through (1, 1) of b.
    EXPECT_EQ(b.GetPixel(1, 1), c.GetPixel(1, 1));
}

} // namespace
} // namespace vistrel
