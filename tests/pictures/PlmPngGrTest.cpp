// PNG pictures: files of pnmtopng and ImageMagick read and compared with pngtopam's
// decoding; our files checked by pngcheck and read back by pngtopam; broken files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "dicom/dictionary/PlmMsg.h"
#include "dicom/pictures/PlmPngGr.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/graphics/testing/ScriptedUiServices.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;

const std::string Bin = "/usr/bin/";
const std::string Convert = "/usr/bin/convert-im6.q16";

// Make runs a pipeline of tools to get a PNG file, Fixture has a Python script make or damage one,
// and PngtopamPixels gives the reference pixels. They share the temp folder, and failures of the
// commands are reported without ending the test, so callers assert on what they need before going
// on.
class PngPictures : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"pnmtopng", "pngtopam", "pngcheck", "pamdepth", "pamtopnm", "pgmramp", "ppmpat",
                                 "pnmquant", "convert-im6.q16"})
            ASSERT_TRUE(HasTool(Bin + tool)) << tool << " is missing (netpbm, pngcheck, imagemagick)";
    }
    std::string Shell(const std::string& command) {
        // Error text joins the returned output, so pngcheck's report and a tool's complaint both
        // reach the caller. Inside Make the picture goes to its file by a redirection within the
        // inner shell, which keeps such text out of the PNG data.
        const CommandResult r = RunCommand("bash -c " + Quote("set -o pipefail; " + command) + " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
        return r.Output;
    }
    std::string Make(const std::string& name, const std::string& command) {
        const std::string path = temp / name;
        // The cd lets commands name side files such as mask.pgm without a path. The parentheses
        // group a list like "make the mask && make the picture", of which only the output not
        // already redirected reaches path. That redirection is opened after the cd, so path must
        // not be relative to the old folder.
        Shell("cd " + std::string(temp / "") + " && (" + command + ") > " + path);
        return path;
    }
    std::string Fixture(const std::vector<std::string>& args) {
        const CommandResult r = RunPython(SourcePath("tests/pictures/png_fixtures.py"), args);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        // The result is the file the script wrote: "damage" takes input, output and kind, so the
        // output is argument 2, while "make" takes it as argument 1. For "gamma" argument 1 is the
        // input, and the caller there ignores the result and reads the output by its own name.
        return args.at(args[0] == "damage" ? 2 : 1);
    }
    // pngtopam's decoding at maxval 255, the reference for every pixel.
    PnmImage PngtopamPixels(const std::string& png, const std::string& options = "") {
        const std::string out = temp / "reference.pnm";
        // pamdepth brings samples of 1, 2, 4 and 16 bits to the 0 to 255 scale in which pictures
        // are compared, and pamtopnm turns the result into a form meant for ReadPnm.
        Shell("pngtopam " + options + " " + png + " | pamdepth 255 | pamtopnm > " + out);
        return ReadPnm(out);
    }
    TempFolder temp;
};

