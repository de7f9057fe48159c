// MB/s of re-encoding the 300-slice 512 x 512 CT phantom series (12 bits in
// 16) to JPEG lossless, RLE and JPEG 2000 lossless: TDicomDataset load and
// save beside dcmcjpeg, dcmcrle and opj_compress run on the same files (the
// peers as one shell loop, a process per file as they are used). MB are
// bytes of raw pixel data.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

constexpr int kSlices = 300;
constexpr std::int64_t kSliceBytes = 512 * 512 * 2;

struct Series : bench::TPhantomSeriesFiles {
    Series() : TPhantomSeriesFiles("encode-bench", kSlices, 512) {
        fs::create_directory(Dir + "/pgm");
        // 16-bit PGM copies for opj_compress (samples big endian)
        for (std::size_t i = 0; i < Files.size(); ++i) {
            TDicomDataset d;
            d.LoadFromFile(Files[i]);
            TDicomImageData* f = d.Attributes->Find(0x7FE0, 0x0010)->GetFrame(0);
            std::vector<std::uint8_t> be(f->GetData(), f->GetData() + f->Size);
            for (std::size_t k = 0; k + 1 < be.size(); k += 2) std::swap(be[k], be[k + 1]);
            std::ofstream out(Dir + "/pgm/" + std::to_string(i) + ".pgm", std::ios::binary);
            out << "P5\n512 512\n4095\n";
            out.write(reinterpret_cast<const char*>(be.data()), std::streamsize(be.size()));
        }
    }
};

Series& TheSeries() {
    static Series series;
    return series;
}

void VistrelEncode(benchmark::State& state, std::int32_t transferSyntax) {
    const auto& s = TheSeries();
    for (auto _ : state) {
        for (std::size_t i = 0; i < s.Files.size(); ++i) {
            TDicomDataset d;
            d.LoadFromFile(s.Files[i]);
            d.SaveToFile(s.Out + "/v" + std::to_string(i) + ".dcm", true, transferSyntax);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSliceBytes * std::int64_t(s.Files.size()));
}

// One shell loop over the series; {in} and {out} name each file.
void PeerEncode(benchmark::State& state, const std::string& command, const std::string& inputs) {
    const auto& s = TheSeries();
    const std::string loop = "cd '" + s.Dir + "' && for f in " + inputs + "; do b=$(basename \"$f\"); " + command +
                             " >/dev/null 2>&1 || exit 1; done";
    for (auto _ : state)
        if (std::system(loop.c_str()) != 0) state.SkipWithError("the peer tool failed");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kSliceBytes * std::int64_t(s.Files.size()));
}

} // namespace

int main(int argc, char** argv) {
    // names IMPL:CASE pair each figure with its peer's in bench/report.py
    benchmark::RegisterBenchmark("vistrel:reencode_series_300x512/jpeg_lossless", VistrelEncode, 8197)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("dcmtk:reencode_series_300x512/jpeg_lossless", PeerEncode,
                                 std::string("dcmcjpeg +e1 \"$f\" \"out/j$b\""), std::string("ct/*"))
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("vistrel:reencode_series_300x512/rle", VistrelEncode, 8198)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("dcmtk:reencode_series_300x512/rle", PeerEncode,
                                 std::string("dcmcrle \"$f\" \"out/r$b\""), std::string("ct/*"))
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("vistrel:reencode_series_300x512/j2k_lossless", VistrelEncode, 8220)
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::RegisterBenchmark("openjpeg:reencode_series_300x512/j2k_lossless", PeerEncode,
                                 std::string("opj_compress -i \"$f\" -o \"out/$b.j2k\" -n 6"), std::string("pgm/*.pgm"))
        ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
