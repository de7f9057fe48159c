// Compresses and decompresses a synthetic 512 x 512 16-bit CT volume, one
// container per frame as the pixel writer does, in every mode; zlib and bzip2
// called directly on the same frames stand beside their modes.
// VISTREL_BENCH_CT_FRAMES sets the number of frames (default 12; 300 for the full volume).
// 7-Zip's PPMd (variant H, same order and memory) runs as a process on the same frames,
// one file a frame and non-solid, so that each frame is coded on its own as ours are; its
// times include starting 7z and the files in a temporary folder, a ballpark only.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/dataset/compression/EasyCompression.h"

namespace vistrel {
namespace {

// Measures speed and compression ratio for a volume that is packed frame by frame, through the
// container stream, through zlib and bzip2 directly, and through the 7z program. Volume() supplies
// the same frames to all of them, and Report() turns the packed size of one pass into the ratio.
// The decompress cases pack everything first and time the unpacking alone. A table of modes drives
// the registration, which happens during static initialisation, before the main function at the
// end runs.
constexpr int kSize = 512;
// 512 * 512 * 2 = 524288 bytes. The unpack buffers have exactly this size, so no frame may be
// larger.
constexpr size_t kFrameBytes = size_t(kSize) * kSize * 2;

// atoi yields 0 for text that is not a number, so such a setting falls back to 12 just as zero and
// negative values do.
int FrameCount() {
    const char* env = std::getenv("VISTREL_BENCH_CT_FRAMES");
    int n = env ? std::atoi(env) : 12;
    return n > 0 ? n : 12;
}

// The phantom volume, one frame a slice.
const std::vector<std::vector<uint8_t>>& Volume() {
    // Built on the first call and kept until the program ends, so all benchmarks share one copy
    // and later changes to the environment have no effect. Memory grows with the count: 300 frames
    // take 150 MiB.
    static const std::vector<std::vector<uint8_t>> volume = [] {
        const int frames = FrameCount();
        std::vector<std::vector<uint8_t>> out;
        for (int k = 0; k < frames; ++k) out.push_back(bench::PhantomSliceBytes(kSize, kSize, k, frames));
        return out;
    }();
    return volume;
}

// Relies on every frame having kFrameBytes bytes; the default 12 frames make 6291456.
int64_t VolumeBytes() { return static_cast<int64_t>(Volume().size() * kFrameBytes); }

// Writes the plain bytes through the compressing stream, then copies what has arrived in its
// underlying data stream. The result is thus the whole container, including anything it stores
// beside the compressed data.
std::vector<uint8_t> Pack(uint8_t mode, const std::vector<uint8_t>& frame) {
    TECLMemoryStream s("", 0, mode);
    s.WriteBuffer(frame.data(), static_cast<int64_t>(frame.size()));
    TMemoryStream raw;
    s.GetDataStream()->SaveToStream(raw, 0);
    return {raw.Memory(), raw.Memory() + raw.Size()};
}

// The argument packed is the size of one pass over the volume, while the throughput covers all
// iterations. With 6291456 plain bytes and 2097152 packed ones the ratio is 3.
void Report(benchmark::State& state, size_t packed) {
    state.SetBytesProcessed(state.iterations() * VolumeBytes());
    state.counters["ratio"] = static_cast<double>(VolumeBytes()) / static_cast<double>(packed);
}

void EclCompress(benchmark::State& state, uint8_t mode) {
    size_t packed = 0;
    for (auto _ : state) {
        // Starts again at zero in each pass; otherwise the sum would grow with the iteration count
        // and the ratio would shrink.
        packed = 0;
        for (const auto& frame : Volume()) packed += Pack(mode, frame).size();
    }
    Report(state, packed);
}

void EclDecompress(benchmark::State& state, uint8_t mode) {
    std::vector<std::vector<uint8_t>> packed;
    size_t total = 0;
    for (const auto& frame : Volume()) {
        packed.push_back(Pack(mode, frame));
        total += packed.back().size();
    }
    std::vector<uint8_t> plain(kFrameBytes);
    for (auto _ : state) {
        for (const auto& raw : packed) {
            // Opened as Stored for all modes: the mode under test is not passed on here, so the
            // reader has to learn it from the loaded container.
            TECLMemoryStream s("", 0, ECLMode::Stored);
            TMemoryStream in;
            in.WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
            // The container must be loaded before GetSize() and ReadBuffer(), which work on its
            // contents. Copying it in is part of the measured time.
            s.GetDataStream()->LoadFromStream(in);
            s.ReadBuffer(plain.data(), s.GetSize());
            benchmark::DoNotOptimize(plain.data());
        }
    }
    Report(state, total);
}

std::vector<uint8_t> ZlibPack(const std::vector<uint8_t>& frame, int level) {
    // compressBound() gives the worst-case size, so the output fits even when a frame does not
    // compress.
    std::vector<uint8_t> out(compressBound(frame.size()));
    // Goes in as the room available and comes back as the bytes written, to which the vector is
    // then cut.
    uLongf n = out.size();
    compress2(out.data(), &n, frame.data(), frame.size(), level);
    out.resize(n);
    return out;
}

std::vector<uint8_t> BzipPack(const std::vector<uint8_t>& frame, int blockSize) {
    // The bzip2 manual asks for 1% plus 600 bytes of extra room: 524288 + 5242 + 600 = 530130 for
    // one frame.
    std::vector<uint8_t> out(frame.size() + frame.size() / 100 + 600);
    unsigned int n = static_cast<unsigned int>(out.size());
    // The casts are there because the C interface takes its source as non-const char. The two
    // zeros mean no messages and the default work factor.
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                             const_cast<char*>(reinterpret_cast<const char*>(frame.data())),
                             static_cast<unsigned int>(frame.size()), blockSize, 0, 0);
    out.resize(n);
    return out;
}

void ZlibUnpack(const std::vector<uint8_t>& packed, std::vector<uint8_t>& plain) {
    // Passes the capacity of the buffer; the vector keeps its size, so the caller can use it again
    // for the next frame.
    uLongf n = plain.size();
    uncompress(plain.data(), &n, packed.data(), packed.size());
}

void BzipUnpack(const std::vector<uint8_t>& packed, std::vector<uint8_t>& plain) {
    unsigned int n = static_cast<unsigned int>(plain.size());
    // The first zero selects the normal algorithm instead of the slower one that saves memory.
    BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(plain.data()), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(packed.data())),
                               static_cast<unsigned int>(packed.size()), 0, 0);
}