// Oracle: pngtopam (with -mix and -background for the composited cases), and for the
// gamma cases numpy's evaluation of 255 * (v / 255) ^ (1 / (gAMA * 2)) on its pixels.
TEST_F(PngPictures, ReadsPeerFiles) {
    // The fixed seed repeats the same pattern in each run. A width of 41 leaves unused bits at the
    // row end in the shallow depths: 41 bits take 6 bytes, 82 bits take 11 and 164 bits take 21.
    const std::string rgb = "ppmpat -poles -randomseed=3 41 19";
    const std::string gray = "pgmramp -lr 41 19";
    // The mask runs from top to bottom and the gray ramp from left to right, so opacity and gray
    // value vary independently of each other.
    const std::string mask = "pgmramp -tb 41 19 > mask.pgm";
    // Without these chunks the ImageMagick picture is neither gamma corrected nor blended on a
    // colour of its own, so pngtopam's plain mix with black is the right reference.
    const std::string noGamma = "-define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD";
    struct Row {
        const char* Name;
        std::string Command;
        F Format;
        int Dpi;               // 0: no pHYs, the screen's
        const char* Oracle;    // pngtopam's options
        double Gamma;          // the file's gAMA; 0: none
        bool WhiteBackground;  // UseBackgroundColor with white
    };
    // The expected formats show how depths are mapped: 2-bit gray widens to 16 shades, 2-bit
    // palettes to 16 colours, and 16-bit samples are reduced to 8. Alpha is blended away on
    // loading, on black unless the file has a bKGD or the caller asks for its own colour.
    const Row rows[] = {
        {"gray 1", "pbmmake -g 41 19 | pnmtopng", F::ifBlackWhite, 0, "", 0, false},
        {"gray 2", gray + " | pamdepth 3 | pnmtopng", F::ifGray16, 0, "", 0, false},
        {"gray 4", gray + " | pamdepth 15 | pnmtopng", F::ifGray16, 0, "", 0, false},
        {"gray 8", gray + " | pnmtopng", F::ifGray256, 0, "", 0, false},
        {"gray 16", gray + " | pamdepth 65535 | pnmtopng", F::ifGray256, 0, "", 0, false},
        {"palette 1", rgb + " | pnmquant 2 | pnmtopng", F::ifBlackWhite, 0, "", 0, false},
        {"palette 2", rgb + " | pnmquant 4 | pnmtopng", F::ifColor16, 0, "", 0, false},
        {"palette 4", rgb + " | pnmquant 12 | pnmtopng", F::ifColor16, 0, "", 0, false},
        {"palette 8", rgb + " | pnmquant 200 | pnmtopng", F::ifColor256, 0, "", 0, false},
        {"rgb 8", rgb + " | pnmtopng", F::ifTrueColor, 0, "", 0, false},
        {"rgb 16", rgb + " | pamdepth 65535 | pnmtopng", F::ifTrueColor, 0, "", 0, false},
        {"interlaced rgb", rgb + " | pnmtopng -interlace", F::ifTrueColor, 0, "", 0, false},
        {"interlaced gray 2", gray + " | pamdepth 3 | pnmtopng -interlace", F::ifGray16, 0, "", 0, false},
        {"interlaced palette", rgb + " | pnmquant 12 | pnmtopng -interlace", F::ifColor16, 0, "", 0, false},
        {"size 3780 per metre", rgb + " | pnmtopng -size '3780 3780 1'", F::ifTrueColor, 96, "", 0, false},
        {"alpha on black", mask + " && " + rgb + " | pnmtopng -alpha=mask.pgm", F::ifTrueColor, 0,
         "-mix -background=black", 0, false},
        {"alpha on white", mask + " && " + rgb + " | pnmtopng -alpha=mask.pgm", F::ifTrueColor, 0,
         "-mix -background=white", 0, true},
        {"gray alpha on black", mask + " && " + gray + " | pnmtopng -alpha=mask.pgm", F::ifGray256, 0,
         "-mix -background=black", 0, false},
        {"alpha on its bKGD", mask + " && " + rgb + " | pnmtopng -alpha=mask.pgm -background=rgb:20/c0/f0",
         F::ifTrueColor, 0, "-mix -background=rgb:20/c0/f0", 0, false},
        {"transparent colour", rgb + " | pnmtopng -transparent=rgb:ff/00/00", F::ifTrueColor, 0,
         "-mix -background=black", 0, false},
        {"transparent colour on white", rgb + " | pnmtopng -transparent=rgb:ff/00/00", F::ifTrueColor, 0,
         "-mix -background=white", 0, true},
        {"transparent palette entry on white", rgb + " | pnmquant 12 | pnmtopng -transparent=rgb:ff/00/00",
         F::ifColor16, 0, "-mix -background=white", 0, true},
        {"transparent gray 8 on white", gray + " | pnmtopng -transparent=rgb:80/80/80", F::ifGray256, 0,
         "-mix -background=white", 0, true},
        {"transparent gray 4 on white", gray + " | pamdepth 15 | pnmtopng -transparent=rgb:80/80/80", F::ifGray16, 0,
         "-mix -background=white", 0, true},
        {"transparent gray 1 on white", "pbmmake -g 41 19 | pnmtopng -transparent=rgb:00/00/00", F::ifBlackWhite, 0,
         "-mix -background=white", 0, true},
        {"alpha 16 on white", mask + " && " + rgb + " | pamdepth 65535 | pnmtopng -alpha=mask.pgm", F::ifTrueColor, 0,
         "-mix -background=white", 0, true},
        {"transparent gray 2 on white", gray + " | pamdepth 3 | pnmtopng -transparent=rgb:55/55/55", F::ifGray16, 0,
         "-mix -background=white", 0, true},
        {"gray alpha 16 on white", mask + " && " + gray + " | pamdepth 65535 | pnmtopng -alpha=mask.pgm", F::ifGray256,
         0, "-mix -background=white", 0, true},
        {"transparent gray 16 on white", gray + " | pamdepth 65535 | pnmtopng -transparent=rgb:80/80/80", F::ifGray256,
         0, "-mix -background=white", 0, true},
        {"transparent gray 4 on its bKGD",
         gray + " | pamdepth 15 | pnmtopng -transparent=rgb:80/80/80 -background=rgb:ff/ff/ff", F::ifGray16, 0,
         "-mix -background=white", 0, false},
        {"interlaced gray alpha on white", mask + " && " + gray + " | pnmtopng -interlace -alpha=mask.pgm",
         F::ifGray256, 0, "-mix -background=white", 0, true},
        {"transparent palette entry on its bKGD",
         rgb + " | pnmquant 12 | pnmtopng -transparent=rgb:ff/00/00 -background=rgb:20/c0/f0", F::ifColor16, 0,
         "-mix -background=rgb:20/c0/f0", 0, false},
        {"transparent palette 8 on black", rgb + " | pnmquant 200 | pnmtopng -transparent=rgb:ff/00/00", F::ifColor256,
         0, "-mix -background=black", 0, false},
        {"gamma transparent palette", rgb + " | pnmquant 12 | pnmtopng -gamma 0.8 -transparent=rgb:ff/00/00",
         F::ifColor16, 0, "-mix -background=black", 0.8, false},
        {"gamma 0.5", rgb + " | pnmtopng -gamma 0.5", F::ifTrueColor, 0, "", 0, false},
        {"gamma 0.8", rgb + " | pnmtopng -gamma 0.8", F::ifTrueColor, 0, "", 0.8, false},
        {"gamma 0.45455 gray", gray + " | pnmtopng -gamma 0.45455", F::ifGray256, 0, "", 0.45455, false},
        {"ImageMagick rgb", Convert + " -size 41x19 gradient:red-blue PNG24:-", F::ifTrueColor, 0, "", 0.45455, false},
        {"ImageMagick rgba on black",
         Convert + " -size 41x19 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.2)' " + noGamma + " PNG32:-", F::ifTrueColor,
         0, "-mix -background=black", 0, false},
        {"ImageMagick gray 16", Convert + " -size 41x19 gradient:white-black -depth 16 -type Grayscale PNG:-",
         F::ifGray256, 0, "", 0.45455, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string path = Make("in.png", row.Command);
        const PnmImage reference = PngtopamPixels(path, row.Oracle);
        // Making and decoding the file only report their failures, so an empty reference has to
        // stop the test here before it is compared.
        ASSERT_GT(reference.Width, 0);
        PnmImage expected = reference;
        // The reference holds uncorrected samples, so the correction is computed apart from the
        // code under test. For a gAMA of 0.8 the exponent is 1 / 1.6 = 0.625, and a sample of 128
        // becomes about 166. The row "gamma 0.5" keeps 0 in this field because its exponent is 1 /
        // (0.5 * 2) = 1, which changes nothing.
        if (row.Gamma != 0) {
            WritePnm(temp / "plain.pnm", reference);
            Fixture({"gamma", temp / "plain.pnm", temp / "gamma.pnm", std::to_string(row.Gamma)});
            expected = ReadPnm(temp / "gamma.pnm");
        }
        TPngGraphic picture;
        // The background has to be chosen before loading, since the blending happens while the
        // file is read and the original alpha is not kept in the picture's format.
        picture.UseBackgroundColor = row.WhiteBackground;
        if (row.WhiteBackground) picture.BackgroundColor = 0xFFFFFF;
        picture.LoadFromFile(path);
        EXPECT_EQ(picture.ImageFormat(), row.Format);
        // The one row with a size gives 3780 pixels per metre: 3780 * 0.0254 = 96.01, hence 96.
        EXPECT_EQ(picture.GetXDpi(), row.Dpi ? row.Dpi : ScreenPixelsPerInch);
        EXPECT_EQ(picture.GetYDpi(), row.Dpi ? row.Dpi : ScreenPixelsPerInch);
        // A file without gAMA leaves the property at 0.5, the value at which no correction takes
        // place.
        EXPECT_NEAR(picture.Gamma, row.Gamma ? row.Gamma : 0.5, 1e-5);
        // Rows without correction must match exactly. Corrected ones may differ by 1, because two
        // separate evaluations of the power can round to neighbouring values.
        ExpectPixelsNear(expected, ShownPixels(picture, reference.Channels), row.Gamma != 0 ? 1 : 0, row.Name);
    }
}

// With an sRGB chunk the file's gAMA is kept but not applied: pngtopam's pixels exactly.
TEST_F(PngPictures, SrgbFilesAreNotCorrected) {
    const std::string gamma = Make("g.png", "ppmpat -poles -randomseed=3 41 19 | pnmtopng -gamma 0.45455");
    const std::string path = Fixture({"damage", gamma, temp / "srgb.png", "srgb"});
    // The chunk's presence is checked first: if the script had not added it, the test would be
    // looking at an ordinary gamma file.
    ASSERT_NE(Shell("pngcheck -v " + path).find("sRGB"), std::string::npos);
    TPngGraphic picture;
    picture.LoadFromFile(path);
    EXPECT_NEAR(picture.Gamma, 0.45455, 1e-5);
    // A tolerance of 0 tells the two cases apart: with this gAMA applied the exponent would be
    // about 1.1, and a sample of 128 would become about 119.
    ExpectPixelsNear(PngtopamPixels(path), ShownPixels(picture, 3), 0, "sRGB");
}

TEST_F(PngPictures, TwoBitGrayBecomesSixteenShades) {
    const std::string path = Make("g2.png", "pgmramp -lr 4 1 | pamdepth 3 | pnmtopng");
    TPngGraphic picture;
    picture.LoadFromFile(path);
    ASSERT_EQ(picture.ImageFormat(), F::ifGray16);
    // The four samples are 0, 1, 2 and 3, and each is multiplied by 5 to spread over 16 shades. A
    // shade step is 17, so sample 1 becomes index 5 and shows as 85, which is 0x55.
    const uint32_t index[4] = {0, 5, 10, 15};
    const uint32_t shown[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(picture.GetPixelIndex(x, 0), index[x]) << x;
        EXPECT_EQ(picture.GetPixelRgb(x, 0), shown[x]) << x;
    }
}

TEST_F(PngPictures, IndicesBeyondThePaletteShowBlack) {
    TScriptedUiServices ui;
    // While the scope lives, message boxes raised by the load go to the scripted services and not
    // to a screen.
    TUiServicesScope scope(ui);
    const std::string path = Fixture({"make", temp / "short.png", "short-palette"});
    TPngGraphic picture;
    picture.LoadFromFile(path);
    ASSERT_EQ(picture.ImageFormat(), F::ifColor16);
    // The palette is filled up to the full 16 entries, so an index past the colours in the file
    // still finds an entry, and the last two pixels show that it is black.
    EXPECT_EQ(picture.LogPalette().Entries.size(), 16u);
    const uint32_t expected[4] = {0xFF0000, 0x00FF00, 0x000000, 0x000000};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(picture.GetPixelRgb(x, 0), expected[x]) << x;
}

TEST_F(PngPictures, WarningsShowUnlessSuppressed) {
    // Writing a gamma gives the file a gAMA chunk, which is ancillary. libpng by default only
    // warns about a bad checksum in an ancillary chunk, so the picture must still load.
    const std::string good = Make("good.png", "ppmpat -poles -randomseed=3 9 5 | pnmtopng -gamma 0.5");
    const std::string path = Fixture({"damage", good, temp / "warn.png", "ancillary-crc"});
    for (bool suppress : {false, true}) {
        // Fresh services in each pass keep the boxes of the first pass out of the second one's
        // count.
        TScriptedUiServices ui;
        TUiServicesScope scope(ui);
        SuppressPngWarnings() = suppress;
        TPngGraphic picture;
        picture.LoadFromFile(path);
        // The accessor gives access to a shared switch that outlives the picture, so it is put
        // back before the assertions: a failing ASSERT leaves the test at once and would let the
        // setting leak into later tests.
        SuppressPngWarnings() = false;
        EXPECT_FALSE(picture.GetEmpty());
        const auto boxes = ui.CallsOf(TUiCallKind::MessageBox);
        if (suppress) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].Caption, "PNG Error");
        EXPECT_EQ(boxes[0].Icon, mbiWarning);
        EXPECT_NE(boxes[0].Text.find("CRC"), std::string::npos) << boxes[0].Text;
    }
}

