// TPlmDBTable's hooks while rows are added, posted and deleted: the values a new row
// takes from its master, profile and state, the definition's defaults and date macros,
// the ORDER_IDX column, the empty-row rule, NEEDLOCK and the cascade to the details.
#include <algorithm>

#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/PlmDBTable.h"
#include "dicom/tables/PlmSQLData.h"
#include "dicom/tables/SqlLiterals.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

// A year is a flat 365 days, so a span with a leap day lands one day short: 1 March 2023 plus 365
// gives 29 February 2024.
constexpr double DaysPerYear = 365;

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool ServerMode(TPlmDBTableLoadMode mode) { return mode == plmLoadFromNetwork || mode == plmLoadFromWadoPost; }

bool HoldsValue(const TQzmField& field) {
    if (field.IsNull()) return false;
    return !(IsTextFieldType(field.DataType()) && field.AsString().empty());
}

} // namespace

TDateTime TPlmDBTable::CurrentTime() const { return clock_ ? clock_() : Now(); }

// Looks for a field of that name, then for one under the definition's ByName. Null means neither
// exists, and callers must test for it.
TQzmField* TPlmDBTable::DefinedField(const std::string& name) const {
    if (TQzmField* field = FindField(name)) return field;
    if (definition_)
        if (const TPlmFieldGroup* group = definition_->FieldByName(name); group && !group->ByName.empty())
            return FindField(group->ByName);
    return nullptr;
}

// Master values come first, then profile and state, so a later step overwrites an earlier one on
// the same field. Rows being loaded skip all three.
void TPlmDBTable::DoOnNewRecord() {
    if (!loading_) {
        TQzmCustomMemTable* master = masterLink_.DataSet();
        if (master && master->Active()) {
            const std::vector<std::string> masterNames = NameList(masterLink_.FieldNames());
            const std::vector<std::string> detailNames = NameList(DetailFields());
            for (size_t i = 0; i < masterNames.size() && i < detailNames.size(); ++i) {
                const TQzmField* from = master->FindField(masterNames[i]);
                TQzmField* to = FindField(detailNames[i]);
                if (from && to) to->SetStored(from->Value().Stored());
            }
        }
        if (definition_ && definition_->Profiles && definition_->Profiles->Count() > 0 && !profileName_.empty())
            if (const TPlmProfile* profile = definition_->Profiles->FindProfile(profileName_))
                if (TQzmField* field = DefinedField(definition_->ProfileField)) field->SetAsInteger(profile->Value);
        if (definition_ && definition_->States && definition_->States->Count() > 0)
            if (const auto* first = dynamic_cast<const TPlmState*>(definition_->States->Items(0)))
                if (TQzmField* field = DefinedField(definition_->States->Name)) field->SetAsInteger(first->Value);
    }
    TQzmCustomMemTable::DoOnNewRecord();
}

// Works out the new row's number before the insert, because NumberNewRow moves the cursor and
// posts other rows. DoAfterInsert writes the number.
void TPlmDBTable::DoBeforeInsert() {
    TQzmField* order = loading_ || renumbering_ ? nullptr : FindField(orderFieldName_);
    if (order) {
        // the walks tell the details of one move at most
        DisableControls();
        try {
            NumberNewRow(*order);
        } catch (...) {
            // An exception skips the reset in NumberNewRow; a flag left set would turn off the
            // empty-row rule and NeedLock saving.
            renumbering_ = false;
            EnableControls();
            throw;
        }
        EnableControls();
    }
    TQzmCustomMemTable::DoBeforeInsert();
}

// Sets nextOrderIndex_ and makes room for it. Appending to 1, 2, 5 gives 6, and an empty table
// gives 1. Inserting at 2 in 1, 2, 3 gives 2, and the old 2 and 3 become 3 and 4.
void TPlmDBTable::NumberNewRow(TQzmField& order) {
    if (Appending() || IsEmpty()) {
        // after the last row, whatever the order the rows are shown in
        int64_t last = 0;
        const TBookmark mark = IsEmpty() ? 0 : GetBookmark();
        for (First(); !Eof(); Next()) last = std::max(last, order.AsLargeInt());
        if (mark) GotoBookmark(mark);
        nextOrderIndex_ = last + 1;
        return;
    }
    nextOrderIndex_ = order.AsLargeInt();
    // the rows from here to the last, taken before the first edit: a sort on the column
    // moves them while they change
    const TBookmark mark = GetBookmark();
    std::vector<TBookmark> rows = {mark};
    for (Next(); !Eof(); Next()) rows.push_back(GetBookmark());
    // While set, these posts bypass RowIsEmpty, and DoAfterPost starts no save in the middle of
    // the shift.
    renumbering_ = true;
    for (TBookmark row : rows) {
        GotoBookmark(row);
        Edit();
        order.SetAsLargeInt(order.AsLargeInt() + 1);
        Post();
    }
    renumbering_ = false;
    GotoBookmark(mark);
}

