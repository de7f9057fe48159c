// The three JPEG bridges against DCMTK's and GDCM's decoders and encoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dicom/dataset/codecs/Dcmjpeg12.h"
#include "dicom/dataset/codecs/Dcmjpeg16.h"
#include "dicom/dataset/codecs/Dcmjpeg8.h"
#include "tests/dataset/codecs/CodecTestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Tests compare this text with the whole exception message. It stands for several causes at once,
// such as a missing FF D8, arithmetic coding or a 12-bit stream in the 8-bit build, so a match
// does not tell which of them occurred.
const char* const kLibraryFailure = "C RTL exit called(May be a jpeg decompress/compress error)";
const std::string kBaseline = "1.2.840.10008.1.2.4.50";

// Any build number other than 8 or 12 goes to the 16-bit decoder. Exceptions pass through, so
// callers that expect a failure catch EJpegCodecError themselves.
std::vector<uint8_t> DecodeWith(int build, const std::vector<uint8_t>& stored, const TCodecGeometry& g) {
    TMemoryStream stream;
    stream.WriteBuffer(stored.data(), int64_t(stored.size()));
    // The write moved the position past the last byte, and decoding has to begin at the first one.
    stream.SetPosition(0);
    switch (build) {
    case 8: return JpegDecode8(stream, g);
    case 12: return JpegDecode12(stream, g);
    default: return JpegDecode16(stream, g);
    }
}

// The photometric code pixel decoding passes: -1 for baseline RGB.
TCodecGeometry AsPassed(const OracleCase& c) {
    // This is a copy, so the loaded case keeps its own code. RGB in another transfer syntax,
    // lossless for instance, stays at 2.
    TCodecGeometry g = c.Geometry;
    if (c.TransferSyntax == kBaseline && g.Photometric == 2)
        g.Photometric = -1;
    return g;
}

struct FileCase {
    const char* Name;
    // Any text that is not empty, "gen" in the table, selects a file of that name in the test's
    // temporary folder.
    const char* Path;  // empty: a pydicom test file of that name
    int Build;         // the build the stream's precision routes to
    // Shown in the failure trace only; no check depends on it.
    const char* Note;
};

