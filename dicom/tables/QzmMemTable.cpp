/*
 * Keeps a table's rows in memory with sorting, filtering, lookups, change tracking and one
 * transaction at a time. Rows live in records_, and view_ holds pointers to the visible ones in
 * sort order, with cur_ as an index into it. Edit and insert work on buffer_, which Post writes
 * back, moving the row within view_ when its keys or visibility change. With versioning on,
 * changed rows are listed in changed_ until CheckPoint, and a delta handler's Resolve replays them
 * in order of first change. Cursor moves and posts reach data links through AfterMove and Notify,
 * which DisableControls can hold back.
 */
#include "dicom/tables/QzmMemTable.h"

#include <algorithm>
#include <utility>

#include "dicom/dictionary/PlmMsg.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

namespace {

// Gap between the physical order keys of appended rows; Insert halves it.
constexpr int64_t kOrderGap = int64_t(1) << 32;

[[noreturn]] void ReadOnlyError() { throw EDatabaseError("Cannot modify a read-only dataset"); }

// Removes each occurrence, which matters for lookupUsers_: a table with two lookup fields on the
// same source is entered there twice.
template <typename T>
void Erase(std::vector<T*>& list, const T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

template <typename T>
bool Holds(const std::vector<T*>& list, const T* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// CurrentStored returns a reference, so the null it gives when there is no row needs storage that
// outlives the call.
const TQzmStored kNull{};

} // namespace

// The state at StartTransaction of everything a transaction changes, kept as it is first
// touched: rows changed or removed since, rows made since, the pending-change list.
struct TQzmCustomMemTable::TTransaction {
    // Full copies of rows from before their first change inside the transaction; Touch adds at
    // most one copy per id.
    std::unordered_map<int64_t, TRecord> Saved;
    std::unordered_set<int64_t> Created;
    // Extracted map nodes rather than copies, so a row can go back into the store without being
    // rebuilt.
    std::vector<TRecordStore::node_type> Removed;
    std::unordered_set<int64_t> Changed;
    int64_t ChangeSeq = 0;
    TBookmark Cursor = 0;
};

TQzmCustomMemTable::TQzmCustomMemTable() : fieldDefs_(*this) {}

// Pointers between tables, sources and the delta handler run both ways, so the destructor clears
// the far end of each. Close comes first, while links can still be told that the table is going.
TQzmCustomMemTable::~TQzmCustomMemTable() {
    Close();
    for (TQzmDataSource* source : sources_) source->dataSet_ = nullptr;
    for (TQzmCustomMemTable* user : lookupUsers_) user->ForgetLookupTable(this);
    ForgetLookupSources();
    if (deltaHandler_) deltaHandler_->dataSet_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Structure

void TQzmCustomMemTable::AddLookupField(const std::string& name, TFieldType type, int64_t size,
                                        TQzmCustomMemTable* lookupDataSet, const std::string& keyFields,
                                        const std::string& lookupKeyFields, const std::string& lookupResultField) {
    if (Trim(name).empty() || size < 0) QzmError(33);
    if (FieldTypeName(type) == "Unknown") QzmError(4, int64_t(type));
    if (fieldDefs_.Find(name)) throw EDatabaseError("Duplicate field name '" + EchoedValue(name) + "'");
    TQzmFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Lookup = true;
    def.LookupDataSet = lookupDataSet;
    def.KeyFields = keyFields;
    def.LookupKeyFields = lookupKeyFields;
    def.LookupResultField = lookupResultField;
    // The definition is stored even when the table is closed; MakeFields then builds the field at
    // the next open. On an open table the field is added at once with slot -1, and existing rows
    // need no change because lookup values take no room in them.
    fieldDefs_.defs_.push_back(def);
    if (lookupDataSet) lookupDataSet->lookupUsers_.push_back(this);
    if (Active()) fields_.push_back(std::make_unique<TQzmField>(*this, def, FieldCount(), -1));
}

// Takes this table off the user list of each table it looks into, so none of them later calls
// ForgetLookupTable on a destroyed object.
void TQzmCustomMemTable::ForgetLookupSources() {
    for (const TQzmFieldDef& def : fieldDefs_.defs_)
        if (def.LookupDataSet) Erase(def.LookupDataSet->lookupUsers_, this);
}

// Called by a lookup source that is being destroyed. The lookup fields stay in place, and
// LookupValue gives null for them once the pointer is cleared.
void TQzmCustomMemTable::ForgetLookupTable(const TQzmCustomMemTable* table) {
    for (TQzmFieldDef& def : fieldDefs_.defs_)
        if (def.LookupDataSet == table) def.LookupDataSet = nullptr;
    for (auto& field : fields_)
        if (field->lookupDataSet_ == table) field->lookupDataSet_ = nullptr;
}

TQzmField& TQzmCustomMemTable::Fields(int index) const {
    if (index < 0 || index >= FieldCount()) QzmError(32, int64_t(index));
    return *fields_[static_cast<size_t>(index)];
}

TQzmField* TQzmCustomMemTable::FindField(std::string_view name) const {
    for (const auto& field : fields_)
        if (SameText(field->FieldName(), name)) return field.get();
    return nullptr;
}

TQzmField& TQzmCustomMemTable::FieldByName(std::string_view name) const {
    TQzmField* field = FindField(name);
    if (!field) QzmFieldNotFound(name);
    return *field;
}

std::vector<TQzmField*> TQzmCustomMemTable::GetFieldList(std::string_view names) const {
    std::vector<TQzmField*> list;
    for (const std::string& name : QzmSplitFieldNames(names)) list.push_back(&FieldByName(name));
    return list;
}

void TQzmCustomMemTable::MakeFields() {
    fields_.clear();
    slotCount_ = 0;
    for (const TQzmFieldDef& def : fieldDefs_.defs_) {
        // Slots number the data fields alone and index TRecord::Values. For definitions A, lookup
        // L, B the field indexes are 0, 1, 2 and the slots 0, -1, 1, so an index must not be used
        // where a slot is meant.
        const int slot = def.Lookup ? -1 : slotCount_++;
        fields_.push_back(std::make_unique<TQzmField>(*this, def, FieldCount(), slot));
    }
}

// ---------------------------------------------------------------------------------------------
// Values

const TQzmStored& TQzmCustomMemTable::CurrentStored(int slot) const {
    // During an edit or insert the fields read the buffer, so unposted values show at once while
    // the stored row stays as it was.
    if (state_ == dsEdit || state_ == dsInsert) return buffer_[static_cast<size_t>(slot)];
    const TRecord* r = Current();
    return r ? r->Values[static_cast<size_t>(slot)] : kNull;
}

// Hands out a writable buffer value and counts the row as modified at that moment, whether or not
// the caller writes something different. CheckBrowseMode relies on this flag to choose between
// posting and cancelling.
TQzmStored& TQzmCustomMemTable::BufferStored(int slot) {
    modified_ = true;
    return buffer_[static_cast<size_t>(slot)];
}

// Finds the first row of the other table's view whose key fields equal this row's and converts its
// result field to the lookup field's type. The scan is linear and repeats on each call, and it
// sees just the rows that pass the other table's filter. Bad field names, unmatched keys and
// failed conversions give null instead of an error.
TQzmStored TQzmCustomMemTable::LookupValue(const TQzmField& field) const {
    const TQzmCustomMemTable* other = field.LookupDataSet();
    if (!other || !other->Active() || !Active()) return {};
    std::vector<TQzmField*> keys, otherKeys;
    TQzmField* result = nullptr;
    try {
        keys = GetFieldList(field.KeyFields());
        otherKeys = other->GetFieldList(field.LookupKeyFields());
        result = &other->FieldByName(field.LookupResultField());
    } catch (const EDatabaseError&) {
        return {};
    }
    // A result or key that is itself a lookup field is refused, so one lookup does not set off
    // another.
    if (keys.empty() || keys.size() != otherKeys.size() || result->Slot() < 0) return {};
    // The keys in the other table's types; a key that has no such form finds nothing.
    std::vector<TQzmStored> wanted;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i]->Slot() < 0 || otherKeys[i]->Slot() < 0) return {};
        const TQzmFieldValue key = keys[i]->Value();
        // A null key finds nothing, even if the other table has rows with a null key.
        if (key.IsNull()) return {};
        try {
            wanted.push_back(key.Stored().index() == 1 || IsTextFieldType(otherKeys[i]->DataType())
                                 ? QzmStoredFromString(otherKeys[i]->DataType(), otherKeys[i]->FieldName(), key.AsString())
                                 : key.Stored());
        } catch (const Exception&) {
            return {};
        }
    }
    for (const TRecord* r : other->view_) {
        bool match = true;
        for (size_t i = 0; i < otherKeys.size() && match; ++i)
            match = QzmCompareStored(r->Values[static_cast<size_t>(otherKeys[i]->Slot())], wanted[i]) == 0;
        if (!match) continue;
        const TQzmStored& value = r->Values[static_cast<size_t>(result->Slot())];
        // The first matching row decides: a null result there ends the search, though a later
        // match might hold a value.
        if (std::holds_alternative<std::monostate>(value)) return {};
        try {
            const TQzmFieldValue v(result->DataType(), result->FieldName(), value);
            return value.index() == 1 || IsTextFieldType(field.DataType())
                       ? QzmStoredFromString(field.DataType(), field.FieldName(), v.AsString())
                       : QzmStoredFromFloat(field.DataType(), field.FieldName(), v.AsFloat());
        } catch (const Exception&) {
            return {};
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Order and view

std::vector<TQzmCustomMemTable::TResolvedSort> TQzmCustomMemTable::ResolveSort(
    const std::vector<TQzmSortField>& fields) const {
    std::vector<TResolvedSort> resolved;
    for (const TQzmSortField& f : fields) {
        const TQzmField& field = FieldByName(f.Name);
        // Lookup fields have no stored value to compare, so they cannot be sorted on.
        if (field.Slot() < 0) QzmError(12, field.FieldName());
        resolved.push_back({field.Slot(), f.Descending});
    }
    return resolved;
}

// Defines the one row order that sorting and both binary searches share. A descending field flips
// its own comparison and leaves the tie-break alone, so rows with equal keys keep their physical
// order either way.
bool TQzmCustomMemTable::Before(const TRecord* a, const TRecord* b) const {
    for (const TResolvedSort& s : sort_) {
        int c = QzmCompareStored(a->Values[static_cast<size_t>(s.Slot)], b->Values[static_cast<size_t>(s.Slot)]);
        if (s.Descending) c = -c;
        if (c != 0) return c < 0;
    }
    // The order key separates rows with equal sort values. Without it IndexOf could land on a
    // different row with the same keys and report the wanted one as absent.
    return a->Order < b->Order;
}

// Live must be tested first: a deleted row has had its Values cleared, and the filter would read
// past their end.
bool TQzmCustomMemTable::Visible(const TRecord& r) const {
    return r.Live && (!filter_ || filter_->Matches(r.Values));
}

// Works through the whole store, for changes that affect many rows at once; single posts and
// deletes adjust view_ in place. The pointers stay good because the store is node based and does
// not move its elements.
void TQzmCustomMemTable::RebuildView() {
    view_.clear();
    view_.reserve(records_.size());
    for (auto& [id, r] : records_)
        if (Visible(r)) view_.push_back(&r);
    std::sort(view_.begin(), view_.end(), [this](const TRecord* a, const TRecord* b) { return Before(a, b); });
}

// Gives the index where the row stands or would be inserted. The view must be sorted by the
// current values of its rows when this is called.
size_t TQzmCustomMemTable::PositionFor(const TRecord* r) const {
    return static_cast<size_t>(
        std::lower_bound(view_.begin(), view_.end(), r, [this](const TRecord* a, const TRecord* b) { return Before(a, b); }) -
        view_.begin());
}

// Searches by the row's present values, so it must run before those values are overwritten;
// afterwards the search may look in the wrong place. Returns -1 for a row outside the view.
int TQzmCustomMemTable::IndexOf(const TRecord* r) const {
    const size_t at = PositionFor(r);
    return at < view_.size() && view_[at] == r ? static_cast<int>(at) : -1;
}

// Gives a field's value as of the last CheckPoint for a modified row, otherwise its current value.
// A lookup field's slot of -1 turns into a huge size_t, fails the range test and so also takes the
// current value.
TQzmFieldValue TQzmCustomMemTable::CheckpointValue(const TQzmField& field) const {
    const TRecord* record = Current();
    const auto slot = static_cast<size_t>(field.Slot());
    if (record && record->Change == TChange::Modified && slot < record->Base.size())
        return TQzmFieldValue(field.DataType(), field.FieldName(), record->Base[slot]);
    return field.Value();
}

TQzmCustomMemTable::TRecord* TQzmCustomMemTable::Current() const {
    if (view_.empty()) return nullptr;
    return view_[static_cast<size_t>(std::clamp(cur_, 0, RecordCount() - 1))];
}

// Clamps the index and clears both end flags, so callers that want bof_ or eof_ set it afterwards.
// An empty view has both set.
void TQzmCustomMemTable::SetCursor(int index) {
    if (view_.empty()) {
        cur_ = 0;
        bof_ = eof_ = true;
        return;
    }
    cur_ = std::clamp(index, 0, RecordCount() - 1);
    bof_ = eof_ = false;
}

// Puts the cursor back on a row after the view was rebuilt. If that row is gone or filtered out,
// the cursor goes to the first row with bof_ set.
void TQzmCustomMemTable::RestoreCursor(TBookmark bookmark) {
    const auto it = records_.find(bookmark);
    const int at = it != records_.end() && Visible(it->second) ? IndexOf(&it->second) : -1;
    SetCursor(at < 0 ? 0 : at);
    if (at < 0) bof_ = true;
}

// Gives an order key just below that of `next`, or past the end when `next` is null. The new key
// is the midpoint between `next` and the nearest live row before it: between keys 100 and 200 it
// is 150.
int64_t TQzmCustomMemTable::OrderBefore(const TRecord* next) {
    if (!next) return maxOrder_ += kOrderGap;
    for (int pass = 0; pass < 2; ++pass) {
        bool found = false;
        int64_t previous = 0;
        for (const auto& [id, r] : records_)
            if (r.Live && r.Order < next->Order && (!found || r.Order > previous)) previous = r.Order, found = true;
        // With no live row ahead, a neighbour two gaps below is assumed, so the midpoint falls one
        // full gap before `next`.
        if (!found) previous = next->Order - 2 * kOrderGap;
        // A difference of 1 has no whole number inside it. Starting from a full gap of 2^32, 32
        // inserts in a row before the same row halve it down to 1, and the next one forces a
        // renumbering.
        if (next->Order - previous >= 2) return previous + (next->Order - previous) / 2;
        // No room left between the two: number the rows afresh in their order.
        std::vector<TRecord*> rows;
        // Deleted rows that are still stored are numbered too, so they keep their place among the
        // others. Relative order does not change, so view_ remains sorted without a rebuild.
        for (auto& [id, r] : records_) rows.push_back(&r);
        std::sort(rows.begin(), rows.end(), [](const TRecord* a, const TRecord* b) { return a->Order < b->Order; });
        maxOrder_ = 0;
        for (TRecord* r : rows) {
            // The old order key must be saved before it is replaced, or Rollback would mix old and
            // new numbering.
            Touch(*r);
            r->Order = maxOrder_ += kOrderGap;
        }
    }
    return maxOrder_ += kOrderGap;  // not reached: a fresh numbering always leaves room
}

// ---------------------------------------------------------------------------------------------
// Versions

void TQzmCustomMemTable::Touch(TRecord& r) {
    // Must run before a row is altered. Rows created inside the transaction need no copy because
    // Rollback erases them, and a row already saved keeps its first copy, which is the one from
    // before the transaction.
    if (!transaction_ || transaction_->Created.count(r.Id) || transaction_->Saved.count(r.Id)) return;
    transaction_->Saved.emplace(r.Id, r);
}

// Takes a row out of the store for good, or, inside a transaction, parks it for Rollback unless
// the transaction itself created it. The caller must see to it that view_ no longer points to the
// row.
void TQzmCustomMemTable::RemoveRecord(int64_t id) {
    changed_.erase(id);
    auto node = records_.extract(id);
    if (transaction_ && !transaction_->Created.count(id)) transaction_->Removed.push_back(std::move(node));
}

void TQzmCustomMemTable::MarkChanged(TRecord& r, TChange change) {
    r.Change = change;
    // Fixes the row's place in the replay order. Later edits do not pass here again, so a row
    // keeps the number of its first change since the last CheckPoint.
    r.FirstChange = ++changeSeq_;
    changed_.insert(r.Id);
}

// Accepts the pending changes as the new baseline: deleted rows leave the store, and the others
// lose their old values and change marks. Inside a transaction Rollback can still undo this.
void TQzmCustomMemTable::CheckPoint() {
    if (!Active()) return;
    CheckBrowseMode();
    // Copied because RemoveRecord erases from changed_ during the loop.
    const std::vector<int64_t> ids(changed_.begin(), changed_.end());
    for (int64_t id : ids) {
        TRecord& r = records_.at(id);
        if (r.Change == TChange::Deleted) {
            RemoveRecord(id);
            continue;
        }
        Touch(r);
        r.Change = TChange::None;
        r.Base.clear();
        r.FirstChange = 0;
    }
    changed_.clear();
}

void TQzmCustomMemTable::StartTransaction() {
    CheckActive();
    if (!versioning_) QzmError(22);
    if (transaction_) throw EDatabaseError("A transaction is already started");
    // An open edit is posted or cancelled before the snapshot is taken, so it stays outside the
    // transaction and survives a Rollback.
    CheckBrowseMode();
    transaction_ = std::make_unique<TTransaction>();
    transaction_->Changed = changed_;
    transaction_->ChangeSeq = changeSeq_;
    transaction_->Cursor = GetBookmark();
}

// An open edit is settled first and becomes part of the transaction. The changes stay listed in
// changed_, since committing is separate from resolving them.
void TQzmCustomMemTable::Commit() {
    if (!transaction_) return;
    CheckBrowseMode();
    transaction_.reset();
}

void TQzmCustomMemTable::Rollback() {
    if (!transaction_) return;
    DropBuffer();
    std::unique_ptr<TTransaction> t = std::move(transaction_);
    // The order of the next three steps matters. Created rows go first, then removed ones return,
    // and then the saved copies overwrite their rows: at() would throw for a row that was both
    // changed and removed if it were not back yet.
    for (int64_t id : t->Created) records_.erase(id);
    for (auto& node : t->Removed) records_.insert(std::move(node));
    for (auto& [id, saved] : t->Saved) records_.at(id) = std::move(saved);
    // A renumbering inside the transaction may have lowered the last order key; appends
    // must still go after every row given back.
    for (const auto& [id, r] : records_) maxOrder_ = std::max(maxOrder_, r.Order);
    changed_ = std::move(t->Changed);
    changeSeq_ = t->ChangeSeq;
    // The old view may point to rows that were just erased, and saved rows may have other keys, so
    // it is rebuilt before the cursor is restored.
    RebuildView();
    RestoreCursor(t->Cursor);
    AfterMove();
}

// Keeps both ends of the pairing in step: the table's former handler is released, and a handler
// taken from another table is unhooked there first.
void TQzmCustomMemTable::SetDeltaHandler(TQzmCustomDeltaHandler* handler) {
    if (deltaHandler_ == handler) return;
    if (deltaHandler_) deltaHandler_->dataSet_ = nullptr;
    deltaHandler_ = handler;
    if (handler) {
        if (handler->dataSet_) handler->dataSet_->deltaHandler_ = nullptr;
        handler->dataSet_ = this;
    }
}

void TQzmCustomMemTable::Resolve() {
    if (!deltaHandler_) QzmError(31);
    deltaHandler_->Resolve();
}

// ---------------------------------------------------------------------------------------------
// State

void TQzmCustomMemTable::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TQzmCustomMemTable::CheckModify() {
    if (!GetCanModify()) ReadOnlyError();
}

// Settles an open edit or insert before an operation that needs plain browsing. An untouched
// buffer is cancelled, so Append followed by a move leaves no empty row behind.
void TQzmCustomMemTable::CheckBrowseMode() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (modified_)
        Post();
    else
        Cancel();
}

// Ends editing without storing anything. Calling it twice does no harm, and Post depends on that:
// InternalPost has already dropped the buffer when Post does so again.
void TQzmCustomMemTable::DropBuffer() {
    buffer_.clear();
    editRecord_ = nullptr;
    insertBefore_ = nullptr;
    modified_ = false;
    if (state_ == dsEdit || state_ == dsInsert) state_ = dsBrowse;
}

// Fields must exist before the sort and the filter are resolved, since both look them up. A table
// with lookup fields alone is refused because its rows would store nothing.
void TQzmCustomMemTable::InternalOpen() {
    bool anyData = false;
    for (const TQzmFieldDef& def : fieldDefs_.defs_) anyData = anyData || !def.Lookup;
    if (!anyData) QzmError(8);
    MakeFields();
    sort_ = ResolveSort(sortFields_);
    if (filtered_) filter_.emplace(filterText_, fields_);
}

void TQzmCustomMemTable::Open() {
    if (Active()) return;
    try {
        InternalOpen();
        if (fields_.empty()) QzmError(8);
    } catch (...) {
        fields_.clear();
        filter_.reset();
        sort_.clear();
        throw;
    }
    state_ = dsBrowse;
    SetCursor(0);
    notifiedRow_ = 0;
    DoAfterOpen();
    // The handler may have moved the cursor or begun an insert, so the announced row is taken
    // again here. Links are then notified even if the table is empty, which AfterMove would skip
    // when the bookmark is 0.
    notifiedRow_ = state_ == dsInsert ? insertId_ : GetBookmark();
    Notify(nullptr);
}

void TQzmCustomMemTable::Close() {
    if (!Active()) return;
    DoBeforeClose();
    // The handler may itself have closed the table, in which case the work is already done.
    if (!Active()) return;
    DropBuffer();
    view_.clear();
    records_.clear();
    changed_.clear();
    // An open transaction is dropped without a rollback, as the rows it covered are gone.
    transaction_.reset();
    fields_.clear();
    filter_.reset();
    sort_.clear();
    SetCursor(0);
    state_ = dsInactive;
    NotifyDisable();
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TQzmCustomMemTable::First() {
    CheckActive();
    CheckBrowseMode();
    SetCursor(0);
    bof_ = true;
    AfterMove();
}

void TQzmCustomMemTable::Last() {
    CheckActive();
    CheckBrowseMode();
    SetCursor(RecordCount() - 1);
    eof_ = true;
    AfterMove();
}

void TQzmCustomMemTable::Next() { MoveBy(1); }
void TQzmCustomMemTable::Prior() { MoveBy(-1); }

// Moves by up to `distance` rows and returns how far it really went. With 5 rows and the cursor at
// index 3, MoveBy(4) aims at 7, stops at 4, sets eof_ and returns 1.
int TQzmCustomMemTable::MoveBy(int distance) {
    CheckActive();
    CheckBrowseMode();
    if (view_.empty()) {
        SetCursor(0);
        return 0;
    }
    const int from = std::clamp(cur_, 0, RecordCount() - 1);
    // Computed in 64 bits so that a very large distance cannot overflow.
    const int64_t wanted = int64_t(from) + distance;
    const int to = static_cast<int>(std::clamp<int64_t>(wanted, 0, RecordCount() - 1));
    SetCursor(to);
    // The flag means a move past the edge. Arriving exactly on the last row leaves eof_ false, and
    // the following Next sets it and moves by 0.
    if (distance > 0 && wanted > to) eof_ = true;
    if (distance < 0 && wanted < to) bof_ = true;
    AfterMove();
    return to - from;
}

TBookmark TQzmCustomMemTable::GetBookmark() const {
    if (state_ == dsInsert) return 0;
    const TRecord* r = Current();
    return r ? r->Id : 0;
}

// Tells apart two cases: a live row that the filter hides gives the record with index -1, while a
// missing or deleted row gives null. GotoBookmark raises a different error for each.
void TQzmCustomMemTable::FindRecord(TBookmark bookmark, TRecord*& record, int& index) const {
    record = nullptr;
    index = -1;
    const auto it = records_.find(bookmark);
    if (it == records_.end() || !it->second.Live) return;
    record = const_cast<TRecord*>(&it->second);
    if (Visible(*record)) index = IndexOf(record);
}

bool TQzmCustomMemTable::BookmarkValid(TBookmark bookmark) const {
    TRecord* r;
    int index;
    FindRecord(bookmark, r, index);
    return index >= 0;
}

void TQzmCustomMemTable::GotoBookmark(TBookmark bookmark) {
    CheckActive();
    CheckBrowseMode();
    TRecord* r;
    int index;
    FindRecord(bookmark, r, index);
    if (!r) QzmError(9, bookmark);
    if (index < 0) throw EDatabaseError(std::string(KitMessages[21]) + IntToStr(bookmark));
    SetCursor(index);
    AfterMove();
}

// Finds the first row in view order whose fields equal the given values, converted to the field
// types. If there is none the cursor stays put, although an open edit has been posted or cancelled
// by then.
bool TQzmCustomMemTable::Locate(std::string_view fieldNames, const std::vector<std::string>& values) {
    CheckActive();
    CheckBrowseMode();
    const std::vector<TQzmField*> fields = GetFieldList(fieldNames);
    if (fields.empty() || fields.size() != values.size()) QzmError(33);
    std::vector<TQzmStored> wanted;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i]->Slot() < 0) QzmError(33);
        wanted.push_back(QzmStoredFromString(fields[i]->DataType(), fields[i]->FieldName(), values[i]));
    }
    const auto matches = [&](const TRecord* r) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (QzmCompareStored(r->Values[static_cast<size_t>(fields[i]->Slot())], wanted[i]) != 0) return false;
        return true;
    };
    // Fields that lead the sort index: the first match is where the keys would go.
    size_t prefix = 0;
    while (prefix < fields.size() && prefix < sort_.size() && sort_[prefix].Slot == fields[prefix]->Slot()) ++prefix;
    int found = -1;
    // Fields count as a prefix only in the same order as the sort. With a sort on A;B, searching
    // A;C narrows by A and scans that run for C, while searching C;A goes through the whole view.
    if (prefix > 0) {
        const auto keyBefore = [&](const TRecord* r, int) {
            for (size_t i = 0; i < prefix; ++i) {
                int c = QzmCompareStored(r->Values[static_cast<size_t>(sort_[i].Slot)], wanted[i]);
                if (sort_[i].Descending) c = -c;
                if (c != 0) return c < 0;
            }
            return false;
        };
        // The literal 0 is a dummy: keyBefore ignores its second argument and compares with
        // `wanted`.
        for (auto it = std::lower_bound(view_.begin(), view_.end(), 0, keyBefore); it != view_.end(); ++it) {
            if (keyBefore(*it, 0)) continue;
            bool samePrefix = true;
            for (size_t i = 0; i < prefix && samePrefix; ++i)
                samePrefix = QzmCompareStored((*it)->Values[static_cast<size_t>(sort_[i].Slot)], wanted[i]) == 0;
            // Rows with equal leading keys stand together, so the first different one ends the
            // search.
            if (!samePrefix) break;
            if (matches(*it)) {
                found = static_cast<int>(it - view_.begin());
                break;
            }
        }
    } else {
        for (size_t i = 0; i < view_.size() && found < 0; ++i)
            if (matches(view_[i])) found = static_cast<int>(i);
    }
    if (found < 0) return false;
    SetCursor(found);
    AfterMove();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editing

