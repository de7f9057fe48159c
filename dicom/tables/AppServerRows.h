#pragma once
// Table structure and rows as the application server and the ".DDB" data files carry
// them: field descriptors in (2813,0100), rows in (2813,0110) with one value item per
// field. Serves the remote tables and the local study cache; works on the memory table
// so that the attribute list never needs to know it.
//
// Decisions:
// - A null value of any type is written as an empty value element, and an empty one
//   reads back as null; text fields read an empty element as the empty text.
// - Texts read back without their trailing blanks (the padding of the value), but with
//   trailing line ends, tabs and other bytes.
// - Descriptors are read in item order; (2813,0104) is written but not trusted on reading.
//   A size text that is no decimal number, or is negative, reads as 0; sizes never allocate.
// - Value items beyond the table's fields are ignored; fields without an item stay null.
// - Binary values travel as OB: an odd-length blob comes back with the zero byte that
//   pads it to an even length.
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/tables/AppServerTags.h"
#include "dicom/tables/FieldTypes.h"
#include "dicom/tables/QzmMemTable.h"

namespace vistrel {

// Type codes of (2813,0102): 1 text, 2 integer, 3 boolean, 4 floating point, 5 date,
// 6 time, 7 date-time, 8 binary, 9 long text.
// The code written for a table field of this type (8 for every type of no other code).
int FieldTypeCode(TFieldType type);
// The code of a definition script's column type; none for types the language lacks.
std::optional<int> DefinitionTypeCode(TFieldType type);
// The type a field of this code is read as; every other code, and none, reads as ftString.
TFieldType FieldTypeOfCode(std::optional<int> code);

// One item of (2813,0100).
struct TFieldDescriptor {
    std::string Name;
    std::optional<int> TypeCode;
    std::string SizeText;  // decimal, or empty
    std::optional<int> Index;
    bool Required = false;
};

// Appends one descriptor item to (2813,0100) of list (made when absent); numbers are
// written as UI texts (a zero byte pads an odd length).
void AddFieldDescriptor(TDicomAttributes& list, const TFieldDescriptor& descriptor);
// The descriptors of (2813,0100) in item order; none when it is absent.
std::vector<TFieldDescriptor> ReadFieldDescriptors(TDicomAttributes& list);
// A field definition per descriptor, with the type and size it reads as.
void DefineFields(const std::vector<TFieldDescriptor>& descriptors, TQzmFieldDefs& defs);
// The declared size of a descriptor: 0 when the text is no non-negative decimal number.
int64_t DescriptorSize(const TFieldDescriptor& descriptor);

// Appends one row item of the table's current row to (2813,0110) of list.
void AddRowItem(TDicomAttribute& allData, TQzmCustomMemTable& table);
// Every row item of (2813,0110) that holds (2813,0111) becomes a posted row of the open
// table, its value items taken by position; returns the number of rows added.
// (2813,0110) of another kind than a sequence raises EDatabaseError.
int ReadRows(TDicomAttributes& list, TQzmCustomMemTable& table);

// The row filter: an SQ element whose items hold (2813,0101) a field name and
// (2813,0123) a text. See TableRowMatches.
inline constexpr int AddTableDefaultMaximum = 5000;
// AddTable's maximum that writes every row.
inline constexpr int AddTableAllRows = INT_MIN;

// Appends (2813,0100) with a descriptor per field of the open table, and (2813,0110) with
// the rows that pass filter (nullptr: every row), from the first row moved forward by
// startRow (a negative startRow: from the current row), at most `maximum` of them
// (5000 when it is not between 1 and 5000; AddTableAllRows: no maximum). Moves the cursor.
void AddTable(TDicomAttributes& list, TQzmCustomMemTable& table, int startRow, TDicomAttribute* filter,
              int maximum);
// Whether the table's current row passes the filter: no filter or one without items
// passes; items with an empty name or text are skipped; an item passes when the field is
// missing or its text holds the item's text (case-sensitive); the row passes when an item
// was checked and every checked one passed. Names and texts are trimmed of bytes below 33.
bool TableRowMatches(TQzmCustomMemTable& table, TDicomAttribute* filter);

// Names that come from answers (field and link names) go into SQL texts only when they
// are names of the definition language (a letter, "_" or a GBK byte, then those, digits
// and "."): anything else raises EDatabaseError naming it.
void CheckSqlName(std::string_view name);

} // namespace vistrel
