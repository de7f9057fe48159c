// Targa pictures: files of pamtotga (-cmap, -mono, -rgb, with and without -norle) and of
// ImageMagick (16 bits, 32 bits with alpha, top-left origin), and files made from them
// here (runs across rows, a map's first index, 15- and 16-bit map entries, an ID field),
// read and compared with tgatoppm's pixels; our files read back by tgatoppm and
// ImageMagick; broken files.
#include <gtest/gtest.h>

#include <string>

#include "dicom/pictures/PlmTgaGr.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;
using Bytes = std::vector<uint8_t>;

const std::string Bin = "/usr/bin/";
// The names carry ImageMagick's major version and its 16-bit quantum depth, so another build of it
// won't be found under them.
const std::string Convert = Bin + "convert-im6.q16";
const std::string Compare = Bin + "compare-im6.q16";

// Stores the low 16 bits with the low byte first, as Targa headers do: 300 becomes 2C 01. Both
// bytes must already exist, since the vector isn't grown.
void PutWord(Bytes& b, size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Reverse of PutWord: 2C 01 gives 0x2C | 0x01 << 8 = 300.
int Word(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }

// An uncompressed Targa file (type 1, 2 or 3) recoded with run-length packets that run
// from one row into the next: runs of 2 or more equal pixels, raw packets between.
Bytes RecodedAcrossRows(const Bytes& file) {
    // Bits per pixel rounded up to bytes, so 15 and 16 bits both take 2.
    const size_t pixelBytes = (file[16] + 7) / 8;
    // The last factor is 1 when the header says a map is present and 0 otherwise, so files without
    // a map skip nothing here.
    const size_t mapBytes = size_t(Word(file, 5)) * ((file[7] + 7) / 8) * (file[1] == 1);
    // The pixels follow the 18-byte header, the ID field and the map; all of these are copied
    // unchanged except for the type.
    const size_t start = 18 + file[0] + mapBytes;
    Bytes out(file.begin(), file.begin() + std::ptrdiff_t(start));
    // Turns type 1, 2 or 3 into its run-length twin 9, 10 or 11. A file that is already run-length
    // coded must not be passed in.
    out[2] = uint8_t(out[2] + 8);
    // The picture is handled as one long list of pixels, which is why a packet can run past the
    // end of a row.
    const size_t count = size_t(Word(file, 12)) * Word(file, 14);
    auto same = [&](size_t a, size_t b) {
        return std::equal(&file[start + a * pixelBytes], &file[start + a * pixelBytes] + pixelBytes,
                          &file[start + b * pixelBytes]);
    };
    // i is the first pixel not yet packed. Each pass writes one packet of 1 to 128 pixels, the
    // most that the 7-bit count can express, and moves past it.
    for (size_t i = 0; i < count;) {
        size_t n = 1;
        while (i + n < count && n < 128 && same(i, i + n)) ++n;
        if (n >= 2) {
            // The top bit marks a run and the low bits hold the length less one: five equal pixels
            // give 0x84 and the pixel once.
            out.push_back(uint8_t(0x80 | (n - 1)));
            out.insert(out.end(), &file[start + i * pixelBytes], &file[start + i * pixelBytes] + pixelBytes);
        } else {
            while (i + n < count && n < 128 && !same(i + n - 1, i + n)) ++n;
            // A raw packet grows until two neighbours are equal, so it takes in the first pixel of
            // the next run. For A B B it holds A B, with count byte 1, and the last B starts the
            // next packet; the pixels still decode correctly.
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), &file[start + i * pixelBytes], &file[start + (i + n) * pixelBytes]);
        }
        i += n;
    }
    return out;
}

