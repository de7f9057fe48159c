// The study table filling itself through the file PDU, against the fake peer
// (dicom_peer.py) answering with scripted items and files: the whole study, and lazily in
// requests of a few images. Oracles: pydicom's reading of the requests the peer saved,
// Python's GBK encoding of the server's error text, the files the answers carried.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/study/StudyCache.h"
#include "platform/runtime/ReceivedFilesFolder.h"
#include "tests/client/RetrieveTestSupport.h"
#include "tests/study/StudyLoadTestSupport.h"

using namespace vistrel;
using namespace vistrel::test;
using namespace vistrel::test::net;

namespace {

// Runs the study table against a scripted peer and checks what was requested, which images were
// loaded and where their files went. A test writes the peer's steps in order, gives the table a
// client that is not yet connected, and starts a load with SetStudyUID for a whole study or with
// GetItem after FillPending for a lazy one. The association opens inside that load, so the table's
// properties must be set beforehand. Where requests are checked, the test first waits for the peer
// to exit and then has Python read the data sets it saved.
const std::string AcZarn = R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384})";
// The DICOM release reply as raw hex: type 06, a reserved byte, the length 00000004 and four
// reserved bytes. It follows a "recv" step that takes the client's release request.
const std::string Release = "send:06000000000400000000";

// "requests DATASET...": for each request the peer saved, its items' Query/Retrieve
// Level, Study Instance UID, SOP Instance UIDs (joined by ",") and (2809,0045), "|"
// between them. "gone": the server's error text for a missing image in GBK, as hex.
const char* const RequestOracle = R"(import sys
from pydicom.filebase import DicomBytesIO
from pydicom.filereader import read_dataset
def text(item, tag):
    if tag not in item:
        return "-"
    value = item[tag].value
    if isinstance(value, bytes):
        value = value.decode("ascii").rstrip("\0 ")
    if isinstance(value, (list, pydicom.multival.MultiValue)):
        return ",".join(str(v) for v in value)
    return str(value)
import pydicom
if sys.argv[1] == "gone":
    print("调入图像失败,图像已被转换、备份或删除==图像号:".encode("gbk").hex())
else:
    for name in sys.argv[2:]:
        with open(name, "rb") as f:
            ds = read_dataset(DicomBytesIO(f.read()), False, True)
        for item in ds[0x28130111].value:
            print("|".join(text(item, t) for t in (0x00080052, 0x0020000D, 0x00080018, 0x28090045)))
)";

// Folder must stay declared before Script, because Script's initialiser builds its path from it.
// The constructor body runs after both, so the folder exists when the program text is written.
struct TOracle {
    TOracle() { WriteText(Script, RequestOracle); }
    std::vector<std::string> Requests(const TPeer& peer, int count) const {
        std::vector<std::string> args = {"requests"};
        // The peer numbers its saved requests from 1, so a count of 2 reads the transcript path
        // plus ".1.dataset" and ".2.dataset".
        for (int n = 1; n <= count; ++n) args.push_back(peer.TranscriptPath() + "." + std::to_string(n) + ".dataset");
        // Python's error output is merged into the result, so a request that cannot be read shows
        // its traceback in the failed comparison.
        return Lines(RunPython(Script, args, " 2>&1").Output);
    }
    // The hex covers the fixed text alone; the caller appends the hex of the UID that the message
    // ends with.
    std::string GoneHex() const { return Trim(RunPython(Script, {"gone"}).Output); }
    TempFolder Folder;
    std::string Script = Folder / "requests.py";
};

// Returns a configured client without connecting it. Callers keep it in a variable declared before
// the table, so the table is destroyed while the client it points to still exists.
std::unique_ptr<TPlmDicomConnection> AppServer() {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(PeerPort);
    connection->CalledTitle = "APPSRV";
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    connection->SetReceiveTimeout(10000);
    return connection;
}

