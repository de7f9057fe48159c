// 100 and 300 frames of 512 x 512 as an MPEG-1 stream of I pictures at quantiser 1, beside
// ffmpeg's mpeg1video encoder on the same frames in the same run, on one thread for 100
// (ffmpeg's figure includes starting the process and reading the raw frames from a file).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pictures/MovieFrames.h"
#include "bench/support/BenchSupport.h"
#include "dicom/pictures/DCM_MpegWrite.h"
#include "platform/graphics/Bitmap24.h"
#include "platform/runtime/Streams.h"

namespace vistrel {
namespace {

constexpr int Side = 512;
constexpr int Frames = 300;

struct Fixture {
    std::vector<TBitmap> Bitmaps;
    bench::TBenchFolder Folder{"mpegbench"};

    Fixture() : Bitmaps(bench::MovingScene(Side, Frames)) { bench::WriteRawFrames(Bitmaps, Folder / "frames.bgr"); }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void OursEncode(benchmark::State& state, int frames) {
    Fixture& f = Shared();
    for (auto _ : state) {
        TMemoryStream out;
        TMpeg mpeg;
        mpeg.Init(Side, Side, 1, 0, 2, out);
        for (int i = 0; i < frames; ++i) mpeg.AddFrame(f.Bitmaps[size_t(i)]);
        mpeg.Close();
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// threads: ffmpeg's -threads, empty for its own choice.
void PeerEncode(benchmark::State& state, int frames, const std::string& threads) {
    Fixture& f = Shared();
    const std::string command = "/usr/bin/ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s 512x512 -r 25 -i " +
                                (f.Folder / "frames.bgr") + " -frames:v " + std::to_string(frames) +
                                (threads.empty() ? "" : " -threads " + threads) +
                                " -c:v mpeg1video -g 1 -qscale:v 1 -f mpeg1video " + (f.Folder / "out.mpg") +
                                " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// Frames per second as items per second; wall-clock time on both sides.
BENCHMARK_CAPTURE(OursEncode, 100, 100)->Name("vistrel:MpegEncode100x512/one_thread")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerEncode, 100, 100, "1")->Name("ffmpeg:MpegEncode100x512/one_thread")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursEncode, 300, Frames)->Name("vistrel:MpegEncode300x512")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerEncode, 300, Frames, "")->Name("ffmpeg:MpegEncode300x512")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
