// Two-colour pictures (1 bit with a palette) read from a 1-bit palette PNG and written
// as PNG, TIFF and PBM. Oracles: pngtopam and tifftopnm decoding our files against
// pngtopam's decoding of the source, pngcheck and tiffdump naming the palette, and for
// PBM netpbm's ppmtopgm choosing the darker colour that becomes black.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dicom/pictures/PlmPngGr.h"
#include "dicom/pictures/PlmPpmGr.h"
#include "dicom/pictures/PlmTifGr.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using C = TTiffCompression;

// Runs small bitmaps with different pairs of colours through every writer and checks that each
// file still shows the source's colours, or for PBM the right black and white. The fixture stops
// the test early when a command-line tool is missing, and Decoded builds on Shell to turn a file
// into pixels. For each pair the test makes a source PNG, loads it once, and assigns that one
// graphic to a fresh writer per target. Files live in the fixture's temporary folder under reused
// names, so each check has to run before the next target is saved.
class TwoColourPictures : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"pngtopam", "pngcheck", "tifftopnm", "tiffdump", "pamdepth", "pamtopnm", "ppmtopgm",
                                 "pbmtopgm", "ppmtoppm"})
            ASSERT_TRUE(HasTool(std::string("/usr/bin/") + tool))
                << tool << " is missing (netpbm, pngcheck, libtiff-tools)";
    }
    std::string Shell(const std::string& command) {
        // Without pipefail the status would be that of the last command in the pipe, and a decoder
        // that failed at the start could go unnoticed. The redirection stands outside the quoted
        // script, so error text from every stage reaches Output.
        const CommandResult r = RunCommand("bash -c " + Quote("set -o pipefail; " + command) + " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
        return r.Output;
    }
    // A peer's decoding (a command reading the file, then filter) at maxval 255.
    PnmImage Decoded(const std::string& decoder, const std::string& file, const std::string& filter = "ppmtoppm") {
        const std::string out = temp / "decoded.pnm";
        // ppmtoppm turns gray or bitmap input into three channels, so a file written as gray can
        // be compared with a colour one. pamdepth then brings a 1-bit maxval up to 255.
        Shell(decoder + " " + Quote(file) + " | " + filter + " | pamdepth 255 | pamtopnm > " + Quote(out));
        return ReadPnm(out);
    }
    TempFolder temp;
};

TEST_F(TwoColourPictures, KeepTheirColoursBothWays) {
    struct Source {
        const char* Name;
        const char* First;   // palette entry 0, RRGGBB
        const char* Second;  // entry 1
        bool BlackWhite;     // the default palette: written as gray, as always
        char Photometric;    // of the TIFF (CCITT pages of black, white: 0)
    } sources[] = {
        {"red, blue", "ff0000", "0000ff", false, '3'},
        {"blue, red", "0000ff", "ff0000", false, '3'},
        {"white-is-zero", "ffffff", "000000", false, '0'},
        {"black, white", "000000", "ffffff", true, '1'},
    };
    struct Target {
        const char* Name;
        const char* Extension;
        C Compression;  // TIFF only
        bool Raw;       // PBM only
    } targets[] = {
        {"png", "png", C::tcNone, false},
        {"tiff none", "tif", C::tcNone, false},
        {"tiff packbits", "tif", C::tcPackbits, false},
        {"tiff g4", "tif", C::tcCcittGroup4, false},
        {"tiff g3 2d", "tif", C::tcCcittGroup3_2D, false},
        {"pbm raw", "pbm", C::tcNone, true},
        {"pbm text", "pbm", C::tcNone, false},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.Name);
        const std::string source = temp / "source.png";
        const CommandResult made =
            RunPython(SourcePath("tests/pictures/png_fixtures.py"), {"two-colour", source, s.First, s.Second});
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        const PnmImage colours = Decoded("pngtopam", source);
        ASSERT_EQ(colours.Channels, 3);
        TPngGraphic read;
        read.LoadFromFile(source);
        // Red and blue also load as ifBlackWhite: the format tells the depth, and the colours are
        // checked separately through ShownPixels.
        EXPECT_EQ(read.ImageFormat(), TImageFormat::ifBlackWhite);
        ExpectPixelsNear(colours, ShownPixels(read, 3), 0, "read");

        // PBM's black wherever the source shows the darker colour.
        const PnmImage gray = Decoded("pngtopam", source, "ppmtopgm");
        // Red becomes about 76 in gray and blue about 29, so blue is the darker in both of the
        // first two sources, whether it is entry 0 or 1. This needs both colours to occur in the
        // picture.
        const uint8_t darker = *std::min_element(gray.Pixels.begin(), gray.Pixels.end());
        PnmImage bits = gray;
        for (uint8_t& v : bits.Pixels) v = v == darker ? 0 : 255;

        for (const Target& t : targets) {
            SCOPED_TRACE(t.Name);
            const std::string file = temp / (std::string("ours.") + t.Extension);
            const std::string ext = t.Extension;
            if (ext == "png") {
                TPngGraphic png;
                png.Assign(&read);
                png.SaveToFile(file);
                const std::string check = Shell("pngcheck -v " + Quote(file));
                // Only the black, white order may drop its palette. White-is-zero has the same two
                // colours but must still be written with one.
                EXPECT_NE(check.find(s.BlackWhite ? "1-bit grayscale" : "1-bit palette"), std::string::npos) << check;
                if (!s.BlackWhite) EXPECT_NE(check.find("2 palette entries"), std::string::npos) << check;
                ExpectPixelsNear(colours, Decoded("pngtopam", file), 0, "pngtopam");
                TPngGraphic back;
                back.LoadFromFile(file);
                ExpectPixelsNear(colours, ShownPixels(back, 3), 0, "read back");
            } else if (ext == "tif") {
                TTiffGraphic tiff;
                tiff.Assign(&read);
                tiff.SetCompression(t.Compression);
                tiff.SaveToFile(file);
                const std::string dump = Shell("tiffdump " + Quote(file));
                const bool ccitt = t.Compression == C::tcCcittGroup4 || t.Compression == C::tcCcittGroup3_2D;
                // Only the default palette changes with the compression: '1' for none and
                // packbits, '0' for the CCITT ones. Red and blue stay at '3' even with Group 4.
                const char photometric = s.BlackWhite && ccitt ? '0' : s.Photometric;
                EXPECT_NE(dump.find(std::string("Photometric (262) SHORT (3) 1<") + photometric + ">"), std::string::npos)
                    << dump;
                // Six values are three channels times the two entries of a 1-bit palette. The
                // comparison works both ways, so a colour map in a file that isn't palette-based
                // fails too.
                EXPECT_EQ(dump.find("Colormap (320) SHORT (3) 6<") != std::string::npos, photometric == '3') << dump;
                ExpectPixelsNear(colours, Decoded("tifftopnm", file), 0, "tifftopnm");
                TTiffGraphic back;
                back.LoadFromFile(file);
                ExpectPixelsNear(colours, ShownPixels(back, 3), 0, "read back");
            } else {
                TPpmGraphic pbm;
                pbm.Assign(&read);
                pbm.Raw = t.Raw;
                pbm.SaveToFile(file);
                EXPECT_EQ(ReadText(file).substr(0, 2), t.Raw ? "P4" : "P1");
                // A 1 by 1 window makes pbmtopgm turn each bit into its own gray pixel. The cat
                // filter keeps the single channel, as in bits.
                ExpectPixelsNear(bits, Decoded("pbmtopgm 1 1", file, "cat"), 0, "pbmtopgm");
            }
        }
    }
}

} // namespace
} // namespace vistrel
