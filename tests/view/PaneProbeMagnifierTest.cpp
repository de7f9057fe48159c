// The pane's probe hint and magnifier.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ViewTestUtil.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "dicom/view/testing/ScriptedUiServices.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

std::string Pydicom(const std::string& name) { return "/usr/lib/python3/dist-packages/pydicom/data/test_files/" + name; }

// Whether a screen pixel lies within one bitmap pixel on both axes.
bool WithinOnePixel(const TDicomView& pane, TPoint screen) {
    auto one = [&](int x, double origin) {
        const double a = (x - origin) / pane.Scale(), b = (x + 1 - origin) / pane.Scale();
        return std::floor(a) == std::floor(b - 1e-9);
    };
    return one(screen.X, std::round(pane.BitmapLeft())) && one(screen.Y, std::round(pane.BitmapTop()));
}

// The image pixel under a screen pixel's centre, by turning the bitmap position back.
TPoint PixelUnder(const TDicomView& pane, const TDicomImage& image, TPoint screen) {
    const int bx = int(std::floor((screen.X + 0.5 - std::round(pane.BitmapLeft())) / double(pane.Scale())));
    const int by = int(std::floor((screen.Y + 0.5 - std::round(pane.BitmapTop())) / double(pane.Scale())));
    const bool turned = image.Rotation % 2 == 1;
    const int wd = turned ? image.Rows : image.Columns, hd = turned ? image.Columns : image.Rows;
    const int u = image.FlipHorizontal ? wd - 1 - bx : bx, v = image.FlipVertical ? hd - 1 - by : by;
    switch (image.Rotation) {
    case 1: return {image.Columns - 1 - v, u};
    case 2: return {image.Columns - 1 - u, image.Rows - 1 - v};
    case 3: return {v, image.Rows - 1 - u};
    default: return {u, v};
    }
}

class PaneProbeMagnifierTest : public ::testing::Test {
protected:
    void SetUp() override { LoadViewCursors(); }
    void Show(const std::string& file, int w = 300, int h = 200) {
        pane = std::make_unique<TDicomView>();
        list = std::make_unique<TDicomDatasets>();
        list->AddFromFile(file);
        pane->SetBounds(0, 0, w, h);
        pane->SetDicomDatasets(list.get());
        pane->SetDatasetIndex(0);
        pane->RefreshImage();
    }
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    std::unique_ptr<TDicomDatasets> list;
    std::unique_ptr<TDicomView> pane;
};

// Oracle: pydicom's pixel x slope + intercept (probe_oracle.py) at the pixel under the
// pointer, under every orientation.
TEST_F(PaneProbeMagnifierTest, ProbeReadsThePixelUnderThePointer) {
    test::TTempDir dir;
    for (const char* name : {"CT_small.dcm", "MR_small.dcm"}) {
        const std::string out = dir.File(std::string(name) + ".txt");
        ASSERT_EQ(test::Run(test::Python() + " " + VISTREL_SOURCE_DIR + "/tests/view/probe_oracle.py " + name + " " +
                            out),
                  0);
        std::ifstream in(out);
        int cols = 0, rows = 0;
        in >> cols >> rows;
        std::vector<int> values(size_t(cols) * rows);
        for (int& v : values) in >> v;
        std::vector<TPoint> points;
        for (int x = 52; x < 248; x += 17)
            for (int y = 3; y < 198; y += 23) points.push_back({x, y});
        for (int turns = 0; turns < 4; ++turns)
            for (int flips = 0; flips < 4; ++flips) {
                SCOPED_TRACE(testing::Message() << name << " turns " << turns << " flips " << flips);
                Show(Pydicom(name));
                SetRotation(*pane->Image(), turns);
                SetFlipHorizontal(*pane->Image(), flips & 1);
                SetFlipVertical(*pane->Image(), flips & 2);
                pane->RefreshImage();
                int read = 0;
                for (TPoint s : points) {
                    // a screen pixel over two image pixels may read either
                    if (!WithinOnePixel(*pane, s)) continue;
                    ++read;
                    const TPoint p = PixelUnder(*pane, *pane->Image(), s);
                    ASSERT_TRUE(p.X >= 0 && p.X < cols && p.Y >= 0 && p.Y < rows);
                    pane->ShowProbeValue(s.X, s.Y);
                    const std::string text = pane->Hint().Text();
                    const std::string head = "(" + std::to_string(p.X + 1) + "," + std::to_string(p.Y + 1) + ") = ";
                    ASSERT_EQ(text.substr(0, head.size()), head) << text;
                    ASSERT_EQ(text.substr(text.size() - 2), " H") << text;
                    const std::string number = text.substr(head.size(), text.size() - 2 - head.size());
                    double value = 0;
                    std::from_chars(number.data(), number.data() + number.size(), value);
                    EXPECT_DOUBLE_EQ(value, values[size_t(p.Y) * cols + p.X]) << text;
                    EXPECT_TRUE(pane->Hint().Visible());
                }
                EXPECT_GT(read, 10);
            }
    }
}

