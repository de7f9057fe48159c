// Pixel encoding on save: files written under every target syntax, decoded
// by pydicom, dcmdjpeg, dcmdrle and gdcmconv (pixel_encode_oracle.py) and
// compared with the pixels of their source; the edge cases of the encoder;
// refused targets and failed saves that leave the old file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelDecode.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

std::string Oracle() { return std::string(VISTREL_PYTHON) + " " + Quote(OracleScript("pixel_encode_oracle.py")); }

// A pydicom test file, or "make:KIND" for a synthetic source made by the oracle.
std::string SourceFile(const TempFolder& dir, const std::string& source) {
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test. A name without the prefix is taken as a file in the pydicom folder.
    if (source.rfind("make:", 0) != 0) return PydicomTestFiles() + source;
    // Five characters are the length of the prefix: "make:grey8" becomes grey8.dcm in the test's
    // own folder and goes away with it.
    const std::string path = dir / (source.substr(5) + ".dcm");
    RunCommand(Oracle() + " make " + source.substr(5) + " " + Quote(path));
    return path;
}

// Returns the script's verdict as one trimmed text that begins with OK on a match. Callers test
// that beginning and can print the rest as the reason.
std::string Compare(const std::string& source, const std::string& ours, const std::string& tool, double minPsnr) {
    std::string command = Oracle() + " compare " + Quote(source) + " " + Quote(ours) + " " + tool;
    // Left off for 0, which asks for equal samples instead of a minimum PSNR.
    if (minPsnr > 0) command += " " + FloatToStr(minPsnr);
    // Error output is merged in so that a crash of the script or the tool shows up in the verdict.
    return Trim(RunCommand(command + " 2>&1").Output);
}

// A reference into the data set's attributes; callers keep ds alive for as long as they use it.
TDicomImage& Image(TDicomDataset& ds) { return *ds.Attributes->ImageData<TDicomImage>(); }

struct TRoundTrip {
    // A name for SourceFile, so either form it accepts.
    const char* Source;
    int32_t Target;
    const char* Tool;     // the decoder of our file
    double MinPsnr;       // 0: exact
    bool Display;         // frame 0 decoded before the save, as a viewer does
};

