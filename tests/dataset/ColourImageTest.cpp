// Palette colour images through the export render (vistrel-render), the probe and a
// save, on pydicom-made files (tests/dataset/colour_oracle.py) against DCMTK's dcmj2pnm
// and pydicom's apply_color_lut.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/runtime/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;

namespace {

const std::string Fixtures = test::SourcePath("tests/dataset/colour_oracle.py");
const std::string Decoders = test::SourcePath("tests/dataset/pixel_oracle.py");

class ColourImage : public ::testing::Test {
protected:
    // A fixture of colour_oracle.py: mode, then the arguments after OUT.
    std::string Make(const std::string& mode, const std::string& name, const std::vector<std::string>& args) {
        const std::string path = folder.Path() + "/" + name;
        std::vector<std::string> all{mode, path};
        all.insert(all.end(), args.begin(), args.end());
        const test::CommandResult made = test::RunPython(Fixtures, all, " 2>&1");
        EXPECT_EQ(made.ExitCode, 0) << made.Output;
        return path;
    }

    // pixel_oracle.py's decode of one frame (kind pydicom or dcmj2pnm) as raw bytes.
    std::vector<uint8_t> Decoded(const std::string& kind, const std::string& file, int frame) {
        const std::string out = folder.Path() + "/decoded.raw";
        const test::CommandResult run =
            test::RunPython(Decoders, {"decode", kind, file, std::to_string(frame), out}, " 2>&1");
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return test::ReadFile(out);
    }

    // vistrel-render's picture of one frame as R, G, B bytes per pixel.
    std::vector<uint8_t> Rendered(const std::string& file, int frame) {
        const std::string out = folder.Path() + "/render.bmp";
        const test::CommandResult run = test::RunRender(file, frame, out);
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        if (run.ExitCode != 0) return {};
        TBitmap bitmap;
        bitmap.LoadFromFile(out);
        std::vector<uint8_t> rgb;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                const TColor32 c = bitmap.GetPixel(x, y);
                rgb.insert(rgb.end(), {RedComponent(c), GreenComponent(c), BlueComponent(c)});
            }
        return rgb;
    }

    test::TempFolder folder;
};

// At least 99 % of the pixels (three bytes each) within 2 levels in every channel.
void ExpectClosePixels(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_FALSE(ours.empty());
    size_t far = 0;
    for (size_t i = 0; i + 2 < ours.size(); i += 3) {
        bool close = true;
        for (size_t c = 0; c < 3; ++c) close = close && std::abs(int(ours[i + c]) - int(theirs[i + c])) <= 2;
        far += close ? 0 : 1;
    }
    EXPECT_LE(far * 100, ours.size() / 3) << far << " of " << ours.size() / 3 << " pixels differ by more than 2";
}

// The probe's text of every pixel against R, G, B bytes per pixel.
void ExpectProbeColours(const std::string& file, const std::vector<uint8_t>& rgb) {
    RegisterDicomImageMaker();
    TDicomDataset dataset;
    ASSERT_TRUE(dataset.LoadFromFile(file));
    TDicomImage* image = dataset.Attributes->ImageData();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(rgb.size(), size_t(image->Columns) * size_t(image->Rows) * 3);
    int wrong = 0;
    std::string first;
    for (int row = 0; row < image->Rows; ++row)
        for (int column = 0; column < image->Columns; ++column) {
            const uint8_t* p = rgb.data() + 3 * (size_t(row) * size_t(image->Columns) + size_t(column));
            const std::string expected = Format("R=%d,G=%d,B=%d", {int(p[0]), int(p[1]), int(p[2])});
            std::string text;
            PixelValueText(*image, column, row, text);
            if (text != expected && wrong++ == 0) first = Format("(%d, %d): ", {column, row}) + text + " not " + expected;
        }
    EXPECT_EQ(wrong, 0) << first;
}

} // namespace

TEST_F(ColourImage, PalettesRenderAsDcmj2pnmAndApplyColorLut) {
    // oracles: dcmj2pnm where DCMTK reads the palette (it has no segmented tables), and
    // apply_color_lut's colours (high byte of 16-bit entries) for every row; the probe
    // shows the index's colour; a save keeps the colours (pydicom reads the saved file)
    struct Case {
        const char* bits;
        const char* entryBits;
        const char* planar;
        const char* segmented;
        const char* endian;
        const char* entries;
        bool dcmtk;
    } cases[] = {
        {"8", "16", "1", "0", "le", "256", true},
        {"8", "16", "0", "0", "le", "256", true},
        {"8", "8", "1", "0", "le", "256", true},
        {"8", "16", "0", "0", "be", "256", true},
        {"8", "16", "1", "0", "be", "256", true},
        {"16", "16", "1", "0", "le", "4096", true},
        {"16", "16", "0", "0", "be", "4096", true},
        {"16", "16", "0", "1", "le", "4096", false},
        {"16", "16", "0", "1", "le", "65536", false},
        {"16", "16", "1", "1", "be", "4096", false},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("palette-") + c.bits + "-" + c.entryBits + "-pc" + c.planar + "-seg" +
                                 c.segmented + "-" + c.endian + "-" + c.entries + ".dcm";
        SCOPED_TRACE(name);
        const std::string file =
            Make("palette", name, {c.bits, c.entryBits, c.planar, c.segmented, c.endian, c.entries});
        const std::vector<uint8_t> colours = test::ReadFile(file + ".rgb");
        const std::vector<uint8_t> ours = Rendered(file, 0);
        ExpectClosePixels(ours, colours);
        if (c.dcmtk) ExpectClosePixels(ours, Decoded("dcmj2pnm", file, 0));
        ExpectProbeColours(file, colours);

        RegisterDicomImageMaker();
        TDicomDataset dataset;
        ASSERT_TRUE(dataset.LoadFromFile(file));
        dataset.Attributes->ImageData()->DecodeFrame(0);
        const std::string saved = folder.Path() + "/saved.dcm";
        dataset.SaveToFile(saved, true, 8194);
        EXPECT_EQ(Decoded("pydicom", saved, 0), colours);
    }
}

TEST_F(ColourImage, PaletteDescriptorClaimingMoreEntriesThanPresent) {
    // the descriptor says 65536 entries, the tables hold 200: indexes past them take the
    // last entry present (oracle: apply_color_lut on the twin whose descriptor says 200)
    for (const char* bits : {"8", "16"}) {
        SCOPED_TRACE(std::string("Bits Allocated ") + bits);
        const std::string file = Make("palette", "claims.dcm", {bits, "16", "0", "0", "le", "200", "65536"});
        const std::vector<uint8_t> colours = test::ReadFile(file + ".rgb");
        ExpectClosePixels(Rendered(file, 0), colours);
        ExpectProbeColours(file, colours);
    }
}
