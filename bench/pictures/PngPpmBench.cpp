// 4096 x 4096 RGB pictures as PNG and as raw PPM, decoded and encoded by us beside
// netpbm's pngtopam, pnmtopng and pamtopnm on the same files in the same run (the
// peers' figures include starting their process and writing their output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "dicom/pictures/PlmPngGr.h"
#include "dicom/pictures/PlmPpmGr.h"

namespace vistrel {
namespace {

constexpr int Side = 4096;
constexpr int64_t PixelBytes = int64_t(Side) * Side * 3;

struct Fixture {
    TPngGraphic Png;
    TPpmGraphic Ppm;
    TMemoryStream PngFile;
    TMemoryStream PpmFile;
    std::string Folder;

    Fixture() {
        // Smooth shading with some fine texture, as photographs and rendered frames have.
        Png.NewImage(Side, Side, TImageFormat::ifTrueColor, nullptr, 96, 96);
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = Png.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                const int texture = ((x * 7 + y * 13) ^ (x * y)) & 15;
                row[3 * x] = uint8_t(128 + 90 * std::sin(x / 300.0) + texture);
                row[3 * x + 1] = uint8_t(128 + 90 * std::cos(y / 200.0) - texture);
                row[3 * x + 2] = uint8_t((x + y) * 255 / (2 * Side));
            }
        }
        Png.Interlaced = false;
        Ppm.Assign(&Png);
        Ppm.Raw = true;
        Png.SaveToStream(PngFile);
        Ppm.SaveToStream(PpmFile);
        char pattern[] = "/tmp/vistrel-pngppmbench-XXXXXX";
        Folder = mkdtemp(pattern) ? pattern : "/tmp";
        PngFile.SaveToFile(Folder + "/in.png");
        PpmFile.SaveToFile(Folder + "/in.ppm");
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

template <typename Picture>
void Decode(benchmark::State& state, TMemoryStream& file) {
    for (auto _ : state) {
        Picture picture;
        file.SetPosition(0);
        picture.LoadFromStream(file);
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void Encode(benchmark::State& state, TDibGraphic& picture) {
    for (auto _ : state) {
        TMemoryStream out;
        picture.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void Peer(benchmark::State& state, const std::string& command) {
    std::string line = command;
    for (size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, Shared().Folder);
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("peer failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void PngDecode(benchmark::State& state) { Decode<TPngGraphic>(state, Shared().PngFile); }
void PngEncode(benchmark::State& state) { Encode(state, Shared().Png); }
void PpmDecode(benchmark::State& state) { Decode<TPpmGraphic>(state, Shared().PpmFile); }
void PpmEncode(benchmark::State& state) { Encode(state, Shared().Ppm); }
void PeerPngDecode(benchmark::State& state) { Peer(state, "/usr/bin/pngtopam DIR/in.png > /dev/null 2>&1"); }
void PeerPngEncode(benchmark::State& state) {
    Peer(state, "/usr/bin/pnmtopng -compression=5 DIR/in.ppm > DIR/out.png 2>/dev/null");
}
void PeerPpmDecode(benchmark::State& state) { Peer(state, "/usr/bin/pamtopnm DIR/in.ppm > /dev/null 2>&1"); }
void PeerPpmEncode(benchmark::State& state) { Peer(state, "/usr/bin/pamtopnm DIR/in.ppm > DIR/out.ppm 2>/dev/null"); }

// Wall-clock time on both sides: the peers' work happens in child processes.
#define PICTURE_BENCH(function, name) \
    BENCHMARK(function)->Name(name)->UseRealTime()->Unit(benchmark::kMillisecond)
PICTURE_BENCH(PngDecode, "vistrel:PngDecode4096RGB");
PICTURE_BENCH(PeerPngDecode, "pngtopam:PngDecode4096RGB");
PICTURE_BENCH(PngEncode, "vistrel:PngEncode4096RGB");
PICTURE_BENCH(PeerPngEncode, "pnmtopng:PngEncode4096RGB");
PICTURE_BENCH(PpmDecode, "vistrel:PpmDecode4096RGB");
PICTURE_BENCH(PeerPpmDecode, "pamtopnm:PpmDecode4096RGB");
PICTURE_BENCH(PpmEncode, "vistrel:PpmEncode4096RGB");
PICTURE_BENCH(PeerPpmEncode, "pamtopnm:PpmEncode4096RGB");

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