// A colour-mapped file with its map moved to first index `first` (pixels shifted with
// it), its entries narrowed to 15 or 16 bits when entryBits asks, and an ID field.
Bytes Remapped(const Bytes& file, int first, int entryBits) {
    // Entries are read as 3 bytes below, so the input must have a 24-bit map. Its length stays the
    // same; only the first index, the entry size and the ID field change.
    const int length = Word(file, 5);
    const size_t mapStart = 18 + file[0];
    Bytes out(file.begin(), file.begin() + 18);
    // Must equal the number of ID characters inserted below, or the reader would look for the map
    // in the wrong place.
    out[0] = 5;
    PutWord(out, 3, first);
    out[7] = uint8_t(entryBits);
    out.insert(out.end(), {'I', 'D', ' ', 'i', 's'});
    for (int i = 0; i < length; ++i) {
        const uint8_t* e = &file[mapStart + 3 * size_t(i)];
        if (entryBits == 24) {
            out.insert(out.end(), e, e + 3);
        } else {
            // Entries are stored blue, green, red; the top 5 bits of each go to bits 0-4, 5-9 and
            // 10-14. Blue 255, green 128, red 8 give 31 + 512 + 1024 = 0x061F, or 0x861F with the
            // top bit set for 16-bit entries.
            const int v = (e[2] >> 3) << 10 | (e[1] >> 3) << 5 | e[0] >> 3 | (entryBits == 16 ? 0x8000 : 0);
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
    }
    // A pixel value counts from the map's first index, so each one moves up by the same amount.
    // This works on plain 8-bit indexes, not on packets, and index plus first must stay within
    // 255: from 200 on, indexes up to 55 fit.
    for (size_t i = mapStart + 3 * size_t(length); i < file.size(); ++i) out.push_back(uint8_t(file[i] + first));
    return out;
}

// A picture of n colours in diagonal bands, with long runs that cross rows.
PnmImage Banded(int n, int width = 37, int height = 11) {
    PnmImage image{width, height, 3, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Bands are five pixels wide and shift left by five with each row down. Colour 5 is
            // (9, 220, 187): 265 and 955 wrap at 256, and 255 - 35 stays positive.
            const int c = (x / 5 + y) % n;
            image.Pixels.push_back(uint8_t(c * 53));
            image.Pixels.push_back(uint8_t(255 - c * 7));
            image.Pixels.push_back(uint8_t(c * 191 % 256));
        }
    return image;
}

// Takes the first channel as the gray value, without weighting the three. The input must have 3
// channels.
PnmImage Gray(const PnmImage& colour) {
    PnmImage g{colour.Width, colour.Height, 1, {}};
    for (size_t i = 0; i < colour.Pixels.size(); i += 3) g.Pixels.push_back(colour.Pixels[i]);
    return g;
}

// Run is the shared way to the outside tools; PeerPixels builds on it to get the reference for a
// file that a test has already put in temp.
class TgaPictures : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"pamtotga", "tgatoppm", "convert-im6.q16", "compare-im6.q16"})
            ASSERT_TRUE(HasTool(Bin + tool)) << tool << " is missing";
    }
    // Returns what the command prints, error messages included, and puts it into the failure text.
    // Where a command sends its own output to a file, just the messages are left.
    std::string Run(const std::string& command) {
        const CommandResult r = RunCommand("bash -c " + Quote("set -o pipefail; " + command) + " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
        return r.Output;
    }
    PnmImage PeerPixels(const std::string& path) {
        const std::string out = temp / "peer.ppm";
        Run(Bin + "tgatoppm " + path + " | " + Bin + "pamdepth 255 > " + out);
        return ReadPnm(out);
    }
    TempFolder temp;
};

