// The loader threads over the Qt bridge, as the main window runs them: each load fills
// its own table on the main thread, a stop releases a worker waiting in a hand-over, and
// the loaders are stopped and joined from inside a hand-over (the program quit during a
// load). Oracle: pydicom's reading of the trees. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/QtLoaderBridge.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dictionary/DCM_Dict.h"
#include "dicom/dictionary/DCM_UID.h"
#include "tests/client/LoaderTestSupport.h"

namespace vistrel {
namespace {

// The tables the readers share are built on the main thread before any loader starts,
// as the program's start does, and only read by the workers.
class TTablesBuiltFirst : public ::testing::Environment {
public:
    void SetUp() override {
        (void)UIDTable();
        (void)DicomTypeArray();
        (void)DicomDictionary();
    }
};
[[maybe_unused]] ::testing::Environment* const tables =
    ::testing::AddGlobalTestEnvironment(std::make_unique<TTablesBuiltFirst>().release());

using namespace std::chrono_literals;
using test::TTempTree;

template <typename F>
bool ProcessUntil(F done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A tree of pydicom's files, each copied under a few names.
void Fill(TTempTree& tree, int copies) {
    const char* files[] = {"CT_small.dcm", "MR_small.dcm", "rtplan.dcm", "rtdose.dcm", "SC_rgb_rle_2frame.dcm"};
    for (int c = 0; c < copies; ++c)
        for (const char* file : files) tree.Copy(file, "c" + std::to_string(c) + "/" + file);
    tree.Write("not.dcm", "not a DICOM file");
}

// pydicom's SOP Instance UIDs of the *.dcm files it reads, one per file.
std::multiset<std::string> OracleUids(const std::string& root) {
    const std::string script =
        "import os, sys, pydicom\n"
        "for r, d, names in os.walk(sys.argv[1]):\n"
        "    for n in names:\n"
        "        if n.lower().endswith('.dcm'):\n"
        "            try: print(pydicom.dcmread(os.path.join(r, n)).SOPInstanceUID)\n"
        "            except Exception: pass\n";
    const auto out = test::RunCommand(test::PythonCommand() + " -c " + test::Quote(script) + " " + test::Quote(root));
    std::multiset<std::string> uids;
    std::istringstream in(out.Output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) uids.insert(line);
    return uids;
}

std::multiset<std::string> UidsOf(TDicomDatasets& table) {
    std::multiset<std::string> uids;
    for (int i = 0; i < table.ListCount(); ++i) uids.insert(table.ListItem(i)->Attributes->GetString(0x0008, 0x0018));
    return uids;
}

// A loader as the main window makes one: bound to its table, each data set added to
// the table of the loader that read it.
std::unique_ptr<TPlmDicomConnectionThread> NewLoader(TQtLoaderBridge& bridge, TPlmDMTable& table, int& ended) {
    auto loader = std::make_unique<TPlmDicomConnectionThread>(false, &bridge);
    // one job, then the worker ends (the test owns the object)
    loader->FreeOnTerminate = true;
    loader->SetTargetDatasets(&table);
    loader->OnDataset = [](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
        static_cast<TPlmDicomConnectionThread*>(sender)->GetTargetDatasets()->Add(std::move(dataset));
    };
    loader->OnTerminate = [&ended](TObject*) { ++ended; };
    return loader;
}

TEST(QtLoaderBridgeLoaders, TwoLoadsFillTheirOwnTables) {
    test::TWatchdog dog(120s);
    TTempTree first, second;
    Fill(first, 3);
    Fill(second, 2);
    TQtLoaderBridge bridge;
    TPlmDMTable a, b;
    int ended = 0;
    auto scan = NewLoader(bridge, a, ended);
    auto list = NewLoader(bridge, b, ended);
    scan->StartScanFolder(first.Root);
    std::vector<std::string> files;
    for (int c = 0; c < 2; ++c)
        for (const char* file : {"CT_small.dcm", "MR_small.dcm", "rtplan.dcm", "rtdose.dcm", "SC_rgb_rle_2frame.dcm"})
            files.push_back(second.Path("c" + std::to_string(c) + "/" + file));
    files.push_back(second.Path("not.dcm"));
    list->StartLoadFiles(files);
    ASSERT_TRUE(ProcessUntil([&] { return ended == 2; }));
    EXPECT_EQ(UidsOf(a), OracleUids(first.Root));
    EXPECT_EQ(UidsOf(b), OracleUids(second.Root));
    EXPECT_EQ(a.ListCount(), 15);
    EXPECT_EQ(bridge.PendingCount(), 0);
}

TEST(QtLoaderBridgeLoaders, FreeingTheTableReleasesAWorkerWaitingInAHandOver) {
    test::TWatchdog dog(60s);
    TTempTree tree;
    Fill(tree, 2);
    TQtLoaderBridge bridge;
    auto table = std::make_unique<TPlmDMTable>();
    int ended = 0;
    auto loader = NewLoader(bridge, *table, ended);
    loader->StartScanFolder(tree.Root);
    // the worker waits: the main thread runs no event
    while (bridge.PendingCount() == 0) std::this_thread::sleep_for(1ms);
    table.reset();
    while (!loader->Finished()) std::this_thread::sleep_for(1ms);
    // the dropped hand-over and the end do not run
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 0);
    loader.reset();
    EXPECT_EQ(bridge.PendingCount(), 0);
}

TEST(QtLoaderBridgeLoaders, StoppedAndJoinedFromInsideAHandOver) {
    // as the program quits during a load: from inside one loader's hand-over, while the
    // other waits in its own, both are stopped and joined
    test::TWatchdog dog(60s);
    TTempTree first, second;
    Fill(first, 2);
    Fill(second, 2);
    TQtLoaderBridge bridge;
    TPlmDMTable a, b;
    int ended = 0;
    std::vector<std::unique_ptr<TPlmDicomConnectionThread>> loaders;
    loaders.push_back(NewLoader(bridge, a, ended));
    loaders.push_back(NewLoader(bridge, b, ended));
    bool quit = false;
    int delivered = 0;
    for (auto& loader : loaders)
        loader->OnDataset = [&](TObject* sender, std::unique_ptr<TDicomDataset> dataset) {
            static_cast<TPlmDicomConnectionThread*>(sender)->GetTargetDatasets()->Add(std::move(dataset));
            if (++delivered < 3) return;
            for (auto& l : loaders) l->Cancel();
            loaders.clear();
            quit = true;
        };
    loaders[0]->StartScanFolder(first.Root);
    loaders[1]->StartScanFolder(second.Root);
    ASSERT_TRUE(ProcessUntil([&] { return quit; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(a.ListCount() + b.ListCount(), 3);
    EXPECT_EQ(ended, 0);
}

} // namespace
} // namespace vistrel
