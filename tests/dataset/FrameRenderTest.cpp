// Frame rendering through both entry points: pixels against the numpy oracle of
// render_oracle.py, colour frames of every planar configuration, missing and empty
// frames, aspect stretch, free rotation, graphics sign, overlay planes, texts, the
// annotations, BitmapToDataset and the vistrel-render tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "dicom/dataset/DCM_CoodZoom.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_OverlayPlanes.h"
#include "dicom/dataset/DCM_OverlayText.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/dataset/FrameRenderTestSupport.h"
#include "tests/dataset/OrientationOracle.h"
#include "tests/dataset/RenderOracle.h"

namespace vistrel {
namespace {

using test::LoadFixture;
using test::LoadImage;
using test::PydicomTestFiles;

using TOracleCase = test::TRenderOracleCase;

using test::Pixel24;

// Pixels of both bitmaps that differ from the expected bytes at `offset`; the offset
// moves past this orientation.
int Mismatches(const TPlmBitmap32& b32, const TBitmap& b24, const TOracleCase& c, size_t& offset) {
    int wrong = 0;
    for (int y = 0; y < b32.Height(); ++y)
        for (int x = 0; x < b32.Width(); ++x, offset += c.Colour() ? 3 : 1) {
            if (offset + (c.Colour() ? 3 : 1) > c.Expect.size()) return wrong + 1;
            const uint8_t* p = &c.Expect[offset];
            const TColor32 want = c.Colour() ? Color32(p[0], p[1], p[2]) : Gray32(p[0]);
            wrong += b32.GetPixel(x, y) != want || Pixel24(b24, x, y) != want;
        }
    return wrong;
}

void Orient(TDicomImage& image, int turns, bool h, bool v) {
    image.Rotation = turns;
    image.FlipHorizontal = h;
    image.FlipVertical = v;
}

// Oracle: numpy on pydicom's pixel_array (tests/dataset/render_oracle.py), rot90 and
// the flips of the turned picture, for every orientation.
TEST(FrameRenderPixels, BothEntryPointsMatchTheNumpyOracle) {
    struct {
        const char* Case;
        const char* File;
        int Centre, Width;
    } cases[] = {
        {"ct_small_window", "CT_small.dcm", 40, 400},
        {"mr_small", "MR_small.dcm", 600, 1600},
        {"mr_small_rle", "MR_small_RLE.dcm", 600, 1600},
        {"rgb_default", "SC_rgb_rle.dcm", 0, 0},
    };
    for (auto& c : cases) {
        const TOracleCase* oracle = test::FindRenderOracleCase(c.Case);
        ASSERT_NE(oracle, nullptr) << c.Case;
        size_t offset = 0;
        for (int turns = 0; turns < 4; ++turns)
            for (int h = 0; h < 2; ++h)
                for (int v = 0; v < 2; ++v) {
                    auto l = LoadImage(PydicomTestFiles() + c.File);
                    ASSERT_NE(l.Image, nullptr);
                    l.Dataset->Attributes->FloatMode = 0;
                    TDicomImage& im = *l.Image;
                    im.FloatMode = false;
                    im.WindowCenter = c.Centre;
                    im.WindowWidth = c.Width;
                    Orient(im, turns, h, v);
                    TPlmBitmap32 b32(3, 3);
                    TBitmap b24(3, 3);
                    ASSERT_TRUE(DrawToBitmap32(im, b32, false));
                    im.WindowCenter = c.Centre;
                    im.WindowWidth = c.Width;
                    ASSERT_TRUE(DrawToBitmap(im, b24, false));
                    ASSERT_EQ(b32.Width(), b24.Width());
                    ASSERT_EQ(b32.Height(), b24.Height());
                    EXPECT_EQ(Mismatches(b32, b24, *oracle, offset), 0) << c.Case << " " << turns << h << v;
                }
        EXPECT_EQ(offset, oracle->Expect.size()) << c.Case;
    }
}

// Oracle: the same picture stored as planar 0 (rgb_default of render_oracle.py is its
// numpy rendering), planar 1 and B, G, R under the library's manufacturer text.
TEST(FrameRenderPixels, ColourPlanarConfigurationsRenderAlike) {
    ASSERT_NE(test::FindRenderOracleCase("rgb_default"), nullptr);
    const TOracleCase& oracle = *test::FindRenderOracleCase("rgb_default");
    const std::pair<const char*, int> files[] = {{"rgb_planar0.dcm", 0}, {"rgb_planar1.dcm", 1}, {"rgb_planar2.dcm", 2}};
    for (auto& [file, planar] : files) {
        size_t offset = 0;
        for (int turns = 0; turns < 4; ++turns)
            for (int h = 0; h < 2; ++h)
                for (int v = 0; v < 2; ++v) {
                    auto l = LoadFixture(file);
                    ASSERT_NE(l.Image, nullptr) << file;
                    ASSERT_EQ(l.Image->PlanarConfiguration, planar) << file;
                    Orient(*l.Image, turns, h, v);
                    TPlmBitmap32 b32;
                    TBitmap b24;
                    ASSERT_TRUE(DrawToBitmap32(*l.Image, b32, false));
                    l.Image->WindowWidth = 0;
                    ASSERT_TRUE(DrawToBitmap(*l.Image, b24, false));
                    EXPECT_EQ(Mismatches(b32, b24, oracle, offset), 0) << file << " " << turns << h << v;
                }
    }
}

// A colour image's window: 128 wide is "not yet known" on screen only.
TEST(FrameRenderPixels, ColourWidth128AutoWindowsOnScreenOnly) {
    auto l = LoadFixture("rgb_planar0.dcm");
    l.Image->WindowCenter = 100;
    l.Image->WindowWidth = 128;
    TPlmBitmap32 b32;
    ASSERT_TRUE(DrawToBitmap32(*l.Image, b32, false));
    EXPECT_NE(l.Image->WindowWidth, 128);
    l.Image->WindowCenter = 100;
    l.Image->WindowWidth = 128;
    TBitmap b24;
    ASSERT_TRUE(DrawToBitmap(*l.Image, b24, false));
    EXPECT_EQ(l.Image->WindowWidth, 128);
    // Oracle: the colour window worked by hand: low 36, high 164, factor 255/128.
    TColourWindow w;
    ASSERT_TRUE(ColourWindowOf(*l.Image, w));
    EXPECT_EQ(std::tie(w.Low, w.High), std::make_tuple(36, 164));
    EXPECT_EQ(WindowColourPixel(*l.Image, w, 0, 0, 35, 36, 165), Color32(0, 0, 255));
    EXPECT_EQ(WindowColourPixel(*l.Image, w, 0, 0, 100, 164, 37), Color32(127, 255, 1));
    l.Image->Invert = true;
    ASSERT_TRUE(ColourWindowOf(*l.Image, w));
    EXPECT_EQ(WindowColourPixel(*l.Image, w, 0, 0, 35, 36, 165), Color32(255, 255, 0));
    l.Image->WindowWidth = 1;
    EXPECT_FALSE(ColourWindowOf(*l.Image, w));

    // The colour walk and the one-pixel form agree on every pixel of a narrow window.
    l.Image->Invert = false;
    l.Image->WindowCenter = 100;
    l.Image->WindowWidth = 61;
    ASSERT_TRUE(DrawToBitmap32(*l.Image, b32, false));
    ASSERT_TRUE(ColourWindowOf(*l.Image, w));
    const uint8_t* source = l.Image->GetFrame(0)->Data.data();
    int wrong = 0;
    for (int y = 0; y < b32.Height(); ++y)
        for (int x = 0; x < b32.Width(); ++x) {
            const uint8_t* p = source + 3 * (size_t(y) * size_t(b32.Width()) + size_t(x));
            wrong += b32.GetPixel(x, y) != WindowColourPixel(*l.Image, w, x, y, p[0], p[1], p[2]);
        }
    EXPECT_EQ(wrong, 0);
}

// An image made in memory: 8-bit grey, `columns` x `rows`, pixel value from a formula.
struct TMemoryImage {
    TMemoryImage(int columns, int rows, const std::function<uint8_t(int, int)>& value, int frames = 1) {
        list.FloatMode = 0;
        list.SetInteger(0x0028, 0x0010, rows);
        list.SetInteger(0x0028, 0x0011, columns);
        list.SetInteger(0x0028, 0x0100, 8);
        list.SetInteger(0x0028, 0x0101, 8);
        list.SetInteger(0x0028, 0x0008, frames);
        list.SetString(0x0028, 0x0004, "MONOCHROME2");
        list.SetString(0x0028, 0x1050, "127");  // 0 and 255 stay 0 and 255
        list.SetString(0x0028, 0x1051, "254");
        pixels = list.FindOrAdd(0x7FE0, 0x0010);
        std::vector<uint8_t> bytes(size_t(columns) * size_t(rows));
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) bytes[size_t(y) * size_t(columns) + size_t(x)] = value(x, y);
        pixels->AddValue(std::make_unique<TDicomImageData>(8194, std::move(bytes)));
    }
    TDicomImage& Image() {
        if (!image) image = std::make_unique<TDicomImage>(list);
        return *image;
    }
    TDicomAttributes list;
    TDicomAttribute* pixels;
    std::unique_ptr<TDicomImage> image;
};

TEST(FrameRenderFrames, MissingFrameShowsTheNotice) {
    auto l = LoadFixture("ct.dcm");
    l.Image->CurrentFrame = 5;
    TPlmBitmap32 b(10, 10);
    TRecordingTextSink sink;
    b.SetTextSink(&sink);
    EXPECT_FALSE(DrawToBitmap32(*l.Image, b, true));
    EXPECT_EQ(std::make_tuple(b.Width(), b.Height()), std::make_tuple(512, 512));
    ASSERT_EQ(sink.Records.size(), 1u);
    EXPECT_EQ(sink.Records[0].Text, "No Image Data");
    EXPECT_EQ(std::tie(sink.Records[0].X, sink.Records[0].Y), std::make_tuple(0, 256));
    EXPECT_EQ(sink.Records[0].Font.Size(), 40);
    EXPECT_EQ(sink.Records[0].Font.Color, clRed32);
    TBitmap b24(7, 5);
    b24.SetPixel(1, 1, clGreen32);
    EXPECT_FALSE(DrawToBitmap(*l.Image, b24, true));
    EXPECT_EQ(std::make_tuple(b24.Width(), b24.Height()), std::make_tuple(7, 5));
    EXPECT_EQ(b24.GetPixel(1, 1), clGreen32);
}

TEST(FrameRenderFrames, EmptyFrameShowsTheDecodeNotice) {
    TMemoryImage m(4, 4, [](int x, int) { return uint8_t(x); }, 2);
    m.pixels->AddValue(std::make_unique<TDicomImageData>(8194, std::vector<uint8_t>{}));
    m.Image().CurrentFrame = 1;
    TPlmBitmap32 b;
    TRecordingTextSink sink;
    b.SetTextSink(&sink);
    EXPECT_FALSE(DrawToBitmap32(m.Image(), b, false));
    ASSERT_EQ(sink.Records.size(), 1u);
    EXPECT_EQ(sink.Records[0].Text, "No Image Data or decompress fail");
    TBitmap b24;
    EXPECT_FALSE(DrawToBitmap(m.Image(), b24, false));

    // Oracle: the same text written on a bitmap far wider than it; the notice shows every
    // red column of it (a 512-pixel bitmap cut it after "dec").
    TPlmBitmap32 shown;
    EXPECT_FALSE(DrawToBitmap32(m.Image(), shown, false));
    TPlmBitmap32 wide(4000, 512);
    wide.Font.SetSize(40);
    wide.Font.Color = clRed32;
    wide.TextOut(0, 256, "No Image Data or decompress fail");
    auto redColumns = [](const TPlmBitmap32& bitmap) {
        int first = -1, last = -1;
        for (int x = 0; x < bitmap.Width(); ++x)
            for (int y = 0; y < bitmap.Height(); ++y)
                if (bitmap.GetPixel(x, y) == clRed32) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        return std::make_pair(first, last);
    };
    EXPECT_EQ(shown.Height(), 512);
    EXPECT_GE(shown.Width(), 512);
    EXPECT_EQ(redColumns(shown), redColumns(wide));
    EXPECT_LT(redColumns(shown).second, shown.Width() - 1);
    m.Image().CurrentFrame = 0;
    EXPECT_TRUE(DrawToBitmap32(m.Image(), b, false));
    EXPECT_EQ(std::make_tuple(b.Width(), b.Height()), std::make_tuple(4, 4));
}

// Oracle: the target sizes of the aspect table, worked by hand for a 100 x 60 image.
TEST(FrameRenderGeometry, AspectStretchSizes) {
    struct {
        double Aspect;
        bool OnRows;
        int Turns;
        int Width, Height;
    } cases[] = {
        {2, false, 0, 50, 60},   {2, true, 0, 100, 120}, {2, false, 1, 60, 50}, {2, true, 1, 120, 100},
        {0.5, false, 2, 200, 60}, {3, false, 0, 33, 60},  {1, false, 0, 100, 60}, {1, false, 3, 60, 100},
        // a ratio that is no positive finite number, or stretches to nothing, is ignored
        {0, false, 0, 100, 60},  {-2, true, 0, 100, 60}, {1e9, false, 0, 100, 60}, {1e9, true, 0, 100, 60},
        {std::nan(""), false, 0, 100, 60}, {std::numeric_limits<double>::infinity(), true, 1, 60, 100},
    };
    for (auto& c : cases) {
        TMemoryImage m(100, 60, [](int x, int y) { return uint8_t(x + y); });
        m.Image().AspectRatio = c.Aspect;
        m.Image().AspectOnRows = c.OnRows;
        m.Image().Rotation = c.Turns;
        TPlmBitmap32 b32;
        TBitmap b24;
        ASSERT_TRUE(DrawToBitmap32(m.Image(), b32, false));
        ASSERT_TRUE(DrawToBitmap(m.Image(), b24, false));
        EXPECT_EQ(std::make_tuple(b32.Width(), b32.Height()), std::tie(c.Width, c.Height)) << c.Aspect << c.OnRows << c.Turns;
        EXPECT_EQ(std::make_tuple(b24.Width(), b24.Height()), std::tie(c.Width, c.Height)) << c.Aspect << c.OnRows << c.Turns;
    }
}

// A stretch keeps the picture: a left-to-right ramp stays a ramp, top and bottom alike.
TEST(FrameRenderGeometry, AspectStretchKeepsThePicture) {
    TMemoryImage m(64, 32, [](int x, int) { return uint8_t(x * 4); });
    m.Image().AspectRatio = 0.5;  // twice as wide
    TPlmBitmap32 b32;
    TBitmap b24;
    ASSERT_TRUE(DrawToBitmap32(m.Image(), b32, false));
    ASSERT_TRUE(DrawToBitmap(m.Image(), b24, false));
    ASSERT_EQ(b32.Width(), 128);
    for (int x = 8; x < 120; x += 8) {
        // Oracle: source column (x + 0.5) / 2 - 0.5 of the ramp 4 x, as the resamplers sample it.
        const int want = int(std::lround(4 * ((x + 0.5) / 2 - 0.5)));
        EXPECT_NEAR(RedComponent(b32.GetPixel(x, 16)), want * 255 / 254, 3) << x;
        EXPECT_NEAR(RedComponent(Pixel24(b24, x, 16)), RedComponent(b32.GetPixel(x, 16)), 4) << x;
        EXPECT_EQ(b32.GetPixel(x, 0), b32.GetPixel(x, 31));
    }
}

// Bounding box of the pixels that are not black.
TRect PaintedBox(const TPlmBitmap32& b) {
    TRect box{b.Width(), b.Height(), -1, -1};
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (b.GetPixel(x, y) != clBlack32)
                box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x), std::max(box.Bottom, y)};
    return box;
}

