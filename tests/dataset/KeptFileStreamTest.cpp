// A data set's source file kept by its name: no descriptor held once the file is read or
// saved, frames read from it on demand equal to what pydicom reads, nothing read from a
// file put in its place, and the file deleted with its data set when asked.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/KeptFileStream.h"
#include "tests/dataset/FileFormatTestSupport.h"

namespace vistrel::test {
namespace {

// The count includes the two dot entries and the descriptor opendir itself uses, so only
// differences between two calls mean anything. It relies on Linux's /proc and gives 0 where that
// cannot be opened.
int OpenDescriptors() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++n;
        closedir(dir);
    }
    return n;
}

// The pixel bytes of a file as pydicom reads them (native syntaxes only).
std::string PydicomPixelBytes(const std::string& file) {
    // Errors are discarded so that warnings cannot mix with the binary output. A failed run
    // therefore shows up as an empty string or a mismatch, not as a message.
    return RunCommand(std::string(VISTREL_PYTHON) + " -c " +
                      Quote("import sys, pydicom; sys.stdout.buffer.write(pydicom.dcmread(sys.argv[1]).PixelData)") +
                      " " + Quote(file) + " 2>/dev/null")
        .Output;
}

// Joins the frames in order for comparison with pydicom's single PixelData value. GetData is what
// makes a deferred frame read its bytes. An unreadable frame returns a text naming it, which then
// appears in the failed comparison; a missing attribute gives an empty string.
std::string FrameBytes(TDicomDataset& dataset) {
    std::string bytes;
    TDicomAttribute* pixels = dataset.Attributes->Find(0x7FE0, 0x0010);
    if (!pixels) return bytes;
    for (int i = 0; i < pixels->GetCount(); ++i) {
        TDicomImageData* frame = pixels->GetFrame(i);
        const uint8_t* data = frame ? frame->GetData() : nullptr;
        if (!data) return "frame " + std::to_string(i) + " unreadable";
        bytes.append(reinterpret_cast<const char*>(data), size_t(frame->Size));
    }
    return bytes;
}

// The descriptor count is taken before loading and compared after the load, after the frames are
// read, and after the data set is gone, so a descriptor held at any of these stages is noticed.
TEST(KeptFileSource, FramesReadOnDemandWithoutAnOpenFile) {
    // a multi-frame file and single-frame ones, native syntaxes
    for (const std::string name : {"rtdose.dcm", "rtdose_expb.dcm", "CT_small.dcm", "MR_small_bigendian.dcm"}) {
        SCOPED_TRACE(name);
        TempFolder dir;
        const std::string file = dir / name;
        // Works on a copy because the data set deletes its file at the end of the test.
        std::filesystem::copy_file(PydicomTestFiles() + name, file);
        const int before = OpenDescriptors();
        {
            TDicomDataset dataset;
            ASSERT_TRUE(dataset.LoadFromFile(file, true));
            EXPECT_EQ(OpenDescriptors(), before);
            ASSERT_TRUE(dataset.GetSourceStream());
            TDicomAttribute* pixels = dataset.Attributes->Find(0x7FE0, 0x0010);
            ASSERT_TRUE(pixels && pixels->GetCount() > 0);
            EXPECT_TRUE(pixels->GetFrame(0)->Deferred);
            std::string expected = PydicomPixelBytes(file);
            ASSERT_FALSE(expected.empty());
            const std::string read = FrameBytes(dataset);
            EXPECT_EQ(read, expected);
            EXPECT_EQ(OpenDescriptors(), before);
            // given back and read again
            for (int i = 0; i < pixels->GetCount(); ++i) pixels->GetFrame(i)->Unload();
            EXPECT_EQ(FrameBytes(dataset), read);
            dataset.FileName = file;
            // Deletion needs both the name and this flag, and happens when the data set is
            // destroyed, not here.
            dataset.DeleteOnFree = true;
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(OpenDescriptors(), before);
    }
}

// Nothing here sets DeleteOnFree, so the deletion checked at the end is arranged by the SaveToFile
// call. The unique_ptr lets the test end the data set before looking for the file.
TEST(KeptFileSource, ASavedFileKeptByItsName) {
    TempFolder dir;
    const std::string file = dir / "dose.dcm";
    auto dataset = std::make_unique<TDicomDataset>();
    ASSERT_TRUE(dataset->LoadFromFile(PydicomTestFiles() + "rtdose.dcm", true));
    // Read before saving, as the reference for both the frames reread after unloading and
    // pydicom's view of the saved file.
    const std::string frames = FrameBytes(*dataset);
    const int before = OpenDescriptors();
    dataset->SaveToFile(file, true, tsEL, 100, true, true);
    EXPECT_EQ(OpenDescriptors(), before);
    TDicomAttribute* pixels = dataset->Attributes->Find(0x7FE0, 0x0010);
    for (int i = 0; i < pixels->GetCount(); ++i) pixels->GetFrame(i)->Unload();
    EXPECT_EQ(FrameBytes(*dataset), frames);
    EXPECT_EQ(PydicomPixelBytes(file), frames);
    EXPECT_EQ(OpenDescriptors(), before);
    dataset.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The replacement has the same size and the same bytes, so comparing either would not reveal it;
// the kept source must recognise the file itself. The failed read gives a null pointer and raises
// nothing, so callers have to check GetData.
TEST(KeptFileSource, AFileReplacedUnderItsNameReadsNothing) {
    TempFolder dir;
    const std::string file = dir / "ct.dcm";
    std::filesystem::copy_file(PydicomTestFiles() + "CT_small.dcm", file);
    TDicomDataset dataset;
    ASSERT_TRUE(dataset.LoadFromFile(file, true));
    // another file of the same size takes the name
    std::filesystem::copy_file(file, dir / "other.dcm");
    // Rename puts the copy in place of the loaded file under the same name.
    std::filesystem::rename(dir / "other.dcm", file);
    TDicomAttribute* pixels = dataset.Attributes->Find(0x7FE0, 0x0010);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->GetFrame(0)->GetData(), nullptr);
    // a file that is gone likewise
    std::filesystem::remove(file);
    EXPECT_EQ(pixels->GetFrame(0)->GetData(), nullptr);
}

// The position belongs to the stream and not to the open file: after Release it is still 2, and
// the next read continues with "23". Reading opens the file again without being asked.
TEST(KeptFileSource, TheStreamKeepsItsPlaceAcrossRelease) {
    TempFolder dir;
    const std::string file = dir / "bytes";
    WriteText(file, "0123456789");
    TKeptFileStream stream(file);
    char two[2];
    ASSERT_EQ(stream.Read(two, 2), 2);
    stream.Release();
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(stream.GetPosition(), 2);
    EXPECT_EQ(stream.GetSize(), 10);
    ASSERT_EQ(stream.Read(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "23");
    // Three bytes before the end of ten is position 7. Asking for 8 bytes there returns the 3 that
    // remain, without an error.
    stream.Seek(-3, TSeekOrigin::soEnd);
    char rest[8];
    EXPECT_EQ(stream.Read(rest, 8), 3);
    EXPECT_EQ(std::string(rest, 3), "789");
    // No Release was called after these reads, yet the file is closed again.
    EXPECT_FALSE(stream.IsOpen());
    // The stream is read-only, and its two refusals differ: Write reports 0 bytes written, while
    // SetSize raises.
    EXPECT_EQ(stream.Write("x", 1), 0);
    EXPECT_THROW(stream.SetSize(0), EStreamError);
}

}  // namespace
}  // namespace vistrel::test
