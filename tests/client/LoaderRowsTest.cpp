// The loader's row jobs over temporary archive trees of pydicom's test files
// (oracle: pydicom's reading of the files the rows name): the study folder in
// both layouts, the three names of an image file, series boundaries, the
// display state in group 2809, selected frames, rows that would leave the
// archive, stopping, the notify window, and the files named by a column.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomImageData.h"
#include "platform/runtime/DateTime.h"
#include "tests/client/LoaderRecorder.h"
#include "tests/client/LoaderTestSupport.h"
#include "tests/client/VectorRowCursor.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using test::TRowDate;
using test::TRowValue;
using test::TTempTree;
using test::TVectorRowCursor;

const std::string Study = "1.2.826.0.1.3680043.9.7.4";
const std::string Dated = "archive/CT/2003/7/4/" + Study + "/";
const std::string Plain = "archive/" + Study + "/";

const std::vector<std::string> Fields = {
    "STUDIESDATE",    "IMAGETYPE",      "STUDYUID",       "SERIESUID",           "IMGNO",
    "INSTANCEUID",    "SELECTEDINDEX",  "SELECTEDINDEX1", "SELECTEDINDEX2",      "SELECTEDINDEX3",
    "LAST_WINDOWS_CENTER", "LAST_WINDOWS_WIDTH", "IMAGEFLAG", "SELFRAME"};

// One row of the index; n gives the display state, the texts come padded as
// a table may hold them.
std::vector<TRowValue> Row(const std::string& series, const std::string& image, const std::string& instance, int n,
                           const std::string& selframe = "") {
    return {TRowDate{EncodeDate(2003, 7, 4)}, std::string(" CT "), " " + Study + "\t", series, image,
            instance, n % 2, n, n + 1, n + 2, 100 + n, 400 + n, " flag " + std::to_string(n) + "\r\n", selframe};
}

std::vector<std::string> OracleUIDs(const TTempTree& tree, const std::vector<std::string>& rels) {
    std::vector<std::string> paths;
    for (auto& r : rels) paths.push_back(tree.Path(r));
    std::vector<std::string> uids;
    for (auto& f : test::LoaderOracle("files", paths)) uids.push_back(f.UID);
    EXPECT_EQ(uids.size(), rels.size()) << "pydicom read them all";
    return uids;
}

void StartRows(test::TLoaderRecorder& run, const TTempTree& tree, std::vector<std::vector<TRowValue>> rows,
               const std::string& root = "archive") {
    run.Loader->ArchiveRoot = tree.Path(root);
    run.Loader->TakeRows(std::make_unique<TVectorRowCursor>(Fields, std::move(rows)));
}

// Series A (two files by IMGNO), a row of series X with no file, series B
// (found by INSTANCEUID), series C (in the " " + SERIESUID folder): A1, A2,
// nil, B1, nil, C1, and no boundary before A or for X.
TEST(LoaderSeriesRows, HandOversAndBoundaries) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", Dated + "SA/1.dcm");
    tree.Copy("MR_small.dcm", Dated + "SA/2.dcm");
    tree.Copy("liver_1frame.dcm", Dated + "SB/1.2.3.dcm");
    tree.Copy("rtplan.dcm", Dated + " SC/1.dcm");
    tree.Copy("rtdose.dcm", Dated + "SX/9.dcm.bak");
    const auto uids = OracleUIDs(tree, {Dated + "SA/1.dcm", Dated + "SA/2.dcm", Dated + "SB/1.2.3.dcm",
                                        Dated + " SC/1.dcm"});
    test::TLoaderRecorder run;
    StartRows(run, tree,
              {Row(" SA ", "1", "x", 1), Row("SX", "9", "y", 2), Row("SA", " 2\n", "z", 3), Row("SB", "5", " 1.2.3 ", 4),
               Row("SC", "1", "w", 5)});
    ASSERT_TRUE(run.Run(tjLoadSeriesRows));
    EXPECT_FALSE(run.Fatal);
    EXPECT_EQ(run.Events, (std::vector<std::string>{uids[0], uids[1], "nil", uids[2], "nil", uids[3]}));
    EXPECT_EQ(run.OffMainThread.load(), 0);
    // every data set handed over is in DatasetList, in order
    ASSERT_EQ(run.Listed.size(), run.Kept.size());
    for (size_t i = 0; i < run.Kept.size(); ++i) EXPECT_EQ(run.Listed[i], run.Kept[i].get());

    // the group 2809 values equal the row's (rows 1, 3, 4, 5 gave the data sets)
    const int rowOf[] = {1, 3, 4, 5};
    ASSERT_EQ(run.Kept.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const int n = rowOf[i];
        TDicomAttributes& a = *run.Kept[i]->Attributes;
        EXPECT_FALSE(a.IsUnsorted());
        EXPECT_EQ(a.GetInteger(0x2809, 0x001B), n % 2) << i;
        EXPECT_EQ(a.GetString(0x2809, 0x001C), "flag " + std::to_string(n)) << i;
        EXPECT_EQ(a.GetInteger(0x2809, 0x001D), n) << i;
        EXPECT_EQ(a.GetInteger(0x2809, 0x001E), n + 1) << i;
        EXPECT_EQ(a.GetInteger(0x2809, 0x001F), n + 2) << i;
        EXPECT_EQ(a.GetInteger(0x2809, 0x2000), 100 + n) << i;
        EXPECT_EQ(a.GetInteger(0x2809, 0x2001), 400 + n) << i;
    }
}