// Oracle: the named tool's decode of our file against pydicom's decode of the
// source (lossless: equal samples; lossy: PSNR at least MinPsnr).
const TRoundTrip RoundTrips[] = {
    // signed 16-bit CT, intercept -1024: float mode back to stored values
    {"CT_small.dcm", 8193, "pydicom", 0, true},
    {"CT_small.dcm", 8194, "pydicom", 0, true},
    {"CT_small.dcm", 8195, "pydicom", 0, true},
    {"CT_small.dcm", 8197, "dcmdjpeg", 0, true},
    {"CT_small.dcm", 8197, "gdcmconv", 0, false},
    {"CT_small.dcm", 8205, "dcmdjpeg", 0, false},
    {"CT_small.dcm", 8198, "dcmdrle", 0, true},
    {"CT_small.dcm", 8198, "pydicom", 0, false},
    {"CT_small.dcm", 8220, "gdcmconv", 0, true},
    {"CT_small.dcm", 8221, "gdcmconv", 0, false},
    {"MR_small_bigendian.dcm", 8194, "pydicom", 0, true},
    {"MR_small_RLE.dcm", 8197, "gdcmconv", 0, false},
    // 8-bit grey, one and three frames
    {"make:grey8", 8196, "dcmdjpeg", 40, true},
    {"make:grey8", 8199, "dcmdjpeg", 40, false},
    {"make:grey8", 8197, "dcmdjpeg", 0, true},
    {"make:grey8", 8198, "pydicom", 0, true},
    {"make:grey8", 8220, "gdcmconv", 0, false},
    {"make:grey8x3", 8194, "pydicom", 0, true},
    {"make:grey8x3", 8195, "pydicom", 0, true},
    {"make:grey8x3", 8197, "dcmdjpeg", 0, true},
    {"make:grey8x3", 8198, "dcmdrle", 0, true},
    {"make:grey8x3", 8221, "gdcmconv", 0, true},
    // 12-bit grey in 16 bits
    {"make:grey12", 8199, "dcmdjpeg", 40, true},
    {"make:grey12", 8197, "dcmdjpeg", 0, true},
    {"make:grey12", 8197, "gdcmconv", 0, false},
    {"make:grey12", 8198, "dcmdrle", 0, true},
    {"make:grey12", 8220, "gdcmconv", 0, true},
    {"make:grey12", 8195, "pydicom", 0, true},
    // RGB: interleaved (odd size), planar configuration 1 big endian
    {"SC_rgb_small_odd.dcm", 8196, "dcmdjpeg", 40, true},
    {"SC_rgb_small_odd.dcm", 8197, "dcmdjpeg", 0, true},
    {"SC_rgb_small_odd.dcm", 8198, "pydicom", 0, true},
    {"SC_rgb_small_odd.dcm", 8220, "gdcmconv", 0, true},
    {"ExplVR_BigEnd.dcm", 8194, "pydicom", 0, true},
    {"ExplVR_BigEnd.dcm", 8196, "dcmdjpeg", 40, true},
    {"ExplVR_BigEnd.dcm", 8197, "gdcmconv", 0, false},
    {"ExplVR_BigEnd.dcm", 8198, "dcmdrle", 0, true},
    {"ExplVR_BigEnd.dcm", 8220, "gdcmconv", 0, true},
    {"SC_rgb_rle_2frame.dcm", 8197, "dcmdjpeg", 0, false},
    // palette colour written as RGB; YBR_FULL back to Y, Cb, Cr or to RGB
    {"make:palette8", 8194, "pydicom", 0, true},
    {"make:palette8", 8198, "dcmdrle", 0, false},
    {"make:palette8", 8197, "dcmdjpeg", 0, true},
    {"make:ybrfull", 8194, "pydicom", 40, true},
    {"make:ybrfull", 8198, "pydicom", 40, true},
    {"make:ybrfull", 8196, "dcmdjpeg", 38, true},
    // YBR_FULL_422 JPEG re-encoded with 2 x 1 subsampling; packed natively
    {"SC_rgb_dcmtk_+eb+cy+np.dcm", 8196, "dcmdjpeg", 35, true},
    {"SC_rgb_dcmtk_+eb+cy+np.dcm", 8194, "pydicom", 35, true},
    {"SC_ybr_full_422_uncompressed.dcm", 8194, "pydicom", 40, true},
    {"SC_ybr_full_422_uncompressed.dcm", 8197, "gdcmconv", 40, true},
};

// Carries no state of its own: the folder and the data set are locals of the test body, so rows
// cannot affect each other.
class PixelEncodeRoundTrip : public ::testing::TestWithParam<TRoundTrip> {};

// Load, optionally decode, save under the target syntax, then let another program judge the file.
// The library's own reader takes no part in the verdict, so an encoder and a decoder with the same
// mistake cannot agree with each other here.
TEST_P(PixelEncodeRoundTrip, PeerDecodesOurFile) {
    const TRoundTrip& c = GetParam();
    TempFolder dir;
    const std::string source = SourceFile(dir, c.Source);
    TDicomDataset ds;
    ds.LoadFromFile(source);
    if (c.Display) {
        // Decodes frame 0 alone. For a source of several frames the save then meets one decoded
        // frame followed by others still in their stored form, and has to write both kinds alike.
        ASSERT_TRUE(Image(ds).DecodeFrame(0));
    }
    const std::string ours = dir / "ours.dcm";
    ds.SaveToFile(ours, true, c.Target);
    const std::string verdict = Compare(source, ours, c.Tool, c.MinPsnr);
    EXPECT_EQ(verdict.rfind("OK", 0), 0u) << c.Source << " -> " << c.Target << " via " << c.Tool << ": " << verdict;
}

// Makes one test for each row of RoundTrips, so a new row is enough to cover another pair of
// source and target.
INSTANTIATE_TEST_SUITE_P(Targets, PixelEncodeRoundTrip, ::testing::ValuesIn(RoundTrips));

