// The cine surface's frames against vistrel-render, its burnt-in texts and its guards.
#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DicomDirectDrawCine.h"
#include "platform/graphics/Fonts.h"
#include "tests/view/ViewTestUtil.h"

namespace vistrel {
namespace {

// Runs the cine surface over one generated DICOM file. The file is written once for the suite;
// SetUp then loads it into a fresh data set, hands its attributes to a fresh surface, and hooks a
// text recorder and a frame callback onto that surface. After ShowFrame a test can thus read three
// results: the pixels in FBitmap, the burnt-in texts in texts, and the accepted frame numbers in
// frames. The data set is declared ahead of the surface, which is given a pointer to its
// attributes, so it is destroyed after the surface.
class DicomDirectDrawCine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterDicomImageMaker();
        dir = new test::TTempDir;
        file = dir->File("cine.dcm");
        ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/make_cine_file.py") + " " + file), 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a data set
        // that did not load.
        ASSERT_TRUE(dataset.LoadFromFile(file));
        cine.SetAttributes(dataset.Attributes.get());
        // The recorder notes texts as they are drawn and does not replace the drawing: the glyph
        // pixels are still looked for in the bitmap.
        cine.FBitmap->Canvas().SetTextSink(&texts);
        cine.OnFrame = [this](TObject* s, int n) {
            EXPECT_EQ(s, &cine);
            frames.push_back(n);
        };
    }

    static inline test::TTempDir* dir = nullptr;
    static inline std::string file;
    TDicomDataset dataset;
    TDicomDirectDrawCine cine;
    TRecordingTextSink texts;
    std::vector<int> frames;
};

// Oracle: vistrel-render's BMP of the same frame (a separate process over the file).
TEST_F(DicomDirectDrawCine, FramesEqualTheRendererOutsideTheTexts) {
    // 9 is the last frame, as 10 is refused as outside the image, and 4 after 9 steps backwards.
    for (int n : {0, 3, 9, 4}) {
        SCOPED_TRACE(n);
        texts.Clear();
        cine.ShowFrame(n);
        ASSERT_EQ(texts.Records.size(), 2u);
        std::string bmp = dir->File("frame" + std::to_string(n) + ".bmp");
        ASSERT_EQ(test::Run(std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render " + file + " " +
                            std::to_string(n) + " " + bmp),
                  0);
        TBitmap expect;
        expect.LoadFromFile(bmp);
        ASSERT_EQ(cine.FBitmap->Width(), expect.Width());
        ASSERT_EQ(cine.FBitmap->Height(), expect.Height());
        // The boxes are half open: X = 0 and Width = 8 would cover columns 0 to 7. The renderer's
        // picture has no texts, so pixels inside them may differ.
        auto inText = [&](int x, int y) {
            for (const auto& r : texts.Records)
                if (x >= r.X && x < r.X + r.Width && y >= r.Y && y < r.Y + r.Height) return true;
            return false;
        };
        int compared = 0;
        for (int y = 0; y < expect.Height(); ++y)
            for (int x = 0; x < expect.Width(); ++x) {
                if (inText(x, y)) continue;
                ++compared;
                ASSERT_EQ(cine.FBitmap->GetPixel(x, y), expect.GetPixel(x, y)) << x << "," << y;
            }
        // Without a floor the loop would pass even if the boxes covered the whole frame; more than
        // 2048 pixels must have been compared.
        EXPECT_GT(compared, 64 * 64 / 2);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 3, 9, 4}));
}