// Where the study folder is found. Oracle: the dated folder holds CT_small,
// the plain one MR_small (pydicom's UIDs); "-" when the job hands nothing over.
TEST(LoaderSeriesRows, TheStudyFolderInBothLayouts) {
    test::TWatchdog dog(120s);
    const struct {
        const char* Name;
        bool DateField;  // STUDIESDATE, else IMAGEDATE alone
        std::string Type;
        std::string DatedFolder;  // below archive/, "" for none
        bool PlainFolder;
        char Expected;  // 'd' dated, 'p' plain, '-' nothing
    } cases[] = {
        {"dated layout", true, " CT ", "CT/2003/7/4/", false, 'd'},
        {"IMAGEDATE when there is no STUDIESDATE", false, "CT", "CT/2003/7/4/", false, 'd'},
        {"dated before plain", true, "CT", "CT/2003/7/4/", true, 'd'},
        {"no type: plain layout", true, "", "CT/2003/7/4/", true, 'p'},
        {"no dated folder of that type", true, "MR", "CT/2003/7/4/", true, 'p'},
        {"numbers have no leading zeros", true, "CT", "CT/2003/07/04/", true, 'p'},
        {"neither folder", true, "CT", "", false, '-'},
        {"a type that would leave the archive", true, "../archive/CT", "CT/2003/7/4/", false, '-'},
    };
    for (const auto& c : cases) {
        TTempTree tree;
        if (!c.DatedFolder.empty()) tree.Copy("CT_small.dcm", "archive/" + c.DatedFolder + Study + "/S/1.dcm");
        if (c.PlainFolder) tree.Copy("MR_small.dcm", Plain + "S/1.dcm");
        const auto ct = test::LoaderOracle("files", {test::PydicomTestFiles() + "CT_small.dcm"});
        const auto mr = test::LoaderOracle("files", {test::PydicomTestFiles() + "MR_small.dcm"});
        ASSERT_EQ(ct.size() + mr.size(), 2u);
        const std::vector<std::string> fields = {c.DateField ? "STUDIESDATE" : "IMAGEDATE", "IMAGETYPE", "STUDYUID",
                                                 "SERIESUID", "IMGNO", "INSTANCEUID", "SELECTEDINDEX",
                                                 "SELECTEDINDEX1", "SELECTEDINDEX2", "SELECTEDINDEX3",
                                                 "LAST_WINDOWS_CENTER", "LAST_WINDOWS_WIDTH", "IMAGEFLAG", "SELFRAME"};
        auto row = Row("S", "1", "", 0);
        row[1] = c.Type;
        test::TLoaderRecorder run;
        run.Loader->ArchiveRoot = tree.Path("archive/");
        run.Loader->TakeRows(std::make_unique<TVectorRowCursor>(fields, std::vector<std::vector<TRowValue>>{row}));
        ASSERT_TRUE(run.Run(tjLoadSeriesRows)) << c.Name;
        std::vector<std::string> expected;
        if (c.Expected == 'd') expected = {ct[0].UID};
        if (c.Expected == 'p') expected = {mr[0].UID};
        EXPECT_EQ(run.Events, expected) << c.Name;
    }
}

