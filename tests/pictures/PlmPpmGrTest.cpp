// Netpbm pictures: files of pbmmake, pgmramp, ppmpat, pamdepth and pnmtoplainpnm read
// and compared with netpbm's own 8-bit conversion; our files checked by pamfile and
// pamtopnm; broken input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dicom/pictures/PlmPpmGr.h"
#include "platform/graphics/Bitmap24.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;

// Ends in a slash, so a tool's name is appended directly to give its full path.
const std::string Netpbm = "/usr/bin/";

// Make writes the picture under test into temp, and NetpbmPixels turns that same file into the
// reference, so a test calls them in that order. googletest builds a new fixture object for each
// test, so files of one test don't meet those of another.
class PpmPictures : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test's body, so a missing tool is reported by
    // name and not as a wrong picture.
    void SetUp() override {
        for (const char* tool : {"pbmmake", "pnmtoplainpnm", "pgmramp", "ppmpat", "pamdepth", "pamtopnm", "pamfile"})
            ASSERT_TRUE(HasTool(Netpbm + tool)) << tool << " is missing (netpbm)";
    }
    // Writes what the shell command prints to temp/name and returns that path; a second call with
    // the same name replaces the file. A failing command is recorded with EXPECT, since ASSERT
    // can't be used in a function that returns a value, and the path is returned all the same.
    std::string Make(const std::string& name, const std::string& command) {
        const std::string path = temp / name;
        // pipefail makes a pipeline fail when an early tool fails; otherwise the last tool's exit
        // code would hide it. The parentheses let the redirection take the output of the whole
        // command, including lists such as the braces in the commented header.
        const CommandResult r = RunCommand("bash -c " + Quote("set -o pipefail; (" + command + ") > " + path + " 2>/dev/null"));
        EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
        return path;
    }
    // netpbm's reading at maxval 255 (P5 or P6), the reference for every pixel.
    PnmImage NetpbmPixels(const std::string& path) {
        // One fixed name is enough: the file is read into memory before the function returns, so
        // the next call may overwrite it.
        const std::string out = temp / "reference.pnm";
        const CommandResult r = RunCommand(Netpbm + "pamdepth 255 " + path + " 2>/dev/null | " + Netpbm +
                                           "pamtopnm > " + out);
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return ReadPnm(out);
    }
    TempFolder temp;
};

