// The 300-slice 512 x 512 CT phantom series retrieved from the fake application server
// (tests/support/net/appserver_peer.py) with RetrieveStudyFiles: one file PDU request,
// then each file received into the received-files folder, acknowledged (one round trip
// per file) and read as a data set. Beside it, in the same run, the server's own raw send
// of the same answer and files to a plain socket sink that acknowledges each file, timed
// by the server itself. Counters: files per second and MB per second.
//
// The benchmark runs in a network namespace of its own (it starts itself again through
// netns_run.py), the server on a fixed loopback port inside it.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/NetNamespace.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/StorescpServer.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/SysUtils.h"

namespace {

using namespace vistrel;

constexpr int ServerPort = 11112;
constexpr int SinkPort = 11113;

const char* MakeDatabase = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute('CREATE TABLE _images (study TEXT, sop TEXT, path TEXT, state TEXT)')
with open(sys.argv[2]) as f:
    rows = [line.rstrip('\n').split('\t') + ['{}'] for line in f if line.strip()]
db.executemany('INSERT INTO _images VALUES (?, ?, ?, ?)', rows)
db.commit()
)py";

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The phantom series in the server's database, and the server answering on ServerPort.
struct TServer {
    TServer() : Files("server-retrieve-bench") {
        std::ofstream list(Files.Dir + "/images.tsv");
        for (const std::string& file : Files.Files) {
            TDicomDataset d;
            if (!d.LoadFromFile(file)) std::abort();
            StudyUID = Trim(d.Attributes->GetString(0x0020, 0x000D));
            list << StudyUID << "\t" << Trim(d.Attributes->GetString(0x0008, 0x0018)) << "\t" << file << "\n";
            Bytes += int64_t(std::filesystem::file_size(file));
        }
        list.close();
        Database = Files.Dir + "/server.db";
        std::ofstream(Files.Dir + "/make.py") << MakeDatabase;
        const std::string make = std::string(VISTREL_PYTHON) + " " + Quoted(Files.Dir + "/make.py") + " " +
                                 Quoted(Database) + " " + Quoted(Files.Dir + "/images.tsv");
        if (std::system(make.c_str()) != 0) std::abort();
        Peer = std::make_unique<bench::TListeningProcess>(
            std::vector<std::string>{VISTREL_PYTHON, VISTREL_APPSERVER_PEER, "--port", std::to_string(ServerPort),
                                     "--ready", Files.Dir + "/ready", "--db", Database, "--connections", "0"},
            ServerPort);
    }
    bench::TPhantomSeriesFiles Files;
    std::string StudyUID, Database;
    int64_t Bytes = 0;
    std::unique_ptr<bench::TListeningProcess> Peer;
};

TServer& Server() {
    static TServer server;
    return server;
}

void Rates(benchmark::State& state) {
    const double files = double(Server().Files.Files.size()) * double(state.iterations());
    state.SetItemsProcessed(int64_t(files));
    state.SetBytesProcessed(Server().Bytes * int64_t(state.iterations()));
    state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(double(Server().Bytes) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void VistrelRetrieveStudyFiles(benchmark::State& state) {
    TServer& server = Server();
    for (auto _ : state) {
        TPlmDicomConnection connection;
        connection.SetHost("127.0.0.1");
        connection.SetPort(ServerPort);
        connection.CalledTitle = "APPSRV";
        connection.CallingTitle = "VISTREL";
        connection.InteractiveRetry = false;
        if (!connection.RetrieveStudyFiles(server.StudyUID) ||
            connection.ReceivedStudyFiles.size() != server.Files.Files.size()) {
            state.SkipWithError("RetrieveStudyFiles did not receive the series");
            return;
        }
        connection.Disconnect();
    }
    Rates(state);
}

bool ReadExactly(int s, void* buffer, size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        const ssize_t got = recv(s, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

uint32_t BigEndian(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

// A plain socket sink: the file PDU's answer and every file after it, read and dropped,
// each file acknowledged with 1.
bool Sink(int listener) {
    const int s = accept(listener, nullptr, nullptr);
    if (s < 0) return false;
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buffer(1 << 20);
    uint8_t head[10];
    bool ok = ReadExactly(s, head, 10);
    const uint32_t items = ok ? BigEndian(head + 2) : 0;
    auto drop = [&](uint32_t length) {
        while (ok && length > 0) {
            const size_t n = std::min<size_t>(length, buffer.size());
            ok = ReadExactly(s, buffer.data(), n);
            length -= uint32_t(n);
        }
    };
    drop(ok ? BigEndian(head + 6) : 0);
    for (uint32_t i = 1; ok && i < items; ++i) {
        uint8_t length[4];
        ok = ReadExactly(s, length, 4);
        drop(ok ? BigEndian(length) : 0);
        const uint8_t ack[4] = {0, 0, 0, 1};
        ok = ok && send(s, ack, 4, MSG_NOSIGNAL) == 4;
    }
    close(s);
    return ok;
}

void ServerRawSend(benchmark::State& state) {
    TServer& server = Server();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(SinkPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
        state.SkipWithError("no sink");
        return;
    }
    const std::string command = std::string(VISTREL_PYTHON) + " " + Quoted(VISTREL_APPSERVER_PEER) + " --send-to " +
                                std::to_string(SinkPort) + " --study " + Quoted(server.StudyUID) + " --db " +
                                Quoted(server.Database);
    for (auto _ : state) {
        bool sunk = false;
        std::thread sink([&] { sunk = Sink(listener); });
        std::FILE* sender = popen(command.c_str(), "r");
        double seconds = 0;
        const bool timed = sender && std::fscanf(sender, "%lf", &seconds) == 1;
        const int status = sender ? pclose(sender) : -1;
        sink.join();
        if (!timed || status != 0 || !sunk) {
            state.SkipWithError("the server's send failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    close(listener);
    Rates(state);
}

} // namespace

int main(int argc, char** argv) {
    // the peers' ports are private to a namespace of this run's own
    if (!bench::InsideOwnNetworkNamespace()) return bench::RunAgainInsideOwnNetworkNamespace(argc, argv);
    benchmark::RegisterBenchmark("vistrel:retrieve_study_files/ct_300x512", VistrelRetrieveStudyFiles)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("appserver_raw_send:retrieve_study_files/ct_300x512", ServerRawSend)
        ->Unit(benchmark::kMillisecond)->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
