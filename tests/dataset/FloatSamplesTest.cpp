// Float mode keeps the stored words of a viewed frame and makes its modality values
// again once the cache has let them go: the words against pydicom's, the values and
// the renders against numpy (render_oracle.py), the probes and the saved file the
// same before and after the values were dropped; the cache's own rules on bare frames.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ImageRender.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DCM_Render.h"
#include "dicom/dataset/DicomFloatSamples.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/dataset/RenderOracle.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

const std::string kFiles = test::PydicomTestFiles();

// The cache's budget for one test, given back after it.
struct TBudget {
    explicit TBudget(int64_t bytes) : Saved(FloatSamplesBudget()) { SetFloatSamplesBudget(bytes); }
    ~TBudget() { SetFloatSamplesBudget(Saved); }
    int64_t Saved;
};

// pydicom's stored samples of frame 0, little endian.
std::vector<uint8_t> PydicomStored(const std::string& file, const std::string& dir) {
    const std::string out = dir + "/stored.raw";
    const test::CommandResult run = test::RunPython(test::SourcePath("tests/dataset/pixel_oracle.py"),
                                                    {"decode", "pydicom", file, "0", out});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    return test::ReadFile(out);
}

std::vector<uint8_t> Bytes(const TFloatSamples& floats) {
    if (!floats) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(floats->data());
    return {p, p + floats->size() * sizeof(float)};
}

std::vector<TColor32> Pixels(const TPlmBitmap32& b) {
    return {b.Bits(), b.Bits() + int64_t(b.Width()) * b.Height()};
}

// What a viewer reads of one shown frame.
struct TSeen {
    std::vector<TColor32> Render;
    std::vector<int> Probes;
    double Mean = 0, StdDev = 0, Area = 0;
};

TSeen See(TDicomImage& image) {
    TSeen s;
    TPlmBitmap32 b;
    EXPECT_TRUE(image.DecodeFrame(0));
    EXPECT_EQ(RenderFramePixels(image, b), TRenderStatus::Drawn);
    s.Render = Pixels(b);
    for (int k = 0; k < 7; ++k) s.Probes.push_back(GetPixelValue(image, nullptr, 9 * k, 5 * k + 3));
    RegionStatistics(image, 0, 0, image.Columns - 1, image.Rows - 1, s.Mean, s.StdDev, s.Area);
    return s;
}

