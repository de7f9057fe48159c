// One window/level drag step of the image pane in a 1000 x 1000 pane: the mouse move,
// the refresh (render of the frame) and the paint of the back buffer. A 512 x 512 CT with
// the cubic resampler and a 2048 x 2500 CR, which drags with the draft resampler. Beside
// it: the bare DrawToBitmap32 of the same frame. Figures: wall-clock time per step.
// Targets: 16 ms (CT) and 33 ms (CR) on one core.
// Also: every slice of a 600-slice 512 x 512 CT viewed once in a 512 x 512 pane, with the
// loader's read and the hand-over's cubic resampler, then paged back through once more;
// counters: the resident size after the load and after the last slice, over the series'
// pixel data, the process's peak, and the painted slices per second of both passes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <string>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/CustomDicomImage.h"
#include "platform/runtime/Streams.h"

namespace {

using namespace vistrel;

struct TCase {
    const char* Name;
    const char* Modality;
    int Columns, Rows;
    TMagnificationType Type;
};

constexpr TCase kCT{"CT512", "CT", 512, 512, mftCUBIC};
constexpr TCase kCR{"CR2048x2500", "CR", 2048, 2500, mftCUBIC};

// The phantom written once per case.
std::string FileOf(const TCase& c) {
    static bench::TBenchFolder folder("pane-bench");
    const std::string path = folder / (std::string(c.Name) + ".dcm");
    if (std::filesystem::exists(path)) return path;
    bench::TPhantomFile phantom;
    phantom.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7";
    phantom.SOPInstanceUID = std::string("1.2.826.0.1.3680043.9.7.2.") + c.Name[1];
    phantom.Modality = c.Modality;
    phantom.Columns = c.Columns, phantom.Rows = c.Rows;
    phantom.Centre = 1100, phantom.Width = 1400;
    bench::WritePhantomFile(path, phantom);
    return path;
}

void Pane_WindowLevelStep(benchmark::State& state, const TCase& c) {
    TDicomDatasets list;
    list.AddFromFile(FileOf(c));
    TDicomView pane;
    pane.SetBounds(0, 0, 1000, 1000);
    pane.SetDicomDatasets(&list);
    pane.SetDatasetIndex(0);
    TDicomImage* image = pane.Image();
    if (!image) return state.SkipWithError("no image");
    image->MagnificationType = c.Type;
    SetGeometryChanged(*image, true);
    pane.RefreshImage();
    pane.PaintWindow();
    pane.MouseDown(mbRight, 0, 500, 500);
    int x = 500;
    for (auto _ : state) {
        x += x == 500 ? 1 : -1;
        pane.MouseMove(ssRight, x, 500);
        benchmark::DoNotOptimize(pane.PaintWindow().Bits());
    }
    pane.MouseUp(mbRight, 0, x, 500);
}

void Bare_Render(benchmark::State& state, const TCase& c) {
    TDicomDatasets list;
    TDicomDataset* d = list.AddFromFile(FileOf(c));
    TDicomImage* image = d->Attributes->ImageData();
    if (!image) return state.SkipWithError("no image");
    TPlmBitmap32 frame;
    DrawToBitmap32(*image, frame, false);
    int step = 0;
    for (auto _ : state) {
        image->SetWindowWidth(1400 + (++step & 1));
        DrawToBitmap32(*image, frame, false);
        benchmark::DoNotOptimize(frame.Bits());
    }
}


double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void Pane_ViewEverySlice(benchmark::State& state) {
    static bench::TPhantomSeriesFiles series("pane-view-bench", 600, 512);
    double loaded = 0, viewed = 0, pixels = 0, firstSeconds = 0, againSeconds = 0;
    using TClock = std::chrono::steady_clock;
    auto seconds = [](TClock::time_point from) { return std::chrono::duration<double>(TClock::now() - from).count(); };
    for (auto _ : state) {
        state.PauseTiming();
        const double start = ResidentMB();
        TDicomDatasets list;
        for (const std::string& file : series.Files) {
            auto dataset = std::make_unique<TDicomDataset>();
            TFileStream stream(file, TFileMode::fmOpenRead);
            dataset->LoadFromStream(stream, false, false);
            if (TDicomImage* image = dataset->Attributes->ImageData()) {
                image->MagnificationType = mftCUBIC;
                pixels += double(image->Columns) * image->Rows * ((image->BitsAllocated + 7) / 8);
            }
            list.Add(std::move(dataset));
        }
        loaded = ResidentMB() - start;
        state.ResumeTiming();
        TDicomView pane;
        pane.SetBounds(0, 0, 512, 512);
        pane.SetDicomDatasets(&list);
        TClock::time_point from = TClock::now();
        for (int i = 0; i < list.GetCount(); ++i) {
            pane.SetDatasetIndex(i);
            benchmark::DoNotOptimize(pane.PaintWindow().Bits());
        }
        firstSeconds += seconds(from);
        viewed = ResidentMB() - start;
        // paging back through slices already viewed, outside the timed first view
        state.PauseTiming();
        from = TClock::now();
        for (int i = list.GetCount() - 1; i >= 0; --i) {
            pane.SetDatasetIndex(i);
            benchmark::DoNotOptimize(pane.PaintWindow().Bits());
        }
        againSeconds += seconds(from);
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double pixelMB = pixels / double(state.iterations()) / (1024.0 * 1024.0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(series.Files.size()));
    state.counters["pixel_MB"] = pixelMB;
    state.counters["rss_loaded_MB"] = loaded;
    state.counters["rss_viewed_MB"] = viewed;
    state.counters["viewed_over_pixels"] = pixelMB > 0 ? viewed / pixelMB : 0;
    state.counters["peak_RSS_MB"] = double(usage.ru_maxrss) / 1024.0;
    const double slices = double(state.iterations()) * double(series.Files.size());
    state.counters["first_view_fps"] = firstSeconds > 0 ? slices / firstSeconds : 0;
    state.counters["viewed_again_fps"] = againSeconds > 0 ? slices / againSeconds : 0;
}

} // namespace

BENCHMARK_CAPTURE(Pane_WindowLevelStep, ct, kCT)->Name("pane:CT512_cubic/step1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Bare_Render, ct, kCT)->Name("render:CT512")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pane_WindowLevelStep, cr, kCR)->Name("pane:CR2048x2500_draft/step1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Bare_Render, cr, kCR)->Name("render:CR2048x2500")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(Pane_ViewEverySlice)->Name("pane:CT512_cubic/view_every_slice_600")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
