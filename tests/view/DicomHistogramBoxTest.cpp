// The histogram box: its counts against numpy, its drawing as a table of cases, the
// setters, resizing and painting, and bad input.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "dicom/view/DicomHistogramBox.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"
#include "tests/view/HistogramFakePane.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

using test::TFakeHistogramPane;

// Counts paint calls asked of the host.
class TCountingHost : public TControlHost {
public:
    // Set back to 0 before a setter is called, so that it reads as the redraws that one setter
    // asked for.
    int Invalidations = 0;
    void InvalidateControl() override { ++Invalidations; }
    void RepaintControl() override {}
    void BoundsChanged() override {}
    void VisibleChanged() override {}
    TPoint ClientToScreen(TPoint p) override { return p; }
    void ControlDestroyed() override {}
};

// A one-row pane bitmap: each colour repeated its count of times.
TPlmBitmap32 PixelRuns(const std::vector<std::pair<TColor32, int>>& runs) {
    // The width is the sum of the counts and must be known before the bitmap is made: {red, 2},
    // {blue, 1} gives a bitmap 3 wide.
    int n = 0;
    for (auto& [color, count] : runs) n += count;
    TPlmBitmap32 b(n, 1);
    // Runs on across the colours, so each run starts where the last one ended.
    int x = 0;
    for (auto& [color, count] : runs)
        for (int i = 0; i < count; ++i) b.SetPixel(x++, 0, color);
    return b;
}

// Pixels of column x equal to color, in the rows above `rows` (all rows by default).
int ColumnCount(const TBitmap& b, int x, TColor32 color, int rows = -1) {
    int n = 0;
    // The alpha is forced to FF because the bitmap's pixels are expected to read back opaque.
    // Passing the plot height as rows keeps the ramp below it out of the count.
    for (int y = 0; y < (rows < 0 ? b.Height() : rows); ++y) n += b.GetPixel(x, y) == SetAlpha(color, 0xFF);
    return n;
}

// Unlike ColumnCount this compares color as it stands, so it must be opaque. An empty bitmap gives
// true, so a size that matters needs its own check.
bool AllPixels(const TBitmap& b, TColor32 color) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixel(x, y) != color) return false;
    return true;
}

// Pixels of a bar of count under the largest count m in a plot h high (clipped at the top).
int BarPixels(uint32_t count, uint32_t m, int h) {
    // The extra pixel is the bar's base, drawn even for a count of 0. In a plot 90 high with m =
    // 50, a count of 10 gives 18 + 1 = 19, and a count of 50 gives 91, clipped to 90. Levels 0 and
    // 1 may exceed m, which is taken from level 2 up, and are clipped the same way. m must not be
    // 0.
    return int(std::min<int64_t>(h, Round(double(count) / m * h) + 1));
}

// A font height may be negative, as in the -30 set below for a 30-pixel font; the drawing rules
// need its size.
int FontPixels(const TFont& f) { return std::abs(f.Height()); }

