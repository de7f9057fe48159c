// Decoding every frame of a 300-slice 512 x 512 16-bit phantom series, native
// and JPEG lossless (made with dcmcjpeg +e1), by the image object and by
// DCMTK's DicomImage in the same run. Frames/s, and the resident memory the
// decoded series holds ("rss_MB": growth while every data set stays loaded).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"

namespace {

using namespace vistrel;

// Measures how fast a whole series becomes decoded pixels in memory, and how much that memory is.
// The first benchmark to ask for the series has it written to disk as paired native and compressed
// files; the later ones reuse them. Each iteration then opens and decodes the files one after
// another, keeps the resulting objects in a vector, and reads the process's resident size before
// the first and after the last. Both decoders run in one process, so the figures rest on freed
// heap being handed back between iterations.
constexpr int kSlices = 300;
constexpr int kSide = 512;

// Equal indexes in the two lists name the same slice. A failed compression aborts the whole run,
// so no benchmark sees lists of unequal content.
struct Series {
    bench::TBenchFolder folder{"image-bench"};
    std::vector<std::string> native, lossless;
    Series() {
        for (int i = 0; i < kSlices; ++i) {
            native.push_back(folder / ("ct" + std::to_string(i) + ".dcm"));
            lossless.push_back(folder / ("jl" + std::to_string(i) + ".dcm"));
            bench::TPhantomFile phantom;
            phantom.SOPInstanceUID = "1.2.826.0.1.3680043.9.7.3." + std::to_string(i + 1);
            phantom.Columns = phantom.Rows = kSide;
            phantom.FirstSlice = i, phantom.Slices = kSlices;
            phantom.InstanceNumber = i + 1;
            bench::WritePhantomFile(native.back(), phantom);
            const std::string cmd = "dcmcjpeg +e1 '" + native.back() + "' '" + lossless.back() + "'";
            if (std::system(cmd.c_str()) != 0) std::abort();
        }
        // DicomImage can open the JPEG files only once DCMTK's decoders are registered, so this
        // belongs to the set-up that both benchmarks pass through.
        DJDecoderRegistration::registerCodecs();
        RegisterDicomImageMaker();
    }
};

// Built at the first call, which each benchmark makes ahead of its timed loop, so writing and
// compressing the files is not counted.
Series& TheSeries() {
    static Series series;
    return series;
}

// The second number in statm is the resident page count: 2560 pages of 4096 bytes give 10 MB. An
// unreadable file gives 0.
double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// mode 0: float mode off; 1: float mode on (4 bytes a pixel); 2: float mode
// on, frames read on demand and given back with UnloadFrames after decoding.
void VistrelSeries(benchmark::State& state, bool lossless, int mode) {
    const auto& files = lossless ? TheSeries().lossless : TheSeries().native;
    double grown = 0;
    for (auto _ : state) {
        // Hands free heap pages back to the system; otherwise this pass could refill pages left by
        // the last one and show too little growth.
        malloc_trim(0);
        const double before = ResidentMB();
        std::vector<std::unique_ptr<TDicomDataset>> sets;
        for (const std::string& file : files) {
            auto ds = std::make_unique<TDicomDataset>();
            ds->LoadFromFile(file, mode == 2);
            ds->Attributes->FloatMode = mode == 0 ? 0 : 1;
            TDicomImage* image = ds->Attributes->ImageData();
            if (!image || !image->DecodeFrame(0) || !image->DecodedFrameUsable(image->GetFrame(0)))
                state.SkipWithError("frame not decoded");
            if (mode == 2) image->UnloadFrames();
            sets.push_back(std::move(ds));
        }
        // Read while the sets are still alive. The last iteration's value is the one reported;
        // 16-bit pixels alone come to 150 MB for 300 slices, 4-byte ones to 300 MB.
        grown = ResidentMB() - before;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
    state.counters["rss_MB"] = grown;
}

void DcmtkSeries(benchmark::State& state, bool lossless) {
    const auto& files = lossless ? TheSeries().lossless : TheSeries().native;
    double grown = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = ResidentMB();
        std::vector<std::unique_ptr<DicomImage>> images;
        for (const std::string& file : files) {
            auto image = std::make_unique<DicomImage>(file.c_str());
            // A normal status alone is not enough: the intermediate pixel data must exist too.
            if (image->getStatus() != EIS_Normal || !image->getInterData()) state.SkipWithError("DicomImage failed");
            images.push_back(std::move(image));
        }
        grown = ResidentMB() - before;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
    state.counters["rss_MB"] = grown;
}

} // namespace

// Three passes count 900 frames. Without UseRealTime the rate is taken over CPU time.
BENCHMARK_CAPTURE(VistrelSeries, decode_series_native, false, 0)->Name("vistrel:decode_series/native")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DcmtkSeries, decode_series_native, false)->Name("dcmtk:decode_series/native")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(VistrelSeries, decode_series_jpeg_lossless, true, 0)->Name("vistrel:decode_series/jpeg_lossless")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DcmtkSeries, decode_series_jpeg_lossless, true)->Name("dcmtk:decode_series/jpeg_lossless")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(VistrelSeries, decode_series_native_float, false, 1)->Name("vistrel:decode_series/native_float_mode")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(VistrelSeries, decode_series_native_unloaded, false, 2)->Name("vistrel:decode_series/native_float_unloaded")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
