// Stack orders of the data-set list. Oracle: sort_order_oracle.py writes the
// data sets with pydicom and sorts them with Python's stable sort on tuple
// keys (Series Number, Study and Series Instance UID, the order's keys with
// absent ones last, SOP Instance UID); the hand-worked examples of the orders
// make the second table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "dicom/dataset/DCM_Datasets.h"
#include "tests/dataset/DatasetsTestSupport.h"

namespace vistrel::test {
namespace {

struct TOracleOrders {
    std::vector<std::string> Files;  // reading order
    std::map<int, std::vector<std::string>> Order, Heads;
    // order -> Series Instance UID -> its members in that order
    std::map<int, std::map<std::string, std::vector<std::string>>> Series;
};

TOracleOrders RunOracle(const TempFolder& dir) {
    TOracleOrders o;
    const CommandResult oracle = RunOracleScript("sort_order_oracle.py", {dir.Path()});
    EXPECT_EQ(oracle.ExitCode, 0);
    std::istringstream in(oracle.Output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        int order = 0;
        words >> kind >> order;
        std::string uid;
        if (kind == "series") words >> uid;
        auto& target = kind == "order" ? o.Order[order] : kind == "heads" ? o.Heads[order] : o.Series[order][uid];
        while (words >> name) target.push_back(name);
    }
    o.Files = o.Order[0];
    std::sort(o.Files.begin(), o.Files.end());
    return o;
}

TEST(SortOrderOracle, EveryOrderAndItsSeriesHeads) {
    TempFolder dir;
    const TOracleOrders oracle = RunOracle(dir);
    ASSERT_EQ(oracle.Files.size(), 18u);
    for (int order = 0; order <= 4; ++order) {
        TDicomDatasets list;
        std::map<TDicomDataset*, std::string> names;
        for (const std::string& f : oracle.Files) names[list.AddFromFile(dir / f)] = f;
        list.SortBy(TDatasetSortOrder(order));
        std::vector<std::string> got, heads;
        for (int i = 0; i < list.GetCount(); ++i) got.push_back(names[list.GetItem(i)]);
        for (int i = 0; i < list.GetSeriesCount(); ++i) heads.push_back(names[list.GetSeriesHead(i)]);
        EXPECT_EQ(got, oracle.Order.at(order)) << "order " << order;
        EXPECT_EQ(heads, oracle.Heads.at(order)) << "order " << order;
        // three series numbered 1 and two numbered 2: each one whole, from its head on
        ASSERT_EQ(oracle.Series.at(order).size(), 6u);
        for (const auto& [uid, members] : oracle.Series.at(order)) {
            const int first = list.FirstIndexOfSeries(uid), last = list.LastIndexOfSeries(uid);
            std::vector<std::string> run;
            for (int i = std::max(first, 0); i <= last; ++i) run.push_back(names[list.GetItem(i)]);
            EXPECT_EQ(run, members) << "order " << order << ", series " << uid;
            EXPECT_EQ(list.SeriesHeadIndexOf(list.GetItem(first)), first) << uid;
            EXPECT_EQ(list.GetSeriesSize(first), int(members.size())) << uid;
        }
    }
}

TEST(SortOrderOracle, ComparisonIsAStrictWeakOrdering) {
    // The pydicom files mix absent keys with present ones, the case in which a
    // comparison that calls a missing key equal to everything is not transitive.
    TempFolder dir;
    const TOracleOrders oracle = RunOracle(dir);
    TDicomDatasets list;
    for (const std::string& f : oracle.Files) list.AddFromFile(dir / f);
    const int n = list.GetCount();
    for (int order = 0; order <= 4; ++order) {
        auto less = [&](int a, int b) {
            return DatasetLess(*list.GetItem(a), *list.GetItem(b), TDatasetSortOrder(order));
        };
        for (int a = 0; a < n; ++a) {
            EXPECT_FALSE(less(a, a));
            for (int b = 0; b < n; ++b) {
                if (less(a, b)) {
                    EXPECT_FALSE(less(b, a));
                }
                for (int c = 0; c < n; ++c) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c)) << order << ": " << a << b << c;
                    }
                    const bool equivAB = !less(a, b) && !less(b, a), equivBC = !less(b, c) && !less(c, b);
                    if (equivAB && equivBC) {
                        EXPECT_TRUE(!less(a, c) && !less(c, a));
                    }
                }
            }
        }
    }
}

