// TIFF pictures: files of tiffcp, pnmtotiff and ImageMagick read and compared with
// tifftopnm's decoding; our files checked by tiffdump, tiffinfo and tifftopnm and read
// back; broken and hostile headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "dicom/pictures/PictureFormats.h"
#include "dicom/pictures/PlmTifGr.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;
using C = TTiffCompression;

// The tools are called by absolute path, so the shell's search path plays no part. SetUp tests
// each of these seven names before every test.
const std::string Tiffcp = "/usr/bin/tiffcp";
const std::string Tiffdump = "/usr/bin/tiffdump";
const std::string Tiffinfo = "/usr/bin/tiffinfo";
const std::string Tifftopnm = "/usr/bin/tifftopnm";
const std::string Pnmtotiff = "/usr/bin/pnmtotiff";
const std::string Pamdepth = "/usr/bin/pamdepth";
const std::string Convert = "/usr/bin/convert-im6.q16";

// Every pixel as R G B, through the palette for palette formats.
PnmImage RgbOf(const TDibGraphic& g) {
    // The picture starts with its size, 3 channels and no pixels. The loops then append rows from
    // the top, left to right, the order in which the readers of the tools' output are compared
    // with it, so two pictures of equal size can be compared as plain vectors.
    PnmImage image{g.GetWidth(), g.GetHeight(), 3, {}};
    for (int y = 0; y < g.GetHeight(); ++y)
        for (int x = 0; x < g.GetWidth(); ++x) {
            // The colour comes as 0xRRGGBB. The casts keep the low byte of each shift: 0x25FE5B
            // gives 0x25, 0xFE and 0x5B.
            const uint32_t rgb = g.GetPixelRgb(x, y);
            image.Pixels.push_back(uint8_t(rgb >> 16));
            image.Pixels.push_back(uint8_t(rgb >> 8));
            image.Pixels.push_back(uint8_t(rgb));
        }
    return image;
}

// Makes a gray decoding comparable with RgbOf, which gives three samples per pixel: a gray 7
// becomes 7, 7, 7. Whatever does not have 3 channels is taken as gray with one sample per pixel.
PnmImage ToRgb(const PnmImage& image) {
    if (image.Channels == 3) return image;
    PnmImage rgb{image.Width, image.Height, 3, {}};
    for (uint8_t v : image.Pixels) rgb.Pixels.insert(rgb.Pixels.end(), {v, v, v});
    return rgb;
}

// A picture with a pattern that uses every index or channel of its format.
void Fill(TTiffGraphic& g, F format, int width, int height, const TLogPalette* palette = nullptr) {
    // The two resolutions differ on purpose of the checks: the write test expects 150 in tag 282
    // and 75 in tag 283, so swapped axes would show. NewImage also settles a compression that
    // suits the format, so a test that wants another one calls SetCompression after Fill.
    g.NewImage(width, height, format, palette, 150, 75);
    // The source has three channels for every format; gray pictures take the mean of the three,
    // which stays within 0..255.
    const PnmImage smooth = SmoothPicture(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t r = smooth.At(x, y, 0), gr = smooth.At(x, y, 1), b = smooth.At(x, y, 2);
            switch (format) {
            // Blocks of 3 x 2 pixels, one in three of them set: columns 0 to 2 of the first two
            // rows get index 1, columns 3 to 8 get index 0, columns 9 to 11 get index 1 again.
            case F::ifBlackWhite: g.SetPixelIndex(x, y, ((x / 3 + y / 2) % 3) == 0); break;
            case F::ifGray16:
            case F::ifColor16: g.SetPixelIndex(x, y, uint32_t(x + 3 * y) % 16); break;
            case F::ifGray256: g.SetPixelIndex(x, y, (r + gr + b) / 3); break;
            // Steps of 7 across and 11 down keep neighbours on different indices, and the
            // remainder keeps them inside the palette: x = 36, y = 0 gives 252, while x = 35, y =
            // 1 gives 256, which wraps to 0.
            case F::ifColor256: g.SetPixelIndex(x, y, uint32_t(x * 7 + y * 11) % 256); break;
            // True colour lands here, and so does the 16-bit format that the compression table
            // below fills.
            default: g.SetPixelRgb(x, y, r << 16 | gr << 8 | b); break;
            }
        }
}

// A little-endian TIFF assembled entry by entry: the pixel data at offset 8, values of
// more than 4 bytes after it, the directory last.
struct TiffBuilder {
    // One directory entry. Count is the number of values, not of bytes: three Shorts have Count 3
    // and 6 bytes of Data. Nothing ties the two together or checks them against the picture, which
    // lets tests describe files that contradict themselves.
    struct Entry {
        uint16_t Tag;
        uint16_t Type;
        uint32_t Count;
        std::vector<uint8_t> Data;
    };
    // Kept in the order of the Put calls; Build sorts a copy. Tests also erase from it directly to
    // leave a tag out, which Put cannot do.
    std::vector<Entry> Entries;
    std::vector<uint8_t> Pixels;

    // Copies the values as they lie in memory. Build marks the file as little-endian, so this
    // holds on a little-endian host only. The braces on return pick the vector's range
    // constructor, because pointers do not convert to uint8_t elements.
    static std::vector<uint8_t> Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return {b, b + n};
    }
    // Each tag once: a later value replaces an earlier one.
    TiffBuilder& Put(Entry entry) {
        // The old entry has to go before the new one is moved in, since the comparison reads
        // entry.Tag. A replaced tag moves to the end of the list, which does not matter once Build
        // has sorted it. This is what lets a test start from Gray and override single tags.
        std::erase_if(Entries, [&](const Entry& e) { return e.Tag == entry.Tag; });
        Entries.push_back(std::move(entry));
        return *this;
    }
    TiffBuilder& Short(uint16_t tag, std::vector<uint16_t> values) {
        return Put({tag, 3, uint32_t(values.size()), Bytes(values.data(), values.size() * 2)});
    }
    TiffBuilder& Long(uint16_t tag, uint32_t value) { return Put({tag, 4, 1, Bytes(&value, 4)}); }
    // A rational is one value made of two 32-bit numbers, so Count is 1 while Data has 8 bytes.
    // That is more than an entry can hold, and Build puts it outside the directory.
    TiffBuilder& Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
        const uint32_t v[2] = {numerator, denominator};
        return Put({tag, 5, 1, Bytes(v, 8)});
    }
    // A gray picture of one strip at offset 8.
    static TiffBuilder Gray(uint32_t width, uint32_t height, uint16_t bits, std::vector<uint8_t> pixels) {
        // Rows per strip equals the height, so the single strip covers the picture, and its offset
        // 8 is the size of the header that Build writes first. The byte count is taken from
        // b.Pixels because the parameter has been moved from by then. The pixels given need not
        // match the width, height and bits; the tests of broken files depend on that.
        TiffBuilder b;
        b.Pixels = std::move(pixels);
        b.Long(256, width).Long(257, height).Short(258, {bits}).Short(259, {1}).Short(262, {1});
        b.Long(273, 8).Short(277, {1}).Long(278, height).Long(279, uint32_t(b.Pixels.size()));
        return b;
    }
    // next: offset of the next directory; -1 points the directory at itself.
    std::vector<uint8_t> Build(int64_t next = 0) const {
        // The byte order mark, the number 42 and four zero bytes. The zeros hold the place of the
        // directory's offset, which is known only after the pixels and the long values are laid
        // out.
        std::vector<uint8_t> out = {'I', 'I', 42, 0, 0, 0, 0, 0};
        out.insert(out.end(), Pixels.begin(), Pixels.end());
        std::vector<Entry> sorted = Entries;
        // TIFF wants the directory's entries in ascending order of tag, whatever order the tests
        // added them in.
        std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.Tag < b.Tag; });
        std::vector<uint32_t> offsets;
        for (const Entry& e : sorted) {
            // Values start at even offsets, as TIFF asks. An offset is recorded for short values
            // too, though unused, so that offsets[i] belongs to sorted[i]. With one pixel byte and
            // two rationals, as in the resolution test, the size 9 is padded to 10, the rationals
            // lie at 10 and 18, and the directory starts at 26.
            if (out.size() % 2) out.push_back(0);
            offsets.push_back(uint32_t(out.size()));
            if (e.Data.size() > 4) out.insert(out.end(), e.Data.begin(), e.Data.end());
        }
        if (out.size() % 2) out.push_back(0);
        const uint32_t ifd = uint32_t(out.size());
        // Fills in the four zero bytes of the header. It has to wait until the padding before the
        // directory is done, or the offset would point at the pad byte.
        std::memcpy(out.data() + 4, &ifd, 4);
        auto put16 = [&](uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
        auto put32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
        put16(uint16_t(sorted.size()));
        for (size_t i = 0; i < sorted.size(); ++i) {
            const Entry& e = sorted[i];
            put16(e.Tag);
            put16(e.Type);
            put32(e.Count);
            // Up to 4 bytes of data sit in the entry itself, at its left end and filled up with
            // zeros: the Short 8 is stored as 08 00 00 00. Anything longer is replaced by the
            // offset noted above. Reader and writer must agree on the same limit of 4 bytes, also
            // used in the first loop.
            if (e.Data.size() > 4) {
                put32(offsets[i]);
            } else {
                std::vector<uint8_t> inline4 = e.Data;
                inline4.resize(4, 0);
                out.insert(out.end(), inline4.begin(), inline4.end());
            }
        }
        // Zero ends the chain of directories. A negative value writes this directory's own offset,
        // so a reader that follows the chain comes back to the same page. The parameter is 64 bits
        // wide so that -1 stays distinct from a 32-bit offset.
        put32(next < 0 ? ifd : uint32_t(next));
        return out;
    }
};