TEST(FloatSamples, ViewedSeriesKeepsStoredWordsAndShowsTheSameOnceTheValuesWereDropped) {
    // oracle: pydicom's stored words; numpy's modality floats and their render at the
    // case's window (render_oracle.py, first orientation)
    struct Case { const char* oracle; const char* file; int centre, width; };
    const Case cases[] = {{"ct_small_float_auto", "CT_small.dcm", 0, 0}, {"mr_small_float", "MR_small.dcm", 600, 1600}};
    const test::TempFolder folder;
    // room for one CT_small frame of floats: a series of six keeps one or two
    const TBudget budget(128 * 128 * 4);
    struct TShown {
        const Case* C;
        const test::TRenderOracleCase* Oracle;
        std::unique_ptr<TDicomDataset> Dataset;
        TDicomImage* Image = nullptr;
        TSeen First;
    };
    std::vector<TShown> series;
    for (int i = 0; i < 6; ++i) {
        TShown s;
        s.C = &cases[i % 2];
        s.Oracle = test::FindRenderOracleCase(s.C->oracle);
        ASSERT_NE(s.Oracle, nullptr) << s.C->oracle;
        s.Dataset = std::make_unique<TDicomDataset>();
        s.Dataset->LoadFromFile(kFiles + s.C->file);
        ASSERT_EQ(s.Dataset->Attributes->FloatMode, 1);
        s.Image = s.Dataset->Attributes->ImageData<TDicomImage>();
        ASSERT_NE(s.Image, nullptr);
        s.Image->WindowCenter = s.C->centre, s.Image->WindowWidth = s.C->width;
        s.First = See(*s.Image);
        series.push_back(std::move(s));
    }
    EXPECT_LE(FloatSamplesKeptBytes(), 128 * 128 * 4);
    EXPECT_LE(FloatSamplesKeptFrames(), 2);

    for (TShown& s : series) {
        SCOPED_TRACE(s.C->file);
        TDicomImageData* frame = s.Image->GetFrame(0);
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->Decoded);
        EXPECT_EQ(frame->Data, PydicomStored(kFiles + s.C->file, folder.Path()));
        EXPECT_EQ(Bytes(s.Image->FloatSamples(frame)), s.Oracle->Raw);
        s.Image->WindowCenter = s.C->centre, s.Image->WindowWidth = s.C->width;
        const TSeen again = See(*s.Image);
        const size_t n = size_t(s.Image->Columns) * s.Image->Rows;
        ASSERT_GE(s.Oracle->Expect.size(), n);
        int wrong = 0;
        for (size_t i = 0; i < n; ++i)
            if (again.Render[i] != Gray32(s.Oracle->Expect[i]) && ++wrong <= 3) ADD_FAILURE() << "pixel " << i;
        EXPECT_EQ(again.Render, s.First.Render);
        EXPECT_EQ(again.Probes, s.First.Probes);
        EXPECT_EQ(again.Mean, s.First.Mean);
        EXPECT_EQ(again.StdDev, s.First.StdDev);
        EXPECT_EQ(again.Area, s.First.Area);
    }
}

TEST(FloatSamples, AViewedFrameWhoseValuesWereDroppedIsSavedAsStored) {
    // oracle: pydicom's stored words of the source and of the saved file
    const test::TempFolder folder;
    const TBudget budget(0);
    TDicomDataset ct, other;
    ct.LoadFromFile(kFiles + "CT_small.dcm");
    other.LoadFromFile(kFiles + "MR_small.dcm");
    See(*ct.Attributes->ImageData<TDicomImage>());
    See(*other.Attributes->ImageData<TDicomImage>());  // the CT's values go
    const std::vector<uint8_t> stored = PydicomStored(kFiles + "CT_small.dcm", folder.Path());
    const std::string saved = folder.Path() + "/ct.dcm";
    ct.SaveToFile(saved, true, 8194);
    EXPECT_EQ(ct.Attributes->ImageData<TDicomImage>()->GetFrame(0)->Data, stored);
    EXPECT_EQ(PydicomStored(saved, folder.Path()), stored);
}

TEST(FloatSamples, AViewedFrameIsSavedAsItsStoredWordsWhateverTheRescale) {
    // oracle: pydicom's stored words of the source and of the saved file. Going back from
    // the float values (Trunc((value - intercept) / slope)) would change many of them.
    const test::TempFolder folder;
    const std::vector<uint8_t> stored = PydicomStored(kFiles + "CT_small.dcm", folder.Path());
    for (const char* slope : {"0.1", "0.3"}) {
        SCOPED_TRACE(slope);
        TDicomDataset ct;
        ct.LoadFromFile(kFiles + "CT_small.dcm");
        ct.Attributes->SetString(0x0028, 0x1053, slope);
        ct.Attributes->SetString(0x0028, 0x1052, "0");
        TDicomImage* image = ct.Attributes->ImageData<TDicomImage>();
        ASSERT_TRUE(image->FloatFrames());
        See(*image);
        int changedByTheWayBack = 0;
        const double s = std::stod(slope);
        for (size_t i = 0; i + 1 < stored.size(); i += 2) {
            const int w = int16_t(uint16_t(stored[i] | stored[i + 1] << 8));
            changedByTheWayBack += int(std::trunc(double(float(w * s)) / s)) != w;
        }
        EXPECT_GT(changedByTheWayBack, 0);
        const std::string saved = folder.Path() + "/ct.dcm";
        ct.SaveToFile(saved, true, 8194);
        EXPECT_EQ(PydicomStored(saved, folder.Path()), stored);
    }
}