// Only the type and the data are kept; the stored length and checksum are dropped, as pngcheck
// verifies them.
struct Chunk {
    std::string Kind;
    std::vector<uint8_t> Body;
};

// The chunks of a PNG file in order (lengths trusted: our own files).
std::vector<Chunk> ChunksOf(const std::vector<uint8_t>& png) {
    std::vector<Chunk> chunks;
    // The first chunk follows the 8-byte signature. A chunk is 12 bytes plus its data: length,
    // type and checksum take 4 each. The 13 bytes of IHDR data thus lie at 16 to 28, and the next
    // chunk starts at 8 + 12 + 13 = 33. With fewer than 12 bytes left the walk ends.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        // The length is stored high byte first. Widening before the shift keeps a high byte of 128
        // or more from running into the sign of an int.
        const size_t length = (size_t(png[pos]) << 24) | (size_t(png[pos + 1]) << 16) | (size_t(png[pos + 2]) << 8) |
                              png[pos + 3];
        chunks.push_back({std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8),
                          std::vector<uint8_t>(png.begin() + long(pos) + 8, png.begin() + long(pos + 8 + length))});
        pos += 12 + length;
    }
    return chunks;
}

// The first match wins, which matters for IDAT: a picture may be split over several, and only the
// first begins with the zlib header. The pointer leads into the caller's vector, so that vector
// has to outlive it and stay unchanged; nullptr means there is no such chunk.
const Chunk* FindChunk(const std::vector<Chunk>& chunks, const std::string& kind) {
    for (const Chunk& c : chunks)
        if (c.Kind == kind) return &c;
    return nullptr;
}