// Gives lowercase digits to match Python's bytes.hex(). The loop variable is unsigned because GBK
// bytes lie above 0x7F: 0xB5 gives indexes 11 and 5, so "b5", while a negative char would index
// outside the digits.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Builds the JSON item list for a sendfile step from the half-open range from..to: 1 to 3 yields
// the items of uids[1] and uids[2], and an equal from and to yields "[]". Give the files of the
// step the same range and order.
std::string Items(const std::vector<std::string>& uids, int from, int to, const std::string& extra = "") {
    std::string items;
    for (int k = from; k < to; ++k)
        items += std::string(items.empty() ? "" : ",") + "{\"SOPInstanceUID\":\"" + uids[size_t(k)] + "\"" + extra + "}";
    return "[" + items + "]";
}

std::string InstanceOf(TDicomDataset* dataset) { return Trim(dataset->Attributes->GetString(0x0008, 0x0018)); }

// Reads through ListCount and ListItem, which show the data sets already loaded. GetCount also
// counts pending records, and GetItem may send a request for them.
std::vector<std::string> ListInstances(TPlmDMTable& table) {
    std::vector<std::string> uids;
    for (int i = 0; i < table.ListCount(); ++i) uids.push_back(InstanceOf(table.ListItem(i)));
    return uids;
}

TEST(StudyTableFiles, TheStudyArrivesInThePrivateFolderWithTheItemsFlags) {
    TOracle oracle;
    TStudyFiles study(3);
    const std::vector<std::string> uids = StudyInstances(3);
    // items in reverse instance order; the flags of each item
    const std::string items = "[{\"SOPInstanceUID\":\"" + uids[2] +
                              "\",\"2809001B\":[\"IS\",\"1\"],\"2809001F\":[\"IS\",\"1\"]},"
                              "{\"SOPInstanceUID\":\"" + uids[1] + "\",\"2809001D\":[\"IS\",\"1\"]},"
                              "{\"SOPInstanceUID\":\"" + uids[0] + "\",\"2809001E\":[\"IS\",\"1\"]}]";
    // Clear and the destructor must both remove the received files, so the whole load is repeated
    // for each, with a new peer because a script is played once.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        TPeer peer(TDicomPeerSteps{
            {"recv", AcZarn, "recvfile", "sendfile:" + items + ":" + study.File(2) + "," + study.File(1) + "," +
                                                 study.File(0),
             "recv", Release}});
        auto connection = AppServer();
        auto table = std::make_unique<TPlmDMTable>();
        table->AppSrvClient = connection.get();
        table->StudyFilter = "CT;MR";
        // A value other than 0, so that the check after SetStudyUID proves the index was reset.
        table->Currentindex = 7;
        table->SetStudyUID(StudyUID);
        EXPECT_EQ(table->Currentindex, 0);
        // sort order 0: instance numbers 1, 2, 3
        ASSERT_EQ(ListInstances(*table), uids) << peer.Transcript();
        // The paths are copied out because the data sets are gone by the time the files are
        // checked for removal.
        std::vector<std::string> files;
        for (int i = 0; i < 3; ++i) {
            TDicomDataset* dataset = table->ListItem(i);
            // parent_path drops the trailing slash that ReceivedFilesFolder ends with, so it is
            // put back before comparing.
            EXPECT_EQ(std::filesystem::path(dataset->FileName).parent_path().string() + "/", ReceivedFilesFolder());
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(std::filesystem::path(dataset->FileName).filename().string().rfind("PLMTEMP", 0), 0u)
                << dataset->FileName;
            EXPECT_TRUE(dataset->DeleteOnFree);
            EXPECT_TRUE(std::filesystem::exists(dataset->FileName));
            EXPECT_TRUE(dataset->GetSourceStream());
            files.push_back(dataset->FileName);
        }
        // The item's flags must end up on the data set with the same instance UID: (2809,001B)
        // sets ImageIsSelected0, 001D sets 1, 001E sets 2 and 001F sets 3. The third image has two
        // flags, and the false checks catch flags that land on the wrong image.
        TDicomAttributes& first = *table->ListItem(0)->Attributes;
        TDicomAttributes& second = *table->ListItem(1)->Attributes;
        TDicomAttributes& third = *table->ListItem(2)->Attributes;
        EXPECT_EQ(first.GetInteger(0x2809, 0x001E), 1);
        EXPECT_TRUE(first.ImageIsSelected2);
        EXPECT_FALSE(first.ImageIsSelected0);
        EXPECT_EQ(second.GetInteger(0x2809, 0x001D), 1);
        EXPECT_TRUE(second.ImageIsSelected1);
        EXPECT_TRUE(third.ImageIsSelected0);
        EXPECT_TRUE(third.ImageIsSelected3);
        EXPECT_FALSE(third.ImageIsSelected1);
        // Disconnect has to come before WaitForExit, since the peer's last "recv" is waiting for
        // the release request.
        connection->Disconnect();
        ASSERT_TRUE(peer.WaitForExit());
        // A whole-study request carries the Study Instance UID and no SOP Instance UIDs, shown as
        // "-". StudyFilter travels unchanged in (2809,0045).
        EXPECT_EQ(oracle.Requests(peer, 1), (std::vector<std::string>{"STUDY|" + StudyUID + "|-|CT;MR"}));
        if (destroy)
            table.reset();
        else
            table->Clear();
        for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
    }
}

