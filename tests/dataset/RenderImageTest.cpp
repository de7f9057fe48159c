// The renderer family on image objects read from pydicom's files: the numpy oracle of
// tests/dataset/render_oracle.py for every orientation, and the frames the walk must
// refuse, widen or decode first.
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ImageRender.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/DCM32.h"
#include "tests/dataset/NativeImage.h"
#include "tests/dataset/RenderOracle.h"

using namespace vistrel;

namespace {

const std::string kFiles = test::PydicomTestFiles();

struct Loaded {
    std::unique_ptr<TDicomDataset> Dataset;
    TDicomImage* Image = nullptr;
};

// Float mode off unless asked: the frames keep their stored values.
Loaded Load(const std::string& file, bool floatMode = false) {
    Loaded l;
    l.Dataset = std::make_unique<TDicomDataset>();
    try {
        l.Dataset->LoadFromFile(kFiles + file);
    } catch (const Exception&) {
        // a truncated file keeps what was read
    }
    l.Dataset->Attributes->FloatMode = floatMode;
    l.Image = l.Dataset->Attributes->ImageData<TDicomImage>();
    return l;
}

// Float mode off: the frames keep their stored values.
struct Native : test::TNativeImage {
    Native(int rows, int columns, int bits) : TNativeImage(rows, columns, bits) { list.FloatMode = 0; }
};

TEST(RenderImageTest, FilesMatchNumpyInEveryOrientation) {
    // oracle: numpy on pydicom's pixel_array (render_oracle.py), rot90 and flips
    struct Setting { const char* file; int centre, width; bool invert; bool floatMode = false; };
    // rtdose twice: 32-bit samples stay integers in float mode
    const std::multimap<std::string, Setting> files = {
        {"ct_small_auto", {"CT_small.dcm", 0, 0, false}},
        {"ct_small_window", {"CT_small.dcm", 40, 400, false}},
        {"mr_small", {"MR_small.dcm", 600, 1600, false}},
        {"mr_small_rle", {"MR_small_RLE.dcm", 600, 1600, false}},
        {"mr_small_bigendian", {"MR_small_bigendian.dcm", 600, 1600, true}},
        {"ct_small_float_auto", {"CT_small.dcm", 0, 0, false, true}},
        {"mr_small_float", {"MR_small.dcm", 600, 1600, false, true}},
        {"rtdose_32bit", {"rtdose_1frame.dcm", 0, 0, false}},
        {"rtdose_32bit", {"rtdose_1frame.dcm", 0, 0, false, true}},
        {"rgb_default", {"SC_rgb_rle.dcm", 0, 0, false}},
        {"rgb_window", {"SC_rgb_rle.dcm", 100, 61, false}},
    };
    int checked = 0;
    for (const test::TRenderOracleCase& oracle : test::RenderOracleCases()) {
        const std::string& name = oracle.Name;
        if (!files.contains(name)) continue;
        const std::vector<uint8_t>& expect = oracle.Expect;
        const bool colour = oracle.Colour();
        const auto [first, last] = files.equal_range(name);
        for (auto it = first; it != last; ++it) {
            ++checked;
            size_t offset = 0;
            for (int turns = 0; turns < 4; ++turns)
                for (int h = 0; h < 2; ++h)
                    for (int v = 0; v < 2; ++v) {
                        Loaded l = Load(it->second.file, it->second.floatMode);
                        ASSERT_NE(l.Image, nullptr) << name;
                        TDicomImage& im = *l.Image;
                        im.WindowCenter = it->second.centre, im.WindowWidth = it->second.width;
                        im.Invert = it->second.invert;
                        im.Rotation = turns, im.FlipHorizontal = h, im.FlipVertical = v;
                        TPlmBitmap32 b;
                        TBitmap b24;
                        ASSERT_TRUE(im.DecodeFrame(0));
                        ASSERT_EQ(RenderFramePixels(im, b), TRenderStatus::Drawn) << name;
                        ASSERT_EQ(RenderFramePixels(im, b24), TRenderStatus::Drawn) << name;
                        int wrong = 0;
                        for (int y = 0; y < b.Height(); ++y)
                            for (int x = 0; x < b.Width(); ++x, offset += colour ? 3 : 1) {
                                ASSERT_LT(offset, expect.size()) << name;
                                const uint8_t* p = &expect[offset];
                                const TColor32 want = colour ? Color32(p[0], p[1], p[2]) : Gray32(p[0]);
                                if ((b.GetPixel(x, y) != want || test::Pixel24(b24, x, y) != want) && ++wrong <= 3)
                                    ADD_FAILURE() << name << " turns " << turns << " flips " << h << v << " at " << x
                                                  << "," << y;
                            }
                    }
            EXPECT_EQ(offset, expect.size()) << name;
        }
    }
    EXPECT_EQ(checked, 11);
}

TEST(RenderImageTest, FramesTheWalkRefusesOrWidens) {
    // a frame shorter than Columns x Rows words, as in MR_truncated.dcm
    Native shortFrame(4, 4, 16);
    shortFrame.Add(8194, std::vector<uint8_t>(30, 7));
    auto image = shortFrame.Image();
    TPlmBitmap32 b(3, 3);
    for (bool sub : {false, true}) {
        image->Subtraction = sub;
        EXPECT_EQ(RenderFramePixels(*image, b), TRenderStatus::BadFrame);
        EXPECT_EQ(b.Width(), 3);
    }

    // liver_1frame.dcm: one bit a pixel, shown as black and white
    Loaded liver = Load("liver_1frame.dcm");
    ASSERT_NE(liver.Image, nullptr);
    ASSERT_TRUE(liver.Image->DecodeFrame(0));
    ASSERT_EQ(RenderFramePixels(*liver.Image, b), TRenderStatus::Drawn);
    std::set<TColor32> colours;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) colours.insert(b.GetPixel(x, y));
    EXPECT_EQ(colours, (std::set<TColor32>{clBlack32, clWhite32}));

