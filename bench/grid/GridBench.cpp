// PgDn through the 300-slice 512 x 512 CT phantom series in a 4 x 4 grid of 250 x 250
// panes with the cubic resampler: each page renders 16 images and stretches them into
// their panes (every pane painted). Time in ms per page; back to the start after the
// last page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DicomMultiViewer.h"

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

struct Phantom {
    std::string Dir;
    TDicomDatasets List;
    Phantom() {
        RegisterDicomImageMaker();
        std::string pattern = (fs::temp_directory_path() / "vistrel-grid-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        Dir = pattern;
        const std::string command = std::string(VISTREL_PYTHON) + " " + VISTREL_PHANTOM + " '" + Dir + "' 300 512";
        if (std::system(command.c_str()) != 0) std::abort();
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(Dir)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        List.SetAutoShowReffrenceLine(false);
        for (const auto& f : files) List.AddFromFile(f.string());
        List.SortBy(TDatasetSortOrder{});
        for (int i = 0; i < List.GetCount(); ++i)
            if (TDicomImage* image = List.GetItem(i)->Attributes->ImageData()) image->MagnificationType = mftCUBIC;
    }
    ~Phantom() { fs::remove_all(Dir); }
};

void BM_PageDown(benchmark::State& state) {
    static Phantom phantom;
    TDicomMultiViewer grid;
    grid.SetGrid(4, 4);
    grid.SetDicomDatasets(&phantom.List);
    grid.SetBounds(0, 0, 4 * 250 + TGridScrollBar::Width, 4 * 250);
    for (auto _ : state) {
        TKeyCode key = grid.GetCurrentImage() + 16 < phantom.List.GetCount() - 16 ? VK_NEXT : VK_HOME;
        grid.GetView(0)->KeyDown(key, 0);
        for (int i = 0; i < grid.GetViewCount(); ++i) benchmark::DoNotOptimize(grid.GetView(i)->PaintWindow().Bits());
    }
    state.SetLabel("16 renders and stretches a page");
}
BENCHMARK(BM_PageDown)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
