// PCX pictures: files of ppmtopcx (its depth, plane, packed and palette options) and of
// ImageMagick read and compared with pcxtoppm's pixels; our files read back by pcxtoppm
// and by ImageMagick; the DPI words; broken files.
#include <gtest/gtest.h>

#include <string>

#include "dicom/pictures/PlmPcxGr.h"
#include "platform/graphics/Bitmap24.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;

// Bin must stay above Convert and Compare: strings at namespace scope in one file are initialised
// from top to bottom, and both are built from it.
const std::string Bin = "/usr/bin/";
const std::string Convert = Bin + "convert-im6.q16";
const std::string Compare = Bin + "compare-im6.q16";

// A picture of n colours (n <= 256) in diagonal bands, odd-sized so rows carry padding.
PnmImage Banded(int n, int width = 37, int height = 11) {
    // The band number c is x + 2y modulo n, so with n = 4 the first row starts 0, 1, 2, 3. Band 1
    // gets the colour (53, 248, 191). Because 53 is odd, c * 53 differs modulo 256 for each c
    // below 256, so two bands never share a colour even where the green and blue values wrap.
    PnmImage image{width, height, 3, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int c = (x + 2 * y) % n;
            image.Pixels.push_back(uint8_t(c * 53));
            image.Pixels.push_back(uint8_t(255 - c * 7));
            image.Pixels.push_back(uint8_t(c * 191 % 256));
        }
    return image;
}

// Each test works in its own temp folder. Run executes a shell command and reports a failure
// without ending the test; PeerPixels builds on it to get the reference pixels which a test then
// compares with what TPcxGraphic shows.
class PcxPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp keeps the test body from running, so a missing tool is a
        // plain failure here and not a string of confusing ones later.
        for (const char* tool : {"ppmtopcx", "pcxtoppm", "convert-im6.q16", "compare-im6.q16"})
            ASSERT_TRUE(HasTool(Bin + tool)) << tool << " is missing";
    }
    std::string Run(const std::string& command) {
        // Without pipefail a pipeline reports only its last command's exit code, and a converter
        // failing earlier would go unnoticed. The outer 2>&1 collects error text for the failure
        // message; a redirection inside the command still sends only standard output to its file.
        const CommandResult r = RunCommand("bash -c " + Quote("set -o pipefail; " + command) + " 2>&1");
        // This has to be EXPECT, as ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
        return r.Output;
    }
    // pcxtoppm's reading of a PCX file.
    PnmImage PeerPixels(const std::string& path) {
        // The file is overwritten by each call, which is harmless because its pixels are in memory
        // before the call returns.
        const std::string out = temp / "peer.ppm";
        Run(Bin + "pcxtoppm " + path + " > " + out);
        return ReadPnm(out);
    }
    TempFolder temp;
};