    // rtdose.dcm: 32-bit samples windowed as floats, not read as 16-bit words
    Loaded dose = Load("rtdose.dcm");
    ASSERT_NE(dose.Image, nullptr);
    dose.Image->CurrentFrame = 7;
    ASSERT_TRUE(dose.Image->DecodeFrame(7));
    ASSERT_EQ(RenderFramePixels(*dose.Image, b), TRenderStatus::Drawn);
    EXPECT_EQ(b.Width(), 10);
}

TEST(RenderImageTest, SubtractionDecodesItsFirstFrame) {
    // two big-endian frames (100, 200) and (150, 260): the difference 50, 60 under
    // centre 55, width 20 (low 45, factor 12.75) gives 63 and 191
    Native two(1, 2, 16);
    two.Add(8195, {0, 100, 0, 200});
    two.Add(8195, {0, 150, 1, 4});
    two.list.SetInteger(0x0028, 0x0008, 2);
    auto image = two.Image();
    image->Subtraction = true;
    image->CurrentFrame = 1;
    image->WindowCenter = 55, image->WindowWidth = 20;
    TPlmBitmap32 b;
    ASSERT_EQ(RenderFramePixels(*image, b), TRenderStatus::Drawn);
    EXPECT_EQ(b.GetPixel(0, 0), Gray32(63));
    EXPECT_EQ(b.GetPixel(1, 0), Gray32(191));
}

TEST(RenderImageTest, BlendOnlyWithAMatchingDecodedPartner) {
    Loaded own = Load("MR_small.dcm"), partner = Load("MR_small_RLE.dcm"), other = Load("CT_small.dcm");
    ASSERT_TRUE(own.Image && partner.Image && other.Image);
    TDicomImage& im = *own.Image;
    im.Blend = true;
    im.BlendPercent = 100;
    ASSERT_TRUE(im.DecodeFrame(0));
    TPlmBitmap32 plain, blended;
    im.Blend = false;
    ASSERT_EQ(RenderFramePixels(im, plain), TRenderStatus::Drawn);
    im.Blend = true;

    // a partner of another size: the frame is shown alone
    im.BlendAttributes = other.Dataset->Attributes.get();
    ASSERT_TRUE(other.Image->DecodeFrame(0));
    ASSERT_EQ(RenderFramePixels(im, blended), TRenderStatus::Drawn);
    EXPECT_EQ(blended.Width(), 64);
    // a partner not yet decoded: alone as well
    im.BlendAttributes = partner.Dataset->Attributes.get();
    ASSERT_EQ(RenderFramePixels(im, blended), TRenderStatus::Drawn);
    // decoded: at 100 % the partner (the same pixels, RLE-coded) shows through
    ASSERT_TRUE(partner.Image->DecodeFrame(0));
    ASSERT_EQ(RenderFramePixels(im, blended), TRenderStatus::Drawn);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(blended.GetPixel(x, y), plain.GetPixel(x, y));
}

} // namespace
