// The pane's overlay painting: the marks, the corner texts and their suppression, the
// waveform paper, the notice for data sets without pixels, cine and the frame colours.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ViewTestUtil.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_OverlayText.h"
#include "dicom/dataset/DCM_ReferenceLines.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "platform/runtime/Rounding.h"

namespace vistrel {
namespace {

constexpr TColor32 Yellow = 0xFFFFFF00u, Red = 0xFFFF0000u, White = 0xFFFFFFFFu;
constexpr TColor32 Pink = 0xFFFFC8C8u, DarkRed = 0xFFFF6060u;

std::string Pydicom(const char* name) { return std::string("/usr/lib/python3/dist-packages/pydicom/data/test_files/") + name; }

class PaneOverlayTest : public ::testing::Test {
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
    // The texts of one paint, in order.
    std::vector<std::string> PaintedTexts() {
        TRecordingTextSink sink;
        pane->Buffer().SetTextSink(&sink);
        pane->Invalidate();
        pane->PaintWindow();
        pane->Buffer().SetTextSink(nullptr);
        std::vector<std::string> texts;
        for (const TTextRecord& r : sink.Records) texts.push_back(r.Text);
        return texts;
    }
    // The texts the listed drawers give on a bitmap of the pane's size.
    std::vector<std::string> Expected(const std::vector<std::function<void(TDicomImage&, TPlmBitmap32&)>>& steps) {
        TPlmBitmap32 b(pane->Buffer().Width(), pane->Buffer().Height());
        TRecordingTextSink sink;
        b.SetTextSink(&sink);
        for (const auto& s : steps) s(*pane->Image(), b);
        std::vector<std::string> texts;
        for (const TTextRecord& r : sink.Records) texts.push_back(r.Text);
        return texts;
    }
    bool KeyMarkShown() {
        const TPlmBitmap32& buffer = pane->PaintWindow();
        const TPlmBitmap32& mark = pane->KeyMark();
        const int x0 = buffer.Width() - 33;
        for (int y = 0; y < mark.Height(); ++y)
            for (int x = 0; x < mark.Width(); ++x)
                if (buffer.GetPixel(x0 + x, 1 + y) != mark.GetPixel(x, y)) return false;
        return true;
    }

    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    std::unique_ptr<TDicomDatasets> list;
    std::unique_ptr<TDicomView> pane;
};

// Oracle: the mark rules (yellow squares top left and bottom right, the key picture at
// width - 33, 1).
TEST_F(PaneOverlayTest, SelectedKeyImageAndLockedAtOnce) {
    Show(Pydicom("CT_small.dcm"));
    pane->SetDisplayLabel(false);
    pane->SetDisplayRuler(false);
    ASSERT_FALSE(pane->KeyMark().Empty());
    EXPECT_FALSE(KeyMarkShown());
    TDicomAttributes& a = *pane->GetAttributes();
    a.SetImageIsSelected0(true);
    a.SetImageIsSelected1(true);
    pane->SetLocked(true);
    pane->Invalidate();
    const TPlmBitmap32& b = pane->PaintWindow();
    EXPECT_EQ(b.GetPixel(1, 1), Yellow);
    EXPECT_EQ(b.GetPixel(19, 19), Yellow);
    EXPECT_EQ(b.GetPixel(299, 199), Yellow);
    EXPECT_EQ(b.GetPixel(280, 180), Yellow);
    EXPECT_TRUE(KeyMarkShown());
}

TEST_F(PaneOverlayTest, MultiFrameKeyMarkOnlyOnSelectedFrames) {
    test::TTempDir dir;
    const std::string file = dir.File("cine.dcm");
    ASSERT_EQ(test::Run(test::Python() + " " + VISTREL_SOURCE_DIR + "/tests/view/make_cine_file.py " + file), 0);
    Show(file);
    pane->SetDisplayLabel(false);
    ASSERT_EQ(pane->GetFrameCount(), 10);
    pane->Image()->GetFrame(3)->Selected = true;
    for (int k : {0, 3, 4}) {
        pane->SetFrameIndex(k);
        pane->Invalidate();
        EXPECT_EQ(KeyMarkShown(), k == 3) << k;
    }
}

// On an inverted picture, turned and flipped, the rulers and the orientation letters keep
// the corner texts' dark outline (one pixel up and left of the white), and the bottom and
// right letters lie whole inside the pane, in the corner texts' large font too.
TEST_F(PaneOverlayTest, LettersAndRulersKeepTheOutlineInsideThePane) {
    // a square pane: the ruler lies over the picture's light air
    Show(Pydicom("CT_small.dcm"), 400, 400);
    TDicomImage& image = *pane->Image();
    image.SetInvert(true);
    SetRotation(image, 1);
    SetFlipVertical(image, true);
    SetImageChanged(image, true);
    pane->RefreshImage();
    pane->Invalidate();
    const TPlmBitmap32& b = pane->PaintWindow();
    // the bar's column, white, and the column left of it a row up, black (but at the ticks)
    const int x = TruncInt(0.95 * b.Width()), y0 = RoundInt(0.3 * b.Height()), y1 = RoundInt(0.7 * b.Height());
    int white = 0, outline = 0;
    for (int y = y0; y <= y1; ++y) {
        white += b.GetPixel(x, y) == White;
        outline += (b.GetPixel(x - 1, y - 1) & 0x00FFFFFF) == 0;
    }
    // (the right letter, drawn last, lies over the bar's middle)
    EXPECT_GE(white, (y1 - y0 + 1) * 9 / 10);
    EXPECT_GE(outline, (y1 - y0 + 1) * 9 / 10);
    TRecordingTextSink sink;
    pane->Buffer().SetTextSink(&sink);
    pane->Invalidate();
    pane->PaintWindow();
    pane->Buffer().SetTextSink(nullptr);
    TPlmBitmap32 letters(b.Width(), b.Height());
    TRecordingTextSink expected;
    letters.SetTextSink(&expected);
    letters.Font.SetSize(image.OverlayFontSize);
    DrawOrientationLabels(image, letters);
    ASSERT_FALSE(expected.Records.empty());
    for (const TTextRecord& r : expected.Records) {
        SCOPED_TRACE(r.Text);
        EXPECT_GE(r.X, 0);
        EXPECT_GE(r.Y, 0);
        EXPECT_LE(r.X + r.Width, b.Width());
        EXPECT_LE(r.Y + r.Height, b.Height());
    }
    // the letters the pane paints, whatever font the texts before them left
    int letterRecords = 0;
    for (const TTextRecord& r : sink.Records) {
        if (r.Text.find_first_not_of("LRAPSI ") != std::string::npos) continue;
        ++letterRecords;
        EXPECT_LE(r.X + r.Width, b.Width()) << r.Text;
        EXPECT_LE(r.Y + r.Height, b.Height()) << r.Text;
    }
    EXPECT_GE(letterRecords, 8);  // four letters, each with its outline
}

// Oracle: the documented order of the text drawers, run on a bitmap of the pane's size.
TEST_F(PaneOverlayTest, LabelsOffAndUserWrittenLabels) {
    Show(Pydicom("CT_small.dcm"));
    auto rulers = [](TDicomImage& i, TPlmBitmap32& b) { DrawRulers(i, b, true, true); };
    auto orient = [](TDicomImage& i, TPlmBitmap32& b) { DrawOrientationLabels(i, b); };
    auto sign = [](TDicomImage& i, TPlmBitmap32& b) { DrawGraphicsSignText(i, b); };
    auto overlay = [](TDicomImage& i, TPlmBitmap32& b) { DrawOverlayText(i, b); };
    auto info = [](TDicomImage& i, TPlmBitmap32& b) { DrawInfoLines(i, b, b.Width() / 2.0, 0); };

    const std::vector<std::string> full = PaintedTexts();
    EXPECT_EQ(full, Expected({overlay, rulers, orient, info}));
    EXPECT_FALSE(Expected({overlay}).empty());

    // labels off also switch the rulers off
    pane->SetDisplayLabel(false);
    EXPECT_EQ(PaintedTexts(), Expected({orient, sign, info}));
    EXPECT_FALSE(PaintedTexts().empty());

    pane->SetDisplayLabel(true);
    pane->SetDisplayRuler(true);
    int raised = 0;
    pane->OnOverlayLabel = [&](TObject* view, TPlmBitmap32&, bool& userWrite) {
        EXPECT_EQ(view, pane.get());
        EXPECT_FALSE(userWrite);
        userWrite = true;
        ++raised;
    };
    EXPECT_EQ(PaintedTexts(), Expected({rulers, orient, info}));
    EXPECT_EQ(raised, 1);
}

// Oracle: the paper rule: white from (1,1), a line every step from one step in, every
// fifth dark.
TEST_F(PaneOverlayTest, WaveformPaper) {
    Show(Pydicom("waveform_ecg.dcm"), 120, 90);
    ASSERT_EQ(pane->Image(), nullptr);
    const TPlmBitmap32& b = pane->PaintWindow();
    struct TCase {
        int X, Y;
        TColor32 Color;
    } cases[] = {
        {2, 2, White},    {3, 3, White},    {4, 2, Pink},     {2, 4, Pink},    {8, 50, Pink},
        {20, 2, DarkRed}, {2, 20, DarkRed}, {40, 41, DarkRed}, {100, 3, DarkRed}, {21, 21, White},
        {0, 0, 0xFF000000u},
    };
    for (const TCase& c : cases) EXPECT_EQ(b.GetPixel(c.X, c.Y), c.Color) << c.X << "," << c.Y;
    for (int step : {0, -3}) {
        pane->SetWaveformGridStep(step);
        pane->Invalidate();
        const TPlmBitmap32& g = pane->PaintWindow();
        EXPECT_EQ(g.GetPixel(4, 2), White) << step;
        EXPECT_EQ(g.GetPixel(20, 20), White) << step;
    }
}

TEST_F(PaneOverlayTest, NoticeForDataSetWithoutPixels) {
    Show(Pydicom("rtplan.dcm"), 300, 200);
    TRecordingTextSink sink;
    pane->Buffer().SetTextSink(&sink);
    pane->Invalidate();
    pane->PaintWindow();
    pane->Buffer().SetTextSink(nullptr);
    ASSERT_EQ(sink.Records.size(), 1u);
    const TTextRecord& r = sink.Records[0];
    EXPECT_EQ(r.Text, "This is not a dicom image");
    EXPECT_EQ(r.Font.Color, White);
    EXPECT_EQ(r.Font.Size(), 12);
    EXPECT_EQ(r.X, (300 - r.Width) / 2);
    EXPECT_EQ(r.Y, (200 - r.Height) / 2);
}

// During cine only the frame is painted; the frame colours in their order of precedence.
TEST_F(PaneOverlayTest, CinePaintsTheFrameOnlyAndFrameColours) {
    Show(Pydicom("CT_small.dcm"));
    pane->GetAttributes()->SetImageIsSelected0(true);
    pane->SetHover(true);
    pane->CineTimer().SetEnabled(true);
    EXPECT_TRUE(PaintedTexts().empty());
    const TPlmBitmap32& b = pane->PaintWindow();
    EXPECT_EQ(b.GetPixel(0, 0), Red);
    EXPECT_NE(b.GetPixel(5, 5), Yellow);
    pane->CineTimer().SetEnabled(false);

    struct TCase {
        bool Hover, Active, WhiteGrid;
        TColor32 Frame;  // 0: no frame (the pixel is the image's background)
    } cases[] = {
        {true, true, true, Red}, {false, true, true, Yellow}, {false, false, true, White}, {false, false, false, 0},
    };
    pane->GetAttributes()->SetImageIsSelected0(false);
    for (const TCase& c : cases) {
        pane->SetHover(c.Hover);
        pane->SetActive(c.Active);
        pane->SetWhiteGrid(c.WhiteGrid);
        pane->Invalidate();
        const TColor32 p = pane->PaintWindow().GetPixel(150, 199);
        if (c.Frame) EXPECT_EQ(p, c.Frame);
        else EXPECT_TRUE(p != Red && p != Yellow && p != White) << std::hex << p;
    }
}

// Marks on panes smaller than they are: the buffer keeps the pane's size, the selected
// and lock squares are clipped to it (a 10 x 10 pane is yellow at both corners), a pane
// of no area paints nothing. A 1 x 1 image fills its fitted square with its one pixel
// under the marks.
TEST_F(PaneOverlayTest, SmallPanesAndOneByOneImage) {
    for (auto [w, h] : {std::pair{10, 10}, std::pair{1, 1}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Show(Pydicom("CT_small.dcm"), w, h);
        pane->GetAttributes()->SetImageIsSelected0(true);
        pane->SetLocked(true);
        pane->Set3DCursorPos({5, 5});
        // the rulers and their orientation letters, drawn after the marks, would cover a
        // corner of so small a pane
        pane->SetDisplayRuler(false);
        const TPlmBitmap32& buffer = pane->PaintWindow();
        ASSERT_EQ(buffer.Width(), w);
        ASSERT_EQ(buffer.Height(), h);
        if (w == 0) continue;
        EXPECT_EQ(buffer.GetPixel(0, 0), Yellow);
        EXPECT_EQ(buffer.GetPixel(w - 1, h - 1), Yellow);
    }
    test::TTempDir dir;
    ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_pane_files.py") + " " + dir.File("")),
              0);
    Show(dir.File("one.dcm"), 300, 200);
    pane->SetDisplayLabel(false);
    pane->GetAttributes()->SetImageIsSelected0(true);
    pane->SetLocked(true);
    ASSERT_EQ(pane->Bitmap().Width(), 1);
    ASSERT_EQ(pane->Bitmap().Height(), 1);
    const TColor32 pixel = pane->Bitmap().GetPixel(0, 0);
    pane->Invalidate();
    const TPlmBitmap32& buffer = pane->PaintWindow();
    // the fitted square: 200 x 200 in the middle
    for (TPoint p : {TPoint{150, 100}, TPoint{60, 30}, TPoint{239, 170}}) EXPECT_EQ(buffer.GetPixel(p.X, p.Y), pixel);
    EXPECT_NE(buffer.GetPixel(20, 100), pixel);
    EXPECT_EQ(buffer.GetPixel(0, 0), Yellow);
    EXPECT_EQ(buffer.GetPixel(299, 199), Yellow);
}

} // namespace
} // namespace vistrel