// Oracle: pcxtoppm of the same file.
TEST_F(PcxPictures, ReadsPeerFiles) {
    const std::string in = temp / "in.ppm", pal = temp / "pal.ppm";
    const std::string ppmtopcx = Bin + "ppmtopcx ";
    const std::string convert = Convert + " " + in + " ";
    // a palette file whose colours come in another order than the picture's, with spares
    PnmImage palette{6, 1, 3, {}};
    const PnmImage four = Banded(4);
    // In the first row of Banded(4) pixel i has colour i, so the triple at 3 * i is that colour: i
    // = 3 copies bytes 9 to 11.
    for (int i : {3, 1, 0, 2}) palette.Pixels.insert(palette.Pixels.end(), &four.Pixels[3 * size_t(i)], &four.Pixels[3 * size_t(i)] + 3);
    // The two spare triples bring the palette to 6 entries. Two planes can index only 4, which is
    // why the -palette row expects 3 planes although the picture has 4 colours.
    palette.Pixels.insert(palette.Pixels.end(), {1, 2, 3, 9, 8, 7});
    WritePnm(pal, palette);
    struct Row {
        const char* Name;
        int Colours;  // of the input picture; 0: smooth true colour
        std::string Command;
        int Bits, Planes;  // as the file's header says
        F Format;
    } rows[] = {
        {"2 colours, 1 plane", 2, ppmtopcx + in, 1, 1, F::ifBlackWhite},
        {"4 colours, 2 planes", 4, ppmtopcx + in, 1, 2, F::ifColor16},
        {"8 colours, 3 planes", 8, ppmtopcx + in, 1, 3, F::ifColor16},
        {"16 colours, 4 planes", 16, ppmtopcx + in, 1, 4, F::ifColor16},
        {"-planes=4 with 4 colours", 4, ppmtopcx + "-planes=4 " + in, 1, 4, F::ifColor16},
        {"-packed 2 colours", 2, ppmtopcx + "-packed " + in, 1, 1, F::ifBlackWhite},
        {"-packed 4 colours", 4, ppmtopcx + "-packed " + in, 2, 1, F::ifColor16},
        {"-packed 16 colours", 16, ppmtopcx + "-packed " + in, 4, 1, F::ifColor16},
        {"-8bit", 8, ppmtopcx + "-8bit " + in, 8, 1, F::ifColor256},
        {"200 colours", 200, ppmtopcx + in, 8, 1, F::ifColor256},
        {"-24bit", 16, ppmtopcx + "-24bit " + in, 8, 3, F::ifTrueColor},
        {"true colour", 0, ppmtopcx + in, 8, 3, F::ifTrueColor},
        {"-palette", 4, ppmtopcx + "-palette=" + pal + " " + in, 1, 3, F::ifColor16},
        {"ImageMagick 1 bit", 2, convert + "-monochrome BMP3:- | " + Convert + " - ", 1, 1, F::ifBlackWhite},
        {"ImageMagick 8 bits", 50, convert + "-type palette ", 8, 1, F::ifColor256},
        {"ImageMagick 24 bits", 0, convert + "-type truecolor ", 8, 3, F::ifTrueColor},
    };
    // The commands already hold the path of in.ppm, but the picture behind it is rewritten for
    // each row before its command runs.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        WritePnm(in, row.Colours == 0 ? SmoothPicture(41, 13, 3) : Banded(row.Colours));
        const std::string path = temp / "in.pcx";
        // A command starting with Convert takes its output as an argument with the PCX: prefix;
        // ppmtopcx writes to standard output and needs a redirection.
        const bool magick = row.Command.rfind(Convert, 0) == 0;
        Run(row.Command + (magick ? "PCX:" + path : " > " + path));
        const std::vector<uint8_t> file = ReadFile(path);
        ASSERT_GE(file.size(), 128u);
        // These two bytes prove that the tool really produced the layout the row is about.
        // Otherwise a tool choosing another layout would leave the intended one untested while the
        // pixels still matched.
        EXPECT_EQ(file[3], row.Bits);
        EXPECT_EQ(file[65], row.Planes);
        TPcxGraphic picture;
        picture.LoadFromFile(path);
        EXPECT_EQ(picture.ImageFormat(), row.Format);
        ExpectPixelsNear(PeerPixels(path), ShownPixels(picture, 3), 0, row.Name);
        // the DPI are the header's words, whatever they hold
        EXPECT_EQ(picture.GetXDpi(), file[12] | file[13] << 8);
        EXPECT_EQ(picture.GetYDpi(), file[14] | file[15] << 8);
    }
}

TEST_F(PcxPictures, DpiFromTheHeaderWords) {
    const std::string in = temp / "in.ppm", path = temp / "dpi.pcx";
    WritePnm(in, Banded(3));
    // Unequal horizontal and vertical values make a swap of the two words visible.
    Run(Convert + " " + in + " -units PixelsPerInch -density 150x75 PCX:" + path);
    TPcxGraphic picture;
    picture.LoadFromFile(path);
    EXPECT_EQ(picture.GetXDpi(), 150);
    EXPECT_EQ(picture.GetYDpi(), 75);
}

