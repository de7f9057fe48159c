// 1000 C-ECHOs on one association against storescp on loopback, beside
// `echoscu --repeat 1000` against the same server: echoes per second (a Nagle stall
// between the command's PDUs would show here).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/support/StorescpServer.h"
#include "dicom/protocol/DCM_Association.h"

namespace vistrel {
namespace {

constexpr int Echoes = 1000;
constexpr int Verification = 4097;

bench::TStorescp& Server() {
    // Both benchmarks talk to this one server, which lives from the first call until the program
    // exits.
    static bench::TStorescp server;
    return server;
}

void BM_OurEchoes(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration opens its own connection and association and releases it at the end, as
        // each echoscu run does, so both figures carry that cost spread over 1000 echoes.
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
        // Only an answer that is the association's own Acknowledge object counts as success; any
        // other result ends the benchmark before an echo is sent.
        if (association.ReadAssociateAnswer(association.ReadPduType()) != association.Acknowledge.get()) {
            state.SkipWithError("not associated");
            return;
        }
        for (int i = 1; i <= Echoes; ++i) {
            TCommandSet echo = BuildCEchoRequest(i, Verification);
            association.SendMessage(1, *echo, nullptr);
            // PDUs are read until ReceiveData reports true, and only then does the next echo go
            // out. With one request under way at a time, a delay in an exchange adds up over all
            // 1000.
            while (!association.ReceiveData(association.ReadPduType())) {
            }
        }
        association.WriteReleaseRequest();
        association.ReadReleaseResponse(association.ReadPduType());
    }
    // The library divides this total by the elapsed time: 2 iterations in 0.5 s give 4000 echoes
    // per second.
    state.counters["echoes/s"] = benchmark::Counter(double(Echoes) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_EchoscuEchoes(benchmark::State& state) {
    const std::string command = "echoscu --repeat " + std::to_string(Echoes) + " -aec STORESCP 127.0.0.1 " +
                                std::to_string(Server().Port) + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("echoscu failed");
    state.counters["echoes/s"] = benchmark::Counter(double(Echoes) * state.iterations(), benchmark::Counter::kIsRate);
}

// Most of an exchange may be spent waiting on the socket, which CPU time would not show, so
// wall-clock time is used.
BENCHMARK(BM_OurEchoes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoscuEchoes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
