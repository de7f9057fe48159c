// One window/level drag step of the image pane in a 1000 x 1000 pane: the mouse move,
// the refresh (render of the frame) and the paint of the back buffer. A 512 x 512 CT with
// the cubic resampler and a 2048 x 2500 CR, which drags with the draft resampler. Beside
// it: the bare DrawToBitmap32 of the same frame. Figures: wall-clock time per step.
// Targets: 16 ms (CT) and 33 ms (CR) on one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_ViewState.h"
#include "dicom/view/CustomDicomImage.h"

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

struct TCase {
    const char* Name;
    const char* Modality;
    int Columns, Rows;
    TMagnificationType Type;
};

constexpr TCase kCT{"CT512", "CT", 512, 512, mftCUBIC};
constexpr TCase kCR{"CR2048x2500", "CR", 2048, 2500, mftCUBIC};

const std::string& Folder() {
    static const struct TFolder {
        std::string Path = (fs::temp_directory_path() / ("vistrel-pane-bench-" + std::to_string(getpid()))).string();
        TFolder() { fs::create_directories(Path); }
        ~TFolder() {
            std::error_code ignored;
            fs::remove_all(Path, ignored);
        }
    } folder;
    return folder.Path;
}

// A seeded phantom written once per case by the library itself.
std::string FileOf(const TCase& c) {
    const std::string path = Folder() + "/" + c.Name + ".dcm";
    if (fs::exists(path)) return path;
    auto a = std::make_unique<TDicomAttributes>();
    a->SetString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    a->SetString(0x0008, 0x0018, std::string("1.2.826.0.1.3680043.9.7.2.") + c.Name[1]);
    a->SetString(0x0008, 0x0060, c.Modality);
    a->SetInteger(0x0028, 0x0002, 1);
    a->SetString(0x0028, 0x0004, "MONOCHROME2");
    a->SetInteger(0x0028, 0x0010, c.Rows);
    a->SetInteger(0x0028, 0x0011, c.Columns);
    a->SetInteger(0x0028, 0x0100, 16);
    a->SetInteger(0x0028, 0x0101, 12);
    a->SetInteger(0x0028, 0x0102, 11);
    a->SetInteger(0x0028, 0x0103, 0);
    a->SetString(0x0028, 0x1050, "1100");
    a->SetString(0x0028, 0x1051, "1400");
    std::mt19937 rng(11);
    std::vector<uint8_t> pixels(size_t(c.Columns) * size_t(c.Rows) * 2);
    for (int y = 0; y < c.Rows; ++y)
        for (int x = 0; x < c.Columns; ++x) {
            const double u = 2.0 * x / c.Columns - 1, v = 2.0 * y / c.Rows - 1;
            int value = u * u + v * v < 0.8 ? 1100 + int(600 * (1 - u * u - v * v)) : 24;
            value += int(rng() % 16);
            const size_t i = (size_t(y) * size_t(c.Columns) + size_t(x)) * 2;
            pixels[i] = uint8_t(value);
            pixels[i + 1] = uint8_t(value >> 8);
        }
    a->FindOrAdd(0x7FE0, 0x0010)->AddValue(std::make_unique<TDicomImageData>(8194, std::move(pixels)));
    TDicomDataset::CreateWithAttributes(std::move(a))->SaveToFile(path, true, 8194);
    return path;
}

void Pane_WindowLevelStep(benchmark::State& state, const TCase& c) {
    TDicomDatasets list;
    list.AddFromFile(FileOf(c));
    TDicomView pane;
    pane.SetBounds(0, 0, 1000, 1000);
    pane.SetDicomDatasets(&list);
    pane.SetDatasetIndex(0);
    TDicomImage* image = pane.Image();
    if (!image) return state.SkipWithError("no image");
    image->MagnificationType = c.Type;
    SetGeometryChanged(*image, true);
    pane.RefreshImage();
    pane.PaintWindow();
    pane.MouseDown(mbRight, 0, 500, 500);
    int x = 500;
    for (auto _ : state) {
        x += x == 500 ? 1 : -1;
        pane.MouseMove(ssRight, x, 500);
        benchmark::DoNotOptimize(pane.PaintWindow().Bits());
    }
    pane.MouseUp(mbRight, 0, x, 500);
}

void Bare_Render(benchmark::State& state, const TCase& c) {
    TDicomDatasets list;
    TDicomDataset* d = list.AddFromFile(FileOf(c));
    TDicomImage* image = d->Attributes->ImageData();
    if (!image) return state.SkipWithError("no image");
    TPlmBitmap32 frame;
    DrawToBitmap32(*image, frame, false);
    int step = 0;
    for (auto _ : state) {
        image->SetWindowWidth(1400 + (++step & 1));
        DrawToBitmap32(*image, frame, false);
        benchmark::DoNotOptimize(frame.Bits());
    }
}

} // namespace

BENCHMARK_CAPTURE(Pane_WindowLevelStep, ct, kCT)->Name("pane:CT512_cubic/step1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Bare_Render, ct, kCT)->Name("render:CT512")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Pane_WindowLevelStep, cr, kCR)->Name("pane:CR2048x2500_draft/step1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Bare_Render, cr, kCR)->Name("render:CR2048x2500")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