// The values tiffdump shows for tag: the text between < and > of its line.
std::string TagValue(const std::string& dump, int tag) {
    // The brackets belong to the search, so 259 is not found inside a longer number. tiffdump
    // prints tags it has no name for as "40000 (0x9c40)", which this does not match; the tests
    // look for those as whole text.
    const size_t at = dump.find("(" + std::to_string(tag) + ")");
    if (at == std::string::npos) return "(absent)";
    // Both searches start at the tag, and a bracket found beyond the end of the line belongs to
    // another tag, hence the second test. On the last line without a newline, close is npos, which
    // is larger than any position found.
    const size_t open = dump.find('<', at), close = dump.find('\n', at);
    if (open == std::string::npos || open > close) return "(no value)";
    // Searching back from the end of the line keeps a text value whole even if it contains a >
    // itself. "Compression (259) SHORT (3) 1<32773>" gives "32773".
    const size_t end = dump.rfind('>', close);
    return dump.substr(open + 1, end - open - 1);
}

// The position goes back to the start because the pictures read from where the stream stands. An
// empty vector gives an empty stream, which is one of the broken files below.
TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
    TMemoryStream s;
    if (!bytes.empty()) s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    return s;
}

class TiffPictures : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test's body from running, so a missing tool shows as
        // one clear message and not as a row of failed commands.
        for (const std::string& tool : {Tiffcp, Tiffdump, Tiffinfo, Tifftopnm, Pnmtotiff, Pamdepth, Convert})
            ASSERT_TRUE(HasTool(tool)) << tool << " is missing (libtiff-tools, netpbm, imagemagick)";
    }
    std::string Path(const std::string& name) { return temp / name; }
    // Runs in the temp folder, so commands can use bare file names. The brackets make 2>&1 cover a
    // whole chain of commands, while a redirection inside them still sends the picture to its
    // file. Of a pipe, the shell reports the last command's exit code. The ASSERT leaves this
    // helper only: after a failure it is recorded and the calling test goes on.
    void Run(const std::string& command) {
        const CommandResult r = RunCommand("cd " + Quote(temp.Path()) + " && (" + command + ") 2>&1");
        ASSERT_EQ(r.ExitCode, 0) << command << "\n" << r.Output;
    }
    // tifftopnm's decoding as R G B, 8 bits.
    PnmImage Peer(const std::string& tiff) {
        // tifftopnm keeps the depth of the file, so pamdepth brings the samples to 0..255 first,
        // and ToRgb triples the gray ones. The same peer.pnm is written on each call.
        const std::string out = Path("peer.pnm");
        Run(Tifftopnm + " " + Quote(tiff) + " | " + Pamdepth + " 255 > " + Quote(out));
        return ToRgb(ReadPnm(out));
    }
    // ImageMagick's, for what tifftopnm does not read (YCbCr).
    PnmImage MagickPeer(const std::string& tiff) {
        // The "ppm:" in front of the name fixes the output format, so the result has three
        // channels for gray files too and needs no ToRgb.
        const std::string out = Path("peer.ppm");
        Run(Convert + " " + Quote(tiff) + " -depth 8 " + Quote("ppm:" + out));
        return ReadPnm(out);
    }
    // Error output is joined to the dump, so warnings appear in the text the tests search. A
    // failure is recorded, and the text is returned all the same for the messages of later checks.
    std::string Dump(const std::string& tiff) {
        const CommandResult r = RunCommand(Tiffdump + " " + Quote(tiff) + " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return r.Output;
    }
    // The sources every fixture is made from (odd sizes, so rows carry padding).
    void MakeSources() {
        WritePnm(Path("rgb.ppm"), SmoothPicture(37, 23, 3));
        WritePnm(Path("gray.pgm"), SmoothPicture(37, 23, 1));
        // Bilevel: strokes of black on white, as a fax page has.
        std::string pbm = "P4\n37 23\n";
        // A row of 37 bits takes 5 bytes, 40 bits; the test x < 37 leaves the 3 spare bits zero.
        // In a raw PBM a 1 is black and the highest bit is the leftmost pixel. Row 0 has strokes
        // at columns 0, 1, 9 and 10, so it begins with 0xC0, 0x60.
        for (int y = 0; y < 23; ++y)
            for (int byte = 0; byte < 5; ++byte) {
                uint8_t v = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = byte * 8 + bit;
                    if (x < 37 && ((x % 9 < 2) || (y % 7 == 3 && x > 4))) v |= uint8_t(0x80 >> bit);
                }
                pbm.push_back(char(v));
            }
        WriteText(Path("bw.pbm"), pbm);
        // Writes a picture with a limited set of colours, from which pnmtotiff can make a palette.
        // The green 255 - i differs for every i below 256, so no two indices share a colour even
        // where red and blue wrap: i = 1 is 37, 254, 91 and i = 7 has red 259 - 256 = 3.
        auto colours = [&](const std::string& name, int count) {
            PnmImage image{37, 23, 3, {}};
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x) {
                    const int i = (x + 5 * y) % count;
                    image.Pixels.insert(image.Pixels.end(), {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 91)});
                }
            WritePnm(Path(name), image);
        };
        colours("pal2.ppm", 2);
        colours("pal16.ppm", 16);
        colours("pal200.ppm", 200);
        // Uncompressed files that tiffcp later turns into other codecs, tiles or byte orders. The
        // last two store white as zero, so that inversion is tested for gray and for bilevel
        // pictures.
        Run(Pnmtotiff + " -none rgb.ppm > rgb.tif");
        Run(Pnmtotiff + " -none gray.pgm > gray.tif");
        Run(Pnmtotiff + " -none bw.pbm > bw.tif");
        Run(Pnmtotiff + " -none -miniswhite gray.pgm > white.tif");
        Run(Pnmtotiff + " -none -miniswhite bw.pbm > bw-white.tif");
    }
    TempFolder temp;
};