// Oracle: dcmdjpeg's pixels (colour by the bridge's rule: +ca where it says
// YCbCr, +cn where it takes the components as RGB); for the files made here
// the same, from dcmcjpeg's and gdcmconv's streams.
TEST(JpegDecode, EveryJpegFileMatchesDcmdjpeg) {
    const FileCase cases[] = {
        {"JPEG-lossy", "", 12, "12-bit extended"},
        {"JPGExtended", "", 12, "12-bit extended"},
        {"SC_jpeg_no_color_transform", "", 8, "no JFIF/Adobe: components as RGB"},
        {"SC_jpeg_no_color_transform_2", "", 8, "no JFIF/Adobe: components as RGB"},
        {"SC_rgb_dcmtk_+eb+cr", "", 8, "RGB stored as RGB"},
        {"SC_rgb_dcmtk_+eb+cy+n1", "", 8, "YBR_FULL"},
        {"SC_rgb_dcmtk_+eb+cy+n2", "", 8, "YBR_FULL"},
        {"SC_rgb_dcmtk_+eb+cy+np", "", 8, "YBR_FULL_422"},
        {"SC_rgb_dcmtk_+eb+cy+s2", "", 8, "YBR_FULL_422"},
        {"SC_rgb_dcmtk_+eb+cy+s4", "", 8, "YBR_FULL"},
        {"SC_rgb_jpeg", "", 8, "data set in the wrong VR encoding"},
        {"SC_rgb_jpeg_app14_dcmd", "", 8, "Adobe marker"},
        {"SC_rgb_jpeg_dcmtk", "", 8, "YBR_FULL"},
        {"SC_rgb_jpeg_gdcm", "", 8, "8-bit lossless RGB"},
        // Expected wrong colours: YCbCr components without JFIF or Adobe
        // marker under code -1 are taken as RGB, as the decoder's rule says.
        {"SC_rgb_jpeg_lossy_gdcm", "", 8, "wrong colours by the rule"},
        {"SC_rgb_small_odd_jpeg", "", 8, "3x3 YBR_FULL"},
        {"dcmtk_e1_u16", "gen", 16, "dcmcjpeg +e1, full 16-bit range"},
        {"dcmtk_e1_ct", "gen", 16, "dcmcjpeg +e1, signed"},
        {"gdcm_jpeg_u16", "gen", 16, "gdcmconv --jpeg"},
        {"gdcm_jpeg_ct", "gen", 16, "gdcmconv --jpeg, signed"},
        {"dcmtk_e1_u12", "gen", 16, "dcmcjpeg +e1: a 16-bit stream though Bits Stored is 12"},
        {"dcmtk_ee_u12", "gen", 12, "dcmcjpeg +ee, 12-bit lossy"},
    };
    TempFolder dir;
    // This has to come before PrepareCases, because the "gen" files it makes are among the inputs
    // listed there.
    ASSERT_TRUE(RunOracle("make " + dir.Path()));
    std::vector<std::pair<std::string, std::string>> files;
    // JPEG-lossy becomes the pydicom folder plus "JPEG-lossy.dcm", and dcmtk_e1_ct becomes
    // "dcmtk_e1_ct.dcm" in the temporary folder. The pydicom folder string is joined without a
    // separator, so it must end with one.
    for (const FileCase& c : cases)
        files.emplace_back(c.Name, std::string(c.Path).empty() ? PydicomTestFiles() + c.Name + ".dcm"
                                                              : dir / (std::string(c.Name) + ".dcm"));
    // All files are prepared in one run, and LoadCase then finds each by its name, so names in the
    // table must be unique.
    ASSERT_TRUE(PrepareCases(dir, files));
    for (const FileCase& fc : cases) {
        SCOPED_TRACE(std::string(fc.Name) + " (" + fc.Note + ")");
        OracleCase c = LoadCase(dir, fc.Name);
        // An ASSERT inside the loop leaves the whole test, so the files after a failing one are
        // not looked at.
        ASSERT_TRUE(c.HasOracle);
        const TCodecGeometry g = AsPassed(c);
        const size_t frameSize = g.FrameSize();
        // The oracle holds the frames one after another. With the total checked here, the slice
        // taken for each frame below stays inside it.
        ASSERT_EQ(c.Oracle.size(), frameSize * size_t(c.Frames));
        for (int f = 0; f < c.Frames; ++f) {
            // Declared outside the try block, so it is still empty after a failed decode.
            // ADD_FAILURE does not return, and the comparison and the remaining frames still run.
            std::vector<uint8_t> ours;
            try {
                ours = DecodeWith(fc.Build, c.Stored[size_t(f)], g);
            } catch (const EJpegCodecError& e) {
                ADD_FAILURE() << e.Message;
            }
            // The comparison fills this through the pointer before the failure message is put
            // together, so the message prints the position found.
            size_t first = 0;
            EXPECT_EQ(CountDifferences(ours, c.OracleFrame(f, frameSize), &first), 0u)
                << "frame " << f << ", first difference at byte " << first;
        }
    }
}

