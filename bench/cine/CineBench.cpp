// Cine of a 300-frame 512 x 512 CT (make_series.py's series stacked into one file by
// make_cine_phantom.py) in a 1000 x 1000 pane at speed 0 (33 ms): one timer tick, that is
// the next frame rendered by the cine surface and drawn fitted into the pane's buffer.
// Beside it the normal refresh of the same frames (SetFrameIndex, render into the pane's
// bitmap, paint with the overlays). Figures: wall-clock ms per frame. Target: a tick
// within 15 ms on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/CustomDicomImage.h"
#include "dicom/view/ViewCursors.h"

namespace {

using namespace vistrel;

struct TCineFile {
    bench::TBenchFolder Dir{"cine-bench"};
    std::string File = Dir / "cine.dcm";
    TCineFile() {
        bench::MakePhantomSeries(Dir / "series", 300, 512);
        const std::string command =
            std::string(VISTREL_PYTHON) + " " + VISTREL_CINE_PHANTOM + " '" + Dir / "series" + "' '" + File + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        std::filesystem::remove_all(Dir / "series");
    }
};

const std::string& CineFile() {
    static TCineFile file;
    return file.File;
}

// A pane showing the file, its frames decoded once before timing.
struct TCinePane {
    TDicomDatasets List;
    TDicomView Pane;
    explicit TCinePane(benchmark::State& state) {
        LoadViewCursors();
        List.AddFromFile(CineFile());
        Pane.SetBounds(0, 0, 1000, 1000);
        Pane.SetDicomDatasets(&List);
        Pane.SetDatasetIndex(0);
        TDicomImage* image = Pane.Image();
        if (!image || image->GetFrameCount() != 300) {
            state.SkipWithError("no 300-frame image");
            return;
        }
        image->MagnificationType = mftCUBIC;
        Pane.RefreshImage();
        Pane.PaintWindow();
    }
};

void BM_CineTick(benchmark::State& state) {
    TCinePane p(state);
    if (state.error_occurred()) return;
    p.Pane.SetCineSpeed(0);
    p.Pane.SetCineEnabled(true);
    for (int i = 0; i < 300; ++i) p.Pane.CineTimer().Tick();  // every frame once before timing
    for (auto _ : state) {
        p.Pane.CineTimer().Tick();
        benchmark::DoNotOptimize(p.Pane.Buffer().Bits());
    }
    p.Pane.SetCineEnabled(false);
    state.SetLabel("render + draw of the next frame");
}

void BM_NormalRefresh(benchmark::State& state) {
    TCinePane p(state);
    if (state.error_occurred()) return;
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 300;
        p.Pane.SetFrameIndex(frame);
        p.Pane.RefreshImage();
        benchmark::DoNotOptimize(p.Pane.PaintWindow().Bits());
    }
    state.SetLabel("SetFrameIndex, render, stretch and paint");
}

} // namespace

BENCHMARK(BM_CineTick)->Name("cine:CT512x300/tick/speed0")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NormalRefresh)->Name("refresh:CT512x300/frame")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