TEST(StudyTableFiles, LazyRequestsHoldAtMostSixImagesInOrder) {
    TOracle oracle;
    TStudyFiles study(12);
    const std::vector<std::string> uids = StudyInstances(12);
    TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile", "sendfile:" + Items(uids, 0, 6) + ":" + study.Files(0, 6),
                                "recvfile", "sendfile:" + Items(uids, 6, 12) + ":" + study.Files(6, 12), "recv",
                                Release}});
    auto connection = AppServer();
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    FillPending(table, uids);
    ASSERT_EQ(table.GetCount(), 12);
    // Loading starts at the first pending record, not at the one asked for: index 10 takes one
    // request for 0 to 5 and a second for 6 to 11. Image 11 therefore arrives too, although nobody
    // asked for it.
    TDicomDataset* tenth = table.GetItem(10);
    EXPECT_EQ(InstanceOf(tenth), uids[10]) << peer.Transcript();
    EXPECT_EQ(ListInstances(table), uids);
    // The script has no third "recvfile", so these calls must be served from what is already
    // loaded.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(InstanceOf(table.GetItem(i)), uids[size_t(i)]);
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    std::string first, second;
    for (int k = 0; k < 6; ++k) first += (k ? "," : "") + uids[size_t(k)];
    for (int k = 6; k < 12; ++k) second += (k > 6 ? "," : "") + uids[size_t(k)];
    // Lazy requests are at IMAGE level and name their images by SOP Instance UID in record order,
    // with neither a study UID nor a filter.
    EXPECT_EQ(oracle.Requests(peer, 2), (std::vector<std::string>{"IMAGE|-|" + first + "|-", "IMAGE|-|" + second + "|-"}));
}

TEST(StudyTableFiles, TheConnectionGoesDuringALazyLoad) {
    TStudyFiles study(8);
    const std::vector<std::string> uids = StudyInstances(8);
    // Eight records need two requests, but the script answers one, because the second must never
    // be sent.
    TPeer peer(TDicomPeerSteps{
        {"recv", AcZarn, "recvfile", "sendfile:" + Items(uids, 0, 6) + ":" + study.Files(0, 6), "recv", Release}});
    auto connection = AppServer();
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    FillPending(table, uids);
    // the first image added frees the connection; the request's other files still arrive
    table.OnAddDataset = [&](TObject*, TDicomDataset*) { connection.reset(); };
    try {
        // Caught by hand rather than with EXPECT_THROW so that the message can be compared. It
        // must name the lost connection, not a network failure.
        table.GetItem(7);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Study table: the connection to the application server is gone");
    }
    // The test has not cleared this pointer itself: it must become empty when the client is freed,
    // or the table would go on using a dead object.
    EXPECT_FALSE(table.AppSrvClient);
    ASSERT_EQ(table.ListCount(), 6);
    // Loaded images stay available without any connection.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(InstanceOf(table.GetItem(i)), uids[size_t(i)]);
    // the records it did not reach wait for another connection
    EXPECT_THROW(table.GetItem(7), Exception);
    table.AppSrvClient = nullptr;
    ASSERT_TRUE(peer.WaitForExit());
}

