// JFIF pictures: our files checked by djpeg and ImageMagick, files of cjpeg and
// ImageMagick read back and compared with djpeg's decoding, and broken input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "dicom/pictures/PictureFormats.h"
#include "dicom/pictures/PlmJpgGr.h"
#include "tests/pictures/PictureTestTools.h"

namespace vistrel {
namespace {

using namespace vistrel::test;
using F = TImageFormat;

// Absolute paths, so that the tools checked in SetUp are the ones that run, whatever the search
// path holds.
const std::string Djpeg = "/usr/bin/djpeg";
const std::string Cjpeg = "/usr/bin/cjpeg";
const std::string Convert = "/usr/bin/convert";
const std::string Identify = "/usr/bin/identify";

// The picture's pixels as a PNM image (R G B or gray).
PnmImage PixelsOf(const TDibGraphic& g) {
    // Just ifGray256 counts as one channel; other formats are read as three bytes a pixel, so the
    // picture must be 8-bit gray or true colour. For gray the index serves as the value, which
    // holds as long as the palette is the gray ramp.
    PnmImage image{g.GetWidth(), g.GetHeight(), g.ImageFormat() == F::ifGray256 ? 1 : 3, {}};
    for (int y = 0; y < g.GetHeight(); ++y) {
        const uint8_t* row = g.ScanLine(y);
        for (int x = 0; x < g.GetWidth(); ++x) {
            if (image.Channels == 1) {
                image.Pixels.push_back(row[x]);
            } else {
                // The rows store B G R and PNM wants R G B, so the bytes are taken from the last
                // to the first.
                image.Pixels.push_back(row[3 * x + 2]);
                image.Pixels.push_back(row[3 * x + 1]);
                image.Pixels.push_back(row[3 * x]);
            }
        }
    }
    return image;
}

// The reverse of PixelsOf: replaces the picture by the PNM image, one channel becoming 8-bit gray
// with the default ramp and otherwise true colour. The DPI goes to NewImage for both directions.
void PutPixels(TDibGraphic& g, const PnmImage& image, int dpi) {
    g.NewImage(image.Width, image.Height, image.Channels == 1 ? F::ifGray256 : F::ifTrueColor, nullptr, dpi, dpi);
    for (int y = 0; y < image.Height; ++y) {
        uint8_t* row = g.ScanLine(y);
        for (int x = 0; x < image.Width; ++x) {
            if (image.Channels == 1) {
                row[x] = image.At(x, y, 0);
            } else {
                row[3 * x] = image.At(x, y, 2);
                row[3 * x + 1] = image.At(x, y, 1);
                row[3 * x + 2] = image.At(x, y, 0);
            }
        }
    }
}

class JpegPictures : public ::testing::Test {
protected:
    // A missing tool fails the test instead of skipping it, and the fatal check here keeps the
    // test body from running without its reference.
    void SetUp() override {
        for (const std::string& tool : {Djpeg, Cjpeg, Convert, Identify})
            ASSERT_TRUE(HasTool(tool)) << tool << " is missing (libjpeg-turbo-progs, imagemagick)";
    }
    // djpeg's decoding of a file, the reference for every read.
    PnmImage DecodeWithDjpeg(const std::string& jpeg) {
        // The output name is the same in each call, so the pixels are read into memory before
        // returning. The exit code is checked with EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        const std::string out = temp / "djpeg.pnm";
        const CommandResult r = RunCommand(Djpeg + " -pnm -outfile " + out + " " + jpeg + " 2>&1");
        EXPECT_EQ(r.ExitCode, 0) << r.Output;
        return ReadPnm(out);
    }
    TempFolder temp;
};

// Our files as djpeg and identify -verbose see them; pixels against the source (PSNR).
TEST_F(JpegPictures, WrittenFilesReadByPeers) {
    // The row named defaults states the expected default settings; they are compared but not set
    // on the picture, so a changed default shows up here.
    struct Row {
        const char* Name;
        int Channels;
        int Quality;
        bool Progressive;
        bool Optimize;
        int Dpi;
        const char* Frame;       // djpeg: start-of-frame marker
        const char* Interlace;   // identify
        const char* Colorspace;  // identify
    } rows[] = {
        {"defaults", 3, 80, false, false, 96, "Start Of Frame 0xc0", "None", "sRGB"},
        {"progressive", 3, 90, true, false, 300, "Start Of Frame 0xc2", "JPEG", "sRGB"},
        {"optimized", 3, 75, false, true, 72, "Start Of Frame 0xc0", "None", "sRGB"},
        {"gray", 1, 80, false, false, 150, "Start Of Frame 0xc0", "None", "Gray"},
        {"gray progressive", 1, 95, true, true, 600, "Start Of Frame 0xc2", "JPEG", "Gray"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        // 97 x 61 is no multiple of 8 or 16 in either direction, so the last column and row of
        // blocks are partly filled and the padding of the edges is tested too.
        const PnmImage source = SmoothPicture(97, 61, r.Channels);
        TJpegGraphic g;
        PutPixels(g, source, r.Dpi);
        if (std::string(r.Name) != "defaults") {
            g.Quality = static_cast<uint8_t>(r.Quality);
            g.Progressive = r.Progressive;
            g.OptimizeCoding = r.Optimize;
        }
        const std::string file = temp / "ours.jpg";
        g.SaveToFile(file);

        // The tool writes its trace to the error output, which has to be joined to the normal
        // output for the searches below.
        const CommandResult dj =
            RunCommand(Djpeg + " -verbose -pnm -outfile " + (temp / "peer.pnm") + " " + file + " 2>&1");
        ASSERT_EQ(dj.ExitCode, 0) << dj.Output;
        EXPECT_NE(dj.Output.find(r.Frame), std::string::npos) << dj.Output;
        // The 1 after the density is the JFIF unit for dots per inch; with 0 the numbers would be
        // no more than an aspect ratio.
        const std::string density = "density " + std::to_string(r.Dpi) + "x" + std::to_string(r.Dpi) + "  1";
        EXPECT_NE(dj.Output.find("JFIF APP0 marker: version 1.01, " + density), std::string::npos) << dj.Output;
        EXPECT_EQ(dj.Output.find("Corrupt"), std::string::npos) << dj.Output;

        const CommandResult id = RunCommand(Identify + " -verbose " + file + " 2>&1");
        ASSERT_EQ(id.ExitCode, 0) << id.Output;
        // A JPEG file has no field for the quality. The tool estimates it from the quantization
        // tables, so this checks the tables written. The line end keeps 80 from matching a longer
        // number.
        EXPECT_NE(id.Output.find("Quality: " + std::to_string(r.Quality) + "\n"), std::string::npos) << id.Output;
        const std::string resolution = std::to_string(r.Dpi) + "x" + std::to_string(r.Dpi);
        EXPECT_NE(id.Output.find("Resolution: " + resolution + "\n"), std::string::npos) << id.Output;
        EXPECT_NE(id.Output.find("Units: PixelsPerInch"), std::string::npos);
        EXPECT_NE(id.Output.find(std::string("Interlace: ") + r.Interlace + "\n"), std::string::npos);
        EXPECT_NE(id.Output.find(std::string("Colorspace: ") + r.Colorspace + "\n"), std::string::npos);

        const PnmImage decoded = ReadPnm(temp / "peer.pnm");
        ASSERT_EQ(decoded.Width, source.Width);
        ASSERT_EQ(decoded.Height, source.Height);
        ASSERT_EQ(decoded.Channels, source.Channels);
        // The coding loses detail, so the source is compared by signal-to-noise ratio in decibels
        // and not byte by byte.
        EXPECT_GE(Psnr(decoded, source), 38.0);

        // Our reading of our file is djpeg's, pixel for pixel.
        TJpegGraphic back;
        back.LoadFromFile(file);
        // Here equality is exact: both sides decode the same file, so a difference would come from
        // our handling of rows, channel order or decoder settings.
        EXPECT_EQ(PixelsOf(back).Pixels, decoded.Pixels);
        EXPECT_EQ(back.GetXDpi(), r.Dpi);
    }
}

TEST_F(JpegPictures, OptimizedCodingIsSmaller) {
    TJpegGraphic g;
    PutPixels(g, SmoothPicture(97, 61, 3), 96);
    TMemoryStream plain, optimized;
    g.SaveToStream(plain);
    // Optimizing computes Huffman tables for this picture instead of using the standard ones. The
    // coefficients stay the same, so the size is what changes.
    g.OptimizeCoding = true;
    g.SaveToStream(optimized);
    EXPECT_LT(optimized.Size(), plain.Size());
}

TEST_F(JpegPictures, WritesOnlyGrayAndTrueColour) {
    for (F format : {F::ifColor256, F::ifColor16, F::ifBlackWhite, F::ifGray16, F::if16Bit}) {
        TJpegGraphic g;
        g.NewImage(4, 4, format, nullptr, 0, 0);
        TMemoryStream out;
        EXPECT_EQ(ErrorOf([&] { g.SaveToStream(out); }), "JPEG image must be gray scale or true color")
            << ImageFormatName(format);
        // The format has to be checked before the first byte goes out; otherwise a refused save
        // would leave the start of a file in the stream.
        EXPECT_EQ(out.Size(), 0);
    }
    TJpegGraphic empty;
    TMemoryStream out;
    EXPECT_THROW(empty.SaveToStream(out), EJpegError);
}

// Files of the peers, read and compared with djpeg's decoding of the same file.
TEST_F(JpegPictures, ReadsPeerFiles) {
    WritePnm(temp / "rgb.ppm", SmoothPicture(97, 61, 3));
    // IN and RGB in the commands are placeholders for the two file paths. The 28 pixels per
    // centimetre make 28 * 2.54 = 71.12, read as 71 dpi. A file with density unit 0 gives no real
    // resolution and ends at 96.
    struct Row {
        const char* Name;
        std::string Command;  // makes in.jpg
        F Format;
        int XDpi, YDpi;
    } rows[] = {
        {"cjpeg gray, density unit 0", Cjpeg + " -grayscale -outfile IN RGB", F::ifGray256, 96, 96},
        {"cjpeg progressive", Cjpeg + " -progressive -outfile IN RGB", F::ifTrueColor, 96, 96},
        {"ImageMagick 72 dpi", Convert + " RGB -units PixelsPerInch -density 72 IN", F::ifTrueColor, 72, 72},
        {"ImageMagick 28 per cm", Convert + " RGB -units PixelsPerCentimeter -density 28 IN", F::ifTrueColor, 71, 71},
        {"ImageMagick 4:2:0, 300 x 150 dpi",
         Convert + " RGB -sampling-factor 2x2 -units PixelsPerInch -density 300x150 IN", F::ifTrueColor, 300, 150},
        {"ImageMagick gray", Convert + " RGB -colorspace Gray -quality 70 IN", F::ifGray256, 96, 96},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const std::string in = temp / "in.jpg";
        std::string command = r.Command;
        // Replaces the first match alone, and case matters: the In of PixelsPerInch is left as it
        // is.
        command.replace(command.find("IN"), 2, in);
        command.replace(command.find("RGB"), 3, temp / "rgb.ppm");
        const CommandResult made = RunCommand(command + " 2>&1");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;

        TJpegGraphic g;
        TFileStream stream(in, TFileMode::fmOpenRead);
        EXPECT_TRUE(g.IsValidFormat(stream));
        // The check has to put the position back, because the load that follows starts wherever
        // the stream stands.
        EXPECT_EQ(stream.GetPosition(), 0);
        g.LoadFromStream(stream);
        EXPECT_EQ(g.ImageFormat(), r.Format);
        EXPECT_EQ(g.GetXDpi(), r.XDpi);
        EXPECT_EQ(g.GetYDpi(), r.YDpi);
        if (r.Format == F::ifGray256) {
            // A gray file brings no palette, so the reader must supply the ramp in which index 77
            // is gray 77.
            ASSERT_EQ(g.LogPalette().Entries.size(), 256u);
            EXPECT_EQ(g.LogPalette().Entries[77].Green, 77);
        }
        const PnmImage reference = DecodeWithDjpeg(in);
        ASSERT_EQ(reference.Width, 97);
        EXPECT_EQ(PixelsOf(g).Pixels, reference.Pixels);
    }
}

TEST_F(JpegPictures, RefusesCmyk) {
    const std::string in = temp / "cmyk.jpg";
    const CommandResult made = RunCommand(Convert + " -size 16x8 xc:red -colorspace CMYK " + in + " 2>&1");
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    TJpegGraphic g;
    // An image is put in first, so that the last check shows a refused file also clears the old
    // picture.
    g.NewImage(2, 2, F::ifTrueColor, nullptr, 0, 0);
    EXPECT_EQ(ErrorOf([&] { g.LoadFromFile(in); }), "Invalid number of samples, 4");
    EXPECT_TRUE(g.GetEmpty());
}

// An EXIF file (APP1 first) is no JFIF file but still decodes.
TEST_F(JpegPictures, SignatureCheck) {
    TJpegGraphic g;
    PutPixels(g, SmoothPicture(17, 9, 3), 96);
    TMemoryStream jfif;
    g.SaveToStream(jfif);
    const uint8_t* bytes = jfif.Memory();
    ASSERT_EQ(bytes[3], 0xE0);
    // Offset of the first byte after APP0: 2 for the start marker, 2 for the segment marker, then
    // the length, high byte first, which counts its own two bytes. A length of 16 gives 20.
    const size_t app0 = 2 + 2 + (size_t(bytes[4]) << 8 | bytes[5]);
    // A start marker and an APP1 segment with length 0x0010 = 16: two length bytes, six for the
    // Exif name and eight for an empty TIFF header.
    const uint8_t exifSegment[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0,
                                   'I',  'I',  42,   0,    8,    0,    0,   0};
    TMemoryStream exif;
    exif.WriteBuffer(exifSegment, sizeof exifSegment);
    // The rest of our file follows unchanged, so tables and scan are the same and just the leading
    // segment differs.
    exif.WriteBuffer(bytes + app0, jfif.Size() - int64_t(app0));

    // Twenty bytes, more than the five of the short stream, so this one is refused for its
    // content; the short one begins like a real JFIF file and is refused for its length.
    const uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
    TMemoryStream pngStream, shortStream;
    pngStream.WriteBuffer(png, sizeof png);
    shortStream.WriteBuffer(bytes, 5);
    struct Row {
        const char* Name;
        TMemoryStream* Stream;
        bool Valid;
    } rows[] = {{"JFIF", &jfif, true}, {"EXIF", &exif, false}, {"PNG", &pngStream, false}, {"5 bytes", &shortStream, false}};
    for (const Row& r : rows) {
        r.Stream->SetPosition(0);
        TJpegGraphic probe;
        EXPECT_EQ(probe.IsValidFormat(*r.Stream), r.Valid) << r.Name;
        // The position has to be restored after a refusal too, so that another format can be tried
        // on the same stream.
        EXPECT_EQ(r.Stream->GetPosition(), 0) << r.Name;
    }

    TJpegGraphic fromJfif, fromExif;
    jfif.SetPosition(0);
    exif.SetPosition(0);
    fromJfif.LoadFromStream(jfif);
    fromExif.LoadFromStream(exif);
    EXPECT_EQ(PixelsOf(fromExif).Pixels, PixelsOf(fromJfif).Pixels);
    EXPECT_EQ(fromExif.GetXDpi(), ScreenPixelsPerInch);  // no density without JFIF
}

// Cut and forged files: a clear error, an empty picture, no crash and no huge allocation.
TEST_F(JpegPictures, BrokenFiles) {
    TJpegGraphic g;
    PutPixels(g, SmoothPicture(97, 61, 3), 96);
    TMemoryStream baseline, progressive;
    g.SaveToStream(baseline);
    g.Progressive = true;
    g.SaveToStream(progressive);
    auto bytesOf = [](TMemoryStream& s) { return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size()); };
    const std::vector<uint8_t> base = bytesOf(baseline), prog = bytesOf(progressive);

    // The size fields of the start-of-frame segment.
    auto forged = [&](int width, int height) {
        // Works on a copy. After FF C0 come two length bytes and one for the precision, so the
        // height is at offsets 5 and 6 and the width at 7 and 8, high byte first: 65500 is FF DC.
        // The loop bound keeps the writes inside the vector.
        std::vector<uint8_t> b = base;
        for (size_t i = 2; i + 9 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                b[i + 5] = uint8_t(height >> 8);
                b[i + 6] = uint8_t(height);
                b[i + 7] = uint8_t(width >> 8);
                b[i + 8] = uint8_t(width);
                break;
            }
        return b;
    };
    // The caller must keep n within the size of b, as the end iterator is not checked.
    auto cut = [](const std::vector<uint8_t>& b, size_t n) { return std::vector<uint8_t>(b.begin(), b.begin() + ptrdiff_t(n)); };
    const std::string premature = "Premature end of JPEG file";
    // By itself libjpeg pads cut data and merely warns, but here a cut scan must be an error.
    // Without the last two bytes, the end marker, the pixel data is complete and reads. At two
    // bits a block 16376 blocks need 4094 bytes, more than the file has; 4000 x 1 has about a
    // quarter of that, passes the size check and fails while decoding.
    struct Row {
        const char* Name;
        std::vector<uint8_t> Bytes;
        std::string Error;  // empty: reads
    } rows[] = {
        {"empty", {}, premature},
        {"SOI only", cut(base, 2), premature},
        {"inside the tables", cut(base, 100), premature},
        {"half the scan", cut(base, base.size() / 2), premature},
        {"progressive, half", cut(prog, prog.size() / 2), premature},
        {"no end-of-image marker", cut(base, base.size() - 2), ""},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Not a JPEG file: starts with 0x47 0x49"},
        {"65500 x 65500 header", forged(65500, 65500), "Out of resources"},
        // at two bits a block at least, the file cannot hold 16376 blocks
        {"65500 x 1 header", forged(65500, 1),
         "The file's " + std::to_string(base.size()) + " bytes cannot hold a JPEG picture of 65500 x 1 pixels"},
        {"4000 x 1 header, short data", forged(4000, 1), "Corrupt JPEG data: premature end of data segment"},
        {"zero height", forged(97, 0), "Empty JPEG image (DNL not supported)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TMemoryStream stream;
        if (!r.Bytes.empty()) stream.WriteBuffer(r.Bytes.data(), int64_t(r.Bytes.size()));
        stream.SetPosition(0);
        TJpegGraphic picture;
        if (r.Error.empty()) {
            picture.LoadFromStream(stream);
            EXPECT_EQ(picture.GetWidth(), 97);
        } else {
            EXPECT_EQ(ErrorOf([&] { picture.LoadFromStream(stream); }), r.Error);
            // A failed load must not leave a picture with some rows filled, whatever stage it
            // reached.
            EXPECT_TRUE(picture.GetEmpty());
        }
    }
    // The forged size is refused as a resource error, the rest as JPEG errors.
    TMemoryStream huge;
    const std::vector<uint8_t> h = forged(65500, 65500);
    huge.WriteBuffer(h.data(), int64_t(h.size()));
    huge.SetPosition(0);
    TJpegGraphic picture;
    // The type of the error counts as well as its text, so that a caller can tell a lack of memory
    // from a damaged file.
    EXPECT_THROW(picture.LoadFromStream(huge), EOutOfResources);
}

// Stream failures inside libjpeg's callbacks come back as EJpegError with their text.
TEST_F(JpegPictures, StreamFailuresBecomeJpegErrors) {
    // A memory stream that breaks at a chosen position. Reads deliver the bytes before it and
    // throw on the next call, while a write that would cross it throws without storing a part.
    class TFailingStream : public TMemoryStream {
    public:
        int64_t FailAt = INT64_MAX;
        int64_t Read(void* buffer, int64_t count) override {
            if (GetPosition() >= FailAt) throw EReadError("disk gone");
            // Shortening the read makes the decoder work on the first part and meet the failure
            // midway, instead of in its first large block.
            return TMemoryStream::Read(buffer, std::min(count, FailAt - GetPosition()));
        }
        int64_t Write(const void* buffer, int64_t count) override {
            if (GetPosition() + count > FailAt) throw EWriteError("disk full");
            return TMemoryStream::Write(buffer, count);
        }
    };
    TJpegGraphic g;
    PutPixels(g, SmoothPicture(300, 200, 3), 96);
    TMemoryStream good;
    g.SaveToStream(good);

    // Fails at the very start, shortly after it and in the middle of the file, so the error arises
    // at different stages of decoding and encoding.
    for (int64_t failAt : {int64_t(0), int64_t(300), good.Size() / 2}) {
        TFailingStream in;
        in.WriteBuffer(good.Memory(), good.Size());
        in.SetPosition(0);
        // Set after the stream has been filled, because Write looks at the same limit.
        in.FailAt = failAt;
        TJpegGraphic picture;
        EXPECT_EQ(ErrorOf([&] { picture.LoadFromStream(in); }), "disk gone") << failAt;
        EXPECT_TRUE(picture.GetEmpty());

        TFailingStream out;
        out.FailAt = failAt;
        // The stream throws EWriteError, but EJpegError has to arrive, with the text kept. An
        // exception of another type passes this handler and fails the test.
        try {
            g.SaveToStream(out);
            ADD_FAILURE() << "no write error at " << failAt;
        } catch (const EJpegError& e) {
            EXPECT_STREQ(e.what(), "disk full");
        }
    }
}

TEST_F(JpegPictures, ProgressInPercent) {
    TJpegGraphic g;
    PutPixels(g, SmoothPicture(40, 30, 3), 96);
    std::vector<int> percents;
    g.OnProgress = [&](TObject* sender, int p) {
        EXPECT_EQ(sender, &g);
        percents.push_back(p);
    };
    TMemoryStream stream;
    g.SaveToStream(stream);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    // Saving may report a percent twice but must not go back; loading is held to the stricter rule
    // below.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // The handler stays attached, so the values of the save must go before the load is measured.
    percents.clear();
    stream.SetPosition(0);
    g.LoadFromStream(stream);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // In a sorted list equal values are neighbours, so finding no equal pair means that no percent
    // was reported twice.
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());  // each once
}

// The registry makes a JPEG picture from an extension.
TEST_F(JpegPictures, LoadsThroughTheRegistry) {
    // One channel and an unusual 200 dpi, so that format and resolution can have come from nowhere
    // but the file.
    TJpegGraphic g;
    PutPixels(g, SmoothPicture(20, 10, 1), 200);
    g.SaveToFile(temp / "x.jpeg");
    RegisterPictureFormats();
    const TGraphicFormat* format = FindGraphicFormat("jpeg");
    ASSERT_NE(format, nullptr);
    // The new picture belongs to the caller and is used through the base class, so LoadFromFile
    // has to reach the JPEG reader by virtual call.
    std::unique_ptr<TDibGraphic> picture = format->Create();
    picture->LoadFromFile(temp / "x.jpeg");
    EXPECT_EQ(picture->ImageFormat(), F::ifGray256);
    EXPECT_EQ(picture->GetXDpi(), 200);
}

} // namespace
} // namespace vistrel
