// Building a 50,000-element attribute list in random tag order (FindOrAdd +
// SetString) and 50,000 lookups, beside DCMTK's DcmDataset
// (putAndInsertString / findAndGetOFString). Time, and heap bytes held by the
// built list ("heap_bytes").
//
// The tags are the group lengths (gggg,0000) of 50,000 random groups: the
// only 50,000 distinct tags the dictionary gives one value representation
// (UL) that both libraries set from text.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dctag.h"

#include "dicom/dataset/DicomAttributes.h"

using namespace vistrel;

namespace {

// Compares two attribute containers on the same workload: 50,000 distinct tags inserted in one
// random order and looked up in another. Work() prepares the tags and texts once and both
// libraries draw on it. The build cases create a list per iteration and report the growth of the
// heap while it is alive; the lookup cases fill one list before timing starts. Rates are given per
// element.
constexpr size_t ElementCount = 50000;

// insertOrder and texts run in parallel: the text at index i belongs to the group at index i.
// findOrder holds the same groups in another order, so every lookup hits.
struct Workload {
    std::vector<uint16_t> insertOrder;
    std::vector<uint16_t> findOrder;
    std::vector<std::string> texts;
};

const Workload& Work() {
    static const Workload work = [] {
        Workload w;
        std::vector<uint16_t> groups;
        // Offers 65528 groups, more than the 50,000 needed, each once, so no insertion replaces an
        // earlier one.
        for (uint32_t g = 0x0004; g < 0xFFFC; ++g)
            if (g != 0x0002) groups.push_back(static_cast<uint16_t>(g));
        // A constant seed makes the orders repeatable, so that runs can be compared.
        std::mt19937 random(2024);
        std::shuffle(groups.begin(), groups.end(), random);
        // Has to follow the shuffle; cutting the sorted list would keep just the lowest groups.
        groups.resize(ElementCount);
        w.insertOrder = groups;
        // A second shuffle keeps the lookups from simply following the order of insertion.
        std::shuffle(groups.begin(), groups.end(), random);
        w.findOrder = groups;
        // Decimal numbers from 1000 in steps of 37; the last is 1000 + 49999 * 37 = 1850963, well
        // inside the 32 bits of a UL value.
        for (size_t i = 0; i < ElementCount; ++i) w.texts.push_back(std::to_string(1000 + i * 37));
        return w;
    }();
    return work;
}

// A glibc figure for the process as a whole, so it is useful just as a difference between two
// moments.
size_t HeapInUse() { return mallinfo2().uordblks; }

std::unique_ptr<TDicomAttributes> VistrelBuild() {
    const Workload& w = Work();
    auto list = std::make_unique<TDicomAttributes>();
    // The group varies while the element stays 0000, the group length.
    for (size_t i = 0; i < ElementCount; ++i) list->SetString(w.insertOrder[i], 0x0000, w.texts[i]);
    return list;
}

std::unique_ptr<DcmDataset> DcmtkBuild() {
    // Takes the same tags and texts in the same order as VistrelBuild, so the two builds differ in
    // the library alone.
    const Workload& w = Work();
    auto set = std::make_unique<DcmDataset>();
    for (size_t i = 0; i < ElementCount; ++i)
        set->putAndInsertString(DcmTag(w.insertOrder[i], 0x0000, EVR_UL), w.texts[i].c_str());
    return set;
}

void VistrelBuildList(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        size_t before = HeapInUse();
        auto list = VistrelBuild();
        // Read while the list is still alive. The value is overwritten each time, so the last
        // iteration is the one reported.
        bytes = HeapInUse() - before;
        benchmark::DoNotOptimize(list.get());
        // The tags are distinct, so a smaller count would mean lost or merged elements. The list
        // is freed at the end of each iteration, which makes its destruction part of the time.
        if (list->GetCount() != static_cast<int>(ElementCount)) state.SkipWithError("wrong count");
    }
    state.counters["heap_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ElementCount));
}

void DcmtkBuildList(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        size_t before = HeapInUse();
        auto set = DcmtkBuild();
        bytes = HeapInUse() - before;
        benchmark::DoNotOptimize(set.get());
        // card() is DCMTK's number of elements in the dataset, the counterpart of the count check
        // above.
        if (set->card() != ElementCount) state.SkipWithError("wrong count");
    }
    state.counters["heap_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ElementCount));
}

void VistrelFind(benchmark::State& state) {
    // Built once, outside the timing, and only read afterwards.
    auto list = VistrelBuild();
    const Workload& w = Work();
    for (auto _ : state)
        for (uint16_t g : w.findOrder) benchmark::DoNotOptimize(list->GetString(g, 0x0000));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ElementCount));
}

void DcmtkFind(benchmark::State& state) {
    auto set = DcmtkBuild();
    const Workload& w = Work();
    // Shared by all lookups, so the string's storage can be used again from one to the next.
    OFString value;
    for (auto _ : state)
        for (uint16_t g : w.findOrder) {
            set->findAndGetOFString(DcmTagKey(g, 0x0000), value);
            benchmark::DoNotOptimize(value.c_str());
        }
    // One item is one lookup, so the rate reads as lookups per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ElementCount));
}

} // namespace

BENCHMARK(VistrelBuildList)->Name("vistrel:BuildList50k")->Unit(benchmark::kMillisecond);
BENCHMARK(DcmtkBuildList)->Name("dcmtk:BuildList50k")->Unit(benchmark::kMillisecond);
BENCHMARK(VistrelFind)->Name("vistrel:Find50k")->Unit(benchmark::kMillisecond);
BENCHMARK(DcmtkFind)->Name("dcmtk:Find50k")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