// Oracle: tifftopnm's pixels of each file; the format, DPI and compression the file says.
TEST_F(TiffPictures, ReadsPeerFiles) {
    MakeSources();
    // Each row makes one file and says what reading it should give. The sign of MinPsnr picks the
    // decoder to compare with and its size sets the limit: 45 asks for 45 dB against tifftopnm,
    // -40 for 40 dB against ImageMagick, and 0 for identical pixels from tifftopnm.
    struct Row {
        const char* Name;
        std::string Command;  // writes out.tif
        F Format;
        C Compression;
        int XDpi;             // 0: not checked
        const char* Error;    // nullptr: reads
        double MinPsnr;       // 0: equal pixels; below 0: against ImageMagick
    } rows[] = {
        {"none", Tiffcp + " -c none rgb.tif out.tif", F::ifTrueColor, C::tcNone, 0, nullptr, 0},
        {"packbits", Tiffcp + " -c packbits rgb.tif out.tif", F::ifTrueColor, C::tcPackbits, 0, nullptr, 0},
        {"zip", Tiffcp + " -c zip rgb.tif out.tif", F::ifTrueColor, C::tcNone, 0,
         "ETiffError Unsupported compression tag, 8", 0},
        {"lzw", Tiffcp + " -c lzw rgb.tif out.tif", F::ifTrueColor, C::tcNone, 0, "LZW compression not supported", 0},
        {"jpeg rgb", Tiffcp + " -c jpeg:r rgb.tif out.tif", F::ifTrueColor, C::tcJpeg, 0, nullptr, 45},
        {"jpeg ycbcr", Tiffcp + " -c jpeg rgb.tif out.tif", F::ifTrueColor, C::tcJpeg, 0, nullptr, -40},
        {"jpeg gray", Tiffcp + " -c jpeg gray.tif out.tif", F::ifGray256, C::tcJpeg, 0, nullptr, 45},
        {"jpeg white-is-zero", Tiffcp + " -c jpeg white.tif out.tif", F::ifGray256, C::tcJpeg, 0, nullptr, 45},
        {"gray packbits", Tiffcp + " -c packbits gray.tif out.tif", F::ifGray256, C::tcPackbits, 0, nullptr, 0},
        {"gray white-is-zero", Tiffcp + " -c none white.tif out.tif", F::ifGray256, C::tcNone, 0, nullptr, 0},
        {"g3", Tiffcp + " -c g3 bw-white.tif out.tif", F::ifBlackWhite, C::tcCcittGroup3_1D, 0, nullptr, 0},
        {"g3 2d", Tiffcp + " -c g3:2d bw-white.tif out.tif", F::ifBlackWhite, C::tcCcittGroup3_2D, 0, nullptr, 0},
        {"g4 white-is-zero", Pnmtotiff + " -g4 -miniswhite bw.pbm > out.tif", F::ifBlackWhite, C::tcCcittGroup4, 0,
         nullptr, 0},
        {"bilevel none", Tiffcp + " -c none bw.tif out.tif", F::ifBlackWhite, C::tcNone, 0, nullptr, 0},
        {"big-endian", Tiffcp + " -B -c packbits rgb.tif out.tif", F::ifTrueColor, C::tcPackbits, 0, nullptr, 0},
        {"tiles", Tiffcp + " -t -w 16 -l 16 -c none rgb.tif out.tif", F::ifTrueColor, C::tcNone, 0, nullptr, 0},
        {"tiles packbits", Tiffcp + " -t -w 16 -l 16 -c packbits rgb.tif out.tif", F::ifTrueColor, C::tcPackbits, 0,
         nullptr, 0},
        {"bilevel tiles", Tiffcp + " -t -w 16 -l 16 -c none bw.tif out.tif", F::ifBlackWhite, C::tcNone, 0, nullptr, 0},
        {"palette tiles", Pnmtotiff + " -none -indexbits=4 pal16.ppm > p.tif && " + Tiffcp +
                              " -t -w 16 -l 16 p.tif out.tif",
         F::ifColor16, C::tcNone, 0, nullptr, 0},
        {"gray tiles", Tiffcp + " -t -w 16 -l 16 -c none white.tif out.tif", F::ifGray256, C::tcNone, 0, nullptr, 0},
        {"separate planes", Tiffcp + " -p separate -c none rgb.tif out.tif", F::ifTrueColor, C::tcNone, 0, nullptr, 0},
        {"palette 1 bit", Pnmtotiff + " -none -indexbits=1 pal2.ppm > out.tif", F::ifColor16, C::tcNone, 0, nullptr, 0},
        {"palette 4 bits", Pnmtotiff + " -none -indexbits=4 pal16.ppm > out.tif", F::ifColor16, C::tcNone, 0, nullptr,
         0},
        {"palette 8 bits", Pnmtotiff + " -packbits -indexbits=8 pal200.ppm > out.tif", F::ifColor256, C::tcPackbits, 0,
         nullptr, 0},
        {"16-bit gray", Pamdepth + " 65535 gray.pgm | " + Pnmtotiff + " -none > out.tif", F::ifGray256, C::tcNone, 0,
         nullptr, 0},
        {"16-bit gray big-endian", Pamdepth + " 65535 gray.pgm | " + Pnmtotiff + " -none > g16.tif && " + Tiffcp +
                                       " -B g16.tif out.tif",
         F::ifGray256, C::tcNone, 0, nullptr, 0},
        {"16-bit gray tiles", Pamdepth + " 65535 gray.pgm | " + Pnmtotiff + " -none > g16.tif && " + Tiffcp +
                                  " -t -w 16 -l 16 g16.tif out.tif",
         F::ifGray256, C::tcNone, 0, nullptr, -99},  // tifftopnm rounds tiled 16-bit values
        {"resolution per cm", Pnmtotiff + " -none -xresolution=300 -yresolution=150 -resolutionunit=centimeter "
                                          "gray.pgm > out.tif",
         F::ifGray256, C::tcNone, 762, nullptr, 0},
        {"resolution per inch", Pnmtotiff + " -none -xresolution=200 -yresolution=150 gray.pgm > out.tif",
         F::ifGray256, C::tcNone, 200, nullptr, 0},
        {"4-bit gray", Convert + " gray.pgm -depth 4 -compress none out.tif", F::ifGray16, C::tcNone, 0, nullptr, 0},
        {"rgba", Convert + " rgb.ppm -alpha opaque -compress none out.tif", F::ifTrueColor, C::tcNone, 0, nullptr, 0},
        {"cmyk", Convert + " rgb.ppm -colorspace CMYK -compress none out.tif", F::ifTrueColor, C::tcNone, 0, nullptr,
         40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Run(r.Command);
        // A new picture for each row, so nothing of the previous file can stand in for a value the
        // reader failed to set.
        TTiffGraphic g;
        if (r.Error) {
            // A codec that is not supported has to be refused with its exact message and leave no
            // picture behind. The Format and Compression of such a row are not looked at.
            EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.LoadFromFile(Path("out.tif")); }), r.Error);
            EXPECT_TRUE(g.GetEmpty());
            continue;
        }
        // An ASSERT, as the checks below mean nothing without a picture; it ends the whole test,
        // so the rows after a failing one do not run.
        ASSERT_NO_THROW(g.LoadFromFile(Path("out.tif")));
        EXPECT_EQ(g.ImageFormat(), r.Format);
        EXPECT_EQ(g.Compression(), r.Compression);
        // Resolutions per centimetre are expected in DPI: 300 x 2.54 = 762.
        if (r.XDpi) {
            EXPECT_EQ(g.GetXDpi(), r.XDpi);
        }
        const PnmImage peer = r.MinPsnr < 0 ? MagickPeer(Path("out.tif")) : Peer(Path("out.tif"));
        const PnmImage ours = RgbOf(g);
        // The sizes have to agree before the pixels are compared, because both vectors are walked
        // side by side.
        ASSERT_EQ(ours.Width, peer.Width);
        ASSERT_EQ(ours.Height, peer.Height);
        if (r.MinPsnr != 0)
            EXPECT_GE(Psnr(ours, peer), std::abs(r.MinPsnr));
        else
            EXPECT_EQ(ours.Pixels, peer.Pixels);
    }
}