TEST_F(PaneProbeMagnifierTest, ProbeColourPlacementAndOutside) {
    Show(Pydicom("SC_rgb_small_odd.dcm"));
    pane->ShowProbeValue(150, 100);
    EXPECT_EQ(pane->Hint().Text().find(") = R="), pane->Hint().Text().find(')')) << pane->Hint().Text();
    EXPECT_NE(pane->Hint().Text().find(",G="), std::string::npos);
    // the image fills the pane
    Show(Pydicom("CT_small.dcm"), 200, 200);
    struct TCase {
        int X, Y;
        bool Left, Above;  // placed left of / above the pointer
    } cases[] = {{100, 50, false, false}, {195, 50, true, false}, {100, 195, false, true}, {195, 195, true, true}};
    for (const TCase& c : cases) {
        pane->ShowProbeValue(c.X, c.Y);
        ASSERT_TRUE(pane->Hint().Visible());
        const int hw = pane->Hint().Width(), hh = pane->Hint().Height();
        EXPECT_EQ(pane->Hint().Left(), c.Left ? c.X - hw : c.X + 8) << c.X << "," << c.Y;
        EXPECT_EQ(pane->Hint().Top(), c.Above ? c.Y - hh : c.Y + 16) << c.X << "," << c.Y;
    }
    Show(Pydicom("CT_small.dcm"), 300, 200);
    for (TPoint p : {TPoint{-100000, 5}, TPoint{10, 2000000000}, TPoint{5, 5}}) pane->ShowProbeValue(p.X, p.Y);
    EXPECT_FALSE(pane->Hint().Visible());
}

// Oracle: the clamp rule: a full source patch of size / (2 x Scale) kept inside the bitmap.
TEST_F(PaneProbeMagnifierTest, MagnifierNearEachEdge) {
    Show(Pydicom("CT_small.dcm"), 300, 200);
    pane->SetCursor(crCross);
    const int size = 200 / 3;
    const TPlmBitmap32& bitmap = pane->Bitmap();
    const int bw = bitmap.Width(), bh = bitmap.Height();
    const int sw = int(std::lround(size / (pane->Scale() * 2.0)));
    for (TPoint p : {TPoint{52, 100}, TPoint{247, 100}, TPoint{150, 2}, TPoint{150, 198}, TPoint{150, 100}}) {
        SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
        pane->ShowMagnifier(p.X, p.Y);
        ASSERT_TRUE(pane->Magnifier().Visible());
        EXPECT_EQ(pane->Cursor(), crNone);
        EXPECT_EQ(pane->Magnifier().Width(), size);
        EXPECT_EQ(pane->Magnifier().Height(), size);
        const int bx = pane->ScreenToBitmapX(p.X), by = pane->ScreenToBitmapY(p.Y);
        const int left = std::clamp(bx - sw / 2, 0, bw - sw), top = std::clamp(by - sw / 2, 0, bh - sw);
        TPlmBitmap32 expected(pane->Magnifier().ClientWidth(), pane->Magnifier().ClientHeight());
        expected.Draw(expected.BoundsRect(), {left, top, left + sw, top + sw}, bitmap);
        const TPlmBitmap32& shown = pane->Magnifier().Buffer();
        // below the zoom text
        EXPECT_EQ(shown.GetPixel(shown.Width() - 1, shown.Height() - 1),
                  expected.GetPixel(shown.Width() - 1, shown.Height() - 1));
        EXPECT_EQ(shown.GetPixel(shown.Width() / 2, shown.Height() - 2),
                  expected.GetPixel(shown.Width() / 2, shown.Height() - 2));
    }
    pane->MouseUp(mbLeft, 0, 150, 100);
    EXPECT_FALSE(pane->Magnifier().Visible());
    EXPECT_NE(pane->Cursor(), crNone);
    pane->ShowMagnifier(150, 100);
    pane->MouseLeave();
    EXPECT_NE(pane->Cursor(), crNone);
    // outside the image: hidden, the pointer back
    pane->SetCursor(crCross);
    pane->ShowMagnifier(150, 100);
    pane->ShowMagnifier(-5000, 100);
    EXPECT_FALSE(pane->Magnifier().Visible());
    EXPECT_EQ(pane->Cursor(), crCross);
}

TEST_F(PaneProbeMagnifierTest, MagnifierTextAndTinyPanes) {
    Show(Pydicom("CT_small.dcm"), 128, 128);
    ASSERT_FLOAT_EQ(pane->Scale(), 1.0f);
    TRecordingTextSink sink;
    pane->Magnifier().Buffer().SetTextSink(&sink);
    // the viewer's settings
    const char separator = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = ',';
    pane->ShowMagnifier(64, 64);
    FormatSettings().DecimalSeparator = separator;
    pane->Magnifier().Buffer().SetTextSink(nullptr);
    ASSERT_EQ(sink.Records.size(), 1u);
    EXPECT_EQ(sink.Records[0].Text, "200,00%");
    EXPECT_EQ(sink.Records[0].Font.Color, 0xFFFF0000u);
    for (auto [w, h] : {std::pair{2, 2}, std::pair{10, 10}}) {
        Show(Pydicom("CT_small.dcm"), w, h);
        pane->ShowMagnifier(w / 2, h / 2);
        EXPECT_EQ(pane->Magnifier().Visible(), w >= 3);
        pane->ShowProbeValue(w / 2, h / 2);
    }
    // a huge scale: at least one source pixel
    Show(Pydicom("CT_small.dcm"), 300, 200);
    pane->SetScale(500);
    pane->ShowMagnifier(150, 100);
    pane->MouseUp(mbLeft, 0, 150, 100);
}

} // namespace
} // namespace vistrel
