// One cine step of a CT frame, 512 x 512 and 2048 x 2048: TDicomDirectDrawCine::ShowFrame
// (render into the 24-bit bitmap, burn in the texts) and Draw into a 1000 x 1000 target,
// beside the 24-bit render of the same frame alone. Time in ms per frame; items are frames.
// Target: the 512 x 512 step within 15 ms on one core.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/DicomDirectDrawCine.h"

namespace {

using namespace vistrel;

constexpr int kFrames = 4;

// A multi-frame phantom of kFrames slices.
std::string WriteCine(const bench::TBenchFolder& folder, int side) {
    bench::TPhantomFile phantom;
    phantom.Columns = phantom.Rows = side;
    phantom.Frames = kFrames;
    phantom.InstanceNumber = 12;
    const std::string path = folder / ("cine" + std::to_string(side) + ".dcm");
    bench::WritePhantomFile(path, phantom);
    return path;
}

struct TFiles {
    bench::TBenchFolder folder{"view-bench"};
    std::string small = WriteCine(folder, 512), large = WriteCine(folder, 2048);
};

TFiles& Files() {
    static TFiles files;
    return files;
}

std::unique_ptr<TDicomDataset> Load(int side) {
    RegisterDicomImageMaker();
    auto ds = std::make_unique<TDicomDataset>();
    if (!ds->LoadFromFile(side == 512 ? Files().small : Files().large)) std::abort();
    TDicomImage* image = ds->Attributes->ImageData();
    if (!image) std::abort();
    // Every frame decoded once, as a running cine has them.
    for (int f = 0; f < kFrames; ++f) image->DecodeFrame(f);
    return ds;
}

void Report(benchmark::State& state) { state.SetItemsProcessed(state.iterations()); }

void CineStep(benchmark::State& state) {
    const int side = int(state.range(0));
    auto ds = Load(side);
    TDicomDirectDrawCine cine;
    cine.SetAttributes(ds->Attributes.get());
    TPlmBitmap32 target(1000, 1000);
    int n = 0;
    for (auto _ : state) {
        cine.ShowFrame(n);
        cine.Draw(target, 1000, 1000);
        n = (n + 1) % kFrames;
    }
    benchmark::DoNotOptimize(target.Bits());
    Report(state);
}

void RenderAlone(benchmark::State& state) {
    const int side = int(state.range(0));
    auto ds = Load(side);
    TDicomImage& image = *ds->Attributes->ImageData();
    TBitmap bitmap;
    int n = 0;
    for (auto _ : state) {
        SetCurrentFrame(image, n);
        DrawToBitmap(image, bitmap, false);
        n = (n + 1) % kFrames;
    }
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
    Report(state);
}

} // namespace

BENCHMARK(CineStep)->Name("vistrel:cine_step_into_1000")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderAlone)->Name("render_alone:cine_step_into_1000")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
