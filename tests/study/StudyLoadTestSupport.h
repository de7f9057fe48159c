#pragma once
// The study-load tests' shared set-up over the retrieval fixtures: a lazy table's pending images.
#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DicomAttributes.h"
#include "dicom/study/PlmDMTable.h"
#include "tests/client/RetrieveTestSupport.h"

namespace vistrel::test::net {

// A lazy table whose image list holds the study's images, as the query finds them.
inline void FillPending(TPlmDMTable& table, const std::vector<std::string>& uids) {
    table.LazyLoad = true;
    for (const std::string& uid : uids) {
        auto record = std::make_unique<TDicomAttributes>();
        record->SetString(0x0020, 0x000D, StudyUID);
        record->SetString(0x0008, 0x0018, uid);
        table.PendingImages.push_back(std::move(record));
    }
}

} // namespace vistrel::test::net
