// vistrel-picture against the peers: ImageMagick (identify, compare), libtiff's tiffinfo,
// pngcheck and netpbm's pamfile describe and decode what it reads and writes; PIL writes
// the TIFF private tags; vistrel-render is the render that from-dicom must save unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/ToolTestSupport.h"

namespace vistrel::test {
namespace {

// Runs the picture tool as a separate process and judges its output by what independent programs
// say of the same files. The input pictures are made once, on the first request for a fixture, and
// shared by the tests that read them, so no test may change them. The tests are mostly tables: a
// row becomes an argument list, the tool runs, and its exit code and streams are checked before a
// peer describes the file and the pixels are compared. Refusals of readable arguments are expected
// to give exit code 1 and one line on the error stream, while malformed command lines go through
// the shared usage check.
const std::string Tool = "vistrel-picture";

// The pictures the tests read, made once by the peers.
const std::string& Fixtures() {
    // The static is set by the lambda on the first call, and later calls return the same folder
    // without running the script again. The lambda returns a value, so a failure is recorded with
    // ADD_FAILURE, since gtest's ASSERT macros need a function returning void.
    static const std::string folder = [] {
        const std::string f = ProcessFolder("picture-tool");
        // PNGs by pnmtopng: ImageMagick's carry a gAMA chunk, which the reader corrects for
        const std::string im = "convert-im6.q16 rose: ";
        // Order matters here: the cd comes first because the later names are relative, and
        // rose.png must exist before pal.png, pal4.png and tagged.tif are made from it. The &&
        // links stop the script at a failing step. 200 colours need an 8-bit palette, 16 fit a
        // 4-bit one.
        const std::string script =
            "cd " + Quote(f) + " && " + im + "ppm:- | pnmtopng > rose.png && " + im +
            "-colorspace Gray pgm:- | pnmtopng > gray.png && pngtopam rose.png | pnmquant 200 | pnmtopng > pal.png && "
            "pngtopam rose.png | pnmquant 16 | pnmtopng > pal4.png && " +
            im + "-monochrome bw.pbm && " + im + "-colorspace Gray gray.pgm && " + im + "rose.ppm && " + im +
            "-quality 90 rose.jpg && " + im + "-colorspace Gray gray.jpg && " + im + "-compress None rose.tif && " +
            im + "-monochrome -compress Group4 g4.tif && " + im + "-colorspace Gray -depth 16 gray16.tif && " + im +
            "-compress LZW lzw.tif && " + PythonCommand() +
            " -c \"from PIL import Image; Image.open('rose.png').save('tagged.tif', "
            "tiffinfo={40000: 'first tag', 40004: 'fifth tag', 40019: 'the last'})\"";
        // The parentheses group the whole script, so 2>&1 catches the errors of every command in
        // it, and the failure message can show them.
        const CommandResult made = RunCommand("(" + script + ") 2>&1");
        if (made.ExitCode != 0) ADD_FAILURE() << made.Output;
        return f;
    }();
    return folder;
}

// Asking for a name makes the pictures first if this is the first call.
std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }

// The format is quoted so that a line feed or a percent sign in it reaches identify as part of one
// argument.
std::string Identify(const std::string& format, const std::string& file) {
    return PeerSays("identify-im6.q16 -quiet -format " + Quote(format) + " " + Quote(file));
}

// ImageMagick's comparison of two pictures: the count of differing pixels (AE) or PSNR
// in dB (infinite for equal pictures).
double Compare(const std::string& metric, const std::string& a, const std::string& b) {
    // The null: output throws the difference picture away, because only the metric's text is
    // wanted.
    const std::string said =
        PeerSays("compare-im6.q16 -quiet -metric " + metric + " " + Quote(a) + " " + Quote(b) + " null:");
    // PSNR of equal pictures is the text inf, which is handled before the number parser sees it.
    // Infinity then passes any lower limit.
    if (said == "inf") return INFINITY;
    double value = NAN;
    // Text that is no number, such as a peer's error message, becomes NAN. NAN is neither equal to
    // 0 nor at least any limit, so both checks in ExpectPixels fail on it rather than pass by
    // accident.
    return TryStrToFloat(said, value, TFormatSettings{}) ? value : NAN;
}

// The pixels of file as ImageMagick sees them: equal to reference, or within psnr dB.
void ExpectPixels(const std::string& file, const std::string& reference, double psnr) {
    // Zero selects the exact comparison, where even one differing pixel fails. A positive value is
    // a lower limit, for lossy formats and for decoders that round differently.
    if (psnr <= 0)
        EXPECT_EQ(Compare("AE", reference, file), 0.0) << file << " against " << reference;
    else
        EXPECT_GE(Compare("PSNR", reference, file), psnr) << file << " against " << reference;
}

// Info's lines of a picture of that description and pixel format, its size as identify
// reads it.
std::string InfoLines(const std::string& file, const std::string& description, const std::string& pixels) {
    // The line feed in the format puts width and height on lines of their own: for the 70 by 46
    // rose, "70" and "46" become "width 70" and "height 46".
    const std::vector<std::string> size = TextLines(Identify("%w\n%h", file));
    // Without exactly two lines there is no size to use. The returned text starts with
    // "identify:", so it cannot match the tool's output, and the failed comparison shows what
    // identify said.
    if (size.size() != 2) return "identify: " + Identify("%w\n%h", file);
    return "format " + description + "\nwidth " + size[0] + "\nheight " + size[1] + "\npixel format " + pixels + "\n";
}

// Only the size comes from identify; the description and pixel format are fixed texts in the
// table. The whole output is compared, so an extra or missing line fails too.
TEST(PictureTool, InfoAgreesWithIdentify) {
    struct TCase {
        const char* File;
        const char* Description;
        const char* Pixels;
    };
    // The pixel format follows the storage, not the colours in use: the 200-colour palette is "256
    // color". The 16-bit gray TIFF is expected as 256 shades, because its samples are read down to
    // 8 bits.
    const TCase cases[] = {
        {"rose.png", "Portable Network Graphic", "True color"},
        {"gray.png", "Portable Network Graphic", "256 shades of gray"},
        {"pal.png", "Portable Network Graphic", "256 color"},
        {"pal4.png", "Portable Network Graphic", "16 color"},
        {"bw.pbm", "Portable Bitmap", "Black and white"},
        {"gray.pgm", "Portable Greymap", "256 shades of gray"},
        {"rose.ppm", "Portable Pixelmap", "True color"},
        {"rose.jpg", "JPEG", "True color"},
        {"gray.jpg", "JPEG", "256 shades of gray"},
        {"rose.tif", "TIFF file", "True color"},
        {"g4.tif", "TIFF file", "Black and white"},
        {"gray16.tif", "TIFF file", "256 shades of gray"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TToolRun run = RunTool(Tool, {"info", Fixture(c.File)});
        EXPECT_EQ(run.ExitCode, 0);
        EXPECT_EQ(run.Err, "");
        EXPECT_EQ(run.Out, InfoLines(Fixture(c.File), c.Description, c.Pixels));
    }
}

// tiffinfo names the private tags by number ("Tag 40004: fifth tag"); info by name.
TEST(PictureTool, InfoListsTheTiffPrivateTagsTiffinfoShows) {
    // The expected text grows in the order tiffinfo prints the tags, so the test also fixes the
    // order of the tool's lines.
    std::string expected = InfoLines(Fixture("tagged.tif"), "TIFF file", "True color");
    for (const std::string& line : TextLines(PeerSays("tiffinfo " + Quote(Fixture("tagged.tif"))))) {
        const size_t at = line.find("Tag 400");
        if (at == std::string::npos) continue;
        // For "Tag 40004: fifth tag", skipping the four characters of "Tag " leaves the five
        // digits 40004. Subtracting 39999 gives 5, and the text after ": " completes "UserTag5
        // fifth tag".
        const int number = StrToInt(line.substr(at + 4, 5));
        expected += "UserTag" + std::to_string(number - 39999) + " " + line.substr(line.find(": ", at) + 2) + "\n";
    }
    // Guards against an empty comparison: if tiffinfo showed no private tags, the loop would add
    // nothing. Tag 40019 must have arrived as UserTag20.
    ASSERT_NE(expected.find("UserTag20 the last"), std::string::npos) << expected;
    const TToolRun run = RunTool(Tool, {"info", Fixture("tagged.tif")});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, expected);
}

// Each written file as the peers describe it, and its pixels against the input.
TEST(PictureTool, ConvertedFilesCheckedByPeers) {
    // One conversion. The extension of Out picks the format, and Options follow the two paths on
    // the command line.
    struct TCase {
        const char* In;
        const char* Out;
        std::vector<std::string> Options;
        const char* Peer;  // run on the written file
        // Each of these must occur somewhere in the peer's output; the rest of that output is
        // ignored.
        std::vector<std::string> Says;
        double Psnr;  // 0: every pixel equal
    };
    // Rows without options fix the defaults: PackBits for a true colour TIFF and quality 80 for a
    // JPEG. Compression names are given in several spellings, such as "ccitt-group-4". Limits
    // above 0 go with JPEG output, a JPEG input that two decoders may round differently, and
    // 16-bit samples cut to 8.
    const TCase cases[] = {
        {"rose.png", "o.tif", {}, "tiffinfo", {"Compression Scheme: PackBits", "Software: Norvessa Library"}, 0},
        {"rose.png", "o.tif", {"--compression", "ZLib"}, "tiffinfo", {"Compression Scheme: Deflate"}, 0},
        {"rose.png", "o.tif", {"--compression", "none"}, "tiffinfo", {"Compression Scheme: None"}, 0},
        {"rose.png", "o.tif", {"--compression", "JPEG", "--quality", "50"}, "tiffinfo", {"Compression Scheme: JPEG"}, 25},
        {"bw.pbm", "o.tif", {"--compression", "CCITT Group 3, 2D"}, "tiffinfo",
         {"Compression Scheme: CCITT Group 3", "2-d encoding"}, 0},
        {"bw.pbm", "o.tif", {"--compression", "ccitt-group-4"}, "tiffinfo", {"Compression Scheme: CCITT Group 4"}, 0},
        {"pal4.png", "o.tif", {}, "tiffinfo", {"Bits/Sample: 4", "palette color"}, 0},
        // the high bytes of the 16-bit samples, against ImageMagick's rounding
        {"gray16.tif", "o.png", {}, "pngcheck -v", {"8-bit grayscale, interlaced"}, 45},
        {"rose.png", "o.jpg", {"--quality", "30"}, "identify-im6.q16 -format %Q/%m", {"30/JPEG"}, 22},
        {"gray.png", "o.jpg", {}, "identify-im6.q16 -format %Q/%[type]", {"80/Grayscale"}, 28},
        {"rose.jpg", "o.png", {"--compression", "9"}, "pngcheck -v", {"24-bit RGB, interlaced", "maximum compression"}, 45},
        {"rose.png", "o.png", {"--compression", "5"}, "pngcheck -v", {"fast compression"}, 0},
        {"rose.png", "o.png", {"--compression", "1"}, "pngcheck -v", {"superfast compression"}, 0},
        {"pal.png", "o.png", {}, "pngcheck -v", {"8-bit palette"}, 0},
        {"gray.png", "o.pgm", {}, "pamfile", {"PGM plain, 70 by 46  maxval 255"}, 0},
        {"rose.png", "o.ppm", {}, "pamfile", {"PPM plain, 70 by 46  maxval 255"}, 0},
        {"bw.pbm", "o.pbm", {}, "pamfile", {"PBM plain, 70 by 46"}, 0},
        {"g4.tif", "o.png", {}, "pngcheck -v", {"1-bit grayscale"}, 0},
        {"rose.ppm", "o.tiff", {}, "tiffinfo", {"Photometric Interpretation: RGB color"}, 0},
        {"rose.png", "o.pcx", {}, "pcxtoppm", {"P6\n70 46\n255\n"}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.In) + " -> " + c.Out);
        // Many rows write the same name, so each gets its own folder and cannot pass on a file
        // left by the row before.
        const TempFolder folder;
        const std::string out = folder / c.Out;
        std::vector<std::string> args{"convert", Fixture(c.In), out};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        // Without a written file the peers have nothing to read, so the test stops here.
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        // Joining the streams checks both at once: a successful conversion prints nothing.
        EXPECT_EQ(run.Out + run.Err, "");
        // The peer's command is left unquoted because it may carry its own options, as "pngcheck
        // -v" does. Only the path is quoted.
        const std::string said = PeerSays(std::string(c.Peer) + " " + Quote(out));
        for (const std::string& text : c.Says) EXPECT_NE(said.find(text), std::string::npos) << said;
        ExpectPixels(out, Fixture(c.In), c.Psnr);
    }
}

