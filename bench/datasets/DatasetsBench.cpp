// Filling a data-set list one data set at a time, as the loader hands them
// over: every Add updates the series heads, and the application sorts the
// list before each hand-over. The list remembers that it is sorted but for its
// last entry, so both should grow about linearly with n (1,000 to 20,000).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// n data sets of 20 series, in the order a folder scan might meet them.
std::vector<std::unique_ptr<TDicomDataset>> MakeSeries(int n) {
    std::vector<std::unique_ptr<TDicomDataset>> out;
    for (int i = 0; i < n; ++i) {
        const int scrambled = int((uint64_t(i) * 7919u) % uint64_t(n));
        auto d = std::make_unique<TDicomDataset>();
        TDicomAttributes& a = *d->Attributes;
        a.SetString(0x0020, 0x000E, "1.2.826.0.1.3680043.2." + IntToStr(scrambled % 20));
        a.SetInteger(0x0020, 0x0011, scrambled % 20);
        a.SetInteger(0x0020, 0x0013, scrambled / 20);
        a.SetString(0x0008, 0x0018, "1.2.826.0.1.3680043.3." + IntToStr(scrambled));
        a.SetString(0x0008, 0x0060, "CT");
        out.push_back(std::move(d));
    }
    return out;
}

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
        // freeing the list (and the allocator's clean-up after it, which the next large
        // free, that of the emptied data-set vector, sets off) is not part of the fill
        state.PauseTiming();
        owned.reset();
        std::vector<std::unique_ptr<TDicomDataset>>().swap(sets);
        state.ResumeTiming();
    }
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
BENCHMARK_CAPTURE(BM_Fill, add_all_then_sort_once, TFill::AddAllThenSortOnce)
    ->Name("BM_AddAllThenSortOnce")->RangeMultiplier(2)->Range(250, 2000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_SortOnce)->RangeMultiplier(2)->Range(250, 2000)->Unit(benchmark::kMicrosecond)->Complexity();

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
