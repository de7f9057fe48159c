// The study table: print selection, key images through it, the thumbnail of a
// selected picture, Clear, and its loaders. Oracles: pydicom's reading of the
// test files, and the placement rule worked out by hand in the tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Image.h"
#include "tests/client/LoaderTestSupport.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;

// Drives a study table with real DICOM files and checks what callers see: the print selection, the
// key images that depend on it, the scaled thumbnail of a selected picture, and what clearing,
// deleting or changing the study removes. The loader tests then fill tables from background
// threads, whose data sets reach the table only while the test runs the main loop. A loader is
// tied to its table by SetTargetDatasets, so the order in which table, loader and loop work or go
// matters there.
void AddFile(TPlmDMTable& table, const std::string& pydicomFile) {
    table.AddFromFile(test::PydicomTestFiles() + pydicomFile);
}

// Asks the Python helper for the UID, so the expected value does not come from the reader under
// test; at(0) throws if the helper returned nothing.
std::string OracleUID(const std::string& pydicomFile) {
    return test::LoaderOracle("files", {test::PydicomTestFiles() + pydicomFile}).at(0).UID;
}

TEST(PlmDMTable, PrintSelectionKeepsOneEntryPerImageAndFrame) {
    TPlmDMTable table;
    AddFile(table, "SC_rgb_rle_2frame.dcm");
    AddFile(table, "MR_small.dcm");
    TDicomImage* multi = table.GetItem(0)->Attributes->ImageData();
    ASSERT_NE(multi, nullptr);
    struct {
        int Index;
        int Frame;
        bool Add;
        int Entries;
    } steps[] = {
        {0, 0, true, 1}, {0, 0, true, 1}, {0, 1, true, 2}, {1, 0, true, 3},
        {1, 0, true, 3}, {0, 1, false, 2}, {0, 1, false, 2}, {0, 0, false, 1},
    };
    // The frame is part of an entry's identity: image 0 at frames 0 and 1 makes two entries, and
    // adding either again makes none. Removing frame 1 twice takes the count from 3 to 2 once, and
    // the second call changes nothing.
    for (const auto& s : steps) {
        // The selection calls take only an index; the frame they act on is the image's
        // CurrentFrame, so it has to be set before each call.
        if (s.Index == 0) multi->CurrentFrame = s.Frame;
        if (s.Add)
            table.AddToPrintSelection(s.Index);
        else
            table.RemoveFromPrintSelection(s.Index);
        EXPECT_EQ(table.PrintSelectionCount(), s.Entries) << s.Index << " " << s.Frame << " " << s.Add;
    }
    // what is left is MR_small at frame 0; oracle: pydicom's UID, Rows and Columns
    TImagesSelectedToPrint* entry = table.PrintSelectionItem(0);
    ASSERT_NE(entry, nullptr);
    TDicomImage* mr = table.GetItem(1)->Attributes->ImageData();
    EXPECT_EQ(entry->SOPInstanceUID, OracleUID("MR_small.dcm"));
    EXPECT_EQ(entry->FrameIndex, 0);
    EXPECT_EQ(entry->WindowCenter, mr->WindowCenter);
    EXPECT_EQ(entry->WindowWidth, mr->WindowWidth);
    // The entry points at the attribute list owned by the table and does not copy it, which is why
    // entries must go when their data set goes.
    EXPECT_EQ(entry->Attributes, table.GetItem(1)->Attributes.get());
    EXPECT_EQ(entry->Bitmap.Width(), 64);
    EXPECT_EQ(entry->Bitmap.Height(), 64);
}

TEST(PlmDMTable, KeyImagesComeFromThePrintSelection) {
    TPlmDMTable table;
    AddFile(table, "CT_small.dcm");
    AddFile(table, "SC_rgb_rle_2frame.dcm"); // several frames: a key image of the list
    AddFile(table, "MR_small.dcm");
    // A single-frame image counts as a key image only through this flag. The list is then the
    // two-frame image at 0 and MR_small at 1, while CT_small is in neither group.
    table.GetItem(2)->Attributes->ImageIsSelected1 = true;
    ASSERT_EQ(table.GetKeyImageCount(), 2);
    EXPECT_EQ(table.GetKeyImage(1), table.GetItem(2)->Attributes.get());

    table.AddToPrintSelection(0);
    // One selected entry replaces the inherited count of 2, although the flags of the list have
    // not changed.
    EXPECT_EQ(table.GetKeyImageCount(), 1);
    EXPECT_EQ(table.GetKeyImage(0), table.GetItem(0)->Attributes.get());
    // index = selection size: the inherited answer
    EXPECT_EQ(table.GetKeyImage(1), table.GetItem(2)->Attributes.get());
    // Index 2 is past both the selection, which has 1 entry, and the inherited list, which has 2.
    EXPECT_EQ(table.GetKeyImage(2), nullptr);
}