// The counts are read back from the drawing: at 256 columns, column c shows level c, so the length
// of its bar stands for the count of that level.
TEST(DicomHistogramBox, CountsMatchNumpy) {
    // oracle: numpy counts of R, G, B and (21 R + 71 G + 7 B) // 100 over the pane bitmap,
    // written as BMP and read by PIL; each channel drawn alone as bars 400 px high
    test::TTempDir dir;
    TFakeHistogramPane pane;
    pane.Bitmap.SetSize(97, 61);
    // A fixed seed, and a generator whose output the C++ standard defines, give the same picture
    // on every run.
    std::mt19937 rng(24);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) pane.Bitmap.ScanLine(y)[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    // The script sees the same pixels as the box, by way of a file, and counts them independently.
    TBitmap file;
    AssignBitmap(file, pane.Bitmap);
    file.SaveToFile(dir.File("pane.bmp"));
    const std::string out = dir.File("counts.txt");
    ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/histogram_oracle.py") + " " +
                        dir.File("pane.bmp") + " > " + out),
              0);
    std::istringstream lines(test::ReadText(out));
    uint32_t counts[4][256];
    // The script's output is read level by level, four numbers each, in the order red, green,
    // blue, grey that the channel indexes below rely on.
    for (int level = 0; level < 256; ++level)
        for (auto& channel : counts) ASSERT_TRUE(lines >> channel[level]);

    struct Case {
        THistogramKind kind;
        int channel;
        TColor32 color;
    } cases[] = {{hkRed, 0, clRed32}, {hkGreen, 1, clGreen32}, {hkBlue, 2, clBlue32}, {hkGray, 3, clBlack32}};
    TDicomHistogramBox box;
    // Without labels and ramp the plot takes the whole control. At 400 rows, one count more
    // lengthens a bar by at least a pixel as long as the largest count is below 400; 97 x 61
    // pixels average about 23 a level.
    box.SetLabels(0);
    box.SetCompBar(false);
    box.SetSize(256, 400);
    box.SetAttachedViewer(&pane);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        // This setter is what redraws, as attaching the pane does not. It acts on a change alone,
        // and the cases give it one each time: the default is grey, and red comes first.
        box.SetHistogramKind(c.kind);
        uint32_t m = 0;
        // Levels 0 and 1 are left out of the scale, so a large black area does not flatten the
        // other bars.
        for (int level = 2; level < 256; ++level) m = std::max(m, counts[c.channel][level]);
        for (int level = 0; level < 256; ++level)
            ASSERT_EQ(ColumnCount(box.OffscreenBitmap(), level, c.color), BarPixels(counts[c.channel][level], m, 400))
                << "level " << level;
    }
}

// Grey pixels v = 0..255, v + 1 of each: the grey entry of v is 99 v div 100.
TPlmBitmap32 GrayRamp() {
    // The bitmap is 1 + 2 + ... + 256 = 32896 pixels wide. The weights 21, 71 and 7 add up to 99,
    // hence 99 v div 100: a pixel of 200 counts at entry 198.
    std::vector<std::pair<TColor32, int>> runs;
    for (int v = 0; v < 256; ++v) runs.push_back({Gray32(uint8_t(v)), v + 1});
    return PixelRuns(runs);
}

// Neighbouring values can share an entry: 200 and 201 both fall on 198, which gets 201 + 202 =
// 403, the largest count. Values 0 and 1 share entry 0 with 1 + 2 = 3, and entries 253 to 255 stay
// empty.
std::array<uint32_t, 256> GrayRampCounts() {
    std::array<uint32_t, 256> counts{};
    for (int v = 0; v < 256; ++v) counts[size_t(99 * v / 100)] += uint32_t(v + 1);
    return counts;
}

