// Versions since a checkpoint, the transaction level and the resolution of the changes
// through a delta handler; the property test replays the resolved calls as SQL on a copy of
// the checkpoint rows in SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/tables/QzmMemTable.h"
#include "platform/runtime/SysUtils.h"
#include "tests/tables/QzmTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vistrel {
namespace {

// Writes each call as "I (old)->(new)", fields joined by ",", nulls as "".
class TRecordingHandler : public TQzmCustomDeltaHandler {
public:
    // Filled in the order Resolve makes the calls, and the tests compare the whole vector, so a
    // wrong order or an extra call fails as surely as a wrong value. Nothing in the class empties
    // it; a test that resolves twice has to clear it in between.
    std::vector<std::string> Calls;
    std::function<void(char, const TQzmDeltaRecord&)> OnCall;

protected:
    void InsertRecord(const TQzmDeltaRecord& r) override { Record('I', r); }
    void ModifyRecord(const TQzmDeltaRecord& r) override { Record('M', r); }
    void DeleteRecord(const TQzmDeltaRecord& r) override { Record('D', r); }

private:
    // Both sides are read for each kind of call, so an insert shows its missing old values and a
    // delete its missing new ones. With two fields the insert of (4,d) gives "I (,)->(4,d)": the
    // comma stands even between two nulls, because it depends on the field's index and not on its
    // value.
    void Record(char kind, const TQzmDeltaRecord& r) {
        std::string oldText, newText;
        for (int i = 0; i < r.FieldCount(); ++i) {
            oldText += (i ? "," : "") + r.OldValue(i).AsString();
            newText += (i ? "," : "") + r.NewValue(i).AsString();
        }
        Calls.push_back(std::string(1, kind) + " (" + oldText + ")->(" + newText + ")");
        // An empty std::function throws when it is called, hence the test. The hook runs after the
        // push, so it already finds its own call in Calls.
        if (OnCall) OnCall(kind, r);
    }
};

// One step of a scenario on the table ID, NAME whose base rows are (1,a), (2,b), (3,c).
struct TStep {
    // Id finds the row by its current key, so steps that follow an EditKey from 2 to 20 have to
    // say 20. Text is the new NAME, except for EditKey, where it is the new ID written as text.
    // The defaults let steps without a row be written as {S::Check}.
    enum Kind { Insert, Edit, EditKey, Delete, CancelEdit, CancelInsert, Check, Start, Commit, Rollback } Op;
    int Id = 0;
    const char* Text = "";
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. The streamed id tells
// which row was not found.
void Go(TQzmCustomMemTable& table, int id) { ASSERT_TRUE(table.Locate("ID", {IntToStr(id)})) << id; }

// Each editing step runs through to Post, Delete or Cancel, so the next step, which may move the
// cursor or end a transaction, starts from a table that is not being edited.
void Apply(TQzmCustomMemTable& table, const TStep& s) {
    switch (s.Op) {
    case TStep::Insert:
        table.Append();
        table.FieldByName("ID").SetAsInteger(s.Id);
        table.FieldByName("NAME").SetAsString(s.Text);
        table.Post();
        break;
    case TStep::Edit:
        Go(table, s.Id);
        table.Edit();
        table.FieldByName("NAME").SetAsString(s.Text);
        table.Post();
        break;
    case TStep::EditKey:
        Go(table, s.Id);
        table.Edit();
        table.FieldByName("ID").SetAsString(s.Text);
        table.Post();
        break;
    case TStep::Delete:
        Go(table, s.Id);
        table.Delete();
        break;
    case TStep::CancelEdit:
        Go(table, s.Id);
        table.Edit();
        // A value is written before the Cancel so that the scenario can tell a dropped edit from
        // one that never touched a field.
        table.FieldByName("NAME").SetAsString(s.Text);
        table.Cancel();
        break;
    case TStep::CancelInsert:
        table.Insert();
        table.FieldByName("ID").SetAsInteger(s.Id);
        table.Cancel();
        break;
    case TStep::Check: table.CheckPoint(); break;
    case TStep::Start: table.StartTransaction(); break;
    case TStep::Commit: table.Commit(); break;
    case TStep::Rollback: table.Rollback(); break;
    }
}

std::unique_ptr<TQzmCustomMemTable> BaseTable() {
    auto table = test::MakeTable({{"ID", ftInteger}, {"NAME", ftString, 10}}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
    // The three rows are loaded first, then versioning is switched on and the checkpoint taken;
    // the old values in the expected calls are therefore those of these rows.
    table->SetEnableVersioning(true);
    table->CheckPoint();
    return table;
}

// Oracle: the collapse rules, written out by hand per scenario.
TEST(QzmResolve, ScenarioTable) {
    using S = TStep;
    struct Case {
        const char* Name;
        std::vector<TStep> Steps;
        std::vector<std::string> Calls;
    };
    // The position of a call comes from the row's first change, its values from the checkpoint and
    // the last change. In the order scenario rows 3, 5, 1 and 2 are touched in that sequence, and
    // the later edit of row 3 to "z" changes its new value but leaves it first. In the delete
    // scenario row 2 gets NAME "x" and ID 20 before it goes, yet the call carries (2,b), since
    // that is what the checkpoint holds.
    const Case cases[] = {
        {"nothing changed", {}, {}},
        {"insert then edits: one insert with the final values",
         {{S::Insert, 4, "d"}, {S::Edit, 4, "e"}, {S::Edit, 4, "f"}},
         {"I (,)->(4,f)"}},
        {"insert then delete: nothing", {{S::Insert, 4, "d"}, {S::Edit, 4, "e"}, {S::Delete, 4}}, {}},
        {"edits: one modify, checkpoint against final values",
         {{S::Edit, 1, "x"}, {S::Edit, 1, "y"}},
         {"M (1,a)->(1,y)"}},
        {"edits that end equal still modify", {{S::Edit, 1, "x"}, {S::Edit, 1, "a"}}, {"M (1,a)->(1,a)"}},
        {"edits then delete: the checkpoint values, the old key",
         {{S::Edit, 2, "x"}, {S::EditKey, 2, "20"}, {S::Delete, 20}},
         {"D (2,b)->(,)"}},
        {"a changed key is modified under its old values", {{S::EditKey, 3, "30"}}, {"M (3,c)->(30,c)"}},
        {"cancelled edit and insert are no change", {{S::CancelEdit, 1, "x"}, {S::CancelInsert, 7}}, {}},
        {"calls in the order of each row's first change",
         {{S::Edit, 3, "x"}, {S::Insert, 5, "e"}, {S::Delete, 1}, {S::Edit, 2, "y"}, {S::Edit, 3, "z"}},
         {"M (3,c)->(3,z)", "I (,)->(5,e)", "D (1,a)->(,)", "M (2,b)->(2,y)"}},
        {"a checkpoint makes the current rows the base",
         {{S::Edit, 1, "x"}, {S::Delete, 3}, {S::Check}, {S::Edit, 2, "y"}, {S::Edit, 1, "z"}},
         {"M (2,b)->(2,y)", "M (1,x)->(1,z)"}},
        {"rollback forgets the transaction's changes",
         {{S::Edit, 1, "x"}, {S::Start}, {S::Edit, 1, "y"}, {S::Delete, 2}, {S::Insert, 4, "d"}, {S::Rollback}},
         {"M (1,a)->(1,x)"}},
        {"commit keeps them",
         {{S::Start}, {S::Insert, 4, "d"}, {S::Delete, 1}, {S::Commit}},
         {"I (,)->(4,d)", "D (1,a)->(,)"}},
        {"rollback undoes a checkpoint taken inside",
         {{S::Edit, 1, "x"}, {S::Start}, {S::Check}, {S::Edit, 2, "y"}, {S::Rollback}},
         {"M (1,a)->(1,x)"}},
        {"a row deleted inside comes back with its pending edit",
         {{S::Edit, 3, "x"}, {S::Start}, {S::Delete, 3}, {S::Rollback}, {S::Edit, 2, "y"}},
         {"M (3,c)->(3,x)", "M (2,b)->(2,y)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh table and handler per scenario keep the changes of one case out of the next. The
        // handler is declared after the table and so is destroyed before it.
        auto table = BaseTable();
        TRecordingHandler handler;
        handler.SetDataSet(table.get());
        for (const TStep& s : c.Steps) Apply(*table, s);
        table->Resolve();
        EXPECT_EQ(handler.Calls, c.Calls);
        // Calls accumulates, so without the clear the second Resolve would be compared as a list
        // of twice the length.
        handler.Calls.clear();
        table->Resolve();  // Resolve moves nothing: the same calls again
        EXPECT_EQ(handler.Calls, c.Calls);
    }
}

TEST(QzmResolve, HandlerAndTransactionErrors) {
    auto table = BaseTable();
    // The link is missing from either side, once with a table that has no handler and once with a
    // handler that has no table; both give the same message.
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { table->Resolve(); }),
              "Delta handler is not assigned to any memorytables.");
    TRecordingHandler handler;
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { handler.Resolve(); }),
              "Delta handler is not assigned to any memorytables.");
    handler.SetDataSet(table.get());
    EXPECT_EQ(table->DeltaHandler(), &handler);
    table.reset();  // freed: the handler loses its table
    EXPECT_EQ(handler.DataSet(), nullptr);

