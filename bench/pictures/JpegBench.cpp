// 4096 x 4096 RGB JPEG decoding and encoding, beside ImageMagick's convert on the same
// picture in the same run (convert's figures include starting the process and, for
// encoding, reading the PPM).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "dicom/pictures/PlmJpgGr.h"

namespace vistrel {
namespace {

// One synthetic picture feeds all four benchmarks: its JPEG bytes go to both decoders and its
// pixels to both encoders, ours from memory and convert from files in a temporary folder. Each
// benchmark counts the uncompressed size once per pass, so the throughput figures compare directly
// between decoding and encoding and between the two sides.
constexpr int Side = 4096;

struct Fixture {
    TJpegGraphic Picture;
    TMemoryStream Jpeg;
    std::string Folder;

    Fixture() {
        // Smooth shading with some fine texture, as photographs and rendered frames have.
        Picture.NewImage(Side, Side, TImageFormat::ifTrueColor, nullptr, 96, 96);
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = Picture.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                // The low four bits give 0 to 15, so blue stays within 38 to 233 and green within
                // 23 to 218, and neither cast wraps. Red ends at 8190 * 255 / 8192 = 254.
                const int texture = ((x * 7 + y * 13) ^ (x * y)) & 15;
                row[3 * x] = uint8_t(128 + 90 * std::sin(x / 300.0) + texture);
                row[3 * x + 1] = uint8_t(128 + 90 * std::cos(y / 200.0) - texture);
                row[3 * x + 2] = uint8_t((x + y) * 255 / (2 * Side));
            }
        }
        Picture.SaveToStream(Jpeg);

        char pattern[] = "/tmp/vistrel-jpegbench-XXXXXX";
        Folder = mkdtemp(pattern) ? pattern : "/tmp";
        Jpeg.SaveToFile(Folder + "/in.jpg");
        std::ofstream ppm(Folder + "/in.ppm", std::ios::binary);
        ppm << "P6\n" << Side << " " << Side << "\n255\n";
        std::string row(3 * size_t(Side), '\0');
        for (int y = 0; y < Side; ++y) {
            const uint8_t* in = Picture.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                // Scan lines hold B, G, R and PPM wants R, G, B, so the outer two bytes change
                // places.
                row[3 * size_t(x)] = char(in[3 * x + 2]);
                row[3 * size_t(x) + 1] = char(in[3 * x + 1]);
                row[3 * size_t(x) + 2] = char(in[3 * x]);
            }
            ppm.write(row.data(), std::streamsize(row.size()));
        }
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
};

// Built by the first benchmark that runs, before its timed loop, and kept until the program exits,
// since later benchmarks need the same files.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

constexpr int64_t PixelBytes = int64_t(Side) * Side * 3;

void OursDecode(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        TJpegGraphic picture;
        // The stream is shared between passes, so each one has to rewind it before loading.
        f.Jpeg.SetPosition(0);
        picture.LoadFromStream(f.Jpeg);
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void OursEncode(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        TMemoryStream out;
        f.Picture.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void Peer(benchmark::State& state, const std::string& arguments) {
    Fixture& f = Shared();
    const std::string command = "/usr/bin/convert " + arguments + " >/dev/null 2>&1";
    for (auto _ : state) {
        std::string line = command;
        // The search restarts at the front after each replacement, so the folder's path must not
        // contain DIR itself, or the loop would not end.
        for (size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, f.Folder);
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

// null: discards the decoded picture, so no output encoding is counted.
void PeerDecode(benchmark::State& state) { Peer(state, "DIR/in.jpg null:"); }
// Unlike OursEncode, which stays in memory, this also writes out.jpg, over the previous pass's
// file.
void PeerEncode(benchmark::State& state) { Peer(state, "DIR/in.ppm -quality 80 DIR/out.jpg"); }

// Wall-clock time on both sides: the peer's work happens in a child process.
BENCHMARK(OursDecode)->Name("vistrel:JpegDecode4096RGB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerDecode)->Name("imagemagick:JpegDecode4096RGB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OursEncode)->Name("vistrel:JpegEncode4096RGB")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PeerEncode)->Name("imagemagick:JpegEncode4096RGB")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