// Oracle: pamdepth 255 | pamtopnm of the same file.
TEST_F(PpmPictures, ReadsNetpbmFiles) {
    const std::string gray = "pgmramp -lr 37 5";
    // The fixed seed gives the same picture on every run. Its size, 29 by 7, is repeated by hand
    // in the printf header below, so the two must change together. That command drops the three
    // header lines with read, which on a pipe takes nothing past the newline, and cat then passes
    // the raster on untouched.
    const std::string colour = "ppmpat -camo -randomseed=3 29 7";
    // A header with comments between and inside its fields' lines.
    const std::string commented =
        colour + " | pamtopnm | { read m; read s; read v; printf 'P6\\n# made here\\n29#w\\n 7 # h\\n#255\\n255\\n'; cat; }";
    struct Row {
        const char* Name;
        std::string Command;
        F Format;
        // The form expected after loading: true for P4 to P6, false for P1 to P3.
        bool Raw;
    };
    // The sizes and maxvals pick out edge cases. A P4 row of 13 pixels takes 2 bytes with 3 bits
    // of padding. Above maxval 255 a raw sample takes two bytes, high byte first. At maxval 15 a
    // sample is scaled by 255 / 15 = 17, so 7 becomes 119.
    const Row rows[] = {
        {"P1 digits back to back", "pbmmake -g 10 3 | pnmtoplainpnm", F::ifBlackWhite, false},
        {"P1 with blanks", "printf 'P1\\n3 2\\n1 0 1\\n0 1 0\\n'", F::ifBlackWhite, false},
        {"P4 padded rows", "pbmmake -g 13 5", F::ifBlackWhite, true},
        {"P5", gray, F::ifGray256, true},
        {"P2", gray + " | pnmtoplainpnm", F::ifGray256, false},
        {"P6", colour, F::ifTrueColor, true},
        {"P3", colour + " | pnmtoplainpnm", F::ifTrueColor, false},
        {"P5 maxval 1", gray + " | pamdepth 1", F::ifGray256, true},
        {"P5 maxval 15", gray + " | pamdepth 15", F::ifGray256, true},
        {"P5 maxval 1000", gray + " | pamdepth 1000", F::ifGray256, true},
        {"P5 maxval 65535", gray + " | pamdepth 65535", F::ifGray256, true},
        {"P2 maxval 1000", gray + " | pamdepth 1000 | pnmtoplainpnm", F::ifGray256, false},
        {"P6 maxval 15", colour + " | pamdepth 15", F::ifTrueColor, true},
        {"P6 maxval 1000", colour + " | pamdepth 1000", F::ifTrueColor, true},
        {"P6 maxval 65535", colour + " | pamdepth 65535", F::ifTrueColor, true},
        {"P3 maxval 65535", colour + " | pamdepth 65535 | pnmtoplainpnm", F::ifTrueColor, false},
        {"P6 with comments", commented, F::ifTrueColor, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string path = Make("in.pnm", row.Command);
        const PnmImage expected = NetpbmPixels(path);
        // Stops before the comparison if the reference has no pixels.
        ASSERT_GT(expected.Width, 0);
        TPpmGraphic picture;
        // Starts with the opposite of the expected value, so the check below passes only if
        // loading really sets Raw.
        picture.Raw = !row.Raw;
        picture.LoadFromFile(path);
        EXPECT_EQ(picture.ImageFormat(), row.Format);
        EXPECT_EQ(picture.Raw, row.Raw);
        ExpectPixelsNear(expected, ShownPixels(picture, expected.Channels), 0, row.Name);
    }
}

TEST_F(PpmPictures, RawGraymapOfTwoByTwo) {
    // The samples are appended as single characters because the zero byte, placed inside the
    // literal, would end the string there.
    const std::string text = std::string("P5\n# four bytes\n2 2\n255\n") + '\x00' + '\x7F' + '\x80' + '\xFF';
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), int64_t(text.size()));
    stream.SetPosition(0);
    TPpmGraphic picture;
    picture.LoadFromStream(stream);
    ASSERT_EQ(picture.ImageFormat(), F::ifGray256);
    ASSERT_EQ(picture.GetWidth(), 2);
    ASSERT_EQ(picture.GetHeight(), 2);
    EXPECT_EQ(picture.GetPixelIndex(0, 0), 0x00u);
    // The second byte of the raster belongs to x = 1, y = 0: samples run from left to right, with
    // the top row first. At maxval 255 they are stored unscaled.
    EXPECT_EQ(picture.GetPixelIndex(1, 0), 0x7Fu);
    EXPECT_EQ(picture.GetPixelIndex(0, 1), 0x80u);
    EXPECT_EQ(picture.GetPixelIndex(1, 1), 0xFFu);
    EXPECT_TRUE(picture.Raw);
}

// Text samples above the maximum value are clamped to it.
TEST_F(PpmPictures, TextSamplesClampToTheMaximum) {
    // Magic, width, height and maxval 100 share one line with the samples, as blanks of any kind
    // part the fields. The last sample is larger than 64 bits can hold, so the reader must cope
    // with overflow while it collects digits, not afterwards.
    const std::string text = "P2 3 1 100 0 50 999999999999999999999999\n";
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), int64_t(text.size()));
    stream.SetPosition(0);
    TPpmGraphic picture;
    picture.LoadFromStream(stream);
    EXPECT_EQ(picture.GetPixelIndex(0, 0), 0u);
    EXPECT_EQ(picture.GetPixelIndex(1, 0), 128u);  // (50 * 255 + 50) div 100
    // Clamped to 100 first, then (100 * 255 + 50) div 100 = 255.
    EXPECT_EQ(picture.GetPixelIndex(2, 0), 255u);
}

