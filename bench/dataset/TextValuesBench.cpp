// Splitting a text block into values and joining them back, for blocks of
// 1,000 to 100,000 separators (every value empty): the complexity fit shows
// whether the time grows with the block or faster.
#include <benchmark/benchmark.h>

#include <string>

#include "dicom/dataset/DicomAttribute.h"

using namespace vistrel;

namespace {

void SplitAndJoinSeparators(benchmark::State& state) {
    const std::string block(static_cast<size_t>(state.range(0)), '\\');
    for (auto _ : state) {
        TDicomAttribute a(nullptr, 0x0008, 0x0008);
        a.AddTextValues(block);
        benchmark::DoNotOptimize(a.GetDicomText().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(SplitAndJoinSeparators)->RangeMultiplier(10)->Range(1000, 100000)->Complexity();

} // namespace

BENCHMARK_MAIN();
