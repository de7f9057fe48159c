// Files per second of reading the 300-slice 512 x 512 CT phantom series made by
// make_series.py, with and without touching the pixel data, and bytes per
// second of writing it, by TDicomDataset and by DCMTK's DcmFileFormat in the
// same run; the header-only parse beside GDCM's Scanner; JPEG 2000 lossless decoding
// of 40 of the slices (gdcmconv --j2k) beside GDCM's ImageReader, with one thread and
// with the machine's cores.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/codecs/Dcmjpeg2000Ex.h"
#include "gdcmImageReader.h"
#include "gdcmScanner.h"

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

// Measures loading, header parsing, saving and JPEG 2000 decoding on a phantom series kept as
// files on disk. TheSeries() creates the series and J2kFiles() derives compressed copies from it,
// both on first use and ahead of any timed loop. The read cases add values to a sum that is handed
// to DoNotOptimize, so the compiler cannot drop the work. Reading is reported in files per second
// and writing in bytes per second. The file has its own main, which registers each case with its
// arguments before running them.
constexpr int kSlices = 300;

// Created by the first benchmark that asks and kept until the program ends, so the others find the
// files in place.
bench::TPhantomSeriesFiles& TheSeries() {
    static bench::TPhantomSeriesFiles series("dataset-io-bench", kSlices, 512);
    return series;
}

// Reads one byte in 64, about one per cache line, which brings the whole buffer through memory at
// little cost: 524288 bytes take 8192 reads. A size of zero gives 0 without reading data.
std::uint64_t Touch(const std::uint8_t* data, std::int64_t size) {
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < size; i += 64) sum += data[i];
    return sum;
}

// pixels: the frame bytes are read and touched; otherwise frames stay in the
// file (read on demand).
void VistrelLoad(benchmark::State& state, bool pixels) {
    const auto& files = TheSeries().Files;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            TDicomDataset d;
            // The second argument is true when the frames are to stay in the file, hence the
            // negation.
            d.LoadFromFile(file, !pixels);
            if (pixels) {
                // (7FE0,0010) is the pixel data element. The result is used without a test, so
                // each file of the series must contain it.
                TDicomImageData* frame = d.Attributes->Find(0x7FE0, 0x0010)->GetFrame(0);
                sum += Touch(frame->GetData(), frame->Size);
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    // One item is one file, so the rate reads as files per second.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}

void DcmtkLoad(benchmark::State& state, bool pixels) {
    const auto& files = TheSeries().Files;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            DcmFileFormat f;
            // without pixels: values above 4 KB stay in the file until asked for
            if (f.loadFile(file.c_str(), EXS_Unknown, EGL_noChange, pixels ? DCM_MaxReadLength : 4096).bad())
                state.SkipWithError("DCMTK could not read the series");
            if (pixels) {
                const Uint8* data = nullptr;
                unsigned long count = 0;
                f.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count);
                if (data) sum += Touch(data, std::int64_t(count));
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}

void VistrelWrite(benchmark::State& state) {
    const auto& s = TheSeries();
    // Every dataset is loaded before timing and stays in memory, so the loop saves without parsing
    // again.
    std::vector<std::unique_ptr<TDicomDataset>> sets;
    for (const std::string& file : s.Files) {
        sets.push_back(std::make_unique<TDicomDataset>());
        sets.back()->LoadFromFile(file);
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            // The names repeat in each pass, so files are overwritten and the folder does not
            // grow. The letter v keeps them apart from DCMTK's, which begin with d.
            const std::string target = s.Out + "/v" + std::to_string(i) + ".dcm";
            sets[i]->SaveToFile(target, true, tsEL);
            // Counts what really reached the disk, and the size query is itself part of the timed
            // loop.
            bytes += std::int64_t(fs::file_size(target));
        }
    }
    // The sum already runs over all iterations, so it is not multiplied by their number.
    state.SetBytesProcessed(bytes);
}

void DcmtkWrite(benchmark::State& state) {
    const auto& s = TheSeries();
    // Held through pointers like the datasets in VistrelWrite, and filled before the timed loop.
    std::vector<std::unique_ptr<DcmFileFormat>> sets;
    for (const std::string& file : s.Files) {
        sets.push_back(std::make_unique<DcmFileFormat>());
        sets.back()->loadFile(file.c_str());
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            const std::string target = s.Out + "/d" + std::to_string(i) + ".dcm";
            // group lengths written as ours are
            if (sets[i]->saveFile(target.c_str(), EXS_LittleEndianExplicit, EET_ExplicitLength, EGL_withGL).bad())
                state.SkipWithError("DCMTK could not write the series");
            bytes += std::int64_t(fs::file_size(target));
        }
    }
    state.SetBytesProcessed(bytes);
}

