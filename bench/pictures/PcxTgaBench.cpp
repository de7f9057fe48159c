// 4096 x 4096 RGB pictures as 24-bit PCX and Targa, decoded and encoded by us beside
// netpbm's pcxtoppm, ppmtopcx, tgatoppm and ppmtotga on the same files in the same run
// (the peers' figures include starting their process and writing their output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/support/BenchSupport.h"
#include "dicom/pictures/PlmPcxGr.h"
#include "dicom/pictures/PlmTgaGr.h"

namespace vistrel {
namespace {

constexpr int Side = 4096;
constexpr int64_t PixelBytes = int64_t(Side) * Side * 3;

struct Fixture {
    TPcxGraphic Pcx;
    TTgaGraphic Tga;
    TMemoryStream PcxFile;
    TMemoryStream TgaFile;
    bench::TBenchFolder Folder{"pcxtgabench"};

    Fixture() {
        // Smooth shading with some fine texture, as photographs and rendered frames have.
        Pcx.NewImage(Side, Side, TImageFormat::ifTrueColor, nullptr, 96, 96);
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = Pcx.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                const int texture = ((x * 7 + y * 13) ^ (x * y)) & 15;
                row[3 * x] = uint8_t(128 + 90 * std::sin(x / 300.0) + texture);
                row[3 * x + 1] = uint8_t(128 + 90 * std::cos(y / 200.0) - texture);
                row[3 * x + 2] = uint8_t((x + y) * 255 / (2 * Side));
            }
        }
        Tga.Assign(&Pcx);
        Pcx.SaveToStream(PcxFile);
        Tga.SaveToStream(TgaFile);
        PcxFile.SaveToFile(Folder / "in.pcx");
        TgaFile.SaveToFile(Folder / "in.tga");
        std::ofstream ppm(Folder / "in.ppm", std::ios::binary);
        ppm << "P6\n" << Side << " " << Side << "\n255\n";
        std::string row(3 * size_t(Side), '\0');
        for (int y = 0; y < Side; ++y) {
            const uint8_t* in = Pcx.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                row[3 * size_t(x)] = char(in[3 * x + 2]);
                row[3 * size_t(x) + 1] = char(in[3 * x + 1]);
                row[3 * size_t(x) + 2] = char(in[3 * x]);
            }
            ppm.write(row.data(), std::streamsize(row.size()));
        }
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
    for (size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, Shared().Folder.Path());
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("peer failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void PcxDecode(benchmark::State& state) { Decode<TPcxGraphic>(state, Shared().PcxFile); }
void PcxEncode(benchmark::State& state) { Encode(state, Shared().Pcx); }
void TgaDecode(benchmark::State& state) { Decode<TTgaGraphic>(state, Shared().TgaFile); }
void TgaEncode(benchmark::State& state) { Encode(state, Shared().Tga); }
void PeerPcxDecode(benchmark::State& state) { Peer(state, "/usr/bin/pcxtoppm DIR/in.pcx > /dev/null 2>&1"); }
void PeerPcxEncode(benchmark::State& state) {
    Peer(state, "/usr/bin/ppmtopcx -24bit DIR/in.ppm > DIR/out.pcx 2>/dev/null");
}
void PeerTgaDecode(benchmark::State& state) { Peer(state, "/usr/bin/tgatoppm DIR/in.tga > /dev/null 2>&1"); }
void PeerTgaEncode(benchmark::State& state) {
    Peer(state, "/usr/bin/ppmtotga -rgb -norle DIR/in.ppm > DIR/out.tga 2>/dev/null");
}

// Wall-clock time on both sides: the peers' work happens in child processes.
#define PICTURE_BENCH(function, name) \
    BENCHMARK(function)->Name(name)->UseRealTime()->Unit(benchmark::kMillisecond)
PICTURE_BENCH(PcxDecode, "vistrel:PcxDecode4096RGB");
PICTURE_BENCH(PeerPcxDecode, "pcxtoppm:PcxDecode4096RGB");
PICTURE_BENCH(PcxEncode, "vistrel:PcxEncode4096RGB");
PICTURE_BENCH(PeerPcxEncode, "ppmtopcx:PcxEncode4096RGB");
PICTURE_BENCH(TgaDecode, "vistrel:TgaDecode4096RGB");
PICTURE_BENCH(PeerTgaDecode, "tgatoppm:TgaDecode4096RGB");
PICTURE_BENCH(TgaEncode, "vistrel:TgaEncode4096RGB");
PICTURE_BENCH(PeerTgaEncode, "ppmtotga:TgaEncode4096RGB");

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