// Oracle: the rotated bounds and the uniform scale min(W / newW, H / newH) of a 200 x 100
// picture, newW and newH from the extents 199 and 99, with the painted box worked out
// by taking each target pixel centre back into the source's pixels. The picture, grey
// left half and white right half, turns counter-clockwise: at 90 degrees the white half
// is on top and the turned picture, scaled by 100/199, fits the 200 x 100 it had.
TEST(FrameRenderGeometry, FreeRotationFitsTheTurnedPicture) {
    TMemoryImage m(200, 100, [](int x, int) { return uint8_t(x < 100 ? 128 : 255); });
    struct {
        double Angle;
        int Width, Height;
        TRect Painted;
    } const cases[] = {
        {90, 99, 199, {25, 50, 74, 149}},
        {30, 222, 185, {52, 43, 171, 142}},
        {135, 211, 211, {56, 56, 155, 155}},
    };
    TPlmBitmap32 b;
    for (const auto& c : cases) {
        m.Image().RotationAngle = c.Angle;
        ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));
        ASSERT_EQ(std::make_tuple(b.Width(), b.Height()), std::make_tuple(c.Width, c.Height)) << c.Angle;
        const TRect box = PaintedBox(b);
        EXPECT_NEAR(box.Left, c.Painted.Left, 1) << c.Angle;
        EXPECT_NEAR(box.Top, c.Painted.Top, 1) << c.Angle;
        EXPECT_NEAR(box.Right, c.Painted.Right, 1) << c.Angle;
        EXPECT_NEAR(box.Bottom, c.Painted.Bottom, 1) << c.Angle;
    }
    m.Image().RotationAngle = 90;
    ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));
    EXPECT_EQ(PaintedBox(b), (TRect{25, 50, 74, 149}));
    for (int y : {52, 75, 97}) EXPECT_EQ(b.GetPixel(49, y), clWhite32) << y;
    for (int y : {102, 125, 147}) EXPECT_NEAR(RedComponent(b.GetPixel(49, y)), 128, 1) << y;
    for (int x : {27, 49, 72}) EXPECT_EQ(b.GetPixel(x, 75), clWhite32) << x;
    // Angles that are not positive finite numbers leave the picture unturned.
    for (double angle : {-30.0, 0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        m.Image().RotationAngle = angle;
        ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));
        EXPECT_EQ(std::make_tuple(b.Width(), b.Height()), std::make_tuple(200, 100)) << angle;
        EXPECT_EQ(b.GetPixel(150, 50), clWhite32);
    }
}

