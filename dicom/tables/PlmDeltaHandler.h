#pragma once
// TPlmDeltaHandler: turns the changes a remote table resolves since its checkpoint into
// the SQL statements of one EXEC batch (INSERT, UPDATE, DELETE with named parameters).
// Made and owned by its table; runs on the thread that uses it.
//
// Decisions:
// - Every table, column and parameter name goes through CheckSqlName before it enters a
//   text; values travel as parameters, key values of conditions as literals.
// - UPDATE and DELETE need a full key condition: no primary key, a key field the row
//   lacks, or a key whose old value is null raise EDatabaseError and add nothing, so that
//   no statement can ever reach every row of the server's table.
// - Key literals: numbers for numeric types (written with "." whatever the settings),
//   date-times in the DICOM form the parameters carry, every other value as a quoted text.
#include <functional>
#include <string>
#include <vector>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/tables/QzmMemTable.h"

namespace vistrel {

class TPlmDBTable;

// The literal that stands for a key's old value in a condition.
std::string SqlKeyLiteral(const TQzmFieldValue& value);

// "LINK.TABLE" when a link name is set and the table name holds no ".", else the table
// name; both checked.
std::string SqlTableReference(const std::string& linkName, const std::string& tableName);

class TPlmDeltaHandler : public TQzmCustomDeltaHandler {
public:
    // The table the statements name (SqlTableReference), its primary-key fields (data-set
    // names) and the column name of a field (the field's own name when unset).
    std::string TableReference;
    std::vector<std::string> PrimaryKeys;
    std::function<std::string(const TQzmField&)> ColumnName;
    // The table whose connection ExecuteBatch uses (not owned).
    TPlmDBTable* Owner = nullptr;

    const std::vector<TAppServerStatement>& Batch() const { return batch_; }
    void AddStatement(TAppServerStatement statement) { batch_.push_back(std::move(statement)); }
    // Hands the statements over and leaves the batch empty.
    std::vector<TAppServerStatement> TakeBatch();
    void ClearBatch() { batch_.clear(); }
    // Sends the batch in one EXEC request, which empties it (PlmDBTableEdits.cpp). An error
    // answer offers Retry up to three times over the connection; an error, a request
    // that is not completed, no answer, or a table loaded read-only raise.
    void ExecuteBatch();

protected:
    void InsertRecord(const TQzmDeltaRecord& record) override;
    void ModifyRecord(const TQzmDeltaRecord& record) override;
    void DeleteRecord(const TQzmDeltaRecord& record) override;

private:
    std::string Column(const TQzmField& field) const;
    // " WHERE K='x' and L=3" over the old values.
    std::string KeyCondition(const TQzmDeltaRecord& record) const;

    std::vector<TAppServerStatement> batch_;
};

} // namespace vistrel
