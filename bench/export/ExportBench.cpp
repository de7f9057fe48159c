// Pictures per second of exporting the 300-slice 512 x 512 CT phantom series of
// make_series.py as JPEG and as BMP files through the export command's loop
// (render for export, name, write), and of DCMTK's dcmj2pnm +oj and dcm2pnm +obt on
// the same files with the files' own window, in the same run. The DCMTK rows also
// report the ratio of our rate to theirs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/ExportImages.h"
#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Datasets.h"

namespace {

using namespace vistrel;

constexpr int kSlices = 300;

// the series in file-name order, as the export command walks a list
struct Series : bench::TPhantomSeriesFiles {
    TDicomDatasets List;
    Series() : TPhantomSeriesFiles("export-bench", kSlices, 512) {
        for (const std::string& file : Files) List.AddFromFile(file);
    }
};

Series& TheSeries() {
    static Series series;
    return series;
}

class TSilentBusyBox : public TExportBusyBox {
public:
    void Show(const std::string&) override {}
    void SetText(const std::string&) override {}
    void Close() override {}
};

double ourRate[3] = {0, 0, 0};

void Vistrel(benchmark::State& state, int filter) {
    Series& series = TheSeries();
    TSilentBusyBox busy;
    int written = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) written = ExportImages(series.List, series.Out + "/scan.pic", filter, busy);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (written != kSlices) state.SkipWithError("the export did not write every picture");
    state.SetItemsProcessed(int64_t(state.iterations()) * written);
    ourRate[filter] = double(state.iterations()) * written / seconds;
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()) * written, benchmark::Counter::kIsRate);
}

void Dcmtk(benchmark::State& state, int filter) {
    Series& series = TheSeries();
    const std::string tool = filter == efJpeg ? "dcmj2pnm +oj +Wi 1 " : "dcm2pnm +obt +Wi 1 ";
    const std::string ext = filter == efJpeg ? ".jpg" : ".bmp";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t i = 0; i < series.Files.size(); ++i) {
            const std::string command = tool + "'" + series.Files[i] + "' '" + series.Out + "/dcmtk" +
                                        std::to_string(i) + ext + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) state.SkipWithError("DCMTK could not write a picture");
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()) * kSlices, benchmark::Counter::kIsRate);
    // our pictures per second over theirs (each a wall-clock rate)
    state.counters["vistrel_over_dcmtk"] = ourRate[filter] / (double(state.iterations()) * kSlices / seconds);
}

void BM_ExportJpeg(benchmark::State& state) { Vistrel(state, efJpeg); }
void BM_DcmtkJpeg(benchmark::State& state) { Dcmtk(state, efJpeg); }
void BM_ExportBmp(benchmark::State& state) { Vistrel(state, efBitmap); }
void BM_DcmtkBmp(benchmark::State& state) { Dcmtk(state, efBitmap); }

BENCHMARK(BM_ExportJpeg)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmtkJpeg)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportBmp)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmtkBmp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