// Tiles of every codec read, the last column and row overhanging the image (37 x 23 in
// 16 x 16 tiles). Oracle: tiffcp copying the tiles into uncompressed strips, and
// tifftopnm's pixels of that copy.
TEST_F(TiffPictures, TilesOfEveryCodecReadAsTheirStrips) {
    MakeSources();
    Run(Pamdepth + " 65535 gray.pgm | " + Pnmtotiff + " -none > g16.tif");
    // Deflate under its older number, the one the registry reads: the same zlib data.
    Run(Tiffcp + " -c zip g16.tif g16-deflate.tif && tiffset -s 259 32946 g16-deflate.tif");
    // tiffset changes the number in the compression tag and leaves the strips alone. Files
    // numbered 8 are refused, as the "zip" row of the previous test shows. The deflate rows below
    // give tiffcp no -c, so the tiles keep the compression of these files.
    Run(Tiffcp + " -c zip gray.tif gray-deflate.tif && tiffset -s 259 32946 gray-deflate.tif");
    Run(Pnmtotiff + " -none -indexbits=4 pal16.ppm > pal16.tif");
    // 37 x 23 pixels make 3 x 2 tiles. The last column of tiles has 37 - 32 = 5 columns of picture
    // and the last row 23 - 16 = 7 lines; the rest of those tiles is filler that must not reach
    // the picture.
    const std::string tiles = Tiffcp + " -t -w 16 -l 16 ";
    struct Row {
        const char* Name;
        std::string Command;  // writes tiled.tif
        F Format;
        C Compression;
    } rows[] = {
        {"16-bit gray packbits", tiles + "-c packbits g16.tif tiled.tif", F::ifGray256, C::tcPackbits},
        {"16-bit gray deflate", tiles + "g16-deflate.tif tiled.tif", F::ifGray256, C::tcZLib},
        {"16-bit gray big-endian packbits", tiles + "-B -c packbits g16.tif tiled.tif", F::ifGray256, C::tcPackbits},
        {"16-bit white-is-zero packbits",
         Pamdepth + " 65535 gray.pgm | " + Pnmtotiff + " -none -miniswhite > w16.tif && " + tiles +
             "-c packbits w16.tif tiled.tif",
         F::ifGray256, C::tcPackbits},
        {"gray packbits", tiles + "-c packbits gray.tif tiled.tif", F::ifGray256, C::tcPackbits},
        {"gray deflate", tiles + "gray-deflate.tif tiled.tif", F::ifGray256, C::tcZLib},
        {"gray jpeg", tiles + "-c jpeg gray.tif tiled.tif", F::ifGray256, C::tcJpeg},
        {"white-is-zero jpeg", tiles + "-c jpeg white.tif tiled.tif", F::ifGray256, C::tcJpeg},
        {"rgb jpeg", tiles + "-c jpeg:r rgb.tif tiled.tif", F::ifTrueColor, C::tcJpeg},
        {"palette packbits", tiles + "-c packbits pal16.tif tiled.tif", F::ifColor16, C::tcPackbits},
        {"bilevel g4", tiles + "-c g4 bw-white.tif tiled.tif", F::ifBlackWhite, C::tcCcittGroup4},
        {"bilevel g3 2d", tiles + "-c g3:2d bw-white.tif tiled.tif", F::ifBlackWhite, C::tcCcittGroup3_2D},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        Run(r.Command);
        // The copy is decoded by tiffcp from the very tiles our reader gets. Any loss from JPEG is
        // therefore in both pictures.
        Run(Tiffcp + " -s -c none tiled.tif strips.tif");
        // Makes sure that tiffcp did write tiles; with strips the row would pass without touching
        // the tile reader.
        ASSERT_NE(Dump(Path("tiled.tif")).find("TileWidth (322)"), std::string::npos);
        TTiffGraphic g;
        ASSERT_NO_THROW(g.LoadFromFile(Path("tiled.tif")));
        EXPECT_EQ(g.ImageFormat(), r.Format);
        EXPECT_EQ(g.Compression(), r.Compression);
        const std::string out = Path("peer.pnm");
        Run(Tifftopnm + " -byrow strips.tif | " + Pamdepth + " 255 > " + Quote(out));
        const PnmImage peer = ToRgb(ReadPnm(out));
        const PnmImage ours = RgbOf(g);
        ASSERT_EQ(ours.Width, peer.Width);
        ASSERT_EQ(ours.Height, peer.Height);
        // The difference allowed is 0 for the JPEG rows as well, since both sides decode the same
        // compressed data.
        ExpectPixelsNear(peer, ours, 0, r.Name);
    }
}