// The private container syntaxes have no peer: our reader's decode of the
// written file against our decode of the source, and the stored bytes of
// the container header.
TEST(PixelEncode, ContainerSyntaxesRoundTrip) {
    TempFolder dir;
    const std::string source = SourceFile(dir, "make:grey12");
    TDicomDataset original;
    original.LoadFromFile(PydicomTestFiles() + "CT_small.dcm");
    ASSERT_TRUE(Image(original).DecodeFrame(0));
    // A copy of the decoded bytes in the default float mode. The files read back below are decoded
    // in the same mode, so the two buffers can be compared directly.
    const std::vector<uint8_t> expected = Image(original).GetFrame(0)->Data;
    for (int32_t ts : {8215, 8216, 8217, 8222, 8223, 8224, 8225, 8226, 8227}) {
        SCOPED_TRACE(ts);
        // Read again for each syntax and not decoded first, so every save starts from stored
        // samples.
        TDicomDataset ds;
        ds.LoadFromFile(PydicomTestFiles() + "CT_small.dcm");
        // The syntax number is part of the name, so no round can read the file of the one before.
        const std::string ours = dir / ("c" + IntToStr(int64_t(ts)) + ".dcm");
        ds.SaveToFile(ours, true, ts);
        TDicomDataset back;
        back.LoadFromFile(ours);
        TDicomImageData* f = Image(back).GetFrame(0);
        ASSERT_NE(f, nullptr);
        // Checked before the comparison of four bytes below, which would otherwise read past a
        // shorter frame.
        ASSERT_GE(f->Size, 4);
        // Looks at the bytes as they came from the file. This must stay before DecodeFrame, which
        // replaces them with samples.
        EXPECT_EQ(std::memcmp(f->GetData(), "AACS", 4), 0);
        ASSERT_TRUE(Image(back).DecodeFrame(0));
        EXPECT_EQ(Image(back).GetFrame(0)->Data, expected);
    }
}

// Oracle: identity of the round trip stored -> float -> stored, over every
// 16-bit value (the truncating way back loses 13,619 of them for slope 0.1).
TEST(PixelEncode, FloatBackToStoredValuesIsExact) {
    struct TCase {
        double Intercept, Slope;
        bool Signed;
    };
    // Slope 0.1 with intercept -1024 is the hard case. Floats between 512 and 1024 in size are
    // about 0.00006 apart, so taking the intercept off and dividing by 0.1 lands slightly beside
    // the whole number, and the way back has to round.
    const TCase cases[] = {{-1024, 0.1, false}, {-1024, 1, false}, {0, 2, false}, {-1024, 0.1, true}, {3.5, 0.25, true}};
    // Room for 65536 samples, two bytes as words and four as floats; the 256 x 256 geometry passed
    // below has the same count.
    std::vector<uint8_t> words(65536 * 2), floats(65536 * 4), back(65536 * 2);
    // Low byte first: i = 258 is 0x0102 and is stored as 02 01. The signed cases read these same
    // words as -32768 to 32767.
    for (int i = 0; i < 65536; ++i) words[2 * i] = uint8_t(i), words[2 * i + 1] = uint8_t(i >> 8);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Slope);
        if (c.Signed) {
            SmallIntToFloatPixels(words.data(), 256, 256, c.Intercept, c.Slope, floats.data());
            FloatToSmallIntPixels(floats.data(), 256, 256, c.Intercept, c.Slope, back.data());
        } else {
            WordToFloatPixels(words.data(), 256, 256, c.Intercept, c.Slope, floats.data());
            FloatToWordPixels(floats.data(), 256, 256, c.Intercept, c.Slope, back.data());
        }
        EXPECT_EQ(back, words);
    }
    // out of range values are limited, not wrapped
    const float big[2] = {1e9f, -1e9f};
    uint8_t out[4];
    FloatToWordPixels(reinterpret_cast<const uint8_t*>(big), 2, 1, 0, 1, out);
    EXPECT_EQ(out[0] | out[1] << 8, 65535);
    EXPECT_EQ(out[2] | out[3] << 8, 0);
}