// Oracles: pngcheck -v (validity and chunks) and pngtopam (pixels).
TEST_F(PngPictures, WrittenFilesCheckedByPeers) {
    const F formats[] = {F::ifBlackWhite, F::ifGray16,  F::ifGray256,
                         F::ifColor16,    F::ifColor256, F::ifTrueColor};
    // Six formats with three switches give 48 combinations. The 3 gray formats with transparency
    // must be refused, which is 12 of them; the other 36 are written and checked.
    for (F format : formats)
        for (bool interlaced : {false, true})
            for (bool background : {false, true})
                for (bool transparent : {false, true}) {
                    const std::string what = ImageFormatName(format) + (interlaced ? " interlaced" : "") +
                                             (background ? " bKGD" : "") + (transparent ? " tRNS" : "");
                    SCOPED_TRACE(what);
                    TPngGraphic picture;
                    FillVariedPicture(picture, format, 37, 13);
                    picture.Interlaced = interlaced;
                    picture.WriteBackground = background;
                    picture.BackgroundColor = 0x2040C0;
                    picture.Transparent = transparent;
                    picture.TransparentColor = 0xAA0000;
                    const bool gray = format == F::ifBlackWhite || format == F::ifGray16 || format == F::ifGray256;
                    const std::string path = temp / "out.png";
                    if (gray && transparent) {
                        TMemoryStream stream;
                        try {
                            picture.SaveToStream(stream);
                            ADD_FAILURE() << "no error";
                        } catch (const EPNGError& e) {
                            // The two literals join into one message with a bare carriage return
                            // between the sentences, so a line feed there would fail the
                            // comparison.
                            EXPECT_EQ(e.Message, "Gray scale transparent PNG images are not supported.\r"
                                                 "Use the ifColor16 or ifColor256 image format instead.");
                        }
                        continue;
                    }
                    picture.SaveToFile(path);
                    const CommandResult check = RunCommand("pngcheck -v " + path + " 2>&1");
                    EXPECT_EQ(check.ExitCode, 0) << check.Output;
                    const std::string& out = check.Output;
                    // The leading comma is needed: "interlaced" alone is also found inside
                    // "non-interlaced", and the check would pass for both.
                    EXPECT_NE(out.find(interlaced ? ", interlaced" : ", non-interlaced"), std::string::npos) << out;
                    EXPECT_NE(out.find("gAMA at offset"), std::string::npos) << out;
                    EXPECT_NE(out.find("0.50000"), std::string::npos) << out;
                    // This is 96 dots per inch: 96 / 0.0254 = 3779.5, rounded up.
                    EXPECT_NE(out.find("3780 pixels/meter"), std::string::npos) << out;
                    // Comparing the search result with the switch works both ways: a chunk that
                    // was not asked for fails the test just as a missing one does.
                    EXPECT_EQ(out.find("bKGD") != std::string::npos, background) << out;
                    EXPECT_EQ(out.find("tRNS") != std::string::npos, transparent) << out;

                    const std::vector<Chunk> chunks = ChunksOf(ReadFile(path));
                    // For a palette picture tRNS holds one opacity byte per entry. Exactly one
                    // entry must match the transparent colour and get 0, and the other 255 must
                    // stay fully opaque.
                    if (transparent && format == F::ifColor256) {
                        const Chunk* trns = FindChunk(chunks, "tRNS");
                        ASSERT_NE(trns, nullptr);
                        EXPECT_EQ(trns->Body.size(), 256u);
                        EXPECT_EQ(std::count(trns->Body.begin(), trns->Body.end(), 0), 1);
                        EXPECT_EQ(std::count(trns->Body.begin(), trns->Body.end(), 255), 255);
                    }
                    // The default level 5 shows in the zlib header of the image data.
                    const Chunk* idat = FindChunk(chunks, "IDAT");
                    ASSERT_NE(idat, nullptr);
                    // The upper two bits of the second zlib byte give the class of the level, and
                    // levels 2 to 5 share class 1. The usual byte for level 5 is 0x5E, and 0x5E >>
                    // 6 = 1.
                    EXPECT_EQ(idat->Body.at(1) >> 6, 1) << "zlib level class";

                    // Without -mix pngtopam leaves transparency and background out of its colours,
                    // so the same comparison holds for all the switches.
                    const PnmImage back = PngtopamPixels(path);
                    ExpectPixelsNear(ShownPixels(picture, back.Channels), back, 0, what);
                }
}

