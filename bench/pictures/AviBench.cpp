// 300 frames of 512 x 512 written as a Microsoft Video 1 AVI through the export's
// OpenAvi, AddFrame and CloseAvi (rendering excluded), beside the ffmpeg command on the
// same raw frames in the same run (its figure includes starting the process and reading
// the raw frames from a file). Frames per second as items, raw megabytes as bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pictures/MovieFrames.h"
#include "bench/support/BenchSupport.h"
#include "dicom/pictures/Dicom2AVIStatus.h"
#include "platform/graphics/Bitmap24.h"

namespace vistrel {
namespace {

constexpr int Side = 512;
constexpr int Frames = 300;
constexpr int64_t RawBytes = int64_t(Side) * Side * 3 * Frames;

struct Fixture {
    std::vector<TBitmap> Bitmaps;
    bench::TBenchFolder Folder{"avibench"};

    Fixture() : Bitmaps(bench::MovingScene(Side, Frames)) { bench::WriteRawFrames(Bitmaps, Folder / "frames.bgr"); }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void OursWrite(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        TDicom2AVI avi;
        avi.FileName = f.Folder / "ours.avi";
        avi.FrameWidth = Side;
        avi.FrameHeight = Side;
        std::remove(avi.FileName.c_str());
        avi.OpenAvi();
        for (const TBitmap& b : f.Bitmaps) avi.AddFrame(b);
        avi.CloseAvi();
    }
    state.SetItemsProcessed(state.iterations() * Frames);
    state.SetBytesProcessed(state.iterations() * RawBytes);
}

void PeerWrite(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string command = "/usr/bin/ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s 512x512 -r 25 -i " +
                                (f.Folder / "frames.bgr") + " -c:v msvideo1 " + (f.Folder / "ffmpeg.avi") +
                                " >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Frames);
    state.SetBytesProcessed(state.iterations() * RawBytes);
}

BENCHMARK(OursWrite)->Name("vistrel:AviWrite300x512")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerWrite)->Name("ffmpeg:AviWrite300x512")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
