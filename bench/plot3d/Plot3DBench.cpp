// The 3D surface of a 256 x 256 rectangle of a CT phantom in an 825 x 616 graph, step by
// step: Fill (the pixel values of the rectangle into 256 lines, as the plot window does),
// BuildAndSort (the first preparation: trapezes, colours, centre, order, projection),
// Sort (an angle change: order and projection again) and Draw (a full paint). Time in ms
// per step.
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/Graph3D.h"

namespace {

using namespace vistrel;

constexpr int kSide = 512;
constexpr int kRect = 256;

struct TPhantom {
    TPhantom() {
        RegisterDicomImageMaker();
        bench::TPhantomFile phantom;
        phantom.Columns = phantom.Rows = kSide;
        bench::WritePhantomFile(folder / "phantom.dcm", phantom);
        if (!dataset.LoadFromFile(folder / "phantom.dcm")) std::abort();
        image = dataset.Attributes->ImageData();
        if (!image) std::abort();
    }
    bench::TBenchFolder folder{"plot3d-bench"};
    TDicomDataset dataset;
    TDicomImage* image = nullptr;
};

TPhantom& Phantom() {
    static TPhantom phantom;
    return phantom;
}

// As the plot window fills its graph: a line per row, each value a pixel value.
void Fill(TGraph3D& graph) {
    TDicomImage& image = *Phantom().image;
    const int left = 128, top = 128;
    for (int r = 0; r < kRect; ++r) {
        auto line = std::make_unique<TGraphLine>(kRect);
        line->StartPoint = {0, float(r), 0};
        line->EndPoint = {float(kRect), float(r), 0};
        for (int i = 0; i < kRect; ++i) line->SetValue(i, float(GetPixelValue(image, nullptr, left + i, top + r)));
        graph.AddLine(std::move(line));
    }
}

std::unique_ptr<TGraph3D> NewGraph() {
    auto g = std::make_unique<TGraph3D>();
    g->SetSize(825, 616);
    return g;
}

void BM_Fill(benchmark::State& state) {
    for (auto _ : state) {
        auto g = NewGraph();
        Fill(*g);
        benchmark::DoNotOptimize(g->LineCount());
    }
}

void BM_BuildAndSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto g = NewGraph();
        Fill(*g);
        state.ResumeTiming();
        g->Prepare();
        benchmark::DoNotOptimize(g->Trapezes().data());
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}

void BM_Sort(benchmark::State& state) {
    auto g = NewGraph();
    Fill(*g);
    g->Prepare();
    int theta = 60;
    for (auto _ : state) {
        g->SetTheta(theta += 7);
        g->Prepare();
        benchmark::DoNotOptimize(g->Trapezes().data());
    }
}

void BM_Draw(benchmark::State& state) {
    auto g = NewGraph();
    Fill(*g);
    g->Prepare();
    for (auto _ : state) {
        g->Invalidate();
        benchmark::DoNotOptimize(g->PaintWindow().Bits());
    }
}

BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
