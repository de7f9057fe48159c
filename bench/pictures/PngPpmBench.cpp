// 4096 x 4096 RGB pictures as PNG and as raw PPM, decoded and encoded by us beside
// netpbm's pngtopam, pnmtopng and pamtopnm on the same files in the same run (the
// peers' figures include starting their process and writing their output).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/pictures/PictureCodecBench.h"
#include "dicom/pictures/PlmPngGr.h"
#include "dicom/pictures/PlmPpmGr.h"

namespace vistrel {
namespace {

constexpr int Side = 4096;
// One picture is 4096 * 4096 * 3 = 50331648 bytes, or 48 MiB. Our runs and the peers' are all
// given this uncompressed size, so their figures compare however small the encoded file is.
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
                // The casts do not wrap: this channel stays within 38 to 233, the next within 23
                // to 218, and the third ends at 8190 * 255 / 8192 = 254.
                row[3 * x] = uint8_t(128 + 90 * std::sin(x / 300.0) + texture);
                row[3 * x + 1] = uint8_t(128 + 90 * std::cos(y / 200.0) - texture);
                row[3 * x + 2] = uint8_t((x + y) * 255 / (2 * Side));
            }
        }
        Png.Interlaced = false;
        // The PPM takes its pixels from the PNG picture, so this has to follow the loop that fills
        // the rows.
        Ppm.Assign(&Png);
        Ppm.Raw = true;
        Png.SaveToStream(PngFile);
        Ppm.SaveToStream(PpmFile);
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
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
    // Built at the first call and kept until the program exits, so the picture is filled and
    // encoded once, even though the library may call a benchmark function several times to settle
    // its iteration count.
    static Fixture fixture;
    return fixture;
}

void Peer(benchmark::State& state, const std::string& command) {
    RunPeer(state, command, Shared().Folder, PixelBytes);
}

// Shared() is evaluated as an argument, so the fixture is complete before DecodePicture begins.
void PngDecode(benchmark::State& state) { DecodePicture<TPngGraphic>(state, Shared().PngFile, PixelBytes); }
void PngEncode(benchmark::State& state) { EncodePicture(state, Shared().Png, PixelBytes); }
void PpmDecode(benchmark::State& state) { DecodePicture<TPpmGraphic>(state, Shared().PpmFile, PixelBytes); }
void PpmEncode(benchmark::State& state) { EncodePicture(state, Shared().Ppm, PixelBytes); }
void PeerPngDecode(benchmark::State& state) { Peer(state, "/usr/bin/pngtopam DIR/in.png > /dev/null 2>&1"); }
void PeerPngEncode(benchmark::State& state) {
    Peer(state, "/usr/bin/pnmtopng -compression=5 DIR/in.ppm > DIR/out.png 2>/dev/null");
}
void PeerPpmDecode(benchmark::State& state) { Peer(state, "/usr/bin/pamtopnm DIR/in.ppm > /dev/null 2>&1"); }
// The same program stands for both directions: the decoding run discards its output, this one
// writes it to out.ppm.
void PeerPpmEncode(benchmark::State& state) { Peer(state, "/usr/bin/pamtopnm DIR/in.ppm > DIR/out.ppm 2>/dev/null"); }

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
