// The pane's probe hint and magnifier.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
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
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/view/PanePixelOracle.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// The samples come from the system-wide Python 3 packages folder, so pydicom has to be installed
// there together with its test files.
std::string Pydicom(const std::string& name) { return "/usr/lib/python3/dist-packages/pydicom/data/test_files/" + name; }

// Whether a screen pixel lies within one bitmap pixel on both axes.
bool WithinOnePixel(const TDicomView& pane, TPoint screen) {
    // The screen pixel covers x to x + 1, taken back to bitmap units at both edges. With origin 50
    // and scale 1.5625, x = 52 covers 1.28 to 1.92, all in bitmap pixel 1, while x = 53 covers
    // 1.92 to 2.56 and straddles pixels 1 and 2.
    auto one = [&](int x, double origin) {
        const double a = (x - origin) / pane.Scale(), b = (x + 1 - origin) / pane.Scale();
        // The small step back keeps a right edge that falls exactly on a boundary in the pixel
        // before it. At scale 1 each b is such a boundary, and without the step no screen pixel
        // would pass.
        return std::floor(a) == std::floor(b - 1e-9);
    };
    return one(screen.X, std::round(pane.BitmapLeft())) && one(screen.Y, std::round(pane.BitmapTop()));
}

// Owns a dataset list and a pane that is given a plain pointer to it. Each Show replaces both, so
// a test can change file or pane size midway and starts again from newly loaded data.
class PaneProbeMagnifierTest : public ::testing::Test {
protected:
    void SetUp() override { LoadViewCursors(); }
    void Show(const std::string& file, int w = 300, int h = 200) {
        // The old pane is destroyed here, before the list it was given is replaced in the next
        // statement. The bounds, the list and then the index into it are all in place before
        // RefreshImage.
        pane = std::make_unique<TDicomView>();
        list = std::make_unique<TDicomDatasets>();
        list->AddFromFile(file);
        pane->SetBounds(0, 0, w, h);
        pane->SetDicomDatasets(list.get());
        pane->SetDatasetIndex(0);
        pane->RefreshImage();
    }
    // Members are destroyed from last to first: the pane, then the list it points to, then the
    // scope, then the services the scope refers to. Reordering them would break that.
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
                // Bit 1 of flips sets the horizontal flip and bit 2 the vertical one, so with the
                // four turns the loops go through all 16 combinations.
                SetFlipHorizontal(*pane->Image(), flips & 1);
                SetFlipVertical(*pane->Image(), flips & 2);
                pane->RefreshImage();
                int read = 0;
                for (TPoint s : points) {
                    // a screen pixel over two image pixels may read either
                    if (!WithinOnePixel(*pane, s)) continue;
                    ++read;
                    const TPoint p = test::ImagePixelUnder(*pane, *pane->Image(), s);
                    ASSERT_TRUE(p.X >= 0 && p.X < cols && p.Y >= 0 && p.Y < rows);
                    pane->ShowProbeValue(s.X, s.Y);
                    const std::string text = pane->Hint().Text();
                    // The hint counts pixels from 1, so the image's first pixel reads "(1,1) = ".
                    const std::string head = "(" + std::to_string(p.X + 1) + "," + std::to_string(p.Y + 1) + ") = ";
                    ASSERT_EQ(text.substr(0, head.size()), head) << text;
                    ASSERT_EQ(text.substr(text.size() - 2), " H") << text;
                    // What is left between the head and the unit: in "(1,1) = 175 H" the head
                    // takes 8 of the 13 characters and " H" takes 2, which leaves the 3 of "175".
                    const std::string number = text.substr(head.size(), text.size() - 2 - head.size());
                    double value = 0;
                    std::from_chars(number.data(), number.data() + number.size(), value);
                    EXPECT_DOUBLE_EQ(value, values[size_t(p.Y) * cols + p.X]) << text;
                    EXPECT_TRUE(pane->Hint().Visible());
                }
                // Guards against a round in which the filter for straddling pixels drops nearly
                // all the points and the checks above prove nothing.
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
    // The hint normally starts 8 pixels right of the pointer and 16 below it. From x = 195 it
    // would start at 203, past the 200 wide pane, so its right edge goes to the pointer instead; y
    // = 195 would give 211, so its bottom edge goes there.
    for (const TCase& c : cases) {
        pane->ShowProbeValue(c.X, c.Y);
        ASSERT_TRUE(pane->Hint().Visible());
        const int hw = pane->Hint().Width(), hh = pane->Hint().Height();
        EXPECT_EQ(pane->Hint().Left(), c.Left ? c.X - hw : c.X + 8) << c.X << "," << c.Y;
        EXPECT_EQ(pane->Hint().Top(), c.Above ? c.Y - hh : c.Y + 16) << c.X << "," << c.Y;
    }
    Show(Pydicom("CT_small.dcm"), 300, 200);
    // Two positions far outside the pane, then one in the empty strip of 50 pixels left of the
    // image; visibility is looked at once, after the last.
    for (TPoint p : {TPoint{-100000, 5}, TPoint{10, 2000000000}, TPoint{5, 5}}) pane->ShowProbeValue(p.X, p.Y);
    EXPECT_FALSE(pane->Hint().Visible());
}