struct TKeyCase {
    int Series, Instance, Acquisition;
    const char* SliceLocation;  // nullptr: absent
    const char* UID;
};

std::unique_ptr<TDicomDataset> Keyed(const TKeyCase& k) {
    auto d = MakeDataset("1.2", k.Series, "CT", 0);
    TDicomAttributes& a = *d->Attributes;
    a.SetInteger(0x0020, 0x0013, k.Instance);
    a.SetInteger(0x0020, 0x0012, k.Acquisition);
    if (k.SliceLocation) a.SetString(0x0020, 0x1041, k.SliceLocation);
    a.SetString(0x0008, 0x0018, k.UID);
    return d;
}

TEST(SortOrderExamples, Table) {
    // Oracle: the orders worked by hand; the result is the UID sequence.
    const struct {
        std::vector<TKeyCase> Input;
        int Order;
        std::string Expected;
    } cases[] = {
        {{{2, 5, 0, nullptr, "a"}, {1, 7, 0, nullptr, "b"}, {1, 3, 0, nullptr, "c"}}, 0, "cba"},
        {{{2, 5, 0, nullptr, "a"}, {1, 7, 0, nullptr, "b"}, {1, 3, 0, nullptr, "c"}}, 9, "cba"},
        {{{1, 0, 0, "10", "a"}, {1, 0, 0, "-5", "b"}, {1, 0, 0, "0", "c"}}, 1, "bca"},
        {{{1, 0, 0, "10", "a"}, {1, 0, 0, "-5", "b"}, {1, 0, 0, "0", "c"}}, 2, "acb"},
        {{{2, 0, 0, "-50", "a"}, {1, 0, 0, "10", "b"}}, 1, "ba"},
        {{{1, 0, 0, nullptr, "a"}, {1, 0, 0, "3", "b"}, {1, 0, 0, "1", "c"}}, 1, "cba"},
        {{{1, 0, 0, nullptr, "a"}, {1, 0, 0, "3", "b"}, {1, 0, 0, "1", "c"}}, 2, "bca"},
        {{{1, 4, 2, nullptr, "z"}, {1, 4, 1, nullptr, "y"}, {1, 4, 1, nullptr, "x"}}, 0, "xyz"},
        {{}, 0, ""},
    };
    for (auto& c : cases) {
        TDicomDatasets list;
        for (auto& k : c.Input) list.Add(Keyed(k));
        list.SortBy(NormalizeSortOrder(c.Order));
        std::string got;
        for (int i = 0; i < list.GetCount(); ++i) got += list.GetItem(i)->Attributes->GetString(0x0008, 0x0018);
        EXPECT_EQ(got, c.Expected) << "order " << c.Order;
    }
}

TEST(SortOrderExamples, MissingSeriesDataKeepsATotalOrder) {
    // data sets without any key: Series Number 0 and SOP Instance UID only
    TDicomDatasets list;
    for (const char* uid : {"3", "", "1", "2", ""}) {
        auto d = std::make_unique<TDicomDataset>();
        if (*uid) d->Attributes->SetString(0x0008, 0x0018, uid);
        list.Add(std::move(d));
    }
    for (int order = 0; order <= 4; ++order) {
        list.SortBy(TDatasetSortOrder(order));
        std::string got;
        for (int i = 0; i < list.GetCount(); ++i) got += list.GetItem(i)->Attributes->GetString(0x0008, 0x0018) + ",";
        EXPECT_EQ(got, ",,1,2,3,") << order;
    }
}

} // namespace
} // namespace vistrel::test
