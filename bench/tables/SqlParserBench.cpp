// The table-definition parser on a generated script of 2,000 tables of 40 fields (about
// 10 MB): throughput, the heap the filled model keeps, and the process's peak memory.
// No other parser of this language exists to compare with.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <string>

#include "dicom/tables/PlmSQLParser.h"

namespace {

using namespace vistrel;

std::string MakeScript(int tables, int fields) {
    std::string script;
    for (int t = 0; t < tables; ++t) {
        // A group holds 100 tables. Each new group first closes the one before it, except at table
        // 0, and the last is closed after the loop. 2,000 tables give GROUP_0 to GROUP_19.
        if (t % 100 == 0) script += (t ? "}\r\n" : "") + std::string("TABLEGROUP GROUP_") + std::to_string(t / 100) + "{\r\n";
        const std::string name = "TABLE_" + std::to_string(t);
        script += "  TABLE " + name + "( FILE_" + std::to_string(t) + "){\r\n"
                  "    PLUGIN IS PLAIN\r\n    AUTOCREATE\r\n    DATABASE IS PACS FETCH = 3000\r\n"
                  "    USERGROUP {\r\n      STAFF TO ALL;\r\n    }\r\n    REPORT {\r\n    }\r\n"
                  "    GROUP MAIN{\r\n";
        for (int f = 0; f < fields; ++f) {
            // The comma is written in front of every field but the first, so none trails the list.
            // FIELD_0 alone is marked ASC and is also the primary key.
            script += std::string(f ? "      ,\r\n" : "") + "      FIELD_" + std::to_string(f) +
                      " CHAR( 40 ) NOT NULL\r\n        PROMPT \"Field " + std::to_string(f) + " of table " +
                      std::to_string(t) + "\"\r\n        WIDTHINGRID 10 WIDTHINDIALOG 12" + (f == 0 ? " ASC" : "") +
                      "\r\n";
        }
        script += "    }\r\n    PRIMARY KEY ( FIELD_0 )\r\n  }\r\n";
    }
    script += "}\r\n";
    return script;
}

// Built on the first call and then kept. ParseScript fetches it before its loop, so generating the
// text is never timed.
const std::string& Script() {
    static const std::string script = MakeScript(2000, 40);
    return script;
}

void ParseScript(benchmark::State& state) {
    const std::string& script = Script();
    double modelBytes = 0;
    int errors = 0;
    for (auto _ : state) {
        // uordblks is the number of bytes in use on the heap. The second reading comes while data
        // and parser are both alive, so the difference covers what either holds; the counter shows
        // the last pass.
        const size_t before = mallinfo2().uordblks;
        TPlmSQLData data;
        TPlmSQLParser parser;
        parser.SetSQLData(&data);
        parser.SetSource(script);
        parser.Parse();
        errors = parser.ErrorCount();
        modelBytes = static_cast<double>(mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(data.Tables->Count());
    }
    if (errors) state.SkipWithError("the generated script has errors");
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
    state.counters["script_MB"] = static_cast<double>(script.size()) / 1e6;
    state.counters["model_heap_MB"] = modelBytes / 1e6;
    // Linux gives ru_maxrss in kilobytes, hence the 1024. It is the peak of the whole process,
    // script included.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(ParseScript)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
