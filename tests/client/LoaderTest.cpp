// The loader thread: the scan and list jobs over temporary trees of pydicom's
// test files (oracle: pydicom's reading and a Python walk), the hand-over to
// the main thread, stopping, shutdown while a hand-over waits, caller-thread
// mode and the notify window.
#include <gtest/gtest.h>

#include <set>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "tests/client/LoaderTestSupport.h"

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using test::TTempTree;

std::string UIDOf(const TDicomDataset& dataset) { return dataset.Attributes->GetString(0x0008, 0x0018); }

// One entry of a scan tree and whether the scan hands it over.
struct TTreeEntry {
    enum Kind { File, Truncated, Text, Link, Fifo, Folder, Locked } What;
    std::string Rel;
    std::string Source; // pydicom file, link target
    bool Loaded;
};

// Oracle: the Python walk (loader_oracle.py) lists the files to try and
// pydicom reads their SOP Instance UIDs; the table says which ones our reader
// refuses (not DICOM) and which it reads in part (truncated).
const std::vector<TTreeEntry> ScanTree = {
    {TTreeEntry::File, "a.dcm", "CT_small.dcm", true},
    {TTreeEntry::File, "B.Dcm", "MR_small.dcm", true},
    {TTreeEntry::File, "c.DCM", "rtplan.dcm", true},
    {TTreeEntry::File, "d.dcm.bak", "JPEG2000.dcm", false},
    {TTreeEntry::File, "e.dicom", "MR_small_RLE.dcm", false},
    {TTreeEntry::File, "noext", "CT_small.dcm", false},
    {TTreeEntry::File, "f.dcm/g.dcm", "rtdose.dcm", true},
    {TTreeEntry::File, "f.dcm/sub/h.dcm", "liver_1frame.dcm", true},
    {TTreeEntry::File, "f.dcm/Z.DCM", "test-SR.dcm", true},
    // read in part: handed over with what was read
    {TTreeEntry::Truncated, "m_truncated.dcm", "CT_small.dcm", true},
    {TTreeEntry::Text, "n_text.dcm", "not a DICOM file, just some words of text", false},
    {TTreeEntry::File, "\xff\xfe-latin1-\xe9.dcm", "waveform_ecg.dcm", true},
    {TTreeEntry::Link, "link.dcm", "e.dicom", true},
    {TTreeEntry::Link, "loop", ".", false},
    {TTreeEntry::Link, "f.dcm/up", "..", false},
    {TTreeEntry::Fifo, "fifo.dcm", "", false},
    {TTreeEntry::File, "p/q.dcm", "MR_small_jpeg_ls_lossless.dcm", true},
};

void Build(TTempTree& tree, const std::vector<TTreeEntry>& entries) {
    for (const auto& e : entries) {
        switch (e.What) {
        case TTreeEntry::File: tree.Copy(e.Source, e.Rel); break;
        case TTreeEntry::Truncated: tree.Truncated(e.Source, e.Rel, 3000); break;
        case TTreeEntry::Text: tree.Write(e.Rel, e.Source); break;
        case TTreeEntry::Link: tree.Link(e.Source, e.Rel); break;
        case TTreeEntry::Fifo: tree.Fifo(e.Rel); break;
        case TTreeEntry::Folder: tree.Folder(e.Rel); break;
        case TTreeEntry::Locked: tree.Folder(e.Rel); tree.Lock(e.Rel); break;
        }
    }
}

// The UIDs the loader should hand over, in order: the oracle's walk less the
// files the table marks as refused.
std::vector<std::string> ExpectedScan(const TTempTree& tree, const std::vector<TTreeEntry>& entries) {
    std::vector<std::string> uids;
    for (const auto& f : test::LoaderOracle("walk", {tree.Root})) {
        bool refused = false;
        for (const auto& e : entries)
            if (tree.Path(e.Rel) == f.Path && !e.Loaded) refused = true;
        if (!refused) uids.push_back(f.UID);
    }
    return uids;
}

// A thread-mode loader owned by a TConnectionThreads, run on a plain loop.
struct TLoaderRun {
    TPlainMainLoop Loop;
    TConnectionThreads Threads;
    TPlmDicomConnectionThread* Loader;
    std::vector<std::string> UIDs;
    // the hand-overs of data sets read in part (why given), by UID
    std::vector<std::string> Incomplete;
    // the load's log, kept at its end (the loader is freed after it)
    std::vector<std::pair<std::string, std::string>> Refused;
    std::atomic<int> OffMainThread{0};
    bool Ended = false;
    std::exception_ptr Fatal;
    const std::thread::id MainThread = std::this_thread::get_id();