// Oracle: the equations worked by hand (Trunc toward zero, + 128).
TEST(PixelEncode, ConvertFrameToYBRTable) {
    TDicomDataset ds;
    ds.LoadFromFile(PydicomTestFiles() + "SC_rgb_small_odd.dcm");
    TDicomImage& image = Image(ds);
    // The loaded file merely supplies an image object; its geometry is replaced by one row of two
    // pixels, six bytes of RGB.
    image.Columns = 2;
    image.Rows = 1;
    image.PlanarConfiguration = 0;
    const uint8_t rgb[6] = {255, 0, 0, 0, 255, 0};
    // Red: Y = 0.299 x 255 = 76.2, so 76; Cb = -43.03, cut to -43, + 128 = 85; Cr = 127.5, cut to
    // 127, + 128 = 255. Green: Y = 149.7, so 149; Cb = -84.5 gives 44; Cr = -106.8 gives 22.
    // Rounding down instead of toward zero would make the negative ones 84, 43 and 21.
    EXPECT_EQ(ConvertFrameToYBR(image, rgb, 6, "YBR_FULL", false), (std::vector<uint8_t>{76, 85, 255, 149, 44, 22}));
    // The packed form is Y, Y, Cb, Cr for two pixels. The shared chroma is that of the second
    // pixel, 44 and 22, and not a mean, which would give a Cb near 64.
    EXPECT_EQ(ConvertFrameToYBR(image, rgb, 6, "YBR_FULL_422", true), (std::vector<uint8_t>{76, 149, 44, 22}));
    // Without packing the result stays at three bytes a pixel even under the 4:2:2 name.
    EXPECT_EQ(ConvertFrameToYBR(image, rgb, 6, "YBR_FULL_422", false),
              (std::vector<uint8_t>{76, 85, 255, 149, 44, 22}));
    image.PlanarConfiguration = 2;  // the library's B, G, R
    // Blue, then red. Blue gives Y = 29, Cb = 127 + 128 = 255 and Cr = -20.7, cut to -20, + 128 =
    // 108. Reading the bytes as R, G, B would swap the two pixels.
    const uint8_t bgr[6] = {255, 0, 0, 0, 0, 255};
    EXPECT_EQ(ConvertFrameToYBR(image, bgr, 6, "YBR_FULL", false), (std::vector<uint8_t>{29, 255, 108, 76, 85, 255}));
    image.PlanarConfiguration = 1;
    // Red and green once more, as planes: R is 255, 0, G is 0, 255 and B is 0, 0. The result is in
    // planes too, first both Y, then both Cb, then both Cr.
    const uint8_t planes[6] = {255, 0, 0, 255, 0, 0};
    EXPECT_EQ(ConvertFrameToYBR(image, planes, 6, "YBR_FULL", false),
              (std::vector<uint8_t>{76, 149, 85, 44, 255, 22}));
    // Five bytes are one short of two pixels, and RGB in the next check is no YBR form. Both are
    // answered with an empty vector, not with an exception.
    EXPECT_TRUE(ConvertFrameToYBR(image, rgb, 5, "YBR_FULL", false).empty());
    EXPECT_TRUE(ConvertFrameToYBR(image, rgb, 6, "RGB", false).empty());
}

// Reads the file afresh and returns the frame's bytes without decoding them, so encoded frames can
// be compared as written. The result is a copy that outlives the local data set, cut to Size; a
// missing frame or missing data gives an empty vector.
std::vector<uint8_t> StoredFrame(const std::string& file, int index) {
    TDicomDataset ds;
    ds.LoadFromFile(file);
    TDicomImageData* f = Image(ds).GetFrame(index);
    return f && f->GetData() ? std::vector<uint8_t>(f->Data.begin(), f->Data.begin() + f->Size) : std::vector<uint8_t>{};
}

