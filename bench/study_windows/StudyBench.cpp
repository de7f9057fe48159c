// Window/level synchronisation across three studies of the 300-slice CT phantom (copies of
// one 256 x 256 series) in two study windows: the first window holds two studies, the
// second one. Each drag step changes the source pane's window, runs the study window's
// window/level handler (every image of the other studies of both windows gets the window,
// then the layout repaints) and paints every pane of both windows. Time in ms per step.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "app/ClientViewerForm.h"
#include "app/ImageList.h"
#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/view/DicomMultiLayoutViewer.h"

namespace {

using namespace vistrel;

// The main window's part: the image list and the study windows.
class TBenchMainWindow : public TAppServices {
public:
    TBenchMainWindow() : List(*this) {}
    ~TBenchMainWindow() override {
        destroying_ = true;
        Windows.clear();
    }
    void UncheckImageList() override {}
    int StudyWindowCount() override { return int(Windows.size()); }
    TStudyWindowServices* StudyWindow(int index) override { return Windows[size_t(index)].get(); }
    void RefreshSeriesSync() override {}
    void FreeStudyTable(TDicomDatasets& table) override {
        for (auto& w : Windows)
            if (w->FreeStudyTable(table)) return;
    }
    void AddStudyTab(TClientViewerForm& window, TDicomDatasets& table) override {
        vistrel::AddStudyTab(*this, window, table);
    }
    TImageListForm* ImageList() override { return &List; }
    bool Destroying() override { return destroying_; }

    TImageListForm List;
    std::vector<std::unique_ptr<TClientViewerForm>> Windows;

private:
    bool destroying_ = false;
};

struct TStudies {
    std::unique_ptr<QApplication> App;
    int argc = 1;
    char name[16] = "study_bench";
    char* argv[2] = {name, nullptr};
    bench::TBenchFolder Folder{"study-bench"};
    std::vector<std::string> Files;
    std::unique_ptr<TBenchMainWindow> Main;

    TStudies() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        App = std::make_unique<QApplication>(argc, argv);
        Files = bench::MakePhantomSeries(Folder.Path(), 300, 256);
        Main = std::make_unique<TBenchMainWindow>();
        TClientViewerForm& first = NewWindow();
        Load(first);
        Load(first);
        Load(NewWindow());
        first.DicomMultiViewer1->SetUpdateAllImageProperty(true);
    }
    ~TStudies() {
        Main.reset();
        App.reset();
    }
    TClientViewerForm& NewWindow() {
        Main->Windows.push_back(std::make_unique<TClientViewerForm>(*Main));
        TClientViewerForm& window = *Main->Windows.back();
        window.DicomMultiViewer1->SetBounds(0, 0, 1000, 500);
        return window;
    }
    void Load(TClientViewerForm& window) {
        TPlmDMTable* table = window.NewStudyTable();
        table->SetAutoShowReffrenceLine(false);
        for (const std::string& f : Files) table->AddFromFile(f);
    }
};

void PaintPanes(TClientViewerForm& window) {
    TDicomMultiLayoutViewer& layout = *window.DicomMultiViewer1;
    for (int i = 0; i < layout.GetViewerCount(); ++i) {
        TDicomMultiViewer* grid = layout.GetViewer(i);
        for (int k = 0; grid && k < grid->GetViewCount(); ++k)
            benchmark::DoNotOptimize(grid->GetView(k)->PaintWindow().Bits());
    }
}

void BM_WindowLevelSyncStep(benchmark::State& state) {
    static TStudies studies;
    TClientViewerForm& first = *studies.Main->Windows[0];
    TClientViewerForm& second = *studies.Main->Windows[1];
    TCustomDicomImage& pane = first.DicomMultiViewer1->GetViewer(0)->GetActiveView();
    TDicomImage& source = *pane.Image();
    int step = 0;
    for (auto _ : state) {
        ++step;
        pane.SetWindow(400 + step % 200, 40 + step % 50);
        first.DicomMultiViewer1ImageWinLevelChange(&pane, source.WindowWidth, source.WindowCenter);
        second.DicomMultiViewer1->RepaintAll();
        PaintPanes(first);
        PaintPanes(second);
    }
    state.SetLabel("600 images of two other studies set, 4 panes painted");
}
BENCHMARK(BM_WindowLevelSyncStep)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