// The edge cases of the format: fax pages, palettes, 16-bit gray, resolutions.
TEST_F(TiffPictures, EdgeCases) {
    MakeSources();
    // A Group 4 page with white-is-zero: black strokes on white, as the PBM has them.
    Run(Pnmtotiff + " -g4 -miniswhite bw.pbm > fax.tif");
    TTiffGraphic fax;
    fax.LoadFromFile(Path("fax.tif"));
    EXPECT_EQ(fax.ImageFormat(), F::ifBlackWhite);
    EXPECT_EQ(fax.Compression(), C::tcCcittGroup4);
    // Column 0 belongs to a stroke of MakeSources (x % 9 < 2) and column 3 is paper. Both are
    // checked because a picture that came out inverted would still have the right shape.
    EXPECT_EQ(fax.GetPixelRgb(0, 0), 0x000000u) << "a stroke";
    EXPECT_EQ(fax.GetPixelRgb(3, 0), 0xFFFFFFu) << "the paper";

    // CCITT data is read as white-is-zero whatever its Photometric says: a page tagged
    // black-is-zero shows the inverse of what tifftopnm shows.
    Run(Tiffcp + " -c g4 bw.tif fax-black.tif");
    TTiffGraphic black;
    black.LoadFromFile(Path("fax-black.tif"));
    PnmImage inverse = Peer(Path("fax-black.tif"));
    // The samples are 0 or 255 here, so the subtraction swaps black and white.
    for (uint8_t& v : inverse.Pixels) v = uint8_t(255 - v);
    EXPECT_EQ(RgbOf(black).Pixels, inverse.Pixels);

    // Colour maps of 16-bit values scale to 0..255; the 8-bit file holds pnmtotiff's v * 257.
    Run(Pnmtotiff + " -none -indexbits=8 pal200.ppm > pal.tif");
    TTiffGraphic pal;
    pal.LoadFromFile(Path("pal.tif"));
    EXPECT_EQ(pal.ImageFormat(), F::ifColor256);
    // Checks the premise before the colours: four digits in a row can only come from values above
    // 255. The red of colour 1, 37, is stored as 37 x 257 = 9509.
    const std::string map = TagValue(Dump(Path("pal.tif")), 320);
    EXPECT_TRUE(std::regex_search(map, std::regex("[0-9]{4}"))) << "16-bit map values: " << map;
    EXPECT_EQ(pal.GetPixelRgb(0, 0), 0x00FF00u);  // colour 0 of the source: 0, 255, 0
    EXPECT_EQ(pal.GetPixelRgb(1, 0), 0x25FE5Bu);  // colour 1: 37, 254, 91

    // A colour map of small values takes the low bytes; one with a value of 256 or more scales all.
    for (bool wide : {false, true}) {
        // The map of a 4-bit picture is 16 reds, then 16 greens, then 16 blues. The pixel bytes
        // 0x01 and 0x23 hold two indices each, high half first, so the lower row shows colours 2
        // and 3. With the wide map 0x5555 scales to 0x55 and 0x0080 to 0; with the narrow one 0x55
        // and 0x80 stay, so only the blue tells the two cases apart.
        const uint16_t top = wide ? 0xFFFF : 0xFF;
        std::vector<uint16_t> map(3 * 16, 0);
        map[1] = top;            // red of 1
        map[16 + 2] = top / 3;   // green of 2
        map[32 + 3] = 0x80;      // blue of 3: kept, or scaled to 0
        TiffBuilder b = TiffBuilder::Gray(2, 2, 4, {0x01, 0x23});
        b.Short(262, {3}).Short(320, map);
        TMemoryStream s = StreamOf(b.Build());
        TTiffGraphic g;
        g.LoadFromStream(s);
        ASSERT_EQ(g.ImageFormat(), F::ifColor16);
        EXPECT_EQ(g.GetPixelRgb(1, 0), 0xFF0000u);
        EXPECT_EQ(g.GetPixelRgb(0, 1), wide ? 0x005500u : 0x005500u);
        EXPECT_EQ(g.GetPixelRgb(1, 1), wide ? 0x000000u : 0x000080u);
    }

    // 16-bit gray: the high byte of each value, whatever the file's byte order.
    const uint16_t values[4] = {0x12FF, 0xFF00, 0x0080, 0x8001};
    for (bool minIsWhite : {false, true}) {
        TiffBuilder b = TiffBuilder::Gray(4, 1, 16, TiffBuilder::Bytes(values, 8));
        // Photometric 0 means white is zero. The expected bytes are then inverted after the high
        // byte is taken: 0x12FF gives 255 - 0x12 = 0xED.
        b.Short(262, {uint16_t(minIsWhite ? 0 : 1)});
        WriteFile(Path("g16.tif"), b.Build());
        // tiffcp rewrites the same values in big-endian order, so both files have to give the same
        // four bytes.
        Run(Tiffcp + " -B g16.tif g16be.tif");
        for (const char* name : {"g16.tif", "g16be.tif"}) {
            TTiffGraphic g;
            g.LoadFromFile(Path(name));
            ASSERT_EQ(g.ImageFormat(), F::ifGray256) << name;
            const uint8_t expected[4] = {0x12, 0xFF, 0x00, 0x80};
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(g.ScanLine(0)[x], minIsWhite ? 255 - expected[x] : expected[x]) << name << " " << x;
        }
    }

    // 300 per centimetre is 762 DPI.
    TiffBuilder cm = TiffBuilder::Gray(1, 1, 8, {7});
    // 600 / 2 is the same resolution as 300 / 1, so a reader that ignored the denominator would
    // give a different vertical DPI. Unit 3 is the centimetre.
    cm.Rational(282, 300, 1).Rational(283, 600, 2).Short(296, {3});
    TMemoryStream s = StreamOf(cm.Build());
    TTiffGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(g.GetXDpi(), 762);
    EXPECT_EQ(g.GetYDpi(), 762);
    // Gray writes the height, here 1, as the rows per strip.
    EXPECT_EQ(g.RowsPerStrip, 1);
}

// Oracle: tiffdump's tags and tifftopnm's pixels of our files; our reader reads them back.
TEST_F(TiffPictures, WritesEveryFormatAndCompression) {
    TLogPalette custom;
    // 256 different entries, unlike a gray ramp in any channel but red, so mixed-up channels or a
    // replaced palette would show in the round trip.
    for (int i = 0; i < 256; ++i) custom.Entries.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    // The last three fields are tiffdump's text for tags 262, 258 and 277. CCITT files are the
    // exception to Photometric: they are written as white-is-zero and expected to show 0.
    struct Row {
        F Format;
        std::vector<C> Compressions;
        const char* Photometric;
        const char* BitsPerSample;
        const char* Samples;
    } rows[] = {
        {F::ifBlackWhite,
         {C::tcNone, C::tcPackbits, C::tcCcittGroup3_1D, C::tcCcittGroup3_2D, C::tcCcittGroup4, C::tcZLib},
         "1", "1", "1"},
        {F::ifGray16, {C::tcNone, C::tcPackbits, C::tcZLib}, "1", "4", "1"},
        {F::ifGray256, {C::tcNone, C::tcPackbits, C::tcZLib, C::tcJpeg}, "1", "8", "1"},
        {F::ifColor16, {C::tcNone, C::tcPackbits, C::tcZLib}, "3", "4", "1"},
        {F::ifColor256, {C::tcNone, C::tcPackbits, C::tcZLib}, "3", "8", "1"},
        {F::ifTrueColor, {C::tcNone, C::tcPackbits, C::tcZLib, C::tcJpeg}, "2", "8 8 8", "3"},
    };
    // The count 20 is the 19 characters of "YYYY:MM:DD HH:MM:SS" and the closing zero byte, which
    // tiffdump shows as \0.
    const std::regex dateTime(R"(DateTime \(306\) ASCII \(2\) 20<\d{4}:\d\d:\d\d \d\d:\d\d:\d\d\\0>)");
    for (const Row& r : rows) {
        for (C compression : r.Compressions) {
            SCOPED_TRACE(ImageFormatName(r.Format) + " / " + TiffCompressionName(compression));
            TTiffGraphic g;
            Fill(g, r.Format, 37, 23, r.Format == F::ifColor256 ? &custom : nullptr);
            // After Fill, because NewImage sets the compression anew, and because which
            // compressions are allowed depends on the format.
            g.SetCompression(compression);
            // Three cases of user tags: slot 0 is written without being switched on, slot 3 only
            // after Write is set, and slot 5 has text but stays off. Slot n becomes tag 40000 + n.
            g.UserTags[0].Text = "Series 1";
            g.UserTags[3].Write = true;
            g.UserTags[3].Text = "four";
            g.UserTags[5].Text = "not written";
            g.Artist = "Ana";
            g.JpegQuality = 90;
            const std::string file = Path("ours.tif");
            g.SaveToFile(file);

            const std::string dump = Dump(file);
            const bool ccitt = compression == C::tcCcittGroup3_1D || compression == C::tcCcittGroup3_2D ||
                               compression == C::tcCcittGroup4;
            // Indexed by the value of TTiffCompression, so the order has to follow that type. The
            // two Group 3 kinds share the number 3 and are told apart by tag 292.
            const int tags[] = {1, 32773, 3, 3, 4, 32946, 7};
            auto has = [&](const std::string& text) { EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump; };
            auto value = [&](int tag) { return TagValue(dump, tag); };
            EXPECT_EQ(value(259), std::to_string(tags[int(compression)]));
            if (compression == C::tcCcittGroup3_1D || compression == C::tcCcittGroup3_2D) {
                EXPECT_EQ(value(292), compression == C::tcCcittGroup3_2D ? "1" : "0");
            }
            EXPECT_EQ(value(262), ccitt ? "0" : r.Photometric);
            EXPECT_EQ(value(258), r.BitsPerSample);
            EXPECT_EQ(value(277), r.Samples);
            // JPEG files are cut into strips of 8 rows. The others carry the largest signed 32-bit
            // number, which puts a picture of any height into one strip.
            EXPECT_EQ(value(278), compression == C::tcJpeg ? "8" : "2147483647");
            EXPECT_EQ(value(296), "2");
            EXPECT_EQ(value(282), "150");
            EXPECT_EQ(value(283), "75");
            EXPECT_EQ(value(305), "Norvessa Library\\0");
            EXPECT_EQ(value(315), "Ana\\0");
            // The number before the bracket counts the closing zero byte: "Series 1" has 8
            // characters and takes 9.
            has("40000 (0x9c40) ASCII (2) 9<Series 1\\0>");
            has("40003 (0x9c43) ASCII (2) 5<four\\0>");
            EXPECT_EQ(dump.find("40005"), std::string::npos) << "writing disabled";
            EXPECT_TRUE(std::regex_search(dump, dateTime)) << dump;
            if (HasPalette(r.Format) && (r.Format == F::ifColor16 || r.Format == F::ifColor256)) {
                std::string map;
                const auto& e = g.LogPalette().Entries;
                const size_t count = r.Format == F::ifColor16 ? 16 : 256;
                for (int channel = 0; channel < 3; ++channel)
                    for (size_t i = 0; i < count; ++i) {
                        const TPaletteEntry& p = e[i];
                        const int v = channel == 0 ? p.Red : channel == 1 ? p.Green : p.Blue;
                        // Multiplying by 257 spreads a byte over the 16 bits of the map, so 0
                        // stays 0 and 255 becomes 65535. All reds come first, then greens, then
                        // blues.
                        map += (map.empty() ? "" : " ") + std::to_string(v * 257);
                    }
                // Compares the beginning of the list, which lies in the reds: for the custom
                // palette it starts "0 257 514".
                EXPECT_EQ(value(320).substr(0, 60), map.substr(0, 60));
            }

            const PnmImage peer = Peer(file);
            const PnmImage ours = RgbOf(g);
            if (compression == C::tcJpeg)
                EXPECT_GE(Psnr(ours, peer), 38.0);
            else
                EXPECT_EQ(ours.Pixels, peer.Pixels);

            // A new picture, so its user tags have their initial settings. Slot 0 is read by
            // default and slot 3 is not, although the file holds its text.
            TTiffGraphic back;
            back.LoadFromFile(file);
            EXPECT_EQ(back.ImageFormat(), r.Format);
            EXPECT_EQ(back.Compression(), compression);
            EXPECT_EQ(back.GetXDpi(), 150);
            EXPECT_EQ(back.GetYDpi(), 75);
            EXPECT_EQ(back.UserTags[0].Text, "Series 1");
            EXPECT_EQ(back.UserTags[3].Text, "") << "reading disabled";
            EXPECT_EQ(back.Artist, "Ana");
            EXPECT_EQ(back.Software, "Norvessa Library");
            if (HasPalette(r.Format)) {
                EXPECT_EQ(back.LogPalette().Entries, g.LogPalette().Entries);
            }
            if (compression == C::tcJpeg)
                EXPECT_GE(Psnr(RgbOf(back), ours), 38.0);
            else
                EXPECT_EQ(RgbOf(back).Pixels, ours.Pixels);
        }
    }
}