// The server goes after the first file of a lazy request: the image that arrived stays,
// the others are asked for again, over the next association.
TEST(StudyTableFiles, AFailedLazyRequestLeavesTheImagesAfterTheLastOneLoadedPending) {
    TOracle oracle;
    TStudyFiles study(3);
    const std::vector<std::string> uids = StudyInstances(3);
    // One peer serves two associations: "accept" takes the client's next connection, which needs
    // its own accept reply. The second answer holds images 1 and 2 only.
    TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile", "sendfile:" + Items(uids, 0, 3) + ":" + study.File(0),
                                "rawfile:00001000abcdef", "accept", "recv", AcZarn, "recvfile",
                                "sendfile:" + Items(uids, 1, 3) + ":" + study.Files(1, 3), "recv", Release}});
    auto connection = AppServer();
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    FillPending(table, uids);
    EXPECT_THROW(table.GetItem(2), Exception);
    ASSERT_EQ(ListInstances(table), (std::vector<std::string>{uids[0]}));
    // Image 0 is already loaded and must not cause a request, or it would use up the answer meant
    // for images 1 and 2.
    EXPECT_EQ(InstanceOf(table.GetItem(0)), uids[0]);
    // The same client object opens the new association by itself; the test makes no call to
    // reconnect.
    EXPECT_EQ(InstanceOf(table.GetItem(2)), uids[2]) << peer.Transcript();
    EXPECT_EQ(InstanceOf(table.GetItem(1)), uids[1]);
    EXPECT_EQ(ListInstances(table), uids);
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    EXPECT_EQ(oracle.Requests(peer, 2), (std::vector<std::string>{"IMAGE|-|" + uids[0] + "," + uids[1] + "," + uids[2] + "|-",
                                                                  "IMAGE|-|" + uids[1] + "," + uids[2] + "|-"}));
}

// Where a case's files go: the private folder, or a new empty cache.
struct TFilesTarget {
    // The cache tables are shared between cases, so they are freed before a case starts and again
    // after it. The destructor body runs before Root is destroyed, so the tables are released
    // before their folder goes.
    explicit TFilesTarget(bool cache) : Cache(cache) { FreeCacheTables(); }
    ~TFilesTarget() { FreeCacheTables(); }
    void Use(TPlmDMTable& table) const {
        // Call this before loading. CacheFolder is set even when the cache is off, which gives
        // meaning to the check that no index file appears there.
        table.UseCache = Cache;
        table.CacheFolder = Root.Path();
    }
    // Both results end in a slash, so a prefix test cannot match a sibling folder whose name
    // merely begins the same way.
    std::string Folder() const { return Cache ? Root.Path() + "/" : ReceivedFilesFolder(); }
    // Without an open images table the count is 0, which is what the private-folder cases expect.
    static int CachedRows() { return ImagesTable() ? ImagesTable()->RecordCount() : 0; }
    bool Cache;
    TempFolder Root;
};