TEST(FrameRenderMarks, GraphicsSign) {
    auto l = LoadFixture("ct_sign.dcm");  // GraphicsSign 1, PosX 40, PosY 30
    ASSERT_NE(l.Image, nullptr);
    TPlmBitmap32 b;
    ASSERT_TRUE(DrawToBitmap32(*l.Image, b, false));
    for (auto [x, y] : {std::pair{40, 30}, {20, 10}, {59, 49}}) EXPECT_EQ(b.GetPixel(x, y), clRed32) << x << "," << y;
    for (auto [x, y] : {std::pair{60, 50}, {19, 30}, {40, 9}}) EXPECT_NE(b.GetPixel(x, y), clRed32) << x << "," << y;
    TBitmap b24;
    ASSERT_TRUE(DrawToBitmap(*l.Image, b24, false));
    EXPECT_EQ(Pixel24(b24, 40, 30), clRed32);
    EXPECT_NE(Pixel24(b24, 21, 11), clRed32);  // corner of the box, outside the ellipse
    l.Dataset->Attributes->SetInteger(0x2811, 0x020E, 0);  // PosX 0: no mark
    ASSERT_TRUE(DrawToBitmap32(*l.Image, b, false));
    EXPECT_NE(b.GetPixel(40, 30), clRed32);
}