// The library's own refusal, and the file that was there before left as it was.
TEST(PictureTool, RefusedSavesLeaveTheTargetAlone) {
    struct TCase {
        const char* In;
        const char* Out;
        std::vector<std::string> Options;
        const char* Says;
    };
    // The first four rows are refused for pixel format or compression, the last for its extension.
    // That last text stops before the path, which changes with each temporary folder.
    const TCase cases[] = {
        {"pal.png", "x.jpg", {}, "JPEG image must be gray scale or true color"},
        {"rose.png", "x.tif", {"--compression", "CCITT Group 4"},
         "CCITT Group 4 compression not supported with True color images"},
        {"pal.png", "x.tif", {"--compression", "jpeg"}, "JPEG compression not supported with 256 color images"},
        {"lzw.tif", "x.png", {}, "LZW compression not supported"},
        {"rose.png", "x.gif", {}, "No picture format for the extension \".gif\" of "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.In) + " -> " + c.Out);
        const TempFolder folder;
        const std::string out = folder / c.Out;
        // The target exists beforehand with known text, so a save that opened or emptied it before
        // refusing would show in the last check.
        WriteText(out, "kept");
        std::vector<std::string> args{"convert", Fixture(c.In), out};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // message begins with the expected text.
        EXPECT_EQ(run.Err.rfind(c.Says, 0), 0u) << run.Err;
        EXPECT_EQ(ReadText(out), "kept");
    }
}

