// The loader's scan-and-read of a folder (2,000 copies of MR_small with new
// UIDs; the 300-slice 512 x 512 CT phantom series), every data set handed to
// the main thread and added to a study table, beside `dcmdump +sd -q` reading
// the same folder in the same run. Counters: heap bytes a loaded data set
// keeps, and the cost of one hand-over round trip.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/support/ScanSupport.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/study/PlmDMTable.h"

namespace {

using namespace vistrel;
using namespace std::chrono_literals;

bench::TScanTrees& TheTrees() {
    static bench::TScanTrees trees("loader-bench");
    return trees;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

// intoTable: each data set is added to a study table (the viewer's road);
// otherwise the handler keeps it in a plain list (the loader alone).
void VistrelScan(benchmark::State& state, const std::string& tree, bool intoTable) {
    const std::string root = TheTrees().Dir + "/" + tree;
    int64_t count = 0;
    double heapPerDataset = 0;
    for (auto _ : state) {
        const size_t heapBefore = HeapInUse();
        auto table = std::make_unique<TPlmDMTable>();
        table->SetAutoShowReffrenceLine(false);
        std::vector<std::unique_ptr<TDicomDataset>> kept;
        const auto keep = [&kept, &table, intoTable](TObject*, std::unique_ptr<TDicomDataset> dataset) {
            if (intoTable)
                table->Add(std::move(dataset));
            else
                kept.push_back(std::move(dataset));
        };
        if (!bench::ScanFolder(root, table.get(), keep, 600s)) state.SkipWithError("scan hung");
        count = intoTable ? table->ListCount() : int64_t(kept.size());
        heapPerDataset = count ? double(HeapInUse() - heapBefore) / double(count) : 0;
        state.PauseTiming();
        table.reset();
        kept.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["datasets"] = double(count);
    state.counters["heap_bytes_per_dataset"] = heapPerDataset;
}

void DcmdumpScan(benchmark::State& state, const std::string& tree) {
    bench::DcmdumpScan(state, TheTrees().Dir + "/" + tree);
}

// A worker hands over empty calls while the main thread runs the loop.
void HandOverRoundTrip(benchmark::State& state) {
    constexpr int kCalls = 20000;
    double seconds = 0;
    for (auto _ : state) {
        TPlainMainLoop loop;
        std::atomic<bool> done{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&] {
            TAbortSignal abort;
            int sink = 0;
            for (int i = 0; i < kCalls; ++i) loop.RunAndWait([&sink] { ++sink; }, abort);
            benchmark::DoNotOptimize(sink);
            loop.Post([&done] { done = true; });
        });
        loop.RunUntil([&] { return done.load(); }, 600s);
        worker.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
    state.counters["us_per_handover"] = seconds * 1e6 / (double(state.iterations()) * kCalls);
}

} // namespace

int main(int argc, char** argv) {
    // names IMPL:CASE pair each figure with its peer's in bench/report.py
    for (const auto& [name, tree] : {std::pair{"mr_small_2000", "mr"}, std::pair{"ct_300x512", "ct"}}) {
        const std::string c = name;
        benchmark::RegisterBenchmark(("vistrel:scan_read/" + c).c_str(), VistrelScan, std::string(tree), false)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("dcmdump:scan_read/" + c).c_str(), DcmdumpScan, std::string(tree))
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("vistrel:scan_read_into_study_table/" + c).c_str(), VistrelScan,
                                     std::string(tree), true)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::RegisterBenchmark("vistrel:handover_round_trip", HandOverRoundTrip)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
