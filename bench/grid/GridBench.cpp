// PgDn through the 300-slice 512 x 512 CT phantom series in a 4 x 4 grid of 250 x 250
// panes with the cubic resampler: each page renders 16 images and stretches them into
// their panes (every pane painted). Time in ms per page; back to the start after the
// last page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DicomMultiViewer.h"

namespace {

using namespace vistrel;

struct Phantom : bench::TPhantomSeriesList {
    Phantom() : TPhantomSeriesList("grid-bench", 300, 512) {
        for (int i = 0; i < List.GetCount(); ++i)
            if (TDicomImage* image = List.GetItem(i)->Attributes->ImageData()) image->MagnificationType = mftCUBIC;
    }
};

void BM_PageDown(benchmark::State& state) {
    static Phantom phantom;
    TDicomMultiViewer grid;
    grid.SetGrid(4, 4);
    grid.SetDicomDatasets(&phantom.List);
    grid.SetBounds(0, 0, 4 * 250 + TGridScrollBar::Width, 4 * 250);
    for (auto _ : state) {
        TKeyCode key = grid.GetCurrentImage() + 16 < phantom.List.GetCount() - 16 ? VK_NEXT : VK_HOME;
        grid.GetView(0)->KeyDown(key, 0);
        for (int i = 0; i < grid.GetViewCount(); ++i) benchmark::DoNotOptimize(grid.GetView(i)->PaintWindow().Bits());
    }
    state.SetLabel("16 renders and stretches a page");
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
