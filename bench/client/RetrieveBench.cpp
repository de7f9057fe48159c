// The 300-slice 512 x 512 CT phantom series retrieved from dcmqrscp (its storage filled by
// dcmqridx): C-GET beside DCMTK's getscu (--ignore) and C-MOVE to one storescp --ignore
// beside movescu, both fetching the same study from the same server in the same run; and
// the study table loading it by its UID, by C-GET from the same dcmqrscp, through the
// file PDU from the fake application server (dicom_peer.py sending the 300 files), and
// from the local study cache (filled once, then read from disk while the image index of
// the fake application server appserver_peer.py agrees).
// Counters: images per second (ours timed in this process, the peers' runs as processes),
// and the peak resident size of one more process that retrieves the study once (ours:
// this binary started again in its retrieve-once mode), measured by this binary started
// again in its measuring mode.
//
// The benchmark runs in a network namespace of its own (it starts itself again through
// netns_run.py), the servers on fixed loopback ports inside it.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/NetNamespace.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StorescpServer.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/study/StudyCache.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace {

using namespace vistrel;

constexpr int QrPort = 11112;
constexpr int DestinationPort = 11113;
constexpr int AppServerPort = 11114;
constexpr int IndexServerPort = 11115;
constexpr const char* RetrieveOnce = "--retrieve-once";

std::unique_ptr<TPlmDicomConnection> QrConnection() {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(QrPort);
    connection->CalledTitle = "QRSCP";
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    return connection;
}

std::unique_ptr<TDicomAttributes> StudyIdentifier(const std::string& studyUID) {
    auto identifier = std::make_unique<TDicomAttributes>();
    identifier->SetString(0x0008, 0x0052, "STUDY");
    identifier->SetString(0x0020, 0x000D, studyUID);
    return identifier;
}

// One C-GET or C-MOVE of the study on an association of its own; false unless every
// object came (C-GET) or was sent (C-MOVE).
bool OurRetrieve(bool get, const std::string& studyUID, size_t objects) {
    auto connection = QrConnection();
    if (get) {
        if (!connection->Get(StudyIdentifier(studyUID)) || connection->GetLastStatus() != 0) return false;
        if (connection->ReceivedDatasets()->size() != objects) return false;
    } else {
        if (!connection->Move(StudyIdentifier(studyUID)) || connection->GetLastStatus() != 0) return false;
        if (size_t(connection->GetLastSubOperations().Completed) != objects) return false;
    }
    connection->Disconnect();
    return true;
}

// Runs a program to its end, its output dropped; its exit status and peak resident size in KB.
struct TRunResult {
    int Status = -1;
    long PeakKB = 0;
};

TRunResult SpawnAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    TRunResult result;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            result.PeakKB = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return result;
}

// A child's peak counts the memory of the process it was spawned from (Linux keeps the
// high-water mark across exec), so the program is started by this binary started afresh
// in its measuring mode, which writes "status peakKB" to a file.
constexpr const char* MeasurePeak = "--peak-rss";

std::string SelfPath() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).string();
}

TRunResult RunMeasured(const std::string& folder, const std::vector<std::string>& program) {
    static int runs = 0;
    const std::string report = folder + "/peak" + std::to_string(++runs);
    std::vector<std::string> args = {SelfPath(), MeasurePeak, report};
    args.insert(args.end(), program.begin(), program.end());
    if (SpawnAndWait(args).Status != 0) return {};
    TRunResult result;
    std::ifstream(report) >> result.Status >> result.PeakKB;
    return result;
}

// The measuring mode: runs argv[3...] and writes its status and peak to argv[2].
int MeasureMain(int argc, char** argv) {
    const TRunResult run = SpawnAndWait(std::vector<std::string>(argv + 3, argv + argc));
    std::ofstream(argv[2]) << run.Status << " " << run.PeakKB << "\n";
    return 0;
}

// The phantom series in dcmqrscp's storage, dcmqrscp (AE title QRSCP) serving it, and the
// move destination VISTREL: a storescp that drops what it receives.
struct TRetrieveServer {
    TRetrieveServer() : Files("retrieve-bench") {
        TDicomDataset first;
        if (!first.LoadFromFile(Files.Files.front())) std::abort();
        StudyUID = Trim(first.Attributes->GetString(0x0020, 0x000D));
        const std::string storage = Files.Dir + "/db", config = Files.Dir + "/dcmqrscp.cfg";
        std::filesystem::create_directory(storage);
        std::ofstream(config) << "NetworkTCPPort = " << QrPort
                              << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                                 "HostTable BEGIN\nvistrel = (VISTREL, 127.0.0.1, "
                              << DestinationPort
                              << ")\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                                 "AETable BEGIN\nQRSCP "
                              << storage << " RW (10, 1024mb) ANY\nAETable END\n";
        std::vector<std::string> index = {"dcmqridx", storage};
        index.insert(index.end(), Files.Files.begin(), Files.Files.end());
        if (SpawnAndWait(index).Status != 0) std::abort();
        Qr = std::make_unique<bench::TListeningProcess>(
            std::vector<std::string>{"dcmqrscp", "-c", config, std::to_string(QrPort)}, QrPort);
        Destination = std::make_unique<bench::TListeningProcess>(
            std::vector<std::string>{"storescp", "--aetitle", "VISTREL", "--ignore", std::to_string(DestinationPort)},
            DestinationPort);
    }
    bench::TPhantomSeriesFiles Files;
    std::string StudyUID;
    std::unique_ptr<bench::TListeningProcess> Qr, Destination;
};

