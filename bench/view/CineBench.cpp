// One cine step of a CT frame, 512 x 512 and 2048 x 2048: TDicomDirectDrawCine::ShowFrame
// (render into the 24-bit bitmap, burn in the texts) and Draw into a 1000 x 1000 target,
// beside the 24-bit render of the same frame alone. Time in ms per frame; items are frames.
// Target: the 512 x 512 step within 15 ms on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/DicomDirectDrawCine.h"

namespace {

using namespace vistrel;

constexpr int kFrames = 4;

// A multi-frame phantom: a disc of CT numbers with noise, stored + 1024 in 12 bits.
std::string WriteCine(const std::string& dir, int side) {
    std::vector<Uint16> pixels(size_t(side) * side * kFrames);
    uint32_t seed = 11;
    for (int f = 0; f < kFrames; ++f)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                seed = seed * 1103515245u + 12345u;
                double u = (x - side / 2.0) / (side / 2.0), v = (y - side / 2.0) / (side / 2.0);
                int hu = u * u + v * v < 0.8 - 0.05 * f ? 40 : -1000;
                pixels[(size_t(f) * side + size_t(y)) * side + size_t(x)] = Uint16(hu + 1024 + int((seed >> 16) % 32));
            }
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_InstanceNumber, "12");
    ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(kFrames).c_str());
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, Uint16(side));
    ds->putAndInsertUint16(DCM_Columns, Uint16(side));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, "40");
    ds->putAndInsertString(DCM_WindowWidth, "400");
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
    std::string path = dir + "/cine" + std::to_string(side) + ".dcm";
    file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
    return path;
}

struct TFiles {
    std::string dir;
    std::string small, large;
    TFiles() {
        char pattern[] = "/tmp/vistrel-view-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir = pattern;
        small = WriteCine(dir, 512);
        large = WriteCine(dir, 2048);
    }
    ~TFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

TFiles& Files() {
    static TFiles files;
    return files;
}

std::unique_ptr<TDicomDataset> Load(int side) {
    RegisterDicomImageMaker();
    auto ds = std::make_unique<TDicomDataset>();
    if (!ds->LoadFromFile(side == 512 ? Files().small : Files().large)) std::abort();
    TDicomImage* image = ds->Attributes->ImageData();
    if (!image) std::abort();
    // Every frame decoded once, as a running cine has them.
    for (int f = 0; f < kFrames; ++f) image->DecodeFrame(f);
    return ds;
}

void Report(benchmark::State& state) { state.SetItemsProcessed(state.iterations()); }

void CineStep(benchmark::State& state) {
    const int side = int(state.range(0));
    auto ds = Load(side);
    TDicomDirectDrawCine cine;
    cine.SetAttributes(ds->Attributes.get());
    TPlmBitmap32 target(1000, 1000);
    int n = 0;
    for (auto _ : state) {
        cine.ShowFrame(n);
        cine.Draw(target, 1000, 1000);
        n = (n + 1) % kFrames;
    }
    benchmark::DoNotOptimize(target.Bits());
    Report(state);
}

void RenderAlone(benchmark::State& state) {
    const int side = int(state.range(0));
    auto ds = Load(side);
    TDicomImage& image = *ds->Attributes->ImageData();
    TBitmap bitmap;
    int n = 0;
    for (auto _ : state) {
        SetCurrentFrame(image, n);
        DrawToBitmap(image, bitmap, false);
        n = (n + 1) % kFrames;
    }
    benchmark::DoNotOptimize(bitmap.ScanLine(0));
    Report(state);
}

} // namespace

BENCHMARK(CineStep)->Name("vistrel:cine_step_into_1000")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderAlone)->Name("render_alone:cine_step_into_1000")->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
