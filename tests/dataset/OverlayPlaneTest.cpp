// Overlay planes folded into the image's overlay mask.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/dataset/DCM_OverlayPlanes.h"
#include "tests/dataset/PresentationStateTestSupport.h"

namespace vistrel {
namespace {

using test::LoadImage;
using test::OracleFolder;

const std::string& Fixtures() { return OracleFolder("overlay_plane_oracle.py"); }

// Reads the file and decodes frame 0, which builds the mask.
test::TLoadedImage Decoded(const std::string& name) {
    // The result owns the data set that the image pointer belongs to, so callers keep it in a
    // local for as long as they use the image. A null image is passed on undecoded, and each
    // caller asserts on it.
    test::TLoadedImage l = LoadImage(Fixtures() + "/" + name + ".dcm");
    if (l.Image) l.Image->DecodeFrame(0);
    return l;
}

// Oracle: pydicom's overlay_array (numpy.unpackbits for short data), folded by numpy.
TEST(OverlayPlaneTest, MaskMatchesPydicom) {
    ASSERT_FALSE(Fixtures().empty());
    // The name is the stem of three files in the fixture folder: .dcm is the input, .mask the
    // expected words and .count the expected number of planes.
    struct Case {
        const char* name;
        const char* what;
    };
    const Case cases[] = {
        {"mr_two", "two graphic planes over MR_small"},
        {"roi_first", "a region-of-interest plane first: the graphic one is bit 0"},
        {"gap", "6000 and 6004 without 6002: only 6000"},
        {"short_data", "data shorter than rows x columns"},
        {"larger", "an overlay larger than the image, laid linearly"},
        {"first_byte", "512 x 512, first byte 0x81"},
        {"sixteen", "sixteen planes, implicit VR, groups the dictionary lacks"},
        {"no_data", "a plane without data still counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TLoadedImage l = Decoded(c.name);
        ASSERT_NE(l.Image, nullptr);
        const std::vector<uint16_t> expected = test::ReadRaw<uint16_t>(Fixtures() + "/" + c.name + ".mask");
        // The mask holds one 16-bit word a pixel, whatever the size of the overlay, so a larger or
        // shorter plane must not change its length.
        ASSERT_EQ(expected.size(), size_t(l.Image->Columns) * l.Image->Rows);
        // Checked apart from the mask, because a plane without data sets no bit and the words
        // alone would not show that it was counted.
        EXPECT_EQ(l.Image->OverlayPlaneCount, std::stoi(test::ReadText(Fixtures() + "/" + c.name + ".count")));
        EXPECT_EQ(l.Image->OverlayMask, expected);
    }
}

TEST(OverlayPlaneTest, FirstByte0x81SetsWordsZeroAndSeven) {
    test::TLoadedImage l = Decoded("first_byte");
    ASSERT_NE(l.Image, nullptr);
    ASSERT_EQ(l.Image->OverlayMask.size(), 512u * 512u);
    // 0x81 has bits 0 and 7 set, so pixels 0 and 7 of the first row get the value 1, the bit of
    // the first plane. Pixels 8 to 15 come from the second byte and stay 0.
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(l.Image->OverlayMask[i], (i == 0 || i == 7) ? 1 : 0) << i;
}

TEST(OverlayPlaneTest, NoOverlayRowsNoMask) {
    test::TLoadedImage l = Decoded("none");
    ASSERT_NE(l.Image, nullptr);
    // Without overlays the mask is an empty vector, not one of zeros, so code that indexes it has
    // to check the size first.
    EXPECT_TRUE(l.Image->OverlayMask.empty());
    EXPECT_EQ(l.Image->OverlayPlaneCount, 0);
}

TEST(OverlayPlaneTest, MaskIsBuiltOnce) {
    test::TLoadedImage l = Decoded("mr_two");
    ASSERT_NE(l.Image, nullptr);
    // Two planes use only bits 0 and 1, so building the mask again could never give 0x8000. If the
    // marker survives the second call, that call left the mask alone.
    l.Image->OverlayMask.assign(l.Image->OverlayMask.size(), 0x8000);
    LoadOverlayPlanes(*l.Image);
    EXPECT_EQ(l.Image->OverlayMask.front(), 0x8000);
}

// Oracle: DCMTK's dcm2pnm +O over a window that leaves the image black: the white
// pixels are those of any plane.
TEST(OverlayPlaneTest, PixelsMatchDcm2pnm) {
    ASSERT_FALSE(Fixtures().empty());
    const test::TempFolder dir;
    for (const char* name : {"mr_two", "sixteen", "first_byte"}) {
        SCOPED_TRACE(name);
        const std::string pgm = dir / (std::string(name) + ".pgm");
        ASSERT_EQ(test::RunCommand("dcm2pnm +op +Ww 100000 1 +O 0 '" + Fixtures() + "/" + name + ".dcm' '" + pgm +
                                   "' 2>/dev/null")
                      .ExitCode,
                  0);
        const test::TGreyPicture picture = test::ReadPgm(pgm);
        test::TLoadedImage l = Decoded(name);
        ASSERT_NE(l.Image, nullptr);
        // Pixels and mask words are paired by index below, which needs pictures of equal size.
        ASSERT_EQ(picture.Pixels.size(), l.Image->OverlayMask.size());
        // Differences are summed so that a mismatch gives one failure with a number, not one for
        // each of up to 262144 pixels in the 512 x 512 file. The picture does not tell which plane
        // made a pixel white, so a word counts as set when any of its bits is.
        int differ = 0;
        for (size_t i = 0; i < picture.Pixels.size(); ++i)
            differ += (picture.Pixels[i] == 255) != (l.Image->OverlayMask[i] != 0);
        EXPECT_EQ(differ, 0);
    }
}

} // namespace
} // namespace vistrel