    TLoaderRun() {
        Loader = Threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &Loop));
        Loader->OnDataset = [this](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
            if (std::this_thread::get_id() != MainThread) ++OffMainThread;
            EXPECT_EQ(sender, Loader);
            EXPECT_EQ(Loader->LastDataset, dataset.get());
            UIDs.push_back(UIDOf(*dataset));
            if (!Loader->LastIncomplete.empty()) Incomplete.push_back(UIDOf(*dataset));
        };
        Loader->OnTerminate = [this](TObject*) {
            Ended = true;
            Fatal = Loader->FatalException;
            Refused = Loader->RefusedFiles;
        };
    }
    bool Wait() {
        return Loop.RunUntil([this] { return Ended && Threads.Count() == 0; }, 60s);
    }
};

TEST(LoaderScan, HandsOverTheEligibleFilesInWalkOrder) {
    test::TWatchdog dog(120s);
    TTempTree tree;
    Build(tree, ScanTree);
    const auto expected = ExpectedScan(tree, ScanTree);
    ASSERT_EQ(expected.size(), 10u); // the oracle saw the tree as the table means it
    TLoaderRun run;
    run.Loader->StartScanFolder(tree.Root);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.UIDs, expected);
    // the cut file says so; the files with nothing readable are in the load's log
    EXPECT_EQ(run.Incomplete, std::vector<std::string>{"1.3.6.1.4.1.5962.1.1.1.1.1.20040119072730.12322"});
    std::set<std::string> refused;
    for (const auto& [file, why] : run.Refused) {
        EXPECT_FALSE(why.empty()) << file;
        refused.insert(file);
    }
    EXPECT_EQ(refused, std::set<std::string>{tree.Path("n_text.dcm")});  // the walk opens no FIFO
    EXPECT_EQ(run.OffMainThread.load(), 0);
    EXPECT_FALSE(run.Fatal);
}

TEST(LoaderScan, EmptyFolderAndMissingFolderEndNormally) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Write("readme.txt", "no DICOM here");
    for (const std::string& root : {tree.Root, tree.Path("missing")}) {
        TLoaderRun run;
        run.Loader->StartScanFolder(root);
        ASSERT_TRUE(run.Wait()) << root;
        EXPECT_TRUE(run.UIDs.empty());
    }
}

// Oracle: pydicom's reading of each listed file; the list job opens whatever
// it is given (any extension), hands over the cut file read in part and lists what
// the reader refuses.
TEST(LoaderFiles, ReadsTheListInOrderAndSkipsRefusedFiles) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    Build(tree, ScanTree);
    const std::vector<std::pair<std::string, bool>> list = {
        {"B.Dcm", true},  {"n_text.dcm", false},       {"missing.dcm", false}, {"d.dcm.bak", true},
        {"fifo.dcm", false}, {"m_truncated.dcm", true}, {"f.dcm", false},      {"a.dcm", true},
    };
    std::vector<std::string> files, loaded;
    for (auto& [rel, ok] : list) {
        files.push_back(tree.Path(rel));
        if (ok) loaded.push_back(tree.Path(rel));
    }
    std::vector<std::string> expected;
    for (auto& f : test::LoaderOracle("files", loaded)) expected.push_back(f.UID);
    ASSERT_EQ(expected.size(), 4u);
    TLoaderRun run;
    run.Loader->StartLoadFiles(files);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.UIDs, expected);
    EXPECT_EQ(run.Incomplete.size(), 1u);
    std::set<std::string> refused;
    for (const auto& entry : run.Refused) refused.insert(entry.first);
    EXPECT_EQ(refused, (std::set<std::string>{tree.Path("n_text.dcm"), tree.Path("missing.dcm"), tree.Path("fifo.dcm"),
                                              tree.Path("f.dcm")}));
}

// A file of the given size: bytes, then zeros up to size, made sparse by
// truncate(2) so that gigabytes cost no disc.
void Sparse(const TTempTree& tree, const std::string& rel, const std::string& bytes, off_t size) {
    tree.Write(rel, bytes);
    ASSERT_EQ(truncate(tree.Path(rel).c_str(), size), 0) << rel;
}