// Oracle: the 16 orientations of a 5 x 3 index image (orientation_oracle.py, numpy);
// the mask marks source pixel 7, so exactly the displayed pixel showing source 7 is yellow.
TEST(FrameRenderMarks, OverlayPlanesFollowTheView) {
    for (const test::TOrientationCase& c : test::OrientationOracle()) {
        TMemoryImage m(test::kOrientationColumns, test::kOrientationRows, [](int, int) { return uint8_t(50); });
        TDicomImage& im = m.Image();
        im.OverlayMask.assign(15, 0);
        im.OverlayMask[7] = 0x0004;  // plane 2
        im.OverlayPlaneCount = 3;
        Orient(im, c.Turns, c.FlipHorizontal, c.FlipVertical);
        TPlmBitmap32 b;
        ASSERT_TRUE(DrawToBitmap32(im, b, false));
        ASSERT_EQ(std::make_tuple(b.Width(), b.Height()), std::tie(c.Width, c.Height));
        for (int i = 0; i < c.Width * c.Height; ++i)
            EXPECT_EQ(b.GetPixel(i % c.Width, i / c.Width) == clYellow32, c.Source[size_t(i)] == 7)
                << c.Turns << c.FlipHorizontal << c.FlipVertical << " at " << i;
    }
}

// Oracle: pydicom's overlay_array of a plane added to MR_small, turned by numpy's rot90
// and flipped left-right (overlay_fixtures.py); the plane comes from the file through the
// image's decode step.
TEST(FrameRenderMarks, OverlayPlaneOfAFile) {
    auto l = LoadFixture("mr_overlay.dcm");
    ASSERT_NE(l.Image, nullptr);
    Orient(*l.Image, 1, true, false);
    TPlmBitmap32 b;
    ASSERT_TRUE(DrawToBitmap32(*l.Image, b, false));
    const std::vector<uint8_t> mask = test::ReadFile(test::OverlayFixtures() + "/mr_overlay_turn1_fliph.mask");
    ASSERT_EQ(mask.size(), 64u * 64u);
    int wrong = 0, yellow = 0;
    for (int i = 0; i < 64 * 64; ++i) {
        const bool isYellow = b.GetPixel(i % 64, i / 64) == clYellow32;
        yellow += isYellow;
        wrong += isYellow != (mask[size_t(i)] != 0);
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(yellow, 74);
    TBitmap b24;  // no overlay planes on export
    ASSERT_TRUE(DrawToBitmap(*l.Image, b24, false));
    for (int i = 0; i < 64 * 64; ++i) ASSERT_NE(Pixel24(b24, i % 64, i / 64), clYellow32) << i;
}

TEST(FrameRenderMarks, OverlayPlaneCountsAndShortMasks) {
    struct {
        int Planes;
        uint16_t Word;
        size_t MaskSize;
        bool Yellow;
    } cases[] = {
        {1, 0x0001, 12, true}, {1, 0x0002, 12, false}, {0, 0x0001, 12, false}, {16, 0x8000, 12, true},
        {40, 0x8000, 12, true},    // more than 16 groups: all 16 bits count
        {-3, 0xFFFF, 12, false},   // no planes
        {16, 0xFFFF, 11, false},   // a mask shorter than the image is not read
    };
    for (auto& c : cases) {
        TMemoryImage m(4, 3, [](int, int) { return uint8_t(9); });
        m.Image().OverlayMask.assign(c.MaskSize, 0);
        m.Image().OverlayMask[0] = c.Word;
        m.Image().OverlayPlaneCount = c.Planes;
        TPlmBitmap32 b;
        ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));
        EXPECT_EQ(b.GetPixel(0, 0) == clYellow32, c.Yellow) << c.Planes << " " << c.Word;
    }
    // With an aspect stretch the planes go through it: the yellow pixel is stretched too.
    TMemoryImage m(4, 3, [](int, int) { return uint8_t(9); });
    m.Image().OverlayMask.assign(12, 0);
    m.Image().OverlayMask[0] = 1;
    m.Image().OverlayPlaneCount = 1;
    m.Image().AspectRatio = 0.5;
    TPlmBitmap32 b;
    ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));
    ASSERT_EQ(b.Width(), 8);
    EXPECT_GT(RedComponent(b.GetPixel(0, 0)), 200);
    EXPECT_LT(BlueComponent(b.GetPixel(0, 0)), 60);
}

