// The worker's network jobs inside the binary's own network namespace: C-GET from dcmqrscp
// handed over object by object (by OnDataset or into TargetDatasets with posted messages),
// data sets and files stored on storescp, a store refused by the fake peer, a stop in the
// middle, and caller-thread mode. The objects are compared by pydicom with the study's files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "dicom/client/LoaderNotifyWindow.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "tests/client/RetrieveTestSupport.h"

using namespace vistrel;
using namespace vistrel::test::net;
using namespace std::chrono_literals;

namespace {

// A worker for a job on the peer, with what it hands to the main thread.
struct TJobRun {
    explicit TJobRun(bool callerThread, int port = PeerPort, const std::string& called = "QRSCP")
        : Loader(callerThread, callerThread ? nullptr : &Loop) {
        Loader.Port = port;
        Loader.CalledTitle = called;
        Loader.CallingTitle = "VISTREL";
        Loader.ReceiveTimeout = 20000;
        // one job, then the worker ends
        Loader.FreeOnTerminate = true;
        Loader.OnDataset = [this](TObject*, std::unique_ptr<TDicomDataset> dataset) {
            EXPECT_EQ(std::this_thread::get_id(), Main);
            Datasets.push_back(std::move(dataset));
            if (!StopFromLoop && Datasets.size() == StopAtObjects) Loader.Terminate();
        };
        Loader.OnStoreProgress = [this](TObject*, int index) {
            EXPECT_EQ(std::this_thread::get_id(), Main);
            EXPECT_EQ(Loader.StoreIndex, index);
            Progress.push_back(index);
            if (StopAfter == index) Loader.Terminate();
        };
        Loader.OnStatus = [this](TObject*) { Reports.push_back(Loader.StatusText); };
        Loader.OnTerminate = [this](TObject*) { Ended = true; };
    }
    // Runs the job to its end (thread mode: the loop turns until the worker is done).
    void Run(TConnectionThreadJob job) {
        Loader.Job = job;
        Loader.Resume();
        if (!Loader.RunInCallerThread) {
            if (StopFromLoop) {
                // the main thread's own stop, a while after the hand-over, when the worker
                // waits for the peer's next message
                ASSERT_TRUE(Loop.RunUntil([this] { return Datasets.size() >= StopAtObjects; }, 30s));
                std::this_thread::sleep_for(300ms);
                Loader.Terminate();
            }
            ASSERT_TRUE(Loop.RunUntil([this] { return Loader.Ended(); }, 30s));
        }
        EXPECT_TRUE(Ended);
        if (Loader.FatalException) {
            try {
                std::rethrow_exception(Loader.FatalException);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
    std::vector<std::string> Instances() const {
        std::vector<std::string> uids;
        for (const auto& dataset : Datasets) uids.push_back(Trim(dataset->Attributes->GetString(0x0008, 0x0018)));
        return SortedInstances(uids);
    }

    const std::thread::id Main = std::this_thread::get_id();
    TPlainMainLoop Loop;
    TPlmDicomConnectionThread Loader;
    std::vector<std::unique_ptr<TDicomDataset>> Datasets;
    std::vector<int> Progress;
    std::vector<std::string> Reports;
    int StopAfter = -1;
    // Terminate once this many objects arrived: in OnDataset, or from the loop 0.3 s later
    size_t StopAtObjects = 0;
    bool StopFromLoop = false;
    bool Ended = false;
};

std::vector<std::string> AllOk(const std::vector<std::string>& uids) {
    std::vector<std::string> lines;
    for (const std::string& uid : SortedInstances(uids)) lines.push_back("ok " + uid);
    return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(RetrieveJobs, GetImagesHandsEachObjectOver) {
    TQrArchive archive(3);
    for (const bool callerThread : {false, true}) {
        SCOPED_TRACE(callerThread ? "caller thread" : "worker thread");
        TJobRun run(callerThread);
        run.Loader.Identifier = StudyIdentifier();
        run.Run(tjGetImages);
        EXPECT_FALSE(run.Loader.Identifier);
        EXPECT_EQ(run.Instances(), StudyInstances(3)) << archive.Peer->Log();
        ASSERT_EQ(run.Loader.DatasetList.size(), 3u);
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(run.Loader.DatasetList[i], run.Datasets[i].get());
        std::vector<TDicomAttributes*> received;
        for (const auto& dataset : run.Datasets) received.push_back(dataset->Attributes.get());
        const std::string saved = archive.Work / (callerThread ? "caller" : "worker");
        SaveAll(received, saved);
        EXPECT_EQ(Sorted(archive.Compare(saved)), AllOk(StudyInstances(3)));
    }
}

TEST(RetrieveJobs, GetImagesIntoTargetDatasets) {
    TQrArchive archive(3);
    TJobRun run(false);
    TDicomDatasets target;
    TLoaderNotifyWindow window;
    std::vector<intptr_t> indexes;
    bool done = false;
    window.OnMessage = [&](TObject*, uint32_t message, int32_t tag, intptr_t lParam) {
        EXPECT_EQ(tag, 5);
        if (message == WM_LOADER_DATASET) indexes.push_back(lParam);
        if (message == WM_LOADER_JOBDONE) done = true;
    };
    run.Loader.SetTargetDatasets(&target);
    run.Loader.SetNotifyWindow(&window);
    run.Loader.NotifyTag = 5;
    run.Loader.Identifier = StudyIdentifier();
    run.Run(tjGetImages);
    EXPECT_TRUE(done);
    EXPECT_EQ(indexes, (std::vector<intptr_t>{0, 1, 2}));
    std::vector<std::string> uids;
    for (int i = 0; i < target.GetCount(); ++i) uids.push_back(Trim(target.GetItem(i)->Attributes->GetString(0x0008, 0x0018)));
    EXPECT_EQ(SortedInstances(uids), StudyInstances(3));
}

TEST(RetrieveJobs, TerminateStopsGetImagesBeforeTheNextObject) {
    // Oracle: the peers had more objects to send; none after the stop is handed over, and the
    // job ends well inside the receive time-out (30 s bound, time-out 60 s).
    struct Case {
        std::string Name;
        bool CallerThread;
        bool FromLoop;  // else in the handler of the first object
        bool FakePeer;  // else dcmqrscp with three objects
    };
    const std::vector<Case> cases = {
        {"in the handler, worker thread", false, false, false},
        {"in the handler, caller thread", true, false, false},
        // the fake peer sends the second object 1.5 s after our answer to the first; the
        // stop comes 0.3 s after the first was handed over
        {"from the main loop while the next object is on its way", false, true, true},
    };
    TQrArchive archive(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TPeer> fake;
        if (c.FakePeer)
            fake = std::make_unique<TPeer>(
                TDicomPeerSteps{{"recv", GetAnswer(true), "recvdata", StoreRequest(7, "1.2.3.1"),
                                 "data:17:" + StoreData("1.2.3.1"), "recv", "sleep:1500", StoreRequest(8, "1.2.3.2"),
                                 "data:17:" + StoreData("1.2.3.2"), "recv", GetResponse(0, -1), "recv",
                                 ReleaseResponse}},
                MoveDestinationPort);
        TJobRun run(c.CallerThread, c.FakePeer ? MoveDestinationPort : PeerPort, c.FakePeer ? "FAKE" : "QRSCP");
        run.Loader.ReceiveTimeout = 60000;
        run.StopAtObjects = 1;
        run.StopFromLoop = c.FromLoop;
        run.Loader.Identifier = StudyIdentifier();
        run.Run(tjGetImages);
        EXPECT_TRUE(run.Loader.Terminated());
        EXPECT_FALSE(run.Loader.Identifier);
        ASSERT_EQ(run.Datasets.size(), 1u) << (fake ? fake->Transcript() : archive.Peer->Log());
        ASSERT_EQ(run.Loader.DatasetList.size(), 1u);
        EXPECT_EQ(run.Loader.DatasetList[0], run.Datasets[0].get());
        const std::vector<std::string> sent = c.FakePeer ? std::vector<std::string>{"1.2.3.1"} : StudyInstances(3);
        EXPECT_NE(std::find(sent.begin(), sent.end(), run.Instances()[0]), sent.end()) << run.Instances()[0];
    }
}

TEST(RetrieveJobs, GetImagesConsumesTheIdentifierWhenItFails) {
    // nobody listens on the port: the job fails, and the identifier is freed all the same
    TJobRun run(false, MoveDestinationPort);
    run.Loader.Identifier = StudyIdentifier();
    run.Loader.Job = tjGetImages;
    run.Loader.Resume();
    ASSERT_TRUE(run.Loop.RunUntil([&] { return run.Loader.Ended(); }, 60s));
    EXPECT_TRUE(run.Loader.FatalException);
    EXPECT_FALSE(run.Loader.Identifier);
    EXPECT_TRUE(run.Datasets.empty());
}

// storescp as the store peer, writing into folder.
TEST(RetrieveJobs, GetImagesReportsAFinalWarningOrFailure) {
    // the fake peer sends no object and ends the C-GET with a warning, then a failure
    for (const int status : {0xB000, 0xA702}) {
        SCOPED_TRACE(status);
        TPeer peer(TDicomPeerSteps{{"recv", GetAnswer(true), "recvdata", GetResponse(status, 0, true),
                                    "data:55:{\"FailedSOPInstanceUIDList\":\"1.2.3.9\"}", "recv", ReleaseResponse}});
        TJobRun run(false, PeerPort, "FAKE");
        run.Loader.Identifier = StudyIdentifier();
        run.Run(tjGetImages);
        EXPECT_TRUE(run.Datasets.empty());
        ASSERT_EQ(run.Reports.size(), 1u) << peer.Transcript();
        // A702, which the table does not name, shows as itself, not as 0000
        EXPECT_EQ(run.Reports[0], "C-GET: " + StatusText(status));
        peer.WaitForExit();
    }
}

std::unique_ptr<TPeer> Storescp(const std::string& folder) {
    std::filesystem::create_directories(folder);
    return std::make_unique<TPeer>(
        TPeerCommand{{"storescp", "-v", "--aetitle", "STORESCP", "--output-directory", folder,
                      std::to_string(MoveDestinationPort)}},
        MoveDestinationPort);
}

TEST(RetrieveJobs, StoreDatasetsWithAndWithoutTheOriginals) {
    TQrArchive archive(3);
    for (const bool original : {false, true}) {
        SCOPED_TRACE(original ? "originals" : "copies");
        const std::string arrived = archive.Work / (original ? "originals" : "copies");
        auto storescp = Storescp(arrived);
        TJobRun run(false, MoveDestinationPort, "STORESCP");
        std::vector<std::unique_ptr<TDicomDataset>> inputs;
        for (int k = 0; k < 3; ++k) {
            inputs.push_back(ReadLoaderFile(archive.Sources + "/ct" + std::to_string(k) + ".dcm"));
            ASSERT_TRUE(inputs.back());
            run.Loader.DatasetList.push_back(inputs.back().get());
        }
        run.Loader.StoreOriginal = original;
        // with the originals the job frees the data sets
        if (original)
            for (auto& input : inputs) input.release();
        run.Run(tjStoreDatasets);
        EXPECT_EQ(run.Progress, (std::vector<int>{0, 1, 2}));
        EXPECT_TRUE(run.Reports.empty()) << run.Reports.front();
        EXPECT_EQ(run.Loader.StatusText, "0000 [Success]");
        if (original) {
            EXPECT_TRUE(run.Loader.DatasetList.empty());
        } else {
            for (auto& input : inputs) EXPECT_NE(Trim(input->Attributes->GetString(0x0008, 0x0018)), "");
        }
        storescp->Stop();
        EXPECT_EQ(Sorted(archive.Compare(arrived)), AllOk(StudyInstances(3))) << storescp->Log();
    }
}

TEST(RetrieveJobs, DatasetsGivenToTheJobAreFreedWhenItsHandlerThrows) {
    TQrArchive archive(3);
    const std::string arrived = archive.Work / "thrown";
    auto storescp = Storescp(arrived);
    TJobRun run(true, MoveDestinationPort, "STORESCP");
    for (int k = 0; k < 3; ++k) {
        std::unique_ptr<TDicomDataset> input = ReadLoaderFile(archive.Sources + "/ct" + std::to_string(k) + ".dcm");
        ASSERT_TRUE(input);
        run.Loader.DatasetList.push_back(input.release());
    }
    run.Loader.StoreOriginal = true;
    run.Loader.OnStoreProgress = [](TObject*, int) { throw Exception("the handler failed"); };
    run.Loader.Job = tjStoreDatasets;
    // in the caller's thread the job's exception reaches the caller
    EXPECT_THROW(run.Loader.Resume(), Exception);
    // the sanitized run's leak check holds the rest
    EXPECT_TRUE(run.Loader.DatasetList.empty());
    storescp->Stop();
}

TEST(RetrieveJobs, StoreFilesSkipsWhatIsNotDicomAndStopsWhenTold) {
    TQrArchive archive(3);
    const std::string junk = archive.Work / "notes.txt";
    test::WriteText(junk, "not a DICOM file");
    const std::vector<std::string> files = {archive.Sources + "/ct0.dcm", junk, archive.Sources + "/ct1.dcm",
                                            archive.Sources + "/ct2.dcm"};
    {
        const std::string arrived = archive.Work / "all";
        auto storescp = Storescp(arrived);
        TJobRun run(false, MoveDestinationPort, "STORESCP");
        run.Loader.FileList = files;
        run.Run(tjStoreFiles);
        EXPECT_EQ(run.Progress, (std::vector<int>{0, 2, 3}));
        storescp->Stop();
        EXPECT_EQ(Sorted(archive.Compare(arrived)), AllOk(StudyInstances(3))) << storescp->Log();
    }
    for (const bool callerThread : {false, true}) {
        SCOPED_TRACE(callerThread ? "caller thread" : "worker thread");
        const std::string arrived = archive.Work / (callerThread ? "stopped-caller" : "stopped-worker");
        auto storescp = Storescp(arrived);
        TJobRun run(callerThread, MoveDestinationPort, "STORESCP");
        run.Loader.FileList = files;
        run.StopAfter = 2;
        run.Run(tjStoreFiles);
        EXPECT_EQ(run.Progress, (std::vector<int>{0, 2}));
        storescp->Stop();
        EXPECT_EQ(Sorted(archive.Compare(arrived)), AllOk({StudyInstances(3)[0], StudyInstances(3)[1]}));
    }
}

// The fake peer's answer to one C-STORE: the context accepted, the store refused with A700.
std::vector<std::string> RefusedStore() {
    const std::string ct = "1.2.840.10008.5.1.4.1.1.2";
    return {"recv", "ac:{\"contexts\":[[1,0,\"1.2.840.10008.1.2.1\"],[3,0,\"1.2.840.10008.1.2\"]],\"max\":16384}",
            "recvdata",
            "cmd:1:{\"CommandField\":32769,\"MessageIDBeingRespondedTo\":1,\"AffectedSOPClassUID\":\"" + ct +
                "\",\"CommandDataSetType\":257,\"Status\":42752}",
            "recv", "send:06000000000400000000"};
}

TEST(RetrieveJobs, EachStatusPostedToAWindowIsReadBeforeTheNextOne) {
    // five stores refused one after the other; the window's handler reads StatusText, which
    // the worker must not overwrite while a report waits to be read
    std::vector<std::string> steps;
    for (int i = 0; i < 5; ++i) {
        if (i) steps.push_back("accept");
        const std::vector<std::string> one = RefusedStore();
        steps.insert(steps.end(), one.begin(), one.end());
    }
    TPeer peer(TDicomPeerSteps{steps});
    TJobRun run(false, PeerPort, "FAKE");
    run.Loader.OnStoreProgress = nullptr;
    TLoaderNotifyWindow window;
    std::vector<std::string> texts;
    window.OnMessage = [&](TObject*, uint32_t message, int32_t, intptr_t) {
        if (message == WM_LOADER_STATUS) texts.push_back(run.Loader.StatusText);
    };
    TDicomDatasets target;
    run.Loader.SetTargetDatasets(&target);
    run.Loader.SetNotifyWindow(&window);
    auto input = ReadLoaderFile(test::PydicomTestFiles() + "CT_small.dcm");
    ASSERT_TRUE(input);
    for (int i = 0; i < 5; ++i) run.Loader.DatasetList.push_back(input.get());
    run.Run(tjStoreDatasets);
    ASSERT_EQ(texts.size(), 5u) << peer.Transcript();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(texts[size_t(i)], "Imagem:" + std::to_string(i) + ":" + StatusTable().GetEntry(0xA700).GetText());
}

TEST(RetrieveJobs, RefusedStoreIsReported) {
    // The fake peer accepts the context and answers the C-STORE with A700 (out of resources).
    TPeer peer(TDicomPeerSteps{RefusedStore()});
    TJobRun run(false, PeerPort, "FAKE");
    auto input = ReadLoaderFile(test::PydicomTestFiles() + "CT_small.dcm");
    ASSERT_TRUE(input);
    run.Loader.DatasetList.push_back(input.get());
    run.Run(tjStoreDatasets);
    EXPECT_EQ(run.Progress, (std::vector<int>{0}));
    ASSERT_EQ(run.Reports.size(), 1u) << peer.Transcript();
    EXPECT_EQ(run.Reports[0], "Imagem:0:" + StatusTable().GetEntry(0xA700).GetText());
    EXPECT_EQ(run.Loader.StatusText, run.Reports[0]);
}

} // namespace
