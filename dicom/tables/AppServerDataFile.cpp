/*
 * Packs a table's definition script, descriptors and rows into one DICOM data set on disk, and
 * loads such a file back as bare attributes, leaving the caller to take script and rows out of
 * them.
 */
#include "dicom/tables/AppServerDataFile.h"

#include "dicom/tables/AppServerRows.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dictionary/DCM_UID.h"

namespace vistrel {

std::string DataFileName(const std::string& directory, const std::string& tableName) {
    std::string name = directory;
    if (!name.empty() && name.back() != '/') name += '/';
    return name + tableName + ".DDB";
}

void WriteDataFile(const std::string& fileName, TQzmCustomMemTable& table, const std::string& script) {
    auto dataset = TDicomDataset::CreateWithAttributes(std::make_unique<TDicomAttributes>());
    TDicomAttributes& list = *dataset->Attributes;
    // A result of 1 is what ReadResultAnswer counts as success, so a saved file can be read like a
    // server's answer.
    SetInteger(list, apptag::DBOperationResult, 1);
    SetString(list, apptag::TaskDefine, script);
    // every row: a data file that kept only the first 5000 would lose the rest at each save
    AddTable(list, table, 0, nullptr, AddTableAllRows);
    dataset->SaveToFile(fileName, false, tsIL);
}

std::unique_ptr<TDicomAttributes> ReadDataFile(const std::string& fileName) {
    TDicomDataset dataset;
    dataset.LoadFromFile(fileName);
    return dataset.DetachAttributes();
}

} // namespace vistrel