// What is no DICOM (empty, 4 GB of zeros) or no regular file (FIFO, a link to
// one, a link to a device, a folder) is skipped at once, among good files: a
// read of the zeros alone would take the best part of a minute.
TEST(LoaderFiles, JunkAndNamesOfNoFilesAreSkippedAtOnce) {
    test::TWatchdog dog(120s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", "a.dcm");
    tree.Write("empty.dcm", "");
    Sparse(tree, "zeros.dcm", "", off_t(4) << 30);
    tree.Fifo("fifo.dcm");
    tree.Link("fifo.dcm", "fifo_link.dcm");
    tree.Link("/dev/zero", "device_link.dcm");
    tree.Folder("folder.dcm");
    tree.Copy("MR_small.dcm", "b.dcm");
    std::vector<std::string> files;
    for (const char* rel : {"a.dcm", "empty.dcm", "zeros.dcm", "fifo.dcm", "fifo_link.dcm", "device_link.dcm",
                            "folder.dcm", "b.dcm"})
        files.push_back(tree.Path(rel));
    std::vector<std::string> expected;
    for (auto& f : test::LoaderOracle("files", {tree.Path("a.dcm"), tree.Path("b.dcm")})) expected.push_back(f.UID);
    ASSERT_EQ(expected.size(), 2u);
    TLoaderRun run;
    run.Loader->StartLoadFiles(files);
    ASSERT_TRUE(run.Loop.RunUntil([&run] { return run.Ended && run.Threads.Count() == 0; }, 20s));
    EXPECT_EQ(run.UIDs, expected);
}

// A stop while a file is being read ends that read, not only the walk: here
// one valid element and then 4 GB of zeros, a read of a minute or more. The
// shutdown that closing the viewer does returns within the watchdog's bound,
// and the file after it is never handed over.
TEST(LoaderStop, AStopDuringALongReadEndsIt) {
    TTempTree tree;
    const std::string charset("\x08\x00\x05\x00\x0A\x00\x00\x00ISO_IR 100", 18);
    Sparse(tree, "long.dcm", charset, off_t(4) << 30);
    tree.Copy("MR_small.dcm", "after.dcm");
    TLoaderRun run;
    run.Loader->StartLoadFiles({tree.Path("long.dcm"), tree.Path("after.dcm")});
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(run.Loader->Finished()) << "the long read ended by itself";
    {
        test::TWatchdog dog(10s);
        run.Threads.Shutdown();
    }
    run.Loop.ProcessMessages();
    EXPECT_TRUE(run.UIDs.empty());
}

TEST(LoaderFiles, EmptyListRunsNoHandOver) {
    TLoaderRun run;
    run.Loader->StartLoadFiles({});
    ASSERT_TRUE(run.Wait());
    EXPECT_TRUE(run.UIDs.empty());
}

TEST(LoaderStop, TerminateInTheHandlerEndsTheWalk) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    for (int i = 0; i < 6; ++i) tree.Copy("MR_small.dcm", "s" + std::to_string(i / 3) + "/" + std::to_string(i) + ".dcm");
    TLoaderRun run;
    auto count = std::make_shared<int>(0);
    run.Loader->OnDataset = [&run, count](TObject* sender, std::unique_ptr<TDicomDataset>) {
        if (++*count == 2) static_cast<TPlmDicomConnectionThread*>(sender)->Terminate();
    };
    run.Loader->StartScanFolder(tree.Root);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(*count, 2);
}

// A refused data set (the handler does not take it) and one whose handler
// raises are freed (the sanitizer tree checks for leaks); the raise ends the
// job and reaches OnTerminate.
TEST(LoaderOwnership, RefusedAndFailedHandOversFreeTheDataset) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    for (int i = 0; i < 3; ++i) tree.Copy("CT_small.dcm", std::to_string(i) + ".dcm");
    TLoaderRun run;
    int calls = 0;
    run.Loader->OnDataset = [&calls](TObject*, std::unique_ptr<TDicomDataset>) {
        if (++calls == 2) throw EInvalidOperation("handler failed");
    };
    run.Loader->StartScanFolder(tree.Root);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(calls, 2);
    ASSERT_TRUE(run.Fatal);
    EXPECT_THROW(std::rethrow_exception(run.Fatal), EInvalidOperation);
}