// Oracle: the overlay planes are painted after the filter, so a filter never touches
// them: with the sharpening kernel 4 and the smoothing kernel 17, on the plain grid and
// through an aspect stretch and a free turn, every pixel of the marked picture is either
// the filtered picture's own or pure overlay yellow, and the marked pixel is yellow.
TEST(FrameRenderMarks, OverlayPlanesComeAfterTheFilter) {
    struct {
        int Filter;
        double Aspect, Angle;
    } const cases[] = {{4, 1, 0}, {17, 1, 0}, {4, 0.5, 0}, {17, 1, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.Filter << " aspect " << c.Aspect << " angle " << c.Angle);
        TMemoryImage m(9, 7, [](int x, int y) { return uint8_t(60 + 10 * ((x + y) % 3)); });
        TDicomImage& im = m.Image();
        im.FilterIndex = c.Filter;
        im.AspectRatio = c.Aspect;
        im.RotationAngle = c.Angle;
        TPlmBitmap32 plain, marked;
        ASSERT_TRUE(DrawToBitmap32(im, plain, false));
        im.OverlayMask.assign(9 * 7, 0);
        im.OverlayMask[3 * 9 + 4] = 1;
        im.OverlayPlaneCount = 1;
        ASSERT_TRUE(DrawToBitmap32(im, marked, false));
        ASSERT_EQ(std::make_tuple(marked.Width(), marked.Height()), std::make_tuple(plain.Width(), plain.Height()));
        int yellow = 0, other = 0;
        for (int y = 0; y < marked.Height(); ++y)
            for (int x = 0; x < marked.Width(); ++x) {
                const TColor32 p = marked.GetPixel(x, y);
                yellow += p == clYellow32;
                other += p != clYellow32 && p != plain.GetPixel(x, y);
            }
        EXPECT_GT(yellow, 0);
        EXPECT_EQ(other, 0);
    }
}