void TQzmCustomMemTable::Append() { BeginInsert(false); }
void TQzmCustomMemTable::Insert() { BeginInsert(true); }

void TQzmCustomMemTable::BeginInsert(bool beforeCurrent) {
    CheckActive();
    CheckModify();
    CheckBrowseMode();
    appending_ = !beforeCurrent;
    DoBeforeInsert();
    // Read after the handler, which may have moved the cursor. On an empty view this is null and
    // the insert becomes an append.
    insertBefore_ = beforeCurrent ? Current() : nullptr;
    // The id is given out before the row exists, so links can be told of the new row now and Post
    // can store it under the same id. A cancelled insert leaves its number unused.
    insertId_ = nextId_++;
    buffer_.assign(static_cast<size_t>(slotCount_), TQzmStored{});
    // Cleared before DoOnNewRecord, so a default written there through BufferStored marks the row
    // as modified and it will be posted on a move.
    modified_ = false;
    state_ = dsInsert;
    try {
        DoOnNewRecord();
    } catch (...) {
        DropBuffer();
        throw;
    }
    DoAfterInsert();
    AfterMove();
}

void TQzmCustomMemTable::Edit() {
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    CheckModify();
    if (!Current()) QzmError(23);
    InternalEdit();
}

// Copies the values alone; the transaction copy and the change mark wait until the post, so a
// cancelled edit leaves no trace.
void TQzmCustomMemTable::InternalEdit() {
    editRecord_ = Current();
    buffer_ = editRecord_->Values;
    modified_ = false;
    state_ = dsEdit;
}