// The worker is left waiting in its first hand-over (the loop does not run);
// shutting down from the main thread must release and join it.
TEST(LoaderShutdown, ShutdownWhileAHandOverWaits) {
    test::TWatchdog dog(30s);
    TTempTree tree;
    for (int i = 0; i < 4; ++i) tree.Copy("MR_small.dcm", std::to_string(i) + ".dcm");
    TLoaderRun run;
    run.Loader->StartScanFolder(tree.Root);
    while (run.Loop.PendingCount() == 0) std::this_thread::sleep_for(1ms);
    run.Threads.Shutdown();
    EXPECT_EQ(run.Threads.Count(), 0);
    run.Loop.ProcessMessages(); // the dropped hand-over and the end do not run
    EXPECT_TRUE(run.UIDs.empty());
    EXPECT_FALSE(run.Ended);
}

// An owner frees a finished loader only once Ended holds: before its posted end
// event has run, freeing it would drop that event.
TEST(LoaderShutdown, EndedWaitsForTheEndEventOrACancel) {
    test::TWatchdog dog(30s);
    TPlainMainLoop loop;
    for (const bool cancel : {false, true}) {
        TPlmDicomConnectionThread loader(false, &loop);
        loader.FreeOnTerminate = true; // one job, then the worker leaves
        bool ended = false;
        loader.OnTerminate = [&ended](TObject*) { ended = true; };
        loader.StartLoadFiles({});
        // the worker marks itself finished just before it posts its end event
        while (!loader.Finished() || loop.PendingCount() == 0) std::this_thread::sleep_for(1ms);
        EXPECT_FALSE(loader.Ended()) << cancel;
        if (cancel) loader.Cancel();
        loop.ProcessMessages();
        EXPECT_TRUE(loader.Ended()) << cancel;
        EXPECT_EQ(ended, !cancel);
    }
}

TEST(LoaderShutdown, DestroyingAThreadObjectJoinsAWaitingWorker) {
    test::TWatchdog dog(30s);
    TPlainMainLoop loop;
    auto loader = std::make_unique<TPlmDicomConnectionThread>(false, &loop);
    loader.reset(); // waits for its first job
    TTempTree tree;
    tree.Copy("MR_small.dcm", "0.dcm");
    loader = std::make_unique<TPlmDicomConnectionThread>(false, &loop);
    int calls = 0;
    loader->OnDataset = [&calls](TObject*, std::unique_ptr<TDicomDataset>) { ++calls; };
    loader->StartScanFolder(tree.Root);
    while (loop.PendingCount() == 0) std::this_thread::sleep_for(1ms);
    loader.reset(); // waits in a hand-over
    loop.ProcessMessages();
    EXPECT_EQ(calls, 0);
}

// Destroying the bound target (a notify window here) stops its loader and
// drops what was posted but not yet delivered.
TEST(LoaderShutdown, DestroyingTheTargetStopsItsLoader) {
    test::TWatchdog dog(30s);
    TTempTree tree;
    for (int i = 0; i < 4; ++i) tree.Copy("MR_small.dcm", std::to_string(i) + ".dcm");
    TLoaderRun run;
    auto table = std::make_unique<TDicomDatasets>();
    auto window = std::make_unique<TLoaderNotifyWindow>();
    int messages = 0;
    window->OnMessage = [&messages](TObject*, uint32_t, int32_t, intptr_t) { ++messages; };
    run.Loader->SetTargetDatasets(table.get());
    run.Loader->SetNotifyWindow(window.get());
    EXPECT_EQ(window->BoundLoaderCount(), 1);
    run.Loader->StartScanFolder(tree.Root);
    while (run.Loop.PendingCount() == 0) std::this_thread::sleep_for(1ms);
    window.reset();
    EXPECT_TRUE(run.Loop.RunUntil([&] { return run.Threads.Count() == 0 || run.Loader->Finished(); }, 20s));
    run.Loop.ProcessMessages();
    EXPECT_EQ(messages, 0);
    EXPECT_EQ(table->ListCount(), 0);
    EXPECT_FALSE(run.Ended);
    run.Threads.Shutdown();
}

