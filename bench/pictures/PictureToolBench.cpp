// A 512 x 512 true-colour frame written as JPEG (from PPM) and as TIFF (PackBits, from a
// PackBits TIFF) by vistrel-picture convert, one process a picture, beside cjpeg and tiffcp
// on the same files in the same run: each figure includes starting the process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/pictures/MovieFrames.h"
#include "bench/support/BenchSupport.h"

extern char** environ;

namespace vistrel {
namespace {

constexpr int Side = 512;

// True when the program (found on PATH) ran and exited 0; no shell between.
bool Run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return failed == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Fixture {
    bench::TBenchFolder Folder{"picturetoolbench"};
    std::string Ppm = Folder / "frame.ppm", Tiff = Folder / "frame.tif";
    bool Ready = false;

    Fixture() {
        const std::vector<TBitmap> frames = bench::MovingScene(Side, 1);
        {
            std::ofstream ppm(Ppm, std::ios::binary);
            ppm << "P6\n" << Side << " " << Side << "\n255\n";
            for (int y = 0; y < Side; ++y) {
                const uint8_t* row = frames[0].ScanLine(y);
                for (int x = 0; x < Side; ++x) {
                    const char rgb[3] = {char(row[3 * x + 2]), char(row[3 * x + 1]), char(row[3 * x])};
                    ppm.write(rgb, 3);
                }
            }
        }
        const std::string raw = Folder / "raw.tif";
        Ready = Run({"convert", Ppm, "-compress", "None", raw}) &&
                Run({"tiffcp", "-c", "packbits", raw, Tiff});
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void Loop(benchmark::State& state, const std::vector<std::string>& words) {
    if (!Shared().Ready) return state.SkipWithError("the input pictures were not made");
    for (auto _ : state)
        if (!Run(words)) return state.SkipWithError((words[0] + " failed").c_str());
    state.SetItemsProcessed(state.iterations());
}

void OursJpeg(benchmark::State& state) {
    Fixture& f = Shared();
    Loop(state, {VISTREL_PICTURE_TOOL, "convert", f.Ppm, f.Folder / "ours.jpg", "--quality", "80"});
}

void PeerJpeg(benchmark::State& state) {
    Fixture& f = Shared();
    Loop(state, {"cjpeg", "-quality", "80", "-outfile", f.Folder / "peer.jpg", f.Ppm});
}

void OursTiff(benchmark::State& state) {
    Fixture& f = Shared();
    Loop(state, {VISTREL_PICTURE_TOOL, "convert", f.Tiff, f.Folder / "ours.tif"});
}

void PeerTiff(benchmark::State& state) {
    Fixture& f = Shared();
    Loop(state, {"tiffcp", f.Tiff, f.Folder / "peer.tif"});
}

// Pictures per second as items per second; wall-clock time on both sides.
BENCHMARK(OursJpeg)->Name("vistrel:JpegWrite512/per_process")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerJpeg)->Name("cjpeg:JpegWrite512/per_process")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursTiff)->Name("vistrel:TiffWrite512/per_process")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerTiff)->Name("tiffcp:TiffWrite512/per_process")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