// Placement: box = rect less 2 at the right and bottom; the picture keeps its
// aspect (the shrunk side rounded, halves to even) at the box's top-left.
TEST(PlmDMTable, ThumbnailOfASelectedPicture) {
    // In the first case the box is 200 by 200; 600x300 is wider than high, so the width fills the
    // box and the height becomes 200 * 300 / 600 = 100.
    const struct {
        int Width, Height;
        TRect Rect;
        TRect Drawn;
    } cases[] = {
        {600, 300, {0, 0, 202, 202}, {0, 0, 200, 100}},
        {300, 600, {0, 0, 202, 202}, {0, 0, 100, 200}},
        {100, 100, {0, 0, 52, 52}, {0, 0, 50, 50}},
        {100, 100, {0, 0, 62, 42}, {0, 0, 40, 40}},
        {4, 1, {5, 7, 17, 19}, {5, 7, 15, 9}},   // 10 / 4 = 2.5 -> 2
        {4, 3, {3, 1, 17, 15}, {3, 1, 15, 10}},  // 12 * 3 / 4 = 9
        {2, 5, {0, 0, 9, 9}, {0, 0, 3, 7}},      // 7 / 2.5 = 2.8 -> 3
    };
    TPlmDMTable table;
    AddFile(table, "MR_small.dcm");
    table.AddToPrintSelection(0);
    TImagesSelectedToPrint* entry = table.PrintSelectionItem(0);
    ASSERT_NE(entry, nullptr);
    for (const auto& c : cases) {
        // One selection entry serves all the cases: its bitmap is resized and refilled, so no test
        // file of each shape is needed.
        entry->Bitmap.SetSize(c.Width, c.Height);
        entry->Bitmap.Canvas().Brush.Color = clWhite32;
        entry->Bitmap.Canvas().FillRect({0, 0, c.Width, c.Height});
        // The margin of 40 pixels beyond the rectangle lets the scan notice drawing that runs over
        // its right or bottom edge.
        TBitmap target(40 + c.Rect.Right, 40 + c.Rect.Bottom);
        table.DrawThumbnail(target.Canvas(), c.Rect, false, 0);
        // Starts inside out, so the first coloured pixel sets all four sides. Right and bottom
        // take x + 1 and y + 1 because a TRect ends one past its last pixel. If nothing is drawn,
        // the start values stay and match no case.
        TRect found{1 << 20, 1 << 20, -1, -1};
        for (int y = 0; y < target.Height(); ++y)
            for (int x = 0; x < target.Width(); ++x)
                if ((target.GetPixel(x, y) & 0xFFFFFF) != 0) {
                    found.Left = std::min(found.Left, x);
                    found.Top = std::min(found.Top, y);
                    found.Right = std::max(found.Right, x + 1);
                    found.Bottom = std::max(found.Bottom, y + 1);
                }
        EXPECT_EQ(found, c.Drawn) << c.Width << "x" << c.Height;
    }
}

TEST(PlmDMTable, ThumbnailDrawsNothingOutOfRangeOrEmpty) {
    TPlmDMTable table;
    AddFile(table, "MR_small.dcm");
    table.AddToPrintSelection(0);
    TImagesSelectedToPrint* entry = table.PrintSelectionItem(0);
    entry->Bitmap.SetSize(10, 10);
    entry->Bitmap.Canvas().FillRect({0, 0, 10, 10});
    // The cases in order: an index one past the end, a negative index, a bitmap without pixels, a
    // rectangle 2 wide whose box is 2 - 2 = 0, and one of 1 by 1 whose box would be -1.
    struct {
        int Index;
        int BitmapSide;
        TRect Rect;
    } cases[] = {{1, 10, {0, 0, 50, 50}}, {-1, 10, {0, 0, 50, 50}}, {0, 0, {0, 0, 50, 50}},
                 {0, 10, {0, 0, 2, 50}},  {0, 10, {10, 10, 11, 11}}};
    for (const auto& c : cases) {
        entry->Bitmap.SetSize(c.BitmapSide, c.BitmapSide);
        if (c.BitmapSide) entry->Bitmap.Canvas().FillRect({0, 0, c.BitmapSide, c.BitmapSide});
        TBitmap target(60, 60);
        table.DrawThumbnail(target.Canvas(), c.Rect, false, c.Index);
        bool drawn = false;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) drawn |= (target.GetPixel(x, y) & 0xFFFFFF) != 0;
        EXPECT_FALSE(drawn) << c.Index << " " << c.BitmapSide;
    }
}

// The entries refer to attribute lists of the table: a cleared table, or a
// data set deleted from it, takes its entries along.
TEST(PlmDMTable, ClearAndDeleteDropTheirEntries) {
    TPlmDMTable table;
    AddFile(table, "CT_small.dcm");
    AddFile(table, "MR_small.dcm");
    table.AddToPrintSelection(0);
    table.AddToPrintSelection(1);
    // Removes the CT image together with its entry; the MR entry moves from position 1 to 0 and
    // keeps its own UID.
    table.Delete(0);
    ASSERT_EQ(table.PrintSelectionCount(), 1);
    EXPECT_EQ(table.PrintSelectionItem(0)->SOPInstanceUID, OracleUID("MR_small.dcm"));
    // Given a value first, so that the empty name after Clear shows a reset and not just the
    // initial state.
    table.PName = "DOE^JOHN";
    table.Clear();
    EXPECT_EQ(table.PrintSelectionCount(), 0);
    EXPECT_EQ(table.GetKeyImageCount(), 0);
    EXPECT_EQ(table.PName, "");
    EXPECT_EQ(table.GetStudyUID(), "");
}