TEST(FrameRenderMarks, InsetsFillTheBottomRightQuarter) {
    TMemoryImage m(40, 20, [](int, int) { return uint8_t(0); });
    TPlmBitmap32 b;
    TBitmap b24;
    ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));  // empty insets: nothing
    EXPECT_EQ(b.GetPixel(39, 19), clBlack32);
    m.Image().Inset32.SetSize(2, 2);
    m.Image().Inset32.Clear(clRed32);
    m.Image().Inset24.SetSize(3, 1);
    m.Image().Inset24.Canvas().Brush.Color = clGreen32;
    m.Image().Inset24.Canvas().FillRect({0, 0, 3, 1});
    ASSERT_TRUE(DrawToBitmap32(m.Image(), b, false));
    ASSERT_TRUE(DrawToBitmap(m.Image(), b24, false));
    for (auto [x, y] : {std::pair{30, 15}, {39, 19}, {35, 17}}) {
        EXPECT_EQ(b.GetPixel(x, y), clRed32) << x << "," << y;
        EXPECT_EQ(Pixel24(b24, x, y), clGreen32) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{29, 19}, {39, 14}}) {
        EXPECT_EQ(b.GetPixel(x, y), clBlack32) << x << "," << y;
        EXPECT_EQ(Pixel24(b24, x, y), clBlack32) << x << "," << y;
    }
}

TEST(FrameRenderMarks, FilterIsAppliedOnScreenOnly) {
    TMemoryImage m(8, 8, [](int x, int y) { return uint8_t((x + y) % 2 ? 200 : 20); });
    TPlmBitmap32 plain, filtered;
    ASSERT_TRUE(DrawToBitmap32(m.Image(), plain, false));
    m.Image().FilterIndex = 1;
    ASSERT_TRUE(DrawToBitmap32(m.Image(), filtered, false));
    EXPECT_NE(plain.GetPixel(4, 4), filtered.GetPixel(4, 4));
    TBitmap b24;
    ASSERT_TRUE(DrawToBitmap(m.Image(), b24, false));
    EXPECT_EQ(Pixel24(b24, 4, 4), plain.GetPixel(4, 4));
}

