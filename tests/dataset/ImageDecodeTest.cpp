// Decoding of real files by vistrel-pixels against independent decodes
// (pydicom's pixel_array; DCMTK's dcmdjpeg, dcmdrle and dcmj2pnm; GDCM's
// gdcmconv --raw), float mode against numpy, and a sweep of every pydicom
// test file through the reader and the decoder.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "tests/support/TestSupport.h"

using namespace vistrel;
namespace fs = std::filesystem;

namespace {

using test::CommandResult;

const std::string TestFiles = test::PydicomTestFiles();
const std::string Oracle = test::SourcePath("tests/dataset/pixel_oracle.py");
const std::string Pixels = std::string(VISTREL_BINARY_DIR) + "/bin/vistrel-pixels";

// Output and errors of a command.
CommandResult Shell(const std::string& command) { return test::RunCommand(command + " 2>&1"); }

// The summary line; the peers may warn before it.
std::string LastLine(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
}

class ImageDecode : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(Pixels)) << Pixels << " is not built"; }

    // Ours and the oracle's samples of one frame; equal within tolerance.
    void Compare(const std::string& kind, const std::string& file, int frame, int tolerance) {
        SCOPED_TRACE(kind + " " + file + " frame " + std::to_string(frame));
        const std::string ours = dir + "/ours.raw";
        const std::string theirs = dir + "/theirs.raw";
        CommandResult us = Shell("'" + Pixels + "' '" + file + "' " + std::to_string(frame) + " '" + ours + "'");
        ASSERT_EQ(us.ExitCode, 0) << us.Output;
        CommandResult them = Shell(std::string(VISTREL_PYTHON) + " '" + Oracle + "' decode " + kind + " '" + file + "' " +
                         std::to_string(frame) + " '" + theirs + "'");
        ASSERT_EQ(them.ExitCode, 0) << them.Output;
        EXPECT_EQ(LastLine(us.Output), LastLine(them.Output));  // rows columns samples bits signed
        const std::vector<uint8_t> a = test::ReadFile(ours);
        const std::vector<uint8_t> b = test::ReadFile(theirs);
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const int d = std::abs(int(a[i]) - int(b[i]));
            if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, tolerance) << "at byte " << at;
    }

    std::string Make(const std::string& args, const std::string& name) {
        const std::string path = dir + "/" + name;
        CommandResult run = Shell(std::string(VISTREL_PYTHON) + " '" + Oracle + "' " + args.substr(0, args.find(' ')) +
                        " '" + path + "'" + args.substr(args.find(' ')));
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return path;
    }

    const test::TempFolder folder;
    const std::string dir = folder.Path();
};

} // namespace

TEST_F(ImageDecode, PydicomFilesAgainstPeers) {
    // oracle: the peer named in each row; colour rows compare R, G, B bytes
    struct Case {
        const char* kind;
        const char* file;
        int frame;
        int tolerance;
    } cases[] = {
        {"pydicom", "CT_small.dcm", 0, 0},
        {"pydicom", "MR_small.dcm", 0, 0},
        {"pydicom", "MR_small_implicit.dcm", 0, 0},
        {"pydicom", "MR_small_bigendian.dcm", 0, 0},
        {"pydicom", "MR_small_expb.dcm", 0, 0},
        {"pydicom", "MR_small_padded.dcm", 0, 0},
        {"pydicom", "liver_1frame.dcm", 0, 0},
        {"pydicom", "liver_expb_1frame.dcm", 0, 0},
        {"pydicom", "rtdose.dcm", 3, 0},
        {"pydicom", "rtdose_expb.dcm", 3, 0},
        {"pydicom", "rtdose_expb_1frame.dcm", 0, 0},
        {"pydicom", "ExplVR_BigEnd.dcm", 0, 0},
        {"pydicom", "SC_rgb_small_odd.dcm", 0, 0},
        {"pydicom", "MR_small_RLE.dcm", 0, 0},
        {"pydicom", "SC_rgb_rle.dcm", 0, 0},
        {"pydicom", "SC_rgb_rle_2frame.dcm", 1, 0},
        {"dcmdjpeg", "JPGExtended.dcm", 0, 0},
        {"dcmdjpeg", "JPEG-lossy.dcm", 0, 0},
        {"gdcmconv", "JPEG2000.dcm", 0, 0},
        {"gdcmconv", "MR_small_jp2klossless.dcm", 0, 0},
        {"gdcmconv", "693_J2KI.dcm", 0, 0},
        {"gdcmconv", "GDCMJ2K_TextGBR.dcm", 0, 0},
        {"gdcmconv", "J2K_pixelrep_mismatch.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_dcmtk_+eb+cr.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_dcmtk_+eb+cy+n1.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_dcmtk_+eb+cy+s2.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_jpeg_dcmtk.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_jpeg_gdcm.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_jpeg_lossy_gdcm.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_jpeg_app14_dcmd.dcm", 0, 0},
        {"dcmj2pnm", "SC_jpeg_no_color_transform.dcm", 0, 0},
        {"dcmj2pnm", "SC_rgb_small_odd_jpeg.dcm", 0, 0},
        // DCMTK rounds the YCbCr equations, the decoder truncates
        {"dcmj2pnm", "SC_ybr_full_422_uncompressed.dcm", 0, 1},
    };
    for (const Case& c : cases) Compare(c.kind, TestFiles + c.file, c.frame, c.tolerance);
}