// Stores the buffer and then tells the links: as a move if another row is now current, otherwise
// with the slots whose values changed. An edit that changed nothing and stayed in place notifies
// nobody.
void TQzmCustomMemTable::Post() {
    CheckActive();
    if (state_ != dsEdit && state_ != dsInsert) QzmError(13);
    postedSlots_.clear();
    InternalPost();
    DropBuffer();
    // Moved to a local because a handler in DoAfterPost may post again and refill the member.
    const std::vector<int> changed = std::move(postedSlots_);
    postedSlots_.clear();
    DoAfterPost();
    const TBookmark now = GetBookmark();
    if (now != notifiedRow_) {
        AfterMove();
    } else if (!changed.empty()) {
        Notify(&changed);
    }
}

void TQzmCustomMemTable::InternalPost() {
    if (state_ == dsInsert) {
        TRecord record;
        record.Id = insertId_;
        // Must be called before the new row enters the store, because OrderBefore scans the stored
        // rows and may renumber them.
        record.Order = OrderBefore(insertBefore_);
        record.Values = std::move(buffer_);
        TRecord& r = records_.emplace(record.Id, std::move(record)).first->second;
        if (transaction_) transaction_->Created.insert(r.Id);
        if (versioning_) MarkChanged(r, TChange::Inserted);
        for (int slot = 0; slot < slotCount_; ++slot) postedSlots_.push_back(slot);
        const size_t at = PositionFor(&r);
        if (Visible(r)) view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(at), &r);
        // For a row the filter hides, the cursor goes to the row at the place it would have taken.
        SetCursor(static_cast<int>(at));
        notifiedRow_ = r.Id;  // the new row is the one the links heard of at Insert
    } else if (state_ == dsEdit) {
        TRecord& r = *editRecord_;
        for (int slot = 0; slot < slotCount_; ++slot)
            if (r.Values[size_t(slot)].index() != buffer_[size_t(slot)].index() ||
                QzmCompareStored(r.Values[size_t(slot)], buffer_[size_t(slot)]) != 0)
                postedSlots_.push_back(slot);
        // The old position has to be found while the stored values still match the view's order.
        const int was = IndexOf(&r);
        Touch(r);
        // The old values are kept at the first change after a checkpoint and not replaced by later
        // edits. An inserted row stays Inserted however often it is edited, so it is replayed as
        // one insert with its final values.
        if (r.Change == TChange::None && versioning_) {
            r.Base = r.Values;
            MarkChanged(r, TChange::Modified);
        }
        r.Values = std::move(buffer_);
        const int count = RecordCount();
        // Checking the two neighbours is enough, since the rest of the view did not change. If the
        // row is still visible and between them, nothing has to move.
        const bool stays = was >= 0 && Visible(r) && (was == 0 || Before(view_[size_t(was - 1)], &r)) &&
                           (was + 1 == count || Before(&r, view_[size_t(was + 1)]));
        int now = was;
        if (!stays) {
            if (was >= 0) view_.erase(view_.begin() + was);
            if (Visible(r)) {
                const size_t at = PositionFor(&r);
                view_.insert(view_.begin() + static_cast<std::ptrdiff_t>(at), &r);
                // Without repositioning the cursor keeps its index, so the row that now stands
                // there becomes current.
                if (autoReposition_) now = static_cast<int>(at);
            }
        }
        SetCursor(now < 0 ? cur_ : now);
    }
    DropBuffer();
}

