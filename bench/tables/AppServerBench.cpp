// A table answer of 100,000 rows of 10 fields: written from a memory table (AddTable and
// the implicit VR little-endian writer) and read back into a fresh one, in MB/s of the
// answer's bytes, beside DCMTK reading and writing the same bytes as a DcmDataset (with a
// dictionary of groups 2809 and 2813).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/dcmdata/dcostrmb.h"
#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/AppServerRows.h"
#include "platform/runtime/DateTime.h"

namespace {

using namespace vistrel;

// Sets how many rows MakeTable appends and how many OursRead expects back, so both follow a change
// here. The benchmark names say 100k in their text and do not follow it.
constexpr int Rows = 100000;

// Defines the fields first, opens the table on them, then appends and posts one row per index.
// Fields are filled by position, so the numbers 0 to 9 below must keep the order of the Add calls.
// Values depend on the row index alone, which makes the table the same in each run.
std::unique_ptr<TQzmCustomMemTable> MakeTable() {
    auto table = std::make_unique<TQzmCustomMemTable>();
    TQzmFieldDefs& defs = table->FieldDefs();
    defs.Add("ID", ftInteger, 0, true);
    defs.Add("NAME", ftString, 32);
    defs.Add("SEX", ftString, 4);
    defs.Add("WEIGHT", ftFloat);
    defs.Add("BORN", ftDate);
    defs.Add("AT", ftTime);
    defs.Add("LOADED", ftDateTime);
    defs.Add("NOTE", ftMemo);
    defs.Add("DONE", ftBoolean);
    defs.Add("ICON", ftBlob);
    table->Open();
    const std::string icon(64, '\x5A');
    for (int i = 0; i < Rows; ++i) {
        table->Append();
        table->Fields(0).SetAsInteger(i);
        table->Fields(1).SetAsString("PATIENT^NUMBER " + std::to_string(i));
        table->Fields(2).SetAsString(i % 2 ? "M" : "F");
        // The remainder is taken before the division, so weights run from 50.0 to 99.9; row 507
        // gets 50.7.
        table->Fields(3).SetAsFloat(50.0 + i % 500 / 10.0);
        // Days stop at 28, so that each month, February included, has the day. Row 59 gives 4
        // December 2009.
        table->Fields(4).SetAsDateTime(EncodeDate(1950 + i % 60, 1 + i % 12, 1 + i % 28));
        table->Fields(5).SetAsDateTime(EncodeTime(i % 24, i % 60, i % 60, i % 1000));
        // Dividing by 1000.0 keeps the fraction: row 500 adds 0.5 and row 1000 adds 1. An integer
        // division would give a thousand rows in succession the same value.
        table->Fields(6).SetAsDateTime(EncodeDate(2024, 1, 1) + i / 1000.0);
        table->Fields(7).SetAsString("note of row " + std::to_string(i));
        table->Fields(8).SetAsBoolean(i % 3 == 0);
        table->Fields(9).SetAsBytes({reinterpret_cast<const uint8_t*>(icon.data()), icon.size()});
        table->Post();
    }
    return table;
}

// Built on the first call and kept until the program ends. OursWrite calls it before its loop,
// which keeps the building out of the timing.
TQzmCustomMemTable& Table() {
    static const std::unique_ptr<TQzmCustomMemTable> table = MakeTable();
    return *table;
}

// Collects the result code and the rows as attributes, encodes these into a memory stream and
// copies the stream into a string. That last copy is part of the time OursWrite measures.
std::string Write(TQzmCustomMemTable& table) {
    TDicomAttributes answer;
    SetInteger(answer, apptag::DBOperationResult, 1);
    AddTable(answer, table, 0, nullptr, AddTableAllRows);
    TMemoryStream body;
    WriteRequestBody(answer, body);
    return std::string(reinterpret_cast<const char*>(body.Memory()), static_cast<size_t>(body.Size()));
}

// The one encoded answer, made by Write on first use. The read benchmarks decode it, and its size
// is the base of the rate in all four.
const std::string& AnswerBytes() {
    static const std::string bytes = Write(Table());
    return bytes;
}

void OursWrite(benchmark::State& state) {
    TQzmCustomMemTable& table = Table();
    for (auto _ : state) benchmark::DoNotOptimize(Write(table));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(AnswerBytes().size()));
}