TEST_F(ImageDecode, JpegLosslessMadeByDcmcjpeg) {
    // oracle: dcmdjpeg of the same dcmcjpeg +e1 file (the 16-bit and 8-bit builds)
    for (const char* file : {"CT_small.dcm", "MR_small.dcm", "ExplVR_BigEnd.dcm", "SC_rgb_small_odd.dcm"}) {
        const std::string lossless = dir + "/lossless-" + file;
        CommandResult run = Shell("dcmcjpeg +e1 '" + TestFiles + file + "' '" + lossless + "'");
        ASSERT_EQ(run.ExitCode, 0) << run.Output;
        Compare("dcmdjpeg", lossless, 0, 0);
    }
}

TEST_F(ImageDecode, EightBitStreamInWordsIsWidened) {
    // oracle: gdcmconv --raw of the lossless file (16-bit words holding the 8-bit
    // samples); dcmdjpeg's 8-bit samples of the baseline one, which GDCM refuses
    Compare("gdcmconv", Make("narrow lossless", "lossless.dcm"), 0, 0);
    const std::string baseline = Make("narrow baseline", "baseline.dcm");
    CommandResult us = Shell("'" + Pixels + "' '" + baseline + "' 0 '" + dir + "/ours.raw'");
    ASSERT_EQ(us.ExitCode, 0) << us.Output;
    EXPECT_EQ(LastLine(us.Output), "20 30 1 16 0");
    CommandResult them = Shell(std::string(VISTREL_PYTHON) + " '" + Oracle + "' decode dcmdjpeg '" + baseline + "' 0 '" +
                               dir + "/theirs.raw'");
    ASSERT_EQ(them.ExitCode, 0) << them.Output;
    EXPECT_EQ(LastLine(them.Output), "20 30 1 8 0");
    const std::vector<uint8_t> words = test::ReadFile(dir + "/ours.raw");
    const std::vector<uint8_t> bytes = test::ReadFile(dir + "/theirs.raw");
    ASSERT_EQ(words.size(), 2 * bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_EQ(words[2 * i], bytes[i]) << i;
        ASSERT_EQ(words[2 * i + 1], 0) << i;
    }
}

TEST_F(ImageDecode, OneBitRleFramesGiveTheirOwnBits) {
    // oracle: pydicom's pixel_array of the native twin made from the same bits (gdcmconv
    // --raw, dcmdrle and pydicom all refuse 1-bit RLE); frame by frame, each frame's own
    // shape, so a frame shown in another's place or as bytes differs
    for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{{16, 24}, {5, 7}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        const std::string rle = dir + "/bits-rle.dcm", native = dir + "/bits-native.dcm";
        CommandResult made = Shell(std::string(VISTREL_PYTHON) + " '" + Oracle + "' bits '" + rle + "' '" + native +
                                   "' " + std::to_string(rows) + " " + std::to_string(columns) + " 3");
        ASSERT_EQ(made.ExitCode, 0) << made.Output;
        for (int frame = 0; frame < 3; ++frame) {
            const std::string ours = dir + "/ours.raw", theirs = dir + "/theirs.raw";
            CommandResult us = Shell("'" + Pixels + "' '" + rle + "' " + std::to_string(frame) + " '" + ours + "'");
            ASSERT_EQ(us.ExitCode, 0) << us.Output;
            CommandResult them = Shell(std::string(VISTREL_PYTHON) + " '" + Oracle + "' decode pydicom '" + native +
                                       "' " + std::to_string(frame) + " '" + theirs + "'");
            ASSERT_EQ(them.ExitCode, 0) << them.Output;
            EXPECT_EQ(LastLine(us.Output), LastLine(them.Output)) << "frame " << frame;
            EXPECT_EQ(test::ReadFile(ours), test::ReadFile(theirs)) << "frame " << frame;
        }
    }
}

