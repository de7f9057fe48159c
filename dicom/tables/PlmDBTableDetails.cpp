// The remote table's detail tables, master link, refresh timer and lookup tables.
#include <algorithm>

#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/tables/SqlLiterals.h"
#include "dicom/dictionary/PlmMsg.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/SysUtils.h"
#include "platform/runtime/ViewTimer.h"

namespace vistrel {
namespace {

// "NAME=literal" for a field's current value; a name that is not one raises.
std::string Equals(const std::string& name, const TQzmField& value) {
    // The name goes into the statement unquoted, so it is checked before any text is built; only
    // the value passes through SqlFieldLiteral.
    CheckSqlName(name);
    return name + "=" + SqlFieldLiteral(value);
}

} // namespace

// Cuts at each semicolon and handles the last piece after the final one in the same way: "A; ;B;"
// gives A and B, and an empty text gives an empty list.
std::vector<std::string> TPlmDBTable::NameList(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t p = text.find(';', start);
        std::string name = Trim(text.substr(start, p == std::string::npos ? std::string::npos : p - start));
        if (!name.empty()) names.push_back(name);
        if (p == std::string::npos) return names;
        start = p + 1;
    }
}

// Both handlers capture this table, so the link must not outlive it. A master change goes through
// ScheduleDetailRefresh, which may delay the reload, while a disabled master only moves the
// cursor.
void TPlmDBTable::ConnectMasterLink() {
    dataSource_.SetDataSet(this);
    masterLink_.OnMasterChange = [this](TObject*) { ScheduleDetailRefresh(); };
    masterLink_.OnMasterDisable = [this](TObject*) { GotoFirst(); };
}

// The timer goes first, so no tick can reach a table that is being taken apart. Pointers and
// references handed out by GetLookupTable and DetailTable are dead after this.
void TPlmDBTable::FreeLinkedTables() {
    FreeRefreshTimer();
    details_.clear();
    lookups_.clear();
}

void TPlmDBTable::FreeRefreshTimer() {
    if (!refreshTimer_) return;
    refreshTimer_->SetEnabled(false);
    // The hook is told while the timer still exists, because it receives a reference to it.
    if (TViewTimerHook* hook = ViewTimerHook()) hook->TimerFreed(*refreshTimer_);
    refreshTimer_.reset();
}

// Null without a master and also when the master is a plain memory table, so walks up the chain
// end there.
TPlmDBTable* TPlmDBTable::MasterTable() const { return dynamic_cast<TPlmDBTable*>(masterLink_.DataSet()); }

void TPlmDBTable::SetMasterSource(TQzmDataSource* source) {
    // The whole chain above the new master: a table met again would refresh without end.
    int steps = 0;
    for (TQzmCustomMemTable* t = source ? source->DataSet() : nullptr; t; ++steps) {
        // The step limit (64 with a MaxDetailDepth of 16) ends the walk when the tables above form
        // a ring that does not contain this one. A null source skips the loop and just detaches.
        if (t == this || steps > MaxDetailDepth * 4) throw EDatabaseError(std::string(KitMessages[1]));
        auto* remote = dynamic_cast<TPlmDBTable*>(t);
        t = remote ? remote->masterLink_.DataSet() : nullptr;
    }
    masterLink_.SetDataSource(source);
}

void TPlmDBTable::SetMasterFields(const std::string& names) {
    // The names are kept twice: RefreshFromMaster reads them from the link, and the base class has
    // its own copy. Set them only through here, or the two drift apart.
    masterLink_.SetFieldNames(names);
    TQzmCustomMemTable::SetMasterFields(names);
}

void TPlmDBTable::SetDetailFields(const std::string& names) { TQzmCustomMemTable::SetDetailFields(names); }

void TPlmDBTable::SetImmediateRefresh(bool value) {
    if (value == immediateRefresh_) return;
    immediateRefresh_ = value;
    for (const auto& detail : details_) detail->SetImmediateRefresh(value);
    RefreshFromMaster(false);
}

void TPlmDBTable::ScheduleDetailRefresh() {
    TViewTimerHook* hook = ViewTimerHook();
    if (immediateRefresh_ || !hook) {
        RefreshFromMaster(false);
        return;
    }
    if (!refreshTimer_) {
        refreshTimer_ = std::make_unique<TViewTimer>();
        refreshTimer_->SetInterval(RefreshInterval);
        refreshTimer_->OnTimer = [this](TObject*) { RefreshTick(); };
        hook->TimerMade(*refreshTimer_);
    }
    // Each further change starts the count again, so quick scrolling through the master causes one
    // reload after it stops, not one per row.
    refreshTicks_ = 0;
    refreshTimer_->SetEnabled(true);
}

void TPlmDBTable::RefreshTick() {
    // Three ticks only count (0 to 1, 1 to 2, 2 to 3) and the fourth refreshes, about 160 ms after
    // the last change.
    if (refreshTicks_ < 3) {
        ++refreshTicks_;
        return;
    }
    refreshTicks_ = 0;
    // Stopped before the refresh, so that a refresh that throws is not repeated on every tick and
    // a newly scheduled one keeps its running timer.
    refreshTimer_->SetEnabled(false);
    RefreshFromMaster(false);
}