    auto plain = test::MakeTable({{"ID", ftInteger}});
    EXPECT_EQ(test::ErrorOf<EDatabaseError>([&] { plain->StartTransaction(); }),
              "Transactioning requires multiversion versioning.");
    plain->SetEnableVersioning(true);
    plain->StartTransaction();
    // Transactions do not nest: a second start while one is open raises and leaves the first one
    // open for the Close below.
    EXPECT_THROW(plain->StartTransaction(), EDatabaseError);
    plain->Close();  // a close ends the transaction with the rows
    EXPECT_FALSE(plain->InTransaction());
}

// EmptyTable drops rows and their changes: nothing of them reaches the server.
TEST(QzmResolve, EmptyTableResolvesNothing) {
    auto table = BaseTable();
    TRecordingHandler handler;
    handler.SetDataSet(table.get());
    // This edit is made before the transaction starts, so the rollback has a pending change to
    // give back as well as the rows.
    Apply(*table, {TStep::Edit, 1, "x"});
    table->StartTransaction();
    table->EmptyTable();
    table->Resolve();
    // The three rows are gone from the table, but dropping them this way must not turn into three
    // delete calls.
    EXPECT_TRUE(handler.Calls.empty());
    table->Rollback();
    EXPECT_EQ(test::Rows(*table), (std::vector<std::string>{"1|x", "2|b", "3|c"}));
    // The change from before the transaction is pending again, with the checkpoint's "a" as its
    // old value.
    table->Resolve();
    EXPECT_EQ(handler.Calls, (std::vector<std::string>{"M (1,a)->(1,x)"}));
}

// Forty inserts before one row renumber the rows inside a transaction; once it is rolled
// back, appended rows still go after every row given back, and the cursor walks them all.
TEST(QzmResolve, AppendsAfterARollbackGoLast) {
    auto table = test::MakeTable({{"ID", ftInteger}});
    for (int i = 1; i <= 100; ++i) test::AddRow(*table, {IntToStr(i)});
    // Leaves rows 91 to 100. The deletes come before versioning is switched on, so the transaction
    // starts with ten rows.
    for (int i = 1; i <= 90; ++i) {
        Go(*table, i);
        table->Delete();
    }
    table->SetEnableVersioning(true);
    table->StartTransaction();
    Go(*table, 95);
    for (int i = 0; i < 40; ++i) {
        table->Insert();
        // The IDs 1000 to 1039 occur nowhere else in the test, so an inserted row that outlived
        // the rollback would show up in Rows.
        table->FieldByName("ID").SetAsInteger(1000 + i);
        table->Post();
    }
    table->Rollback();
    std::vector<std::string> expected;
    for (int i = 91; i <= 100; ++i) expected.push_back(IntToStr(i));
    EXPECT_EQ(test::Rows(*table), expected);
    for (int i = 0; i < 60; ++i) {
        test::AddRow(*table, {IntToStr(2000 + i)});
        expected.push_back(IntToStr(2000 + i));
    }
    EXPECT_EQ(test::Rows(*table), expected);
    int walked = 0;
    // Ten restored rows and sixty appended ones make 70 steps. The bound on walked stops the loop
    // if the cursor ever circles back: it would then end at 71 and fail the check instead of
    // hanging.
    for (table->First(); !table->Eof() && walked <= 70; table->Next(), ++walked) {
        table->Edit();
        // Writing the same ID back sends every row through an edit and a post while the expected
        // list stays valid; Next must still go on from the posted row.
        table->FieldByName("ID").SetAsInteger(table->FieldByName("ID").AsInteger());
        table->Post();
    }
    EXPECT_EQ(walked, 70);
    EXPECT_EQ(test::Rows(*table), expected);
}

// ---------------------------------------------------------------------------------------------
// Property: random sequences (fixed seeds); the resolved calls applied as SQL to a copy of the
// checkpoint rows give the table's rows; Rollback gives back the rows at StartTransaction.

class TSqlite {
public:
    // EXPECT_EQ is used because ASSERT_EQ cannot return from a constructor. NAME is a BLOB so that
    // bytes above 127 are kept as they are, and the primary key makes a replayed insert or update
    // fail if it would give two rows the same ID.
    TSqlite() {
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME BLOB, AMOUNT REAL, SEEN REAL, FLAG INTEGER)");
    }
    ~TSqlite() { sqlite3_close(db_); }
    void Exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