// Oracle: tgatoppm of the same file (its 5-bit samples scaled by pamdepth 255).
TEST_F(TgaPictures, ReadsPeerFiles) {
    const std::string colour = temp / "colour.ppm", gray = temp / "gray.pgm", smooth = temp / "smooth.ppm";
    // The banded picture has few colours, so it fits a colour map of 8-bit indexes.
    WritePnm(colour, Banded(30));
    WritePnm(gray, Gray(SmoothPicture(41, 13, 3)));
    WritePnm(smooth, SmoothPicture(41, 13, 3));
    const std::string pamtotga = Bin + "pamtotga ";
    struct Row {
        const char* Name;
        std::string Command;  // writes the file to stdout, or "" for a file made from the last one
        // Header bytes 2 and 16 are compared with these before loading, so a tool that starts
        // writing another kind of file is noticed and doesn't quietly change what the row tests.
        int Type, Depth;
        F Format;
        // Receives the last file written by a tool, not the result of the row before. The order of
        // the rows therefore matters: a row with an empty command must follow the uncompressed
        // file it is made from, as the four after "-cmap -norle" do.
        std::function<Bytes(const Bytes&)> Remake;
    } rows[] = {
        {"-cmap", pamtotga + "-cmap " + colour, 9, 8, F::ifColor256, nullptr},
        {"-cmap -norle", pamtotga + "-cmap -norle " + colour, 1, 8, F::ifColor256, nullptr},
        {"map from index 10, ID field", "", 1, 8, F::ifColor256, [](const Bytes& b) { return Remapped(b, 10, 24); }},
        {"15-bit map entries", "", 1, 8, F::ifColor256, [](const Bytes& b) { return Remapped(b, 0, 15); }},
        {"16-bit map entries from 200", "", 1, 8, F::ifColor256, [](const Bytes& b) { return Remapped(b, 200, 16); }},
        {"mapped runs across rows", "", 9, 8, F::ifColor256, RecodedAcrossRows},
        {"-mono", pamtotga + "-mono " + gray, 11, 8, F::ifColor256, nullptr},
        {"-mono -norle", pamtotga + "-mono -norle " + gray, 3, 8, F::ifColor256, nullptr},
        {"gray runs across rows", "", 11, 8, F::ifColor256, RecodedAcrossRows},
        {"-rgb", pamtotga + "-rgb " + colour, 10, 24, F::ifTrueColor, nullptr},
        {"-rgb -norle", pamtotga + "-rgb -norle " + smooth, 2, 24, F::ifTrueColor, nullptr},
        {"ImageMagick 16 bits", Convert + " " + smooth + " -depth 5 TGA:-", 2, 16, F::ifTrueColor, nullptr},
        {"16-bit runs across rows", "", 10, 16, F::ifTrueColor, RecodedAcrossRows},
        {"ImageMagick 32 bits with alpha",
         Convert + " " + smooth + " -alpha set -channel A -fx 'i/w' +channel TGA:-", 2, 32, F::ifTrueColor, nullptr},
        {"ImageMagick 32 bits, banded", Convert + " " + colour + " -alpha set TGA:-", 2, 32,
         F::ifTrueColor, nullptr},
        {"32-bit runs across rows", "", 10, 32, F::ifTrueColor, RecodedAcrossRows},
        {"ImageMagick top-left origin", Convert + " " + smooth + " -orient TopLeft TGA:-", 2, 24, F::ifTrueColor, nullptr},
        {"ImageMagick RLE", Convert + " " + colour + " -compress RLE TGA:-", 10, 24, F::ifTrueColor, nullptr},
    };
    const std::string path = temp / "in.tga";
    // Changes only when a row has a command, so several remade rows can start from the same bytes.
    Bytes last;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        if (!row.Command.empty()) {
            Run(row.Command + " > " + path);
            last = ReadFile(path);
        }
        Bytes file = row.Remake ? row.Remake(last) : last;
        {
            // The stream lives in its own block so that it is closed, and its data written out,
            // before the picture and tgatoppm open the file.
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        }
        // The header must be complete before its bytes are indexed.
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2], row.Type);
        EXPECT_EQ(file[16], row.Depth);
        TTgaGraphic picture;
        picture.LoadFromFile(path);
        EXPECT_EQ(picture.ImageFormat(), row.Format);
        // Gray files are compared in three channels too, since they load as a palette picture.
        ExpectPixelsNear(PeerPixels(path), ShownPixels(picture, 3), 0, row.Name);
    }
}

