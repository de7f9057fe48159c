// 4096 x 4096 RGB TIFF decoding and encoding (none, Packbits, ZLib), beside tifftopnm and
// pnmtotiff, and ImageMagick's convert, on the same picture in the same run (the peers'
// figures include starting their processes and reading or writing the PPM).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "dicom/pictures/PlmTifGr.h"

namespace vistrel {
namespace {

constexpr int Side = 4096;
constexpr int64_t PixelBytes = int64_t(Side) * Side * 3;

struct TCase {
    TTiffCompression Compression;
    const char* Name;     // file name and benchmark suffix
    const char* Netpbm;   // pnmtotiff option
    const char* Magick;   // convert -compress
};
// The position in this table is the case number used everywhere below: Files[i] holds the picture
// saved with Cases[i]. A new entry also needs the size of Files and the two loops that stop at 3
// to grow.
const TCase Cases[] = {
    {TTiffCompression::tcNone, "none", "-none", "None"},
    {TTiffCompression::tcPackbits, "packbits", "-packbits", "RLE"},
    {TTiffCompression::tcZLib, "zlib", "-flate", "Zip"},
};

struct Fixture {
    TTiffGraphic Picture;
    TMemoryStream Files[3];
    std::string Folder;

    Fixture() {
        // Smooth shading with some fine texture, as photographs and rendered frames have.
        Picture.NewImage(Side, Side, TImageFormat::ifTrueColor, nullptr, 96, 96);
        for (int y = 0; y < Side; ++y) {
            uint8_t* row = Picture.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                const int texture = ((x * 7 + y * 13) ^ (x * y)) & 15;
                row[3 * x] = uint8_t(128 + 90 * std::sin(x / 300.0) + texture);
                row[3 * x + 1] = uint8_t(128 + 90 * std::cos(y / 200.0) - texture);
                row[3 * x + 2] = uint8_t((x + y) * 255 / (2 * Side));
            }
        }
        char pattern[] = "/tmp/vistrel-tiffbench-XXXXXX";
        Folder = mkdtemp(pattern) ? pattern : "/tmp";
        // Compression is a setting of the one shared picture, so it is changed before each save.
        // The loop leaves it at tcZLib, which is why OursEncode sets it again.
        for (int i = 0; i < 3; ++i) {
            Picture.SetCompression(Cases[i].Compression);
            Picture.SaveToStream(Files[i]);
            Files[i].SaveToFile(Folder + "/in-" + Cases[i].Name + ".tif");
        }
        // The PPM is the input of the peers' encoders. The stream is local, so it is flushed and
        // closed when the constructor ends, before a peer can open the file.
        std::ofstream ppm(Folder + "/in.ppm", std::ios::binary);
        ppm << "P6\n" << Side << " " << Side << "\n255\n";
        std::string row(3 * size_t(Side), '\0');
        for (int y = 0; y < Side; ++y) {
            const uint8_t* in = Picture.ScanLine(y);
            for (int x = 0; x < Side; ++x) {
                // Scan lines hold blue, green, red, while a P6 file wants red first, so the outer
                // two bytes change places: a pixel stored as 10, 20, 30 is written as 30, 20, 10.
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

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void OursDecode(benchmark::State& state, int c) {
    Fixture& f = Shared();
    for (auto _ : state) {
        TTiffGraphic picture;
        // The stream is shared by all iterations, so it is rewound before each load to start at
        // the file's first byte.
        f.Files[c].SetPosition(0);
        picture.LoadFromStream(f.Files[c]);
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void OursEncode(benchmark::State& state, int c) {
    Fixture& f = Shared();
    // Set outside the loop, so it is not timed, and needed on each call because the benchmarks of
    // the other cases use the same picture.
    f.Picture.SetCompression(Cases[c].Compression);
    for (auto _ : state) {
        TMemoryStream out;
        f.Picture.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void Peer(benchmark::State& state, std::string command) {
    Fixture& f = Shared();
    // The search starts afresh after each replacement, so a command may name DIR more than once,
    // as the pnmtotiff one does for its input and its output.
    for (size_t at; (at = command.find("DIR")) != std::string::npos;) command.replace(at, 3, f.Folder);
    command += " 2>/dev/null";
    for (auto _ : state) {
        // A peer that is not installed or exits with an error gives a non-zero status, and the
        // benchmark is then reported as failed instead of showing the time of a run that did no
        // work.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("peer failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * PixelBytes);
}

void Register() {
    for (int c = 0; c < 3; ++c) {
        const std::string name = Cases[c].Name;
        const std::string in = "DIR/in-" + name + ".tif";
        auto add = [](const std::string& label, auto&& run) {
            // Wall-clock time is needed because the peers work in child processes, whose CPU time
            // is not counted in this process's own.
            benchmark::RegisterBenchmark(label.c_str(), run)->UseRealTime()->Unit(benchmark::kMillisecond);
        };
        // The lambdas run after Register has returned, so they capture the case number and the
        // strings by value.
        add("vistrel:TiffDecode4096RGB/" + name, [c](benchmark::State& s) { OursDecode(s, c); });
        add("netpbm:TiffDecode4096RGB/" + name,
            [in](benchmark::State& s) { Peer(s, "/usr/bin/tifftopnm " + in + " >/dev/null"); });
        add("imagemagick:TiffDecode4096RGB/" + name,
            [in](benchmark::State& s) { Peer(s, "/usr/bin/convert-im6.q16 " + in + " null:"); });
        add("vistrel:TiffEncode4096RGB/" + name, [c](benchmark::State& s) { OursEncode(s, c); });
        const std::string out = "DIR/out-" + name + ".tif";
        add("netpbm:TiffEncode4096RGB/" + name, [c, out](benchmark::State& s) {
            // For case 1 this gives "/usr/bin/pnmtotiff -packbits DIR/in.ppm >
            // DIR/out-packbits.tif", in which Peer then puts the folder for DIR.
            Peer(s, std::string("/usr/bin/pnmtotiff ") + Cases[c].Netpbm + " DIR/in.ppm > " + out);
        });
        add("imagemagick:TiffEncode4096RGB/" + name, [c, out](benchmark::State& s) {
            Peer(s, std::string("/usr/bin/convert-im6.q16 DIR/in.ppm -compress ") + Cases[c].Magick + " " + out);
        });
    }
}

} // namespace
} // namespace vistrel

int main(int argc, char** argv) {
    // The benchmarks are registered at run time, so this has to come before
    // RunSpecifiedBenchmarks. It only stores names and lambdas; the fixture is built when the
    // first selected benchmark runs.
    vistrel::Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
