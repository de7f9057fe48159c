// The folder scanner on 2,000 copies of pydicom's MR_small in 200 folders with the list
// [".dcm"], beside `find -iname '*.dcm'` walking the same tree in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/core/CbShellFolder.h"

namespace {

using namespace vistrel;
namespace fs = std::filesystem;

// The folder tree both benchmarks read: built once in a fresh temporary folder and deleted with
// the object. The source file is read into memory first, so all copies are written from the same
// bytes, and a missing or empty source aborts before any folder is filled.
struct Tree {
    std::string Dir;
    Tree() {
        char pattern[] = "/tmp/vistrel-folder-scan-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        Dir = pattern;
        std::ifstream in("/usr/lib/python3/dist-packages/pydicom/data/test_files/MR_small.dcm", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        if (data.empty()) std::abort();
        // Folder 47, for example, becomes s2/f47, since 47 / 20 is 2.
        for (int folder = 0; folder < 200; ++folder) {
            // ten folders at the top, twenty below each
            const fs::path path = fs::path(Dir) / ("s" + std::to_string(folder / 20)) / ("f" + std::to_string(folder));
            fs::create_directories(path);
            for (int i = 0; i < 10; ++i)
                std::ofstream(path / ("IM" + std::to_string(i) + ".dcm"), std::ios::binary) << data;
        }
    }
    ~Tree() { fs::remove_all(Dir); }
};

// Built on the first call and shared afterwards; being a static, it is removed at normal program
// exit.
Tree& TheTree() {
    static Tree tree;
    return tree;
}

// Adds a node's own files to those of its whole subtree, because FileCount is summed here level by
// level.
int CountFiles(const TcbShellFolder& node) {
    int n = node.FileCount;
    for (const auto& child : node.Children) n += CountFiles(*child);
    return n;
}

// The tree is fetched before the loop, so writing the files is not timed. Each pass builds a new
// scanner tree, and its counting and destruction fall within the measured time. The result must be
// 200 x 10 = 2000, otherwise the figure is reported as an error.
void VistrelScan(benchmark::State& state) {
    const std::string root = TheTree().Dir;
    int files = 0;
    for (auto _ : state) {
        auto tree = TcbShellFolder::CreateFromPath(root);
        tree->Scan(100, {".dcm"});
        files = CountFiles(*tree);
    }
    if (files != 2000) state.SkipWithError("wrong file count");
    state.SetItemsProcessed(int64_t(state.iterations()) * files);
    state.counters["files"] = files;
}

// Each pass also pays for starting a shell and find. The output is discarded, and a non-zero exit
// marks the run as failed.
void FindScan(benchmark::State& state) {
    const std::string command = "find '" + TheTree().Dir + "' -iname '*.dcm' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
    state.counters["files"] = 2000;
}

} // namespace

int main(int argc, char** argv) {
    // names IMPL:CASE pair each figure with its peer's in bench/report.py
    benchmark::RegisterBenchmark("vistrel:folder_scan/mr_small_2000_in_200", VistrelScan)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    // Wall-clock time is needed here: find works in a child process, whose CPU time does not count
    // towards this one's.
    benchmark::RegisterBenchmark("find:folder_scan/mr_small_2000_in_200", FindScan)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