TEST(FloatSamples, FramesShownFromTheirWordsShowWhatTheirValuesShow) {
    // oracle: the float walk over the frame's modality values (checked against numpy in
    // RenderTest), and their truncated ends for the range scan; a 13 x 7 frame of words from end to end of their range, odd widths
    // crossing the walk's blocks, one palette over part of it
    struct Case {
        const char* name;
        double slope, intercept;
        bool isSigned;
        int centre, width;  // width 0: the automatic window
        bool invert;
        int turns;
        bool flipH, flipV, palette;
    } cases[] = {
        {"ct", 1, -1024, true, 40, 400, false, 0, false, false, false},
        {"ct turned", 1, -1024, true, 40, 400, false, 1, true, false, false},
        {"fractional", 0.37, -1000.25, true, -3, 9001, true, 3, false, true, false},
        {"unsigned auto", 2.5, 7.75, false, 0, 0, false, 2, false, false, false},
        {"negative slope auto", -0.001, 3, true, 0, 0, true, 0, true, true, false},
        {"palette", 1, 0, false, 30000, 60000, false, 1, false, true, true},
    };
    constexpr int columns = 13, rows = 7;
    std::vector<int> words;
    for (int i = 0; i < columns * rows; ++i) words.push_back(i < 4 ? (0x7FFF + i) & 0xFFFF : (i * 7919) & 0xFFFF);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDicomAttributes list;
        list.SetInteger(0x0028, 0x0010, rows);
        list.SetInteger(0x0028, 0x0011, columns);
        list.SetInteger(0x0028, 0x0100, 16);
        list.SetInteger(0x0028, 0x0103, c.isSigned ? 1 : 0);
        list.SetString(0x0028, 0x0004, "MONOCHROME2");
        std::vector<uint8_t> bytes;
        for (int v : words) bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
        list.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, bytes));
        TDicomImage image(list);
        ASSERT_TRUE(image.FloatFrames());
        image.RescaleSlope = c.slope, image.RescaleIntercept = c.intercept;
        image.WindowCenter = c.centre, image.WindowWidth = c.width;
        image.Invert = c.invert;
        image.Rotation = c.turns, image.FlipHorizontal = c.flipH, image.FlipVertical = c.flipV;
        if (c.palette) {
            auto p = std::make_unique<TDicomImagePalette>();
            for (int i = 0; i < 256; ++i)
                p->Red.push_back(uint8_t(255 - i)), p->Green.push_back(uint8_t(i / 2)), p->Blue.push_back(uint8_t(i));
            p->Region = {2, 1, 8, 5};
            image.Palettes.push_back(std::move(p));
        }
        image.GetFrame(0)->Decoded = true;
        TPlmBitmap32 shown;
        TBitmap shown24;
        ASSERT_EQ(RenderFramePixels(image, shown), TRenderStatus::Drawn);
        image.WindowCenter = c.centre, image.WindowWidth = c.width;
        ASSERT_EQ(RenderFramePixels(image, shown24), TRenderStatus::Drawn);

        const TFloatSamples values = image.FloatSamples(image.GetFrame(0));
        ASSERT_TRUE(values);
        // the range scan reads the words too: the ends of the values, truncated
        image.ScanFrameRangeFloat(*image.GetFrame(0));
        const auto [lo, hi] = std::minmax_element(values->begin(), values->end());
        EXPECT_EQ(image.GetFrame(0)->MinValue, int(std::trunc(*lo)));
        EXPECT_EQ(image.GetFrame(0)->MaxValue, int(std::trunc(*hi)));
        std::vector<TRenderPalette> palettes;
        for (const auto& p : image.Palettes)
            palettes.push_back({p->Red, p->Green, p->Blue, p->Region});
        TMonochromeRender r;
        r.Columns = columns, r.Rows = rows;
        r.Kind = TSampleKind::Float32;
        r.Frame = {reinterpret_cast<const uint8_t*>(values->data()), int64_t(values->size() * 4), 0, 0};
        r.WindowCenter = c.centre, r.WindowWidth = c.width;
        r.Invert = c.invert;
        r.View = {c.turns, c.flipH, c.flipV, palettes};
        TPlmBitmap32 expected;
        ASSERT_EQ(RenderMonochrome(r, expected), TRenderStatus::Drawn);
        EXPECT_EQ(image.WindowCenter, r.WindowCenter);
        EXPECT_EQ(image.WindowWidth, r.WindowWidth);
        ASSERT_EQ(shown.Width(), expected.Width());
        ASSERT_EQ(shown.Height(), expected.Height());
        EXPECT_EQ(Pixels(shown), Pixels(expected));
        for (int y = 0; y < expected.Height(); ++y)
            for (int x = 0; x < expected.Width(); ++x)
                ASSERT_EQ(test::Pixel24(shown24, x, y), expected.GetPixel(x, y)) << x << "," << y;
    }
}

