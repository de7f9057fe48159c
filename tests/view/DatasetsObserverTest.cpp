// The list's observers: told of every change of content or order, and of its end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dicom/dataset/DCM_Datasets.h"

namespace vistrel {
namespace {

std::unique_ptr<TDicomDataset> Dataset(const std::string& series, int number) {
    auto d = std::make_unique<TDicomDataset>();
    d->Attributes->SetString(0x0020, 0x000E, series);
    d->Attributes->SetInteger(0x0020, 0x0013, number);
    return d;
}

struct TRecorder : TDicomDatasetsObserver {
    std::vector<std::string> Calls;
    TDicomDatasets* Watched = nullptr;
    // The list's count as each notification saw it.
    std::vector<int> Counts;
    void DatasetsDestroying(TDicomDatasets& list) override {
        Calls.push_back("destroying");
        Counts.push_back(list.GetCount());
    }
    void DatasetsChanged(TDicomDatasets& list) override {
        Calls.push_back("changed");
        Counts.push_back(list.GetCount());
    }
};

// Oracle: the list's documented operations, each a change.
TEST(DatasetsObserver, EveryChangeOfContentOrOrderAndTheEnd) {
    TRecorder r;
    auto list = std::make_unique<TDicomDatasets>();
    list->AddObserver(r);
    list->AddObserver(r);  // once only
    list->Add(Dataset("1.2", 2));
    list->Add(Dataset("1.2", 1));
    EXPECT_EQ(r.Calls.size(), 2u);
    list->SortBy(TDatasetSortOrder{});
    EXPECT_EQ(r.Calls.size(), 3u);
    list->Move(list->GetItem(1), 0);
    EXPECT_EQ(r.Calls.size(), 4u);
    auto taken = list->Remove(list->GetItem(0));
    EXPECT_EQ(r.Calls.size(), 5u);
    list->Insert(0, std::move(taken));
    EXPECT_EQ(r.Calls.size(), 6u);
    list->Delete(0);  // still alive during the call
    EXPECT_EQ(r.Counts.back(), 1);
    list->Clear();
    EXPECT_EQ(r.Counts.back(), 0);
    EXPECT_EQ(r.Calls.back(), "changed");
    list.reset();
    EXPECT_EQ(r.Calls.back(), "destroying");
}

TEST(DatasetsObserver, RemovedObserverHearsNothing) {
    TRecorder r;
    TDicomDatasets list;
    list.AddObserver(r);
    list.RemoveObserver(r);
    list.Add(Dataset("1.2", 1));
    EXPECT_TRUE(r.Calls.empty());
}

} // namespace
} // namespace vistrel
