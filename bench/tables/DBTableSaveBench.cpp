// The remote table's ApplyUpdates of 10,000 edited rows through the test connection
// (tests/support/net: the answering core over SQLite), in statements/s, beside libsqlite3
// executing the same UPDATE texts with the same bound values on the same database. The
// edits are made outside the timing; the timing covers the statements, one EXEC request
// with its answer, and the checkpoint. Rates are per wall-clock second: the core works in
// another process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/BenchSupport.h"
#include "dicom/tables/PlmDBTable.h"
#include "tests/support/net/AppServerConnection.h"

namespace {

using namespace vistrel;
using namespace vistrel::test::net;

// Sets the rows inserted, the rows edited in each round and the statements counted for the rate.
constexpr int Rows = 10000;

// Names the same three columns that MakeDatabase creates, with ID as the primary key. A change to
// the columns has to be made in both places.
const char* Script = "TABLEGROUP G{ TABLE PAC(PAC){ PLUGIN IS p DATABASE IS D USERGROUP{} REPORT{} "
                     "GROUP MAIN{ ID INTEGER NOT NULL, NAME CHAR(32), WEIGHT FLOAT } PRIMARY KEY(ID) } }";

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

void MakeDatabase(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
    // As an INTEGER PRIMARY KEY, ID is SQLite's own row key, so an UPDATE by ID finds its row
    // directly instead of scanning 10,000.
    Exec(db, "CREATE TABLE PAC (ID INTEGER NOT NULL PRIMARY KEY, NAME CHAR(32), WEIGHT REAL)");
    Exec(db, "CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO _scripts VALUES ('PAC', ?)", -1, &s, nullptr);
    // Stores the table script under the name PAC, the object name ApplyUpdates opens. The text is
    // a constant, so SQLite need not copy it.
    sqlite3_bind_text(s, 1, Script, -1, SQLITE_STATIC);
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    // Finalized here because the same variable takes the INSERT for the rows next.
    sqlite3_finalize(s);
    Exec(db, "BEGIN");
    sqlite3_prepare_v2(db, "INSERT INTO PAC VALUES (?, ?, ?)", -1, &s, nullptr);
    for (int i = 0; i < Rows; ++i) {
        const std::string name = "PATIENT^NUMBER " + std::to_string(i);
        sqlite3_bind_int(s, 1, i);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 3, 50.0 + i % 500 / 10.0);
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// Members are destroyed in reverse order: the connection, then the core, then the folder that
// holds the database file.
struct TFixture {
    vistrel::bench::TBenchFolder Folder{"dbtable-save-bench"};
    std::string Db = Folder / "server.db";
    std::unique_ptr<TAppServerCore> Core;
    std::unique_ptr<TAppServerTestConnection> Connection;
    TFixture() {
        MakeDatabase(Db);
        Core = std::make_unique<TAppServerCore>(TAppServerCoreOptions{
            VISTREL_PYTHON, VISTREL_SOURCE_DIR "/tests/support/net/appserver.py", Db, "", "", Folder / "core.err"});
        Connection = std::make_unique<TAppServerTestConnection>(*Core);
    }
};

// Both benchmarks change the one database made here. They update names only, so the row count that
// ApplyUpdates checks stays at 10,000.
TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

// Gives a name that differs for each pair of round and row: round 2, row 15 is R2^15. Both
// benchmarks use it, so their values have the same form.
std::string NameOf(int round, int row) { return "R" + std::to_string(round) + "^" + std::to_string(row); }

void ApplyUpdates(benchmark::State& state) {
    TFixture& f = Fixture();
    TPlmDBTable t;
    t.AppSrvClient = f.Connection.get();
    t.SetObjectName("PAC");
    // Opened once, outside the loop; each round edits the same open table again.
    t.Open();
    if (t.RecordCount() != Rows) state.SkipWithError("rows lost");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new round number changes the name in each row, so no edit writes back the value
        // already there.
        ++round;
        TQzmField& name = t.FieldByName("NAME");
        TQzmField& id = t.FieldByName("ID");
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            name.SetAsString(NameOf(round, id.AsInteger()));
            t.Post();
        }
        state.ResumeTiming();
        // Sends the edits posted above as one batch; a false result marks the benchmark as failed.
        if (!t.ApplyUpdates()) state.SkipWithError("the batch failed");
    }
    // Each edited row counts as one statement, so three rounds make 30,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows);
}

// The texts the delta handler writes for these edits, with the name bound to :NAME.
void SqliteExecute(benchmark::State& state) {
    TFixture& f = Fixture();
    sqlite3* db = nullptr;
    if (sqlite3_open(f.Db.c_str(), &db) != SQLITE_OK) std::abort();
    // The first round here is 1001, well clear of the rounds 1 to 3 of ApplyUpdates, so these
    // updates also write new names.
    int round = 1000;
    for (auto _ : state) {
        ++round;
        // One transaction per round, begun and committed within the timing, so the cost of the
        // commit is spread over 10,000 updates.
        Exec(db, "BEGIN");
        for (int i = 0; i < Rows; ++i) {
            // The ID is part of the text, so each row has a statement of its own. Preparing and
            // finalizing it therefore belong to the measured work.
            const std::string sql = "UPDATE PAC SET NAME=:NAME WHERE ID=" + std::to_string(i);
            const std::string name = NameOf(round, i);
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) std::abort();
            // Looks the parameter up by name, with its colon, as SQLite requires.
            sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, ":NAME"), name.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) != SQLITE_DONE) std::abort();
            sqlite3_finalize(s);
        }
        Exec(db, "COMMIT");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * Rows);
}

// The count is fixed at three rounds, because the untimed editing would otherwise be repeated for
// as many iterations as the library chose.
BENCHMARK(ApplyUpdates)->Name("vistrel:ApplyUpdates10k")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SqliteExecute)->Name("sqlite:ApplyUpdates10k")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