TEST(PixelEncode, EdgeCases) {
    TempFolder dir;
    {
        SCOPED_TRACE("a never-displayed baseline frame saved as extended is copied byte for byte");
        TDicomDataset ds;
        ds.LoadFromFile(PydicomTestFiles() + "SC_rgb_jpeg_dcmtk.dcm");
        ds.SaveToFile(dir / "ext.dcm", true, 8199);
        // Equal encoded bytes show that no decode and encode took place, which for lossy JPEG
        // would have cost quality.
        EXPECT_EQ(StoredFrame(dir / "ext.dcm", 0), StoredFrame(PydicomTestFiles() + "SC_rgb_jpeg_dcmtk.dcm", 0));
    }
    {
        SCOPED_TRACE("a displayed frame saved in its own syntax is encoded again");
        TDicomDataset ds;
        ds.LoadFromFile(PydicomTestFiles() + "MR_small_RLE.dcm");
        // Decoding replaces the RLE bytes in memory with samples, so the save has no encoded frame
        // left to copy although source and target syntax are the same.
        ASSERT_TRUE(Image(ds).DecodeFrame(0));
        ds.SaveToFile(dir / "rle.dcm", true, 8198);
        EXPECT_EQ(Compare(PydicomTestFiles() + "MR_small.dcm", dir / "rle.dcm", "dcmdrle", 0).substr(0, 2), "OK");
    }
    {
        SCOPED_TRACE("big endian: swapped bytes out, the frame in memory unchanged");
        TDicomDataset ds;
        ds.LoadFromFile(PydicomTestFiles() + "MR_small.dcm");
        // Float mode is off so that the frame holds the stored integers. If the save swapped bytes
        // in that buffer and not in a copy, the comparison with before would show it.
        ds.Attributes->FloatMode = 0;
        ASSERT_TRUE(Image(ds).DecodeFrame(0));
        const std::vector<uint8_t> before = Image(ds).GetFrame(0)->Data;
        ds.SaveToFile(dir / "be.dcm", true, 8195);
        EXPECT_EQ(Image(ds).GetFrame(0)->Data, before);
        EXPECT_EQ(Compare(PydicomTestFiles() + "MR_small.dcm", dir / "be.dcm", "pydicom", 0).substr(0, 2), "OK");
        // 32-bit samples are turned round whole
        TDicomDataset dose;
        dose.LoadFromFile(PydicomTestFiles() + "rtdose_1frame.dcm");
        dose.Attributes->FloatMode = 0;
        ASSERT_TRUE(Image(dose).DecodeFrame(0));
        dose.SaveToFile(dir / "be32.dcm", true, 8195);
        EXPECT_EQ(Compare(PydicomTestFiles() + "rtdose_1frame.dcm", dir / "be32.dcm", "pydicom", 0).substr(0, 2), "OK");
    }
    {
        SCOPED_TRACE("float mode, intercept -1024: stored values are v + 1024, also read back from the source");
        // The second argument of LoadFromFile varies here; the written values have to be the same
        // either way.
        for (bool keep : {false, true}) {
            TDicomDataset ds;
            ds.LoadFromFile(PydicomTestFiles() + "CT_small.dcm", keep);
            ASSERT_TRUE(Image(ds).DecodeFrame(0));
            const TFloatSamples floats = Image(ds).FloatSamples(Image(ds).GetFrame(0));
            ASSERT_TRUE(floats);
            // Taken before the save, so the check below does not depend on what saving does with
            // the frame's floats.
            const float v = floats->front();
            ds.SaveToFile(dir / "ct.dcm", true, 8194);
            const std::vector<uint8_t> stored = StoredFrame(dir / "ct.dcm", 0);
            // 128 x 128 samples of two bytes, 32768 in all. A frame written as floats by mistake
            // would be twice as long.
            ASSERT_EQ(stored.size(), 128u * 128u * 2u);
            EXPECT_EQ(int16_t(stored[0] | stored[1] << 8), int(v) + 1024);
            // Widens the check from the first sample to the whole frame: saving must undo the
            // conversion to float without changing a stored byte.
            EXPECT_EQ(stored, StoredFrame(PydicomTestFiles() + "CT_small.dcm", 0));
        }
    }
    {
        SCOPED_TRACE("an odd-sized frame gets an even length and one zero byte");
        TDicomDataset ds;
        // 3 x 3 pixels of three bytes make 27, and an element's value needs an even length, hence
        // 28 with one byte of padding.
        ds.LoadFromFile(PydicomTestFiles() + "SC_rgb_small_odd.dcm");  // 27 bytes
        ASSERT_TRUE(Image(ds).DecodeFrame(0));
        TMemoryStream out;
        ds.SaveToStream(out, false, 8194);
        const uint8_t* m = out.Memory();
        const int64_t size = out.Size();
        // 12 header bytes and 28 value bytes make 40, so the offsets counted from the end below
        // stay inside the buffer. The last four header bytes are the length, low byte first.
        ASSERT_GE(size, 40);
        // the pixel data element is the last: header 12 bytes, 28 value bytes
        EXPECT_EQ(m[size - 28 - 4] | m[size - 28 - 3] << 8, 28);
        // The padding byte is the last one of the stream, behind the 27 bytes of pixels.
        EXPECT_EQ(m[size - 1], 0);
    }
}

