// Region statistics over a whole 4096 x 4096 frame (target: 15 ms), with 16-bit samples
// and in float mode, and the automatic window over the same rectangle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"

namespace vistrel {
namespace {

constexpr int Side = 4096;

// A decoded frame of CT-like samples: 16-bit words, or their float modality values.
struct Frame {
    explicit Frame(bool floatMode) {
        list.FloatMode = 0;
        // Rows and columns, then 16 bits allocated with 12 stored, and a rescale intercept of
        // -1024: a stored 0 means -1024 and a stored 4095 means 3071.
        list.SetInteger(0x0028, 0x0010, Side);
        list.SetInteger(0x0028, 0x0011, Side);
        list.SetInteger(0x0028, 0x0100, 16);
        list.SetInteger(0x0028, 0x0101, 12);
        list.SetString(0x0028, 0x1052, "-1024");
        // The fixed seed gives the same sample sequence in every run and in both modes, so the two
        // timings cover equal values.
        std::mt19937 random(4096);
        std::vector<uint8_t> bytes(size_t(Side) * Side * (floatMode ? 4 : 2));
        for (size_t i = 0; i < size_t(Side) * Side; ++i) {
            const uint16_t v = uint16_t(random() % 4096);
            if (floatMode) {
                // Float samples already include the intercept, so a drawn 0 is stored as -1024.0
                // here but as the plain word 0 in the other mode.
                const float f = float(v) - 1024.0f;
                std::memcpy(bytes.data() + 4 * i, &f, 4);
            } else {
                std::memcpy(bytes.data() + 2 * i, &v, 2);
            }
        }
        list.FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::move(bytes)));
        image = std::make_unique<TDicomImage>(list);
        image->FloatMode = floatMode;
        // The bytes above are plain samples, so the frame is marked as decoded already.
        image->GetFrame(0)->Decoded = true;
    }
    // Declared before the image that is constructed from it, so it is also destroyed after it.
    TDicomAttributes list;
    std::unique_ptr<TDicomImage> image;
};

void BM_RegionStatistics(benchmark::State& state) {
    // Argument 0 measures 16-bit words (32 MiB), 1 measures floats (64 MiB). The frame is built
    // before the loop and stays out of the timing.
    Frame frame(state.range(0) != 0);
    double mean = 0, stdDev = 0, area = 0;
    for (auto _ : state) {
        RegionStatistics(*frame.image, 0, 0, Side - 1, Side - 1, mean, stdDev, area);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(stdDev);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side);
}
BENCHMARK(BM_RegionStatistics)->ArgName("float")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AutoWindowRegion(benchmark::State& state) {
    Frame frame(state.range(0) != 0);
    for (auto _ : state) {
        AutoWindowRegion(*frame.image, 0, 0, Side - 1, Side - 1);
        // The window is left in the image itself, so that field is what keeps the work from being
        // optimised away.
        benchmark::DoNotOptimize(frame.image->WindowWidth);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(Side) * Side);
}
BENCHMARK(BM_AutoWindowRegion)->ArgName("float")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
