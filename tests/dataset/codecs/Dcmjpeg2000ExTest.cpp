// The JPEG 2000 bridge against GDCM's decoder and OpenJPEG's own tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"
#include "tests/dataset/codecs/CodecTestSupport.h"

namespace vistrel {
namespace {

using namespace vistrel::test;

// Checks the JPEG 2000 bridge in both directions. The decoding tests run pydicom's files and
// damaged or mismatched streams through Decode, which pairs the returned pixels with the messages
// reported, so a refusal shows as an empty frame plus a text. The encoding tests take generated
// pixels through Encode, then compare what our decoder and the outside tools give back byte for
// byte. External scripts and opj_compress supply part of the data, and they must have run before
// the files they leave in the temporary folder are read.
struct Decoded {
    std::vector<uint8_t> Pixels;
    std::vector<std::string> Messages;
};

// The callback appends to the local result by reference, so the messages stay in the order
// reported and the last one can be checked with back().
Decoded Decode(const std::vector<uint8_t>& data, const TCodecGeometry& g, int format = 0) {
    Decoded d;
    d.Pixels = Jpeg2000Decode(data, format, g, [&](const std::string& m) { d.Messages.push_back(m); });
    return d;
}

// Oracle: gdcmconv --raw (GDCM over OpenJPEG) for every J2K file of pydicom;
// where GDCM refuses the frame too, our messages.
TEST(Jpeg2000Decode, PydicomFilesMatchGdcm) {
    // The refused width 3722445056 is 0xDDE00100: its low 16 bits still hold 256, the width the
    // geometry expects, while the high half is damaged.
    const struct {
        const char* Name;
        const char* Note;
        const char* Refusal;  // nullptr: decodes to GDCM's pixels
    } cases[] = {
        {"693_J2KI", "signed 14-bit, irreversible", nullptr},
        {"GDCMJ2K_TextGBR", "a JP2 file as the frame; YBR_RCT undone by the library", nullptr},
        {"J2K_pixelrep_mismatch", "Pixel Representation 1, unsigned codestream", nullptr},
        {"JPEG2000", "16-bit", nullptr},
        {"MR_small_jp2klossless", "16-bit lossless", nullptr},
        {"SC_rgb_gdcm_KY", "RGB", nullptr},
        {"JPEG2000-embedded-sequence-delimiter", "corrupt SIZ marker: refused before the library reads it",
         "ERROR -> j2k_to_image: component 0 of 3722445056x1024 (subsampling 1x1) does not fit the image of "
         "256x1024\n"},
    };
    TempFolder dir;
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& c : cases)
        files.emplace_back(c.Name, PydicomTestFiles() + c.Name + ".dcm");
    // One oracle run serves every case and leaves a folder per name. It has to succeed before the
    // loop, because LoadCase takes the frame count from those files and Stored[0] needs at least
    // one frame.
    ASSERT_TRUE(PrepareCases(dir, files));
    for (const auto& fc : cases) {
        SCOPED_TRACE(std::string(fc.Name) + " (" + fc.Note + ")");
        OracleCase c = LoadCase(dir, fc.Name);
        Decoded d = Decode(c.Stored[0], c.Geometry);
        if (fc.Refusal) {
            // The peer left no oracle.bin for this frame, so both decoders refuse it.
            EXPECT_FALSE(c.HasOracle);
            EXPECT_TRUE(d.Pixels.empty());
            ASSERT_EQ(d.Messages.size(), 1u);
            EXPECT_EQ(d.Messages.back(), fc.Refusal);
            continue;
        }
        ASSERT_TRUE(c.HasOracle);
        // Only frame 0 is decoded and compared. CountDifferences also adds any difference in
        // length, so a short or empty result cannot pass as equal.
        EXPECT_EQ(CountDifferences(d.Pixels, c.OracleFrame(0, c.Geometry.FrameSize())), 0u);
    }
}

// Builds a geometry from the fields given and leaves the others, samples per pixel and photometric
// among them, at the defaults of TCodecGeometry. Colour cases set those afterwards.
TCodecGeometry Grey(int rows, int columns, int bitsAllocated, int bitsStored, int signedness = 0) {
    TCodecGeometry g;
    g.Rows = rows;
    g.Columns = columns;
    g.BitsAllocated = bitsAllocated;
    g.BitsStored = bitsStored;
    g.PixelRepresentation = signedness;
    return g;
}

// A nonzero return code marks the test as failed but does not stop it, so callers still get
// whatever was written. The bytes are copied out because the stream dies with this call.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, const TCodecGeometry& g, int rate = 100) {
    TMemoryStream out;
    EXPECT_EQ(Jpeg2000Encode(out, pixels, rate, g), 0);
    return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
}