TEST(PixelEncode, WrittenCopyAttributes) {
    TempFolder dir;
    const std::string palette = SourceFile(dir, "make:palette8");
    const std::string grey = SourceFile(dir, "make:grey8");
    // A small script that prints one line for each attribute, with None for one the file lacks, so
    // the expected text also proves absence. A file without a compression ratio counts as 0 and
    // prints False.
    const std::string dump = std::string(VISTREL_PYTHON) + " -c " +
                             Quote("import pydicom,sys\nd=pydicom.dcmread(sys.argv[1])\n"
                                   "for k in ['SamplesPerPixel','PlanarConfiguration','BitsAllocated','BitsStored',"
                                   "'HighBit','PhotometricInterpretation','LossyImageCompression',"
                                   "'LossyImageCompressionMethod']:\n print(k, d.get(k))\n"
                                   "print('LUT', 'RedPaletteColorLookupTableData' in d)\n"
                                   "print('ratio', float(d.get('LossyImageCompressionRatio', 0)) > 1)\n") +
                             " ";
    {
        SCOPED_TRACE("palette colour saved as RGB; the data set in memory keeps its tables");
        TDicomDataset ds;
        ds.LoadFromFile(palette);
        ds.SaveToFile(dir / "p.dcm", true, 8198);
        EXPECT_EQ(RunCommand(dump + Quote(dir / "p.dcm")).Output,
                  "SamplesPerPixel 3\nPlanarConfiguration 0\nBitsAllocated 8\nBitsStored 8\nHighBit 7\n"
                  "PhotometricInterpretation RGB\nLossyImageCompression None\nLossyImageCompressionMethod None\n"
                  "LUT False\nratio False\n");
        // The save has to change the written copy alone. Were the data set in memory turned into
        // RGB as well, its frames, still palette indices, would no longer match their description,
        // and the next save would go wrong.
        EXPECT_EQ(ds.Attributes->GetString(0x0028, 0x0004), "PALETTE COLOR");
        EXPECT_NE(ds.Attributes->Find(0x0028, 0x1201), nullptr);
        EXPECT_EQ(ds.Attributes->GetInteger(0x0028, 0x0002), 1);
    }
    {
        SCOPED_TRACE("lossy JPEG says so, with method and ratio");
        TDicomDataset ds;
        ds.LoadFromFile(grey);
        ds.SaveToFile(dir / "l.dcm", true, 8196);
        EXPECT_EQ(RunCommand(dump + Quote(dir / "l.dcm")).Output,
                  "SamplesPerPixel 1\nPlanarConfiguration None\nBitsAllocated 8\nBitsStored 8\nHighBit 7\n"
                  "PhotometricInterpretation MONOCHROME2\nLossyImageCompression 01\n"
                  "LossyImageCompressionMethod ISO_10918_1\nLUT False\nratio True\n");
        // The lossy flag belongs to the file just written. The data set in memory still holds the
        // pixels it was loaded with, so it must not gain the flag.
        EXPECT_EQ(ds.Attributes->Find(0x0028, 0x2110), nullptr);
    }
}

// Oracle: dciodvfy's errors on our file are those it reports on the source.
TEST(PixelEncode, DciodvfyFindsNoNewErrors) {
    TempFolder dir;
    // Runs the checker with its error output merged in and keeps the lines that begin with Error.
    // Warnings and other lines are dropped.
    auto errors = [](const std::string& file) {
        std::vector<std::string> lines;
        std::istringstream in(RunCommand("dciodvfy " + Quote(file) + " 2>&1").Output);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Error", 0) == 0) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (int32_t ts : {8194, 8195, 8196, 8197, 8198, 8220}) {
        SCOPED_TRACE(ts);
        // Baseline JPEG takes samples of at most 8 bits, and MR_small.dcm is refused for it, so
        // this one target uses the 8-bit colour file.
        const std::string source = PydicomTestFiles() + (ts == 8196 ? "SC_rgb_small_odd.dcm" : "MR_small.dcm");
        TDicomDataset ds;
        ds.LoadFromFile(source);
        ASSERT_TRUE(Image(ds).DecodeFrame(0));
        ds.SaveToFile(dir / "v.dcm", true, ts);
        for (const std::string& e : errors(dir / "v.dcm")) {
            // Evaluated inside the loop, so the checker runs on the source just when our file has
            // errors to explain.
            const std::vector<std::string> known = errors(source);
            EXPECT_TRUE(std::find(known.begin(), known.end(), e) != known.end()) << e;
        }
    }
}

