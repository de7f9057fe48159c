// Decoding every frame of a 300-slice 512 x 512 16-bit phantom series, native
// and JPEG lossless (made with dcmcjpeg +e1), by the image object and by
// DCMTK's DicomImage in the same run. Frames/s, and the resident memory the
// decoded series holds ("rss_MB": growth while every data set stays loaded).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

constexpr int kSlices = 300;
constexpr int kSide = 512;

// Ellipses of a head phantom with a little noise, CT numbers stored + 1024.
void WriteSlice(const std::string& path, int slice, const std::string& series) {
    std::vector<Uint16> pixels(size_t(kSide) * kSide);
    uint32_t seed = 7u + uint32_t(slice);
    const double z = (slice - kSlices / 2.0) / (kSlices / 2.0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double u = (x - kSide / 2.0) / (kSide / 2.0), v = (y - kSide / 2.0) / (kSide / 2.0);
            int hu = -1000;
            if (u * u / 0.69 / 0.69 + v * v / 0.92 / 0.92 + z * z < 1) hu = 800;
            if (u * u / 0.66 / 0.66 + v * v / 0.87 / 0.87 + z * z < 1) hu = 40;
            if ((u - 0.22) * (u - 0.22) / 0.11 / 0.11 + v * v / 0.31 / 0.31 < 1) hu = 0;
            if ((u + 0.22) * (u + 0.22) / 0.16 / 0.16 + v * v / 0.41 / 0.41 < 1) hu = 0;
            pixels[size_t(y) * kSide + size_t(x)] = Uint16(hu + 1024 + int((seed >> 16) % 8));
        }
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_InstanceNumber, std::to_string(slice + 1).c_str());
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, kSide);
    ds->putAndInsertUint16(DCM_Columns, kSide);
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, "40");
    ds->putAndInsertString(DCM_WindowWidth, "400");
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), kSide * kSide);
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
}

struct Series {
    std::string dir;
    std::vector<std::string> native, lossless;
    Series() {
        char pattern[] = "/tmp/vistrel-image-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir = pattern;
        char uid[100];
        const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
        for (int i = 0; i < kSlices; ++i) {
            native.push_back(dir + "/ct" + std::to_string(i) + ".dcm");
            lossless.push_back(dir + "/jl" + std::to_string(i) + ".dcm");
            WriteSlice(native.back(), i, series);
            const std::string cmd = "dcmcjpeg +e1 '" + native.back() + "' '" + lossless.back() + "'";
            if (std::system(cmd.c_str()) != 0) std::abort();
        }
        DJDecoderRegistration::registerCodecs();
        RegisterDicomImageMaker();
    }
    ~Series() { fs::remove_all(dir); }
};

Series& TheSeries() {
    static Series series;
    return series;
}

double ResidentMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// mode 0: float mode off; 1: float mode on (4 bytes a pixel); 2: float mode
// on, frames read on demand and given back with UnloadFrames after decoding.
void VistrelSeries(benchmark::State& state, bool lossless, int mode) {
    const auto& files = lossless ? TheSeries().lossless : TheSeries().native;
    double grown = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = ResidentMB();
        std::vector<std::unique_ptr<TDicomDataset>> sets;
        for (const std::string& file : files) {
            auto ds = std::make_unique<TDicomDataset>();
            ds->LoadFromFile(file, mode == 2);
            ds->Attributes->FloatMode = mode == 0 ? 0 : 1;
            TDicomImage* image = ds->Attributes->ImageData();
            if (!image || !image->DecodeFrame(0) || !image->DecodedFrameUsable(image->GetFrame(0)))
                state.SkipWithError("frame not decoded");
            if (mode == 2) image->UnloadFrames();
            sets.push_back(std::move(ds));
        }
        grown = ResidentMB() - before;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
    state.counters["rss_MB"] = grown;
}

void DcmtkSeries(benchmark::State& state, bool lossless) {
    const auto& files = lossless ? TheSeries().lossless : TheSeries().native;
    double grown = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = ResidentMB();
        std::vector<std::unique_ptr<DicomImage>> images;
        for (const std::string& file : files) {
            auto image = std::make_unique<DicomImage>(file.c_str());
            if (image->getStatus() != EIS_Normal || !image->getInterData()) state.SkipWithError("DicomImage failed");
            images.push_back(std::move(image));
        }
        grown = ResidentMB() - before;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSlices);
    state.counters["rss_MB"] = grown;
}

} // namespace

BENCHMARK_CAPTURE(VistrelSeries, decode_series_native, false, 0)->Name("vistrel:decode_series/native")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DcmtkSeries, decode_series_native, false)->Name("dcmtk:decode_series/native")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(VistrelSeries, decode_series_jpeg_lossless, true, 0)->Name("vistrel:decode_series/jpeg_lossless")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(DcmtkSeries, decode_series_jpeg_lossless, true)->Name("dcmtk:decode_series/jpeg_lossless")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(VistrelSeries, decode_series_native_float, false, 1)->Name("vistrel:decode_series/native_float_mode")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(VistrelSeries, decode_series_native_unloaded, false, 2)->Name("vistrel:decode_series/native_float_unloaded")->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