void TQzmCustomMemTable::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    InternalCancel();
    DropBuffer();
    AfterMove();
}

void TQzmCustomMemTable::InternalCancel() { DropBuffer(); }

// In an insert this just cancels the new row. In an edit the unposted values are thrown away and
// the stored row is deleted.
void TQzmCustomMemTable::Delete() {
    CheckActive();
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    CheckModify();
    DropBuffer();
    if (!Current()) QzmError(23);
    InternalDelete();
    DoAfterDelete();
    AfterMove();
}

void TQzmCustomMemTable::InternalDelete() {
    TRecord* r = Current();
    if (!r) return;
    const int at = std::clamp(cur_, 0, RecordCount() - 1);
    view_.erase(view_.begin() + at);
    // A row inserted since the last checkpoint vanishes without a change entry, as its insert was
    // still pending. Without versioning an unchanged row is removed outright too.
    if (r->Change == TChange::Inserted || (r->Change == TChange::None && !versioning_)) {
        RemoveRecord(r->Id);
    } else {
        Touch(*r);
        if (r->Change == TChange::None) {
            r->Base = std::move(r->Values);
            MarkChanged(*r, TChange::Deleted);
        } else {
            // A modified row already holds its values from the last checkpoint in Base, so those
            // are kept as the old values of the delete, along with its place in the replay order.
            r->Change = TChange::Deleted;
        }
        r->Values.clear();
        r->Live = false;
    }
    // The cursor keeps its index, which now belongs to the following row. Deleting index 2 of 3
    // rows leaves 2, so the cursor is clamped to 1 and eof_ is set.
    SetCursor(at);
    if (at >= RecordCount()) eof_ = true;
}

