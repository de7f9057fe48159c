// Stretch 2048² -> 1000² and 512² -> 1000² with every resampler, beside ImageMagick's
// -resize with the matching filter on the same image, one thread each.
// Counters: items = destination pixels; time_per_pixel.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "platform/graphics/DCM32_Resamplers.h"

namespace vistrel {
namespace {

struct TMode {
    const char* name;
    const char* magick;  // the ImageMagick operation doing the same job
};

const TMode Modes[] = {
    {"nearest", "-filter point -resize"}, {"linear", "-filter triangle -resize"}, {"draft", "-scale"},
    {"cubic", "-filter catrom -resize"},  {"cubic100", "-filter catrom -resize"}, {"mitchell", "-filter mitchell -resize"},
};

std::unique_ptr<TCustomResampler> Make(const std::string& mode) {
    if (mode == "nearest") return std::make_unique<TNearestResampler>();
    if (mode == "linear") return std::make_unique<TLinearResampler>();
    if (mode == "draft") return std::make_unique<TDraftResampler>();
    if (mode == "cubic") return std::make_unique<TKernelResampler>(std::make_unique<TCubicKernel>());
    if (mode == "mitchell") return std::make_unique<TKernelResampler>(std::make_unique<TMitchellKernel>());
    return CreateResampler(mftCUBIC);
}

const TPlmBitmap32& Source(int size) {
    static std::map<int, TPlmBitmap32> cache;
    auto it = cache.find(size);
    if (it != cache.end()) return it->second;
    TPlmBitmap32 b(size, size);
    std::mt19937 rng(static_cast<uint32_t>(size));
    // A smooth picture with noise, like a rendered frame.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t g = uint8_t((x * 255 / size + y * 127 / size + (rng() & 15)) & 0xFF);
            b.ScanLine(y)[x] = Gray32(g);
        }
    return cache.emplace(size, std::move(b)).first->second;
}

void Counters(benchmark::State& state, int64_t pixels) {
    state.SetItemsProcessed(state.iterations() * pixels);
    // seconds per destination pixel (printed with an SI prefix, "ns")
    state.counters["time_per_pixel"] = benchmark::Counter(
        double(pixels), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Ours(benchmark::State& state, std::string mode, int from) {
    const TPlmBitmap32& src = Source(from);
    auto r = Make(mode);
    TPlmBitmap32 dst(1000, 1000);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        r->Resample(dst, dst.BoundsRect(), dst.BoundsRect(), src, src.BoundsRect());
        benchmark::DoNotOptimize(dst.Bits());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    Counters(state, 1000 * 1000);
}

// The source as an ImageMagick cache file, written once.
std::string MagickSource(int size) {
    static std::map<int, std::string> files;
    auto it = files.find(size);
    if (it != files.end()) return it->second;
    auto dir = std::filesystem::temp_directory_path() / ("vistrel-bench-graphics-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string raw = (dir / ("src" + std::to_string(size) + ".rgba")).string();
    std::string mpc = (dir / ("src" + std::to_string(size) + ".mpc")).string();
    const TPlmBitmap32& b = Source(size);
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(b.Bits()), std::streamsize(size) * size * 4);
    std::string cmd = "/usr/bin/convert -size " + std::to_string(size) + "x" + std::to_string(size) + " -depth 8 bgra:" +
                      raw + " " + mpc + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) mpc.clear();
    return files.emplace(size, mpc).first->second;
}

double Seconds(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
    auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

// Each iteration runs convert twice, with and without the resize, and counts the difference,
// so that start-up and reading are left out.
void Magick(benchmark::State& state, std::string op, int from) {
    std::string src = std::filesystem::exists("/usr/bin/convert") ? MagickSource(from) : "";
    if (src.empty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    std::string base = "/usr/bin/convert -limit thread 1 " + src;
    for (auto _ : state) {
        double with = Seconds(base + " " + op + " 1000x1000! null:");
        double without = Seconds(base + " null:");
        if (with < 0 || without < 0) {
            state.SkipWithError("convert failed");
            return;
        }
        state.SetIterationTime(std::max(with - without, 1e-6));
    }
    Counters(state, 1000 * 1000);
}

[[maybe_unused]] const bool registered = [] {
    for (const auto& m : Modes)
        for (int from : {2048, 512}) {
            std::string tail = std::string("stretch/") + m.name + "/" + std::to_string(from) + "to1000";
            // Both timed by hand, so that the two names pair up in bench/report.py.
            benchmark::RegisterBenchmark(("vistrel:" + tail).c_str(), Ours, std::string(m.name), from)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("imagemagick:" + tail).c_str(), Magick, std::string(m.magick), from)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
