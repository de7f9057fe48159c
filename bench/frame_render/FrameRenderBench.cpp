// One frame made ready for a 1000 x 1000 pane: DrawToBitmap32 of the decoded frame at
// the image's size, the pane's cubic stretch, and the overlay texts on the pane bitmap.
// A 512 x 512 CT and a 2048 x 2500 CR (MONOCHROME1). Peer: dcm2pnm writing a
// 1000-pixel-wide BMP of the same file with the same window (the whole process, so it
// includes reading and decoding). Figures: wall-clock time per render.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/support/BenchSupport.h"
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

struct TCase {
    const char* Name;
    const char* Modality;
    const char* Photometric;
    int Columns, Rows;
    int Centre, Width;
};

constexpr TCase kCT{"CT512", "CT", "MONOCHROME2", 512, 512, 40, 400};
constexpr TCase kCR{"CR2048x2500", "CR", "MONOCHROME1", 2048, 2500, 2048, 4096};

bench::TBenchFolder& Folder() {
    static bench::TBenchFolder folder("frame-render-bench");
    return folder;
}

// The phantom written once per case.
std::string FileOf(const TCase& c) {
    const std::string path = Folder() / (std::string(c.Name) + ".dcm");
    if (std::filesystem::exists(path)) return path;
    bench::TPhantomFile phantom;
    const bool ct = std::string(c.Modality) == "CT";
    phantom.SOPClassUID = ct ? "1.2.840.10008.5.1.4.1.1.2" : "1.2.840.10008.5.1.4.1.1.1";
    phantom.SOPInstanceUID = std::string("1.2.826.0.1.3680043.9.7.1.") + (ct ? "1" : "2");
    phantom.Modality = c.Modality;
    phantom.Photometric = c.Photometric;
    phantom.Columns = c.Columns, phantom.Rows = c.Rows;
    phantom.Centre = c.Centre, phantom.Width = c.Width;
    bench::WritePhantomFile(path, phantom);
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
    const std::string out = Folder() / (std::string(c.Name) + "-dcm2pnm.bmp");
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