// The header of every file without its pixel data: the attributes the loader
// and the sort read. GDCM's Scanner stops after the last tag asked for.
void VistrelHeaders(benchmark::State& state) {
    const auto& files = TheSeries().Files;
    std::int64_t seen = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            TDicomDataset d;
            // With true the frames are left in the file, so the time is spent on the attributes.
            d.LoadFromFile(file, true);
            // Adding up the instance numbers makes use of the parsed result.
            seen += d.Attributes->GetInteger(0x0020, 0x0013);
        }
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}

void GdcmScannerHeaders(benchmark::State& state) {
    const auto& files = TheSeries().Files;
    const std::vector<std::string> names(files.begin(), files.end());
    std::size_t seen = 0;
    for (auto _ : state) {
        // A new scanner in each pass starts without results from the pass before.
        gdcm::Scanner scanner;
        // The highest tag, (0028,1053), lies below the pixel data in group 7FE0, and elements are
        // stored in ascending order, so the scan can end before the frames.
        for (const gdcm::Tag& t : {gdcm::Tag(0x0008, 0x0018), gdcm::Tag(0x0008, 0x0060), gdcm::Tag(0x0020, 0x000E),
                                   gdcm::Tag(0x0020, 0x0011), gdcm::Tag(0x0020, 0x0013), gdcm::Tag(0x0028, 0x0010),
                                   gdcm::Tag(0x0028, 0x0011), gdcm::Tag(0x0028, 0x1053)})
            scanner.AddTag(t);
        if (!scanner.Scan(names)) state.SkipWithError("GDCM could not scan the series");
        // GetValues returns the set of different values, so this adds the number of distinct
        // instance numbers, not of files.
        seen += scanner.GetValues(gdcm::Tag(0x0020, 0x0013)).size();
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}

// Must not exceed kSlices, because J2kFiles() indexes the series with it.
constexpr int kJ2kSlices = 40;

// The first slices of the series as JPEG 2000 lossless files.
const std::vector<std::string>& J2kFiles() {
    // The conversion runs once. If gdcmconv fails for any slice the list is empty, and since that
    // result is kept too, each benchmark that asks for the files skips itself.
    static const std::vector<std::string> files = [] {
        const auto& s = TheSeries();
        std::vector<std::string> out;
        for (int i = 0; i < kJ2kSlices; ++i) {
            const std::string target = s.Out + "/j2k" + std::to_string(i) + ".dcm";
            const std::string command = "gdcmconv --j2k " + s.Files[i] + " " + target;
            if (std::system(command.c_str()) != 0) return std::vector<std::string>{};
            out.push_back(target);
        }
        return out;
    }();
    return files;
}

// threads: the decoder's threads (0: the machine's cores).
void VistrelJ2kDecode(benchmark::State& state, int threads) {
    const auto& files = J2kFiles();
    if (files.empty()) return state.SkipWithError("gdcmconv could not write the JPEG 2000 files");
    RegisterDicomImageMaker();
    // The function returns a reference, so assigning to the call changes the setting itself. The
    // old value is kept here and put back after the timed loop.
    const int before = Jpeg2000DecodeThreads();
    Jpeg2000DecodeThreads() = threads;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            TDicomDataset d;
            // Loading is timed together with decoding, as it is in GDCM's case.
            d.LoadFromFile(file);
            TDicomImage* image = d.Attributes->ImageData();
            // Decoding comes before GetFrame(), whose data is then the decoded pixels that Touch()
            // reads.
            image->DecodeFrame(0);
            TDicomImageData* frame = image->GetFrame(0);
            if (!frame || !frame->GetData()) return state.SkipWithError("a frame did not decode");
            sum += Touch(frame->GetData(), frame->Size);
        }
    }
    Jpeg2000DecodeThreads() = before;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}

