// The start-up scan through the main window's whole hand-over: each data set sorted into
// its study table, shown by the study window, the image list's thumbnails refreshed after
// each one. Beside it, the bare loader (scan, read, hand-over, append to a table) and
// `dcmdump +sd -q` on the same trees: the 300- and 600-slice 512 x 512 CT phantom series and
// 2,000 copies of MR_small; the main window and the bare loader also over 1,000, 5,000 and
// 20,000 copies of MR_small in one folder (their files per second show the growth). Counters: the time of one hand-over at the start and at the end of
// the load (first and last tenth), and their ratio: a ratio that grows with the load
// means a cost per data set that grows with the table, a total that grows with its square.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/Form1.h"
#include "app/ImageList.h"
#include "bench/support/ScanSupport.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "platform/graphics/testing/ScriptedUiServices.h"

namespace {

using namespace vistrel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Trees : bench::TScanTrees {
    Trees() : TScanTrees("mainload-bench") {
        // the association goes into a world of its own, not the user's
        fs::create_directories(Dir + "/xdg/data");
        fs::create_directories(Dir + "/xdg/config");
        setenv("XDG_DATA_HOME", (Dir + "/xdg/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (Dir + "/xdg/config").c_str(), 1);
        bench::MakePhantomSeries(Dir + "/ct600", 600, 512);
    }
};

Trees& TheTrees() {
    static Trees trees;
    return trees;
}

// n copies of MR_small with new UIDs, one series (instance numbers 1 to n), made at its
// first use: a folder of many small files.
std::string SmallFiles(int n) {
    const std::string tree = "mr" + std::to_string(n);
    const std::string dir = TheTrees().Dir + "/" + tree;
    if (!fs::exists(dir)) {
        const std::string command = std::string(VISTREL_PYTHON) + " " + VISTREL_MR_COPIES + " '" + dir + "' " +
                                    std::to_string(n);
        if (std::system(command.c_str()) != 0) std::abort();
    }
    return tree;
}

// The folder of a case: "small<n>" is made at its first use, the others stand.
std::string TreeOf(const std::string& name) {
    return name.rfind("small", 0) == 0 ? SmallFiles(std::stoi(name.substr(5))) : name;
}

// Mean of the gaps between add events in [from, to) of the load, in microseconds.
double MeanGapUs(const std::vector<Clock::time_point>& stamps, size_t from, size_t to) {
    if (to <= from + 1 || to > stamps.size()) return 0;
    return std::chrono::duration<double, std::micro>(stamps[to - 1] - stamps[from]).count() / double(to - from - 1);
}

void MainWindowStartup(benchmark::State& state, const std::string& name) {
    const std::string tree = TreeOf(name);
    const std::string root = TheTrees().Dir + "/" + tree + "/";
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    std::vector<Clock::time_point> stamps;
    int64_t count = 0;
    for (auto _ : state) {
        auto form = std::make_unique<TForm1>();
        form->ProgramFolderSource = [root] { return root; };
        auto list = std::make_unique<TImageListForm>(*form);
        form->SetImageList(list.get());
        stamps.clear();
        form->show();
        TDicomDatasets* table = form->CurrentTable();
        auto shown = table->OnAddDataset;
        table->OnAddDataset = [&stamps, shown](TObject* sender, TDicomDataset* dataset) {
            stamps.push_back(Clock::now());
            if (shown) shown(sender, dataset);
        };
        QElapsedTimer timer;
        timer.start();
        while (!(form->RzStatusPaneCount->text() == "Carregamento OK" && form->LoaderCount() == 0)) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (timer.elapsed() > 1800000) {
                state.SkipWithError("load hung");
                break;
            }
        }
        count = form->FLoadedCount;
        state.PauseTiming();
        form.reset();
        list.reset();
        state.ResumeTiming();
    }
    const size_t n = stamps.size();
    const double first = MeanGapUs(stamps, 0, std::max<size_t>(n / 10, 2));
    const double last = MeanGapUs(stamps, n - std::max<size_t>(n / 10, 2), n);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["datasets"] = double(count);
    state.counters["us_per_handover_first_tenth"] = first;
    state.counters["us_per_handover_last_tenth"] = last;
    state.counters["last_over_first"] = first > 0 ? last / first : 0;
}

// The loader alone: scan, read, hand over, append to a table.
void BareLoader(benchmark::State& state, const std::string& name) {
    const std::string tree = TreeOf(name);
    const std::string root = TheTrees().Dir + "/" + tree;
    int64_t count = 0;
    for (auto _ : state) {
        auto table = std::make_unique<TPlmDMTable>();
        const auto add = [&table](TObject*, std::unique_ptr<TDicomDataset> dataset) { table->Add(std::move(dataset)); };
        if (!bench::ScanFolder(root, table.get(), add, 1800s)) state.SkipWithError("scan hung");
        count = table->ListCount();
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["datasets"] = double(count);
}

void DcmdumpScan(benchmark::State& state, const std::string& tree) {
    bench::DcmdumpScan(state, TheTrees().Dir + "/" + tree);
}

} // namespace

int main(int argc, char** argv) {
    // A fixed threshold: the frames of one run go back to the system when it ends, so that
    // each run faults its pixel memory in, as the viewer's one load does (with glibc's
    // moving threshold later runs would reuse the first one's pages).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "app_main_load_bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    TheTrees();
    // names IMPL:CASE pair each figure with its peer's in bench/report.py
    for (const auto& [caseName, tree] :
         {std::pair{"ct_300x512", "ct"}, std::pair{"ct_600x512", "ct600"}, std::pair{"mr_small_2000", "mr"}}) {
        const std::string c = caseName;
        benchmark::RegisterBenchmark(("vistrel:main_window_startup/" + c).c_str(), MainWindowStartup, std::string(tree))
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RegisterBenchmark(("vistrel:bare_loader/" + c).c_str(), BareLoader, std::string(tree))
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RegisterBenchmark(("dcmdump:scan_read/" + c).c_str(), DcmdumpScan, std::string(tree))
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    // the hand-over's growth over many small files: files per second at each size
    for (int n : {1000, 5000, 20000}) {
        const std::string c = "mr_small_" + std::to_string(n) + "_files";
        const std::string tree = "small" + std::to_string(n);
        benchmark::RegisterBenchmark(("vistrel:main_window_startup/" + c).c_str(), MainWindowStartup, tree)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
        benchmark::RegisterBenchmark(("vistrel:bare_loader/" + c).c_str(), BareLoader, tree)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
