// Overlay texts: the corner layouts through a recording text sink, templates, cleaning,
// orientation letters under turns and flips, and ruler ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "dicom/dataset/DCM_OverlayText.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "platform/runtime/Rounding.h"
#include "platform/runtime/SysUtils.h"
#include "tests/dataset/FrameRenderTestSupport.h"

namespace vistrel {
namespace {

using test::CornerRows;
using test::LoadFixture;
using test::Sorted;
using test::TCornerRow;
using Rows = std::vector<TCornerRow>;

constexpr int kSize = 512;

Rows Draw32(TDicomImage& image, int width = kSize, int height = kSize) {
    TPlmBitmap32 bitmap(width, height);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    DrawOverlayText(image, bitmap);
    return CornerRows(sink.Records, width, height, clWhite32);
}

Rows Draw24(TDicomImage& image) {
    TBitmap bitmap(kSize, kSize);
    TRecordingTextSink sink;
    bitmap.Canvas().SetTextSink(&sink);
    DrawOverlayText24(image, bitmap);
    return CornerRows(sink.Records, kSize, kSize, clBlack32);
}

// Rows of `all` at the given corner and line.
Rows At(const Rows& all, int corner, int line) {
    Rows out;
    for (const TCornerRow& r : all)
        if (r.Corner == corner && r.Line == line) out.push_back(r);
    return out;
}

// Whole layouts of the unchanged files. Oracle: the values as dcmdump shows them in
// pydicom's CT_small and MR_small, laid out by hand from the layout tables (DS values
// read back in the data model's 6-decimal form, dates m/d/yyyy and times hh:nn:ss of
// the default format settings; the writers clean every text, so "=" shows as a blank).
TEST(OverlayTextLayout, CTSmallWholeLayout32) {
    auto l = LoadFixture("ct.dcm");
    ASSERT_NE(l.Image, nullptr);
    l.Image->SetWindowCenter(40);
    l.Image->SetWindowWidth(400);
    Rows expected = {
        {0, 1, "CompressedSamplesCT1 O 000Y"}, {0, 2, "1CT1"}, {0, 4, "4/30/1997"}, {0, 5, "11:29:36"},
        {0, 6, "TP -77.204063"}, {0, 7, "IMA 1"}, {0, 8, "SEQ 1"},
        {2, 2, "JFK IMAGING CENTER"}, {2, 3, "RHAPSODE"}, {2, 4, "05"},
        {1, 8, "kV 120.000000"}, {1, 7, "mA 170"}, {1, 6, "Ti    5.0"}, {1, 5, "GT    0.0"}, {1, 4, "SL    5.0"},
        {1, 2, "STANDARD"}, {1, 1, "001 940"},
        {3, 1, "W:400 L:40"}, {3, 2, "Z: 100%"},
    };
    EXPECT_EQ(Draw32(*l.Image), Sorted(expected));
    EXPECT_EQ(l.Image->OverlayFontSize, 13);  // Round(512 * 2.5 / 100)
}

TEST(OverlayTextLayout, MRSmallLayoutB32And24) {
    auto l = LoadFixture("mr.dcm");
    ASSERT_NE(l.Image, nullptr);
    Rows common = {
        {0, 1, "CompressedSamplesMR1 F "}, {0, 2, "4MR1"}, {0, 6, "IMAGE 1"}, {0, 7, "SPI 1"},
        {2, 2, "TOSHIBA"}, {2, 3, "MRT50H1"}, {2, 4, "V3.51*P25"},
        {1, 7, "  *"}, {1, 6, "SE"}, {1, 5, "TR     4000"}, {1, 4, "TE    240/1"}, {1, 3, "TA    01:46"},
        {1, 2, "AC          1"}, {1, 1, std::string(22, ' ') + "Uncompressed"},
        {3, 5, "FoV   20*   20"}, {3, 3, "Tra>Cor    -10"}, {3, 1, "W:1600 L:600"},
    };
    Rows on32 = common, on24 = common;
    on32.insert(on32.end(), {{3, 7, "SP           0.00"}, {3, 6, "SL           0.80"}, {3, 2, "Z: 100%"}});
    on24.insert(on24.end(), {{3, 7, "SP            0.0"}, {3, 6, "SL            0.8"}});
    EXPECT_EQ(Draw32(*l.Image), Sorted(on32));
    EXPECT_EQ(Draw24(*l.Image), Sorted(on24));
}

TEST(OverlayTextLayout, MRLayoutAForGEManufacturers) {
    auto l = LoadFixture("mr_ge.dcm");
    ASSERT_NE(l.Image, nullptr);
    Rows common = {
        {0, 1, "MRT50H1 1.500000T MRS1"}, {0, 2, "Ex: 4MR1"}, {0, 3, "Se: 1"}, {0, 4, "Im: 1"}, {0, 10, "ET: 8"},
        {2, 2, "TOSHIBA"}, {2, 3, "CompressedSamplesMR1"}, {2, 4, "F  4MR1"}, {2, 6, "8/26/2004"},
        {2, 7, "18:51:00"}, {2, 8, "Mag NONE"},
        {1, 10, "TR:4000"}, {1, 9, "TE:240.000000/Ef"}, {1, 8, "EC:1/1 11kHz"}, {1, 5, "FOV:2x2"},
        {1, 3, "15/4:15"}, {1, 2, "256*192/4 NEX"}, {1, 1, "FAST_GEMS"}, {3, 1, "W    1600  L     600"},
    };
    Rows on32 = common, on24 = common;
    on32.insert(on32.end(), {{1, 11, "FSE_XL"}, {1, 4, "0.0 thk/ 1.0sp"}, {3, 2, "Z: 100%"}});
    on24.insert(on24.end(), {{1, 11, "SE"}, {1, 4, "5.0thk/1.0sp"}});
    EXPECT_EQ(Draw32(*l.Image), Sorted(on32));
    EXPECT_EQ(Draw24(*l.Image), Sorted(on24));
}

// Single rows of the edited fixtures (pydicom edits named in the file names).
struct TRowCase {
    const char* File;
    bool Is24;
    int Corner;
    int Line;
    std::vector<std::string> Texts;  // empty: the row is not drawn
};

class OverlayTextRows : public ::testing::TestWithParam<TRowCase> {};

TEST_P(OverlayTextRows, RowAtItsCornerAndLine) {
    const TRowCase& c = GetParam();
    auto l = LoadFixture(c.File);
    ASSERT_NE(l.Image, nullptr);
    Rows all = c.Is24 ? Draw24(*l.Image) : Draw32(*l.Image);
    Rows expected;
    for (const std::string& t : c.Texts) expected.push_back({c.Corner, c.Line, t});
    EXPECT_EQ(At(all, c.Corner, c.Line), expected);
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](auto& r) { return r.Corner < 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    EditedFiles, OverlayTextRows,
    ::testing::Values(
        TRowCase{"ct_noage.dcm", false, 0, 1, {"CompressedSamplesCT1"}},
        TRowCase{"ct_bad_thickness.dcm", false, 1, 6, {}},      // no decimal: Ti, GT, SL all left out
        TRowCase{"ct_bad_thickness.dcm", false, 1, 4, {}},
        TRowCase{"ct_bad_thickness.dcm", false, 1, 2, {"STANDARD"}},  // the lines after still drawn
        TRowCase{"ct_bad_tilt.dcm", false, 1, 6, {"Ti    5.0"}},
        TRowCase{"ct_bad_tilt.dcm", false, 1, 5, {}},
        TRowCase{"ct_bad_tilt.dcm", false, 1, 4, {}},
        TRowCase{"ct_no_acquisition.dcm", false, 0, 4, {"4/30/1997"}},  // Content Date
        TRowCase{"ct_no_acquisition.dcm", false, 0, 5, {"11:30:08"}},   // Content Time
        TRowCase{"ct_no_acquisition.dcm", false, 0, 7, {"IMA 2"}},      // Acquisition Number
        TRowCase{"ct_sign.dcm", false, 0, 1, {"DOEJOHN X O 000Y"}},
        TRowCase{"ct_sign.dcm", false, 1, 3, {"7  3/4"}},
        TRowCase{"ct_sign.dcm", true, 1, 3, {"   7     3/   4"}},
        TRowCase{"ct_generic.dcm", false, 0, 3, {"1CT1"}},  // Study ID
        TRowCase{"ct_generic.dcm", false, 0, 4, {"1/19/2004"}},
        TRowCase{"ct_generic.dcm", false, 0, 6, {"IMA 1"}},
        TRowCase{"ct_generic.dcm", false, 2, 3, {"RHAPSODE"}},
        TRowCase{"ct_generic.dcm", false, 0, 7, {}},  // single frame: no FRAME line
        TRowCase{"mr_coil.dcm", false, 0, 8, {"HEAD"}},
        TRowCase{"mr_coil.dcm", false, 3, 7, {}},  // Slice Location "bad"
        TRowCase{"mr_ge_matrix.dcm", false, 1, 2, {"256*160/4 NEX"}},
        TRowCase{"mr_multi.dcm", false, 0, 7, {"FRAME 0"}},  // generic layout on screen
        TRowCase{"mr_multi.dcm", false, 0, 3, {"4MR1"}},
        TRowCase{"mr_multi.dcm", true, 0, 6, {"IMAGE 1"}},  // MR layout B on export
        TRowCase{"mr_multi.dcm", true, 0, 7, {"SPI 1"}}));

TEST(OverlayTextLayout, MissingAttributesGiveEmptyRowsOnly) {
    auto l = LoadFixture("ct_bare.dcm");
    ASSERT_NE(l.Image, nullptr);
    Rows all = Draw32(*l.Image);
    EXPECT_EQ(At(all, 0, 1), Rows{});  // name alone, empty: skipped
    EXPECT_EQ(At(all, 0, 6), (Rows{{0, 6, "TP "}}));
    EXPECT_EQ(At(all, 1, 6), Rows{});
    EXPECT_EQ(At(all, 3, 1), (Rows{{3, 1, "W:0 L:0"}}));
    Rows on24 = Draw24(*l.Image);
    EXPECT_EQ(At(on24, 1, 1), (Rows{{1, 1, "001 940"}}));
}

TEST(OverlayTextLayout, GraphicsSignTexts) {
    auto l = LoadFixture("ct_sign.dcm");
    ASSERT_NE(l.Image, nullptr);
    TPlmBitmap32 bitmap(kSize, kSize);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    DrawGraphicsSignText(*l.Image, bitmap);
    EXPECT_EQ(CornerRows(sink.Records, kSize, kSize, clWhite32), (Rows{{2, 3, "CHEST"}, {2, 4, "AXIAL"}}));
    auto plain = LoadFixture("ct.dcm");
    sink.Clear();
    DrawGraphicsSignText(*plain.Image, bitmap);
    EXPECT_TRUE(sink.Records.empty());
}

TEST(OverlayTextLayout, ZoomTextAndFontSize) {
    auto l = LoadFixture("ct.dcm");
    l.Image->Zoom = 1.5;
    EXPECT_EQ(At(Draw32(*l.Image, 800, 600), 3, 2), (Rows{{3, 2, "Z: 150%"}}));
    EXPECT_EQ(l.Image->OverlayFontSize, 15);
    l.Image->FontBasis = 2;
    Draw32(*l.Image, 800, 600);
    EXPECT_EQ(l.Image->OverlayFontSize, 20);
    l.Image->FontBasis = 3;
    l.Image->FontPercent = 1.5;
    Draw32(*l.Image, 700, 500);
    EXPECT_EQ(l.Image->OverlayFontSize, 8);  // Round(7.5), half to even
}

TEST(OverlayTextLayout, BlackTextGetsAWhiteCopyOtherColoursOneText) {
    auto l = LoadFixture("ct.dcm");
    TPlmBitmap32 bitmap(kSize, kSize);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    WriteCornerText32(*l.Image, bitmap, 0, "A^B", 2);
    ASSERT_EQ(sink.Records.size(), 2u);
    int h = sink.Records[0].Height;
    EXPECT_EQ(sink.Records[0].Text, "AB");
    EXPECT_EQ(sink.Records[0].Font.Color, clBlack32);
    EXPECT_EQ(std::tie(sink.Records[0].X, sink.Records[0].Y), std::make_tuple(6, h));
    EXPECT_EQ(sink.Records[1].Font.Color, clWhite32);
    EXPECT_EQ(std::tie(sink.Records[1].X, sink.Records[1].Y), std::make_tuple(7, h + 1));
    sink.Clear();
    l.Image->OverlayTextColor = clYellow32;
    WriteCornerText32(*l.Image, bitmap, 9, "X", 3);  // unknown corner: (0, 0)
    WriteCornerText32(*l.Image, bitmap, 1, "", 1);   // empty: nothing
    ASSERT_EQ(sink.Records.size(), 1u);
    EXPECT_EQ(sink.Records[0].Font.Color, clYellow32);
    EXPECT_EQ(std::tie(sink.Records[0].X, sink.Records[0].Y), std::make_tuple(0, 0));
}

// Oracle: the template rules worked by hand on CT_small's values.
TEST(OverlayTextTemplates, TemplatesReplaceTheLayouts) {
    auto l = LoadFixture("ct.dcm");
    ASSERT_NE(l.Image, nullptr);
    l.Image->SetWindowCenter(40);
    l.Image->SetWindowWidth(400);
    l.Image->OverlayTemplates = {
        {1, 1, "Name: [16,16]"},   {3, 5, "[$10,$20] id"},   {7, 1, "never"},
        {2, 1, "bad [x,16]"},      {4, 3, "comma, outside"}, {2, 2, "[ $8 , $60 ]!"},
        {0, 1, "position zero"},
    };
    Rows expected = {{0, 1, "Name: CompressedSamplesCT1"}, {2, 5, "1CT1 id"}, {1, 2, "CT!"},
                     {2, 2, "JFK IMAGING CENTER"},         {3, 1, "W     400  L      40"}, {3, 2, "Z: 100%"}};
    EXPECT_EQ(Draw32(*l.Image), Sorted(expected));
    expected.pop_back();
    EXPECT_EQ(Draw24(*l.Image), Sorted(expected));
}

TEST(OverlayTextTemplates, Substitution) {
    auto l = LoadFixture("ct.dcm");
    TDicomAttributes* a = l.Dataset->Attributes.get();
    EXPECT_EQ(SubstituteTemplate("Name: [16,16]", a), "Name: CompressedSamples^CT1");
    EXPECT_EQ(SubstituteTemplate("[$10,$10]", a), "CompressedSamples^CT1");
    EXPECT_EQ(SubstituteTemplate("[$7FE1,1]x", a), "x");  // absent attribute
    EXPECT_EQ(SubstituteTemplate("", a), "");
    EXPECT_EQ(SubstituteTemplate("[16,16]", nullptr), "");
    for (const char* bad : {"[x,16]", "[16,]", "a, b", "[$10000,1]", "[-1,1]"})
        EXPECT_THROW(SubstituteTemplate(bad, a), EConvertError) << bad;
}

TEST(OverlayTextTemplates, Cleaning) {
    struct {
        std::string In, Out;
    } cases[] = {
        {"DOE^JOHN", "DOEJOHN"}, {"A=B", "A B"}, {"\x1b$BXY", "XY"}, {"ab\x1b", "ab"}, {"ab\x1bq", "ab"}, {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(CleanOverlayText(c.In), c.Out) << c.In;
}

// Oracle: the letter rule worked by hand (the worked example of the rule included).
TEST(OverlayTextOrientation, Letters) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        std::array<double, 3> D;
        bool Negate;
        std::string Letters;
    } cases[] = {
        {{0.0, 0.96, -0.28}, false, "P I"}, {{0.0, 0.96, -0.28}, true, "A S"}, {{1, 0, 0}, false, "L"},
        {{1, 0, 0}, true, "R"},             {{0.6, 0.6, 0.6}, false, "L P S"}, {{-0.5, 0.7, -0.5}, false, "P R I"},
        {{0.2, -0.2, 0.1}, false, ""},      {{0, 0, 0}, false, ""},           {{nan, 0.5, 0}, false, "P"},
    };
    for (auto& c : cases) EXPECT_EQ(OrientationLetters(c.D, c.Negate), c.Letters);
}

// Oracle: the four stored labels of CT_small (rows along +x, columns along +y: left R,
// right L, top A, bottom P) placed on a 3 x 3 grid, turned with numpy's rule for
// rot90 (counter-clockwise: shown[i][j] = grid[j][n - 1 - i]) and flipped; the labels
// are then read off the edge middles.
TEST(OverlayTextOrientation, LabelsFollowTurnsAndFlips) {
    auto l = LoadFixture("ct.dcm");
    ASSERT_NE(l.Image, nullptr);
    for (int turns = 0; turns < 4; ++turns)
        for (int fh = 0; fh < 2; ++fh)
            for (int fv = 0; fv < 2; ++fv) {
                std::string grid[3][3] = {{"", "A", ""}, {"R", "", "L"}, {"", "P", ""}};
                for (int t = 0; t < turns; ++t) {
                    std::string turned[3][3];
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) turned[i][j] = grid[j][2 - i];
                    std::copy(&turned[0][0], &turned[0][0] + 9, &grid[0][0]);
                }
                if (fh) std::swap(grid[1][0], grid[1][2]);
                if (fv) std::swap(grid[0][1], grid[2][1]);
                l.Image->Rotation = turns;
                l.Image->FlipHorizontal = fh;
                l.Image->FlipVertical = fv;
                TPlmBitmap32 bitmap(200, 100);
                TRecordingTextSink sink;
                bitmap.SetTextSink(&sink);
                DrawOrientationLabels(*l.Image, bitmap);
                // each in white over its dark outline one pixel up and left
                std::map<std::pair<int, int>, std::string> at, outline;
                for (auto& r : sink.Records) {
                    if (r.Font.Color == clBlack32) outline[{r.X + 1, r.Y + 1}] = r.Text;
                    else {
                        EXPECT_EQ(r.Font.Color, clWhite32);
                        at[{r.X, r.Y}] = r.Text;
                    }
                }
                EXPECT_EQ(outline, at);
                std::map<std::pair<int, int>, std::string> expected = {
                    {{2, 50}, grid[1][0]}, {{100, 2}, grid[0][1]}, {{180, 50}, grid[1][2]}, {{100, 80}, grid[2][1]}};
                EXPECT_EQ(at, expected) << turns << fh << fv;
            }
}

TEST(OverlayTextOrientation, NoOrientationNoLabels) {
    auto l = LoadFixture("ct_bare.dcm");
    TPlmBitmap32 bitmap(64, 64);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    DrawOrientationLabels(*l.Image, bitmap);
    EXPECT_TRUE(sink.Records.empty());
}

// White pixels of column x (rows from..to) and of row y.
std::vector<int> WhiteRowsAt(const TPlmBitmap32& b, int x) {
    std::vector<int> out;
    for (int y = 0; y < b.Height(); ++y)
        if (b.GetPixel(x, y) == clWhite32) out.push_back(y);
    return out;
}

int WhiteCount(const TPlmBitmap32& b) {
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) n += b.GetPixel(x, y) == clWhite32;
    return n;
}

