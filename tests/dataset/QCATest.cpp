// Cardiac measurements painted by their annotation kinds: the stenosis texts of a QCA
// and the chords between the two contours of a CA.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_QCA.h"
#include "dicom/dataset/DicomAttributes.h"
#include "platform/runtime/SysUtils.h"
#include "tests/dataset/AnnotatedImage.h"

using namespace vistrel;

namespace {

struct Annotated : test::TAnnotatedImage {
    // 0.01 cm per pixel: a diameter of 30 pixels is 3 mm.
    Annotated() : TAnnotatedImage(256, 256) { Map(0.01); }
};

struct ViewerSeparators {
    ViewerSeparators() : saved(FormatSettings()) { FormatSettings().DecimalSeparator = ','; }
    ~ViewerSeparators() { FormatSettings() = saved; }
    TFormatSettings saved;
};

// Five vertical diameters 20 pixels apart, the first points on the wall y = 100.
TDicomDrawObject* AddQCA(Annotated& a, const std::vector<int>& diameters) {
    TDicomDrawObject* qca = a.objects->AddNew(dkQCA);
    for (size_t k = 0; k < diameters.size(); ++k) {
        qca->AddPoint(float(20 + 20 * k), 100);
        qca->AddPoint(float(20 + 20 * k), float(100 + diameters[k]));
    }
    return qca;
}

std::vector<std::string> Texts(Annotated& a, TDicomDrawObject& object) {
    TPlmBitmap32 bitmap(256, 256);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    PaintQCA(object, bitmap);
    std::vector<std::string> texts;
    for (const TTextRecord& r : sink.Records) texts.push_back(r.Text);
    (void)a;
    return texts;
}

} // namespace

TEST(QCA, StenosisTexts) {
    // oracle: the documented example, diameters 3, 2.5, 1.5, 2.4 and 3 mm: ideal diameter
    // 0.3 cm, stenosis 50 %; the stenosis length from pair 2's wall point to pair 4's (40 px)
    ViewerSeparators separators;
    struct Case {
        const char* name;
        std::vector<int> diameters;
        std::vector<std::string> texts;
    } cases[] = {
        {"five pairs",
         {30, 25, 15, 24, 30},
         {"Procimal :  0,30", "Stenosis Begin :  0,25", "Minimum Diameter :  0,15", "Stenosis End :  0,24",
          "Distal :  0,30", "Stenosis Percent: 50,00 %", "Stenosis Diameter:  0,15 ", "Idea Diameter:  0,30",
          "Steno sisLength:  0,40 "}},
        {"three pairs", {30, 25, 15}, {"Procimal :  0,30", "Stenosis Begin :  0,25", "Minimum Diameter :  0,15"}},
        {"no reference diameter",
         {0, 25, 15, 24, 0},
         {"Procimal :  0,00", "Stenosis Begin :  0,25", "Minimum Diameter :  0,15", "Stenosis End :  0,24",
          "Distal :  0,00", "Stenosis Percent:    -- %", "Stenosis Diameter:  0,15 ", "Idea Diameter:  0,00",
          "Steno sisLength:  0,40 "}},
        {"no points", {}, {}},
    };
    for (const Case& c : cases) {
        Annotated a;
        TDicomDrawObject* qca = AddQCA(a, c.diameters);
        EXPECT_EQ(Texts(a, *qca), c.texts) << c.name;
    }
}

TEST(QCA, SummaryLinesAndWalls) {
    // oracle: summary lines one "A" height + 1 apart under the distal text; yellow walls
    Annotated a;
    AddQCA(a, {30, 25, 15, 24, 30});
    TPlmBitmap32 bitmap(256, 256);
    bitmap.Clear(clBlack32);
    TRecordingTextSink sink;
    bitmap.SetTextSink(&sink);
    a.objects->Paint(bitmap, 0, -1);
    ASSERT_EQ(sink.Records.size(), 9u);
    const int step = bitmap.TextHeight("A") + 1;
    for (int i = 5; i < 9; ++i) {
        EXPECT_EQ(sink.Records[size_t(i)].X, 100);
        EXPECT_EQ(sink.Records[size_t(i)].Y, 130 + (i - 4) * step);
        EXPECT_EQ(sink.Records[size_t(i)].Font.Color, clRed32);
    }
    EXPECT_EQ(bitmap.GetPixel(30, 100), clYellow32) << "wall 1 between pairs 1 and 2";
    EXPECT_EQ(bitmap.GetPixel(20, 115), clRed32) << "diameter 1";
}

TEST(QCA, ContourChords) {
    // oracle: two horizontal contours 20 pixels apart; with three points on the second the
    // chords are red verticals between them, with two there are none
    for (int secondPoints : {2, 3}) {
        Annotated a;
        TDicomDrawObject* ca = a.objects->AddNew(dkCA);
        for (float x : {20.f, 60.f, 100.f}) ca->AddPoint(x, 50);
        ca->ContourSplit = 2;
        for (int i = 0; i < secondPoints; ++i) ca->AddPoint(float(20 + 40 * i), 70);
        TPlmBitmap32 bitmap(128, 128);
        bitmap.Clear(clBlack32);
        a.objects->Paint(bitmap, 0, -1);
        const TColor32 chord = bitmap.GetPixel(60, 60);
        EXPECT_EQ(chord, secondPoints == 3 ? clRed32 : clBlack32) << secondPoints;
        EXPECT_EQ(bitmap.GetPixel(40, 50), clRed32) << "first contour";
        EXPECT_EQ(bitmap.GetPixel(30, 70), clRed32) << "second contour";
        EXPECT_EQ(bitmap.GetPixel(40, 60), clBlack32);
    }
    Annotated a;  // still drawing the first contour: one polyline
    TDicomDrawObject* ca = a.objects->AddNew(dkCA);
    ca->AddPoint(10, 10);
    ca->AddPoint(50, 10);
    TPlmBitmap32 bitmap(64, 64);
    bitmap.Clear(clBlack32);
    PaintCA(*ca, bitmap);
    EXPECT_EQ(bitmap.GetPixel(30, 10), clRed32);
}
