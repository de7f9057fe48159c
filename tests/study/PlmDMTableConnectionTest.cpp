// The abstract connection's base results and the study table's AppSrvClient, which
// becomes none when its connection goes.
#include "dicom/client/PlmCustomDicomConnection.h"

#include <gtest/gtest.h>

#include "dicom/study/PlmDMTable.h"

namespace vistrel {
namespace {

// Builds a connection object directly, with no server behind it, and checks the base answers: host
// and port hold what was set, the requests called here return false, and there are no received
// data sets. The other tests tie study tables to such a connection through AppSrvClient and free
// the two in different orders, since neither side owns the other and a stale pointer must not
// remain.
TEST(PlmCustomDicomConnection, BaseResults) {
    TPlmCustomDicomConnection c;
    EXPECT_EQ(c.Host(), "");
    EXPECT_EQ(c.Port(), 0);
    c.SetHost("pacs.local");
    c.SetPort(104);
    EXPECT_EQ(c.Host(), "pacs.local");
    EXPECT_EQ(c.Port(), 104);
    EXPECT_EQ(c.ReceivedDatasets(), nullptr);
    c.Disconnect();
    c.ClearReceived();
    TDicomAttributes attributes;
    TDicomDataset dataset;
    EXPECT_FALSE(c.Echo());
    EXPECT_FALSE(c.Move(std::make_unique<TDicomAttributes>()));
    EXPECT_FALSE(c.Find(std::make_unique<TDicomAttributes>()));
    EXPECT_FALSE(c.FindWorklist(std::make_unique<TDicomAttributes>()));
    EXPECT_FALSE(c.Get(std::make_unique<TDicomAttributes>()));
    EXPECT_FALSE(c.Store(attributes));
    EXPECT_FALSE(c.ServerRequest(std::make_unique<TDicomAttributes>()));
    EXPECT_FALSE(c.RetrieveStudyFiles("1.2.3"));
    EXPECT_FALSE(c.StoreFile(dataset, true));
    EXPECT_FALSE(c.NCreate(0, "1.2", std::make_unique<TDicomAttributes>()));
    EXPECT_FALSE(c.NSet(0, "1.2", nullptr));
    EXPECT_FALSE(c.NGet(0, "1.2", nullptr));
    EXPECT_FALSE(c.NAction(0, "1.2", nullptr));
    EXPECT_FALSE(c.NDelete(0, "1.2", nullptr));
    EXPECT_FALSE(c.NEventReport(0, "1.2", nullptr));
    EXPECT_EQ(c.GetLocalIPAddress(), "127.0.0.1");
}

TEST(PlmDMTableConnection, AFreedConnectionLeavesTheTablesWithNone) {
    auto connection = std::make_unique<TPlmCustomDicomConnection>();
    TPlmDMTable a, b;
    a.AppSrvClient = connection.get();
    b.AppSrvClient = connection.get();
    // Checked while the connection lives, so that the empty results below come from its
    // destruction and not from an assignment that never took.
    EXPECT_EQ(a.AppSrvClient.get(), connection.get());
    connection.reset();
    EXPECT_FALSE(a.AppSrvClient);
    EXPECT_FALSE(b.AppSrvClient);
    a.SetStudyUID("1.2.3");  // without a connection nothing is loaded
    EXPECT_EQ(a.GetCount(), 0);
}

TEST(PlmDMTableConnection, TablesGoBeforeOrAfterTheirConnection) {
    auto connection = std::make_unique<TPlmCustomDicomConnection>();
    TPlmCustomDicomConnection other;
    {
        auto table = std::make_unique<TPlmDMTable>();
        table->AppSrvClient = connection.get();
        auto second = std::make_unique<TPlmDMTable>();
        second->AppSrvClient = connection.get();
        // Reassigning must also undo the tie to the first connection; otherwise freeing that one
        // below would clear the pointer to the other.
        second->AppSrvClient = &other;  // moved to another connection
        table.reset();                  // a table freed first leaves no trace behind
        // At this point one former user is freed and one has moved away, so the connection goes
        // with no table left to reset.
        connection.reset();
        EXPECT_EQ(second->AppSrvClient.get(), &other);
        second->AppSrvClient = nullptr;
    }
}

} // namespace
} // namespace vistrel