// Each into the private folder, and into the cache.
TEST(StudyTableFiles, AbortsDuplicatesAndAnEmptyStudy) {
    TStudyFiles study(3);
    const std::vector<std::string> uids = StudyInstances(3);
    for (const bool cache : {false, true}) {
        SCOPED_TRACE(cache ? "into the cache" : "into the private folder");
        // the server goes after the first of three files: that image stays
        {
            TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile",
                                        "sendfile:" + Items(uids, 0, 3) + ":" + study.File(0),
                                        "rawfile:00001000abcdef", "close"}});
            // Declared before the client and the table, so both are gone when the cache tables are
            // freed and the folder is removed.
            TFilesTarget target(cache);
            auto connection = AppServer();
            TPlmDMTable table;
            table.AppSrvClient = connection.get();
            target.Use(table);
            EXPECT_THROW(table.SetStudyUID(StudyUID), Exception);
            // Three items were announced but one file came whole; the list grows with files, not
            // with announced items.
            ASSERT_EQ(table.ListCount(), 1);
            EXPECT_EQ(InstanceOf(table.ListItem(0)), uids[0]);
            EXPECT_EQ(table.ListItem(0)->FileName.rfind(target.Folder(), 0), 0u) << table.ListItem(0)->FileName;
            EXPECT_TRUE(std::filesystem::exists(table.ListItem(0)->FileName));
            // and the cache's index holds it, saved
            EXPECT_EQ(target.CachedRows(), cache ? 1 : 0);
            EXPECT_EQ(std::filesystem::exists(target.Root / "IMAGES.DDB"), cache);
        }
        // the same image twice for two records: the first record has it, the second none;
        // both data sets read their pixels (the cache takes the first file only)
        {
            TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile",
                                        "sendfile:" + Items({uids[0], uids[0]}, 0, 2) + ":" + study.File(0) + "," +
                                            study.File(0),
                                        "recv", Release}});
            TFilesTarget target(cache);
            auto connection = AppServer();
            TPlmDMTable table;
            table.AppSrvClient = connection.get();
            target.Use(table);
            FillPending(table, {uids[0], uids[1]});
            EXPECT_EQ(InstanceOf(table.GetItem(0)), uids[0]);
            // ListCount counts data sets, not records: both files are in the list although record
            // 1 has no image.
            ASSERT_EQ(table.ListCount(), 2);
            EXPECT_THROW(table.GetItem(1), Exception);
            EXPECT_EQ(InstanceOf(table.GetItem(0)), uids[0]);
            EXPECT_EQ(table.ListItem(0)->FileName.rfind(target.Folder(), 0), 0u) << table.ListItem(0)->FileName;
            // the second file keeps its own, never the first one's place
            EXPECT_EQ(table.ListItem(1)->FileName.rfind(ReceivedFilesFolder(), 0), 0u) << table.ListItem(1)->FileName;
            EXPECT_EQ(target.CachedRows(), cache ? 1 : 0);
            for (int i = 0; i < 2; ++i) {
                TDicomAttribute* pixels = table.ListItem(i)->Attributes->Find(0x7FE0, 0x0010);
                // ASSERT ends the test here, before a missing attribute or frame could be
                // dereferenced below.
                ASSERT_TRUE(pixels && pixels->GetFrame(0));
                EXPECT_TRUE(pixels->GetFrame(0)->GetData()) << i;
            }
            connection->Disconnect();
        }
        // an empty study: an empty table, no error
        {
            // No items and no files is a valid answer for a whole study, while the same answer to
            // a lazy request is an error.
            TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile", "sendfile:[]:", "recv", Release}});
            TFilesTarget target(cache);
            auto connection = AppServer();
            TPlmDMTable table;
            table.AppSrvClient = connection.get();
            target.Use(table);
            table.SetStudyUID(StudyUID);
            EXPECT_EQ(table.GetCount(), 0);
            EXPECT_EQ(table.GetStudyUID(), StudyUID);
            EXPECT_EQ(target.CachedRows(), 0);
            connection->Disconnect();
        }
    }
}

TEST(StudyTableFiles, LazyAnswersWithoutFiles) {
    TOracle oracle;
    TStudyFiles study(2);
    const std::vector<std::string> uids = StudyInstances(2);
    // a file PDU without items: the server's text in GBK with the request's last UID
    {
        TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile", "sendfile:[]:", "recv", Release}});
        auto connection = AppServer();
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        FillPending(table, uids);
        try {
            table.GetItem(0);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // Image 0 was asked for, but the message ends with uids[1], because both pending
            // records went into one request and the last UID is named. Hex keeps the GBK bytes
            // readable when the comparison fails.
            EXPECT_EQ(Hex(e.what()), oracle.GoneHex() + Hex(uids[1]));
        }
        EXPECT_EQ(table.ListCount(), 0);
        connection->Disconnect();
    }
    // an answer that is no file PDU (an abort): nothing for those records, each a clear error
    {
        TPeer peer(TDicomPeerSteps{{"recv", AcZarn, "recvfile", "send:07000000000400000000"}});
        auto connection = AppServer();
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        FillPending(table, uids);
        // The script answers one request, so index 1 must report its own error without a further
        // answer. For index 0 the text is "Study table: image 0 (", its UID and ") was not
        // loaded".
        for (const int index : {0, 1}) {
            try {
                table.GetItem(index);
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), "Study table: image " + std::to_string(index) + " (" +
                                                     uids[size_t(index)] + ") was not loaded");
            }
        }
        EXPECT_EQ(table.ListCount(), 0);
    }
}

} // namespace