// A true-colour picture with the defaults: Packbits in one strip.
TEST_F(TiffPictures, DefaultsAndCompressionTable) {
    TTiffGraphic g;
    Fill(g, F::ifTrueColor, 20, 10);
    EXPECT_EQ(g.Compression(), C::tcPackbits);
    g.SaveToFile(Path("d.tif"));
    const std::string dump = Dump(Path("d.tif"));
    EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<32773>"), std::string::npos) << dump;
    EXPECT_NE(dump.find("StripOffsets (273) LONG (4) 1<"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(65537)"), std::string::npos);

    // The same object is filled again, which shows that a new image brings its own default
    // compression and does not keep the Packbits of the picture before.
    Fill(g, F::ifBlackWhite, 20, 10);
    EXPECT_EQ(g.Compression(), C::tcCcittGroup4);
    // A null Error means the pair is accepted. The last row shows that JPEG is not refused for a
    // 16-bit picture when it is set.
    struct Row {
        F Format;
        C Compression;
        const char* Error;
    } rows[] = {
        {F::ifColor256, C::tcJpeg, "JPEG compression not supported with 256 color images"},
        {F::ifTrueColor, C::tcCcittGroup4, "CCITT Group 4 compression not supported with True color images"},
        {F::ifGray16, C::tcJpeg, "JPEG compression not supported with 16 shades of gray images"},
        {F::ifBlackWhite, C::tcJpeg, "JPEG compression not supported with Black and white images"},
        {F::ifGray256, C::tcCcittGroup3_2D, "CCITT Group 3, 2D compression not supported with 256 shades of gray images"},
        {F::ifBlackWhite, C::tcCcittGroup3_1D, nullptr},
        {F::if16Bit, C::tcJpeg, nullptr},
    };
    for (const Row& r : rows) {
        Fill(g, r.Format, 4, 4);
        // ErrorOf gives "(no exception)" when nothing was thrown, so accepted and refused pairs go
        // through one comparison.
        const std::string error = ErrorOf<ENorvessaError>([&] { g.SetCompression(r.Compression); });
        EXPECT_EQ(error, r.Error ? r.Error : "(no exception)");
    }
}

// A 16-bit picture is written as 16-bit gray, black-is-zero, and reads back as its high bytes.
TEST_F(TiffPictures, WritesSixteenBitPicturesAsGray) {
    TTiffGraphic g;
    g.NewImage(5, 3, F::if16Bit, nullptr, 100, 100);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // multiples of 257: pamdepth's scaling and the high byte agree
            const uint16_t v = uint16_t((x + 5 * y) * 17 * 257);
            // A pixel takes two bytes of the scan line, hence the offset 2 * x, and memcpy writes
            // the value without asking for alignment. The last pixel is 14 x 17 = 238, stored as
            // 0xEEEE: both of its bytes are 0xEE.
            std::memcpy(g.ScanLine(y) + 2 * x, &v, 2);
        }
    g.SaveToFile(Path("w16.tif"));
    const std::string dump = Dump(Path("w16.tif"));
    EXPECT_EQ(TagValue(dump, 258), "16");
    EXPECT_EQ(TagValue(dump, 262), "1");
    const PnmImage peer = Peer(Path("w16.tif"));
    TTiffGraphic back;
    back.LoadFromFile(Path("w16.tif"));
    EXPECT_EQ(back.ImageFormat(), F::ifGray256);
    EXPECT_EQ(RgbOf(back).Pixels, peer.Pixels);
    // The last pixel of the last row, checked against the formula itself so that the result does
    // not rest on the tools alone.
    EXPECT_EQ(back.ScanLine(2)[4], uint8_t(14 * 17));
}

// JpegQuality 0 leaves libtiff's quality (75): no picture ruined by libjpeg's quality 1.
TEST_F(TiffPictures, JpegQualityZeroKeepsTheDefault) {
    TTiffGraphic g;
    Fill(g, F::ifTrueColor, 64, 48);
    g.SetCompression(C::tcJpeg);
    g.SaveToFile(Path("q0.tif"));
    EXPECT_GE(Psnr(Peer(Path("q0.tif")), RgbOf(g)), 30.0);
    // A low quality has to give a worse picture than the default did. Without this, a quality that
    // was ignored would pass the check above.
    g.JpegQuality = 5;
    g.SaveToFile(Path("q5.tif"));
    EXPECT_LT(Psnr(Peer(Path("q5.tif")), RgbOf(g)), Psnr(Peer(Path("q0.tif")), RgbOf(g)));
}

// Pages: appended directories, counted by us and by tiffinfo; pages beyond the last.
TEST_F(TiffPictures, AppendsPages) {
    MakeSources();
    // Two input files become two pages: gray is page 1 and RGB page 2.
    Run(Tiffcp + " gray.tif rgb.tif two.tif");
    TTiffGraphic third;
    Fill(third, F::ifColor16, 9, 5);
    // Opened for reading and writing, because appending a page also changes the existing chain:
    // the last directory has to point at the new one.
    TFileStream file(Path("two.tif"), TFileMode::fmOpenReadWrite);
    EXPECT_EQ(third.GetImageCount(file), 2);
    third.AppendToStream(file);
    // The picture code starts from the stream's current position, so the test goes back to the
    // beginning before each use that has to see the whole file.
    file.SetPosition(0);
    EXPECT_EQ(third.GetImageCount(file), 3);
    file.SetPosition(0);
    // tiffinfo opens the file by its name while our stream is still open, so the appended page
    // must have reached the file by now.
    const CommandResult info = RunCommand(Tiffinfo + " " + Quote(Path("two.tif")) + " 2>&1");
    size_t directories = 0;
    for (size_t at = info.Output.find("TIFF Directory at offset"); at != std::string::npos;
         at = info.Output.find("TIFF Directory at offset", at + 1))
        ++directories;
    EXPECT_EQ(directories, 3u) << info.Output;

    TTiffGraphic page;
    file.SetPosition(0);
    // Pages are counted from 1: the appended page is 3, and 4 is the first one past the end. Page
    // 2 is then loaded into the same object, replacing the picture and its format.
    page.LoadImageFromStream(file, 3);
    EXPECT_EQ(page.ImageFormat(), F::ifColor16);
    EXPECT_EQ(RgbOf(page).Pixels, RgbOf(third).Pixels);
    file.SetPosition(0);
    page.LoadImageFromStream(file, 2);
    EXPECT_EQ(page.ImageFormat(), F::ifTrueColor);
    file.SetPosition(0);
    EXPECT_EQ(ErrorOf<ETiffError>([&] { page.LoadImageFromStream(file, 4); }), "ETiffError TIFFSetDirectory: Image = 4");
    // The object held page 2 before this call, so a failed load discards the old picture too.
    EXPECT_TRUE(page.GetEmpty());

    // Every page at once, through the base's multi-image load.
    TTiffGraphic all;
    // Has to be set before loading, as it decides whether LoadFromStream takes one page or all of
    // them.
    all.SetLoadAllImages(true);
    file.SetPosition(0);
    all.LoadFromStream(file);
    EXPECT_EQ(all.GetLoadedImageCount(), 3);

    // An empty stream is saved to.
    TMemoryStream empty;
    // With nothing to append to, the stream receives a complete file of one page.
    third.AppendToStream(empty);
    empty.SetPosition(0);
    EXPECT_EQ(third.GetImageCount(empty), 1);
}

// Streams not at their start: read from the rest, written after what is there.
TEST_F(TiffPictures, StreamsAtAnOffset) {
    TTiffGraphic g;
    Fill(g, F::ifGray256, 11, 7);
    TMemoryStream s;
    // Leaves the position at 6, so the picture is written behind these bytes, and the offsets
    // inside it have to be counted from there when it is read back.
    s.WriteBuffer("prefix", 6);
    g.SaveToStream(s);
    s.SetPosition(6);
    EXPECT_TRUE(g.IsValidFormat(s));
    // The check must put the position back: the load that follows starts from it without setting
    // it again.
    EXPECT_EQ(s.GetPosition(), 6);
    TTiffGraphic back;
    back.LoadFromStream(s);
    EXPECT_EQ(RgbOf(back).Pixels, RgbOf(g).Pixels);
    s.SetPosition(0);
    EXPECT_FALSE(g.IsValidFormat(s));
}

// A stream that fails while libtiff reads: the failure comes back as ETiffError.
class FailingStream : public TMemoryStream {
public:
    // The header at the start can still be read, and reads that begin beyond byte 8 throw. The
    // failure so happens inside a libtiff call. The test accepts only an ETiffError for it, not
    // the EReadError thrown here.
    int64_t Read(void* buffer, int64_t count) override {
        if (GetPosition() > 8) throw EReadError("disk gone");
        return TMemoryStream::Read(buffer, count);
    }
};

// Oracle: libtiff's refusal of broken files; no crash, the handle closed (LSan).
TEST_F(TiffPictures, BrokenFiles) {
    TTiffGraphic good;
    Fill(good, F::ifTrueColor, 30, 20);
    // Without compression the pixels alone take 30 x 20 x 3 = 1800 bytes, so half of the file is
    // certainly too short for the picture it describes.
    good.SetCompression(C::tcNone);
    TMemoryStream file;
    good.SaveToStream(file);
    const std::vector<uint8_t> bytes(file.Memory(), file.Memory() + file.Size());

    // Four pixel bytes whatever the size and depth say, so the rows below vary the header alone.
    auto gray = [](uint32_t w, uint32_t h, uint16_t bits) { return TiffBuilder::Gray(w, h, bits, {1, 2, 3, 4}).Build(); };
    TiffBuilder shortMap = TiffBuilder::Gray(2, 2, 4, {1, 2});
    // A 4-bit palette needs 3 x 16 = 48 values; this map has 6.
    shortMap.Short(262, {3}).Short(320, {1, 2, 3, 4, 5, 6});
    TiffBuilder farStrip = TiffBuilder::Gray(2, 2, 8, {1, 2, 3, 4});
    // Replaces the offset 8 that Gray wrote by one far behind the end of the data.
    farStrip.Long(273, 10000);
    TiffBuilder noBits = TiffBuilder::Gray(2, 2, 8, {1, 2, 3, 4});
    std::erase_if(noBits.Entries, [](const TiffBuilder::Entry& e) { return e.Tag == 258; });
    // PackBits: libtiff does not take the strip's 4 bytes for an uncompressed strip cut short.
    TiffBuilder huge = TiffBuilder::Gray(100000, 100000, 8, {1, 2, 3, 4});
    huge.Short(259, {32773});
    // bits times samples past a 32-bit integer
    TiffBuilder wideSamples = TiffBuilder::Gray(9, 5, 2297, {1, 2, 3, 4});
    wideSamples.Short(277, {8005});
    // Bytes 4 to 7 of the header hold the directory's offset, lowest byte first: A0 86 01 00 is
    // 0x186A0.
    std::vector<uint8_t> farIfd = gray(2, 2, 8);
    farIfd[4] = 0xA0, farIfd[5] = 0x86, farIfd[6] = 0x01;  // 100000

    // Image is the page to load, from 1. The value 0 marks the row whose bytes are built in the
    // loop. An empty Prefix accepts any message, as long as something is thrown.
    struct Row {
        const char* Name;
        std::vector<uint8_t> Bytes;
        int Image;
        const char* Prefix;  // of the message
    } rows[] = {
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2), 1, "ETiffError "},
        {"not a TIFF", std::vector<uint8_t>(bytes.begin() + 1, bytes.end()), 1, "ETiffError "},
        {"empty", {}, 1, "ETiffError "},
        {"directory past the end", farIfd, 1, "ETiffError "},
        {"directory loop", gray(2, 2, 8), 0, "ETiffError "},
        {"0 x 0", gray(0, 0, 8), 1, ""},
        {"100000 x 100000", huge.Build(), 1, "Out of resources"},
        {"bits 0", gray(2, 2, 0), 1, "ETiffError "},
        {"bits 3", gray(2, 2, 3), 1, "ETiffError "},
        {"bits 32", gray(2, 2, 32), 1, "ETiffError "},
        {"2297 bits, 8005 samples", wideSamples.Build(), 1, "ETiffError "},
        {"no bits per sample", noBits.Build(), 1, "ETiffError Bits per sample not specified"},
        {"short colour map", shortMap.Build(), 1, "ETiffError "},
        {"strip past the end", farStrip.Build(), 1, "ETiffError "},
    };
    // Not const, because the loop row gets its bytes and page number here.
    for (Row& r : rows) {
        SCOPED_TRACE(r.Name);
        if (r.Image == 0) {
            // The directory's next offset points back at itself.
            TiffBuilder b = TiffBuilder::Gray(2, 2, 8, {1, 2, 3, 4});
            // Page 1 of this file is sound and would load. Asking for page 2 makes the reader
            // follow the chain back to the same directory.
            r.Bytes = b.Build(-1);
            r.Image = 2;
        }
        TMemoryStream s = StreamOf(r.Bytes);
        TTiffGraphic g;
        // Catches the general Exception, since not every message here starts with ETiffError: the
        // huge picture is refused for lack of resources.
        const std::string error = ErrorOf<Exception>([&] { g.LoadImageFromStream(s, r.Image); });
        EXPECT_NE(error, "(no exception)");
        // rfind from position 0 can match at the very start only, so this tests how the message
        // begins. An empty prefix matches anything, which is why the line above rules out "(no
        // exception)".
        EXPECT_EQ(error.rfind(r.Prefix, 0), 0u) << error;
        EXPECT_TRUE(g.GetEmpty());
    }

    FailingStream failing;
    failing.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    failing.SetPosition(0);
    TTiffGraphic g;
    EXPECT_EQ(ErrorOf<ETiffError>([&] { g.LoadFromStream(failing); }).rfind("ETiffError ", 0), 0u);
    TMemoryStream empty;
    EXPECT_EQ(ErrorOf<ENorvessaError>([&] { g.SaveToStream(empty); }), "Graphic is empty");
}