// A library called directly on each frame, at one level or block size.
struct TPeer {
    // The parameter is the level for zlib and the block size, in units of 100,000 bytes, for
    // bzip2.
    std::vector<uint8_t> (*Pack)(const std::vector<uint8_t>& frame, int parameter);
    // The caller sizes plain for a whole frame beforehand, as nothing here enlarges it.
    void (*Unpack)(const std::vector<uint8_t>& packed, std::vector<uint8_t>& plain);
};
const TPeer kZlib{ZlibPack, ZlibUnpack}, kBzip{BzipPack, BzipUnpack};

void PeerCompress(benchmark::State& state, const TPeer& peer, int parameter) {
    size_t packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const auto& frame : Volume()) packed += peer.Pack(frame, parameter).size();
    }
    Report(state, packed);
}

void PeerDecompress(benchmark::State& state, const TPeer& peer, int parameter) {
    std::vector<std::vector<uint8_t>> packed;
    size_t total = 0;
    // emplace_back returns a reference to the stored element, so the frame is packed once and its
    // size is read in place.
    for (const auto& frame : Volume()) total += (packed.emplace_back(peer.Pack(frame, parameter))).size();
    std::vector<uint8_t> plain(kFrameBytes);
    for (auto _ : state) {
        for (const auto& p : packed) {
            peer.Unpack(p, plain);
            benchmark::DoNotOptimize(plain.data());
        }
    }
    Report(state, total);
}

