#pragma once
// The loops the picture-format benchmarks share: our decode and encode over a file in
// memory, and a peer's command run whole, each counting the picture's pixel bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dicom/pictures/PlmDiGrph.h"
#include "platform/runtime/Streams.h"

namespace vistrel {

template <typename Picture>
void DecodePicture(benchmark::State& state, TMemoryStream& file, int64_t pixelBytes) {
    for (auto _ : state) {
        Picture picture;
        file.SetPosition(0);
        picture.LoadFromStream(file);
        benchmark::DoNotOptimize(picture.Bits());
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes);
}

inline void EncodePicture(benchmark::State& state, TDibGraphic& picture, int64_t pixelBytes) {
    for (auto _ : state) {
        TMemoryStream out;
        picture.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes);
}

// command with each "DIR" replaced by folder.
inline void RunPeer(benchmark::State& state, const std::string& command, const std::string& folder,
                    int64_t pixelBytes) {
    std::string line = command;
    for (size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, folder);
    for (auto _ : state) {
        if (std::system(line.c_str()) != 0) {
            state.SkipWithError("peer failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * pixelBytes);
}

} // namespace vistrel

// Wall-clock time on both sides: the peers' work happens in child processes.
#define PICTURE_BENCH(function, name) \
    BENCHMARK(function)->Name(name)->UseRealTime()->Unit(benchmark::kMillisecond)
