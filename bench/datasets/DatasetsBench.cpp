// Filling a data-set list one data set at a time, as the loader hands them
// over: every Add updates the series heads, and the application sorts the
// list before each hand-over. The list remembers that it is sorted but for its
// last entry, so both should grow about linearly with n (1,000 to 20,000); after
// the runs, each family's time at 20,000 is printed as a multiple of its time at
// 1,000 (20 is linear).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// Data set i of n, of that many series, in the order a folder scan might meet them.
std::unique_ptr<TDicomDataset> MakeDataset(int i, int n, int series = 20) {
    const int scrambled = int((uint64_t(i) * 7919u) % uint64_t(n));
    auto d = std::make_unique<TDicomDataset>();
    TDicomAttributes& a = *d->Attributes;
    a.SetString(0x0020, 0x000E, "1.2.826.0.1.3680043.2." + IntToStr(scrambled % series));
    a.SetInteger(0x0020, 0x0011, scrambled % series);
    a.SetInteger(0x0020, 0x0013, scrambled / series);
    a.SetString(0x0008, 0x0018, "1.2.826.0.1.3680043.3." + IntToStr(scrambled));
    a.SetString(0x0008, 0x0060, "CT");
    return d;
}

std::vector<std::unique_ptr<TDicomDataset>> MakeSeries(int n) {
    std::vector<std::unique_ptr<TDicomDataset>> out;
    for (int i = 0; i < n; ++i) out.push_back(MakeDataset(i, n));
    return out;
}

// glibc merges the small blocks a freed list leaves with the next large request,
// whichever comes first: merged here, that clean-up is not timed with the next fill.
void MergeFreedBlocks() { malloc_trim(0); }

// How the list is filled: one by one (series heads rebuilt by each Add); as the
// application did it, sorted in the stack order before every Add; as the main window
// does it, sorted and then inserted in its place; or as a caller can do instead, all
// added and sorted once at the end.
enum class TFill { OneByOne, SortBeforeEachAdd, SortThenInsertInPlace, AddAllThenSortOnce };

void BM_Fill(benchmark::State& state, TFill fill) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto sets = MakeSeries(n);
        auto owned = std::make_unique<TDicomDatasets>();
        TDicomDatasets& list = *owned;
        state.ResumeTiming();
        for (auto& d : sets) {
            if (fill == TFill::SortBeforeEachAdd || fill == TFill::SortThenInsertInPlace)
                list.SortBy(soInstanceNumber);
            if (fill == TFill::SortThenInsertInPlace) {
                const int at = list.SortedInsertIndex(*d, soInstanceNumber);
                list.Insert(at, std::move(d));
            } else {
                list.Add(std::move(d));
            }
        }
        if (fill == TFill::AddAllThenSortOnce) list.SortBy(soInstanceNumber);
        benchmark::DoNotOptimize(list.GetSeriesCount());
        // freeing the list (and the allocator's clean-up after it) is not part of the fill
        state.PauseTiming();
        owned.reset();
        std::vector<std::unique_ptr<TDicomDataset>>().swap(sets);
        MergeFreedBlocks();
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

// The thread's processor time, in seconds: a busy machine that preempts the run does
// not count.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The main window's hand-over as the loader drives it: the data sets are made (read, in
// the viewer) a few at a time just before they are handed over, so their attributes are
// still in the cache, and only the hand-over is timed: the modality read, the image
// object made, the sort, the place found, the selection marks read and the insert.
// Data sets per second as items; series: 20 (a folder of many small studies) or 1 (one
// long series).
void BM_HandOverAsRead(benchmark::State& state, int series) {
    const int n = int(state.range(0));
    constexpr int kBatch = 64;
    for (auto _ : state) {
        auto owned = std::make_unique<TDicomDatasets>();
        TDicomDatasets& list = *owned;
        double spent = 0;
        std::vector<std::unique_ptr<TDicomDataset>> batch;
        for (int first = 0; first < n; first += kBatch) {
            for (int i = first; i < n && i < first + kBatch; ++i) batch.push_back(MakeDataset(i, n, series));
            const double start = ThreadSeconds();
            for (std::unique_ptr<TDicomDataset>& d : batch) {
                TDicomAttributes& a = *d->Attributes;
                benchmark::DoNotOptimize(a.GetString(0x0008, 0x0060));
                benchmark::DoNotOptimize(a.ImageData());
                list.SortBy(soInstanceNumber);
                const int at = list.SortedInsertIndex(*d, soInstanceNumber);
                a.ReadSelectionFlags();
                list.Insert(at, std::move(d));
            }
            spent += ThreadSeconds() - start;
            batch.clear();
        }
        benchmark::DoNotOptimize(list.GetSeriesCount());
        state.SetIterationTime(spent);
        owned.reset();
        MergeFreedBlocks();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetComplexityN(n);
}

// One sort of a full list.
void BM_SortOnce(benchmark::State& state) {
    const int n = int(state.range(0));
    auto sets = MakeSeries(n);
    TDicomDatasets list;
    list.SetAutoShowReffrenceLine(false);
    for (auto& d : sets) list.Add(std::move(d));
    bool flip = false;
    for (auto _ : state) {
        list.SortBy(flip ? soInstanceNumber : soSliceLocationAscending);
        flip = !flip;
    }
    state.SetComplexityN(n);
}

BENCHMARK_CAPTURE(BM_Fill, one_by_one, TFill::OneByOne)
    ->Name("BM_AddOneByOne")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_Fill, sort_before_each_add, TFill::SortBeforeEachAdd)
    ->Name("BM_SortBeforeEachAdd")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_Fill, sort_then_insert_in_place, TFill::SortThenInsertInPlace)
    ->Name("BM_SortThenInsertInPlace")->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_HandOverAsRead, many_series, 20)
    ->Name("BM_HandOverAsRead")->Arg(1000)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_HandOverAsRead, one_series, 1)
    ->Name("BM_HandOverOneSeries")->Arg(1000)->Arg(3000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_Fill, add_all_then_sort_once, TFill::AddAllThenSortOnce)
    ->Name("BM_AddAllThenSortOnce")->RangeMultiplier(2)->Range(250, 2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SortOnce)->RangeMultiplier(2)->Range(250, 2000)->Unit(benchmark::kMicrosecond)->Complexity();

// The console's report, then each family's time at 20,000 over its time at 1,000
// (medians when the runs are repeated): processor time, or the time the benchmark
// measured itself.
class TGrowthReporter : public benchmark::ConsoleReporter {
public:
    TGrowthReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (!single && !median)) continue;
            const std::string& args = run.run_name.args;
            if (args == "1000" || args == "20000")
                Times[run.run_name.function_name][args] =
                    run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        for (const auto& [family, times] : Times) {
            const auto small = times.find("1000"), large = times.find("20000");
            if (small == times.end() || large == times.end() || small->second <= 0) continue;
            std::printf("%-28s 20000:1000 = %.1fx\n", family.c_str(), large->second / small->second);
        }
        ConsoleReporter::Finalize();
    }

private:
    std::map<std::string, std::map<std::string, double>> Times;
};

} // namespace
} // namespace vistrel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vistrel::TGrowthReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