void TPlmDBTable::GotoFirst() {
    if (Active()) First();
}

// Builds a condition from the master row and reloads only when it differs from the current
// WhereSQL, when forced, or after the rows were emptied. Without an active master or without names
// on either side the rows stay as they are.
void TPlmDBTable::RefreshFromMaster(bool force) {
    TQzmCustomMemTable* master = masterLink_.DataSet();
    const std::vector<std::string> masterNames = NameList(masterLink_.FieldNames());
    const std::vector<std::string> detailNames = NameList(DetailFields());
    if (!master || !master->Active() || masterNames.empty() || detailNames.empty()) return;
    DisableControls();
    try {
        std::string condition;
        bool emptied = false;
        // Pairs up to the shorter list; a detail field without its master field has no condition.
        for (size_t i = 0; i < detailNames.size() && i < masterNames.size(); ++i) {
            const TQzmField& value = master->FieldByName(masterNames[i]);
            if (value.IsNull()) {
                // Pending changes are sent first, since emptying the table drops the rows that
                // hold them.
                ApplyUpdates();
                if (Active()) EmptyTable();
                // the rows no longer match WhereSQL: the next key reloads even when it is the same
                emptiedByMaster_ = true;
                emptied = true;
                break;
            }
            // Master fields "ID;NR" with detail fields "PID;NR" give "PID=... and NR=...", with
            // the literals taken from the master's ID and NR.
            condition += (i ? " and " : "") + Equals(detailNames[i], value);
        }
        if (!emptied) {
            // The condition is never empty here: both lists have at least one name, so the leading
            // " and " always has something before it.
            if (!extraDetailFilter_.empty()) condition += " and " + extraDetailFilter_;
            if (force || emptiedByMaster_ || condition != WhereSQL()) {
                SetWhereSQL(condition);
                Reopen();
                // Cleared only after the reload succeeded; if Reopen throws, the flag stays and
                // the next refresh tries again.
                emptiedByMaster_ = false;
            }
        }
        // Runs even when nothing was reloaded, because the master's state can change while its key
        // stays the same.
        ApplyMasterReadOnly(*master);
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void TPlmDBTable::ApplyMasterReadOnly(TQzmCustomMemTable& master) {
    if (!Active() || FieldCount() == 0) return;
    // The lock below sets all fields together, so the first one tells whether it is on. It is
    // lifted before the current master row is judged.
    if (Fields(0).ReadOnly())
        for (int i = 0; i < FieldCount(); ++i) Fields(i).SetReadOnly(false);
    auto* remote = dynamic_cast<TPlmDBTable*>(&master);
    // A ReadOnlyAfter of 999 or more switches the rule off.
    if (!definition_ || definition_->ReadOnlyAfter >= 999 || !remote || !remote->definition_ ||
        !remote->definition_->States)
        return;
    const TQzmField* state = remote->FindField(remote->definition_->States->Name);
    // With ReadOnlyAfter 3, a master state of 2 or null leaves the fields editable, while 3 and
    // above locks them.
    if (!state || state->IsNull() || state->AsLargeInt() < definition_->ReadOnlyAfter) return;
    for (int i = 0; i < FieldCount(); ++i) Fields(i).SetReadOnly(true);
}

// Walks from this table up through its masters, comparing names without regard to case. The count
// includes this table, so a chain of 16 accepts no further detail.
std::string TPlmDBTable::ChainRefusal(const std::string& name) const {
    int depth = 0;
    for (const TPlmDBTable* t = this; t; t = t->MasterTable(), ++depth)
        if (SameText(t->ObjectName(), name))
            return "The detail table " + name + " is already open above it";
    if (depth >= MaxDetailDepth)
        return "The detail table " + name + " is deeper than " + IntToStr(MaxDetailDepth) + " tables";
    return "";
}

// Opens depth first: each detail is stored and then opens its own details. After a failure the
// details already opened stay, and while there are any, another call does nothing.
void TPlmDBTable::OpenDetailTables(const std::string& where) {
    if (!definition_ || !Active() || !definition_->DetailRelations || definition_->DetailRelations->Count() == 0 ||
        !details_.empty())
        return;
    for (TPlmCollect* relation : definition_->DetailRelations->ChildList()) {
        const std::string name = relation->Name;
        if (const std::string refusal = ChainRefusal(name); !refusal.empty()) {
            Ui().ShowMessage(std::string(KitMessages[222]) + refusal);
            return;
        }
        auto detail = std::make_unique<TPlmDBTable>();
        try {
            if (primaryKeys_.empty()) throw EDatabaseError("The table " + objectName_ + " has no primary key");
            const std::string& key = primaryKeys_.front();
            detail->AppSrvClient = AppSrvClient.get();
            detail->SetTableLoadMode(tableLoadMode_);
            detail->OnHttpGet = OnHttpGet;
            detail->OnHttpPost = OnHttpPost;
            detail->SetObjectName(name);
            detail->SetWhereSQL(where);
            detail->SetMasterSource(&dataSource_);
            detail->SetMasterFields(key);
            detail->SetDetailFields(key);
            // Set directly because SetImmediateRefresh would call RefreshFromMaster and load the
            // rows before the event below has run.
            detail->immediateRefresh_ = immediateRefresh_;
            // Has the same form RefreshFromMaster builds for this single key, so a later refresh
            // on the same master row finds nothing changed, unless an extra filter is set.
            detail->SetWhereSQL(Equals(key, FieldByName(key)));
            if (OnOpenDetailtable) OnOpenDetailtable(this, detail.get());
            detail->Reopen();
        } catch (const std::exception& e) {
            Ui().ShowMessage(std::string(KitMessages[222]) + e.what());
            return;
        }
        // Must follow Reopen, which brings the detail its definition. The limit is stated in the
        // master's definition but read by ApplyMasterReadOnly from the detail's.
        if (auto* group = dynamic_cast<TPlmFieldGroup*>(definition_->Find(detail->ObjectName()));
            group && group->LinkedTable && detail->definition_)
            detail->definition_->ReadOnlyAfter = group->LinkedTable->ReadOnlyAfter;
        details_.push_back(std::move(detail));
        details_.back()->OpenDetailTables("");
    }
}

TPlmDBTable& TPlmDBTable::DetailTable(int index) const {
    if (index < 0 || index >= DetailCount()) throw Exception(std::string(KitMessages[204]));
    return *details_[static_cast<size_t>(index)];
}

// Tables are reused by exact name, whatever their condition: asking again with another where
// reloads the same table, and an earlier caller's pointer then shows the new rows. This table owns
// the result.
TPlmDBTable* TPlmDBTable::GetLookupTable(const std::string& objectName, const std::string& where) {
    try {
        if (definition_ && Active())
            for (const auto& lookup : lookups_)
                if (lookup->ObjectName() == objectName) {
                    if (lookup->WhereSQL() != where) {
                        lookup->SetWhereSQL(where);
                        lookup->Reopen();
                    }
                    return lookup.get();
                }
    } catch (const std::exception& e) {
        Ui().ShowMessage(std::string(KitMessages[222]) + e.what());
        return nullptr;
    }
    auto lookup = std::make_unique<TPlmDBTable>();
    try {
        lookup->AppSrvClient = AppSrvClient.get();
        lookup->SetTableLoadMode(tableLoadMode_);
        lookup->OnHttpGet = OnHttpGet;
        lookup->OnHttpPost = OnHttpPost;
        lookup->SetObjectName(objectName);
        lookup->SetWhereSQL(where);
        lookup->SetProfileName(profileName_);
        lookup->Reopen();
    } catch (const std::exception& e) {
        Ui().ShowMessage(std::string(KitMessages[222]) + e.what());
        return nullptr;
    }
    // A table that did not open without raising is dropped here and never enters the list for
    // reuse.
    if (!lookup->Active()) return nullptr;
    lookups_.push_back(std::move(lookup));
    return lookups_.back().get();
}

// Works in two passes, because adding fields while walking them by index would change the list
// under the loop.
void TPlmDBTable::BuildLookupFields() {
    if (!definition_) return;
    struct TNew {
        std::string Name;
        const TQzmField* Result;
        TPlmDBTable* Table;
        std::string Key, Label;
    };
    std::vector<TNew> fields;
    for (int i = 0; i < FieldCount(); ++i) {
        const TQzmField& field = Fields(i);
        if (field.FieldKind() != fkData) continue;
        const TPlmFieldGroup* def = definition_->FieldByName(field.FieldName());
        if (!def || def->LookupTable.empty()) continue;
        TPlmDBTable* lookup = GetLookupTable(def->LookupTable, def->LookupWhere);
        if (!lookup || !lookup->definition_) continue;
        for (int j = 0; j < lookup->FieldCount(); ++j) {
            const TQzmField& result = lookup->Fields(j);
            const TPlmFieldGroup* shown = lookup->definition_->FieldByName(result.FieldName());
            if (!shown || shown->WidthInMaster <= 0 || shown->Nullable) continue;
            // A physical table DOCTOR with a field NAME gives the lookup field DOCTORNAME.
            fields.push_back({lookup->PhysicalTableName() + result.FieldName(), &result, lookup, field.FieldName(),
                              shown->Prompt});
        }
    }
    for (const TNew& f : fields) {
        // Keeps repeated calls from adding a field twice. It also means that when two fields use
        // the same lookup table, only the first gets its lookup fields.
        if (FindField(f.Name)) continue;
        // The same name is passed for both keys, so the lookup table must have its key under the
        // name of this table's field.
        AddLookupField(f.Name, f.Result->DataType(), f.Result->Size(), f.Table, f.Key, f.Key, f.Result->FieldName());
        if (TQzmField* made = FindField(f.Name)) made->SetDisplayLabel(f.Label);
    }
}

} // namespace vistrel
