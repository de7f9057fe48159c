#pragma once
// What the WADO tests share: pydicom's study, series and instance UIDs of
// files (wado_oracle.py), and the job data set that lists such objects.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DicomAttributes.h"
#include "tests/support/TestSupport.h"

namespace vistrel::test {

struct TWadoObject {
    std::string Study, Series, Instance;
};

inline std::vector<TWadoObject> OracleObjects(const std::vector<std::string>& files) {
    std::vector<std::string> args = {"uids"};
    args.insert(args.end(), files.begin(), files.end());
    const std::string out = RunPython(SourcePath("tests/client/wado_oracle.py"), args).Output;
    std::vector<TWadoObject> objects;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        const size_t a = line.find('\t'), b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        objects.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    EXPECT_EQ(objects.size(), files.size()) << "pydicom read every file";
    return objects;
}

// A job data set whose (2809,002B) items list the objects.
inline std::unique_ptr<TDicomDataset> JobList(const std::vector<TWadoObject>& objects) {
    auto job = std::make_unique<TDicomDataset>();
    TDicomAttribute* sequence = job->Attributes->FindOrAdd(0x2809, 0x002B);
    for (const auto& o : objects) {
        auto item = std::make_unique<TDicomAttributes>();
        item->SetString(0x0020, 0x000D, o.Study);
        item->SetString(0x0020, 0x000E, o.Series);
        item->SetString(0x0008, 0x0018, o.Instance);
        sequence->AddValue(std::move(item));
    }
    return job;
}

} // namespace vistrel::test
