// The 300-slice 512 x 512 CT phantom stored to `storescp --ignore` on loopback over one
// association, beside DCMTK's storescu sending the same files to the same server:
// images per second and megabytes per second (files read in both).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/BenchSupport.h"
#include "bench/support/StorescpServer.h"
#include "dicom/client/PlmDicomConnection.h"

namespace vistrel {
namespace {

// The function-local static starts one storescp on the first call, and both benchmarks then send
// to that same process.
bench::TStorescp& Server() {
    static bench::TStorescp server({"--ignore"});
    return server;
}

const bench::TPhantomSeriesFiles& Series() {
    static const bench::TPhantomSeriesFiles series("store-bench");
    return series;
}

// Sizes on disk, so headers count as well as pixels; a file that cannot be read makes file_size
// throw.
double SeriesBytes() {
    double bytes = 0;
    for (const std::string& file : Series().Files) bytes += double(std::filesystem::file_size(file));
    return bytes;
}

// kIsRate divides each total by the elapsed time: 300 files over 2 iterations give 600 images
// before the division. The 1e6 makes these decimal megabytes.
void Rates(benchmark::State& state) {
    const double images = double(Series().Files.size()) * double(state.iterations());
    state.counters["images/s"] = benchmark::Counter(images, benchmark::Counter::kIsRate);
    state.counters["MB/s"] =
        benchmark::Counter(SeriesBytes() * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_OurStores(benchmark::State& state) {
    for (auto _ : state) {
        // A new connection for each iteration, so its setup and Disconnect are timed, as they are
        // within each storescu run.
        TPlmDicomConnection connection;
        connection.SetPort(Server().Port);
        connection.CalledTitle = "STORESCP";
        connection.CallingTitle = "VISTREL";
        connection.InteractiveRetry = false;
        for (const std::string& file : Series().Files) {
            TDicomDataset dataset;
            // A failed load short-circuits the store, and the return leaves before Rates, so a
            // partial run reports no rates.
            if (!dataset.LoadFromFile(file) || !connection.Store(*dataset.Attributes)) {
                state.SkipWithError("store failed");
                return;
            }
        }
        connection.Disconnect();
    }
    Rates(state);
}

void BM_StorescuStores(benchmark::State& state) {
    // Built before the loop, which also brings up the server and series outside the timing.
    const std::string command = "storescu -aec STORESCP 127.0.0.1 " + std::to_string(Server().Port) + " " +
                                "'" + Series().Dir + "/ct' +sd > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("storescu failed");
    Rates(state);
}

BENCHMARK(BM_OurStores)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed here because storescu works in a child process, whose CPU time is not this
// thread's.
BENCHMARK(BM_StorescuStores)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