    // Runs sql with the values bound in order.
    void Run(const std::string& sql, const std::vector<TQzmFieldValue>& values) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        // SQLite numbers its parameters from 1, the vector from 0.
        for (size_t i = 0; i < values.size(); ++i) Bind(stmt, int(i) + 1, values[i]);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db_);
        // An UPDATE or DELETE whose WHERE finds no row also ends with SQLITE_DONE, so the row
        // count is what exposes a call with a wrong old key.
        EXPECT_EQ(sqlite3_changes(db_), 1) << sql;
        // sqlite3_close refuses to close a connection that still has statements, so each one is
        // finalized here or in Rows.
        sqlite3_finalize(stmt);
    }

    // The rows ordered by ID, written as Rows() writes them.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, "SELECT ID, NAME, AMOUNT, SEEN, FLAG FROM T ORDER BY ID", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < 5; ++c) {
                if (c) row += "|";
                // A null leaves nothing between the bars, just as in TableRows; a null and an
                // empty text therefore read alike.
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) continue;
                // A blob has no terminating zero, so its length comes from SQLite. Floats are
                // written with 17 significant digits, enough to tell any two doubles apart, so the
                // comparison of texts is exact.
                if (c == 1)
                    row += std::string(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                       size_t(sqlite3_column_bytes(stmt, c)));
                else if (c == 2 || c == 3)
                    row += Format("%.17g", {sqlite3_column_double(stmt, c)});
                else
                    row += IntToStr(sqlite3_column_int64(stmt, c));
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    // Nulls are picked out first, whatever the field's type. Dates are bound as their
    // floating-point number, and types not named here, such as integer and boolean, go through the
    // 64-bit integer.
    static void Bind(sqlite3_stmt* stmt, int at, const TQzmFieldValue& v) {
        if (v.IsNull()) {
            sqlite3_bind_null(stmt, at);
        } else if (v.DataType() == ftString) {
            const std::string text = v.AsString();
            // The text is a local that dies at the end of this branch, before the statement runs;
            // SQLITE_TRANSIENT makes SQLite take its own copy.
            sqlite3_bind_blob(stmt, at, text.data(), int(text.size()), SQLITE_TRANSIENT);
        } else if (v.DataType() == ftFloat || v.DataType() == ftDateTime) {
            sqlite3_bind_double(stmt, at, v.AsFloat());
        } else {
            sqlite3_bind_int64(stmt, at, v.AsLargeInt());
        }
    }
    sqlite3* db_ = nullptr;
};

