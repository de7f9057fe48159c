/*
 * Turns the changed rows of a data set into SQL statements and gathers them in a batch for the
 * application server. An inserted, modified or deleted row adds at most one statement, with new
 * values as parameters and key values as literals in the WHERE clause. The owner must set the
 * table reference, the primary keys and, where fields are renamed, the column callback before rows
 * are handled. TakeBatch hands the gathered statements over and leaves the batch empty.
 */
#include "dicom/tables/PlmDeltaHandler.h"

#include "dicom/tables/AppServerRows.h"
#include "dicom/tables/SqlLiterals.h"
#include "dicom/dataset/DicomText.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {
namespace {

bool IsIntegerType(TFieldType type) {
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftLargeint || type == ftAutoInc;
}

bool IsTextType(TFieldType type) {
    return type == ftString || type == ftFixedChar || type == ftWideString || type == ftMemo || type == ftFmtMemo;
}

bool IsEmptyText(const TQzmFieldValue& value) {
    const auto* text = std::get_if<std::string>(&value.Stored());
    return IsTextType(value.DataType()) && text && text->empty();
}

bool Differ(const TQzmFieldValue& a, const TQzmFieldValue& b) {
    if (a.IsNull() != b.IsNull()) return true;
    return QzmCompareStored(a.Stored(), b.Stored()) != 0;
}

} // namespace

std::string SqlKeyLiteral(const TQzmFieldValue& value) {
    const TFieldType type = value.DataType();
    if (IsIntegerType(type)) return IntToStr(value.AsLargeInt());
    if (type == ftFloat || type == ftCurrency) return SqlNumberLiteral(value.AsFloat());
    if (type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp)
        return SqlTextLiteral(DicomDateTimeToStr(value.AsDateTime()));
    return SqlTextLiteral(value.AsString());
}

std::string SqlTableReference(const std::string& linkName, const std::string& tableName) {
    CheckSqlName(tableName);
    if (linkName.empty() || tableName.find('.') != std::string::npos) return tableName;
    CheckSqlName(linkName);
    return linkName + "." + tableName;
}

std::vector<TAppServerStatement> TPlmDeltaHandler::TakeBatch() {
    std::vector<TAppServerStatement> taken;
    taken.swap(batch_);
    return taken;
}

// Names go into the SQL text and cannot be parameters, so they are checked here first.
std::string TPlmDeltaHandler::Column(const TQzmField& field) const {
    std::string name = ColumnName ? ColumnName(field) : field.FieldName();
    CheckSqlName(name);
    return name;
}

// Uses the old values, since the server still has the row under them. Integer keys ID 7 and NO 2
// give WHERE ID=7 and NO=2.
std::string TPlmDeltaHandler::KeyCondition(const TQzmDeltaRecord& record) const {
    if (PrimaryKeys.empty())
        throw EDatabaseError("The table " + TableReference + " has no primary key: rows cannot be changed");
    std::string condition;
    for (const std::string& key : PrimaryKeys) {
        int index = -1;
        for (int i = 0; i < record.FieldCount() && index < 0; ++i)
            if (SameText(record.Fields(i).FieldName(), key)) index = i;
        if (index < 0) throw EDatabaseError("The key field " + key + " is not a field of " + TableReference);
        const TQzmFieldValue old = record.OldValue(index);
        // In SQL = matches no null, so the statement would change no row.
        if (old.IsNull()) throw EDatabaseError("The key field " + key + " of a changed row is null");
        condition += (condition.empty() ? " WHERE " : " and ") + Column(record.Fields(index)) + "=" +
                     SqlKeyLiteral(old);
    }
    return condition;
}

void TPlmDeltaHandler::InsertRecord(const TQzmDeltaRecord& record) {
    TAppServerStatement statement;
    std::string columns, values;
    for (int i = 0; i < record.FieldCount(); ++i) {
        const TQzmFieldValue value = record.NewValue(i);
        // A column left out gets whatever default the server's table has, null if none.
        if (value.IsNull() || IsEmptyText(value)) continue;
        const std::string name = Column(record.Fields(i));
        columns += (columns.empty() ? "" : ",") + name;
        values += (values.empty() ? ":" : ",:") + name;
        statement.Params.push_back({name, value.DataType(), value.Stored()});
    }
    if (columns.empty()) return;
    statement.SQL = "INSERT INTO " + SqlTableReference("", TableReference) + " (" + columns + ") VALUES (" + values + ")";
    batch_.push_back(std::move(statement));
}

// Only changed fields are set: a new name and a cleared age give SET NAME=:NAME,AGE=NULL.
void TPlmDeltaHandler::ModifyRecord(const TQzmDeltaRecord& record) {
    TAppServerStatement statement;
    std::string set;
    for (int i = 0; i < record.FieldCount(); ++i) {
        const TQzmFieldValue before = record.OldValue(i), after = record.NewValue(i);
        if (!Differ(before, after)) continue;
        const std::string name = Column(record.Fields(i));
        set += (set.empty() ? "" : ",") + name + "=";
        if (after.IsNull()) {
            set += "NULL";
        } else {
            set += ":" + name;
            statement.Params.push_back({name, after.DataType(), after.Stored()});
        }
    }
    // Tested before KeyCondition, so an unchanged row does not throw for a missing key.
    if (set.empty()) return;
    statement.SQL = "UPDATE " + SqlTableReference("", TableReference) + " SET " + set + KeyCondition(record);
    batch_.push_back(std::move(statement));
}

// Throws through KeyCondition when the table has no key, so no DELETE goes out without a
// condition.
void TPlmDeltaHandler::DeleteRecord(const TQzmDeltaRecord& record) {
    batch_.push_back({"DELETE FROM " + SqlTableReference("", TableReference) + KeyCondition(record), {}});
}

} // namespace vistrel