// Oracles: tgatoppm's pixels, and ImageMagick's count of differing pixels (after it
// turns the rows by the file's origin).
TEST_F(TgaPictures, WrittenFilesReadByPeers) {
    // Both 8-bit formats are expected as colour-mapped files; a gray picture doesn't use the gray
    // type 3.
    struct Row {
        F Format;
        int Type, Depth;
    } rows[] = {{F::ifGray256, 1, 8}, {F::ifColor256, 1, 8}, {F::ifTrueColor, 2, 24}};
    for (const Row& row : rows) {
        const std::string what = ImageFormatName(row.Format);
        SCOPED_TRACE(what);
        TTgaGraphic picture;
        FillVariedPicture(picture, row.Format, 45, 11);
        const std::string path = temp / "out.tga", shown = temp / "shown.ppm";
        picture.SaveToFile(path);
        const Bytes file = ReadFile(path);
        ASSERT_GE(file.size(), 18u);
        EXPECT_EQ(file[2], row.Type);
        EXPECT_EQ(file[16], row.Depth);
        // Bit 0x10 would mean columns from the right and 0x20 rows from the top; both clear means
        // the bottom row comes first.
        EXPECT_EQ(file[17] & 0x30, 0) << "bottom-left origin";
        const PnmImage expected = ShownPixels(picture, 3);
        ExpectPixelsNear(expected, PeerPixels(path), 0, what);
        WritePnm(shown, expected);
        // ImageMagick 6 keeps a Targa's rows in file order and only notes the origin
        const CommandResult ae = RunCommand(Convert + " " + path + " -auto-orient PPM:- | " + Compare +
                                            " -metric AE - " + shown + " null: 2>&1");
        // compare prints the count on its error output, hence the 2>&1 above. The whole text must
        // be "0", so a warning from it fails the test as well.
        EXPECT_EQ(ae.Output, "0") << what;
        TTgaGraphic back;
        back.LoadFromFile(path);
        ExpectPixelsNear(expected, ShownPixels(back, 3), 0, what + " read back");
    }
}

TEST_F(TgaPictures, OnlyPaletteAndTrueColourAreWritten) {
    // The formats that have no Targa form here.
    for (F format : {F::ifBlackWhite, F::ifGray16, F::ifColor16, F::if16Bit}) {
        TTgaGraphic picture;
        FillVariedPicture(picture, format, 4, 4);
        TMemoryStream stream;
        try {
            picture.SaveToStream(stream);
            ADD_FAILURE() << "no error";
        } catch (const ETgaError& e) {
            EXPECT_EQ(e.Message, "TARGA image must be true color or 8 bit with palette");
        }
        // The refusal must come before the first byte is written, or a caller would be left with
        // part of a file.
        EXPECT_EQ(stream.Size(), 0);
    }
}

TEST_F(TgaPictures, Signature) {
    // Sets just the type, the map entry size and the depth; everything else stays zero. Rows
    // expected to be valid thus show that the check accepts a zero size and a zero map flag.
    auto header = [](int type, int entryBits, int depth) {
        Bytes h(18, 0);
        h[2] = uint8_t(type), h[7] = uint8_t(entryBits), h[16] = uint8_t(depth);
        return h;
    };
    struct Row {
        const char* Name;
        Bytes File;
        // The check is narrower than the loader: a map with 16-bit entries is refused here, though
        // ReadsPeerFiles loads one.
        bool Valid;
    } rows[] = {
        {"type 1, 24-bit entries", header(1, 24, 8), true},  {"type 9, 24-bit entries", header(9, 24, 8), true},
        {"type 1, 16-bit entries", header(1, 16, 8), false}, {"type 1, depth 16", header(1, 24, 16), false},
        {"type 2, 16 bits", header(2, 0, 16), true},         {"type 10, 24 bits", header(10, 0, 24), true},
        {"type 2, 32 bits", header(2, 0, 32), true},         {"type 2, 15 bits", header(2, 0, 15), false},
        {"type 3, 8 bits", header(3, 0, 8), true},           {"type 11, 16 bits", header(11, 0, 16), false},
        {"type 0", header(0, 0, 8), false},                  {"short", Bytes(17, 0), false},
    };
    for (const Row& row : rows) {
        TMemoryStream stream;
        if (!row.File.empty()) stream.WriteBuffer(row.File.data(), int64_t(row.File.size()));
        stream.SetPosition(0);
        EXPECT_EQ(TTgaGraphic().IsValidFormat(stream), row.Valid) << row.Name;
        EXPECT_EQ(stream.GetPosition(), 0) << row.Name;
    }
}

