// The in-memory table beside an in-memory SQLite database doing the same work on 100,000
// rows of 10 fields: appending them, sorting on two fields (SQLite: an index on them),
// 10,000 look-ups of the sort key, and editing 10 % of the rows followed by the walk of the
// changes (Resolve; SQLite: the updates, then reading the changed rows back).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/tables/QzmMemTable.h"
#include "platform/runtime/SysUtils.h"

namespace {

using namespace vistrel;

// Keep kRows a multiple of 10: the edit loops visit every tenth row starting from the first, and
// their checks expect exactly kRows / 10. With 100,005 rows they would edit 10,001 while the check
// computed 10,000. The registered benchmark names also spell out 100000 and 10000.
constexpr int kRows = 100000;
constexpr int kLocates = 10000;

// Row i's values: ID, CODE (a text with 100 distinct values), NAME, GROUPNO, AMOUNT, SEEN,
// FLAG, NOTE, COUNT, RATE.
struct TRowValues {
    int64_t Id;
    std::string Code, Name;
    int64_t Group;
    double Amount, Seen;
    bool Flag;
    std::string Note;
    int64_t Count;
    double Rate;
};

// The values depend on i alone, so both sides store identical rows on every run. Row 1 has h =
// 2654435761, which gives "C61", group 761, amount 357.61, SEEN 45246.1, FLAG true and rate 0.761.
// CODE is the last two digits of GROUPNO without zero padding, so each code goes with 10 groups,
// and each of the 1,000 pairs occurs on 100 rows. The sort on both fields therefore has many ties
// to deal with.
TRowValues RowValues(int i) {
    const uint64_t h = uint64_t(i) * 2654435761u;
    return {i,
            "C" + IntToStr(int64_t(h % 100)),
            "Patient " + IntToStr(int64_t(h % 7919)),
            int64_t(h % 1000),
            double(h % 100000) / 100.0,
            45000.0 + double(h % 3650) / 10.0,
            (h & 1) != 0,
            "note " + IntToStr(i),
            int64_t(h % 17),
            double(h % 1000) / 1000.0};
}

// The definitions are added before Open. Their order fixes the field indexes: Fill writes fields 0
// to 9 by position and TCountingHandler reads AMOUNT as 4, so a field inserted in the middle
// shifts both.
std::unique_ptr<TQzmCustomMemTable> EmptyTable() {
    auto t = std::make_unique<TQzmCustomMemTable>();
    t->FieldDefs().Add("ID", ftInteger);
    t->FieldDefs().Add("CODE", ftString, 8);
    t->FieldDefs().Add("NAME", ftString, 32);
    t->FieldDefs().Add("GROUPNO", ftInteger);
    t->FieldDefs().Add("AMOUNT", ftFloat);
    t->FieldDefs().Add("SEEN", ftDateTime);
    t->FieldDefs().Add("FLAG", ftBoolean);
    t->FieldDefs().Add("NOTE", ftMemo);
    t->FieldDefs().Add("COUNT", ftSmallint);
    t->FieldDefs().Add("RATE", ftFloat);
    t->Open();
    return t;
}

void Fill(TQzmCustomMemTable& t) {
    t.DisableControls();
    std::vector<TQzmField*> f;
    // The field pointers are fetched once, so the loop over the rows carries no look-up by name or
    // index.
    for (int c = 0; c < 10; ++c) f.push_back(&t.Fields(c));
    for (int i = 0; i < kRows; ++i) {
        const TRowValues v = RowValues(i);
        t.Append();
        f[0]->SetAsLargeInt(v.Id);
        f[1]->SetAsString(v.Code);
        f[2]->SetAsString(v.Name);
        f[3]->SetAsLargeInt(v.Group);
        f[4]->SetAsFloat(v.Amount);
        f[5]->SetAsDateTime(v.Seen);
        f[6]->SetAsBoolean(v.Flag);
        f[7]->SetAsString(v.Note);
        f[8]->SetAsLargeInt(v.Count);
        f[9]->SetAsFloat(v.Rate);
        t.Post();
    }
    t.EnableControls();
}

// The codes and groups looked up, the same in both.
std::vector<std::string> LocateKeys() {
    std::vector<std::string> keys;
    // 40503 % 100 is 3, so the keys run C0, C3, C6 up to C99 and then C2. As 3 and 100 share no
    // factor, every 100 keys cover all 100 codes. Each code is thus asked for 100 times, and each
    // one occurs in the rows.
    for (int i = 0; i < kLocates; ++i) keys.push_back("C" + IntToStr(int64_t((uint64_t(i) * 40503u) % 100)));
    return keys;
}

// Resolve reports each edited row through ModifyRecord. Reading both the old and the new AMOUNT
// makes the walk fetch both versions of the record, and each edit adds about 1 to Sum.
class TCountingHandler : public TQzmCustomDeltaHandler {
public:
    int64_t Calls = 0;
    double Sum = 0;

protected:
    void ModifyRecord(const TQzmDeltaRecord& r) override {
        ++Calls;
        Sum += r.NewValue(4).AsFloat() - r.OldValue(4).AsFloat();
    }
};

// Creating the table and freeing it at the end of the loop body both fall within the measured
// time, as opening and closing the database do in Sqlite_Append.
void Vistrel_Append(benchmark::State& state) {
    for (auto _ : state) {
        auto t = EmptyTable();
        Fill(*t);
        benchmark::DoNotOptimize(t->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Vistrel_SortTwoFields(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass needs a freshly filled table, since a second sort of the same one would start
        // from rows already in order. The fill is kept off the clock.
        auto t = EmptyTable();
        Fill(*t);
        state.ResumeTiming();
        t->SortOn("CODE;GROUPNO", mtcoIgnoreLocale);
        benchmark::DoNotOptimize(t->RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Vistrel_Locate(benchmark::State& state) {
    auto t = EmptyTable();
    Fill(*t);
    // Sorting once before the loop leaves only the look-ups on the clock. CODE is the leading sort
    // field, so a look-up by CODE alone matches the front of the sort key.
    t->SortOn("CODE;GROUPNO", mtcoIgnoreLocale);
    const std::vector<std::string> keys = LocateKeys();
    int64_t found = 0;
    for (auto _ : state)
        for (const std::string& key : keys) found += t->Locate("CODE", {key});
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kLocates);
}

void Vistrel_EditTenPercentAndResolve(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto t = EmptyTable();
        Fill(*t);
        // Versioning is switched on and the checkpoint set after the fill and with the clock
        // stopped, so the measured part is the edits and the Resolve.
        t->SetEnableVersioning(true);
        t->CheckPoint();
        TCountingHandler handler;
        handler.SetDataSet(t.get());
        state.ResumeTiming();
        t->DisableControls();
        // Steps of 10 visit rows 0, 10, 20 up to 99,990, and the next step runs past the last row
        // and ends the loop. That makes 10,000 edits.
        for (t->First(); !t->Eof(); t->MoveBy(10)) {
            t->Edit();
            t->FieldByName("AMOUNT").SetAsFloat(t->FieldByName("AMOUNT").AsFloat() + 1);
            t->FieldByName("NAME").SetAsString("edited");
            t->Post();
        }
        t->EnableControls();
        t->Resolve();
        // A run whose Resolve skipped some edits would look faster than it is, so it is reported
        // as an error instead of a time.
        if (handler.Calls != kRows / 10) state.SkipWithError("not every edit was resolved");
    }
    state.SetItemsProcessed(state.iterations() * (kRows / 10));
}

// ---------------------------------------------------------------------------------------------
// SQLite, in memory

class TDb {
public:
    // Every ":memory:" connection gets a database of its own, so each TDb starts out empty. The
    // columns stand in the same order as in EmptyTable. An INTEGER PRIMARY KEY is SQLite's rowid
    // itself, so finding a row by ID needs no separate index.
    TDb() {
        sqlite3_open(":memory:", &db_);
        Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, CODE TEXT, NAME TEXT, GROUPNO INTEGER, AMOUNT REAL, "
             "SEEN REAL, FLAG INTEGER, NOTE TEXT, COUNT INTEGER, RATE REAL)");
    }
    ~TDb() { sqlite3_close(db_); }
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // The caller owns the statement and must finalize it before the TDb goes, because
    // sqlite3_close refuses to close a connection that still has open statements.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
        return s;
    }
    void Fill() {
        // One transaction spans all the inserts; without it SQLite would commit after every single
        // row.
        Exec("BEGIN");
        sqlite3_stmt* s = Prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < kRows; ++i) {
            const TRowValues v = RowValues(i);
            sqlite3_bind_int64(s, 1, v.Id);
            // Parameters count from 1, while result columns count from 0. SQLITE_TRANSIENT makes
            // SQLite copy the text during the call, so it does not depend on the strings of v,
            // which end with this pass.
            sqlite3_bind_text(s, 2, v.Code.data(), int(v.Code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, v.Name.data(), int(v.Name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 4, v.Group);
            sqlite3_bind_double(s, 5, v.Amount);
            sqlite3_bind_double(s, 6, v.Seen);
            sqlite3_bind_int(s, 7, v.Flag);
            sqlite3_bind_text(s, 8, v.Note.data(), int(v.Note.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 9, v.Count);
            sqlite3_bind_double(s, 10, v.Rate);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        Exec("COMMIT");
    }

private:
    sqlite3* db_ = nullptr;
};

void Sqlite_Append(benchmark::State& state) {
    for (auto _ : state) {
        TDb db;
        db.Fill();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Sqlite_SortTwoFields(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TDb db;
        db.Fill();
        state.ResumeTiming();
        // The index orders the keys CODE and GROUPNO, while the rows of T stay in ID order.
        db.Exec("CREATE INDEX BY_CODE ON T (CODE, GROUPNO)");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Sqlite_Locate(benchmark::State& state) {
    TDb db;
    db.Fill();
    db.Exec("CREATE INDEX BY_CODE ON T (CODE, GROUPNO)");
    // The index leads with CODE, so its first matching entry is already the one with the lowest
    // GROUPNO, and LIMIT 1 stops there. Index entries carry the rowid, which is ID, so the table
    // itself need not be read.
    sqlite3_stmt* s = db.Prepare("SELECT ID FROM T WHERE CODE = ? ORDER BY CODE, GROUPNO LIMIT 1");
    const std::vector<std::string> keys = LocateKeys();
    int64_t found = 0;
    for (auto _ : state)
        for (const std::string& key : keys) {
            // SQLITE_STATIC makes no copy, so the key must outlive its use. It does: keys stays
            // unchanged until after the statement is finalized.
            sqlite3_bind_text(s, 1, key.data(), int(key.size()), SQLITE_STATIC);
            found += sqlite3_step(s) == SQLITE_ROW;
            sqlite3_reset(s);
        }
    sqlite3_finalize(s);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kLocates);
}

void Sqlite_EditTenPercentAndResolve(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TDb db;
        db.Fill();
        state.ResumeTiming();
        db.Exec("BEGIN");
        sqlite3_stmt* u = db.Prepare("UPDATE T SET AMOUNT = AMOUNT + 1, NAME = 'edited' WHERE ID = ?");
        // IDs equal the row numbers, so these are the same rows that MoveBy(10) reaches in the
        // table's version.
        for (int i = 0; i < kRows; i += 10) {
            sqlite3_bind_int64(u, 1, i);
            sqlite3_step(u);
            sqlite3_reset(u);
        }
        sqlite3_finalize(u);
        db.Exec("COMMIT");
        // The primary key cannot serve a condition on ID % 10, so SQLite scans all 100,000 rows to
        // return the 10,000 edited ones. Column 4 is AMOUNT.
        sqlite3_stmt* r = db.Prepare("SELECT * FROM T WHERE ID % 10 = 0");
        int64_t calls = 0;
        double sum = 0;
        while (sqlite3_step(r) == SQLITE_ROW) ++calls, sum += sqlite3_column_double(r, 4);
        sqlite3_finalize(r);
        benchmark::DoNotOptimize(sum);
        if (calls != kRows / 10) state.SkipWithError("not every edit was read back");
    }
    state.SetItemsProcessed(state.iterations() * (kRows / 10));
}

} // namespace

// The two sides of a comparison share the name after the "vistrel:" or "sqlite:" prefix, so keep
// both in step when renaming one.
BENCHMARK(Vistrel_Append)->Name("vistrel:memtable_append_100000x10")->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Append)->Name("sqlite:memtable_append_100000x10")->Unit(benchmark::kMillisecond);
BENCHMARK(Vistrel_SortTwoFields)->Name("vistrel:memtable_sort_two_fields")->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_SortTwoFields)->Name("sqlite:memtable_sort_two_fields")->Unit(benchmark::kMillisecond);
BENCHMARK(Vistrel_Locate)->Name("vistrel:memtable_locate_10000")->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_Locate)->Name("sqlite:memtable_locate_10000")->Unit(benchmark::kMillisecond);
BENCHMARK(Vistrel_EditTenPercentAndResolve)->Name("vistrel:memtable_edit_10pct_resolve")->Unit(benchmark::kMillisecond);
BENCHMARK(Sqlite_EditTenPercentAndResolve)->Name("sqlite:memtable_edit_10pct_resolve")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