// Oracle: opj_decompress and gdcmconv --raw give the source pixels back
// (signed values as their sign-extended 16-bit words).
TEST(Jpeg2000Encode, PeersDecodeOurCodestreams) {
    TCodecGeometry rgb = Grey(37, 53, 8, 8);
    rgb.SamplesPerPixel = 3;
    rgb.Photometric = 2;
    const struct {
        const char* Name;
        TCodecGeometry Geometry;
        const char* Photometric;
    } cases[] = {
        {"grey8", Grey(37, 53, 8, 8), "MONOCHROME2"},
        {"grey12", Grey(37, 53, 16, 12), "MONOCHROME2"},
        {"grey16", Grey(37, 53, 16, 16), "MONOCHROME2"},
        {"ct16_signed", Grey(37, 53, 16, 16, 1), "MONOCHROME2"},
        {"ct12_signed", Grey(37, 53, 16, 12, 1), "MONOCHROME2"},
        {"rgb", rgb, "RGB"},
        {"tiny_3x3", Grey(3, 3, 8, 8), "MONOCHROME2"},
    };
    std::vector<PeerRoundTrip> trips;
    for (const auto& c : cases) {
        const TCodecGeometry& g = c.Geometry;
        // Samples are masked to Bits Stored, and signed ones are extended into the whole word:
        // with 12 bits, 0x800 becomes 0xF800, which is -2048.
        std::vector<uint8_t> source = TestPixels(g, g.BitsStored, g.PixelRepresentation == 1);
        std::vector<uint8_t> stream = Encode(source, g);
        // Our own decoder is checked first, while stream and source still hold their data; the
        // next statement moves both away.
        EXPECT_EQ(Decode(stream, g).Pixels, source) << c.Name;
        trips.push_back({c.Name, g, c.Photometric, std::move(stream), std::move(source)});
    }
    // The UID is the lossless-only JPEG 2000 transfer syntax, which is why the peers must return
    // exactly the source bytes.
    ExpectPeersDecode(trips, "1.2.840.10008.1.2.4.90", ".j2k", {"opj_decompress", "gdcmconv"});
}

TEST(Jpeg2000Encode, RateIsIgnoredAndTheCommentIsWritten) {
    const TCodecGeometry g = Grey(64, 64, 16, 12);
    const std::vector<uint8_t> pixels = TestPixels(g, 12);
    const std::vector<uint8_t> at100 = Encode(pixels, g, 100);
    // Whole streams are compared, so this also needs the encoder to give identical bytes for
    // identical input.
    EXPECT_EQ(Encode(pixels, g, 90), at100);
    const std::string text(at100.begin(), at100.end());
    EXPECT_NE(text.find("Created by OpenJPEG version 0.9"), std::string::npos);
    // SOC then SIZ: a raw codestream, no JP2 box.
    ASSERT_GT(at100.size(), 4u);
    EXPECT_EQ(at100[0], 0xFF);
    EXPECT_EQ(at100[1], 0x4F);
}