// Removes the rows without marking them deleted, so a later Resolve does not report them. Inside a
// transaction RemoveRecord still keeps what Rollback needs.
void TQzmCustomMemTable::EmptyTable() {
    CheckActive();
    DropBuffer();
    std::vector<int64_t> ids;
    ids.reserve(records_.size());
    for (const auto& [id, r] : records_) ids.push_back(id);
    for (int64_t id : ids) RemoveRecord(id);
    changed_.clear();
    view_.clear();
    SetCursor(0);
    AfterMove();
}

// ---------------------------------------------------------------------------------------------
// Sort and filter

void TQzmCustomMemTable::SortOn(std::string_view fieldNames, TQzmSortOptions options) {
    std::vector<TQzmSortField> fields;
    for (const std::string& name : QzmSplitFieldNames(fieldNames))
        fields.push_back({name, (options & mtcoDescending) != 0});
    // Runs before the options are stored, so an error over a field name leaves them as they were.
    SetSortFields(std::move(fields));
    sortOptions_ = options;
}

void TQzmCustomMemTable::SetSortFields(std::vector<TQzmSortField> fields) {
    if (!Active()) {
        sortFields_ = std::move(fields);
        return;
    }
    CheckBrowseMode();
    // Resolved before anything is replaced: an unknown or lookup field raises here and the table
    // keeps its old order.
    std::vector<TResolvedSort> resolved = ResolveSort(fields);
    const TBookmark at = GetBookmark();
    sortFields_ = std::move(fields);
    sort_ = std::move(resolved);
    RebuildView();
    RestoreCursor(at);
    AfterMove();
}

