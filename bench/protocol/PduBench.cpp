// A data part of 64 or 256 MiB fragmented into P-DATA-TF PDUs of 16 KiB and 1 MiB to a
// null sink, and the same PDUs reassembled from memory: MB/s, which must not fall as the
// part grows (fragments are written from an offset, the part's stream grows geometrically).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_Connection.h"

namespace vistrel {
namespace {

// Copies what it is given into a buffer of one socket write, as the transport would.
class TNullSink : public TDicomIOStream {
public:
    void Write(const void* buffer, int64_t count) override {
        const auto* b = static_cast<const uint8_t*>(buffer);
        for (int64_t done = 0; done < count;) {
            const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(Scratch.size()));
            std::memcpy(Scratch.data(), b + done, static_cast<size_t>(n));
            done += n;
        }
        Bytes += count;
    }
    std::vector<uint8_t> Scratch = std::vector<uint8_t>(65535);
    int64_t Bytes = 0;
};

class TMemorySource : public TDicomIOStream {
public:
    explicit TMemorySource(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}
    void Read(void* buffer, int64_t count) override {
        if (count > static_cast<int64_t>(Bytes.size() - Position)) throw Exception("past the end");
        std::memcpy(buffer, Bytes.data() + Position, static_cast<size_t>(count));
        Position += static_cast<size_t>(count);
    }
    const std::vector<uint8_t>& Bytes;
    size_t Position = 0;
};

class TRecorder : public TDicomIOStream {
public:
    void Write(const void* buffer, int64_t count) override {
        const auto* b = static_cast<const uint8_t*>(buffer);
        Bytes.insert(Bytes.end(), b, b + count);
    }
    std::vector<uint8_t> Bytes;
};

void FillPart(TAssociateDataPdu& pdu, int64_t size) {
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13);
    for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size()))
        pdu.Stream.WriteBuffer(block.data(), std::min<int64_t>(left, static_cast<int64_t>(block.size())));
}

void BM_Fragment(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    TAssociateDataPdu pdu(static_cast<uint32_t>(state.range(1)), 1, 0);
    FillPart(pdu, size);
    for (auto _ : state) {
        TNullSink sink;
        pdu.Write(sink);
        benchmark::DoNotOptimize(sink.Bytes);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_Reassemble(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    TRecorder recorder;
    {
        TAssociateDataPdu pdu(static_cast<uint32_t>(state.range(1)), 1, 0);
        FillPart(pdu, size);
        pdu.Write(recorder);
    }
    for (auto _ : state) {
        TMemorySource source(recorder.Bytes);
        TAssociateDataPdu pdu;
        pdu.MaxLength = static_cast<uint32_t>(state.range(1));
        do pdu.Read(source, source.ReadByte());
        while (!pdu.IsLast);
        benchmark::DoNotOptimize(pdu.Stream.Memory());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_Fragment)->ArgsProduct({{64, 256}, {16384, 1 << 20}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reassemble)->ArgsProduct({{64, 256}, {16384, 1 << 20}})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vistrel

BENCHMARK_MAIN();