// The texts go on top of the pixels only when asked for; the BMP of CT_small with its
// texts is kept in the build tree to be looked at.
TEST(FrameRenderTexts, CTSmallWithOverlayTexts) {
    auto l = LoadFixture("ct.dcm");
    TPlmBitmap32 plain, texts;
    ASSERT_TRUE(DrawToBitmap32(*l.Image, plain, false));
    TRecordingTextSink sink;
    texts.SetTextSink(&sink);
    ASSERT_TRUE(DrawToBitmap32(*l.Image, texts, true));
    EXPECT_FALSE(sink.Records.empty());
    auto differing = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += plain.GetPixel(x, y) != texts.GetPixel(x, y);
        return n;
    };
    EXPECT_GT(differing(0, 0, 64, 30), 20);      // top-left: name, ID, dates
    EXPECT_GT(differing(64, 0, 128, 16), 10);    // top-right: institution, model
    EXPECT_GT(differing(0, 90, 64, 128), 20);    // bottom-left: kV, mA, thickness
    EXPECT_GT(differing(96, 110, 128, 128), 5);  // bottom-right: window and zoom
    EXPECT_EQ(differing(40, 40, 88, 80), 0);     // the picture's middle is untouched

    TBitmap b24;
    ASSERT_TRUE(DrawToBitmap(*l.Image, b24, true));
    b24.SaveToFile(std::string(VISTREL_BINARY_DIR) + "/frame-render-ct-small-texts.bmp");
    TBitmap plain24;
    ASSERT_TRUE(DrawToBitmap(*l.Image, plain24, false));
    int changed = 0, middle = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool d = Pixel24(b24, x, y) != Pixel24(plain24, x, y);
            changed += d;
            middle += d && x >= 40 && x < 88 && y >= 40 && y < 80;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(middle, 0);
}

TEST(FrameRenderAnnotations, TheListIsPaintedAtThePlacementAndTheMappingComesBack) {
    auto l = LoadFixture("ct.dcm");
    TDicomImage& im = *l.Image;
    im.SetViewMapping({5, 6, 0, 0}, {0, 0, 0, 0}, 0.3, 2.0);
    const TCoodZoom before = *im.CoordZoom;
    // a polyline of frame 3 along image row 40 from column 20 to 100
    TDicomDrawObject* line = im.DrawObjects->AddNew(dkPolyline);
    line->AddPoint(20, 40);
    line->AddPoint(100, 40);
    line->Frame = 3;
    line->Color = clGreen32;
    TPlmBitmap32 b(400, 300);
    b.Clear(clBlack32);
    DrawAnnotations(im, b, 10, 20, 0.5f);
    // oracle: x = Trunc(column * 0.5 + 10), y = Trunc(40 * 0.5 + 20) = 40, whatever the frame
    EXPECT_EQ(b.GetPixel(30, 40), clGreen32);
    EXPECT_EQ(b.GetPixel(55, 40), clGreen32);
    EXPECT_EQ(b.GetPixel(30, 41), clBlack32);
    EXPECT_EQ(b.GetPixel(65, 40), clBlack32);
    EXPECT_EQ(im.OverlayFontSize, 8);  // Round(300 * 2.5 / 100) = Round(7.5)
    EXPECT_EQ(std::tie(im.CoordZoom->ScreenLeft, im.CoordZoom->ScreenTop, im.CoordZoom->Zoom),
              std::make_tuple(before.ScreenLeft, before.ScreenTop, before.Zoom));
    EXPECT_EQ(im.CoordZoom->PixelSpacing, before.PixelSpacing);
}

TEST(FrameRenderHelpers, StretchBitmapToCanvas) {
    TBitmap src(2, 1), dst(8, 4);
    src.SetPixel(0, 0, clRed32);
    src.SetPixel(1, 0, clBlue32);
    StretchBitmapToCanvas(dst.Canvas(), {2, 1, 6, 3}, src);
    EXPECT_EQ(dst.GetPixel(2, 1), clRed32);
    EXPECT_EQ(dst.GetPixel(5, 2), clBlue32);
    EXPECT_EQ(dst.GetPixel(1, 1), clBlack32);
    EXPECT_EQ(dst.GetPixel(6, 1), clBlack32);
}