void TQzmCustomMemTable::SetFilter(const std::string& text) {
    if (Active() && filtered_) {
        CheckBrowseMode();
        // Compiled into a local first, so malformed text raises while the old filter and its text
        // are still in force. On a closed or unfiltered table the text is stored unchecked and
        // compiled later.
        TQzmFilter compiled(text, fields_);
        filter_ = std::move(compiled);
        filterText_ = text;
        RebuildView();
        SetCursor(0);
        bof_ = true;
        AfterMove();
        return;
    }
    filterText_ = text;
}

// Turning the filter on compiles the stored text, and an error there leaves filtered_ false.
// Either way the cursor goes to the first row.
void TQzmCustomMemTable::SetFiltered(bool value) {
    if (value == filtered_) return;
    if (!Active()) {
        filtered_ = value;
        return;
    }
    CheckBrowseMode();
    if (value)
        filter_.emplace(filterText_, fields_);
    else
        filter_.reset();
    filtered_ = value;
    RebuildView();
    SetCursor(0);
    bof_ = true;
    AfterMove();
}

// ---------------------------------------------------------------------------------------------
// Links

void TQzmCustomMemTable::DisableControls() { ++disableCount_; }

// Calls nest, and the outermost one sends what was held back, as a single notification. A table
// closed and reopened in between counts as changed, not as disabled; a surplus call is ignored.
void TQzmCustomMemTable::EnableControls() {
    if (disableCount_ == 0 || --disableCount_ > 0) return;
    const bool change = heldChange_, disable = heldDisable_;
    heldChange_ = heldDisable_ = false;
    if (Active() && (change || disable))
        Notify(nullptr);
    else if (!Active() && disable)
        NotifyDisable();
}

