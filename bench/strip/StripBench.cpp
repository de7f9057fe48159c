// One paint of a 600 x 100 thumbnail strip (6 cells of 97 x 100) over the 300-slice
// 512 x 512 CT phantom series: outside item mode every visible thumbnail is rendered
// again (the first page shown again and again, and a page further at each paint as a
// user scrolling the strip sees it), in item mode the kept thumbnails are only drawn;
// and the rebuild of the 300 items that item mode pays once per list or mode change.
// Time in ms per paint (or per rebuild).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DCMMultiImage.h"

namespace {

using namespace vistrel;

bench::TPhantomSeriesList& ThePhantom() {
    static bench::TPhantomSeriesList phantom("strip-bench", 300, 512);
    return phantom;
}

std::unique_ptr<TDCMMultiImage> MakeStrip() {
    auto strip = std::make_unique<TDCMMultiImage>();
    strip->SetBounds(0, 0, 600, 100);
    strip->SetDicomDatasets(&ThePhantom().List);
    return strip;
}

void Paint(TDCMMultiImage& strip) {
    strip.Invalidate();
    benchmark::DoNotOptimize(strip.PaintWindow().Bits());
}

void BM_PaintRendering(benchmark::State& state) {
    auto strip = MakeStrip();
    const bool scrolling = state.range(0) != 0;
    Paint(*strip);  // frames decoded once
    int first = 0;
    for (auto _ : state) {
        if (scrolling) {
            first = (first + 6) % 294;
            strip->ScrollTo(first);
        }
        Paint(*strip);
    }
    state.SetLabel(scrolling ? "a page further at each paint" : "the same page");
}
BENCHMARK(BM_PaintRendering)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaintItemMode(benchmark::State& state) {
    auto strip = MakeStrip();
    strip->SetUseItems(true);
    int first = 0;
    for (auto _ : state) {
        first = (first + 6) % 294;
        strip->ScrollTo(first);
        Paint(*strip);
    }
}
BENCHMARK(BM_PaintItemMode)->Unit(benchmark::kMillisecond);

void BM_RebuildItems(benchmark::State& state) {
    auto strip = MakeStrip();
    strip->SetUseItems(true);
    for (auto _ : state) strip->RebuildItems();
    state.counters["items"] = double(strip->Bitmaps.Count());
}
BENCHMARK(BM_RebuildItems)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