// Oracle: (30 R + 59 G + 11 B) div 100 worked by hand per pixel (a pure grey keeps its
// value); pydicom reads the written file back for the colour case.
TEST(FrameRenderHelpers, BitmapToDataset) {
    TPlmBitmap32 b(4, 3);
    const TColor32 colours[12] = {Gray32(0),         Gray32(1),          Gray32(100),       Gray32(255),
                                  Color32(255, 0, 0), Color32(0, 255, 0), Color32(0, 0, 255), Color32(10, 20, 30),
                                  Color32(1, 2, 3),   Color32(99, 98, 97), Color32(200, 100, 50), Gray32(17)};
    const uint8_t grey[12] = {0, 1, 100, 255, 76, 150, 28, 18, 1, 98, 124, 17};
    for (int i = 0; i < 12; ++i) b.SetPixel(i % 4, i / 4, colours[i]);

    auto mono = BitmapToDataset(b, 1);
    TDicomAttribute* pixels = mono->Find(0x7FE0, 0x0010);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->GetCount(), 1);
    TDicomImageData* frame = pixels->GetFrame(0);
    EXPECT_EQ(frame->TransferSyntax, 8193);
    ASSERT_EQ(frame->Data.size(), 12u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(frame->Data[size_t(i)], grey[i]) << i;
    EXPECT_EQ(mono->GetString(0x0028, 0x0004), "MONOCHROME2");
    EXPECT_EQ(mono->GetInteger(0x0028, 0x0002), 1);

    auto rgb = BitmapToDataset(b, 3);
    EXPECT_EQ(rgb->GetString(0x0008, 0x0070), BitmapDatasetManufacturer);
    EXPECT_NE(BitmapDatasetManufacturer, LibraryManufacturer());
    EXPECT_EQ(rgb->GetInteger(0x0028, 0x0006), 0);
    EXPECT_EQ(rgb->GetString(0x0028, 0x0034), "1\\1");
    EXPECT_EQ(rgb->GetInteger(0x0028, 0x0011), 4);
    EXPECT_EQ(rgb->GetInteger(0x0028, 0x0010), 3);
    RegisterDicomImageMaker();
    TDicomImage* image = rgb->ImageData();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->PlanarConfiguration, 0);  // read back as R, G, B, not the library's B, G, R

    auto dataset = TDicomDataset::CreateWithAttributes(std::move(rgb));
    dataset->Attributes->SetString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");  // for the file's meta group
    const std::string path = test::OverlayFixtures() + "/from_bitmap.dcm";
    dataset->SaveToFile(path, true, 8194);
    std::string dump = test::RunCommand(test::PythonCommand() +
                                        " -c \"import pydicom,sys; d=pydicom.dcmread(sys.argv[1]); "
                                        "print(d.PhotometricInterpretation, d.Rows, d.Columns, d.PlanarConfiguration); "
                                        "print(' '.join(str(v) for v in d.pixel_array.ravel()))\" " +
                                        path)
                           .Output;
    std::ostringstream want;
    want << "RGB 3 4 0\n";
    for (int i = 0; i < 12; ++i)
        want << (i ? " " : "") << int(RedComponent(colours[i])) << " " << int(GreenComponent(colours[i])) << " "
             << int(BlueComponent(colours[i]));
    want << "\n";
    EXPECT_EQ(dump, want.str());
}

// vistrel-render against DrawToBitmap and against the numpy oracle of MR_small in float
// mode (the data model's default), orientation 0.
TEST(FrameRenderTool, RendersAndReportsFailures) {
    const std::string tool = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-render";
    const std::string out = test::OverlayFixtures() + "/tool.bmp";
    ASSERT_EQ(test::RunCommand(tool + " " + PydicomTestFiles() + "MR_small.dcm 0 " + out).ExitCode, 0);
    TBitmap written;
    written.LoadFromFile(out);
    auto l = LoadImage(PydicomTestFiles() + "MR_small.dcm");
    TBitmap direct;
    ASSERT_TRUE(DrawToBitmap(*l.Image, direct, false));
    ASSERT_EQ(std::make_tuple(written.Width(), written.Height()), std::make_tuple(64, 64));
    int same = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) same += written.GetPixel(x, y) == direct.GetPixel(x, y);
    EXPECT_EQ(same, 64 * 64);
    ASSERT_NE(test::FindRenderOracleCase("mr_small_float"), nullptr);
    const TOracleCase& oracle = *test::FindRenderOracleCase("mr_small_float");
    for (int i = 0; i < 64 * 64; i += 97) EXPECT_EQ(written.GetPixel(i % 64, i / 64), Gray32(oracle.Expect[size_t(i)])) << i;

    ASSERT_EQ(test::RunCommand(tool + " " + PydicomTestFiles() + "CT_small.dcm 0 " + out + " --texts").ExitCode, 0);
    struct {
        std::string Arguments;
        std::string Message;
    } failures[] = {
        {"/nonexistent.dcm 0 " + out, "vistrel-render: "},
        {PydicomTestFiles() + "CT_small.dcm 1 " + out, "vistrel-render: frame 1 out of range (1 frames)\n"},
        {PydicomTestFiles() + "CT_small.dcm x " + out, "vistrel-render: bad frame number: x\n"},
        {PydicomTestFiles() + "CT_small.dcm 0", "vistrel-render: usage: vistrel-render FILE FRAME OUT.bmp [--texts]\n"},
        {PydicomTestFiles() + "CT_small.dcm 0 /nonexistent-dir/x.bmp", "vistrel-render: "},
    };
    for (auto& f : failures) {
        const std::string message = test::RunCommand(tool + " " + f.Arguments + " 2>&1 >/dev/null; echo rc=$?").Output;
        EXPECT_EQ(message.compare(0, f.Message.size(), f.Message), 0) << message;
        EXPECT_NE(message.find("rc=1"), std::string::npos) << message;
    }
}

} // namespace
} // namespace vistrel