// Tells the links when the current row differs from the last one announced, so repeated calls for
// the same row send nothing. The id of an unposted insert counts as a row here.
void TQzmCustomMemTable::AfterMove() {
    if (!Active()) return;
    const TBookmark now = state_ == dsInsert ? insertId_ : GetBookmark();
    if (now == notifiedRow_) return;
    notifiedRow_ = now;
    Notify(nullptr);
}

// Null means the current row may be a different one, and a list names the slots changed within it.
// While controls are disabled the list is not kept, so the held notification later goes out as a
// full change.
void TQzmCustomMemTable::Notify(const std::vector<int>* changedSlots) {
    if (disableCount_ > 0) {
        heldChange_ = true;
        return;
    }
    // Handlers may detach or destroy sources and links during the loop, so it walks copies and
    // looks each pointer up in the live lists before using it.
    const std::vector<TQzmDataSource*> sources = sources_;
    for (TQzmDataSource* source : sources) {
        if (!Holds(sources_, source)) continue;
        const std::vector<TQzmDataLink*> links = source->links_;
        for (TQzmDataLink* link : links)
            if (Holds(sources_, source) && Holds(source->links_, link)) link->Changed(changedSlots);
    }
}

void TQzmCustomMemTable::NotifyDisable() {
    if (disableCount_ > 0) {
        heldDisable_ = true;
        // Once the table is closed, an earlier held change has no row left to show.
        heldChange_ = false;
        return;
    }
    const std::vector<TQzmDataSource*> sources = sources_;
    for (TQzmDataSource* source : sources) {
        if (!Holds(sources_, source)) continue;
        const std::vector<TQzmDataLink*> links = source->links_;
        for (TQzmDataLink* link : links)
            if (Holds(sources_, source) && Holds(source->links_, link)) Fire(link->OnMasterDisable, link);
    }
}