// Oracles: pcxtoppm's pixels, and ImageMagick's count of differing pixels against the
// colours the picture shows.
TEST_F(PcxPictures, WrittenFilesReadByPeers) {
    // The gray formats have no layout of their own: 16 grays share 1 bit in 4 planes with 16
    // colours, and 256 grays share 8 bits in 1 plane with 256 colours.
    struct Row {
        F Format;
        int Bits, Planes;
    } rows[] = {
        {F::ifBlackWhite, 1, 1}, {F::ifGray16, 1, 4},   {F::ifColor16, 1, 4},
        {F::ifGray256, 8, 1},    {F::ifColor256, 8, 1}, {F::ifTrueColor, 8, 3},
    };
    for (const Row& row : rows) {
        const std::string what = ImageFormatName(row.Format);
        SCOPED_TRACE(what);
        TPcxGraphic picture;
        // At 1 bit per pixel a width of 45 fills 5 bytes and 5 bits of a sixth, so the handling of
        // unused bits at the row end is covered.
        FillVariedPicture(picture, row.Format, 45, 11);
        const std::string path = temp / "out.pcx", shown = temp / "shown.ppm";
        picture.SaveToFile(path);
        const std::vector<uint8_t> file = ReadFile(path);
        ASSERT_GE(file.size(), 128u);
        EXPECT_EQ(file[1], 5);
        EXPECT_EQ(file[3], row.Bits);
        EXPECT_EQ(file[65], row.Planes);

        const PnmImage expected = ShownPixels(picture, 3);
        ExpectPixelsNear(expected, PeerPixels(path), 0, what);
        WritePnm(shown, expected);
        // ImageMagick 6 takes a set bit of a 1-bit picture as black whatever the palette
        // says (in ppmtopcx's files too); pcxtoppm alone judges those.
        if (row.Format != F::ifBlackWhite) {
            // compare prints its metric on the error stream, hence 2>&1, and null: drops the
            // difference picture. The exit code is not looked at: any message beside the count
            // makes the text differ from "0".
            const CommandResult ae = RunCommand(Compare + " -metric AE " + path + " " + shown + " null: 2>&1");
            EXPECT_EQ(ae.Output, "0") << what;
        }

        // Reading back with our own code comes on top of the peer's check, since an error made
        // alike by writer and reader would cancel out here.
        TPcxGraphic back;
        back.LoadFromFile(path);
        ExpectPixelsNear(expected, ShownPixels(back, 3), 0, what + " read back");
    }
}

TEST_F(PcxPictures, ResolutionWrittenInBothWords) {
    TPcxGraphic picture;
    // 300 does not fit in one byte, so both halves of each word matter: 0x2C + (0x01 << 8) = 44 +
    // 256.
    picture.NewImage(9, 4, F::ifTrueColor, nullptr, 300, 300);
    TMemoryStream stream;
    stream.WriteBuffer("ab", 2);  // the picture goes at the stream's position
    picture.SaveToStream(stream);
    EXPECT_EQ(stream.GetPosition(), stream.Size());
    const uint8_t* p = stream.Memory() + 2;
    EXPECT_EQ(p[12] | p[13] << 8, 300);
    EXPECT_EQ(p[14] | p[15] << 8, 300);
    // Loading has to begin at the picture, behind the two foreign bytes; from position 0 it would
    // meet "ab" instead of a header.
    stream.SetPosition(2);
    TPcxGraphic back;
    back.LoadFromStream(stream);
    EXPECT_EQ(back.GetXDpi(), 300);
    EXPECT_EQ(back.GetYDpi(), 300);
    const std::string path = temp / "dpi.pcx";
    picture.SaveToFile(path);
    EXPECT_EQ(Run(Bin + "identify-im6.q16 -units PixelsPerInch -format %x,%y " + path), "300,300");
}

TEST_F(PcxPictures, Signature) {
    // Bytes other than these four stay zero, so a verdict on a 128-byte header can rest only on
    // them.
    auto header = [](int manufacturer, int version, int encoding, int bits) {
        std::vector<uint8_t> h(128, 0);
        h[0] = uint8_t(manufacturer), h[1] = uint8_t(version), h[2] = uint8_t(encoding), h[3] = uint8_t(bits);
        return h;
    };
    // The refused full-length headers each differ in one byte from the accepted 10, 5, 1, 8, so
    // each refusal has a single cause.
    struct Row {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Valid;
    } rows[] = {
        {"version 0", header(10, 0, 1, 1), true},   {"version 5, 8 bits", header(10, 5, 1, 8), true},
        {"2 bits", header(10, 3, 1, 2), true},      {"version 1", header(10, 1, 1, 8), false},
        {"version 6", header(10, 6, 1, 8), false},  {"encoding 0", header(10, 5, 0, 8), false},
        {"3 bits", header(10, 5, 1, 3), false},     {"not ZSoft", header(11, 5, 1, 8), false},
        {"version 0 at 8 bits", header(10, 0, 1, 8), true},
        {"short", std::vector<uint8_t>(127, 0), false},
    };
    for (const Row& row : rows) {
        TMemoryStream stream;
        stream.WriteBuffer(row.Bytes.data(), int64_t(row.Bytes.size()));
        stream.SetPosition(0);
        TPcxGraphic picture;
        EXPECT_EQ(picture.IsValidFormat(stream), row.Valid) << row.Name;
        // The check must leave the position where it was, so that a caller can go on to load from
        // the same stream.
        EXPECT_EQ(stream.GetPosition(), 0) << row.Name;
    }
}