// Frame FRAME as the export renders it (the image's window, no texts): vistrel-render's
// BMP of the same frame, saved in OUT's format.
TEST(PictureTool, FromDicomSavesTheExportRender) {
    struct TCase {
        const char* File;
        // Frames count from 0, so 1 is the second frame of the two-frame file.
        int Frame;
        const char* Out;
        std::vector<std::string> Options;
        double Psnr;
    };
    // A limit of 0 holds even for the lossy JPEG source, because the comparison is with a render
    // of the same file and not with its original pixels. Only JPEG output needs a lower limit.
    const TCase cases[] = {
        {"CT_small.dcm", 0, "o.png", {}, 0},
        {"MR_small.dcm", 0, "o.tif", {"--compression", "zlib"}, 0},
        {"rtdose.dcm", 7, "o.ppm", {}, 0},
        {"SC_rgb_rle_2frame.dcm", 1, "o.png", {}, 0},
        {"JPEG-lossy.dcm", 0, "o.tif", {}, 0},
        // saturated colour bands: chroma subsampling keeps the PSNR low at any quality
        {"SC_rgb_rle.dcm", 0, "o.jpg", {"--quality", "95"}, 25},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.File) + " " + std::to_string(c.Frame));
        const TempFolder folder;
        const std::string file = PydicomTestFiles() + c.File;
        const std::string out = folder / c.Out;
        std::vector<std::string> args{"from-dicom", file, std::to_string(c.Frame), out};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TToolRun run = RunTool(Tool, args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const TToolRun render = RunTool("vistrel-render", {file, std::to_string(c.Frame), folder / "render.bmp"});
        ASSERT_EQ(render.ExitCode, 0) << render.Err;
        // The size is checked against the data set's own Columns and Rows, since two programs that
        // agree on a wrong size would pass the pixel comparison. The quoted EOF keeps the shell
        // from expanding anything in the script.
        const CommandResult size =
            RunPython("-", {}, " <<'EOF'\nimport pydicom\nd = pydicom.dcmread('" + file +
                                   "', stop_before_pixels=True)\nprint('%dx%d' % (d.Columns, d.Rows))\nEOF");
        // Python's print ends its line with a line feed, which identify's format does not ask for.
        EXPECT_EQ(Identify("%wx%h", out) + "\n", size.Output);
        ExpectPixels(out, folder / "render.bmp", c.Psnr);
    }
}

