// 1000 C-ECHOs on one association against storescp on loopback, beside
// `echoscu --repeat 1000` against the same server: echoes per second (a Nagle stall
// between the command's PDUs would show here).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dicom/client/DCM_Association.h"

extern char** environ;

namespace vistrel {
namespace {

constexpr int Echoes = 1000;
constexpr int Verification = 4097;

// A port nobody listens on now.
int FreePort() {
    // Binding with port 0 lets the kernel pick a free port, which getsockname then reads back. The
    // socket is closed so that storescp can bind that port itself.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

// storescp for the whole run, stopped by its PID at exit.
class TServer {
public:
    // Starts storescp, found through PATH, and returns only once it accepts a connection, so
    // callers can connect at once. The argv pointers refer into args, which must stay unchanged
    // until the spawn, and the list must end with a null pointer.
    TServer() : Port(FreePort()) {
        std::vector<std::string> args = {"storescp", "--aetitle", "STORESCP", std::to_string(Port)};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
        // Up to 500 tries, 10 ms apart, give the server about five seconds to come up before the
        // run aborts. Each try uses a new socket, closed again whether or not it connected.
        for (int i = 0; i < 500; ++i) {
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(Port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            close(s);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::abort();
    }
    // The wait after SIGTERM reaps the child, so no zombie remains and the server has ended before
    // the destructor returns.
    ~TServer() {
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    int Port;

private:
    pid_t Pid = -1;
};

TServer& Server() {
    static TServer server;
    return server;
}

// Each iteration opens a connection, negotiates an association, sends all the echoes and releases
// it, so set-up and release count in the time as they do for echoscu.
void BM_OurEchoes(benchmark::State& state) {
    for (auto _ : state) {
        TQZSockClient socket;
        socket.Host = "127.0.0.1";
        socket.Port = Server().Port;
        socket.Connect();
        TAssociation association(socket);
        auto request = std::make_unique<TRequest>();
        request->CalledTitle = "STORESCP";
        request->CallingTitle = "VISTREL";
        request->AddPresentationContext(Verification, {tsIL});
        association.Associate(std::move(request));
        // The answer must be the Acknowledge object itself; any other result ends the benchmark,
        // since no echo could be sent.
        if (association.ReadAssociateAnswer(association.ReadPduType()) != association.Acknowledge.get()) {
            state.SkipWithError("not associated");
            return;
        }
        for (int i = 1; i <= Echoes; ++i) {
            TCommandSet echo = BuildCEchoRequest(i, Verification);
            association.SendMessage(1, *echo, nullptr);
            // Reads PDU after PDU until ReceiveData returns true. The next echo is not sent before
            // that, so the echoes run strictly one at a time and any delay per round trip adds up
            // 1000 times.
            while (!association.ReceiveData(association.ReadPduType())) {
            }
        }
        association.WriteReleaseRequest();
        association.ReadReleaseResponse(association.ReadPduType());
    }
    // Total echoes divided by elapsed time: 5 iterations in 2 seconds would show 5 x 1000 / 2 =
    // 2500 echoes per second.
    state.counters["echoes/s"] = benchmark::Counter(double(Echoes) * state.iterations(), benchmark::Counter::kIsRate);
}

// One echoscu process per iteration sends the same number of echoes, so its start-up is part of
// the figure.
void BM_EchoscuEchoes(benchmark::State& state) {
    const std::string command = "echoscu --repeat " + std::to_string(Echoes) + " -aec STORESCP 127.0.0.1 " +
                                std::to_string(Server().Port) + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("echoscu failed");
    state.counters["echoes/s"] = benchmark::Counter(double(Echoes) * state.iterations(), benchmark::Counter::kIsRate);
}

// Real time matters for both: this process mostly waits for the server or for echoscu, and CPU
// time would leave that waiting out.
BENCHMARK(BM_OurEchoes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoscuEchoes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