TRetrieveServer& Server() {
    static TRetrieveServer server;
    return server;
}

void Rates(benchmark::State& state, long peakKB) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Server().Files.Files.size()));
    state.counters["images/s"] = benchmark::Counter(
        double(Server().Files.Files.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
    // the study table's runs measure no separate process
    if (peakKB > 0) state.counters["peak_RSS_MB"] = double(peakKB) / 1024.0;
}

void VistrelRetrieve(benchmark::State& state, bool get) {
    TRetrieveServer& server = Server();
    for (auto _ : state)
        if (!OurRetrieve(get, server.StudyUID, server.Files.Files.size())) {
            state.SkipWithError(get ? "C-GET failed" : "C-MOVE failed");
            return;
        }
    const TRunResult once = RunMeasured(server.Files.Out, {SelfPath(), RetrieveOnce, get ? "get" : "move", server.StudyUID,
                                         std::to_string(server.Files.Files.size())});
    if (once.Status != 0) state.SkipWithError("the retrieve-once process failed");
    Rates(state, once.PeakKB);
}

void DcmtkRetrieve(benchmark::State& state, bool get) {
    TRetrieveServer& server = Server();
    std::vector<std::string> args = {get ? "getscu" : "movescu", "-aet", "VISTREL", "-aec", "QRSCP", "-S",
                                     "-k", "QueryRetrieveLevel=STUDY", "-k", "StudyInstanceUID=" + server.StudyUID};
    if (get)
        args.insert(args.end(), {"--ignore"});
    else
        args.insert(args.end(), {"-aem", "VISTREL"});
    args.insert(args.end(), {"127.0.0.1", std::to_string(QrPort)});
    for (auto _ : state)
        if (SpawnAndWait(args).Status != 0) {
            state.SkipWithError(get ? "getscu failed" : "movescu failed");
            return;
        }
    const TRunResult once = RunMeasured(server.Files.Out, args);
    if (once.Status != 0) state.SkipWithError("the measured run failed");
    Rates(state, once.PeakKB);
}

// The study table with LoadByGet filled from dcmqrscp.
void TableByGet(benchmark::State& state) {
    TRetrieveServer& server = Server();
    for (auto _ : state) {
        auto connection = QrConnection();
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.LoadByGet = true;
        table.SetStudyUID(server.StudyUID);
        if (size_t(table.ListCount()) != server.Files.Files.size()) {
            state.SkipWithError("the table did not get the study");
            return;
        }
        connection->Disconnect();
    }
    Rates(state, 0);
}

// dicom_peer.py answering one study request through the file PDU with every file of the
// series; ready once it listens.
struct TFileAnswer {
    explicit TFileAnswer(const std::vector<std::string>& files) {
        const std::string ready = Server().Files.Out + "/peer-ready";
        std::filesystem::remove(ready);
        std::string items, names;
        for (size_t i = 0; i < files.size(); ++i) {
            items += std::string(i ? "," : "") + "{\"SOPInstanceUID\":\"1.2." + std::to_string(i + 1) + "\"}";
            names += (i ? "," : "") + files[i];
        }
        std::vector<std::string> args = {VISTREL_PYTHON, VISTREL_DICOM_PEER, "serve", "--port",
                                         std::to_string(AppServerPort), "--ready", ready, "recv",
                                         R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384})", "recvfile",
                                         "sendfile:[" + items + "]:" + names, "recv", "send:06000000000400000000"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
        for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i) usleep(10000);
        if (!std::filesystem::exists(ready)) std::abort();
    }
    ~TFileAnswer() {
        // it ends once the connection closes
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(Pid, &status, WNOHANG) == Pid) return;
            usleep(10000);
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    pid_t Pid = -1;
};

