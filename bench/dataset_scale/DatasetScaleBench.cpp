// Data sets at scale, beside pydicom (dcmread + str()) and DCMTK's dcmdump, each
// run as a process of its own on the same file:
// - ReadDescending/N: N private LO elements in descending tag order, read by
//   TDicomDataset and printed as vistrel-dump prints them (in this process);
//   "ns_per_element" is the time over N.
// - ReadItems/1000000: one sequence of 1,000,000 items of two elements (28 MB),
//   read and printed by vistrel-dump and by dcmdump; "peak_rss_MB" is each
//   process's largest resident size.
// A peer that is missing or runs past PeerSeconds is reported as an error.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "tests/support/MeasuredRun.h"
#include "tools/support/DatasetDump.h"

namespace {

using namespace vistrel;

constexpr unsigned PeerSeconds = 300;
constexpr int ItemCount = 1000000;

void Put16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
    Put16(out, uint16_t(v & 0xFFFF));
    Put16(out, uint16_t(v >> 16));
}

// An explicit VR little endian element of the short form.
void ShortElement(std::string& out, uint16_t group, uint16_t element, const char* vr, const std::string& value) {
    Put16(out, group);
    Put16(out, element);
    out.append(vr, 2);
    Put16(out, uint16_t(value.size()));
    out += value;
}