// With a notify window the data sets go to TargetDatasets on the main thread
// and each is announced with its index; the job end follows. Oracle: pydicom.
TEST(LoaderNotify, MessagesAndTargetDatasets) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", "1.dcm");
    tree.Copy("rtplan.dcm", "2.dcm");
    tree.Write("3.dcm", "garbage");
    tree.Copy("MR_small.dcm", "4.dcm");
    TLoaderRun run;
    TDicomDatasets table;
    TLoaderNotifyWindow window;
    struct TMessage {
        uint32_t Message;
        int32_t Tag;
        intptr_t LParam;
        bool operator==(const TMessage&) const = default;
    };
    std::vector<TMessage> messages;
    window.OnMessage = [&](TObject* sender, uint32_t m, int32_t w, intptr_t l) {
        EXPECT_EQ(sender, &window);
        messages.push_back({m, w, l});
    };
    run.Loader->SetTargetDatasets(&table);
    run.Loader->SetNotifyWindow(&window);
    run.Loader->NotifyTag = 77;
    run.Loader->StartScanFolder(tree.Root);
    ASSERT_TRUE(run.Wait());
    const std::vector<TMessage> expected = {
        {WM_LOADER_DATASET, 77, 0}, {WM_LOADER_DATASET, 77, 1}, {WM_LOADER_DATASET, 77, 2}, {WM_LOADER_JOBDONE, 77, 0}};
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(run.UIDs.empty());
    const auto oracle = test::LoaderOracle("files", {tree.Path("1.dcm"), tree.Path("2.dcm"), tree.Path("4.dcm")});
    ASSERT_EQ(table.ListCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(UIDOf(*table.ListItem(i)), oracle[size_t(i)].UID);
}

TEST(LoaderNotify, AWindowNeedsTargetDatasets) {
    TPlainMainLoop loop;
    TPlmDicomConnectionThread loader(false, &loop);
    TLoaderNotifyWindow window;
    loader.SetNotifyWindow(&window);
    EXPECT_THROW(loader.StartScanFolder("/nonexistent"), EInvalidOperation);
}

// Without FreeOnTerminate the same thread runs one job after another.
TEST(LoaderJobs, AThreadRunsSeveralJobs) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    tree.Copy("CT_small.dcm", "1.dcm");
    TPlainMainLoop loop;
    TPlmDicomConnectionThread loader(false, &loop);
    TDicomDatasets table;
    TLoaderNotifyWindow window;
    int jobs = 0;
    window.OnMessage = [&](TObject*, uint32_t m, int32_t, intptr_t) { jobs += m == WM_LOADER_JOBDONE; };
    loader.SetTargetDatasets(&table);
    loader.SetNotifyWindow(&window);
    loader.StartScanFolder(tree.Root);
    ASSERT_TRUE(loop.RunUntil([&] { return jobs == 1; }, 30s));
    loader.StartLoadFiles({tree.Path("1.dcm"), tree.Path("1.dcm")});
    ASSERT_TRUE(loop.RunUntil([&] { return jobs == 2; }, 30s));
    EXPECT_EQ(table.ListCount(), 3);
    EXPECT_FALSE(loader.Finished());
}

// A job the thread does not have fails, it does not pass for done.
TEST(LoaderJobs, MissingJobsReportThatTheyAreMissing) {
    TPlmDicomConnectionThread loader(true);
    loader.Job = static_cast<TConnectionThreadJob>(12);
    EXPECT_THROW(loader.Resume(), EInvalidOperation);
    loader.Job = tjReserved;
    EXPECT_NO_THROW(loader.Resume());
}

// Caller-thread mode: the job runs in the caller's thread, the handler is
// called directly and OnTerminate by the start; a raise reaches the caller.
TEST(LoaderCallerThread, RunsInTheCallersThread) {
    TTempTree tree;
    tree.Copy("CT_small.dcm", "x/1.dcm");
    tree.Copy("MR_small.dcm", "x/2.dcm");
    const auto oracle = test::LoaderOracle("walk", {tree.Root});
    TPlmDicomConnectionThread loader(true);
    std::vector<std::string> uids;
    int terminated = 0;
    const auto self = std::this_thread::get_id();
    loader.OnDataset = [&](TObject*, std::unique_ptr<TDicomDataset> dataset) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        uids.push_back(UIDOf(*dataset));
    };
    loader.OnTerminate = [&](TObject*) { ++terminated; };
    loader.StartScanFolder(tree.Root);
    ASSERT_EQ(oracle.size(), 2u);
    EXPECT_EQ(uids, (std::vector<std::string>{oracle[0].UID, oracle[1].UID}));
    EXPECT_EQ(terminated, 1);

    loader.OnDataset = [](TObject*, std::unique_ptr<TDicomDataset>) { throw EInvalidOperation("refused"); };
    EXPECT_THROW(loader.StartLoadFiles({tree.Path("x/1.dcm")}), EInvalidOperation);
    EXPECT_EQ(terminated, 1);
}

} // namespace
} // namespace vistrel
