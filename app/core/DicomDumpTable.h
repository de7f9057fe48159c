#pragma once
// The DICOM dump's in-memory table: one row of six text fields per attribute, each
// text cut to its field's size, filled from an attribute list in list order.
#include <array>
#include <string>
#include <vector>

namespace vistrel {

class TDicomAttributes;

enum TDicomDumpField : int { dfGrupo, dfElemento, dfVR, dfVM, dfDescricao, dfValor };
inline constexpr int DicomDumpFieldCount = 6;

struct TDicomDumpFieldDef {
    const char* Name;
    int Size;  // characters (8-bit texts: bytes)
};

inline constexpr std::array<TDicomDumpFieldDef, DicomDumpFieldCount> DicomDumpFields = {{
    {"Grupo", 4}, {"Elemento", 4}, {"VR", 10}, {"VM", 10}, {"Descricao", 40}, {"Valor", 40}}};

using TDicomDumpRow = std::array<std::string, DicomDumpFieldCount>;

class TDicomDumpTable {
public:
    // Empties the table.
    void Open() { Rows.clear(); }
    // Appends a row with every text cut to its field's size.
    void Append(TDicomDumpRow row);
    int RecordCount() const { return static_cast<int>(Rows.size()); }
    // "" for a row or field out of range.
    const std::string& Field(int row, int field) const;

    std::vector<TDicomDumpRow> Rows;
};

// One row per attribute of the list, in list order: group and element as 4 upper-case
// hexadecimal digits, the VR name, multiplicity and name of the dictionary entry, and
// the list's GetString of the tag (8-bit file text).
void FillDicomDumpTable(TDicomDumpTable& table, TDicomAttributes& attributes);

} // namespace vistrel