// Runs a program found on PATH with its output thrown away; true when it exits with 0.
bool RunQuiet(const std::vector<std::string>& args) {
    // Holds pointers into the strings of args, which outlive the call, and ends with the null
    // pointer that marks the end of an argument list.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection applies to the child alone, so the benchmark's own report still reaches the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Gives back an error number directly, not -1 with errno, hence the comparison with 0.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    // The exit code means something only after a normal exit, so a child killed by a signal counts
    // as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A temporary folder holding the volume one file a frame; removed with the object.
class SevenZipFolder {
public:
    SevenZipFolder() {
        std::filesystem::create_directory(Frames());
        int k = 0;
        for (const auto& frame : Volume()) {
            // The stream closes at the end of each turn, so the file is complete before 7z is
            // started.
            std::ofstream out(Frames() / ("frame" + std::to_string(k++) + ".raw"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        }
    }
    std::filesystem::path Frames() const { return root_ / "frames"; }
    std::filesystem::path Archive() const { return root_ / "volume.7z"; }
    std::filesystem::path Unpacked() const { return root_ / "unpacked"; }

    bool Pack(int order, int memoryMB) {
        std::error_code ignored;
        // The command "a" updates an archive that already exists, so the old one goes first and
        // each pass compresses everything anew. The error code keeps a failed removal from
        // throwing.
        std::filesystem::remove(Archive(), ignored);
        // No shell is involved, so 7z itself expands the asterisk. Order 5 with 25 MB gives
        // -m0=PPMd:o=5:mem=25m; one thread keeps the comparison even.
        return RunQuiet({"7z", "a", "-t7z", "-ms=off", "-mmt=1",
                         "-m0=PPMd:o=" + std::to_string(order) + ":mem=" + std::to_string(memoryMB) + "m",
                         Archive().string(), (Frames() / "*").string()});
    }
    bool Unpack() {
        std::error_code ignored;
        // Each pass extracts into a folder that does not exist yet, so 7z has no old files to
        // replace.
        std::filesystem::remove_all(Unpacked(), ignored);
        return RunQuiet({"7z", "x", "-y", "-mmt=1", "-o" + Unpacked().string(), Archive().string()});
    }
    // Valid after a successful Pack(); file_size throws when there is no archive.
    size_t ArchiveSize() const { return static_cast<size_t>(std::filesystem::file_size(Archive())); }

private:
    // Must be declared before root_, whose initialiser reads its path. It is also destroyed last.
    bench::TBenchFolder folder_{"7z-bench"};
    std::filesystem::path root_ = folder_.Path();
};

void SevenZipCompress(benchmark::State& state, int order, int memoryMB) {
    // Writing out the frames happens here, ahead of the timed loop.
    SevenZipFolder folder;
    for (auto _ : state) {
        if (!folder.Pack(order, memoryMB)) return state.SkipWithError("7z a failed (is p7zip-full installed?)");
    }
    // Measures the archive of the last pass, headers included.
    Report(state, folder.ArchiveSize());
}

void SevenZipDecompress(benchmark::State& state, int order, int memoryMB) {
    SevenZipFolder folder;
    if (!folder.Pack(order, memoryMB)) return state.SkipWithError("7z a failed (is p7zip-full installed?)");
    for (auto _ : state) {
        if (!folder.Unpack()) return state.SkipWithError("7z x failed");
    }
    Report(state, folder.ArchiveSize());
}

// One container mode with the peer it is compared to. The meaning of parameter follows the peer:
// level, block size or model order. memoryMB matters for PPMd alone and stays 0 elsewhere.
struct ModeCase {
    uint8_t mode;
    const char* name;
    enum { None, Zlib, Bzip, Ppmd } peer;
    int parameter;
    int memoryMB = 0;
};
// The PPM modes' order and model memory, as the container codes them.
const ModeCase kModes[] = {
    {1, "mode1_zlib_level1", ModeCase::Zlib, 1},   {2, "mode2_zlib_level5", ModeCase::Zlib, 5},
    {5, "mode5_zlib_level9", ModeCase::Zlib, 9},   {6, "mode6_ppmd_order2", ModeCase::Ppmd, 2, 10},
    {3, "mode3_ppmd_order5", ModeCase::Ppmd, 5, 25}, {4, "mode4_ppmd_order13", ModeCase::Ppmd, 13, 100},
    {7, "mode7_bzip2_block2", ModeCase::Bzip, 2},  {8, "mode8_bzip2_block6", ModeCase::Bzip, 6},
    {9, "mode9_bzip2_block9", ModeCase::Bzip, 9},
};

// The variable exists for its initialiser, which registers the benchmarks before main starts. It
// stands below kModes, kZlib and kBzip because it reads them. Registering does not build the
// volume; that waits for the first benchmark that runs.
const bool kRegistered = [] {
    for (const auto& m : kModes) {
        std::string c = std::string("compress/") + m.name, d = std::string("decompress/") + m.name;
        benchmark::RegisterBenchmark(("vistrel:" + c).c_str(), EclCompress, m.mode)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("vistrel:" + d).c_str(), EclDecompress, m.mode)->Unit(benchmark::kMillisecond);
        if (m.peer == ModeCase::Zlib || m.peer == ModeCase::Bzip) {
            const TPeer& peer = m.peer == ModeCase::Zlib ? kZlib : kBzip;
            const std::string name = m.peer == ModeCase::Zlib ? "zlib:" : "bzip2:";
            benchmark::RegisterBenchmark((name + c).c_str(), PeerCompress, peer, m.parameter)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((name + d).c_str(), PeerDecompress, peer, m.parameter)->Unit(benchmark::kMillisecond);
        } else if (m.peer == ModeCase::Ppmd) {
            // 7z computes in a child process, so wall time is used; this process's CPU time would
            // hardly show the work.
            benchmark::RegisterBenchmark(("7zip:" + c).c_str(), SevenZipCompress, m.parameter, m.memoryMB)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("7zip:" + d).c_str(), SevenZipDecompress, m.parameter, m.memoryMB)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    return true;
}();

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