// Leaves the table's list first and then clears the back pointers, so the links see no source
// instead of a destroyed one.
TQzmDataSource::~TQzmDataSource() {
    SetDataSet(nullptr);
    for (TQzmDataLink* link : links_) link->source_ = nullptr;
}

void TQzmDataSource::SetDataSet(TQzmCustomMemTable* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_) Erase(dataSet_->sources_, this);
    dataSet_ = dataSet;
    if (dataSet_) dataSet_->sources_.push_back(this);
}

TQzmDataLink::~TQzmDataLink() { SetDataSource(nullptr); }

void TQzmDataLink::SetDataSource(TQzmDataSource* source) {
    if (source_ == source) return;
    if (source_) Erase(source_->links_, this);
    source_ = source;
    if (source_) source_->links_.push_back(this);
}

std::vector<TQzmField*> TQzmDataLink::Fields() const {
    if (!Active()) return {};
    return DataSet()->GetFieldList(fieldNames_);
}

// With a slot list the link fires only if one of its fields is in it, or if it names no fields and
// so follows the whole row. Without a list it fires in any case.
void TQzmDataLink::Changed(const std::vector<int>* changedSlots) {
    if (changedSlots) {
        const std::vector<std::string> names = QzmSplitFieldNames(fieldNames_);
        bool touched = names.empty();
        for (const std::string& name : names) {
            const TQzmField* field = DataSet() ? DataSet()->FindField(name) : nullptr;
            if (field && std::find(changedSlots->begin(), changedSlots->end(), field->Slot()) != changedSlots->end())
                touched = true;
        }
        if (!touched) return;
    }
    Fire(OnMasterChange, this);
}

// ---------------------------------------------------------------------------------------------
// Delta handler

const TQzmField* TQzmDeltaRecord::FindField(std::string_view name) const {
    for (const TQzmField* field : fields_)
        if (SameText(field->FieldName(), name)) return field;
    return nullptr;
}

// The index counts the record's own field list, while the value is found by slot. For a table with
// A, a lookup and B, Resolve passes A and B, so index 1 is B here though it is 2 in the table.
TQzmFieldValue TQzmDeltaRecord::OldValue(int index) const {
    const TQzmField& f = Fields(index);
    return TQzmFieldValue(f.DataType(), f.FieldName(), old_[static_cast<size_t>(f.Slot())]);
}

TQzmFieldValue TQzmDeltaRecord::NewValue(int index) const {
    const TQzmField& f = Fields(index);
    return TQzmFieldValue(f.DataType(), f.FieldName(), new_[static_cast<size_t>(f.Slot())]);
}

TQzmCustomDeltaHandler::~TQzmCustomDeltaHandler() { SetDataSet(nullptr); }

void TQzmCustomDeltaHandler::SetDataSet(TQzmCustomMemTable* table) {
    if (table)
        table->SetDeltaHandler(this);
    else if (dataSet_)
        dataSet_->SetDeltaHandler(nullptr);
}

// Passes each pending change to InsertRecord, ModifyRecord or DeleteRecord with old and new
// values. It does not clear the changes; CheckPoint does, so resolving again without it sends them
// again.
void TQzmCustomDeltaHandler::Resolve() {
    TQzmCustomMemTable* table = dataSet_;
    if (!table) QzmError(31);
    if (!table->Active()) return;
    table->CheckBrowseMode();
    struct TChanged {
        int64_t Seq, Id;
    };
    std::vector<TChanged> order;
    for (int64_t id : table->changed_) order.push_back({table->records_.at(id).FirstChange, id});
    // changed_ is not kept in order of change, so the rows are sorted by the number MarkChanged
    // gave them. A row inserted as 1 and edited after change 2 still comes first.
    std::sort(order.begin(), order.end(), [](const TChanged& a, const TChanged& b) { return a.Seq < b.Seq; });
    std::vector<TQzmField*> fields;
    for (const auto& field : table->fields_)
        if (field->Slot() >= 0) fields.push_back(field.get());
    // Stands in for the side that does not exist: the old values of an insert and the new values
    // of a delete, whose own Values are empty.
    const std::vector<TQzmStored> nulls(static_cast<size_t>(table->slotCount_));
    for (const TChanged& c : order) {
        // Copies: the handler may change the table meanwhile.
        const auto it = table->records_.find(c.Id);
        // An earlier handler call may have removed this row or checkpointed the table, and then
        // nothing is left to send for it.
        if (it == table->records_.end() || it->second.Change == TQzmCustomMemTable::TChange::None) continue;
        const TQzmCustomMemTable::TRecord r = it->second;
        switch (r.Change) {
        case TQzmCustomMemTable::TChange::Inserted: InsertRecord(TQzmDeltaRecord(fields, nulls, r.Values)); break;
        case TQzmCustomMemTable::TChange::Modified: ModifyRecord(TQzmDeltaRecord(fields, r.Base, r.Values)); break;
        case TQzmCustomMemTable::TChange::Deleted: DeleteRecord(TQzmDeltaRecord(fields, r.Base, nulls)); break;
        case TQzmCustomMemTable::TChange::None: break;
        }
    }
}

} // namespace vistrel