// Oracle: pydicom's RGB pixel under the pointer (RLE decoded by pydicom), and the hint's
// placement rule (left of / above the pointer where it would leave the pane).
TEST_F(PaneProbeMagnifierTest, RgbProbeValuesAndPlacement) {
    test::TTempDir dir;
    const std::string out = dir.File("rgb.txt");
    ASSERT_EQ(test::Run(test::Python() + " -c \"import pydicom,sys; a=pydicom.dcmread(sys.argv[1]).pixel_array; "
                                         "print(a.shape[1], a.shape[0], *a.reshape(-1))\" " +
                        Pydicom("SC_rgb_rle.dcm") + " > " + out),
              0);
    std::ifstream in(out);
    int cols = 0, rows = 0;
    in >> cols >> rows;
    std::vector<int> rgb(size_t(cols) * rows * 3);
    for (int& v : rgb) in >> v;
    Show(Pydicom("SC_rgb_rle.dcm"), 400, 400);  // the image fills the pane
    struct Case {
        int x, y;
        bool left, above;
    } cases[] = {{40, 60, false, false}, {397, 60, true, false}, {40, 397, false, true},
                 {398, 398, true, true}, {201, 199, false, false}, {331, 250, true, false}};
    // The width of the text matters here. From x = 331 the hint would start at 339 with 61 pixels
    // left before the edge at 400, so it turns left only because the RGB text is wider than that;
    // from x = 201 it has 191 pixels and stays right.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        if (!WithinOnePixel(*pane, {c.x, c.y})) continue;
        const TPoint p = test::ImagePixelUnder(*pane, *pane->Image(), {c.x, c.y});
        ASSERT_TRUE(p.X >= 0 && p.X < cols && p.Y >= 0 && p.Y < rows);
        // The samples are interleaved, so a pixel's red, green and blue follow one another from
        // three times its row-by-row index.
        const int* v = &rgb[(size_t(p.Y) * cols + p.X) * 3];
        pane->ShowProbeValue(c.x, c.y);
        ASSERT_TRUE(pane->Hint().Visible());
        EXPECT_EQ(pane->Hint().Text(), "(" + std::to_string(p.X + 1) + "," + std::to_string(p.Y + 1) + ") = R=" +
                                           std::to_string(v[0]) + ",G=" + std::to_string(v[1]) +
                                           ",B=" + std::to_string(v[2]) + " H");
        const int hw = pane->Hint().Width(), hh = pane->Hint().Height();
        EXPECT_EQ(pane->Hint().Left(), c.left ? c.x - hw : c.x + 8);
        EXPECT_EQ(pane->Hint().Top(), c.above ? c.y - hh : c.y + 16);
    }
}