void GdcmJ2kDecode(benchmark::State& state) {
    const auto& files = J2kFiles();
    if (files.empty()) return state.SkipWithError("gdcmconv could not write the JPEG 2000 files");
    // Lives outside the loop, so its memory is allocated once and used again for frames of the
    // same size.
    std::vector<char> buffer;
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            gdcm::ImageReader reader;
            reader.SetFileName(file.c_str());
            if (!reader.Read()) return state.SkipWithError("GDCM could not read a file");
            const gdcm::Image& image = reader.GetImage();
            // GetBuffer() writes into memory supplied by the caller, so the length has to be set
            // first.
            buffer.resize(image.GetBufferLength());
            if (!image.GetBuffer(buffer.data())) return state.SkipWithError("GDCM could not decode a frame");
            sum += Touch(reinterpret_cast<const std::uint8_t*>(buffer.data()), std::int64_t(buffer.size()));
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(files.size()));
}

} // namespace

// The registrations must come before RunSpecifiedBenchmarks(). The names spell out the numbers of
// slices and the side length, so they have to follow kSlices and kJ2kSlices. The bool chooses
// whether pixel data is read.
int main(int argc, char** argv) {
    // names IMPL:CASE pair each figure with its peer's in bench/report.py
    benchmark::RegisterBenchmark("vistrel:load_series_300x512/pixel_data_deferred", VistrelLoad, false);
    benchmark::RegisterBenchmark("dcmtk:load_series_300x512/pixel_data_deferred", DcmtkLoad, false);
    benchmark::RegisterBenchmark("vistrel:load_series_300x512/pixel_data_touched", VistrelLoad, true);
    benchmark::RegisterBenchmark("dcmtk:load_series_300x512/pixel_data_touched", DcmtkLoad, true);
    benchmark::RegisterBenchmark("vistrel:header_parse_300", VistrelHeaders);
    benchmark::RegisterBenchmark("gdcm:header_parse_300", GdcmScannerHeaders);
    benchmark::RegisterBenchmark("vistrel:save_series_300x512", VistrelWrite);
    benchmark::RegisterBenchmark("dcmtk:save_series_300x512", DcmtkWrite);
    // Wall time is needed to compare thread counts, since the CPU time of the calling thread would
    // leave out what other threads do.
    benchmark::RegisterBenchmark("vistrel:j2k_decode_40x512/one_thread", VistrelJ2kDecode, 1)->UseRealTime();
    benchmark::RegisterBenchmark("gdcm:j2k_decode_40x512/one_thread", GdcmJ2kDecode)->UseRealTime();
    // Zero stands for as many threads as the machine has cores.
    benchmark::RegisterBenchmark("vistrel:j2k_decode_40x512/cores", VistrelJ2kDecode, 0)->UseRealTime();
    // The same function as for one thread, since it takes no thread count; it is registered again
    // so that this case has a peer as well.
    benchmark::RegisterBenchmark("gdcm:j2k_decode_40x512/cores", GdcmJ2kDecode)->UseRealTime();
    // Takes the benchmark flags out of the command line, so it has to run before the benchmarks
    // are selected.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