TEST_F(PpmPictures, BrokenFilesGiveClearErrors) {
    // Far beyond any integer type; used once as a width and once as a maxval, which are expected
    // to fail with different messages.
    const std::string digits(1000000, '9');
    struct Row {
        const char* Name;
        std::string Bytes;
        const char* Message;
    };
    const char* notValid = "Not a valid PPM file";
    const char* noResources = "Out of resources";
    // Cut files are short by a known amount: P3 of 2 by 2 needs 12 samples and has 8, P6 of 2 by 1
    // needs 6 bytes and has 5, P4 of 9 by 2 needs 2 * 2 bytes and has 2. "no P" carries its full
    // 12 raster bytes, so the magic alone is wrong. The huge size would need 100000 * 100000 * 3
    // bytes.
    const Row rows[] = {
        {"empty", "", notValid},
        {"P7", "P7\n2 2\n255\n1234", notValid},
        {"no P", "Q6\n2 2\n255\n123456789012", notValid},
        {"cut P3", "P3\n2 2\n255\n1 2 3 4 5 6 7 8", notValid},
        {"ends in the header", "P6\n2 2\n25", notValid},
        {"ends after the magic", "P5", notValid},
        {"cut P6 raster", "P6\n2 1\n255\n12345", notValid},
        {"cut P4 raster", "P4\n9 2\n12", notValid},
        {"zero width", "P5\n0 2\n255\n", notValid},
        {"zero height", "P2\n2 0\n255\n", notValid},
        {"maxval 0", "P5\n1 1\n0\n\x01", notValid},
        {"maxval 65536", "P5\n1 1\n65536\n\x01\x01", notValid},
        {"huge size", "P6\n100000 100000\n255\n", noResources},
        {"width of a million digits", "P5\n" + digits + " 1\n255\n", noResources},
        {"maxval of a million digits", "P5\n1 1\n" + digits + "\n1", notValid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        TMemoryStream stream;
        if (!row.Bytes.empty()) stream.WriteBuffer(row.Bytes.data(), int64_t(row.Bytes.size()));
        stream.SetPosition(0);
        TPpmGraphic picture;
        try {
            picture.LoadFromStream(stream);
            // Reached when a broken file loads without complaint; the failure is recorded and the
            // remaining rows still run.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, row.Message);
        }
        // The picture is new for each row, so this shows that a failed load leaves no half-read
        // image behind.
        EXPECT_TRUE(picture.GetEmpty());
    }
}

TEST_F(PpmPictures, Signature) {
    struct Row {
        std::string Bytes;
        // Two bytes decide: "P1" alone is enough, "P" is too short, and the digit must lie between
        // 1 and 6 after a capital P.
        bool Valid;
    } rows[] = {{"P1", true}, {"P6\n", true}, {"P3 1", true}, {"P0", false}, {"P7", false}, {"p6", false}, {"P", false}};
    for (const Row& row : rows) {
        TMemoryStream stream;
        stream.WriteBuffer(row.Bytes.data(), int64_t(row.Bytes.size()));
        stream.SetPosition(0);
        TPpmGraphic picture;
        EXPECT_EQ(picture.IsValidFormat(stream), row.Valid) << row.Bytes;
        // The check must put the stream back where it was, so that a caller can load from it next.
        EXPECT_EQ(stream.GetPosition(), 0) << row.Bytes;
    }
}

// Oracles: pamfile's type, size and maxval; pamdepth 255 | pamtopnm's pixels.
TEST_F(PpmPictures, WrittenFilesReadByNetpbm) {
    // Black and white goes out as a bitmap and gray as a graymap; the palette formats and 16-bit
    // colour become three-channel pixmaps.
    struct Row {
        F Format;
        const char* Type;  // pamfile's word for the form
        int Channels;
    } rows[] = {
        {F::ifBlackWhite, "PBM", 1}, {F::ifGray16, "PGM", 1},   {F::ifGray256, "PGM", 1},
        {F::ifColor16, "PPM", 3},    {F::ifColor256, "PPM", 3}, {F::ifTrueColor, "PPM", 3},
        {F::if16Bit, "PPM", 3},
    };
    for (const Row& row : rows)
        for (bool raw : {false, true}) {
            const std::string what = ImageFormatName(row.Format) + (raw ? " raw" : " text") +
                                     std::to_string(int(row.Format));
            SCOPED_TRACE(what);
            TPpmGraphic picture;
            FillVariedPicture(picture, row.Format, 45, 11);
            picture.Raw = raw;
            const std::string path = temp / "out.pnm";
            picture.SaveToFile(path);

            const CommandResult info = RunCommand(Netpbm + "pamfile " + path + " 2>&1");
            EXPECT_EQ(info.ExitCode, 0) << info.Output;
            std::string expectedInfo = std::string(row.Type) + (raw ? " raw" : " plain") + ", 45 by 11";
            // pamfile is expected to name a maxval for the other two types but not for a bitmap,
            // which has none in its header.
            if (row.Format != F::ifBlackWhite) expectedInfo += "  maxval 255";
            EXPECT_NE(info.Output.find(expectedInfo), std::string::npos) << info.Output;

            const std::vector<uint8_t> bytes = ReadFile(path);
            // The creator line follows the two-byte magic, so 60 bytes hold it for an address of
            // up to 43 characters: 2 + 15 + 43 = 60. The minimum keeps the range inside a shorter
            // file.
            const std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 60));
            EXPECT_NE(header.find("\n# Created By " + PpmCreatorAddress() + "\n"), std::string::npos) << header;

            ExpectPixelsNear(ShownPixels(picture, row.Channels), NetpbmPixels(path), 0, what);
        }
}