TEST(DicomHistogramBox, Drawing) {
    // oracle: the drawing rules written out per case (plot height, label places, the
    // ramp's Round(c / W x 256) capped at 255, bars of Round(count / M x H) + 1 pixels)
    struct Case {
        // setup prepares the box and the pane before they are joined; check sees the box after one
        // Update, with the texts that were drawn.
        const char* name;
        std::function<void(TDicomHistogramBox&, TFakeHistogramPane&)> setup;
        std::function<void(TDicomHistogramBox&, const std::vector<TTextRecord>&)> check;
    } cases[] = {
        {"levels 0 and 1 only: background, no labels",
         [](TDicomHistogramBox& box, TFakeHistogramPane& pane) {
             // No channel, nor the grey value, goes above 1 in these pixels. The largest count
             // from level 2 up is therefore 0, and there is nothing to scale bars or labels by.
             pane.Bitmap = PixelRuns({{Gray32(0), 500}, {Gray32(1), 300}, {Color32(1, 0, 1), 7}});
             box.SetHistogramKind(hkRed | hkGreen | hkBlue | hkGray);
             box.SetBackground(clYellow32);
         },
         [](TDicomHistogramBox& box, const std::vector<TTextRecord>& texts) {
             EXPECT_TRUE(AllPixels(box.OffscreenBitmap(), clYellow32));
             EXPECT_TRUE(texts.empty());
         }},
        {"defaults without labels, 256 wide: a black bar per level above a grey ramp",
         [](TDicomHistogramBox& box, TFakeHistogramPane& pane) {
             pane.Bitmap = GrayRamp();
             box.SetLabels(0);
         },
         [](TDicomHistogramBox& box, const std::vector<TTextRecord>&) {
             const TBitmap& b = box.OffscreenBitmap();
             const int n = int(Round(FontPixels(box.Font) * 1.2));  // 13
             // With an 11-pixel font n is Round(13.2) = 13 and h is 90: the plot takes rows 0 to
             // 89, two background rows follow, and the ramp fills rows 92 to 104.
             const int h = 105 - n - 2;
             auto counts = GrayRampCounts();
             uint32_t m = *std::max_element(counts.begin() + 2, counts.end());
             for (int c = 0; c < 256; ++c) {
                 // Counting stops at h because the ramp's first column is black too.
                 ASSERT_EQ(ColumnCount(b, c, clBlack32, h), BarPixels(counts[size_t(c)], m, h)) << c;
                 ASSERT_EQ(b.GetPixel(c, h), clWhite32) << c;
                 ASSERT_EQ(b.GetPixel(c, h + 1), clWhite32) << c;
                 for (int y = 105 - n; y < 105; ++y) ASSERT_EQ(b.GetPixel(c, y), Gray32(uint8_t(c))) << c << "," << y;
             }
         }},
        {"a plot wider than 512 columns ends in level 255",
         [](TDicomHistogramBox& box, TFakeHistogramPane& pane) {
             // Level 255 has the largest count, 50, so its bar fills the plot, while 10 and 25
             // give bars of a fifth and a half of it plus the base pixel.
             pane.Bitmap = PixelRuns({{Color32(255, 0, 0), 50}, {Color32(254, 0, 0), 10}, {Color32(100, 0, 0), 25}});
             box.SetLabels(0);
             box.SetHistogramKind(hkRed);
             box.SetSize(700, 105);
         },
         [](TDicomHistogramBox& box, const std::vector<TTextRecord>&) {
             const TBitmap& b = box.OffscreenBitmap();
             const int n = int(Round(FontPixels(box.Font) * 1.2));
             const int h = 105 - n - 2;
             // Columns 698 and 699 both show level 255 (699 / 700 x 256 rounds to 256).
             for (int c : {698, 699}) {
                 // The scaled bar would be h + 1 pixels long and is clipped to h.
                 EXPECT_EQ(ColumnCount(b, c, clRed32, h), h) << c;
                 EXPECT_EQ(b.GetPixel(c, 104), Color32(255, 0, 0)) << c;
             }
             EXPECT_EQ(ColumnCount(b, 695, clRed32, h), BarPixels(10, 50, h));  // Round(254.17): level 254
             EXPECT_EQ(ColumnCount(b, 273, clRed32, h), BarPixels(25, 50, h));  // Round(99.84): level 100
         }},
        {"labels: M and M div 2 on the left, 0 64 128 192 255 under the plot, the axis",
         [](TDicomHistogramBox&, TFakeHistogramPane& pane) {
             // Grey 102 counts at entry 100 and sets M = 1234. The 9999 black pixels at entry 0
             // must not, or the labels would read 9999 and 4999.
             pane.Bitmap = PixelRuns({{Gray32(0), 9999}, {Gray32(102), 1234}, {Gray32(200), 3}});
         },
         [](TDicomHistogramBox& box, const std::vector<TTextRecord>& texts) {
             const int fh = FontPixels(box.Font);
             const int n = int(Round(fh * 1.2));
             const int h = 105 - n - 2;
             // The left margin is as wide as the largest label plus 2, and the plot gets the
             // remaining w columns. The positions below scale with w, not with the control's full
             // width.
             const int a = TextWidth(box.Font, "1234") + 2;
             const int w = 256 - a;
             const int y = h - fh - 1;
             // Listed in drawing order, as the records are matched by index. 128 stands half way
             // across the plot, while 255 is set flush with the right edge rather than at its
             // scaled place.
             struct Expected {
                 std::string text;
                 int x, y;
             } expected[] = {{"617", 0, h / 2},
                             {"1234", 0, 0},
                             {"0", a, y},
                             {"64", a + int(Round(64.0 / 256 * w)), y},
                             {"128", a + int(Round(128.0 / 256 * w)), y},
                             {"192", a + int(Round(192.0 / 256 * w)), y},
                             {"255", a + w - TextWidth(box.Font, "255"), y}};
             // Fatal, since a longer list would make the loop read past the end of expected.
             ASSERT_EQ(texts.size(), std::size(expected));
             for (size_t i = 0; i < texts.size(); ++i) {
                 EXPECT_EQ(texts[i].Text, expected[i].text);
                 EXPECT_EQ(texts[i].X, expected[i].x) << expected[i].text;
                 EXPECT_EQ(texts[i].Y, expected[i].y) << expected[i].text;
                 EXPECT_EQ(texts[i].Font, box.Font);
             }
             // The axis: down column A - 1 to the shortened plot's bottom, then across.
             const TBitmap& b = box.OffscreenBitmap();
             // The horizontal labels stand inside the plot height, so the axis moves up by the
             // text height and 2 more rows to clear them.
             const int bottom = h - TextHeight(box.Font) - 2;
             EXPECT_EQ(b.GetPixel(a - 1, bottom / 2), clBlack32);
             EXPECT_EQ(b.GetPixel(a - 1, bottom - 1), clBlack32);
             EXPECT_EQ(b.GetPixel(a + w / 2, bottom), clBlack32);
             EXPECT_EQ(b.GetPixel(a + w - 1, bottom), clBlack32);
             // The axis is one row thick, and the row under it is background again.
             EXPECT_EQ(b.GetPixel(a + w - 1, bottom + 1), clWhite32);
         }},
        {"hsLines: the polyline through (A + c, y0 - Round(H x count / M))",
         [](TDicomHistogramBox& box, TFakeHistogramPane& pane) {
             pane.Bitmap = GrayRamp();
             // Each grey v becomes a pure green of 99 v div 100, so GrayRampCounts serves as the
             // expected green counts as well. Red can stand for v because a grey has equal
             // components.
             for (int x = 0; x < pane.Bitmap.Width(); ++x)
                 pane.Bitmap.SetPixel(x, 0, Color32(0, uint8_t(99 * RedComponent(pane.Bitmap.GetPixel(x, 0)) / 100), 0));
             box.SetLabels(0);
             // With the ramp off the plot is 200 rows high, which puts the base line y0 at row
             // 199.
             box.SetCompBar(false);
             box.SetHistogramKind(hkGreen);
             box.SetHistogramStyle(hsLines);
             box.SetSize(256, 200);
         },
         [](TDicomHistogramBox& box, const std::vector<TTextRecord>&) {
             const TBitmap& b = box.OffscreenBitmap();
             auto counts = GrayRampCounts();  // green level g carries the grey ramp's entry g
             uint32_t m = *std::max_element(counts.begin() + 2, counts.end());
             // Level 0 has 3 pixels, so its own point is at 199 - Round(600 / 403) = 198; the base
             // line under it is expected to be green too.
             EXPECT_EQ(b.GetPixel(0, 199), clGreen32);
             // Every point but the last (the platform's polyline leaves it out); the
             // largest count lies at y0 - H = -1, above the bitmap.
             int drawn = 0;
             for (int c = 0; c < 255; ++c) {
                 int y = int(199 - Round(200.0 * counts[size_t(c)] / m));
                 // Met once, at level 198: its count is the largest, so the point is 199 - 200 =
                 // -1.
                 if (y < 0) continue;
                 ASSERT_EQ(b.GetPixel(c, y), clGreen32) << c;
                 ++drawn;
             }
             // Columns 0 to 254 are 255 points, less the one above the bitmap. This shows that the
             // skip above did not hide others.
             EXPECT_EQ(drawn, 254);
         }},
        {"hkRed + hkBlue: a magenta ramp and red and blue bars",
         [](TDicomHistogramBox& box, TFakeHistogramPane& pane) {
             // Red has 5 pixels at level 10 and blue has 5 at level 20. Both are the largest count
             // of their channel, so both bars should fill the plot.
             pane.Bitmap = PixelRuns({{Color32(10, 0, 20), 5}, {Color32(30, 0, 40), 3}});
             box.SetLabels(0);
             box.SetHistogramKind(hkRed | hkBlue);
             box.SetSize(300, 105);
         },
         [](TDicomHistogramBox& box, const std::vector<TTextRecord>&) {
             const TBitmap& b = box.OffscreenBitmap();
             for (int c = 0; c < 300; ++c) {
                 // The ramp carries the level in just the chosen channels: column 150 is (128, 0,
                 // 128). The cap comes before the cast, as 256 would wrap to 0.
                 uint8_t v = uint8_t(std::min<int64_t>(255, Round(c / 300.0 * 256)));
                 ASSERT_EQ(b.GetPixel(c, 104), Color32(v, 0, v)) << c;
             }
             // Column 12 shows level 10 (Round(10.24)), column 23 level 20 (Round(19.63)); a
             // zero count still draws the bar's base pixel, so blue's covers red's at 12.
             const int h = 105 - int(Round(FontPixels(box.Font) * 1.2)) - 2;
             // The loss of one red pixel fixes the drawing order: blue comes after red, and its
             // base pixel lies on top.
             EXPECT_EQ(ColumnCount(b, 12, clRed32, h), h - 1);
             EXPECT_EQ(ColumnCount(b, 12, clBlue32, h), 1);
             EXPECT_EQ(ColumnCount(b, 23, clBlue32, h), h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeHistogramPane pane;
        TDicomHistogramBox box;
        TRecordingTextSink sink;
        c.setup(box, pane);
        // Hooked in after setup, whose setters may already have redrawn. Attaching the pane
        // redraws nothing, so the records come from the Update below alone; an earlier hook could
        // record labels twice.
        box.OffscreenCanvas().SetTextSink(&sink);
        box.SetAttachedViewer(&pane);
        box.Update();
        c.check(box, sink.Records);
    }
}

TEST(DicomHistogramBox, HeightRules) {
    // oracle: nothing is drawn up to 39 px (the bitmap stays as resized, 0), the background
    // from 40 px; the window picture shows the bitmap only above 10 px
    struct Case {
        int height;
        TColor32 bitmap;   // every off-screen pixel after Update
        TColor32 painted;  // every window-picture pixel
    } cases[] = {
        {10, clBlack32, clWhite32},
        {11, clBlack32, clBlack32},
        {39, clBlack32, clBlack32},
        {40, clRed32, clRed32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        TFakeHistogramPane pane;
        // Black pixels alone give no bars and no labels, so whatever is drawn is plain background
        // and a single colour can describe the whole bitmap.
        pane.Bitmap = PixelRuns({{Gray32(0), 3}});
        TDicomHistogramBox box;
        box.SetAttachedViewer(&pane);
        box.SetBackground(clRed32);
        // The resize brings a bitmap of zeros, which reads as black. That black remains wherever
        // the height is too small for drawing, although the background is red.
        box.SetSize(50, c.height);
        box.Update();
        EXPECT_EQ(box.OffscreenBitmap().Width(), 50);
        EXPECT_EQ(box.OffscreenBitmap().Height(), c.height);
        EXPECT_TRUE(AllPixels(box.OffscreenBitmap(), c.bitmap));
        // The window picture is separate from the off-screen bitmap: at a height of 10 the bitmap
        // is black while the picture is white, and at 11 the black bitmap shows through.
        const TPlmBitmap32& picture = box.PaintWindow();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 50; ++x) ASSERT_EQ(picture.GetPixel(x, y), c.painted) << x << "," << y;
    }
}

TEST(DicomHistogramBox, SettersAndDefaults) {
    // The defaults must be read before the table below, whose setters change them.
    TDicomHistogramBox box;
    EXPECT_EQ(box.Width(), 256);
    EXPECT_EQ(box.Height(), 105);
    EXPECT_EQ(box.Background(), clWhite32);
    EXPECT_EQ(box.HistogramKind(), hkGray);
    EXPECT_EQ(box.Labels(), hlVertical | hlHorizontal);
    EXPECT_TRUE(box.CompBar());
    EXPECT_EQ(box.HistogramStyle(), hsBars);
    EXPECT_EQ(box.AttachedViewer(), nullptr);

    // oracle: Background redraws always, the others only on a change, the pane never
    TFakeHistogramPane pane;
    TCountingHost host;
    // Joined after the defaults are read; from here on each redraw request reaches the counter.
    box.SetHost(&host);
    struct Case {
        const char* name;
        std::function<void()> set;
        int redraws;
    } cases[] = {
        {"Background, same value", [&] { box.SetBackground(clWhite32); }, 1},
        {"Background, new value", [&] { box.SetBackground(clGray32); }, 1},
        {"HistogramKind, same", [&] { box.SetHistogramKind(hkGray); }, 0},
        {"HistogramKind, new", [&] { box.SetHistogramKind(hkRed); }, 1},
        {"Labels, same", [&] { box.SetLabels(hlVertical | hlHorizontal); }, 0},
        {"Labels, new", [&] { box.SetLabels(hlVertical); }, 1},
        {"CompBar, same", [&] { box.SetCompBar(true); }, 0},
        {"CompBar, new", [&] { box.SetCompBar(false); }, 1},
        {"HistogramStyle, same", [&] { box.SetHistogramStyle(hsBars); }, 0},
        {"HistogramStyle, new", [&] { box.SetHistogramStyle(hsLines); }, 1},
        {"AttachedViewer", [&] { box.SetAttachedViewer(&pane); }, 0},
        {"a new size", [&] { box.SetSize(120, 60); }, 1},
    };
    // The cases share one box and run in order. A "same" row repeats the value in force at that
    // point, so it must stay ahead of the "new" row that replaces it.
    for (const Case& c : cases) {
        host.Invalidations = 0;
        c.set();
        EXPECT_EQ(host.Invalidations, c.redraws) << c.name;
    }
    // The size comes from the last case, which shows that the bitmap follows the control without
    // an Update.
    EXPECT_EQ(box.OffscreenBitmap().Width(), 120);
    EXPECT_EQ(box.OffscreenBitmap().Height(), 60);
    EXPECT_EQ(box.AttachedViewer(), &pane);
    // The host is declared after the box and so destroyed before it; the box must not keep a
    // pointer to it. The pane needs no such step, as its end clears the box's reference.
    box.SetHost(nullptr);
}

TEST(DicomHistogramBox, BadInput) {
    // oracle: no crash, and the drawing each case names
    struct Case {
        const char* name;
        // The pane comes as its owning pointer, so that a case can free it while the box is still
        // attached.
        std::function<void(TDicomHistogramBox&, std::unique_ptr<TFakeHistogramPane>&)> setup;
        std::function<void(const TBitmap&)> check;
    } cases[] = {
        {"0 x 0 pane bitmap: background",
         [](TDicomHistogramBox& box, std::unique_ptr<TFakeHistogramPane>& pane) { box.SetAttachedViewer(pane.get()); },
         [](const TBitmap& b) { EXPECT_TRUE(AllPixels(b, clWhite32)); }},
        {"1 x 1 pane bitmap: one full bar",
         [](TDicomHistogramBox& box, std::unique_ptr<TFakeHistogramPane>& pane) {
             // With a largest count of 1, entry 198 gives 105 + 1 pixels, clipped to the 105 of
             // the control.
             pane->Bitmap = PixelRuns({{Gray32(200), 1}});  // grey entry 198
             box.SetLabels(0);
             box.SetCompBar(false);
             box.SetAttachedViewer(pane.get());
         },
         [](const TBitmap& b) {
             EXPECT_EQ(ColumnCount(b, 198, clBlack32), 105);
             // An empty level still shows its base pixel.
             EXPECT_EQ(ColumnCount(b, 197, clBlack32), 1);
         }},
        {"no pane: background", [](TDicomHistogramBox&, std::unique_ptr<TFakeHistogramPane>&) {},
         [](const TBitmap& b) { EXPECT_TRUE(AllPixels(b, clWhite32)); }},
        {"pane freed while attached: forgotten, background",
         [](TDicomHistogramBox& box, std::unique_ptr<TFakeHistogramPane>& pane) {
             pane->Bitmap = GrayRamp();
             box.SetAttachedViewer(pane.get());
             // Bars are drawn first, so the blank result later proves that the update after the
             // pane's end replaces the old drawing and does not just find an empty bitmap.
             box.Update();
             pane.reset();
             EXPECT_EQ(box.AttachedViewer(), nullptr);
         },
         [](const TBitmap& b) { EXPECT_TRUE(AllPixels(b, clWhite32)); }},
        {"40 px control, 30 px font: the ramp fills the lower 36 rows",
         [](TDicomHistogramBox& box, std::unique_ptr<TFakeHistogramPane>& pane) {
             pane->Bitmap = GrayRamp();
             // The ramp height follows the font: Round(30 * 1.2) = 36 rows of the 40, from row 4
             // to row 39. That leaves 40 - 36 - 2 = 2 rows for the plot.
             box.Font.SetHeight(-30);
             box.SetSize(256, 40);
             box.SetAttachedViewer(pane.get());
         },
         [](const TBitmap& b) {
             // The first and the last row of the ramp.
             for (int y : {4, 39}) {
                 TColor32 p = b.GetPixel(255, y);
                 // A bound instead of an exact level, because the labels are on and the width they
                 // take depends on the font. The second check asks for a true grey.
                 EXPECT_GT(RedComponent(p), 240) << y;
                 EXPECT_EQ(p, Gray32(RedComponent(p))) << y;
             }
         }},
        {"labels wider than the control: no plot, no ramp",
         [](TDicomHistogramBox& box, std::unique_ptr<TFakeHistogramPane>& pane) {
             // One million pixels of one grey make the largest count a seven-digit label, wider
             // than the 30-pixel control, so no column is left to plot in.
             pane->Bitmap.SetSize(1000, 1000);
             pane->Bitmap.Clear(Gray32(128));
             box.SetSize(30, 105);
             box.SetAttachedViewer(pane.get());
         },
         [](const TBitmap& b) {
             // The bottom row is where the ramp would show if it were drawn.
             for (int x = 0; x < 30; ++x) ASSERT_EQ(b.GetPixel(x, 104), clWhite32) << x;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the box, so unless a case frees it the pane outlives the box attached to
        // it.
        auto pane = std::make_unique<TFakeHistogramPane>();
        TDicomHistogramBox box;
        c.setup(box, pane);
        box.Update();
        c.check(box.OffscreenBitmap());
    }
}

TEST(DicomHistogramBox, PaneReferences) {
    // A box freed first leaves the pane's list; a pane freed first clears every reference.
    auto pane = std::make_unique<TFakeHistogramPane>();
    auto first = std::make_unique<TDicomHistogramBox>();
    TDicomHistogramBox second;
    // A second kind of reference to the pane, held outside any box, which must be cleared in the
    // same way.
    THistogramPaneRef ref;
    first->SetAttachedViewer(pane.get());
    second.SetAttachedViewer(pane.get());
    ref.Reset(pane.get());
    // The box goes while still attached. If it stayed in the pane's list, the pane's end on the
    // next line would reach into freed memory.
    first.reset();
    pane.reset();
    EXPECT_EQ(second.AttachedViewer(), nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
    auto other = std::make_unique<TFakeHistogramPane>();
    second.SetAttachedViewer(other.get());
    // Detaching by hand must also take the box off the list, so that the end of the second pane
    // finds nothing to clear.
    second.SetAttachedViewer(nullptr);
    other.reset();
    EXPECT_EQ(second.AttachedViewer(), nullptr);
}

} // namespace
} // namespace vistrel