TEST_F(PcxPictures, BrokenFilesGiveClearErrors) {
    // PCX stores the last column and row, not the size, low byte first. With the first column and
    // row left at zero, a width of 65535 is written as 65534, the bytes 0xFE and 0xFF.
    auto headerOf = [](int width, int height, int bits, int planes, int bytesPerLine) {
        std::vector<uint8_t> h(128, 0);
        h[0] = 10, h[1] = 5, h[2] = 1, h[3] = uint8_t(bits);
        h[8] = uint8_t(width - 1), h[9] = uint8_t((width - 1) >> 8);
        h[10] = uint8_t(height - 1), h[11] = uint8_t((height - 1) >> 8);
        h[65] = uint8_t(planes);
        h[66] = uint8_t(bytesPerLine), h[67] = uint8_t(bytesPerLine >> 8);
        return h;
    };
    auto with = [](std::vector<uint8_t> a, std::vector<uint8_t> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    TPcxGraphic good;
    FillVariedPicture(good, F::ifColor256, 20, 6);
    TMemoryStream saved;
    good.SaveToStream(saved);
    const std::vector<uint8_t> whole(saved.Memory(), saved.Memory() + saved.Size());
    const char* header = "gbm_read_header failed.";
    // The cut at 140 keeps the 128-byte header and 12 bytes of data. Alone it fails as a header
    // error, because the 256-colour palette belongs at the file's end. With the last 769 bytes put
    // back, a marker and 256 triples, the header passes and the data is what runs short.
    struct Row {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
    } rows[] = {
        {"empty", {}, header},
        {"65535 x 65535", with(headerOf(65535, 65535, 8, 1, 65535), {0xC1, 0}), header},
        {"BytesPerLine 0", with(headerOf(4, 1, 8, 1, 0), {1, 2, 3, 4}), header},
        {"5 planes", with(headerOf(8, 1, 1, 5, 2), std::vector<uint8_t>(10, 0)), header},
        {"palette cut off", std::vector<uint8_t>(whole.begin(), whole.end() - 100), header},
        {"data cut off", std::vector<uint8_t>(whole.begin(), whole.begin() + 140), header},
        {"data cut before the palette", with(std::vector<uint8_t>(whole.begin(), whole.begin() + 140),
                                             std::vector<uint8_t>(whole.end() - 769, whole.end())),
         "gbm_read_data failed."},
    };
    for (const Row& row : rows) EXPECT_EQ(LoadError<TPcxGraphic>(row.Bytes), row.Message) << row.Name;
}

// Cut at every length and with bits flipped: a picture or an exception, nothing else
// (run under the sanitizers).
TEST_F(PcxPictures, CutAndFlippedFiles) {
    // These four formats cover the four bit and plane layouts that the writer produces; the
    // pictures are small because each length means another load.
    for (F format : {F::ifBlackWhite, F::ifColor16, F::ifColor256, F::ifTrueColor}) {
        TPcxGraphic good;
        FillVariedPicture(good, format, 13, 5);
        TMemoryStream saved;
        good.SaveToStream(saved);
        ExpectCutAndFlippedFilesFailCleanly<TPcxGraphic>(std::vector<uint8_t>(saved.Memory(), saved.Memory() + saved.Size()));
    }
}

TEST_F(PcxPictures, ProgressInPercent) {
    TPcxGraphic picture, back;
    // With 250 rows there are more rows than whole percents, so rows and percents cannot be
    // mistaken for each other.
    FillVariedPicture(picture, F::ifTrueColor, 31, 250);
    ExpectProgressOfRoundTrip(picture, back);
}

TEST_F(PcxPictures, RegisteredExtensions) {
    // Registering twice must leave both extensions findable.
    RegisterPcxGraphic();
    RegisterPcxGraphic();
    for (const char* ext : {"PCX", "pcc"}) {
        const TGraphicFormat* format = FindGraphicFormat(ext);
        ASSERT_NE(format, nullptr) << ext;
        EXPECT_EQ(format->ClassName, "TPcxGraphic");
        EXPECT_EQ(format->Description, "ZSoft PC Paintbrush");
    }
}

TEST_F(PcxPictures, SixteenBitPicturesAreRefused) {
    TPcxGraphic picture;
    FillVariedPicture(picture, F::if16Bit, 4, 4);
    TMemoryStream stream;
    try {
        picture.SaveToStream(stream);
        // A reported failure is not an EGbmError, so the handler below does not swallow it; an
        // exception of an unrelated type leaves the test and fails it as well.
        ADD_FAILURE() << "no error";
    } catch (const EGbmError& e) {
        EXPECT_EQ(e.Message, "Internal error: Invalid image format");
    }
}

} // namespace
} // namespace vistrel