TEST_F(PngPictures, CompressionLevelByIndex) {
    struct Row {
        uint8_t Index;
        int LevelClass;  // zlib's FLEVEL: 0 for 1, 1 for 5, 3 for 9
    } rows[] = {{0, 0}, {1, 1}, {2, 3}};
    for (const Row& row : rows) {
        TPngGraphic picture;
        FillVariedPicture(picture, F::ifTrueColor, 64, 64);
        // The property is an index into three levels and not the zlib level itself, so 2 asks for
        // level 9 and not level 2.
        picture.CompressionLevel = row.Index;
        TMemoryStream stream;
        picture.SaveToStream(stream);
        const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
        const std::vector<Chunk> chunks = ChunksOf(std::vector<uint8_t>(bytes, bytes + stream.Size()));
        const Chunk* idat = FindChunk(chunks, "IDAT");
        ASSERT_NE(idat, nullptr);
        EXPECT_EQ(idat->Body.at(1) >> 6, row.LevelClass) << int(row.Index);
    }
}

TEST_F(PngPictures, WritesOnlyItsFormats) {
    TPngGraphic picture;
    picture.NewImage(4, 4, F::if16Bit, nullptr, 0, 0);
    TMemoryStream stream;
    try {
        picture.SaveToStream(stream);
        ADD_FAILURE() << "no error";
    } catch (const EPNGError& e) {
        EXPECT_EQ(e.Message, "Internal error: Invalid image format");
    }
}

