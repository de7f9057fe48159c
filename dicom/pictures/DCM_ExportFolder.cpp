/*
 * Steps shared by exports that write numbered files into a folder: choosing the indices, checking
 * them, asking about overwriting, creating the folder and labelling a failure. The functions keep
 * no state, so the caller sets the order; with the index check and the question ahead of
 * MakeExportFolder, a refusal leaves the disk unchanged.
 */
#include "dicom/pictures/DCM_ExportFolder.h"

#include <filesystem>
#include <system_error>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "platform/graphics/UiServices.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/SysUtils.h"

namespace vistrel {

std::vector<int> ExportIndices(TDicomDatasets& datasets, bool selectedOnly) {
    std::vector<int> indices;
    for (int n = datasets.GetCount() - 1; n >= 0; --n) {
        TDicomDataset* dataset = datasets.GetItem(n);
        // A null data set is skipped when filtering by selection, but without the filter its index
        // is still returned, so callers must cope with a null item.
        if (selectedOnly && !(dataset && dataset->Attributes->HasSelectedImage())) continue;
        indices.push_back(n);
    }
    return indices;
}

void CheckExportIndices(const std::vector<int>& indices) {
    for (int n : indices)
        if (n > MaxExportIndex)
            throw Exception(Format("Cannot export data set %d: file names stop at index %d", {n, MaxExportIndex}));
}

std::string WithTrailingSlash(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/') return folder;
    return folder + "/";
}

void MakeExportFolder(const std::string& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        throw EFCreateError("Cannot create folder \"" + folder + "\"" + (ec ? ". " + ec.message() : ""));
}

bool ConfirmOverwrite(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as an existing file too.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
        return Ui().MessageBox(Format("Overwrite file %s?", {path}), "Confirm", mbbYesNo, mbiQuestion, mrNo) == mrYes;
    }
    return true;
}

std::string UidText(TDicomAttributes& list, std::uint16_t group, std::uint16_t element) {
    // DICOM pads a UID of odd length with a NUL; trailing spaces are stripped as well.
    std::string text = list.GetString(group, element);
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

void NameDataSetInError(Exception& e, const std::string& name, TDicomDataset& dataset) {
    const std::string source = dataset.FileName.empty() ? "" : " from " + dataset.FileName;
    // Without attributes the UID is empty, and the message keeps its parentheses.
    const std::string uid = dataset.Attributes ? UidText(*dataset.Attributes, 0x0008, 0x0018) : std::string();
    e.Message = "Cannot write " + name + source + " (SOP Instance UID " + uid + "): " + e.Message;
}

} // namespace vistrel