TEST_F(ImageDecode, PaletteColourAgainstDcmj2pnm) {
    // oracle: DCMTK renders pydicom's hotiron palette over every table entry
    struct Case {
        int bitsAllocated, entryBits;
    } cases[] = {{8, 8}, {8, 16}, {16, 16}, {16, 8}};
    for (const Case& c : cases) {
        const std::string file = Make("palette hotiron " + std::to_string(c.bitsAllocated) + " " +
                                          std::to_string(c.entryBits),
                                      "palette.dcm");
        Compare("dcmj2pnm", file, 0, 0);
    }
}

TEST_F(ImageDecode, FloatModeAgainstNumpy) {
    // oracle: numpy's stored x slope + intercept as 32-bit floats; pydicom's stored
    // words, which the frame keeps beside them
    struct Case {
        const char* slope;
        const char* intercept;
    } cases[] = {{"2", "-1024"}, {"1", "-1024.5"}, {"0.5", "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slope) + " " + c.intercept);
        const std::string expectedPath = dir + "/expected.f32";
        const std::string storedPath = dir + "/stored.i16";
        const std::string file = Make(std::string("float ") + c.slope + " " + c.intercept + " '" + expectedPath +
                                          "' '" + storedPath + "'",
                                      "float.dcm");
        TDicomDataset dataset;
        dataset.LoadFromFile(file);
        ASSERT_EQ(dataset.Attributes->FloatMode, 1);
        auto image = std::make_unique<TDicomImage>(*dataset.Attributes);
        ASSERT_TRUE(image->DecodeFrame(0));
        TDicomImageData* frame = image->GetFrame(0);
        ASSERT_TRUE(image->DecodedFrameUsable(frame));
        EXPECT_EQ(frame->Data, test::ReadFile(storedPath));
        const std::vector<uint8_t> expected = test::ReadFile(expectedPath);
        const TFloatSamples floats = image->FloatSamples(frame);
        ASSERT_TRUE(floats);
        ASSERT_EQ(floats->size() * 4, expected.size());
        EXPECT_EQ(std::memcmp(floats->data(), expected.data(), expected.size()), 0);
        float lo = 1e30f, hi = -1e30f;
        for (size_t i = 0; i < expected.size(); i += 4) {
            float v;
            std::memcpy(&v, expected.data() + i, 4);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_EQ(frame->MinValue, static_cast<int>(lo));  // truncated toward zero
        EXPECT_EQ(frame->MaxValue, static_cast<int>(hi));
    }
}

TEST_F(ImageDecode, EveryPydicomFileDecodesSafely) {
    // no oracle: the reader and the decoder must not crash or read out of
    // bounds (run under ASan); each frame ends decoded or raises
    RegisterDicomImageMaker();
    std::vector<std::string> messages;
    DecodeMessageBox() = [&messages](const std::string& text) { messages.push_back(text); };
    int images = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TestFiles)) {
        if (!entry.is_regular_file()) continue;
        for (int floatMode : {0, 1}) {
            TDicomDataset dataset;
            try {
                dataset.LoadFromFile(entry.path().string());
            } catch (const Exception&) {
                if (!dataset.Attributes->Find(0x7FE0, 0x0010)) continue;
            }
            dataset.Attributes->FloatMode = static_cast<uint8_t>(floatMode);
            TDicomImage* image = nullptr;
            try {
                image = dataset.Attributes->ImageData();
            } catch (const Exception&) {
                continue;
            }
            if (!image) continue;
            ++images;
            for (int i = 0; i < image->GetFrameCount(); ++i) {
                try {
                    EXPECT_TRUE(image->DecodeFrame(i));
                    EXPECT_TRUE(image->GetFrame(i)->Decoded) << entry.path();
                    image->DecodedFrameUsable(image->GetFrame(i));
                } catch (const Exception&) {
                }
            }
        }
    }
    DecodeMessageBox() = nullptr;
    EXPECT_GT(images, 50);
}
