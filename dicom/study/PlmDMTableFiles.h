#pragma once
// What the study table's loading paths (PlmDMTableStudy.cpp, PlmDMTableCache.cpp) pass
// between them: the data sets of one request with the answer items they came with.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/Exceptions.h"

namespace vistrel {

// The data sets of one request, each with its answer item when it came through the file
// PDU; the image records asked for; what the answer was.
struct TStudyTableFiles {
    std::vector<std::pair<std::unique_ptr<TDicomDataset>, std::unique_ptr<TDicomAttributes>>> Files;
    std::vector<size_t> Records;
    TPlmDicomConnection::TStudyAnswer Answer = TPlmDicomConnection::TStudyAnswer::NotFilePdu;
};

// UIDs go to the server inside identifiers and filters: anything else is refused first.
inline void CheckTableUID(const std::string& uid, const char* what) {
    if (!IsValidUI(uid)) throw Exception(std::string("Study table: \"") + uid + "\" is not a " + what);
}

} // namespace vistrel