TEST(PlmDMTable, StudyUIDWithoutAnApplicationServer) {
    TPlmDMTable table;
    AddFile(table, "CT_small.dcm");
    // A new table's study UID is already empty, so this is no change and the added file stays.
    table.SetStudyUID("");
    EXPECT_EQ(table.ListCount(), 1); // the same value: nothing happens
    table.SetStudyUID("1.2.3");
    EXPECT_EQ(table.GetStudyUID(), "1.2.3");
    EXPECT_EQ(table.ListCount(), 0);
    AddFile(table, "CT_small.dcm");
    // An empty UID differs from the current 1.2.3, so it counts as a change and empties the list
    // like another UID would.
    table.SetStudyUID("");
    EXPECT_EQ(table.ListCount(), 0);
}

// Two loads at once: each loader hands its data sets to its own table.
// Oracle: pydicom's reading of each folder.
TEST(PlmDMTableLoaders, EachLoaderFillsItsOwnTable) {
    test::TWatchdog dog(60s);
    test::TTempTree one, two;
    one.Copy("CT_small.dcm", "1.dcm");
    one.Copy("rtplan.dcm", "2.dcm");
    two.Copy("MR_small.dcm", "3.dcm");
    TPlainMainLoop loop;
    TConnectionThreads threads;
    TPlmDMTable tableOne, tableTwo;
    int ended = 0;
    for (auto [root, table] : {std::pair{&one, &tableOne}, std::pair{&two, &tableTwo}}) {
        TPlmDicomConnectionThread* loader =
            threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &loop));
        loader->SetTargetDatasets(table);
        // The handler finds its table through the sender, so the same code serves both loaders
        // without capturing a table. Ownership of the data set passes on to the table in Add.
        loader->OnDataset = [](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
            static_cast<TPlmDicomConnectionThread*>(sender)->GetTargetDatasets()->Add(std::move(dataset));
        };
        loader->OnTerminate = [&ended](TObject*) { ++ended; };
        loader->StartScanFolder(root->Root);
    }
    // Waiting for the end handlers alone is not enough: the thread list must be empty too, so that
    // both loaders are gone before their ties to the tables are counted.
    ASSERT_TRUE(loop.RunUntil([&] { return ended == 2 && threads.Count() == 0; }, 30s));
    EXPECT_EQ(tableOne.BoundLoaderCount(), 0);
    for (auto [root, table] : {std::pair{&one, &tableOne}, std::pair{&two, &tableTwo}}) {
        const auto oracle = test::LoaderOracle("walk", {root->Root});
        ASSERT_EQ(table->ListCount(), int(oracle.size()));
        // Compared position by position, so the order in which the folder was walked is checked
        // along with the contents.
        for (size_t i = 0; i < oracle.size(); ++i)
            EXPECT_EQ(table->ListItem(int(i))->Attributes->GetString(0x0008, 0x0018), oracle[i].UID);
    }
}

// The table goes while its loader waits in a hand-over: the loader stops, the
// data set in wait is freed, nothing reaches the freed table.
TEST(PlmDMTableLoaders, DestroyingTheTableStopsItsLoader) {
    test::TWatchdog dog(30s);
    test::TTempTree tree;
    for (int i = 0; i < 3; ++i) tree.Copy("MR_small.dcm", std::to_string(i) + ".dcm");
    TPlainMainLoop loop;
    TConnectionThreads threads;
    auto table = std::make_unique<TPlmDMTable>();
    TPlmDicomConnectionThread* loader = threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &loop));
    int handed = 0;
    loader->SetTargetDatasets(table.get());
    loader->OnDataset = [&handed](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
        ++handed;
        static_cast<TPlmDicomConnectionThread*>(sender)->GetTargetDatasets()->Add(std::move(dataset));
    };
    // From here the loop is not run until the table is gone. The first data set therefore stays
    // queued as a pending hand-over, which the wait below looks for.
    loader->StartScanFolder(tree.Root);
    while (loop.PendingCount() == 0) std::this_thread::sleep_for(1ms);
    table.reset();
    // The loop has to run here for the loader to finish; the time limit turns a loader that stays
    // blocked into a failed test.
    ASSERT_TRUE(loop.RunUntil([&] { return loader->Finished(); }, 20s));
    // Runs whatever is still queued after the loader's end, so the count below is final and not
    // merely early.
    loop.ProcessMessages();
    EXPECT_EQ(handed, 0);
    threads.Shutdown();
}

} // namespace
} // namespace vistrel
