// Seconds to write the 300-slice 512 x 512 CT phantom series of make_series.py as a
// file set: our export (each data set saved in explicit VR little endian, its IMAGE
// record with a 128 x 128 icon, the DICOMDIR at the end), and DCMTK doing the same job
// in the same run: dcmconv +te per file, then dcmgpdir over the copies (inventing the
// Study ID the phantom lacks, as our records leave it empty). The DCMTK row
// also reports the ratio of its time to ours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/BenchSupport.h"
#include "dicom/pictures/DCM_DicomDirExport.h"

namespace {

using namespace vistrel;

constexpr int kSlices = 300;

// the series in file-name order
struct TSeries : bench::TPhantomSeriesFiles {
    TDicomDatasets List;
    TSeries() : TPhantomSeriesFiles("dicomdir-bench", kSlices, 512) {
        RegisterDicomImageMaker();
        for (const std::string& file : Files) List.AddFromFile(file);
    }
};

TSeries& Series() {
    static TSeries series;
    return series;
}

double ourSeconds = 0;

void BM_ExportDicomDir(benchmark::State& state) {
    TSeries& series = Series();
    const auto start = std::chrono::steady_clock::now();
    int run = 0;
    for (auto _ : state) {
        const std::string folder = series.Out + "/ours" + std::to_string(run++);
        if (!SaveDatasetsAsDicomDir(series.List, folder, false)) state.SkipWithError("the export wrote nothing");
    }
    ourSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                 double(state.iterations());
    state.counters["seconds"] = ourSeconds;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
}

void BM_DcmtkDicomDir(benchmark::State& state) {
    TSeries& series = Series();
    const auto start = std::chrono::steady_clock::now();
    int run = 0;
    for (auto _ : state) {
        const std::string folder = series.Out + "/dcmtk" + std::to_string(run++);
        std::filesystem::create_directory(folder);
        std::string files;
        for (size_t i = 0; i < series.Files.size(); ++i) {
            const std::string name = "FILE" + std::to_string(i);
            const std::string command =
                "dcmconv +te '" + series.Files[i] + "' '" + folder + "/" + name + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) state.SkipWithError("dcmconv failed");
            files += " " + name;
        }
        const std::string command = "cd '" + folder + "' && dcmgpdir -q +I" + files + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) state.SkipWithError("dcmgpdir failed");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           double(state.iterations());
    state.counters["seconds"] = seconds;
    state.counters["dcmtk_over_vistrel"] = ourSeconds > 0 ? seconds / ourSeconds : 0;
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
}

BENCHMARK(BM_ExportDicomDir)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcmtkDicomDir)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