// A JFIF stream (libjpeg-turbo's cjpeg) wrapped as baseline RGB: code -1 and
// the JFIF marker mean YCbCr, code 2 means the components as they are.
// Oracle: dcmdjpeg +ca (converted) and +cn (as stored).
TEST(JpegDecode, JfifColourRuleFollowsPhotometricCode) {
    TempFolder dir;
    TCodecGeometry g;
    g.Rows = 40;
    g.Columns = 48;
    g.SamplesPerPixel = 3;
    std::vector<uint8_t> rgb = TestPixels(g, 8);
    // A PPM header gives the width before the height, hence 48 40 for 40 rows of 48 columns. The
    // maximum of 255 means one byte per sample, and the raw samples start right after the newline.
    std::string ppm = "P6\n48 40\n255\n";
    ppm.append(rgb.begin(), rgb.end());
    WriteText(dir / "in.ppm", ppm);
    ASSERT_EQ(RunCommand("cjpeg -quality 90 " + (dir / "in.ppm") + " > " + (dir / "jfif.jpg")).ExitCode, 0);
    std::vector<uint8_t> jfif = ReadFile(dir / "jfif.jpg");
    // Guards the next line, which reads the stream up to offset 10.
    ASSERT_GT(jfif.size(), 20u);
    // FF D8 takes two bytes, the APP0 marker two and its length two, so the identifier starts at
    // offset 6. Without it the stream would not exercise the JFIF rule.
    ASSERT_EQ(std::string(jfif.begin() + 6, jfif.begin() + 10), "JFIF");
    ASSERT_TRUE(RunPeers(dir, {{dir / "ca.bin", "dcmdjpeg+ca", kBaseline, g, "RGB", dir / "jfif.jpg"},
                               {dir / "cn.bin", "dcmdjpeg", kBaseline, g, "RGB", dir / "jfif.jpg"}}));
    // Code 6 is expected to convert just as -1 does; among these rows only code 2 leaves the
    // components alone.
    const struct {
        int Code;
        const char* Oracle;
    } rows[] = {{-1, "ca.bin"}, {2, "cn.bin"}, {6, "ca.bin"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Code);
        g.Photometric = r.Code;
        // The bytes must be equal with no tolerance, so both the inverse transform and the colour
        // conversion have to round as DCMTK's do.
        EXPECT_EQ(DecodeWith(8, jfif, g), ReadFile(dir / r.Oracle));
    }
}