// Oracle: vistrel-render's BMP of frame 5, resized by numpy (nearest_oracle.py).
TEST_F(DicomDirectDrawCine, DrawOfARenderedFrameAgainstNumpy) {
    std::string bmp = dir->File("frame5.bmp"), raw = dir->File("draw5.raw");
    ASSERT_EQ(test::Run(std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render " + file + " 5 " + bmp), 0);
    // Loaded past ShowFrame, so no text is burnt in and the surface holds the same pixels the
    // script reads.
    cine.FBitmap->LoadFromFile(bmp);
    TPlmBitmap32 target(300, 200);
    target.Clear(0xFF123456);
    cine.Draw(target, 300, 200);
    ASSERT_EQ(test::Run(test::Python() + " " + test::SourceFile("tests/view/nearest_oracle.py") + " " + bmp +
                        " 300 200 1 1 " + std::to_string(0xFF123456u) + " " + raw),
              0);
    EXPECT_EQ(test::FirstDifference(target, test::ReadRaw32(raw, 300, 200)), -1);
    // A square frame in 300 x 200 is bound by the height: 200 wide, with (300 - 200) / 2 = 50 to
    // its left.
    EXPECT_EQ(cine.FLayout.DestLeft, 50);
    EXPECT_EQ(cine.FLayout.DestWidth, 200);
}

// Oracle: the specified texts, sizes and places.
TEST_F(DicomDirectDrawCine, FrameZeroCarriesOneBelowTheInstanceNumber) {
    cine.ShowFrame(0);
    ASSERT_EQ(texts.Records.size(), 2u);
    const TTextRecord& number = texts.Records[0];
    const TTextRecord& frame = texts.Records[1];
    EXPECT_EQ(number.Text, "7");
    EXPECT_EQ(number.X, 0);
    EXPECT_EQ(number.Y, 0);
    EXPECT_EQ(number.Font.Size(), 16);
    EXPECT_EQ(frame.Text, "1");
    EXPECT_EQ(frame.X, 0);
    EXPECT_EQ(frame.Y, 20);
    EXPECT_EQ(frame.Font.Size(), 24);
    EXPECT_EQ(frame.Font.Color, clBlue32);
    int blue = 0;
    for (int y = frame.Y; y < frame.Y + frame.Height; ++y)
        for (int x = frame.X; x < frame.X + frame.Width; ++x) blue += cine.FBitmap->GetPixel(x, y) == clBlue32;
    EXPECT_GT(blue, 10);
    // Clear brush: inside both boxes every pixel that is not a glyph is the frame's own.
    TBitmap plain;
    ASSERT_TRUE(DrawToBitmap(*dataset.Attributes->ImageData(), plain, false));
    int kept = 0;
    for (const auto& r : texts.Records)
        for (int y = r.Y; y < std::min(r.Y + r.Height, plain.Height()); ++y)
            for (int x = r.X; x < std::min(r.X + r.Width, plain.Width()); ++x) {
                TColor32 c = cine.FBitmap->GetPixel(x, y);
                // Just pure blue counts as glyph, so a blended edge or a filled text background
                // would fail the comparison below.
                if (c == clBlue32) continue;
                ASSERT_EQ(c, plain.GetPixel(x, y)) << x << "," << y;
                ++kept;
            }
    EXPECT_GT(kept, 100);
}

TEST_F(DicomDirectDrawCine, FramesOutsideTheImageAndMissingDataChangeNothing) {
    cine.ShowFrame(2);
    TBitmap before = *cine.FBitmap;
    size_t records = texts.Records.size();
    TDicomImage* image = dataset.Attributes->ImageData();
    ASSERT_NE(image, nullptr);
    int current = image->CurrentFrame;
    // 10 is one past the last frame. INT32_MAX matters because the burnt-in number is the frame
    // plus one, which would overflow if it were worked out before the range is checked.
    for (int n : {10, -1, 1000000, INT32_MIN, INT32_MAX}) {
        cine.ShowFrame(n);
        EXPECT_EQ(image->CurrentFrame, current);
    }
    EXPECT_EQ(frames, (std::vector<int>{2}));
    EXPECT_EQ(texts.Records.size(), records);
    // Three bytes a pixel are compared, row by row, which leaves out any padding at a row's end.
    for (int y = 0; y < before.Height(); ++y)
        ASSERT_EQ(std::memcmp(before.ScanLine(y), cine.FBitmap->ScanLine(y), size_t(before.Width()) * 3), 0);

    // No data set; a data set without pixel data.
    cine.SetAttributes(nullptr);
    cine.ShowFrame(0);
    TDicomAttributes bare;
    // An instance number without an image: the surface must stop at the missing pixel data, not
    // just at missing attributes.
    bare.SetString(0x0020, 0x0013, "1");
    cine.SetAttributes(&bare);
    cine.ShowFrame(0);
    EXPECT_EQ(frames, (std::vector<int>{2}));

    // The surface still draws what it has.
    TPlmBitmap32 target(100, 80);
    cine.Draw(target, 100, 80);
    EXPECT_EQ(cine.FLayout.DestWidth, 80);
}

} // namespace
} // namespace vistrel
