#pragma once
// The remote tables' local data files (".DDB"): a bare implicit VR little-endian data set
// with (2809,1004) = 1, the table's definition script in (2809,0016), and its field
// descriptors and rows as AddTable writes them. Serves the file-loaded remote tables and
// the local study cache.
#include <memory>
#include <string>

#include "dicom/tables/QzmMemTable.h"
#include "dicom/dataset/DicomAttributes.h"

namespace vistrel {

// The directory, a "/" unless it is empty or already ends with one, the physical table
// name as its bytes stand, and ".DDB".
std::string DataFileName(const std::string& directory, const std::string& tableName);

// Writes every row of the open table from the first (no filter, no maximum), through a
// temporary file renamed over fileName: a failed save leaves the old file as it was.
// Moves the table's cursor.
void WriteDataFile(const std::string& fileName, TQzmCustomMemTable& table, const std::string& script);

// The data set of a data file (or of any Part 10 file or bare data set). A file that
// ends early raises and gives nothing.
std::unique_ptr<TDicomAttributes> ReadDataFile(const std::string& fileName);

} // namespace vistrel
