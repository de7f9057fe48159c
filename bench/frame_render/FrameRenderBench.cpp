// One frame made ready for a 1000 x 1000 pane: DrawToBitmap32 of the decoded frame at
// the image's size, the pane's cubic stretch, and the overlay texts on the pane bitmap.
// A 512 x 512 CT and a 2048 x 2500 CR (MONOCHROME1). Peer: dcm2pnm writing a
// 1000-pixel-wide BMP of the same file with the same window (the whole process, so it
// includes reading and decoding). Figures: wall-clock time per render.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_FrameRender.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dataset/DCM_OverlayText.h"
#include "platform/graphics/DCM32.h"

namespace vistrel::bench {
void StretchLikeThePane(const TPlmBitmap32& frame, TPlmBitmap32& pane);
}

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

struct TCase {
    const char* Name;
    const char* Modality;
    const char* Photometric;
    int Columns, Rows;
    int Centre, Width;
};

constexpr TCase kCT{"CT512", "CT", "MONOCHROME2", 512, 512, 40, 400};
constexpr TCase kCR{"CR2048x2500", "CR", "MONOCHROME1", 2048, 2500, 2048, 4096};

// A fresh folder, removed when the program ends.
const std::string& Folder() {
    static const struct TFolder {
        std::string Path = (fs::temp_directory_path() / ("vistrel-frame-bench-" + std::to_string(getpid()))).string();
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
    a->SetString(0x0008, 0x0016, c.Modality[1] == 'T' ? "1.2.840.10008.5.1.4.1.1.2" : "1.2.840.10008.5.1.4.1.1.1");
    a->SetString(0x0008, 0x0018, std::string("1.2.826.0.1.3680043.9.7.1.") + (c.Modality[1] == 'T' ? "1" : "2"));
    a->SetString(0x0008, 0x0060, c.Modality);
    a->SetString(0x0008, 0x0070, "BENCH");
    a->SetString(0x0008, 0x0080, "BENCH HOSPITAL");
    a->SetString(0x0010, 0x0010, "PHANTOM^HEAD");
    a->SetString(0x0010, 0x0020, "12345");
    a->SetString(0x0018, 0x0050, "5.0");
    a->SetString(0x0018, 0x1120, "0.0");
    a->SetString(0x0020, 0x0013, "1");
    a->SetInteger(0x0028, 0x0002, 1);
    a->SetString(0x0028, 0x0004, c.Photometric);
    a->SetInteger(0x0028, 0x0010, c.Rows);
    a->SetInteger(0x0028, 0x0011, c.Columns);
    a->SetInteger(0x0028, 0x0100, 16);
    a->SetInteger(0x0028, 0x0101, 12);
    a->SetInteger(0x0028, 0x0102, 11);
    a->SetInteger(0x0028, 0x0103, 0);
    a->SetString(0x0028, 0x1050, std::to_string(c.Centre));
    a->SetString(0x0028, 0x1051, std::to_string(c.Width));
    if (c.Modality[1] == 'T') {
        a->SetString(0x0028, 0x1052, "-1024");
        a->SetString(0x0028, 0x1053, "1");
    }
    std::mt19937 rng(7);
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

void Vistrel_Render(benchmark::State& state, const TCase& c) {
    RegisterDicomImageMaker();
    TDicomDataset dataset;
    dataset.LoadFromFile(FileOf(c));
    TDicomImage* image = dataset.Attributes->ImageData();
    if (!image) {
        state.SkipWithError("no image");
        return;
    }
    TPlmBitmap32 frame, pane(1000, 1000);
    if (!DrawToBitmap32(*image, frame, false)) state.SkipWithError("render failed");  // decodes once
    for (auto _ : state) {
        DrawToBitmap32(*image, frame, false);
        pane.Clear(clBlack32);
        vistrel::bench::StretchLikeThePane(frame, pane);
        DrawOverlayText(*image, pane);
        benchmark::DoNotOptimize(pane.Bits());
    }
}

void Dcm2pnm_Render(benchmark::State& state, const TCase& c) {
    const std::string out = Folder() + "/" + c.Name + "-dcm2pnm.bmp";
    const std::string command = "dcm2pnm +ob +Sxv 1000 +Ww " + std::to_string(c.Centre) + " " +
                                std::to_string(c.Width) + " " + FileOf(c) + " " + out + " > /dev/null 2>&1";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("dcm2pnm failed");
}

} // namespace

BENCHMARK_CAPTURE(Vistrel_Render, ct, kCT)->Name("vistrel:CT512_texts/pane1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Dcm2pnm_Render, ct, kCT)->Name("dcm2pnm:CT512_texts/pane1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Vistrel_Render, cr, kCR)->Name("vistrel:CR2048x2500_texts/pane1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Dcm2pnm_Render, cr, kCR)->Name("dcm2pnm:CR2048x2500_texts/pane1000")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