// SELFRAME lines name the selected frames of a 15-frame file: "0", "" and "2"
// mark frames 0 and 2; "x", "-1" and "99" are passed over, not an error.
TEST(LoaderSeriesRows, SelectedFrames) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("rtdose.dcm", Dated + "SD/7.dcm");
    tree.Copy("rtdose.dcm", Dated + "SD/8.dcm");
    tree.Copy("CT_small.dcm", Dated + "SD/9.dcm");
    test::TLoaderRecorder run;
    StartRows(run, tree,
              {Row("SD", "7", "", 1, "0\r\n\r\n2\nx\n-1\n99\n"), Row("SD", "8", "", 2, ""),
               Row("SD", "9", "", 3, "0\n5")});
    ASSERT_TRUE(run.Run(tjLoadSeriesRows));
    EXPECT_FALSE(run.Fatal);
    ASSERT_EQ(run.Kept.size(), 3u);
    const std::vector<std::vector<bool>> expected = {
        {true, false, true, false, false, false, false, false, false, false, false, false, false, false, false},
        std::vector<bool>(15, false),
        {true}};
    for (size_t i = 0; i < 3; ++i) {
        auto* image = run.Kept[i]->Attributes->ImageData();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(size_t(image->GetFrameCount()), expected[i].size()) << i;
        std::vector<bool> selected;
        for (int f = 0; f < image->GetFrameCount(); ++f) selected.push_back(image->GetFrame(f)->Selected);
        EXPECT_EQ(selected, expected[i]) << i;
    }
}

// Values with a separator, "." or ".." would name files outside the study
// folder or the archive; such a row is skipped and its file never read. The
// sentinels are valid files that would be handed over if they were.
TEST(LoaderSeriesRows, RowsThatWouldLeaveTheArchiveAreSkipped) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", "x/1.dcm");                      // outside the archive
    tree.Copy("MR_small.dcm", "archive/CT/2003/7/4/x/1.dcm");  // outside the study folder
    tree.Copy("rtplan.dcm", Dated + "1.dcm");
    tree.Copy("rtplan.dcm", Dated + "SA/1.dcm");
    tree.Copy("liver_1frame.dcm", Dated + "SA/2.dcm");
    const auto uids = OracleUIDs(tree, {Dated + "SA/2.dcm"});
    test::TLoaderRecorder run;
    StartRows(run, tree,
              {Row("../x", "1", "", 1), Row("../../../../../../x", "1", "", 2), Row("..\\x", "1", "", 3),
               Row("SA", "../1", "", 4), Row("SA", "..", "..", 5), Row("SA", "nope", "../SA/1", 6),
               Row("..", "SA/1", "", 7), Row(".", "1", "", 8), Row(std::string("SA\0/../..", 9), "1", "", 9),
               Row("SA", "2", "", 10)});
    ASSERT_TRUE(run.Run(tjLoadSeriesRows));
    EXPECT_EQ(run.Events, uids);

    // a first row whose study would leave the archive finds no study folder
    test::TLoaderRecorder outside;
    auto row = Row("x", "1", "", 1);
    row[2] = std::string("..");
    StartRows(outside, tree, {row, Row("SA", "2", "", 2)});
    ASSERT_TRUE(outside.Run(tjLoadSeriesRows));
    EXPECT_TRUE(outside.Events.empty());
}

TEST(LoaderSeriesRows, NoRowsOrNoTableDoNothing) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", Dated + "SA/1.dcm");
    test::TLoaderRecorder empty;
    StartRows(empty, tree, {});
    ASSERT_TRUE(empty.Run(tjLoadSeriesRows));
    EXPECT_TRUE(empty.Events.empty());
    for (const auto job : {tjLoadSeriesRows, tjLoadImageRows}) {
        test::TLoaderRecorder none;
        ASSERT_TRUE(none.Run(job));
        EXPECT_TRUE(none.Events.empty());
        EXPECT_FALSE(none.Fatal);
    }
}

TEST(LoaderSeriesRows, TerminateInTheHandlerStopsTheRows) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", Dated + "SA/1.dcm");
    tree.Copy("MR_small.dcm", Dated + "SA/2.dcm");
    tree.Copy("rtplan.dcm", Dated + "SB/1.dcm");
    test::TLoaderRecorder run;
    StartRows(run, tree, {Row("SA", "1", "", 1), Row("SA", "2", "", 2), Row("SB", "1", "", 3)});
    run.AfterHandOver = [&run] { run.Loader->Terminate(); };
    ASSERT_TRUE(run.Run(tjLoadSeriesRows));
    EXPECT_EQ(run.Events.size(), 1u);
}