// The table's rows in the oracle's form, by ID.
std::vector<std::string> TableRows(TQzmCustomMemTable& table) {
    // Sorts the table itself to match ORDER BY ID in TSqlite::Rows, and drops the sort again at
    // the end. The cursor is not put back.
    table.SortOn("ID", 0);
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int c = 0; c < 5; ++c) {
            const TQzmField& f = table.Fields(c);
            if (c) row += "|";
            if (f.IsNull()) continue;
            // The formats must stay in step with TSqlite::Rows column by column: 2 and 3 as
            // floats, 4 as a number, the others as text.
            row += c == 2 || c == 3 ? Format("%.17g", {f.AsFloat()}) : (c == 4 ? IntToStr(f.AsLargeInt()) : f.AsString());
        }
        rows.push_back(row);
    }
    table.SortOn("", 0);
    return rows;
}

// A snapshot of everything Rollback must give back.
struct TSnapshot {
    std::vector<std::string> Rows;  // in cursor order, with bookmarks
    TBookmark Cursor;
    int Changed;
    // Compares all three members, so rows with the right values but other bookmarks, a moved
    // cursor or a different number of pending changes count as a difference.
    bool operator==(const TSnapshot&) const = default;
};

TSnapshot Snapshot(TQzmCustomMemTable& table) {
    // The bookmark and the count are read before the scan, which moves the cursor.
    TSnapshot s{{}, table.GetBookmark(), table.ChangedRowCount()};
    std::vector<std::string> rows;
    const TBookmark at = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row = IntToStr(table.GetBookmark());
        for (int c = 0; c < table.FieldCount(); ++c) row += "|" + table.Fields(c).AsString();
        s.Rows.push_back(row);
    }
    // The snapshot is taken in the middle of a random walk, so the scan must leave the cursor
    // where it was. A zero bookmark gives no row to return to.
    if (at) table.GotoBookmark(at);
    return s;
}

