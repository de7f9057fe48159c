// View-state setters of the image object: accepted values, the re-render and
// re-layout flags they raise, the overlay font size, ResetView and the view mapping.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"

using namespace vistrel;

namespace {

// Runs the view-state setters, the overlay font size, ResetView and the screen mapping against a
// TDicomImage built from a small attribute list. Fixture describes one 8-bit frame of 512 columns
// by 256 rows, builds the image over that list and lowers both change flags, so a test sees just
// the flags its own calls raise. The image keeps reading the list after construction: ResetView
// picks up attributes that a test adds later. The list is declared before the image and therefore
// outlives it. Each test makes its own Fixture, but the cases inside the setter test share one
// image and depend on their order.
struct Fixture {
    Fixture() {
        list.SetInteger(0x0028, 0x0010, 256);
        list.SetInteger(0x0028, 0x0011, 512);
        list.SetInteger(0x0028, 0x0100, 8);
        list.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::vector<uint8_t>(512 * 256)));
        image = std::make_unique<TDicomImage>(list);
        Clear();
    }
    void Clear() { image->ImageChanged = image->GeometryChanged = false; }
    TDicomAttributes list;
    std::unique_ptr<TDicomImage> image;
};

TEST(CoodZoomViewStateTest, SettersRaiseTheirFlags) {
    Fixture f;
    TDicomImage& im = *f.image;
    struct Case { const char* what; void (*set)(TDicomImage&); bool render, layout; };
    // The order counts, as all cases act on the same image. "zoom 99.99 again" raises nothing
    // because the second case left that zoom in place. The limits 0.01 and 100 are themselves
    // refused, while 0.0101 and 99.99 just inside them are accepted.
    const Case cases[] = {
        {"zoom 0.0101", [](TDicomImage& i) { SetZoom(i, 0.0101); }, false, true},
        {"zoom 99.99", [](TDicomImage& i) { SetZoom(i, 99.99); }, false, true},
        {"zoom 0.01", [](TDicomImage& i) { SetZoom(i, 0.01); }, false, false},
        {"zoom 100", [](TDicomImage& i) { SetZoom(i, 100); }, false, false},
        {"zoom 99.99 again", [](TDicomImage& i) { SetZoom(i, 99.99); }, false, false},
        {"pan x", [](TDicomImage& i) { SetPanX(i, 3.5); }, false, true},
        {"pan y 0 again", [](TDicomImage& i) { SetPanY(i, 0); }, false, false},
        {"free angle", [](TDicomImage& i) { SetRotationAngle(i, 30); }, true, true},
        {"flip h", [](TDicomImage& i) { SetFlipHorizontal(i, true); }, true, false},
        {"flip v off again", [](TDicomImage& i) { SetFlipVertical(i, false); }, false, false},
        {"quarter turn", [](TDicomImage& i) { SetRotation(i, 1); }, true, false},
        {"frame", [](TDicomImage& i) { SetCurrentFrame(i, 2); }, true, false},
        {"cine", [](TDicomImage& i) { SetCineFrame(i, 4); }, true, false},
        {"blend percent 0", [](TDicomImage& i) { SetBlendPercent(i, 0); }, false, false},
        {"blend percent 101", [](TDicomImage& i) { SetBlendPercent(i, 101); }, false, false},
        {"blend percent 100", [](TDicomImage& i) { SetBlendPercent(i, 100); }, true, false},
        {"blend without partner", [](TDicomImage& i) { SetBlend(i, true); }, true, false},
    };
    // every raised flag also raises the change count, which views compare (the flags
    // are cleared by whichever view renders)
    for (const Case& c : cases) {
        // Without this, a flag raised by the previous case would be taken for the current one. It
        // writes the two flags directly and leaves ChangeCount alone.
        f.Clear();
        const uint64_t count = im.ChangeCount;
        c.set(im);
        EXPECT_EQ(im.ImageChanged, c.render) << c.what;
        EXPECT_EQ(im.GeometryChanged, c.layout) << c.what;
        EXPECT_EQ(im.ChangeCount != count, c.render || c.layout) << c.what;
    }
    // The refused 0.01 and 100 came after 99.99 and must not have replaced it.
    EXPECT_EQ(im.Zoom, 99.99);
    EXPECT_EQ(im.BlendPercent, 100);
    EXPECT_FALSE(im.Blend);  // no partner
    // The later SetCineFrame(4) asked for a render but leaves the current frame at 2.
    EXPECT_EQ(GetCurrentFrame(im), 2);
    // The image's own list serves as the partner: blending can be switched on once BlendAttributes
    // is set.
    im.BlendAttributes = &f.list;
    SetBlend(im, true);
    EXPECT_TRUE(im.Blend);
    SetBlend(im, false);
    EXPECT_FALSE(im.Blend);
    SetImageChanged(im, false);
    SetGeometryChanged(im, true);
    EXPECT_FALSE(im.ImageChanged);
    EXPECT_TRUE(im.GeometryChanged);
}

