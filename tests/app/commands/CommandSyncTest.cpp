// Which images the view commands reach: the sync rule over all studies and the series.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/CommandSync.h"
#include "dicom/dataset/DCM_Datasets.h"
#include "dicom/dataset/DCM_Selection.h"

namespace vistrel {
namespace {

const std::string Files = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
// Their Series Instance UIDs, as pydicom reads them.
const std::string CtSeries = "1.3.6.1.4.1.5962.1.3.1.1.20040119072730.12322";
const std::string MrSeries = "1.3.6.1.4.1.5962.1.3.4.1.20040826185059.5457";

class CommandSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Study A: CT, CT, MR; study B: CT. The second CT of A is selected.
        for (const char* name : {"CT_small.dcm", "CT_small.dcm", "MR_small.dcm"}) a.AddFromFile(Files + name);
        b.AddFromFile(Files + "CT_small.dcm");
        a.ListItem(1)->Attributes->SetImageIsSelected0(true);
    }
    TDicomImage* ImageAt(TDicomDatasets& list, int i) { return ImageOf(list.ListItem(i)->Attributes.get()); }
    std::vector<TDicomImage*> Expect(std::vector<std::pair<TDicomDatasets*, int>> items) {
        std::vector<TDicomImage*> images;
        for (auto& [list, i] : items) images.push_back(ImageAt(*list, i));
        return images;
    }
    TDicomDatasets a, b;
    std::vector<TDicomDatasets*> studies{&a, &b};
};

// Oracle: the composition of the two studies above (which data set is which).
TEST_F(CommandSyncTest, SyncRuleTable) {
    struct Case {
        const char* What;
        bool SyncOn, AutoSync;
        std::string Series;
        std::vector<std::pair<TDicomDatasets*, int>> Targets;
    };
    const Case cases[] = {
        {"sync on, manual: every image of all studies", true, false, CtSeries, {{&a, 0}, {&a, 1}, {&a, 2}, {&b, 0}}},
        {"sync on, automatic: the selected one left out", true, true, CtSeries, {{&a, 0}, {&a, 2}, {&b, 0}}},
        {"sync off: the CT series of both studies", false, false, CtSeries, {{&a, 0}, {&a, 1}, {&b, 0}}},
        {"sync off, automatic: the series, selected too", false, true, CtSeries, {{&a, 0}, {&a, 1}, {&b, 0}}},
        {"sync off: the MR series", false, false, MrSeries, {{&a, 2}}},
        {"sync off: an unknown series reaches nothing", false, false, "1.2.3", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncTargets(studies, c.SyncOn, c.AutoSync, c.Series), Expect(c.Targets)) << c.What;
}

TEST_F(CommandSyncTest, NoStudiesAndEmptyStudies) {
    TDicomDatasets empty;
    EXPECT_TRUE(SyncTargets({}, true, false, CtSeries).empty());
    EXPECT_TRUE(SyncTargets({&empty, nullptr}, true, false, CtSeries).empty());
    EXPECT_EQ(SeriesAttributes({&empty, &b}, CtSeries).size(), 1u);
}

} // namespace
} // namespace vistrel
