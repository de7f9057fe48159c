// 300 frames of 512 x 512 written as a Microsoft Video 1 AVI through the export's
// OpenAvi, AddFrame and CloseAvi (rendering excluded), beside the ffmpeg command on the
// same raw frames in the same run (its figure includes starting the process and reading
// the raw frames from a file). Frames per second as items, raw megabytes as bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

    Fixture() {
        // a moving, smoothly shaded scene with fine texture, as rendered frames have
        Bitmaps.reserve(Frames);
        for (int i = 0; i < Frames; ++i) {
            TBitmap& b = Bitmaps.emplace_back(Side, Side);
            for (int y = 0; y < Side; ++y) {
                uint8_t* row = b.ScanLine(y);
                for (int x = 0; x < Side; ++x) {
                    const int texture = ((x * 7 + y * 13 + i) ^ (x * y)) & 15;
                    row[3 * x] = uint8_t(128 + 90 * std::sin((x + 2 * i) / 40.0) + texture);
                    row[3 * x + 1] = uint8_t(128 + 90 * std::cos((y + i) / 30.0) - texture);
                    row[3 * x + 2] = uint8_t((x + y + i) * 255 / (2 * Side + Frames));
                }
            }
        }
        std::ofstream raw(Folder / "frames.bgr", std::ios::binary);
        for (const TBitmap& b : Bitmaps)
            for (int y = 0; y < Side; ++y)
                raw.write(reinterpret_cast<const char*>(b.ScanLine(y)), std::streamsize(3 * Side));
    }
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