// Oracle: the clamp rule: a full source patch of size / (2 x Scale) kept inside the bitmap.
TEST_F(PaneProbeMagnifierTest, MagnifierNearEachEdge) {
    Show(Pydicom("CT_small.dcm"), 300, 200);
    pane->SetCursor(crCross);
    const int size = 200 / 3;
    const TPlmBitmap32& bitmap = pane->Bitmap();
    const int bw = bitmap.Width(), bh = bitmap.Height();
    // The magnifier shows the bitmap at twice the pane's scale: at 1.5625, its 66 screen pixels
    // hold 66 / 3.125 = 21.12, so 21 bitmap pixels.
    const int sw = int(std::lround(size / (pane->Scale() * 2.0)));
    for (TPoint p : {TPoint{52, 100}, TPoint{247, 100}, TPoint{150, 2}, TPoint{150, 198}, TPoint{150, 100}}) {
        SCOPED_TRACE(testing::Message() << p.X << "," << p.Y);
        pane->ShowMagnifier(p.X, p.Y);
        ASSERT_TRUE(pane->Magnifier().Visible());
        EXPECT_EQ(pane->Cursor(), crNone);
        EXPECT_EQ(pane->Magnifier().Width(), size);
        EXPECT_EQ(pane->Magnifier().Height(), size);
        const int bx = pane->ScreenToBitmapX(p.X), by = pane->ScreenToBitmapY(p.Y);
        // The patch is centred on the pointer and then pushed back inside. Over bitmap column 1 it
        // would start at 1 - 10 = -9 and starts at 0; over column 126 it would start at 116 and
        // starts at 128 - 21 = 107. std::clamp needs its upper limit not below the lower one, so
        // the bitmap must be at least sw wide and high.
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
    // Here it is enough that some pointer is back; the return of a particular one is checked
    // further down, after the cross is set anew.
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
    // the list freed, or cine started, under the magnifier: the leave still hides it
    for (const bool cine : {true, false}) {
        SCOPED_TRACE(cine ? "cine" : "list freed");
        pane->ShowMagnifier(150, 100);
        ASSERT_EQ(pane->Cursor(), crNone);
        // Cine comes first because it can be switched off again, while the freed list leaves the
        // pane nothing to show in a further round.
        if (cine) {
            pane->SetCineEnabled(true);
        } else {
            pane->ShowProbeValue(150, 100);
            list.reset();
        }
        pane->MouseLeave();
        EXPECT_FALSE(pane->Magnifier().Visible());
        EXPECT_FALSE(pane->Hint().Visible());
        EXPECT_EQ(pane->Cursor(), crCross);
        if (cine) pane->SetCineEnabled(false);
    }
}

// Oracle: magnifier_oracle.py crops the pane's bitmap by the clamp rule and resizes the
// patch with numpy (nearest, the image's magnification type set to mftNONE); the shown
// picture equals it outside the zoom text, near every edge, fitted, zoomed in and out.
TEST_F(PaneProbeMagnifierTest, MagnifierPatchAgainstNumpy) {
    test::TTempDir dir;
    struct Case {
        float scale;  // 0: fitted (1.5625)
        TPoint bitmapAt;  // the pointer over this bitmap pixel
    } cases[] = {
        {0, {1, 64}},  {0, {127, 64}},  {0, {64, 1}}, {0, {64, 127}}, {0, {1, 1}},      {0, {127, 127}},
        {0, {64, 64}}, {3, {1, 1}},     {3, {126, 127}}, {3, {64, 64}}, {0.7f, {100, 60}}, {0.7f, {2, 126}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " over " << c.bitmapAt.X << "," << c.bitmapAt.Y);
        Show(Pydicom("CT_small.dcm"), 300, 200);
        // the bitmap's resampler draws the patch: nearest, as the oracle resizes
        pane->Image()->MagnificationType = mftNONE;
        pane->SetMagnificationType(mftNONE);
        if (c.scale > 0) pane->SetScale(c.scale);
        const TPlmBitmap32& bitmap = pane->Bitmap();
        // Aims a quarter of the way into the bitmap pixel. Over column 1 at the fitted scale, 50 +
        // 1.25 x 1.5625 = 51.95 gives screen x 52, which goes back to 1.28. The rounded point is
        // handed to both the pane and the script, so they share the rounding.
        const TPoint at{int(std::lround(pane->BitmapLeft() + (c.bitmapAt.X + 0.25) * pane->Scale())),
                        int(std::lround(pane->BitmapTop() + (c.bitmapAt.Y + 0.25) * pane->Scale()))};
        const std::string raw = dir.File("bitmap.raw"), out = dir.File("patch.raw");
        {
            std::ofstream f(raw, std::ios::binary);
            f.write(reinterpret_cast<const char*>(bitmap.Bits()), std::streamsize(bitmap.Width()) * bitmap.Height() * 4);
        }
        TRecordingTextSink sink;
        pane->Magnifier().Buffer().SetTextSink(&sink);
        pane->ShowMagnifier(at.X, at.Y);
        // The buffer belongs to the pane, which outlives this round's sink, so the sink is taken
        // off before a failed assertion can leave the loop.
        pane->Magnifier().Buffer().SetTextSink(nullptr);
        ASSERT_TRUE(pane->Magnifier().Visible());
        const TPlmBitmap32& shown = pane->Magnifier().Buffer();
        ASSERT_EQ(shown.Width(), shown.Height());
        char number[64];
        // Nine significant digits bring a float back exactly, so the script places the patch from
        // the same numbers as the pane.
        std::snprintf(number, sizeof number, "%.9g %.9g %.9g", double(pane->BitmapLeft()), double(pane->BitmapTop()),
                      double(pane->Scale()));
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/magnifier_oracle.py") + " " + raw + " " +
                            std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + " " +
                            std::to_string(at.X) + " " + std::to_string(at.Y) + " " + number + " " +
                            std::to_string(200 / 3) + " " + std::to_string(shown.Width()) + " " + out),
                  0);
        const TPlmBitmap32 expected = test::ReadRaw32(out, shown.Width(), shown.Height());
        ASSERT_EQ(sink.Records.size(), 1u);
        const TTextRecord& text = sink.Records[0];
        int differing = 0;
        for (int y = 0; y < shown.Height(); ++y)
            for (int x = 0; x < shown.Width(); ++x) {
                // The sink recorded where the zoom text lies; its box excludes the right and
                // bottom edges, so pixels touching it there are still compared.
                const bool underText = x >= text.X && x < text.X + text.Width && y >= text.Y && y < text.Y + text.Height;
                if (!underText && shown.GetPixel(x, y) != expected.GetPixel(x, y)) ++differing;
            }
        EXPECT_EQ(differing, 0);
        pane->MouseLeave();
    }
}