// Applies the resolved calls as SQL.
class TSqlHandler : public TQzmCustomDeltaHandler {
public:
    // Keeps a reference, so the database has to outlive the handler; the test declares it first.
    explicit TSqlHandler(TSqlite& db) : db_(db) {}

protected:
    void InsertRecord(const TQzmDeltaRecord& r) override {
        db_.Run("INSERT INTO T (ID, NAME, AMOUNT, SEEN, FLAG) VALUES (?, ?, ?, ?, ?)", Values(r, false));
    }
    void ModifyRecord(const TQzmDeltaRecord& r) override {
        std::vector<TQzmFieldValue> values = Values(r, false);
        // The sixth value fills the WHERE. It is the old key, because the copy still holds the row
        // under it: a change from 5 to 40 becomes SET ID = 40 WHERE ID = 5.
        values.push_back(r.OldValue(0));
        db_.Run("UPDATE T SET ID = ?, NAME = ?, AMOUNT = ?, SEEN = ?, FLAG = ? WHERE ID = ?", values);
    }
    void DeleteRecord(const TQzmDeltaRecord& r) override { db_.Run("DELETE FROM T WHERE ID = ?", {r.OldValue(0)}); }

private:
    static std::vector<TQzmFieldValue> Values(const TQzmDeltaRecord& r, bool old) {
        std::vector<TQzmFieldValue> values;
        // The values come in field order and are bound by position, so the table's fields must be
        // defined in the order of the SQL column lists.
        for (int i = 0; i < r.FieldCount(); ++i) values.push_back(old ? r.OldValue(i) : r.NewValue(i));
        return values;
    }
    TSqlite& db_;
};

// A small deterministic generator (the same sequence on every platform).
class TRandom {
public:
    explicit TRandom(uint64_t seed) : state_(seed * 2654435761u + 1) {}
    // Gives 0 to n - 1; n must be above zero, since it is the divisor. The multiplication wraps
    // modulo 2 to the 64th, which is defined for unsigned types, and the shift drops the low bits,
    // which repeat after short cycles in such a generator.
    int Below(int n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((state_ >> 33) % uint64_t(n));
    }

private:
    uint64_t state_;
};

