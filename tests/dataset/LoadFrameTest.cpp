// Frame loading in the reading thread. Oracle: load_frame_oracle.py prints
// pydicom's encapsulated frames of SC_rgb_rle_2frame.dcm (length, CRC-32);
// the load-frame events are counted as the file is read.
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "dicom/dataset/DCM_LoadFrameThread.h"
#include "tests/dataset/DatasetsTestSupport.h"

namespace vistrel::test {
namespace {

// Writes index, size and CRC-32 in decimal, one line a frame. The text is compared whole with the
// script's output, so a change to a blank or a line end here fails the test as surely as a wrong
// byte.
std::string FrameLines(TDicomAttribute& pixels) {
    std::ostringstream out;
    for (int i = 0; i < pixels.GetCount(); ++i) {
        TDicomImageData* f = pixels.GetFrame(i);
        const uint8_t* data = f->GetData();
        out << "frame " << i << " " << f->Size << " " << crc32(0, data, uInt(f->Size)) << "\n";
    }
    return out.str();
}

TEST(LoadFrameFile, EventPerFrameBeforeTheReadReturns) {
    const std::string file = PydicomTestFiles() + "SC_rgb_rle_2frame.dcm";
    const CommandResult oracle = RunOracleScript("load_frame_oracle.py", {file});
    ASSERT_EQ(oracle.ExitCode, 0);
    const std::string& expected = oracle.Output;
    // Both ways of reading must give the same frames. The list and the counters are made anew in
    // each pass, so nothing carries over from the threaded read.
    for (bool threaded : {true, false}) {
        TDicomDatasets list;
        std::vector<int> framesSeen;
        TObject* sender = nullptr;
        int finished = 0;
        list.OnLoadFrame = [&](TObject* s) {
            sender = s;
            // Records how many frames the attribute holds at the moment of the event. Two events
            // raised only after both frames were in would give {2, 2}, not {1, 2}.
            framesSeen.push_back(static_cast<TDicomAttribute*>(s)->GetCount());
        };
        list.OnLoadFrameFinish = [&](TObject*) { ++finished; };
        TDicomDataset* d = list.AddFromFile(file, false, threaded);
        TDicomAttribute* pixels = d->Attributes->Find(0x7FE0, 0x0010);
        ASSERT_NE(pixels, nullptr);
        if (threaded) {
            EXPECT_EQ(framesSeen, (std::vector<int>{1, 2})) << "one event per frame, each after its frame";
            EXPECT_EQ(sender, pixels);
        } else {
            EXPECT_TRUE(framesSeen.empty());
        }
        EXPECT_EQ(finished, 0) << "no reading step raises the finish event";
        // Raised by hand: the step from 0 to 1 shows that the handler is connected, so the zero
        // just before means that no event came.
        list.DoLoadFrameFinish(pixels);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(FrameLines(*pixels), expected) << (threaded ? "threaded" : "plain");
    }
}

TEST(LoadFrameFile, ReadEventsReachTheList) {
    TDicomDatasets list;
    int reads = 0;
    TObject* sender = nullptr;
    list.OnReadAttribute = [&](TObject* s, TDicomAttribute*, int64_t) {
        ++reads;
        sender = s;
    };
    list.AddFromFile(PydicomTestFiles() + "SC_rgb_rle_2frame.dcm");
    EXPECT_GT(reads, 10);
    // The sender is the list itself, although the elements are read into one of its data sets.
    EXPECT_EQ(sender, &list);
    EXPECT_THROW(list.AddFromFile("/nonexistent/vistrel/file.dcm"), Exception);
    EXPECT_EQ(list.GetCount(), 1) << "a failed read adds nothing";
}

// Appends one item: tag, 32-bit length, then the value. An empty value gives the 8 header bytes
// alone. The integers go out in the host's byte order.
void PutItem(TMemoryStream& s, uint16_t element, const std::vector<uint8_t>& value) {
    const uint16_t group = 0xFFFE;
    const uint32_t length = uint32_t(value.size());
    s.Write(&group, 2);
    s.Write(&element, 2);
    s.Write(&length, 4);
    if (!value.empty()) s.Write(value.data(), int64_t(value.size()));
}

TEST(LoadFrameThread, StartReadsEveryItemInTheCallersThread) {
    // An empty offset table, three fragments, the delimiter, then a byte that
    // must stay unread.
    TMemoryStream bytes;
    PutItem(bytes, 0xE000, {});
    // Lengths and fill bytes all differ, so swapped, merged or cut fragments cannot pass for each
    // other.
    const std::vector<std::vector<uint8_t>> frames = {
        std::vector<uint8_t>(14, 1), std::vector<uint8_t>(20, 2), std::vector<uint8_t>(16, 3)};
    for (auto& f : frames) PutItem(bytes, 0xE000, f);
    PutItem(bytes, 0xE0DD, {});
    const uint8_t tail = 0x55;
    bytes.Write(&tail, 1);
    bytes.SetPosition(0);

    TDicomAttributes list;
    list.SetInteger(0x0028, 0x0008, 3);
    auto owned = std::make_unique<TDicomAttribute>(&list, 0x7FE0, 0x0010);
    TDicomAttribute* pixels = owned.get();
    std::vector<int> seen;
    list.OnLoadFrame = [&](TObject* s) { seen.push_back(static_cast<TDicomAttribute*>(s)->GetCount()); };
    TDicomStream stream(bytes, tsRL);
    TDicomLoadFrameThread thread;
    // Without a preceding Start this returns at once and leaves Terminated false, so the true
    // after Start comes from the reading.
    thread.Execute();  // no element, no stream: nothing
    EXPECT_FALSE(thread.Terminated());
    thread.Start(*pixels, stream);
    EXPECT_TRUE(thread.Terminated());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(pixels->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        TDicomImageData* f = pixels->GetFrame(i);
        EXPECT_EQ(std::vector<uint8_t>(f->GetData(), f->GetData() + f->Size), frames[size_t(i)]);
    }
    // The items take 8 + 22 + 28 + 24 + 8 = 90 bytes. With the tail byte the size is 91, and
    // reading must stop at 90, just behind the delimiter.
    EXPECT_EQ(bytes.GetPosition(), bytes.GetSize() - 1);
    // Ownership passes to the list only here; until then the raw pointer is valid because owned
    // keeps the attribute alive.
    list.Add(std::move(owned));
}

} // namespace
} // namespace vistrel::test