TEST_F(PpmPictures, TextLinesStayWithin69Characters) {
    TPpmGraphic picture;
    FillVariedPicture(picture, F::ifGray256, 100, 4);
    TMemoryStream stream;
    picture.SaveToStream(stream);
    const std::string text(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    // The loop below counts a line when it finds its newline, so an unfinished last line would go
    // unmeasured without this check.
    ASSERT_EQ(text.back(), '\n');
    size_t start = 0, longest = 0, lines = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        longest = std::max(longest, end - start);
    EXPECT_LE(longest, 69u);
    // Four header lines (magic, creator, size, maxval) and four rows make 8 lines if no row is
    // broken. A row of 100 samples needs at least 100 digits and 99 separators, 199 characters, so
    // it can't fit in two lines of 69.
    EXPECT_GT(lines, 4u + 4u);  // each row of 100 samples takes several lines
}

TEST_F(PpmPictures, RawBitmapRowsArePackedBytes) {
    TPpmGraphic picture;
    picture.NewImage(10, 3, F::ifBlackWhite, nullptr, 0, 0);
    // The picture's index 1 is white while a bitmap file's bit 1 is black, so the writer has to
    // invert the bits. The other pixels keep index 0, black.
    picture.SetPixelIndex(0, 0, 1);  // white: bit 0
    picture.Raw = true;
    TMemoryStream stream;
    picture.SaveToStream(stream);
    const std::string text(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.Size()));
    const std::string header = "P4\n# Created By " + PpmCreatorAddress() + "\n10 3\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    const std::string raster = text.substr(header.size());
    // 10 pixels round up to 2 bytes a row, times 3 rows.
    ASSERT_EQ(raster.size(), 6u);
    EXPECT_EQ(uint8_t(raster[0]), 0x7F);  // pixel 0 white, the rest black
    EXPECT_EQ(uint8_t(raster[1]), 0xC0);  // two black pixels, padding 0
}

TEST_F(PpmPictures, RawFormIsKeptFromReadToWrite) {
    const std::string path = Make("in.ppm", "ppmpat -camo -randomseed=5 17 9");
    TPpmGraphic picture;
    picture.LoadFromFile(path);
    TMemoryStream stream;
    picture.SaveToStream(stream);
    ASSERT_GE(stream.Size(), 2);
    // The test doesn't set Raw itself, so the raw magic can come only from what loading stored.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 2), "P6");
    // and the pixels went through unchanged
    stream.SetPosition(0);
    TPpmGraphic back;
    back.LoadFromStream(stream);
    ExpectPixelsNear(ShownPixels(picture, 3), ShownPixels(back, 3), 0, "round trip");
}

TEST_F(PpmPictures, ProgressInPercent) {
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw);
        TPpmGraphic picture, back;
        // 250 rows are more than the 100 percent steps, so progress can't simply advance one
        // percent per row.
        FillVariedPicture(picture, F::ifTrueColor, 31, 250);
        picture.Raw = raw;
        ExpectProgressOfRoundTrip(picture, back);
    }
}

TEST_F(PpmPictures, RegisteredExtensions) {
    RegisterPpmGraphic();
    // Registering again must not add a second entry; the count at the end checks it.
    RegisterPpmGraphic();
    struct Row {
        const char* Extension;
        const char* Description;
    } rows[] = {{"PPM", "Portable Pixelmap"}, {"pgm", "Portable Greymap"}, {".PBM", "Portable Bitmap"}};
    // Lookup has to work in upper and lower case and with a leading dot.
    for (const Row& row : rows) {
        const TGraphicFormat* format = FindGraphicFormat(row.Extension);
        ASSERT_NE(format, nullptr) << row.Extension;
        EXPECT_EQ(format->ClassName, "TPpmGraphic");
        EXPECT_EQ(format->Description, row.Description);
    }
    int ppm = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const TGraphicFormat& f : GraphicFormatList()) ppm += f.Extension == "PPM";
    EXPECT_EQ(ppm, 1);
}

} // namespace
} // namespace vistrel