TEST_F(PaneProbeMagnifierTest, MagnifierTextAndTinyPanes) {
    // The 128 pixel square image fits this pane at scale 1, so the magnifier's doubling reads as
    // 200 percent.
    Show(Pydicom("CT_small.dcm"), 128, 128);
    ASSERT_FLOAT_EQ(pane->Scale(), 1.0f);
    TRecordingTextSink sink;
    pane->Magnifier().Buffer().SetTextSink(&sink);
    // the viewer's settings
    const char separator = FormatSettings().DecimalSeparator;
    // The settings are shared beyond this test, so the separator is put back right after the
    // paint, before an assertion can leave the function.
    FormatSettings().DecimalSeparator = ',';
    pane->ShowMagnifier(64, 64);
    FormatSettings().DecimalSeparator = separator;
    pane->Magnifier().Buffer().SetTextSink(nullptr);
    ASSERT_EQ(sink.Records.size(), 1u);
    EXPECT_EQ(sink.Records[0].Text, "200,00%");
    EXPECT_EQ(sink.Records[0].Font.Color, 0xFFFF0000u);
    // A third of 2 is 0 in whole numbers, so there is no magnifier to show; a third of 10 is 3 and
    // it appears.
    for (auto [w, h] : {std::pair{2, 2}, std::pair{10, 10}}) {
        Show(Pydicom("CT_small.dcm"), w, h);
        pane->ShowMagnifier(w / 2, h / 2);
        EXPECT_EQ(pane->Magnifier().Visible(), w >= 3);
        pane->ShowProbeValue(w / 2, h / 2);
    }
    // a huge scale: at least one source pixel
    Show(Pydicom("CT_small.dcm"), 300, 200);
    // By the rule of size / (2 x Scale), 66 / 1000 would round to a patch of 0 pixels. The calls
    // that follow have only to return.
    pane->SetScale(500);
    pane->ShowMagnifier(150, 100);
    pane->MouseUp(mbLeft, 0, 150, 100);
}

} // namespace
} // namespace vistrel
