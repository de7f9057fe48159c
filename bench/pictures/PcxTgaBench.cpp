// 4096 x 4096 RGB pictures as 24-bit PCX and Targa, decoded and encoded by us beside
// netpbm's pcxtoppm, ppmtopcx, tgatoppm and ppmtotga on the same files in the same run
// (the peers' figures include starting their process and writing their output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/pictures/PictureCodecBench.h"
#include "bench/support/BenchSupport.h"
#include "dicom/pictures/PlmPcxGr.h"
#include "dicom/pictures/PlmTgaGr.h"

namespace vistrel {
namespace {

// Builds one picture, holds it as a PCX and a Targa object, and times each codec on it through the
// loops in PictureCodecBench.h. The saved streams feed our decoders and, as files, the netpbm
// decoders; our encoders start from the pixels and the netpbm ones from a PPM of the same pixels.
// Shared() creates all of it on first use, before timing starts.
constexpr int Side = 4096;
// 4096 * 4096 * 3 = 50,331,648 bytes a pass, whatever the size of the encoded file.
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
        // Has to follow the fill, so that Tga gets the finished pixels and both formats encode the
        // same picture.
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
                // PPM stores R first, the scan lines B first.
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

void Peer(benchmark::State& state, const std::string& command) {
    RunPeer(state, command, Shared().Folder.Path(), PixelBytes);
}

// The format is a template argument because the stream passed in does not tell it.
void PcxDecode(benchmark::State& state) { DecodePicture<TPcxGraphic>(state, Shared().PcxFile, PixelBytes); }
void PcxEncode(benchmark::State& state) { EncodePicture(state, Shared().Pcx, PixelBytes); }
void TgaDecode(benchmark::State& state) { DecodePicture<TTgaGraphic>(state, Shared().TgaFile, PixelBytes); }
void TgaEncode(benchmark::State& state) { EncodePicture(state, Shared().Tga, PixelBytes); }
void PeerPcxDecode(benchmark::State& state) { Peer(state, "/usr/bin/pcxtoppm DIR/in.pcx > /dev/null 2>&1"); }
// ppmtopcx writes to standard output, so the shell sends that to a file and drops only the
// messages. -24bit keeps true colour however few colours the picture has.
void PeerPcxEncode(benchmark::State& state) {
    Peer(state, "/usr/bin/ppmtopcx -24bit DIR/in.ppm > DIR/out.pcx 2>/dev/null");
}
void PeerTgaDecode(benchmark::State& state) { Peer(state, "/usr/bin/tgatoppm DIR/in.tga > /dev/null 2>&1"); }
// -rgb fixes true colour and -norle turns run-length packing off; without -norle the peer would do
// different work.
void PeerTgaEncode(benchmark::State& state) {
    Peer(state, "/usr/bin/ppmtotga -rgb -norle DIR/in.ppm > DIR/out.tga 2>/dev/null");
}

// Ours is registered just before its peer each time, which keeps the pair together in the report.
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