// Oracle: dcmdjpeg (+cn) and gdcmconv --raw decode our streams; lossless ones
// to the source pixels (as our decoder does), lossy ones to what our own
// decoder gives.
TEST(JpegEncode, PeersDecodeOurStreams) {
    struct Case {
        const char* Name;
        int Encoder;  // 8, 12 or 16
        // The rows use 0 for baseline, 1 for extended and 2 for lossless. The 16-bit encoder takes
        // neither a kind nor a quality.
        int Kind;
        // The lossless rows of the 8-bit and 12-bit encoders use 5, 100 and 1 on purpose unlike
        // each other: the source must come back whatever the quality is.
        int Quality;
        int Spp;
        int BitsAllocated;
        int BitsStored;
        int PixelRepresentation;
        // Goes to the peers as text, while Code below is what our own encoder and decoder see. The
        // two have to describe the same colour model.
        const char* Photometric;
        int Code;
        const char* TransferSyntax;
        // Chooses the reference: the source pixels when true, our own decoder's output when false.
        bool Lossless;
    };
    const Case cases[] = {
        {"grey8_lossless", 8, 2, 5, 1, 8, 8, 0, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.70", true},
        {"rgb8_lossless", 8, 2, 100, 3, 8, 8, 0, "RGB", 2, "1.2.840.10008.1.2.4.70", true},
        {"grey8_baseline", 8, 0, 90, 1, 8, 8, 0, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.50", false},
        {"rgb8_baseline", 8, 0, 90, 3, 8, 8, 0, "RGB", 2, "1.2.840.10008.1.2.4.50", false},
        {"grey8_extended", 8, 1, 75, 1, 8, 8, 0, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.51", false},
        {"grey12_lossless", 12, 2, 1, 1, 16, 12, 0, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.70", true},
        {"grey12_extended", 12, 1, 90, 1, 16, 12, 0, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.51", false},
        {"grey16_lossless", 16, 2, 100, 1, 16, 16, 0, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.70", true},
        {"ct16_signed_lossless", 16, 2, 100, 1, 16, 16, 1, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.70", true},
        {"ct12_signed_lossless", 16, 2, 100, 1, 16, 12, 1, "MONOCHROME2", 1, "1.2.840.10008.1.2.4.70", true},
    };
    TempFolder dir;
    std::vector<PeerJob> jobs;
    std::vector<std::vector<uint8_t>> sources;
    std::vector<TCodecGeometry> geometries;
    // The first loop encodes every case and queues two jobs for it, the peers then run once over
    // all the jobs, and the last loop compares. Sources and geometries get one entry per round,
    // which keeps their indexes in step with the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCodecGeometry g;
        // Neither side is a multiple of 8: 37 is 4 x 8 + 5 and 53 is 6 x 8 + 5. The lossy streams
        // therefore have partly filled blocks at the right and bottom edges.
        g.Rows = 37;
        g.Columns = 53;
        g.SamplesPerPixel = c.Spp;
        g.BitsAllocated = c.BitsAllocated;
        g.BitsStored = c.BitsStored;
        g.PixelRepresentation = c.PixelRepresentation;
        g.Photometric = c.Code;
        sources.push_back(TestPixels(g, c.BitsStored, c.PixelRepresentation == 1));
        TMemoryStream out;
        if (c.Encoder == 8)
            JpegEncode8(out, sources.back(), g, c.Kind, c.Quality);
        else if (c.Encoder == 12)
            JpegEncode12(out, sources.back(), g, c.Kind, c.Quality);
        else
            JpegEncode16(out, sources.back(), g);
        // DICOM requires encapsulated fragments of even length, so the encoder itself must pad an
        // odd stream.
        EXPECT_EQ(out.Size() % 2, 0);
        out.SaveToFile(dir / (std::string(c.Name) + ".jpg"));
        geometries.push_back(g);
        for (const char* tool : {"dcmdjpeg", "gdcmconv"})
            jobs.push_back({dir / (std::string(c.Name) + "." + tool), tool, c.TransferSyntax, g,
                            c.Photometric, dir / (std::string(c.Name) + ".jpg")});
    }
    ASSERT_TRUE(RunPeers(dir, jobs));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name);
        // Starts as the source and is replaced for lossy cases, where the pixels cannot be
        // expected to come back unchanged.
        std::vector<uint8_t> expected = sources[i];
        if (c.Lossless) {
            // Our own decoder of the same build gives the source back too.
            EXPECT_EQ(DecodeWith(c.Encoder, ReadFile(dir / (std::string(c.Name) + ".jpg")), geometries[i]),
                      expected);
        } else {
            TMemoryStream in;
            in.LoadFromFile(dir / (std::string(c.Name) + ".jpg"));
            // Anything but 8 is decoded by the 12-bit build, which suits the table because its
            // 16-bit rows are all lossless. A lossy 16-bit row would need another branch.
            expected = c.Encoder == 8 ? JpegDecode8(in, geometries[i]) : JpegDecode12(in, geometries[i]);
        }
        for (const char* tool : {"dcmdjpeg", "gdcmconv"}) {
            // GDCM's lossy decoder is not IJG's: only lossless streams there.
            if (!c.Lossless && std::string(tool) == "gdcmconv")
                continue;
            SCOPED_TRACE(tool);
            // The file name must be built exactly as it was when the job was queued.
            EXPECT_EQ(CountDifferences(ReadFile(dir / (std::string(c.Name) + "." + tool)), expected), 0u);
        }
    }
}

// Bits Stored equals Bits Allocated here. A test that needs 12 bits in 16 sets BitsStored
// afterwards.
TCodecGeometry Grey(int rows, int columns, int bitsAllocated) {
    TCodecGeometry g;
    g.Rows = rows;
    g.Columns = columns;
    g.BitsAllocated = bitsAllocated;
    g.BitsStored = bitsAllocated;
    return g;
}

// The quality is fixed at 90, and the kind has no effect when the 16-bit encoder is chosen.
std::vector<uint8_t> Encoded(int encoder, const TCodecGeometry& g, int kind) {
    TMemoryStream out;
    std::vector<uint8_t> pixels = TestPixels(g, g.BitsStored);
    if (encoder == 8)
        JpegEncode8(out, pixels, g, kind, 90);
    else if (encoder == 12)
        JpegEncode12(out, pixels, g, kind, 90);
    else
        JpegEncode16(out, pixels, g);
    return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

// Turns every outcome into text so that one table column can hold them all: "nil" for an empty
// result, "decoded" for any other, or the codec's message. Exceptions of another type escape and
// fail the test.
std::string DecodeError(int build, const std::vector<uint8_t>& stored, const TCodecGeometry& g) {
    try {
        std::vector<uint8_t> out = DecodeWith(build, stored, g);
        return out.empty() ? "nil" : "decoded";
    } catch (const EJpegCodecError& e) {
        return e.Message;
    }
}

// Oracle: the texts the bridges specify; "nil" is the 16-bit build's empty
// result for an unreadable header.
TEST(JpegDecode, BadStreamsFailCleanly) {
    const TCodecGeometry g8 = Grey(30, 40, 8);
    const TCodecGeometry g16 = Grey(30, 40, 16);
    const std::vector<uint8_t> lossless8 = Encoded(8, g8, 2);
    const std::vector<uint8_t> lossless16 = Encoded(16, g16, 2);
    TCodecGeometry g12 = g16;
    // Set before encoding so that TestPixels is asked for 12-bit values; the 12-bit encoder
    // refuses samples above 4095.
    g12.BitsStored = 12;
    const std::vector<uint8_t> lossy12 = Encoded(12, g12, 1);
    // Drops the two bytes FF D8 and keeps everything else.
    std::vector<uint8_t> noSoi(lossless8.begin() + 2, lossless8.end());
    std::vector<uint8_t> header16(lossless16.begin(), lossless16.begin() + 20);
    TempFolder dir;
    TCodecGeometry rgb = g8;
    rgb.SamplesPerPixel = 3;
    std::string ppm = "P6\n40 30\n255\n";
    std::vector<uint8_t> pixels = TestPixels(rgb, 8);
    ppm.append(pixels.begin(), pixels.end());
    WriteText(dir / "in.ppm", ppm);
    // Apart from its entropy coding this is an ordinary 8-bit colour stream, and it is decoded
    // with a matching geometry, so a refusal points to the coding.
    ASSERT_EQ(RunCommand("cjpeg -arithmetic " + (dir / "in.ppm") + " > " + (dir / "arith.jpg")).ExitCode, 0);
    const std::vector<uint8_t> arithmetic = ReadFile(dir / "arith.jpg");
    TCodecGeometry taller = g8;
    taller.Rows = 31;
    TCodecGeometry narrower16 = g16;
    // The image is now one column wider than the 40-column stream.
    narrower16.Columns = 41;

    // The same damage ends differently by build: an empty stream raises the library failure in the
    // 8-bit build but gives an empty result in the 16-bit one. Bits Allocated may be larger than
    // the stream's precision, since 8-bit samples widen into 16, but not smaller, as the 12-bit
    // stream with 8 bits allocated shows. A truncated body still counts as decoded.
    const struct {
        const char* What;
        int Build;
        std::vector<uint8_t> Stream;
        TCodecGeometry Geometry;
        std::string Expected;
    } rows[] = {
        {"empty stream", 8, {}, g8, kLibraryFailure},
        {"empty stream, 16-bit", 16, {}, g16, "nil"},
        {"no FF D8", 8, noSoi, g8, kLibraryFailure},
        {"no FF D8, 16-bit", 16, std::vector<uint8_t>(lossless16.begin() + 2, lossless16.end()), g16, "nil"},
        {"16-bit header cut short", 16, header16, g16, "nil"},
        {"arithmetic coding", 8, arithmetic, rgb, kLibraryFailure},
        {"Rows 31 for a 30-row stream", 8, lossless8, taller, "JPEG stream of 40x30, 1 components, 8 bits does not fit the image of 40x31, 1 samples for the 8-bit decoder"},
        {"Columns 41 for a 40-column 16-bit stream", 16, lossless16, narrower16, "JPEG stream of 40x30, 1 components, 16 bits does not fit the image of 41x30, 1 samples for the 16-bit decoder"},
        {"16-bit stream into the 12-bit build", 12, lossless16, g16, "JPEG stream of 40x30, 1 components, 16 bits does not fit the image of 40x30, 1 samples for the 12-bit decoder"},
        {"12-bit stream into the 8-bit build", 8, lossy12, g8, kLibraryFailure},
        {"Bits Allocated 16 for the 8-bit build: widened", 8, lossless8, g16, "decoded"},
        {"Bits Allocated 8 for the 12-bit build", 12, lossy12, g8, "Bits Allocated 8 with 40x30, 1 samples cannot be decoded by the 12-bit JPEG decoder"},
        {"truncated after 60%", 8, std::vector<uint8_t>(lossless8.begin(), lossless8.begin() + ptrdiff_t(lossless8.size() * 6 / 10)), g8, "decoded"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        // Whole messages are compared, so rewording one in a bridge, even in its punctuation,
        // fails a row here.
        EXPECT_EQ(DecodeError(r.Build, r.Stream, r.Geometry), r.Expected);
    }
}

TEST(JpegDecode, TruncatedStreamKeepsTheRowsItHas) {
    const TCodecGeometry g = Grey(30, 40, 8);
    const std::vector<uint8_t> source = TestPixels(g, 8);
    TMemoryStream out;
    // Kind 2 is lossless, which is what allows decoded rows to be compared with the source
    // directly.
    JpegEncode8(out, source, g, 2, 100);
    std::vector<uint8_t> cut(out.Memory(), out.Memory() + out.Size() / 2);
    std::vector<uint8_t> decoded = DecodeWith(8, cut, g);
    // This must stop the test on a mismatch, because the std::equal call below has no end for the
    // decoded side and would read past a short result.
    ASSERT_EQ(decoded.size(), source.size());
    // The first rows come from the data that is there.
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 40 * 5, decoded.begin()));
}

TEST(JpegDecode, CorruptEntropyDataStillGivesAFrame) {
    const TCodecGeometry g = Grey(64, 64, 16);
    std::vector<uint8_t> stream = Encoded(16, g, 2);
    // The start at one third leaves the headers readable, and the last two bytes stay as they are.
    // XOR with 0x5A changes every byte it meets and can also make or destroy a marker prefix: A5
    // becomes FF and FF becomes A5.
    for (size_t i = stream.size() / 3; i < stream.size() - 2; i += 7)
        stream[i] ^= 0x5A;
    std::string outcome;
    try {
        outcome = DecodeWith(16, stream, g).size() == g.FrameSize() ? "frame" : "other";
    } catch (const EJpegCodecError& e) {
        outcome = e.Message;
    }
    // Damaged data may decode to a full-size frame or raise the library failure. A frame of
    // another size or a different message fails; the pixels themselves are not compared.
    EXPECT_TRUE(outcome == "frame" || outcome == kLibraryFailure) << outcome;
}

// Oracle: the stream as it was before the failing call.
TEST(JpegEncode, FailuresAppendNothing) {
    TMemoryStream out;
    // With three bytes already present, a stream emptied by a failing call is told apart from one
    // left alone. Only the size is checked afterwards.
    const uint8_t prefix[] = {1, 2, 3};
    out.WriteBuffer(prefix, 3);
    TCodecGeometry grey = Grey(8, 8, 8);
    grey.Photometric = 5;  // YCbCr for one component: refused by libjpeg
    std::vector<uint8_t> pixels(64, 7);
    EXPECT_THROW(JpegEncode8(out, pixels, grey, 0, 90), EJpegCodecError);
    EXPECT_EQ(out.Size(), 3);

    TCodecGeometry wide = Grey(8, 8, 16);
    // 128 bytes are the 64 two-byte samples of an 8 x 8 image.
    std::vector<uint8_t> words(128, 0);
    // Bytes 10 and 11 are sample 5, low byte first: 0x1388 is 5000. This one value is enough to
    // have the whole frame refused.
    words[10] = 0x88;
    words[11] = 0x13;  // 5000
    try {
        JpegEncode12(out, words, wide, 2, 100);
        ADD_FAILURE() << "5000 accepted by the 12-bit encoder";
    } catch (const EJpegCodecError& e) {
        EXPECT_EQ(e.Message, "Sample values above 4095 cannot be encoded by the 12-bit JPEG encoder");
    }
    // 63 bytes are one short of the 8 x 8 frame.
    EXPECT_THROW(JpegEncode8(out, std::span<const uint8_t>(pixels).first(63), Grey(8, 8, 8), 0, 90),
                 EJpegCodecError);
    // Covers both the refused 12-bit frame and the short one, since neither may have added a byte.
    EXPECT_EQ(out.Size(), 3);
}

} // namespace
} // namespace vistrel