// Oracle: tick positions worked by hand. CT_small without Pixel Spacing (0.05 cm) on a
// 128 x 128 bitmap: fit 1, bars at x = y = 121 from 38 to 90; centimetre ticks 20
// pixels apart at 38.4, 58.4, 78.4; millimetre ticks every 2 pixels, every fifth long.
TEST(OverlayTextRulers, TicksOfTheDefaultSpacing) {
    auto l = LoadFixture("ct_bare.dcm");
    ASSERT_NE(l.Image, nullptr);
    EXPECT_EQ(l.Image->PixelSpacingY, 0);
    TPlmBitmap32 b(128, 128);
    DrawRulers(*l.Image, b, true, false);
    EXPECT_EQ(WhiteRowsAt(b, 121).front(), 38);
    EXPECT_EQ(WhiteRowsAt(b, 121).back(), 90);
    EXPECT_EQ(WhiteRowsAt(b, 111), (std::vector<int>{38}));           // long tick: first only
    EXPECT_EQ(WhiteRowsAt(b, 116), (std::vector<int>{38, 58, 78}));   // every tick
    EXPECT_EQ(WhiteRowsAt(b, 64), std::vector<int>{});                // no horizontal bar
    l.Image->MeasureUnitMM = true;
    TPlmBitmap32 mm(128, 128);
    DrawRulers(*l.Image, mm, true, true);
    std::vector<int> ticks = WhiteRowsAt(mm, 116), longTicks = WhiteRowsAt(mm, 111);
    ASSERT_EQ(ticks.size(), 26u);
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], RoundInt(38.4 + 2.0 * i)) << i;
    EXPECT_EQ(longTicks, (std::vector<int>{38, 48, 58, 68, 78, 88}));
    EXPECT_EQ(WhiteRowsAt(mm, 40).back(), 121);  // horizontal bar's tick at x 40
    EXPECT_EQ(WhiteRowsAt(mm, 40).size(), 6u);   // rows 116..121: short tick
}

// Spacings from a file are not to be trusted: no bar at all (and no endless tick loop)
// unless the spacing is a positive number giving a step of at least one pixel.
TEST(OverlayTextRulers, BadSpacingsDrawNoBar) {
    auto l = LoadFixture("ct.dcm");
    const double inf = std::numeric_limits<double>::infinity();
    for (double spacing : {-0.05, 1e9, inf, std::nan(""), -inf}) {
        l.Image->PixelSpacingY = l.Image->PixelSpacingX = spacing;
        TPlmBitmap32 b(256, 256);
        DrawRulers(*l.Image, b, true, true);
        EXPECT_EQ(WhiteCount(b), 0) << spacing;
    }
    l.Image->PixelSpacingY = 0.05;
    l.Image->PixelSpacingX = -1;  // vertical bar only
    TPlmBitmap32 b(128, 128);
    DrawRulers(*l.Image, b, true, true);
    EXPECT_GT(WhiteRowsAt(b, 121).size(), 0u);
    EXPECT_EQ(WhiteRowsAt(b, 64), (std::vector<int>{}));
}

} // namespace
} // namespace vistrel