// Oracle: the texts the bridge reports; every failure gives an empty frame.
TEST(Jpeg2000Decode, FailuresReportAndGiveNothing) {
    const TCodecGeometry g = Grey(32, 40, 16, 16);
    const std::vector<uint8_t> good = Encode(TestPixels(g, 16), g);
    TempFolder dir;
    // A codestream whose components are subsampled 2 x 2, made by opj_compress.
    std::string pgm = "P5\n40 32\n255\n" + std::string(40 * 32, '\x40');
    // A PGM header gives width before height, so "40 32" matches 32 rows by 40 columns.
    WriteText(dir / "in.pgm", pgm);
    const std::string subsample = "opj_compress -quiet -s 2,2 -i " + (dir / "in.pgm") + " -o " + (dir / "sub.j2k");
    ASSERT_EQ(RunCommand(subsample + " > /dev/null 2>&1").ExitCode, 0);
    const std::vector<uint8_t> subsampled = ReadFile(dir / "sub.j2k");
    std::vector<uint8_t> corrupt = good;
    // The first 200 bytes stay as encoded; from there every fifth byte is overwritten.
    for (size_t i = 200; i < corrupt.size(); i += 5)
        corrupt[i] = 0xFF;
    TCodecGeometry taller = g;
    taller.Rows = 33;
    TCodecGeometry bytes = g;
    bytes.BitsAllocated = 8;
    bytes.BitsStored = 8;
    TCodecGeometry colour = g;
    colour.SamplesPerPixel = 3;
    // Format selects the kind of input: 1 expects a JP2 file and fails on a raw codestream, 2 is
    // JPT and 5 is unknown. The geometry rows reuse the good stream and change only what the
    // caller claims about it, so the mismatch alone causes the refusal.
    const struct {
        const char* What;
        std::vector<uint8_t> Data;
        int Format;
        TCodecGeometry Geometry;
        std::string Message;  // the last one reported; "" none, with pixels
    } rows[] = {
        {"good", good, 0, g, ""},
        {"JPT", good, 2, g, "ERROR -> j2k_to_image : JPT streams are not supported\n"},
        {"format 5", good, 5, g, "ERROR -> j2k_to_image : Unknown input image format\n"},
        {"empty", {}, 0, g, "ERROR -> j2k_to_image: failed to decode image!\n"},
        {"not a codestream", std::vector<uint8_t>(100, 0x33), 0, g, "ERROR -> j2k_to_image: failed to decode image!\n"},
        {"codestream given as JP2", good, 1, g, "ERROR -> j2k_to_image: failed to decode image!\n"},
        {"truncated after the header", std::vector<uint8_t>(good.begin(), good.begin() + 120), 0, g, "*"},
        {"corrupt tile data", corrupt, 0, g, "*"},
        {"Rows 33 for 32", good, 0, taller,
         "ERROR -> j2k_to_image: component 0 of 40x32 (subsampling 1x1) does not fit the image of 40x33\n"},
        {"16-bit codestream, Bits Allocated 8", good, 0, bytes,
         "ERROR -> j2k_to_image: component 0 of 16 bits does not fit Bits Allocated 8\n"},
        {"one component, three samples", good, 0, colour,
         "ERROR -> j2k_to_image: 1 components do not fit 3 samples per pixel\n"},
        {"subsampled component", subsampled, 0, Grey(32, 40, 8, 8),
         "ERROR -> j2k_to_image: component 0 of 40x32 (subsampling 2x2) does not fit the image of 40x32\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        Decoded d = Decode(r.Data, r.Geometry, r.Format);
        if (r.Message.empty()) {
            // For g this is 32 * 40 * 2 = 2560 bytes.
            EXPECT_EQ(d.Pixels.size(), r.Geometry.FrameSize());
            EXPECT_TRUE(d.Messages.empty());
        } else if (r.Message == "*") {
            // Either decoded as far as it goes or refused, never more.
            EXPECT_TRUE(d.Pixels.empty() ? !d.Messages.empty() : d.Pixels.size() == r.Geometry.FrameSize());
        } else {
            EXPECT_TRUE(d.Pixels.empty());
            // Stops here when nothing was reported, since back() on an empty vector is undefined.
            // The library may report messages of its own first, so only the last one is compared.
            ASSERT_FALSE(d.Messages.empty());
            EXPECT_EQ(d.Messages.back(), r.Message);
        }
    }
}

TEST(Jpeg2000Encode, BadInputIsRefused) {
    TMemoryStream out;
    const TCodecGeometry g = Grey(8, 8, 16, 16);
    std::vector<uint8_t> pixels(8 * 8 * 2);
    // 8 x 8 samples of 16 bits need 128 bytes, and the span offers 100.
    EXPECT_EQ(Jpeg2000Encode(out, std::span<const uint8_t>(pixels).first(100), 100, g), 1);
    TCodecGeometry four = g;
    four.SamplesPerPixel = 4;
    EXPECT_EQ(Jpeg2000Encode(out, pixels, 100, four), 1);
    TCodecGeometry wide = g;
    // 24 stored bits cannot fit in the 16 allocated.
    wide.BitsStored = 24;
    EXPECT_EQ(Jpeg2000Encode(out, pixels, 100, wide), 1);
    // All three calls share this stream, so a size of zero shows that none of them left partial
    // output.
    EXPECT_EQ(out.Size(), 0);
}

} // namespace
} // namespace vistrel
