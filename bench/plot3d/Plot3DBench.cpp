// The 3D surface of a 256 x 256 rectangle of a CT phantom in an 825 x 616 graph, step by
// step: Fill (the pixel values of the rectangle into 256 lines, as the plot window does),
// BuildAndSort (the first preparation: trapezes, colours, centre, order, projection),
// Sort (an angle change: order and projection again) and Draw (a full paint). Time in ms
// per step.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_PixelProbe.h"
#include "dicom/dataset/DicomAttributes.h"
#include "dicom/view/Graph3D.h"

namespace {

using namespace vistrel;

constexpr int kSide = 512;
constexpr int kRect = 256;

// A CT phantom: a disc of soft tissue with a brighter insert and seeded noise, + 1024 in
// 12 bits.
std::string WritePhantom(const std::string& dir) {
    std::vector<Uint16> pixels(size_t(kSide) * kSide);
    uint32_t seed = 7;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            seed = seed * 1103515245u + 12345u;
            const double u = (x - kSide / 2.0) / (kSide / 2.0), v = (y - kSide / 2.0) / (kSide / 2.0);
            const double i = (x - kSide * 0.6) / 40.0, j = (y - kSide * 0.45) / 40.0;
            int hu = u * u + v * v < 0.8 ? 40 : -1000;
            if (i * i + j * j < 1) hu = 600;
            pixels[size_t(y) * kSide + size_t(x)] = Uint16(hu + 1024 + int((seed >> 16) % 64));
        }
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, Uint16(kSide));
    ds->putAndInsertUint16(DCM_Columns, Uint16(kSide));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
    const std::string name = dir + "/phantom.dcm";
    file.saveFile(name.c_str(), EXS_LittleEndianExplicit);
    return name;
}

struct TPhantom {
    TPhantom() {
        dir = std::filesystem::temp_directory_path() / ("vistrel-plot3d-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        RegisterDicomImageMaker();
        if (!dataset.LoadFromFile(WritePhantom(dir.string()))) std::abort();
        image = dataset.Attributes->ImageData();
        if (!image) std::abort();
    }
    ~TPhantom() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    TDicomDataset dataset;
    TDicomImage* image = nullptr;
};

TPhantom& Phantom() {
    static TPhantom phantom;
    return phantom;
}

// As the plot window fills its graph: a line per row, each value a pixel value.
void Fill(TGraph3D& graph) {
    TDicomImage& image = *Phantom().image;
    const int left = 128, top = 128;
    for (int r = 0; r < kRect; ++r) {
        auto line = std::make_unique<TGraphLine>(kRect);
        line->StartPoint = {0, float(r), 0};
        line->EndPoint = {float(kRect), float(r), 0};
        for (int i = 0; i < kRect; ++i) line->SetValue(i, float(GetPixelValue(image, nullptr, left + i, top + r)));
        graph.AddLine(std::move(line));
    }
}

std::unique_ptr<TGraph3D> NewGraph() {
    auto g = std::make_unique<TGraph3D>();
    g->SetSize(825, 616);
    return g;
}

void BM_Fill(benchmark::State& state) {
    for (auto _ : state) {
        auto g = NewGraph();
        Fill(*g);
        benchmark::DoNotOptimize(g->LineCount());
    }
}

void BM_BuildAndSort(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto g = NewGraph();
        Fill(*g);
        state.ResumeTiming();
        g->Prepare();
        benchmark::DoNotOptimize(g->Trapezes().data());
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
}

void BM_Sort(benchmark::State& state) {
    auto g = NewGraph();
    Fill(*g);
    g->Prepare();
    int theta = 60;
    for (auto _ : state) {
        g->SetTheta(theta += 7);
        g->Prepare();
        benchmark::DoNotOptimize(g->Trapezes().data());
    }
}

void BM_Draw(benchmark::State& state) {
    auto g = NewGraph();
    Fill(*g);
    g->Prepare();
    for (auto _ : state) {
        g->Invalidate();
        benchmark::DoNotOptimize(g->PaintWindow().Bits());
    }
}

BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