TEST_F(PngPictures, BrokenFilesGiveErrors) {
    const std::string palette = Make("palette.png", "ppmpat -poles -randomseed=3 41 19 | pnmquant 12 | pnmtopng");
    const std::string rgb = Make("rgb.png", "ppmpat -poles -randomseed=3 41 19 | pnmtopng");
    // Fixture holds the arguments for the method of the same name, and the loop runs them, so a
    // broken file is made only when its row is reached. The two intact pictures they start from
    // must exist before that.
    struct Row {
        const char* Name;
        std::vector<std::string> Fixture;
        const char* Message;  // nullptr: libpng's own text
        bool OutOfResources = false;
    };
    // The last two rows part the two kinds of failure. A very wide picture with missing data is a
    // PNG error, while a million by a million is 10^12 pixels, 125 GB even at one bit each, and
    // must end as a lack of resources.
    const Row rows[] = {
        {"bad CRC", {"damage", rgb, temp / "1.png", "bad-crc"}, nullptr},
        {"cut IDAT", {"damage", rgb, temp / "2.png", "cut-idat"}, nullptr},
        {"no PLTE", {"damage", palette, temp / "3.png", "no-plte"}, nullptr},
        {"zero width", {"damage", rgb, temp / "4.png", "zero-width"}, nullptr},
        {"interlace 2", {"damage", rgb, temp / "5.png", "interlace-2"}, "Invalid IHDR data"},
        {"a million pixels wide, data cut", {"make", temp / "6.png", "wide"}, nullptr},
        {"a million by a million", {"make", temp / "7.png", "huge"}, "Out of resources", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TScriptedUiServices ui;
        // A damaged file may raise warnings before the error, and these must not open a real
        // message box.
        TUiServicesScope scope(ui);
        const std::string path = Fixture(row.Fixture);
        TPngGraphic picture;
        try {
            picture.LoadFromFile(path);
            ADD_FAILURE() << "no error";
        } catch (const EPNGError& e) {
            // Each handler checks that the row wanted its kind of exception, so the right message
            // under the wrong type still fails.
            EXPECT_FALSE(row.OutOfResources) << e.Message;
            EXPECT_FALSE(e.Message.empty());
            // libpng's wording can change between its versions, so without a given text only a
            // non-empty message is required.
            if (row.Message) {
                EXPECT_EQ(e.Message, row.Message);
            }
        } catch (const EOutOfResources& e) {
            EXPECT_TRUE(row.OutOfResources) << e.Message;
            EXPECT_EQ(e.Message, row.Message);
        }
        // A failed load must not leave a half-read picture behind.
        EXPECT_TRUE(picture.GetEmpty());
    }
}

TEST_F(PngPictures, SignatureAndStreamEnds) {
    const std::string rgb = Make("rgb.png", "ppmpat -poles -randomseed=3 9 5 | pnmtopng");
    const std::vector<uint8_t> bytes = ReadFile(rgb);
    TPngGraphic picture;
    // The cuts fall at telling places: 0 and 5 are within the signature, 8 is just behind it, 20
    // is inside the IHDR data, and 40 is in the head of the chunk that follows at 33. The last cut
    // takes off exactly the 12 bytes of IEND, so even a file with its whole image data is refused
    // if its end is missing.
    for (size_t cut : {size_t(0), size_t(5), size_t(8), size_t(20), size_t(40), bytes.size() - 12}) {
        SCOPED_TRACE(cut);
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), int64_t(cut));
        stream.SetPosition(0);
        // Only the 8 signature bytes count here, so a cut file can pass this check and still fail
        // to load.
        EXPECT_EQ(picture.IsValidFormat(stream), cut >= 8);
        // The load below starts without another reset, so the check has to put the position back.
        EXPECT_EQ(stream.GetPosition(), 0);
        try {
            picture.LoadFromStream(stream);
            ADD_FAILURE() << "no error";
        } catch (const EPNGError& e) {
            if (cut < 8) {
                EXPECT_EQ(e.Message, "PNG file is not valid or corrupted");
            }
        }
        EXPECT_TRUE(picture.GetEmpty());
    }
}