TEST(CoodZoomViewStateTest, OverlayFontSize) {
    // oracle: basis times percent, halves to even
    Fixture f;
    struct Case { int basis; double percent; int w, h, size; };
    // Basis 0 takes the width (820 * 2.5% = 20.5, to 20), 1 the height (325 * 2% = 6.5, to 6) and
    // 3 the smaller side (500 * 1.5% = 7.5, to 8; 300 * 1.5% = 4.5, to 4).
    const Case cases[] = {{3, 2.5, 800, 600, 15}, {2, 2.5, 800, 600, 20}, {3, 1.5, 700, 500, 8},
                          {0, 2.5, 820, 10, 20}, {1, 2.0, 10, 325, 6}, {3, 1.5, 300, 500, 4}};
    for (const Case& c : cases) {
        f.image->FontBasis = uint8_t(c.basis);
        f.image->FontPercent = c.percent;
        EXPECT_EQ(OverlayFontSize(*f.image, c.w, c.h), c.size) << c.basis << " " << c.w;
    }
}

TEST(CoodZoomViewStateTest, ResetView) {
    Fixture f;
    TDicomImage& im = *f.image;
    f.list.SetInteger(0x0028, 0x1050, 40);
    f.list.SetInteger(0x0028, 0x1051, 400);
    im.PixelSpacingX = im.PixelSpacingY = 0.033;  // calibrated, no spacing attribute
    // The fields are assigned directly, so these lines bypass the setters and their flags.
    im.RotationAngle = 12, im.FilterIndex = 3, im.Invert = true, im.Rotation = 3;
    im.FlipHorizontal = im.FlipVertical = true, im.Zoom = 4, im.PanX = 5, im.PanY = 6;
    im.WindowCenter = 1, im.WindowWidth = 2;
    im.Palettes.push_back(std::make_unique<TDicomImagePalette>());
    im.SetKeepOriginal(true);
    ResetView(im);
    EXPECT_TRUE(im.ImageChanged);
    EXPECT_EQ(im.RotationAngle, 0);
    EXPECT_EQ(im.FilterIndex, -1);
    EXPECT_FALSE(im.Invert || im.FlipHorizontal || im.FlipVertical || im.GetKeepOriginal());
    EXPECT_EQ(im.Rotation, 0);
    EXPECT_EQ(im.WindowCenter, 40);
    EXPECT_EQ(im.WindowWidth, 400);
    EXPECT_FALSE(im.HasPalettes());
    // With no spacing attribute in the list, the reset keeps the calibrated value.
    EXPECT_EQ(im.PixelSpacingX, 0.033);
    EXPECT_EQ(im.Zoom, 1.0);
    EXPECT_EQ(im.PanX, 0);
    EXPECT_EQ(im.PanY, 0);
    // Imager Pixel Spacing when Pixel Spacing is absent: row spacing first
    TDicomAttribute* imager = f.list.FindOrAdd(0x0018, 0x1164);
    // Value 0 is the row spacing and goes to Y, value 1 goes to X. Both are divided by ten, 0.7 to
    // 0.07, and replace the calibrated 0.033.
    imager->SetAsFloat(0, 0.7);
    imager->SetAsFloat(1, 0.5);
    ResetView(im);
    EXPECT_DOUBLE_EQ(im.PixelSpacingY, 0.07);
    EXPECT_DOUBLE_EQ(im.PixelSpacingX, 0.05);
}

TEST(CoodZoomViewStateTest, ViewMappingCopiesTheImage) {
    Fixture f;
    f.image->Rotation = 1;
    f.image->FlipHorizontal = true;
    TCoodZoom z;
    SetViewMapping(*f.image, z, {3, 4, 0, 0}, {0, 0, 0, 0}, 0.05, 2.0);
    EXPECT_EQ(z.ImageWidth, 512);
    EXPECT_EQ(z.ImageHeight, 256);
    EXPECT_EQ(z.Rotation, 1);
    EXPECT_TRUE(z.FlipHorizontal);
    EXPECT_EQ(z.InverseZoom, 0.5);
    EXPECT_EQ(z.PixelSpacing, 0.05);
    EXPECT_EQ(z.ScreenLeft, 3);
    // displayed pixel (10, 20) is image point (512 - 20, 256 - 10) and shows image
    // pixel (491, 245), as the walk shows it
    EXPECT_EQ(z.ScreenToImageX(3 + 20, 4 + 40), 492.0f);
    // Offset 21 at zoom 2 is 10.5 and counts as displayed pixel 10, so the result is 256 - 10 =
    // 246, the same as for offset 20.
    EXPECT_EQ(z.ScreenToImageY(3 + 21, 4 + 41), 246.0f);
    // A pixel index is one below the image point here, because both axes run backwards: 511 - 20 =
    // 491 and 255 - 10 = 245.
    EXPECT_EQ(z.ScreenToPixel(3 + 21, 4 + 41), (TPoint{491, 245}));
}

} // namespace