void OursRead(benchmark::State& state) {
    const std::string& bytes = AnswerBytes();
    for (auto _ : state) {
        TMemoryStream body;
        body.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        auto answer = ReadResponseBody(body);
        TQzmCustomMemTable table;
        // The fresh table takes its fields from the answer's own descriptors, and must have them
        // before it is opened and ReadRows fills it.
        DefineFields(ReadFieldDescriptors(*answer), table.FieldDefs());
        table.Open();
        if (ReadRows(*answer, table) != Rows) state.SkipWithError("rows lost");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Parses a bare data set from memory and returns null when DCMTK reports an error. The bytes carry
// no file header naming a transfer syntax, so the one used here must match what Write produces.
std::unique_ptr<DcmDataset> DcmtkRead(const std::string& bytes) {
    DcmInputBufferStream in;
    in.setBuffer(bytes.data(), static_cast<offile_off_t>(bytes.size()));
    // Marks the buffer as the whole input. Without it DCMTK would take the end of the buffer for a
    // pause and expect more data.
    in.setEos();
    auto dataset = std::make_unique<DcmDataset>();
    dataset->transferInit();
    const OFCondition status = dataset->read(in, EXS_LittleEndianImplicit);
    dataset->transferEnd();
    return status.good() ? std::move(dataset) : nullptr;
}

void DcmtkReadBench(benchmark::State& state) {
    const std::string& bytes = AnswerBytes();
    for (auto _ : state)
        if (!DcmtkRead(bytes)) state.SkipWithError("DCMTK could not read the answer");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

void DcmtkWriteBench(benchmark::State& state) {
    const std::string& bytes = AnswerBytes();
    // Parsed once before the loop, so that only the writing is timed.
    auto dataset = DcmtkRead(bytes);
    if (!dataset) {
        state.SkipWithError("DCMTK could not read the answer");
        return;
    }
    // The 1024 spare bytes leave room for an encoding somewhat longer than the answer. The write
    // is not resumed with a second buffer, so the whole output must fit in this one.
    std::string out(bytes.size() + 1024, '\0');
    for (auto _ : state) {
        DcmOutputBufferStream stream(out.data(), static_cast<offile_off_t>(out.size()));
        // Resets the transfer state of the data set. Without it the next iteration would find the
        // elements already written.
        dataset->transferInit();
        const OFCondition status = dataset->write(stream, EXS_LittleEndianImplicit, EET_ExplicitLength, nullptr);
        dataset->transferEnd();
        if (status.bad()) state.SkipWithError(status.text());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

BENCHMARK(OursWrite)->Name("ours:WriteAnswer100k")->Unit(benchmark::kMillisecond);
BENCHMARK(DcmtkWriteBench)->Name("dcmtk:WriteAnswer100k")->Unit(benchmark::kMillisecond);
BENCHMARK(OursRead)->Name("ours:ReadAnswer100k")->Unit(benchmark::kMillisecond);
BENCHMARK(DcmtkReadBench)->Name("dcmtk:ReadAnswer100k")->Unit(benchmark::kMillisecond);

} // namespace

// A main of its own, since BENCHMARK_MAIN has no place for setting the environment first.
int main(int argc, char** argv) {
    // DCMTK's own dictionary, then that of the private groups, before DCMTK first reads one
    setenv("DCMDICTPATH", "/usr/share/libdcmtk17/dicom.dic:" VISTREL_SOURCE_DIR "/tests/tables/appserver/priv2809.dic",
           1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