// Oracle: pydicom's photometric of our file, and its decode against the source's; a
// second save of the file written (displayed again) changes no sample.
TEST(PixelEncode, DecodedYbrIntoAnotherSyntaxIsWrittenAsRgb) {
    TempFolder dir;
    const std::string full = SourceFile(dir, "make:ybrfull");  // explicit VR little endian
    const std::string packed = PydicomTestFiles() + "SC_ybr_full_422_uncompressed.dcm";
    // Both sources are in syntax 8194. Saved in that syntax they keep their own colour form; in
    // the others here the decoded RGB is written, and the photometric interpretation has to say
    // so.
    const struct {
        std::string Source;
        int32_t Target;
        const char* Photometric;
    } cases[] = {
        {full, 8193, "RGB"},
        {full, 8195, "RGB"},
        {full, 8194, "YBR_FULL"},
        {packed, 8193, "RGB"},
        {packed, 8198, "RGB"},
        {packed, 8194, "YBR_FULL_422"},
    };
    // force=True lets pydicom read a file even when the usual file header is missing.
    const std::string photometric = std::string(VISTREL_PYTHON) + " -c " +
                                    Quote("import pydicom,sys\nprint(pydicom.dcmread(sys.argv[1],force=True)"
                                          ".PhotometricInterpretation)") + " ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source + " -> " + IntToStr(int64_t(c.Target)));
        TDicomDataset ds;
        ds.LoadFromFile(c.Source);
        ASSERT_TRUE(Image(ds).DecodeFrame(0));
        const std::string ours = dir / "ours.dcm";
        ds.SaveToFile(ours, true, c.Target);
        EXPECT_EQ(Trim(RunCommand(photometric + Quote(ours)).Output), c.Photometric);
        // A minimum PSNR of 40 and not equality, because the way from Y, Cb, Cr to RGB rounds.
        EXPECT_EQ(Compare(c.Source, ours, c.Target == 8198 ? "dcmdrle" : "pydicom", 40).substr(0, 2), "OK");
        // The second save is checked for files already in RGB, where no colour conversion is left
        // to do and the samples must be exactly equal.
        if (std::string(c.Photometric) != "RGB") continue;
        TDicomDataset again;
        again.LoadFromFile(ours);
        ASSERT_TRUE(Image(again).DecodeFrame(0));
        again.SaveToFile(dir / "again.dcm", true, 8194);
        EXPECT_EQ(Compare(ours, dir / "again.dcm", "pydicom", 0).substr(0, 2), "OK");
    }
}