// Preamble and file meta group, explicit VR little endian.
std::string PartTenStart() {
    std::string meta;
    Put16(meta, 0x0002), Put16(meta, 0x0001), meta += "OB", Put16(meta, 0), Put32(meta, 2), meta += std::string("\0\1", 2);
    ShortElement(meta, 0x0002, 0x0002, "UI", std::string("1.2.840.10008.5.1.4.1.1.7\0", 26));
    ShortElement(meta, 0x0002, 0x0003, "UI", std::string("1.2.3.4\0", 8));
    ShortElement(meta, 0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1\0", 20));
    ShortElement(meta, 0x0002, 0x0012, "UI", std::string("1.2.3.4.5\0", 10));
    std::string out(128, '\0');
    out += "DICM";
    std::string length;
    Put32(length, uint32_t(meta.size()));
    ShortElement(out, 0x0002, 0x0000, "UL", length);
    return out + meta;
}

// count private LO elements, written from the highest tag down: in odd groups from
// 0009 up, a creator (gggg,0010) and its block (gggg,1000)-(gggg,10FF).
std::string DescendingFile(int count) {
    struct Tag {
        uint16_t Group, Element;
    };
    std::vector<Tag> tags;
    for (uint16_t group = 0x0009; int(tags.size()) < count; group += 2) {
        tags.push_back({group, 0x0010});
        for (uint16_t e = 0x1000; e < 0x1100 && int(tags.size()) < count; ++e) tags.push_back({group, e});
    }
    std::string out = PartTenStart();
    char value[16];
    for (size_t i = tags.size(); i-- > 0;) {
        if (tags[i].Element == 0x0010) {
            ShortElement(out, tags[i].Group, 0x0010, "LO", "BENCH ");
        } else {
            std::snprintf(value, sizeof value, "VALUE %06d", int(i % 1000000));
            ShortElement(out, tags[i].Group, tags[i].Element, "LO", value);
        }
    }
    return out;
}

// One Referenced Image Sequence of undefined length whose items (defined length)
// each hold Instance Number and Rows.
std::string ItemsFile(int count) {
    std::string out = PartTenStart();
    Put16(out, 0x0008), Put16(out, 0x1140), out += "SQ", Put16(out, 0), Put32(out, 0xFFFFFFFF);
    std::string rows;
    for (int i = 0; i < count; ++i) {
        Put16(out, 0xFFFE), Put16(out, 0xE000), Put32(out, 20);
        ShortElement(out, 0x0020, 0x0013, "IS", std::to_string(i % 10) + " ");
        rows.clear();
        Put16(rows, uint16_t(i));
        ShortElement(out, 0x0028, 0x0010, "US", rows);
    }
    Put16(out, 0xFFFE), Put16(out, 0xE0DD), Put32(out, 0);
    return out;
}

bench::TBenchFolder& Folder() {
    static bench::TBenchFolder folder("dataset-scale-bench");
    return folder;
}

// The file of the case, written once.
std::string CaseFile(const std::string& name, std::string (*make)(int), int count) {
    const std::string path = Folder() / (name + std::to_string(count) + ".dcm");
    if (!std::ifstream(path)) std::ofstream(path, std::ios::binary) << make(count);
    return path;
}

void PerElement(benchmark::State& state, double seconds, int64_t count) {
    state.SetIterationTime(seconds);
    state.counters["ns_per_element"] = seconds * 1e9 / double(count);
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void VistrelDescending(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string file = CaseFile("descending", DescendingFile, count);
    // once untimed, so that the dictionary is built and the file is in the page
    // cache (pydicom's own timing starts after its import)
    TDicomDataset().LoadFromFile(file);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TDicomDataset dataset;
        dataset.LoadFromFile(file);
        std::string out;
        tool::DumpAttributes(*dataset.Attributes, 0, out);
        benchmark::DoNotOptimize(out.data());
        PerElement(state, Since(start), count);
        if (dataset.Attributes->GetCount() != count) state.SkipWithError("wrong element count");
    }
}

// pydicom's own timing of dcmread + str(), without the interpreter's start.
void PydicomDescending(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string file = CaseFile("descending", DescendingFile, count);
    const std::string script =
        "import sys, time, pydicom\n"
        "t = time.perf_counter(); ds = pydicom.dcmread(sys.argv[1]); s = str(ds)\n"
        "print(len(ds), time.perf_counter() - t)\n";
    for (auto _ : state) {
        test::TRunBounds bounds;
        bounds.Seconds = PeerSeconds;
        const test::TMeasuredRun run = test::RunMeasured({VISTREL_PYTHON, "-c", script, file}, bounds);
        long elements = 0;
        double seconds = 0;
        if (run.ExitCode != 0 || std::sscanf(run.Output.c_str(), "%ld %lf", &elements, &seconds) != 2 ||
            elements != count)
            return state.SkipWithError(("pydicom did not read the file: " + run.Output.substr(0, 200)).c_str());
        PerElement(state, seconds, count);
    }
}

// The whole dcmdump process (its warnings silenced), output to /dev/null.
void DcmdumpDescending(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string file = CaseFile("descending", DescendingFile, count);
    for (auto _ : state) {
        test::TRunBounds bounds;
        bounds.Seconds = PeerSeconds;
        bounds.KeepStdout = false;
        const auto start = std::chrono::steady_clock::now();
        const test::TMeasuredRun run = test::RunMeasured({VISTREL_DCMDUMP, "-q", file}, bounds);
        const double seconds = Since(start);
        if (run.ExitCode != 0)
            return state.SkipWithError(("dcmdump did not finish within " + std::to_string(PeerSeconds) + " s").c_str());
        PerElement(state, seconds, count);
    }
}

// A dump tool on the items file: time and peak resident size of its process.
void DumpItems(benchmark::State& state, const std::vector<std::string>& argv, const char* name) {
    const int count = int(state.range(0));
    std::vector<std::string> command = argv;
    command.push_back(CaseFile("items", ItemsFile, count));
    for (auto _ : state) {
        test::TRunBounds bounds;
        bounds.Seconds = PeerSeconds;
        bounds.KeepStdout = false;
        const auto start = std::chrono::steady_clock::now();
        const test::TMeasuredRun run = test::RunMeasured(command, bounds);
        const double seconds = Since(start);
        if (run.ExitCode != 0) return state.SkipWithError((std::string(name) + " failed on the items file").c_str());
        state.SetIterationTime(seconds);
        state.counters["peak_rss_MB"] = double(run.PeakKB) / 1024.0;
        state.counters["bytes_per_item"] = double(run.PeakKB) * 1024.0 / double(count);
    }
}

void VistrelItems(benchmark::State& state) { DumpItems(state, {VISTREL_DUMP}, "vistrel-dump"); }
void DcmdumpItems(benchmark::State& state) { DumpItems(state, {VISTREL_DCMDUMP, "-q"}, "dcmdump"); }

} // namespace

#define SCALE_CASE(fn, name) \
    BENCHMARK(fn)->Name(name)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)

SCALE_CASE(VistrelDescending, "vistrel:ReadDescending");
SCALE_CASE(PydicomDescending, "pydicom:ReadDescending");
SCALE_CASE(DcmdumpDescending, "dcmtk:ReadDescending");
BENCHMARK(VistrelItems)->Name("vistrel:ReadItems")->Arg(ItemCount)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DcmdumpItems)->Name("dcmtk:ReadItems")->Arg(ItemCount)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