TEST_F(PngPictures, RoundTripKeepsPixelsAndDpi) {
    for (F format : {F::ifBlackWhite, F::ifGray16, F::ifGray256, F::ifColor16, F::ifColor256, F::ifTrueColor}) {
        SCOPED_TRACE(ImageFormatName(format));
        TPngGraphic picture;
        FillVariedPicture(picture, format, 23, 7);
        // Different values reveal swapped axes. The file stores whole pixels per metre, so 300
        // becomes 11811 and comes back as 299.9994; the reader has to round, as cutting off the
        // fraction would give 299.
        picture.SetXDpi(300);
        picture.SetYDpi(150);
        TMemoryStream stream;
        picture.SaveToStream(stream);
        stream.SetPosition(0);
        TPngGraphic back;
        back.LoadFromStream(stream);
        EXPECT_EQ(back.ImageFormat(), format);
        EXPECT_EQ(back.GetXDpi(), 300);
        EXPECT_EQ(back.GetYDpi(), 150);
        ExpectPixelsNear(ShownPixels(picture, 3), ShownPixels(back, 3), 0, ImageFormatName(format));
    }
}

TEST_F(PngPictures, ProgressInPercent) {
    // An interlaced picture is coded in seven passes over the image, so its progress is counted
    // differently from that of a plain one and needs its own run.
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        TPngGraphic picture, back;
        FillVariedPicture(picture, F::ifTrueColor, 31, 250);
        picture.Interlaced = interlaced;
        ExpectProgressOfRoundTrip(picture, back);
    }
}

TEST_F(PngPictures, RegisteredExtension) {
    // The second registration must not add a second entry, which the count at the end of the test
    // verifies.
    RegisterPngGraphic();
    RegisterPngGraphic();
    // The lookup in lower case has to find the entry whose extension is listed as "PNG", so it
    // must ignore case.
    const TGraphicFormat* format = FindGraphicFormat("png");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->ClassName, "TPngGraphic");
    EXPECT_EQ(format->Description, "Portable Network Graphic");
    int count = 0;
    for (const TGraphicFormat& f : GraphicFormatList()) count += f.Extension == "PNG";
    EXPECT_EQ(count, 1);
}

} // namespace
} // namespace vistrel
