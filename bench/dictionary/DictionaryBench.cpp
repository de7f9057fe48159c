// Tag and UID lookups beside DCMTK's data dictionary and UID name table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcdicent.h"
#include "dcmtk/dcmdata/dcuid.h"

#include "dicom/dictionary/DCM_Dict.h"
#include "dicom/dictionary/DCM_UID.h"

using namespace vistrel;

namespace {

// Packs a tag into 32 bits, with the group in the upper half and the element in the lower. The
// list comes from our own dictionary and is given to both libraries.
std::vector<std::uint32_t> AllTags() {
    std::vector<std::uint32_t> tags;
    for (int i = 0; i < DicomDictionary().Count(); ++i) tags.push_back(DicomDictionary().EntryAt(i).Tag);
    return tags;
}

// The fixed seed gives each run, and both libraries, the same million values. They span the whole
// 32-bit range and may repeat, so a value need not be a known tag.
std::vector<std::uint32_t> RandomTags() {
    std::mt19937 random(12345);
    std::vector<std::uint32_t> tags(1000000);
    for (auto& t : tags) t = static_cast<std::uint32_t>(random());
    return tags;
}

std::vector<std::string> AllUIDs() {
    std::vector<std::string> uids;
    for (int i = 0; i < UIDTable().Count(); ++i) uids.push_back(UIDTable().EntryAt(i).UID);
    return uids;
}

// Splits each packed tag inside the timed loop: 0x00100020 becomes group 0x0010 and element
// 0x0020, the second cast dropping the upper half.
void VistrelFindTag(benchmark::State& state, const std::vector<std::uint32_t>& tags) {
    const TDDictArray& dict = DicomDictionary();
    for (auto _ : state)
        for (std::uint32_t tag : tags)
            benchmark::DoNotOptimize(dict.FindTag(static_cast<std::uint16_t>(tag >> 16),
                                                  static_cast<std::uint16_t>(tag)));
    // Counts lookups rather than passes: 3 iterations over 1,000,000 tags make 3,000,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tags.size()));
}

void DcmtkFindEntry(benchmark::State& state, const std::vector<std::uint32_t>& tags) {
    // One read lock covers the whole run, so its cost is not added to each lookup. The reference
    // may be used only until the unlock below.
    const DcmDataDictionary& dict = dcmDataDict.rdlock();
    for (auto _ : state)
        for (std::uint32_t tag : tags)
            benchmark::DoNotOptimize(dict.findEntry(
                DcmTagKey(static_cast<Uint16>(tag >> 16), static_cast<Uint16>(tag)), nullptr));
    dcmDataDict.rdunlock();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tags.size()));
}

void VistrelFindByUID(benchmark::State& state, const std::vector<std::string>& uids) {
    const TUID& table = UIDTable();
    // Taking the address keeps the result alive for the benchmark without copying the entry.
    for (auto _ : state)
        for (const std::string& uid : uids) benchmark::DoNotOptimize(&table.FindByUID(uid));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * uids.size()));
}

void DcmtkFindNameOfUID(benchmark::State& state, const std::vector<std::string>& uids) {
    // The null second argument is what DCMTK returns for a UID it does not know; such a miss still
    // counts as an item.
    for (auto _ : state)
        for (const std::string& uid : uids) benchmark::DoNotOptimize(dcmFindNameOfUID(uid.c_str(), nullptr));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * uids.size()));
}

} // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a path already set in the environment. This has to precede the first use
    // of dcmDataDict, or a load triggered there would not see it.
    setenv("DCMDICTPATH", "/usr/share/libdcmtk17/dicom.dic", 0);
    static const auto allTags = AllTags();
    static const auto randomTags = RandomTags();
    static const auto allUIDs = AllUIDs();
    // Without its dictionary DCMTK would be timed on failed lookups, so the run stops here.
    if (!dcmDataDict.isDictionaryLoaded()) {
        fprintf(stderr, "DCMTK data dictionary not loaded (DCMDICTPATH)\n");
        return 1;
    }
    benchmark::RegisterBenchmark("vistrel:FindTag/all_tags", VistrelFindTag, allTags);
    benchmark::RegisterBenchmark("dcmtk:FindTag/all_tags", DcmtkFindEntry, allTags);
    benchmark::RegisterBenchmark("vistrel:FindTag/random_1e6", VistrelFindTag, randomTags);
    benchmark::RegisterBenchmark("dcmtk:FindTag/random_1e6", DcmtkFindEntry, randomTags);
    benchmark::RegisterBenchmark("vistrel:FindByUID/all_uids", VistrelFindByUID, allUIDs);
    benchmark::RegisterBenchmark("dcmtk:FindByUID/all_uids", DcmtkFindNameOfUID, allUIDs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
