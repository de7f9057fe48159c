// Palette and 16- and 32-bit RGB images through the export render (vistrel-render), the
// probe, vistrel-pixels and a save, on pydicom-made files (tests/dataset/colour_oracle.py)
// against DCMTK's dcmj2pnm, pydicom's apply_color_lut and pydicom's pixel_array.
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

TEST_F(ColourImage, EightBitPaletteEntriesHeldInWords) {
    // the descriptor says 8 bits, the tables hold one 16-bit word per entry (little and big
    // endian, values up to 255 or above); oracle: dcmj2pnm's picture, the probe too
    for (const char* endian : {"le", "be"})
        for (const char* valueBits : {"8", "16"}) {
            SCOPED_TRACE(std::string(endian) + ", values of " + valueBits + " bits");
            const std::string file =
                Make("palette-words", std::string("words-") + endian + "-" + valueBits + ".dcm", {endian, valueBits});
            const std::vector<uint8_t> shown = Decoded("dcmj2pnm", file, 0);
            ExpectClosePixels(Rendered(file, 0), shown);
            ExpectProbeColours(file, shown);
        }
}

TEST_F(ColourImage, BigEndianPaletteTablesAsDcmtkWritesThem) {
    // little-endian palette files turned big endian by dcmconv, which writes the OW tables
    // as big-endian words (8-bit entries two to a word); oracle: dcmj2pnm's picture of the
    // little-endian file, the probe too
    struct Case {
        const char* bits;
        const char* entryBits;
        const char* planar;
    } cases[] = {{"8", "8", "0"}, {"8", "8", "1"}, {"8", "16", "0"}, {"16", "16", "0"}};
    for (const Case& c : cases) {
        const std::string name = std::string("le-") + c.bits + "-" + c.entryBits + "-pc" + c.planar + ".dcm";
        SCOPED_TRACE(name);
        const std::string little =
            Make("palette", name, {c.bits, c.entryBits, c.planar, "0", "le", std::string(c.bits) == "8" ? "256" : "4096"});
        const std::string big = folder.Path() + "/be-" + name;
        const test::CommandResult converted =
            test::RunCommand("dcmconv +tb " + test::Quote(little) + " " + test::Quote(big) + " 2>&1");
        ASSERT_EQ(converted.ExitCode, 0) << converted.Output;
        const std::vector<uint8_t> shown = Decoded("dcmj2pnm", little, 0);
        ExpectClosePixels(Rendered(big, 0), shown);
        ExpectProbeColours(big, shown);
    }
    // the probe shows every entry exactly: no two neighbours swapped
    const std::string little = Make("palette", "exact.dcm", {"8", "8", "0", "0", "le", "256"});
    const std::string big = folder.Path() + "/exact-be.dcm";
    ASSERT_EQ(test::RunCommand("dcmconv +tb " + test::Quote(little) + " " + test::Quote(big)).ExitCode, 0);
    ExpectProbeColours(big, test::ReadFile(little + ".rgb"));
}

namespace {

// The probe's text of every pixel of one frame.
std::vector<std::string> ProbeTexts(TDicomImage& image, int frame) {
    image.CurrentFrame = frame;
    std::vector<std::string> texts;
    for (int row = 0; row < image.Rows; ++row)
        for (int column = 0; column < image.Columns; ++column) {
            std::string text;
            PixelValueText(image, column, row, text);
            texts.push_back(text);
        }
    return texts;
}

// "R=%d,G=%d,B=%d" of every pixel of interleaved little-endian samples of `bytes` bytes.
std::vector<std::string> SampleTexts(const std::vector<uint8_t>& samples, int bytes) {
    std::vector<std::string> texts;
    auto at = [&](size_t i) {
        uint64_t v = 0;
        for (int b = bytes - 1; b >= 0; --b) v = v << 8 | samples[i * size_t(bytes) + size_t(b)];
        return int64_t(v);
    };
    for (size_t i = 0; i + 2 < samples.size() / size_t(bytes); i += 3)
        texts.push_back(Format("R=%d,G=%d,B=%d", {at(i), at(i + 1), at(i + 2)}));
    return texts;
}

// The decoded bytes of every frame of a file read by the library.
std::vector<std::vector<uint8_t>> DecodedFrames(const std::string& file) {
    RegisterDicomImageMaker();
    TDicomDataset dataset;
    EXPECT_TRUE(dataset.LoadFromFile(file));
    TDicomImage* image = dataset.Attributes->ImageData();
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; image && f < image->GetFrameCount(); ++f) {
        image->DecodeFrame(f);
        frames.push_back(image->GetFrame(f)->Data);
    }
    return frames;
}

} // namespace