TEST(PictureTool, FromDicomRefusals) {
    const std::string ct = PydicomTestFiles() + "CT_small.dcm";
    const TempFolder folder;
    struct TCase {
        // Input file, frame and output, in command line order. The last check relies on the output
        // being the third entry.
        std::vector<std::string> Args;
        std::string Says;
    };
    // The valid frames of a one-frame file are just 0, so both 1 and -1 are refused. -1 counts as
    // a frame number here and gets the range message, not a usage error.
    const TCase cases[] = {
        {{ct, "1", folder / "o.png"}, "Frame 1 out of range (1 frames)"},
        {{ct, "-1", folder / "o.png"}, "Frame -1 out of range (1 frames)"},
        {{PydicomTestFiles() + "rtplan.dcm", "0", folder / "o.png"}, "No image in " + PydicomTestFiles() + "rtplan.dcm"},
        {{Fixture("rose.png"), "0", folder / "o.png"}, "DicomDataset LoadFromStream :ReadData:Read Data Error:"},
        {{ct, "0", folder / "o.bmp"}, "No picture format for the extension \".bmp\" of " + folder / "o.bmp"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Says);
        std::vector<std::string> args{"from-dicom"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TToolRun run = RunTool(Tool, args);
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(TextLines(run.Err).size(), 1u) << run.Err;
        EXPECT_EQ(run.Err.rfind(c.Says, 0), 0u) << run.Err;
        // A refusal must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(c.Args[2]));
    }
}

TEST(PictureTool, UsageErrorsAndHelp) {
    const std::string png = Fixture("rose.png");
    const TempFolder folder;
    // The rows cover missing and surplus arguments, unknown commands and options, an option
    // without its value, and values out of range or not numeric. Others pair an option with a
    // format that does not take it, such as a quality for PNG. 99999999999 is a number, but too
    // large for 32 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"show", png},
        {"info"},
        {"info", png, png},
        {"convert", png},
        {"convert", png, folder / "o.png", "--level", "3"},
        {"convert", png, folder / "o.jpg", "--quality"},
        {"convert", png, folder / "o.jpg", "--quality", "101"},
        {"convert", png, folder / "o.jpg", "--quality", "-1"},
        {"convert", png, folder / "o.jpg", "--quality", "high"},
        {"convert", png, folder / "o.png", "--quality", "50"},
        {"convert", png, folder / "o.tif", "--compression", "LZW"},
        {"convert", png, folder / "o.png", "--compression", "6"},
        {"convert", png, folder / "o.jpg", "--compression", "9"},
        {"convert", png, folder / "o.ppm", "--compression", "9"},
        {"from-dicom", PydicomTestFiles() + "CT_small.dcm", "first", folder / "o.png"},
        {"from-dicom", PydicomTestFiles() + "CT_small.dcm", "99999999999", folder / "o.png"},
    };
    ExpectUsageErrors(Tool, cases);
    // Many rows name a writable output path, so an empty folder shows that the arguments were
    // refused before anything was created.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    ExpectHelp(Tool, {"--help"}, "usage: vistrel-picture info FILE");
}

} // namespace
} // namespace vistrel::test
