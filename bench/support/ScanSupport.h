#pragma once
// What the folder-scan benchmarks share: their two trees, one scan of a folder by a
// loader of its own, and dcmdump's reading of the same folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "bench/support/BenchSupport.h"
#include "dicom/client/ConnectionThreads.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnectionThread.h"

namespace vistrel::bench {

#if defined(VISTREL_PYTHON) && defined(VISTREL_PHANTOM) && defined(VISTREL_MR_COPIES)
// 2,000 copies of MR_small with new UIDs in mr/ and the 300-slice 512 x 512 CT phantom
// series in ct/ of a folder of its own.
struct TScanTrees {
    explicit TScanTrees(const std::string& tag) : Folder(tag) {
        const std::string py = VISTREL_PYTHON;
        if (std::system((py + " " + VISTREL_MR_COPIES + " '" + Dir + "/mr' 2000").c_str()) != 0) std::abort();
        MakePhantomSeries(Dir + "/ct", 300, 512);
    }
    TBenchFolder Folder;
    std::string Dir = Folder.Path();
};
#endif

// Scans root with a loader of its own, target its target, each data set handed to
// onDataset on this thread; false when the scan has not ended within limit.
inline bool ScanFolder(const std::string& root, TDicomDatasets* target, TConnectionDatasetEvent onDataset,
                       std::chrono::milliseconds limit) {
    TPlainMainLoop loop;
    TConnectionThreads threads;
    bool ended = false;
    TPlmDicomConnectionThread* loader = threads.Adopt(std::make_unique<TPlmDicomConnectionThread>(false, &loop));
    loader->SetTargetDatasets(target);
    loader->OnDataset = std::move(onDataset);
    loader->OnTerminate = [&ended](TObject*) { ended = true; };
    loader->StartScanFolder(root);
    return loop.RunUntil([&] { return ended && threads.Count() == 0; }, limit);
}

// `dcmdump +sd -q` reading every file of root; its files are the items.
inline void DcmdumpScan(benchmark::State& state, const std::string& root) {
    const std::string command = "dcmdump +sd -q '" + root + "' > /dev/null 2>&1";
    int64_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root)) count += entry.is_regular_file();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("dcmdump failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["datasets"] = double(count);
}

} // namespace vistrel::bench
