/*
 * Copies an attribute list into rows of text for display. FillDicomDumpTable empties the table,
 * then builds each row and hands it to Append, which enforces the field sizes.
 */
#include "app/core/DicomDumpTable.h"

#include "dicom/dataset/DicomAttributes.h"
#include "dicom/dictionary/DCM_Dict.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

void TDicomDumpTable::Append(TDicomDumpRow row) {
    for (int i = 0; i < DicomDumpFieldCount; ++i) {
        std::string& text = row[static_cast<size_t>(i)];
        // Sizes count bytes: a 64-byte value keeps its first 40 in Valor.
        const size_t size = static_cast<size_t>(DicomDumpFields[static_cast<size_t>(i)].Size);
        if (text.size() > size) text.resize(size);
    }
    Rows.push_back(std::move(row));
}

const std::string& TDicomDumpTable::Field(int row, int field) const {
    // Static because a reference is returned. A reference to a real field holds only until Rows
    // changes.
    static const std::string empty;
    if (row < 0 || row >= RecordCount() || field < 0 || field >= DicomDumpFieldCount) return empty;
    return Rows[static_cast<size_t>(row)][static_cast<size_t>(field)];
}

void FillDicomDumpTable(TDicomDumpTable& table, TDicomAttributes& attributes) {
    table.Open();
    const int count = attributes.GetCount();
    table.Rows.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const TDicomAttribute* a = attributes.GetItem(i);
        // Null items get no row, so RecordCount can be lower than count.
        if (!a) continue;
        const uint16_t group = a->Group;
        const uint16_t element = a->Element;
        // The attribute's own dictionary entry goes first; the dictionary is searched by tag only
        // when it has none.
        const TDDictEntry& entry = a->DictEntry ? *a->DictEntry : DicomDictionary().FindTag(group, element);
        table.Append({IntToHex(group, 4), IntToHex(element, 4), entry.GetVRName(), entry.VM, entry.Name,
                      attributes.GetString(group, element)});
    }
}

} // namespace vistrel