TEST_F(TgaPictures, BrokenFilesGiveClearErrors) {
    // A map length above zero also sets the map flag and 24-bit entries, so the header agrees with
    // itself and the fault lies in the data that follows.
    auto headerOf = [](int type, int width, int height, int depth, int mapLength = 0) {
        Bytes h(18, 0);
        h[1] = mapLength > 0, h[2] = uint8_t(type);
        PutWord(h, 5, mapLength);
        h[7] = mapLength > 0 ? 24 : 0;
        PutWord(h, 12, width);
        PutWord(h, 14, height);
        h[16] = uint8_t(depth);
        return h;
    };
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const char* header = "gbm_read_header failed.";
    struct Row {
        const char* Name;
        Bytes File;
        // Missing bytes of an uncompressed file count as a header error, because the header alone
        // tells how many are needed: 4 * 4 * 3 = 48 against 40. The cut packet is found while
        // decoding: 0x0F announces 16 raw pixels, 48 bytes, and 15 follow. The 300-entry map needs
        // 900 bytes and gets 20.
        const char* Message;
    } rows[] = {
        {"empty", {}, header},
        {"65535 x 65535", with(headerOf(10, 65535, 65535, 24), {0xFF, 1, 2, 3}), header},
        {"map longer than the file", with(headerOf(1, 2, 2, 8, 300), Bytes(20, 1)), header},
        {"pixels cut short", with(headerOf(2, 4, 4, 24), Bytes(40, 1)), header},
        {"packet cut short", with(headerOf(10, 4, 4, 24), {0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
         "gbm_read_data failed."},
        {"type 5", with(headerOf(5, 1, 1, 8), {1}), header},
    };
    for (const Row& row : rows) EXPECT_EQ(LoadError<TTgaGraphic>(row.File), row.Message) << row.Name;
}

TEST_F(TgaPictures, CutAndFlippedFiles) {
    std::vector<Bytes> files;
    for (F format : {F::ifColor256, F::ifTrueColor}) {
        TTgaGraphic good;
        FillVariedPicture(good, format, 13, 5);
        TMemoryStream saved;
        good.SaveToStream(saved);
        // Copies the bytes, as the stream is gone at the end of this pass.
        files.emplace_back(saved.Memory(), saved.Memory() + saved.Size());
        // The recoded copy is complete before push_back can move the vector's elements, so passing
        // files.back() is fine. Each format thus gives two files, one plain and one with packets.
        files.push_back(RecodedAcrossRows(files.back()));
    }
    for (const Bytes& whole : files) ExpectCutAndFlippedFilesFailCleanly<TTgaGraphic>(whole);
}

TEST_F(TgaPictures, ReadsFromTheStreamsPosition) {
    TTgaGraphic picture;
    FillVariedPicture(picture, F::ifTrueColor, 7, 3);
    TMemoryStream stream;
    // Three foreign bytes in front: loading must begin at the stream's current position, and a
    // reader that went back to 0 would take them for the header.
    stream.WriteBuffer("xyz", 3);
    picture.SaveToStream(stream);
    // Saving left the stream behind the picture, so it is set back to the picture's first byte.
    stream.SetPosition(3);
    TTgaGraphic back;
    back.LoadFromStream(stream);
    ExpectPixelsNear(ShownPixels(picture, 3), ShownPixels(back, 3), 0, "at 3");
}

TEST_F(TgaPictures, ProgressInPercent) {
    TTgaGraphic picture, back;
    // More rows than percent steps, as 250 exceeds 100.
    FillVariedPicture(picture, F::ifTrueColor, 31, 250);
    ExpectProgressOfRoundTrip(picture, back);
}

TEST_F(TgaPictures, RegisteredExtensions) {
    RegisterTgaGraphic();
    struct Row {
        const char* Extension;
        const char* Description;
    } rows[] = {{"TGA", "Truevision Targa"}, {"vst", "Truevision Vista"}, {".AFI", "Truevision Targa"}};
    // The extension is found in either case and with a leading dot, and each has its own
    // description although the class is the same.
    for (const Row& row : rows) {
        const TGraphicFormat* format = FindGraphicFormat(row.Extension);
        ASSERT_NE(format, nullptr) << row.Extension;
        EXPECT_EQ(format->ClassName, "TTgaGraphic");
        EXPECT_EQ(format->Description, row.Description);
    }
}

} // namespace
} // namespace vistrel
