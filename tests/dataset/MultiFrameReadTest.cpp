// Multi-frame files made by pydicom (frame_fixtures.py): native 1-bit frames that
// follow each other bit by bit, and RLE frames under a Number of Frames that claims a
// million. Oracle: pydicom's pixel_array, frame by frame; for the 1-bit files also
// pydicom's reading of what the writer saves from them.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomAttributes.h"
#include "tests/dataset/FileFormatTestSupport.h"
#include "tests/dataset/LoadedImage.h"

namespace vistrel::test {
namespace {

// NAME -> the hex of each frame's samples, as the fixture script prints them.
std::map<std::string, std::vector<std::string>> Frames(const std::string& output) {
    std::map<std::string, std::vector<std::string>> frames;
    std::istringstream in(output);
    for (std::string name, index, value; in >> name >> index >> value;)
        if (index != "FRAMES") frames[name].push_back(value);
    return frames;
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += {digits[data[i] >> 4], digits[data[i] & 15]};
    return text;
}

// Every frame of the image, decoded: one byte a sample.
std::vector<std::string> OurFrames(TDicomImage& image) {
    std::vector<std::string> frames;
    for (int i = 0; i < image.GetFrameCount(); ++i) {
        EXPECT_TRUE(image.DecodeFrame(i));
        TDicomImageData* f = image.GetFrame(i);
        frames.push_back(f && f->GetData() ? Hex(f->GetData(), static_cast<std::size_t>(f->Size)) : "none");
    }
    return frames;
}

struct TFixtures {
    TempFolder Dir;
    std::map<std::string, std::vector<std::string>> Pydicom;
    TFixtures() {
        const CommandResult made = RunPython(OracleScript("frame_fixtures.py"), {Dir.Path()}, " 2>&1");
        EXPECT_EQ(made.ExitCode, 0) << made.Output;
        Pydicom = Frames(made.Output);
    }
};

TEST(MultiFrameRead, EveryFrameAsPydicomReadsIt) {
    TFixtures f;
    const char* names[] = {"bits1-3x64x64", "bits1-3x5x7", "rle-10-lying"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::vector<std::string>& expected = f.Pydicom[name];
        ASSERT_FALSE(expected.empty());
        TLoadedImage loaded = LoadImage(f.Dir / name);
        ASSERT_TRUE(loaded.Image);
        EXPECT_EQ(loaded.Image->GetFrameCount(), static_cast<int>(expected.size()));
        EXPECT_EQ(OurFrames(*loaded.Image), expected);
    }
}

TEST(MultiFrameRead, OneBitFramesSavedBitByBit) {
    TFixtures f;
    for (const char* name : {"bits1-3x64x64", "bits1-3x5x7"}) {
        for (bool decoded : {false, true}) {
            SCOPED_TRACE(std::string(name) + (decoded ? ", decoded first" : ", as stored"));
            TLoadedImage loaded = LoadImage(f.Dir / name);
            ASSERT_TRUE(loaded.Image);
            if (decoded) OurFrames(*loaded.Image);
            const std::string copy = f.Dir / (std::string(name) + "-copy");
            loaded.Dataset->SaveToFile(copy, true, tsEL, 100, false, false);
            const CommandResult back = RunPython(OracleScript("frame_fixtures.py"), {"--read", name, copy}, " 2>&1");
            EXPECT_EQ(Frames(back.Output)[name], f.Pydicom[name]) << back.Output;
        }
    }
}

} // namespace
} // namespace vistrel::test
