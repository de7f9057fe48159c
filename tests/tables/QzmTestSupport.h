#pragma once
// Small tables for the memory-table tests: definitions from a list, rows appended from
// texts, and the rows read back in cursor order.
#include <memory>
#include <string>
#include <vector>

#include "dicom/tables/QzmMemTable.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel::test {

struct TColumn {
    const char* Name;
    TFieldType Type;
    int64_t Size = 0;
};

inline void Define(TQzmCustomMemTable& table, const std::vector<TColumn>& columns) {
    for (const TColumn& c : columns) table.FieldDefs().Add(c.Name, c.Type, c.Size);
}

// Appends one row; each text is written through AsString (an empty text: the field stays null).
inline void AddRow(TQzmCustomMemTable& table, const std::vector<std::string>& values) {
    table.Append();
    for (size_t i = 0; i < values.size(); ++i)
        if (!values[i].empty()) table.Fields(static_cast<int>(i)).SetAsString(values[i]);
    table.Post();
}

inline std::unique_ptr<TQzmCustomMemTable> MakeTable(const std::vector<TColumn>& columns,
                                                      const std::vector<std::vector<std::string>>& rows = {}) {
    auto table = std::make_unique<TQzmCustomMemTable>();
    Define(*table, columns);
    table->Open();
    for (const auto& row : rows) AddRow(*table, row);
    table->First();
    return table;
}

// Every row in cursor order, fields as texts joined by "|"; the cursor ends past the last row.
inline std::vector<std::string> Rows(TQzmCustomMemTable& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::string row;
        for (int i = 0; i < table.FieldCount(); ++i) row += (i ? "|" : "") + table.Fields(i).AsString();
        rows.push_back(row);
    }
    return rows;
}

// Restores the process-wide number settings after a test changes them.
class TFormatSettingsGuard {
public:
    TFormatSettingsGuard() : saved_(FormatSettings()) {}
    ~TFormatSettingsGuard() { FormatSettings() = saved_; }
    TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
    TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

private:
    TFormatSettings saved_;
};

// One column of every row in cursor order.
inline std::vector<std::string> Column(TQzmCustomMemTable& table, const std::string& name) {
    std::vector<std::string> values;
    for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(name).AsString());
    return values;
}

} // namespace vistrel::test