// libtiff's warnings that change what is read fail the read with libtiff's text; the
// harmless ones leave the picture as the file has it. Oracle: the warnings tiffinfo -D
// shows of each file, and tifftopnm's pixels of the files that read.
TEST_F(TiffPictures, WarningsThatChangeWhatIsReadFailTheRead) {
    MakeSources();
    std::vector<uint16_t> map(3 * 256);
    // Multiples of 257, so taking the high byte and pamdepth's scaling give the same colour. The
    // remainder is taken before the multiplication, which keeps the largest value at 255 x 257 =
    // 65535: entry 4 is 340 - 256 = 84, times 257.
    for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t(i * 85 % 256 * 257);
    const std::vector<uint8_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // Builds a new sound file on each call, so every damaged variant has one fault only.
    auto palette = [&] {
        TiffBuilder b = TiffBuilder::Gray(4, 4, 8, indices);
        b.Short(262, {3}).Short(320, map);
        return b;
    };
    TiffBuilder shortMap = palette();
    shortMap.Short(320, {1, 2, 3, 4, 5, 6});
    TiffBuilder shortStrip = palette();
    // Tells of 8 bytes where a 4 x 4 picture of 8 bits needs 16.
    shortStrip.Long(279, 8);
    TiffBuilder unknownTag = palette();
    unknownTag.Put({50000, 2, 6, TiffBuilder::Bytes("maker", 6)});
    TiffBuilder unterminated = palette();
    // Eight letters and a count of 8, so no room is left for the closing zero byte. The private
    // tag above counts its zero byte: "maker" takes 6.
    unterminated.Put({269, 2, 8, TiffBuilder::Bytes("document", 8)});
    // A fax page and a PackBits strip whose codes were damaged.
    auto damaged = [&](const std::string& command, size_t from, size_t to, uint8_t code) {
        Run(command + " > damaged.tif");
        std::vector<uint8_t> bytes = ReadFile(Path("damaged.tif"));
        // With code 0 every byte of the range is changed by an exclusive or; otherwise every third
        // byte is replaced by the code. Both ranges start behind the 8 bytes of the header, which
        // stays valid. In PackBits 0x81 asks for 128 copies of the next byte, more than the 37 x 3
        // = 111 bytes of a row.
        for (size_t i = from; i < to && i < bytes.size(); i += code ? 3 : 1) bytes[i] = code ? code : bytes[i] ^ 0x5A;
        return bytes;
    };
    struct Row {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Fails;
    } rows[] = {
        {"colour map cut short", shortMap.Build(), true},
        {"strip cut short", shortStrip.Build(), true},
        {"fax page that does not decode", damaged(Pnmtotiff + " -g4 bw.pbm", 20, 40, 0), true},
        {"PackBits strip that does not decode", damaged(Pnmtotiff + " -packbits rgb.ppm", 8, 60, 0x81), true},
        {"unknown private tag", unknownTag.Build(), false},
        {"text tag without its end", unterminated.Build(), false},
        {"whole", palette().Build(), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const std::string file = Path("warned.tif");
        WriteFile(file, r.Bytes);
        // tiffinfo's "Module: Warning, text." is our "ETiffError Module: text".
        std::string first = RunCommand(Tiffinfo + " -D " + Quote(file) + " 2>&1 >/dev/null | head -1").Output;
        // Cuts the 11 characters of ": Warning, " down to ": ", and then the newline and full stop
        // at the end go. Only the first line was kept, since the read is expected to fail with the
        // first warning.
        const size_t warning = first.find(": Warning, ");
        if (warning != std::string::npos) first.replace(warning, 11, ": ");
        while (!first.empty() && (first.back() == '\n' || first.back() == '.')) first.pop_back();
        // Also true of the two harmless files: libtiff does warn of them, so their successful load
        // shows that the warning was passed over, not that it was missing. Name is made a
        // std::string for a comparison of text and not of pointers.
        EXPECT_EQ(first.empty(), r.Name == std::string("whole")) << "tiffinfo warns of every damaged file";
        TTiffGraphic g;
        const std::string error = ErrorOf<ETiffError>([&] { g.LoadFromFile(file); });
        if (r.Fails) {
            EXPECT_EQ(error, "ETiffError " + first);
            EXPECT_TRUE(g.GetEmpty());
            continue;
        }
        EXPECT_EQ(error, "(no exception)");
        EXPECT_EQ(RgbOf(g).Pixels, Peer(file).Pixels);
    }
}

// Reading reports 0 to 100 percent, each once, in order; the RGBA reader's marks too.
TEST_F(TiffPictures, ReportsProgress) {
    TTiffGraphic g;
    Fill(g, F::ifTrueColor, 40, 30);
    g.SetCompression(C::tcJpeg);
    TMemoryStream s;
    g.SaveToStream(s);
    std::vector<int> percents;
    TTiffGraphic back;
    // Has to be in place before the load, as the reports come while it runs.
    back.OnProgress = [&](TObject*, int percent) { percents.push_back(percent); };
    s.SetPosition(0);
    back.LoadFromStream(s);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // These steps have to be among the reports for this JPEG picture; other values may lie between
    // them.
    for (int mark : {5, 10, 80, 90}) EXPECT_NE(std::find(percents.begin(), percents.end(), mark), percents.end()) << mark;
}

// The registry makes a TIFF picture from either extension, before the JPEG ones.
TEST_F(TiffPictures, Registry) {
    RegisterPictureFormats();
    const TGraphicFormat* tif = FindGraphicFormat("tif");
    // Found in spite of the leading dot and the capitals, so the lookup ignores both.
    const TGraphicFormat* tiff = FindGraphicFormat(".TIFF");
    ASSERT_NE(tif, nullptr);
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(tif->Description, "TIFF file");
    EXPECT_EQ(tiff->Create()->ClassName(), "TTiffGraphic");
    // Comparing addresses tells the order of registration, because the formats lie in one
    // sequence: tif, then tiff, then JPG.
    EXPECT_LT(tif, tiff);
    EXPECT_LT(tiff, FindGraphicFormat("JPG"));
}

} // namespace
} // namespace vistrel