// A bare frame of words that owns its bytes.
std::unique_ptr<TDicomImageData> Words(const std::vector<int>& values) {
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.push_back(uint8_t(v)), bytes.push_back(uint8_t(v >> 8));
    return std::make_unique<TDicomImageData>(8194, bytes);
}

TEST(FloatSamples, CacheRules) {
    // oracle: each value computed here in double and rounded to float; 23 words
    // cross the eight-word blocks of the conversion
    const TBudget budget(2 * 23 * 4);
    std::vector<int> values;
    for (int i = 0; i < 23; ++i) values.push_back((i * 2731) & 0xFFFF);
    auto a = Words(values), b = Words(values), c = Words(values);
    const TFloatSampleRule signedRule{true, 0.1, -3.7}, unsignedRule{false, 2, -1024};
    const TFloatSamples first = FloatSamplesOf(*a, 23, signedRule);
    for (int i = 0; i < 23; ++i) {
        EXPECT_EQ((*first)[i], static_cast<float>(int16_t(values[i]) * 0.1 - 3.7)) << i;
        const float u = (*FloatSamplesOf(*b, 23, unsignedRule))[i];
        EXPECT_EQ(u, static_cast<float>(values[i] * 2.0 - 1024)) << i;
    }
    EXPECT_EQ(FloatSamplesOf(*a, 23, signedRule), first);  // kept, not made again
    EXPECT_NE(FloatSamplesOf(*a, 23, unsignedRule), first);  // another rule, made again
    EXPECT_EQ(FloatSamplesKeptFrames(), 2);

    // a third frame passes the budget: the least recently used goes, but what a
    // reader holds stays whole
    const TFloatSamples held = FloatSamplesOf(*b, 23, unsignedRule);
    const std::vector<float> copy = *held;
    FloatSamplesOf(*a, 23, unsignedRule);
    FloatSamplesOf(*c, 23, unsignedRule);
    EXPECT_EQ(FloatSamplesKeptFrames(), 2);
    EXPECT_EQ(FloatSamplesKeptBytes(), 2 * 23 * 4);
    EXPECT_EQ(*held, copy);
    EXPECT_NE(FloatSamplesOf(*b, 23, unsignedRule), held);

    // new data or a frame that goes drops what was kept of it
    const TFloatSamples before = FloatSamplesOf(*c, 23, unsignedRule);
    c->SetData({1, 0});
    const TFloatSamples after = FloatSamplesOf(*c, 1, unsignedRule);
    EXPECT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0], 2.0f - 1024);
    const int kept = FloatSamplesKeptFrames();
    c.reset();
    EXPECT_EQ(FloatSamplesKeptFrames(), kept - 1);
}

} // namespace