// Oracle: the frame's bytes in the saved file as a fresh read gives them, and dcmdrle's
// decode of that file.
TEST(PixelEncode, EncodedFramesReadTheSavedCopy) {
    // Declared before the data sets, so it is destroyed after them: the saved file has to exist
    // for as long as a frame may read from it.
    TempFolder dir;
    const std::string ours = dir / "rle.dcm";
    TDicomDataset ds;
    // With true as the second argument frames can be read again from their source; the rest of the
    // test checks that this source becomes the saved file.
    ds.LoadFromFile(PydicomTestFiles() + "MR_small.dcm", true);
    ds.Attributes->FloatMode = 0;
    ASSERT_TRUE(Image(ds).DecodeFrame(0));
    // A copy, since the save below replaces the frame's samples with its encoded form.
    const std::vector<uint8_t> pixels = Image(ds).GetFrame(0)->Data;
    // The last argument is what sets this save apart from the others: afterwards the frame in
    // memory is described by the file just written, with syntax 8198 and the encoded length.
    ds.SaveToFile(ours, true, 8198, 100, true);
    EXPECT_EQ(Compare(PydicomTestFiles() + "MR_small.dcm", ours, "dcmdrle", 0).substr(0, 2), "OK");
    TDicomImageData* f = Image(ds).GetFrame(0);
    const std::vector<uint8_t> stored = StoredFrame(ours, 0);
    EXPECT_EQ(f->TransferSyntax, 8198);
    // the encoded size; the file pads it to even
    ASSERT_EQ((f->SourceLength + 1) / 2 * 2, int64_t(stored.size()));
    // Drops the bytes in memory, so the GetData below must fetch them from the file. A wrong
    // offset or length would show in the comparison that follows.
    f->Unload();
    ASSERT_NE(f->GetData(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(f->Data.begin(), f->Data.begin() + f->Size),
              std::vector<uint8_t>(stored.begin(), stored.begin() + f->SourceLength));
    // Decoding the fetched RLE bytes has to give the samples from before the save, which closes
    // the circle from pixels to file and back.
    ASSERT_TRUE(Image(ds).DecodeFrame(0));
    EXPECT_EQ(Image(ds).GetFrame(0)->Data, pixels);

    // written in another colour form than the data set's: kept in memory, unbound
    TDicomDataset colour;
    colour.LoadFromFile(SourceFile(dir, "make:ybrfull"), true);
    ASSERT_TRUE(Image(colour).DecodeFrame(0));
    const std::vector<uint8_t> rgb = Image(colour).GetFrame(0)->Data;
    // A YBR_FULL source under 8195 is written as RGB, while the data set in memory goes on
    // describing YBR_FULL. Reading the frame back from that file would pair RGB bytes with the
    // wrong description, so the frame must stay unbound.
    colour.SaveToFile(dir / "rgb.dcm", true, 8195, 100, true);
    TDicomImageData* c = Image(colour).GetFrame(0);
    EXPECT_EQ(c->SourceStream, nullptr);
    // With no source stream there is nothing to read the frame from again, so Unload has to keep
    // the data instead of losing the one copy.
    c->Unload();
    EXPECT_EQ(c->Data, rgb);
}

// Refusals come before anything is written; a failure in the middle of a
// save leaves the old file byte for byte and no temporary file behind.
TEST(PixelEncode, FailedSavesLeaveTheOldFile) {
    TempFolder dir;
    const std::string target = dir / "old.dcm";
    {
        // The stream is a temporary that is closed at the end of the statement, so the text is on
        // disk before the first save is tried.
        std::ofstream(target, std::ios::binary) << "the old file";
    }
    struct TCase {
        const char* Source;
        int32_t Target;
        // The beginning of the expected message; the comparison allows more text after it.
        const char* Message;
    };
    const TCase refused[] = {
        {"MR_small.dcm", 8218, "it Not Finish JPEGLossless80/81"},
        {"MR_small.dcm", 8219, "it Not Finish JPEGLossless80/81"},
        {"MR_small.dcm", 8192, "Frames cannot be encoded"},
        {"MR_small.dcm", 8200, "Frames cannot be encoded"},
        {"MR_small.dcm", 8196, "JPEG baseline needs samples of at most 8 bits"},
        {"CT_small.dcm", 8199, "JPEG extended needs samples of at most 12 bits"},
        {"liver_1frame.dcm", 8197, "Frames of 1-bit samples are written natively only"},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.Target);
        TDicomDataset ds;
        ds.LoadFromFile(PydicomTestFiles() + c.Source);
        try {
            // Saves over the existing file on purpose: the text check after each refusal would
            // fail if the target had been opened for writing before the syntax and the bit depth
            // were checked.
            ds.SaveToFile(target, true, c.Target);
            ADD_FAILURE() << "saved";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message.rfind(c.Message, 0), 0u) << e.Message;
        }
        EXPECT_EQ(ReadText(target), "the old file");
    }
    {
        SCOPED_TRACE("a frame that fails to decode in the middle of a multi-frame save");
        const std::string source = SourceFile(dir, "make:grey8x3");
        TDicomDataset jpeg;
        jpeg.LoadFromFile(source);
        // Makes a file of three lossless JPEG frames, which the next data set loads without
        // decoding.
        jpeg.SaveToFile(dir / "three.dcm", true, 8197);
        TDicomDataset ds;
        ds.LoadFromFile(dir / "three.dcm");
        TDicomImageData* second = Image(ds).GetFrame(1);
        ASSERT_NE(second, nullptr);
        // Spoils frame 1 of 0 to 2, in memory only. Frame 0 still decodes, so the save is already
        // under way when the exception comes.
        second->GetData()[0] = 0;  // no FF D8: "Decompress error for jpeg"
        EXPECT_THROW(ds.SaveToFile(target, true, 8194), Exception);
        EXPECT_EQ(ReadText(target), "the old file");
    }
    // Lists the folder without the three files the test made itself; any other name, such as a
    // temporary file left by a failed save, makes the output differ from empty. A new file made in
    // this test has to be added to the filter.
    EXPECT_EQ(RunCommand("ls " + Quote(dir.Path()) + " | grep -v -e '^old.dcm$' -e '^grey8x3.dcm$' -e '^three.dcm$'").Output,
              "");
}

} // namespace
} // namespace vistrel::test