// The study table filled through the file PDU, its files into the private folder.
void TableByFiles(benchmark::State& state) {
    TRetrieveServer& server = Server();
    for (auto _ : state) {
        state.PauseTiming();
        auto peer = std::make_unique<TFileAnswer>(server.Files.Files);
        state.ResumeTiming();
        auto connection = QrConnection();
        connection->SetPort(AppServerPort);
        connection->CalledTitle = "APPSRV";
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.SetStudyUID(server.StudyUID);
        const bool whole = size_t(table.ListCount()) == server.Files.Files.size();
        connection->Disconnect();
        state.PauseTiming();
        peer.reset();
        state.ResumeTiming();
        if (!whole) {
            state.SkipWithError("the table did not get the study");
            return;
        }
    }
    Rates(state, 0);
}

// The fake application server over a database of the series: its files and its image
// index (the table "图像索引", its name the GBK bytes as the server reads them).
const char* MakeIndexDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
index = '"' + "图像索引".encode("gbk").decode("latin-1") + '"'
db.execute('CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)')
db.execute('CREATE TABLE _images (study TEXT, sop TEXT, path TEXT, state TEXT)')
db.execute('CREATE TABLE %s (STUDYUID CHAR(80), INSTANCEUID CHAR(80), LAST_UPDATE_TIME TIMESTAMP)' % index)
with open(sys.argv[2]) as f:
    rows = [line.rstrip('\n').split('\t') for line in f if line.strip()]
db.executemany("INSERT INTO _images VALUES (?, ?, ?, '{}')", rows)
db.executemany("INSERT INTO %s VALUES (?, ?, '20200101120000')" % index, [(r[0], r[1]) for r in rows])
db.commit()
)py";

struct TIndexServer {
    TIndexServer() {
        TRetrieveServer& server = Server();
        const std::string dir = server.Files.Out + "/index-server";
        std::filesystem::create_directories(dir);
        Cache = server.Files.Out + "/cache";
        std::filesystem::create_directories(Cache);
        std::ofstream list(dir + "/images.tsv");
        for (const std::string& file : server.Files.Files) {
            TDicomDataset d;
            if (!d.LoadFromFile(file)) std::abort();
            list << server.StudyUID << "\t" << Trim(d.Attributes->GetString(0x0008, 0x0018)) << "\t" << file << "\n";
        }
        list.close();
        std::ofstream(dir + "/make.py") << MakeIndexDatabase;
        const std::string db = dir + "/server.db";
        if (SpawnAndWait({VISTREL_PYTHON, dir + "/make.py", db, dir + "/images.tsv"}).Status != 0) std::abort();
        Peer = std::make_unique<bench::TListeningProcess>(
            std::vector<std::string>{VISTREL_PYTHON, VISTREL_APPSERVER_PEER, "--port", std::to_string(IndexServerPort),
                                     "--ready", dir + "/ready", "--db", db, "--connections", "0"},
            IndexServerPort);
    }
    std::string Cache;
    std::unique_ptr<bench::TListeningProcess> Peer;
};

// One load of the study with the cache on; true when the table holds the whole series.
bool LoadWithCache(const std::string& cache) {
    auto connection = QrConnection();
    connection->SetPort(IndexServerPort);
    connection->CalledTitle = "APPSRV";
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    table.UseCache = true;
    table.CacheFolder = cache;
    table.SetStudyUID(Server().StudyUID);
    connection->Disconnect();
    return size_t(table.ListCount()) == Server().Files.Files.size();
}

// The study table filled from the cache: each load asks the server's image index, finds
// it unchanged and reads the 300 cached files.
void TableFromCache(benchmark::State& state) {
    static TIndexServer server;
    // the first load fills the cache through the file PDU
    if (!LoadWithCache(server.Cache) || !CacheHasStudy(server.Cache, Server().StudyUID) ||
        ImagesTable()->RecordCount() != int(Server().Files.Files.size())) {
        state.SkipWithError("the cache was not filled");
        return;
    }
    for (auto _ : state)
        if (!LoadWithCache(server.Cache)) {
            state.SkipWithError("the table did not get the study from the cache");
            return;
        }
    Rates(state, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == MeasurePeak) return MeasureMain(argc, argv);
    if (argc == 5 && std::string(argv[1]) == RetrieveOnce)
        return OurRetrieve(std::string(argv[2]) == "get", argv[3], std::stoul(argv[4])) ? 0 : 1;
    // the peers' ports are private to a namespace of this run's own
    if (!bench::InsideOwnNetworkNamespace()) return bench::RunAgainInsideOwnNetworkNamespace(argc, argv);
    benchmark::RegisterBenchmark("vistrel:c_get/ct_300x512", VistrelRetrieve, true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("dcmtk:c_get/ct_300x512", DcmtkRetrieve, true)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vistrel:study_table_c_get/ct_300x512", TableByGet)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vistrel:study_table_file_pdu/ct_300x512", TableByFiles)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vistrel:study_table_cache/ct_300x512", TableFromCache)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("vistrel:c_move/ct_300x512", VistrelRetrieve, false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("dcmtk:c_move/ct_300x512", DcmtkRetrieve, false)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
