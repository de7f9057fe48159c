// Paging through the 600-slice 512 x 512 CT phantom series with the cubic resampler, in a
// 1 x 1 grid of the given pane size, one Down key per step:
// - viewed: every slice decoded and shown once before the timing; each step painted;
// - first view, raw and JPEG lossless (the series re-encoded by the library): each step
//   painted, so every painted frame is also a first decode;
// - flood: 600 Down keys on a freshly read JPEG-lossless series with one paint after every
//   tenth key, as the event loop paints between batches of queued keys.
// Figures: painted frames per second (items/s) and, for the flood, the frames decoded
// beside the frames painted.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DicomImageData.h"
#include "dicom/view/DicomMultiViewer.h"

namespace {

using namespace vistrel;

constexpr int kSlices = 600;
constexpr int kFloodBatch = 10;

struct TSeries {
    TSeries() : Raw("paging-bench", kSlices, 512) {
        RegisterDicomImageMaker();
        for (size_t i = 0; i < Raw.Files.size(); ++i) {
            TDicomDataset d;
            d.LoadFromFile(Raw.Files[i]);
            const std::string out = Raw.Out + "/j" + std::to_string(1000 + i) + ".dcm";
            d.SaveToFile(out, true, 8197);
            Jpeg.push_back(out);
        }
    }
    bench::TPhantomSeriesFiles Raw;
    std::vector<std::string> Jpeg;
};

TSeries& TheSeries() {
    static TSeries series;
    return series;
}

std::unique_ptr<TDicomDatasets> ReadList(const std::vector<std::string>& files) {
    auto list = std::make_unique<TDicomDatasets>();
    list->SetAutoShowReffrenceLine(false);
    for (const std::string& f : files)
        if (TDicomDataset* d = list->AddFromFile(f))
            if (TDicomImage* image = d->Attributes->ImageData()) image->MagnificationType = mftCUBIC;
    list->SortBy(TDatasetSortOrder{});
    return list;
}

int DecodedFrames(TDicomDatasets& list) {
    int n = 0;
    for (int i = 0; i < list.GetCount(); ++i)
        if (TDicomImage* image = list.GetItem(i)->Attributes->ImageData())
            if (TDicomImageData* frame = image->GetFrame(0); frame && frame->Decoded) ++n;
    return n;
}

struct TGrid {
    TGrid(TDicomDatasets& list, int side) {
        Grid.SetBounds(0, 0, side, side);
        Grid.SetDicomDatasets(&list);
        Paint();
    }
    void Down() {
        TKeyCode key = VK_DOWN;
        Grid.GetView(0)->KeyDown(key, 0);
    }
    void Home() {
        TKeyCode key = VK_HOME;
        Grid.GetView(0)->KeyDown(key, 0);
    }
    void Paint() { benchmark::DoNotOptimize(Grid.GetView(0)->PaintWindow().Bits()); }
    TDicomMultiViewer Grid;
};

void PageViewed(benchmark::State& state) {
    auto list = ReadList(TheSeries().Raw.Files);
    TGrid grid(*list, int(state.range(0)));
    for (int i = 1; i < list->GetCount(); ++i) {
        grid.Down();
        grid.Paint();
    }
    grid.Home();
    grid.Paint();
    int64_t painted = 0;
    for (auto _ : state) {
        if (grid.Grid.GetCurrentImage() >= list->GetCount() - 1) {
            state.PauseTiming();
            grid.Home();
            grid.Paint();
            state.ResumeTiming();
        }
        grid.Down();
        grid.Paint();
        ++painted;
    }
    state.SetItemsProcessed(painted);
}

void PageFirstView(benchmark::State& state, bool jpeg) {
    const std::vector<std::string>& files = jpeg ? TheSeries().Jpeg : TheSeries().Raw.Files;
    int64_t painted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = ReadList(files);
        auto grid = std::make_unique<TGrid>(*list, int(state.range(0)));
        state.ResumeTiming();
        for (int i = 1; i < list->GetCount(); ++i) {
            grid->Down();
            grid->Paint();
            ++painted;
        }
        state.PauseTiming();
        grid.reset();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(painted);
}

void Flood(benchmark::State& state) {
    int64_t painted = 0;
    int decoded = 0, shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = ReadList(TheSeries().Jpeg);
        auto grid = std::make_unique<TGrid>(*list, int(state.range(0)));
        state.ResumeTiming();
        for (int i = 1; i <= kSlices; ++i) {
            grid->Down();
            if (i % kFloodBatch == 0) {
                grid->Paint();
                ++painted;
            }
        }
        state.PauseTiming();
        decoded = DecodedFrames(*list);
        shown = grid->Grid.GetCurrentImage();
        grid.reset();
        list.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(painted);
    state.counters["frames_decoded"] = decoded;
    state.counters["frames_painted"] = double(painted) / double(state.iterations());
    state.counters["last_index"] = shown;
}

} // namespace

BENCHMARK(PageViewed)->Name("pane:CT512_cubic/page_viewed")->Arg(512)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(PageFirstView, raw, false)->Name("pane:CT512_cubic/page_first_view_raw")->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(PageFirstView, jpeg, true)->Name("pane:CT512_cubic/page_first_view_jpeg_lossless")->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Flood)->Name("pane:CT512_cubic/flood600_jpeg_lossless_paint_every10")->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