TEST(QzmResolve, ResolvedCallsReplayedInSqliteGiveTheCurrentRows) {
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TRandom random(seed);
        TQzmCustomMemTable table;
        test::Define(table, {{"ID", ftInteger}, {"NAME", ftString, 8}, {"AMOUNT", ftFloat}, {"SEEN", ftDateTime},
                             {"FLAG", ftBoolean}});
        table.Open();
        table.SetAutoReposition(random.Below(2) == 0);
        int nextId = 1;
        const auto writeValues = [&](bool key) {
            // Each key is used once, even when the row is cancelled. Calls are replayed in the
            // order of first changes, so a key taken over from a deleted row could reach SQL
            // before its DELETE and break the primary key.
            if (key) table.FieldByName("ID").SetAsInteger(nextId++);
            const int what = random.Below(4);
            // One byte from 0x80 to 0xFF followed by a quote, so the values test both raw bytes
            // and characters that would end an SQL literal.
            if (what == 0) table.FieldByName("NAME").SetAsString(std::string(1, char(0x80 + random.Below(128))) + "'q");
            if (what == 1) table.FieldByName("AMOUNT").SetAsFloat(random.Below(100000) / 7.0);
            if (what == 2) table.FieldByName("SEEN").SetAsDateTime(45000 + random.Below(1000) / 3.0);
            if (what == 3) table.FieldByName(random.Below(2) ? "FLAG" : "NAME").Clear();
            if (random.Below(3) == 0) table.FieldByName("FLAG").SetAsBoolean(random.Below(2) == 1);
        };
        for (int i = 0; i < 12; ++i) {
            table.Append();
            writeValues(true);
            table.Post();
        }
        table.SetEnableVersioning(true);
        TSqlite db;
        TSqlHandler handler(db);
        handler.SetDataSet(&table);
        // The SQL copy holds the checkpoint rows.
        const auto checkPoint = [&] {
            // The checkpoint and the refill of T belong together: the resolved calls are relative
            // to the checkpoint and fit no other set of rows.
            table.CheckPoint();
            db.Exec("DELETE FROM T");
            table.SortOn("ID", 0);
            for (table.First(); !table.Eof(); table.Next()) {
                std::vector<TQzmFieldValue> values;
                for (int c = 0; c < 5; ++c) values.push_back(table.Fields(c).Value());
                db.Run("INSERT INTO T (ID, NAME, AMOUNT, SEEN, FLAG) VALUES (?, ?, ?, ?, ?)", values);
            }
            // The walk goes on under a random sort or none, so a post may move its row to another
            // place.
            table.SortOn(random.Below(2) ? "NAME;AMOUNT" : "", random.Below(2) ? TQzmSortOptions(mtcoDescending) : 0u);
        };
        checkPoint();
        std::optional<TSnapshot> atStart;

        for (int step = 0; step < 150; ++step) {
            // Of 20 values, 5 insert, 6 edit, 4 delete, and the rest handle checkpoints and
            // transactions. An edit or delete drawn on an empty table matches no branch below, and
            // the step does nothing.
            const int op = random.Below(20);
            if (!table.IsEmpty()) table.MoveBy(random.Below(7) - 3);
            if (op < 5) {
                random.Below(2) ? table.Append() : table.Insert();
                writeValues(true);
                random.Below(8) == 0 ? table.Cancel() : table.Post();
            } else if (op < 11 && !table.IsEmpty()) {
                table.Edit();
                writeValues(random.Below(6) == 0);  // now and then a new key
                random.Below(6) == 0 ? table.Cancel() : table.Post();
            } else if (op < 15 && !table.IsEmpty()) {
                table.Delete();
            } else if (op == 15) {
                // Not taken inside a transaction, because a rollback undoes the table's checkpoint
                // but not the refill of T, and the two would no longer share a base.
                if (!table.InTransaction()) checkPoint();
            } else if (op == 16 && !table.InTransaction()) {
                atStart = Snapshot(table);
                table.StartTransaction();
            } else if (op == 17 && table.InTransaction()) {
                table.Commit();
            } else if (op >= 18 && table.InTransaction()) {
                table.Rollback();
                ASSERT_TRUE(atStart);
                // The sort changes only in checkPoint, which does not run inside a transaction, so
                // both snapshots list their rows in the same order.
                EXPECT_EQ(Snapshot(table), *atStart) << "step " << step;
            }
        }
        // The walk may end with a transaction still open; its changes are kept and resolved with
        // the others.
        table.Commit();
        table.Resolve();
        EXPECT_EQ(db.Rows(), TableRows(table));
    }
}

} // namespace
} // namespace vistrel