void TPlmDBTable::DoAfterInsert() {
    TQzmCustomMemTable::DoAfterInsert();
    if (loading_) return;
    const TDateTime now = CurrentTime();
    for (const std::string& line : defaultValues_) {
        // The first = splits the line, so A=B=C gives field A the text B=C.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        TQzmField* field = DefinedField(line.substr(0, eq));
        if (!field || field->ReadOnly() || field->FieldKind() != fkData) continue;
        const std::string written = line.substr(eq + 1);
        // Upper case is for the comparison with macros only; plain text goes in as written, and PY
        // and WB match only in capitals.
        const std::string macro = UpperAscii(written);
        if (macro == "NOW") {
            field->SetAsDateTime(now);
        } else if (macro == "TOMORROW") {
            field->SetAsDateTime(now + 1);
        } else if (macro == "YESTERDAY") {
            field->SetAsDateTime(now - 1);
        } else if (macro == "NEXTYEAR") {
            field->SetAsDateTime(now + DaysPerYear);
        } else if (macro == "LASTYEAR") {
            field->SetAsDateTime(now - DaysPerYear);
        } else if (macro == "NEXT3YEAR") {
            field->SetAsDateTime(now + 3 * DaysPerYear);
        } else if (macro == "LAST3YEAR") {
            field->SetAsDateTime(now - 3 * DaysPerYear);
        } else if (macro == "AUTO") {
            // The counter tells apart rows made in the same millisecond, up to 1000 of them. At
            // 14:07:09.120 on 5 March 2024 a counter of 7 gives 202403051407091207.
            autoCounter_ = (autoCounter_ + 1) % 1000;
            field->SetAsString(FormatDateTime("yyyymmddhhnnsszzz", now) + IntToStr(autoCounter_));
        } else if (macro == "GENID") {
            field->SetAsLargeInt(GenerateID(*field));
        } else if (macro == "INX" || macro == "REM") {
            // Both begin as empty text; they differ in RowIsEmpty, where a REM field counts and an
            // INX field does not.
            field->SetAsString("");
        } else if (written == "PY" || written == "WB") {
        } else if (OnGetDefaultValue) {
            OnGetDefaultValue(*field, written);
        } else {
            field->SetAsString(written);
        }
    }
    if (TQzmField* order = FindField(orderFieldName_)) order->SetAsLargeInt(nextOrderIndex_);
}

// A row is empty when no counted data field holds a value. Fields with a default are not counted,
// even if the user changed them, unless the default is REM. Values copied from the master count
// like typed ones.
bool TPlmDBTable::RowIsEmpty() const {
    for (int i = 0; i < FieldCount(); ++i) {
        const TQzmField& field = Fields(i);
        if (field.FieldKind() != fkData || SameText(field.FieldName(), orderFieldName_)) continue;
        bool counted = true;
        for (const std::string& line : defaultValues_) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos || DefinedField(line.substr(0, eq)) != &field) continue;
            counted = UpperAscii(line.substr(eq + 1)) == "REM";
        }
        if (counted && HoldsValue(field)) return false;
    }
    return true;
}

// Cancels an empty row instead of storing it. This holds for an edited row too, once its counted
// fields have been cleared.
void TPlmDBTable::InternalPost() {
    if (!loading_ && !renumbering_ && RowIsEmpty()) {
        InternalCancel();
        return;
    }
    TQzmCustomMemTable::InternalPost();
}

// With NeedLock each user post is saved at once. The flags keep out posts from loading,
// renumbering and a running save.
void TPlmDBTable::DoAfterPost() {
    TQzmCustomMemTable::DoAfterPost();
    if (loading_ || renumbering_ || applying_ || !definition_ || !definition_->NeedLock) return;
    ApplyUpdates();
}

// Queues one DELETE for each linked detail in cascade_; SendUpdates sends them later. Outside the
// server modes nothing is queued.
void TPlmDBTable::InternalDelete() {
    // the details' rows go in the same batch, ahead of this row's DELETE
    for (const auto& detail : details_) {
        const std::vector<std::string> detailNames = NameList(detail->DetailFields());
        const std::vector<std::string> masterNames = NameList(detail->masterLink_.FieldNames());
        if (detailNames.empty() || !ServerMode(tableLoadMode_)) continue;
        std::string condition;
        bool known = true;
        for (size_t i = 0; i < detailNames.size() && i < masterNames.size() && known; ++i) {
            // the server's rows are linked by the value at the checkpoint (a key edited since has not reached it)
            const TQzmFieldValue value = CheckpointValue(FieldByName(masterNames[i]));
            const TQzmField* field = detail->FindField(detailNames[i]);
            const std::string column = field ? detail->ColumnName(*field) : detailNames[i];
            CheckSqlName(column);
            // One null link value is enough to skip the detail: = matches no null in SQL, and a
            // shortened condition would delete too many rows.
            known = !value.IsNull();
            // written as the detail's refresh writes it, so that the rows it showed are the ones that go
            if (known) condition += std::string(i ? " and " : " WHERE ") + column + "=" + SqlFieldLiteral(value);
        }
        // a row not linked to any detail row has none to delete
        if (!known || condition.empty()) continue;
        cascade_.push_back({"DELETE FROM " + SqlTableReference(detail->dbLinkName_, detail->physicalTableName_) +
                                condition,
                            {}});
    }
    // Comes last, since the link values above are read from the row being deleted.
    TQzmCustomMemTable::InternalDelete();
}

} // namespace vistrel
