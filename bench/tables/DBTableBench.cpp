// The remote table opening a 50,000-row, 12-field answer through the test connection
// (tests/support/net: the answering core over SQLite), in rows/s with the heap the open
// table holds, beside libsqlite3 reading the same rows of the same database into memory.
// The core (pydicom) encodes the answer once, which takes it the better part of a minute;
// every iteration then gets that answer's bytes again through the connection and reads
// them as a fresh answer.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "dicom/tables/PlmDBTable.h"
#include "tests/support/net/AppServerConnection.h"

namespace {

using namespace vistrel;
using namespace vistrel::test::net;

// Sets the rows inserted, the rows both readers must return and the items counted for the rate.
constexpr int Rows = 50000;

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// PAC: 12 fields of every kind the server sends (texts, integers, reals, dates, times,
// date-times, a boolean, a memo, a 64-byte blob).
void MakeDatabase(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
    // The INSERT below binds by position, so its parameters 1 to 12 must keep this column order.
    Exec(db, "CREATE TABLE PAC (ID INTEGER NOT NULL, NAME CHAR(32), SEX CHAR(4), WEIGHT REAL, BORN DATE, AT TIME, "
             "SEEN TIMESTAMP, DONE BOOLEAN, NOTE MEMO, ICON BLOB, COUNT INTEGER, RATE REAL)");
    Exec(db, "CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)");
    // One transaction around the inserts. Otherwise SQLite would commit, and sync to disk, once
    // per row.
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO PAC VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    const std::string icon(64, '\x5A');
    for (int i = 0; i < Rows; ++i) {
        const std::string name = "PATIENT^NUMBER " + std::to_string(i), note = "note of row " + std::to_string(i);
        // Builds YYYYMMDD by arithmetic: row 59 adds 9 years, 11 months and 3 days to 19500101,
        // which gives 19591204. Days stay within 1 to 28, so each date exists.
        const std::string born = std::to_string(19500101 + (i % 50) * 10000 + (i % 12) * 100 + i % 28);
        // Builds HHMMSS the same way; row 59 gives 175959. Hours run from 10 to 22, so the text
        // has six digits without any padding.
        const std::string at = std::to_string(100000 + (i % 13) * 10000 + (i % 60) * 100 + i % 60);
        // Days run from 10 to 27, again two digits without padding; row 59 gives 20240115175959.
        const std::string seen = "202401" + std::to_string(10 + i % 18) + at;
        sqlite3_bind_int(insert, 1, i);
        // SQLITE_TRANSIENT makes SQLite copy the text, which belongs to a string of this pass.
        // SQLITE_STATIC, used for the literals and the icon, makes no copy and needs the bytes to
        // outlive the statement's use of them.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, i % 2 ? "M" : "F", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, 50.0 + i % 500 / 10.0);
        sqlite3_bind_text(insert, 5, born.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, at.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, seen.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 8, i % 3 == 0);
        sqlite3_bind_text(insert, 9, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 10, icon.data(), static_cast<int>(icon.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert, 11, i % 17);
        sqlite3_bind_double(insert, 12, (i % 1000) / 1000.0);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        // A statement that has been stepped must be reset before it can take new values.
        sqlite3_reset(insert);
    }
    // Must come before the close, because sqlite3_close refuses a connection that still has
    // statements.
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// The order of the members matters. Db is built from Folder, and destruction runs backwards: the
// connection goes before the core it refers to, and the folder with the database goes last.
struct TFixture {
    vistrel::bench::TBenchFolder Folder{"dbtable-bench"};
    std::string Db = Folder / "server.db";
    std::unique_ptr<TAppServerCore> Core;
    std::unique_ptr<TAppServerTestConnection> Connection;
    TFixture() {
        MakeDatabase(Db);
        Core = std::make_unique<TAppServerCore>(TAppServerCoreOptions{
            VISTREL_PYTHON, VISTREL_SOURCE_DIR "/tests/support/net/appserver.py", Db, "", "", Folder / "core.err"});
        // Lets the untimed first opening in OpenTable bear the cost of encoding, while the timed
        // openings get the finished answer.
        Core->RepeatAnswers = true;
        Connection = std::make_unique<TAppServerTestConnection>(*Core);
    }
};

// Created by whichever benchmark asks first, before its loop, and then shared, so both read the
// same database.
TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

size_t HeapInUse() { return mallinfo2().uordblks; }

void OpenTable(benchmark::State& state) {
    TFixture& f = Fixture();
    {
        TPlmDBTable first;  // the core's one answer, outside the timing
        first.AppSrvClient = f.Connection.get();
        first.SetObjectName("PAC");
        first.Open();
    }
    double heap = 0;
    for (auto _ : state) {
        // Taken before the table exists, so that the difference below covers the object and its
        // rows.
        const size_t before = HeapInUse();
        TPlmDBTable t;
        t.AppSrvClient = f.Connection.get();
        t.SetObjectName("PAC");
        t.Open();
        if (t.RecordCount() != Rows || t.FieldCount() != 12) state.SkipWithError("rows or fields lost");
        // Read while the table is still alive. Each iteration overwrites the figure, so the
        // counter shows the last one.
        heap = static_cast<double>(HeapInUse() - before);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows);
    state.counters["heap_MB"] = heap / 1e6;
}

using TValue = std::variant<std::monostate, int64_t, double, std::string>;

void SqliteRead(benchmark::State& state) {
    TFixture& f = Fixture();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(f.Db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
    double heap = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        std::vector<std::vector<TValue>> rows;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM PAC", -1, &select, nullptr);
        const int columns = sqlite3_column_count(select);
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Starts the row with one empty value per column, which is why the NULL case below has
            // nothing to store.
            std::vector<TValue>& row = rows.emplace_back(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // This is the type of the stored value, not the declared one. DATE, TIME and
                // TIMESTAMP columns have numeric affinity in SQLite, so digit texts such as
                // 19591204 come back as integers.
                switch (sqlite3_column_type(select, c)) {
                case SQLITE_INTEGER: row[size_t(c)] = int64_t(sqlite3_column_int64(select, c)); break;
                case SQLITE_FLOAT: row[size_t(c)] = sqlite3_column_double(select, c); break;
                case SQLITE_NULL: break;
                default: {
                    // Serves text and blobs alike. SQLite returns a null pointer for a blob of
                    // length zero, hence the fallback to an empty literal. The length is asked for
                    // after the pointer, since fetching the value may convert it.
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(select, c));
                    row[size_t(c)] = std::string(bytes ? bytes : "", size_t(sqlite3_column_bytes(select, c)));
                }
                }
            }
        }
        // Frees the statement before the heap is read, so that its memory is not counted with the
        // rows.
        sqlite3_finalize(select);
        if (rows.size() != Rows) state.SkipWithError("rows lost");
        heap = static_cast<double>(HeapInUse() - before);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows);
    state.counters["heap_MB"] = heap / 1e6;
}

BENCHMARK(OpenTable)->Name("vistrel:OpenRemoteTable50k")->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteRead)->Name("sqlite:OpenRemoteTable50k")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