TEST_F(ColourImage, WideRgbShowsAsDcmj2pnmAndKeepsItsSamples) {
    // oracles: dcmj2pnm's picture of each frame (each channel narrowed from Bits Stored);
    // pydicom's pixel_array for vistrel-pixels, the probe's stored values and the file
    // saved in each native syntax. DCMTK reads 32-bit big-endian samples as two swapped
    // 16-bit words, pydicom (and we) as one swapped 32-bit word: there DCMTK is shown the
    // little-endian twin.
    struct Case {
        const char* bitsAllocated;
        const char* bitsStored;
        const char* planar;
        const char* endian;
    } cases[] = {
        {"16", "16", "0", "le"}, {"16", "16", "0", "be"}, {"16", "12", "1", "le"}, {"16", "12", "0", "be"},
        {"16", "6", "0", "le"},  {"32", "32", "0", "le"}, {"32", "24", "1", "le"}, {"32", "32", "0", "be"},
        {"32", "24", "1", "be"},
    };
    const std::string pixels = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-pixels";
    for (const Case& c : cases) {
        const std::string name = std::string("rgb-") + c.bitsAllocated + "-" + c.bitsStored + "-pc" + c.planar + "-" +
                                 c.endian + ".dcm";
        SCOPED_TRACE(name);
        const std::string file = Make("rgb", name, {c.bitsAllocated, c.bitsStored, c.planar, c.endian, "2"});
        const bool dcmtkTwin = std::string(c.bitsAllocated) == "32" && std::string(c.endian) == "be";
        const std::string shown =
            dcmtkTwin ? Make("rgb", "twin-" + name, {c.bitsAllocated, c.bitsStored, c.planar, "le", "2"}) : file;
        const int bytes = std::stoi(c.bitsAllocated) / 8;

        RegisterDicomImageMaker();
        TDicomDataset dataset;
        ASSERT_TRUE(dataset.LoadFromFile(file));
        TDicomImage* image = dataset.Attributes->ImageData();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->GetFrameCount(), 2);
        for (int frame = 0; frame < 2; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            ExpectClosePixels(Rendered(file, frame), Decoded("dcmj2pnm", shown, frame));

            const std::vector<uint8_t> samples = Decoded("pydicom", file, frame);
            const std::string out = folder.Path() + "/ours.raw";
            const test::CommandResult run = test::RunCommand(test::Quote(pixels) + " " + test::Quote(file) + " " +
                                                             std::to_string(frame) + " " + test::Quote(out) + " 2>&1");
            ASSERT_EQ(run.ExitCode, 0) << run.Output;
            EXPECT_EQ(run.Output, std::string("30 40 3 ") + c.bitsAllocated + " 0\n");
            EXPECT_EQ(test::ReadFile(out), samples);

            EXPECT_EQ(ProbeTexts(*image, frame), SampleTexts(samples, bytes));
        }
        // decoded frames saved in every native syntax read back as they were
        const std::vector<std::vector<uint8_t>> decoded = DecodedFrames(file);
        for (int syntax : {8193, 8194, 8195}) {
            SCOPED_TRACE("saved as " + std::to_string(syntax));
            const std::string saved = folder.Path() + "/saved-" + std::to_string(syntax) + ".dcm";
            dataset.SaveToFile(saved, true, syntax);
            EXPECT_EQ(DecodedFrames(saved), decoded);
            // the Part 10 files, read by pydicom (implicit VR is written as a bare data set)
            if (syntax != 8193) EXPECT_EQ(Decoded("pydicom", saved, 1), Decoded("pydicom", file, 1));
        }
    }
}

TEST_F(ColourImage, WideRgbWithUnusableBitsStored) {
    // Bits Stored 0 shows the samples at their full 16 bits (oracle: dcmj2pnm's picture
    // of the twin saying 16); Bits Stored 17 in 16 bits is refused with a message by the
    // render, the pixel tool and the probe
    const std::string none = Make("rgb", "bits0.dcm", {"16", "0", "0", "le", "2"});
    const std::string twin = Make("rgb", "bits16.dcm", {"16", "16", "0", "le", "2"});
    ExpectClosePixels(Rendered(none, 1), Decoded("dcmj2pnm", twin, 1));

    const std::string over = Make("rgb", "bits17.dcm", {"16", "17", "0", "le", "2"});
    const test::CommandResult render = test::RunRender(over, 0, folder.Path() + "/over.bmp");
    EXPECT_EQ(render.ExitCode, 1);
    EXPECT_NE(render.Output.find("Bits Stored 17 does not fit in Bits Allocated 16"), std::string::npos)
        << render.Output;
    const test::CommandResult pixels =
        test::RunCommand(test::Quote(std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-pixels") + " " +
                         test::Quote(over) + " 0 " + test::Quote(folder.Path() + "/over.raw") + " 2>&1");
    EXPECT_EQ(pixels.ExitCode, 1);
    EXPECT_NE(pixels.Output.find("Bits Stored 17"), std::string::npos) << pixels.Output;

    RegisterDicomImageMaker();
    TDicomDataset dataset;
    ASSERT_TRUE(dataset.LoadFromFile(over));
    TDicomImage* image = dataset.Attributes->ImageData();
    ASSERT_NE(image, nullptr);
    std::string text;
    EXPECT_THROW(PixelValueText(*image, 0, 0, text), EDicomImageError);
    EXPECT_FALSE(image->GetFrame(0)->Decoded);
}