// With a notify window the boundary is WM_LOADER_STATUS with lParam -1.
TEST(LoaderSeriesRows, TheBoundaryAsAWindowMessage) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", Dated + "SA/1.dcm");
    tree.Copy("MR_small.dcm", Dated + "SA/2.dcm");
    tree.Copy("rtplan.dcm", Dated + "SB/1.dcm");
    const auto uids = OracleUIDs(tree, {Dated + "SA/1.dcm", Dated + "SA/2.dcm", Dated + "SB/1.dcm"});
    test::TLoaderRecorder run;
    TDicomDatasets table;
    TLoaderNotifyWindow window;
    std::vector<std::pair<uint32_t, intptr_t>> messages;
    window.OnMessage = [&](TObject*, uint32_t m, int32_t tag, intptr_t l) {
        EXPECT_EQ(tag, 5);
        messages.emplace_back(m, l);
    };
    run.Loader->SetTargetDatasets(&table);
    run.Loader->SetNotifyWindow(&window);
    run.Loader->NotifyTag = 5;
    StartRows(run, tree, {Row("SA", "1", "", 1), Row("SA", "2", "", 2), Row("SB", "1", "", 3)});
    ASSERT_TRUE(run.Run(tjLoadSeriesRows));
    const std::vector<std::pair<uint32_t, intptr_t>> expected = {{WM_LOADER_DATASET, 0},
                                                                 {WM_LOADER_DATASET, 1},
                                                                 {WM_LOADER_STATUS, -1},
                                                                 {WM_LOADER_DATASET, 2},
                                                                 {WM_LOADER_JOBDONE, 0}};
    EXPECT_EQ(messages, expected);
    ASSERT_EQ(table.ListCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(table.ListItem(i)->Attributes->GetString(0x0008, 0x0018), uids[size_t(i)]);
    EXPECT_TRUE(run.Events.empty());
}

// In caller-thread mode the boundary is a direct OnDataset with no data set,
// and the rows given to the thread are freed with it.
TEST(LoaderSeriesRows, TheBoundaryInCallerThreadMode) {
    TTempTree tree;
    tree.Copy("CT_small.dcm", Dated + "SA/1.dcm");
    tree.Copy("rtplan.dcm", Dated + "SB/1.dcm");
    const auto uids = OracleUIDs(tree, {Dated + "SA/1.dcm", Dated + "SB/1.dcm"});
    TPlmDicomConnectionThread loader(true);
    std::vector<std::string> events;
    const auto self = std::this_thread::get_id();
    loader.OnDataset = [&](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        EXPECT_EQ(sender, &loader);
        EXPECT_EQ(loader.LastDataset, dataset.get());
        events.push_back(dataset ? dataset->Attributes->GetString(0x0008, 0x0018) : "nil");
    };
    loader.ArchiveRoot = tree.Path("archive");
    loader.TakeRows(std::make_unique<TVectorRowCursor>(
        Fields, std::vector<std::vector<TRowValue>>{Row("SA", "1", "", 1), Row("SB", "1", "", 2)}));
    loader.Job = tjLoadSeriesRows;
    loader.Resume();
    EXPECT_EQ(events, (std::vector<std::string>{uids[0], "nil", uids[1]}));
}

// Job 8: INSTANCEUID is a file name (absolute, or below ArchiveRoot);
// missing and non-DICOM files are skipped. The rows stay the caller's.
TEST(LoaderImageRows, FilesNamedByTheColumn) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", "elsewhere/a.dcm");
    tree.Copy("MR_small.dcm", "archive/sub/b.dcm");
    tree.Write("archive/text.dcm", "not a DICOM file");
    tree.Copy("rtplan.dcm", "archive/c");
    const auto uids = OracleUIDs(tree, {"elsewhere/a.dcm", "archive/sub/b.dcm", "archive/c"});
    for (const std::string root : {"archive", "archive/"}) {
        TVectorRowCursor rows({"INSTANCEUID"}, {{" " + tree.Path("elsewhere/a.dcm") + " \r\n"},
                                                {std::string("sub/b.dcm")},
                                                {std::string("missing.dcm")},
                                                {tree.Path("archive/missing.dcm")},
                                                {std::string("text.dcm")},
                                                {std::string("sub")},
                                                {std::string("\tc")}});
        test::TLoaderRecorder run;
        run.Loader->Rows = &rows;
        run.Loader->ArchiveRoot = tree.Path(root);
        ASSERT_TRUE(run.Run(tjLoadImageRows));
        EXPECT_FALSE(run.Fatal);
        EXPECT_EQ(run.Events, uids) << root;
        ASSERT_EQ(run.Listed.size(), run.Kept.size());
        for (size_t i = 0; i < run.Kept.size(); ++i) EXPECT_EQ(run.Listed[i], run.Kept[i].get());
        rows.First();
        EXPECT_FALSE(rows.Eof()) << "the rows are still there";
    }
}

} // namespace
} // namespace vistrel
