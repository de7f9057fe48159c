// The study table filling itself with a study named by its UID, inside the binary's own
// network namespace: by C-GET from dcmqrscp (its storage filled by dcmqridx) at once, and
// lazily image by image from Orthanc (a study-wide query at image level needs a peer that
// answers relational queries); hostile answers from the scripted peer (dicom_peer.py).
// Oracles: pydicom's reading of the files the study was made of (their UIDs, instance
// numbers and the order they sort in) and dcmqrscp's debug log.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/protocol/DCM_Negotiation.h"
#include "dicom/study/PlmDMTable.h"
#include "dicom/study/StudyCache.h"
#include "dicom/dataset/DCM_DrawObjects.h"
#include "dicom/dataset/DCM_Image.h"
#include "dicom/dictionary/PlmMsg.h"
#include "tests/client/RetrieveTestSupport.h"
#include "tests/study/StudyLoadTestSupport.h"
#include "tests/support/net/OrthancPeer.h"

using namespace vistrel;
using namespace vistrel::test;
using namespace vistrel::test::net;

namespace {

// "make SOURCE FOLDER COUNT LOCALIZER": COUNT axial CT slices of one study in series 2,
// image k with Instance Number COUNT - k (so that UID order and instance order differ),
// and with LOCALIZER 1 a coronal localizer in series 1 that every slice cuts; the files
// are named so that the localizer comes first. Prints the SOP Instance UIDs in the order
// series number, instance number, acquisition number, UID sorts them, then "localizer"
// and its UID.
const char* const StudyOracle = R"(import os, sys, pydicom
source, folder, count, localizer = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
study = "1.2.826.0.1.3680043.8.498.301"
made = []
def save(ds, name):
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    ds.StudyInstanceUID = study
    ds.PatientID, ds.PatientName, ds.Modality = "R1", "RETRIEVE^TEST", "CT"
    ds.save_as(os.path.join(folder, name))
    made.append((int(ds.SeriesNumber), int(ds.InstanceNumber), int(ds.get("AcquisitionNumber", 0) or 0),
                 ds.SOPInstanceUID))
if localizer:
    ds = pydicom.dcmread(source)
    ds.SeriesInstanceUID = study + ".9"
    ds.SOPInstanceUID = study + ".9.1"
    ds.SeriesNumber, ds.InstanceNumber = 1, 1
    ds.ImageType = ["ORIGINAL", "PRIMARY", "LOCALIZER"]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 0, -1]
    ds.ImagePositionPatient = [-40, 0, 50]
    save(ds, "a_localizer.dcm")
for k in range(count):
    ds = pydicom.dcmread(source)
    ds.SeriesInstanceUID = study + ".1"
    ds.SOPInstanceUID = ds.SeriesInstanceUID + "." + str(k + 1)
    ds.SeriesNumber, ds.InstanceNumber = 2, count - k
    ds.ImageType = ["ORIGINAL", "PRIMARY", "AXIAL"]
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.ImagePositionPatient = [-40, -40, 2 * k]
    save(ds, "b_ct%03d.dcm" % k)
for entry in sorted(made):
    print(entry[3])
if localizer:
    print("localizer", study + ".9.1")
)";

// The study's files served by dcmqrscp (AE title QRSCP), and pydicom's view of them.
class TStudyArchive {
public:
    TStudyArchive(int count, bool localizer) {
        const std::string oracle = Work / "study.py";
        WriteText(oracle, StudyOracle);
        Sources = Work / "sources";
        const std::string& sources = Sources;
        std::filesystem::create_directories(sources);
        const CommandResult made = RunPython(
            oracle, {PydicomTestFiles() + "CT_small.dcm", sources, std::to_string(count), localizer ? "1" : "0"},
            " 2>&1");
        for (const std::string& line : Lines(made.Output)) {
            if (line.rfind("localizer ", 0) == 0)
                Localizer = line.substr(10);
            else if (!line.empty())
                Sorted.push_back(line);
        }
        if (int(Sorted.size()) != count + (localizer ? 1 : 0)) throw std::runtime_error(made.Output);
        const std::string storage = Work / "db";
        std::filesystem::create_directories(storage);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(sources)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::string quoted;
        for (const std::string& file : files) quoted += " " + Quote(file);
        const std::string config = Work / "dcmqrscp.cfg";
        WriteText(config, "NetworkTCPPort = " + std::to_string(PeerPort) +
                              "\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                              "HostTable BEGIN\nHostTable END\nVendorTable BEGIN\nVendorTable END\n"
                              "AETable BEGIN\nQRSCP " + storage + " RW (200, 1024mb) ANY\nAETable END\n");
        const CommandResult indexed = RunCommand("dcmqridx " + Quote(storage) + quoted + " 2>&1");
        if (!indexed.Output.empty()) throw std::runtime_error(indexed.Output);
        Peer = std::make_unique<TPeer>(TPeerCommand{{"dcmqrscp", "-d", "-c", config, std::to_string(PeerPort)}},
                                       PeerPort);
    }

    TempFolder Work;
    std::string Sources;
    // SOP Instance UIDs in sort order 0, by pydicom.
    std::vector<std::string> Sorted;
    std::string Localizer;
    std::unique_ptr<TPeer> Peer;
};

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The C-GET requests dcmqrscp has answered so far.
size_t GetRequests(const TStudyArchive& archive) { return Occurrences(archive.Peer->Log(), "C-GET RQ"); }

// A connection that notes the SOP Instance UID of every C-GET it sends.
class TNotingConnection : public TPlmDicomConnection {
public:
    bool Get(std::unique_ptr<TDicomAttributes> identifier) override {
        Gets.push_back(identifier ? Trim(identifier->GetString(0x0008, 0x0018)) : "");
        return TPlmDicomConnection::Get(std::move(identifier));
    }
    std::vector<std::string> Gets;
};

std::string InstanceOf(TDicomDataset* dataset) { return Trim(dataset->Attributes->GetString(0x0008, 0x0018)); }

std::vector<std::string> ListInstances(TPlmDMTable& table) {
    std::vector<std::string> uids;
    for (int i = 0; i < table.ListCount(); ++i) uids.push_back(InstanceOf(table.ListItem(i)));
    return uids;
}

std::vector<TDicomDrawObject*> ReferenceLines(TDicomAttributes& attributes) {
    std::vector<TDicomDrawObject*> lines;
    TDicomImage* image = attributes.ImageData();
    if (!image || !image->DrawObjects) return lines;
    for (int i = 0; i < image->DrawObjects->GetCount(); ++i)
        if (image->DrawObjects->GetItem(i)->Kind == dkReferenceLine) lines.push_back(image->DrawObjects->GetItem(i));
    return lines;
}

TEST(StudyTableByGet, HoldsTheStudyInSortOrderWithTheLocalizersLines) {
    TStudyArchive archive(20, true);
    // the lines come from Add when they are shown as data sets arrive, else from the load
    for (const bool autoShow : {true, false}) {
        SCOPED_TRACE(autoShow);
        auto connection = QrConnection();
        TPlmDMTable table;
        table.SetAutoShowReffrenceLine(autoShow);
        table.AppSrvClient = connection.get();
        table.LoadByGet = true;
        table.Currentindex = 7;
        table.SetStudyUID(StudyUID);
        EXPECT_EQ(table.Currentindex, 0);
        EXPECT_EQ(table.GetStudyUID(), StudyUID);
        EXPECT_EQ(ListInstances(table), archive.Sorted) << archive.Peer->Log();
        EXPECT_EQ(table.GetCount(), 21);
        EXPECT_TRUE(connection->ReceivedDatasets()->empty());
        // the localizer, collected once, carries one line per slice, labelled with its
        // Instance Number
        ASSERT_EQ(table.GetLocalizers().size(), 1u);
        TDicomAttributes* localizer = table.GetLocalizers()[0];
        EXPECT_EQ(Trim(localizer->GetString(0x0008, 0x0018)), archive.Localizer);
        std::vector<std::string> labels;
        for (TDicomDrawObject* line : ReferenceLines(*localizer)) labels.push_back(line->Label);
        std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
            return std::stoi(a) < std::stoi(b);
        });
        std::vector<std::string> expected;
        for (int n = 1; n <= 20; ++n) expected.push_back(std::to_string(n));
        EXPECT_EQ(labels, expected);
        // the same UID again does nothing; an empty one leaves the table empty
        const size_t gets = GetRequests(archive);
        table.SetStudyUID(StudyUID);
        EXPECT_EQ(table.ListCount(), 21);
        EXPECT_EQ(GetRequests(archive), gets);
        table.SetStudyUID("");
        EXPECT_EQ(table.ListCount(), 0);
        EXPECT_EQ(table.GetStudyUID(), "");
        EXPECT_EQ(GetRequests(archive), gets);
    }
}

TEST(StudyTableByGet, LazyLoadingFetchesTheMissingImagesUpToTheIndex) {
    TStudyArchive archive(20, false);
    TOrthancPeer orthanc(OrthancHttpPort, MoveDestinationPort,
                         "  \"DicomAlwaysAllowGet\": true,\n  \"DicomAlwaysAllowFind\": true,\n");
    for (const auto& entry : std::filesystem::directory_iterator(archive.Sources))
        ASSERT_TRUE(orthanc.Upload(entry.path()));
    TNotingConnection connection;
    connection.SetHost("127.0.0.1");
    connection.SetPort(MoveDestinationPort);
    connection.CalledTitle = "ORTHANC";
    connection.CallingTitle = "VISTREL";
    connection.InteractiveRetry = false;
    connection.SetReceiveTimeout(20000);
    TPlmDMTable table;
    table.AppSrvClient = &connection;
    table.LazyLoad = true;
    table.LoadByGet = true;
    table.Currentindex = 7;
    table.SetStudyUID(StudyUID);
    EXPECT_EQ(table.Currentindex, 0);
    // the C-FIND's matches, nothing loaded yet
    ASSERT_EQ(table.GetCount(), 20) << orthanc.ReadLog();
    EXPECT_EQ(table.ListCount(), 0);
    EXPECT_TRUE(connection.Gets.empty());
    std::vector<std::string> pending;
    for (const auto& record : table.PendingImages) pending.push_back(Trim(record->GetString(0x0008, 0x0018)));
    EXPECT_EQ(SortedInstances(pending), SortedInstances(archive.Sorted));
    auto first = [&](size_t n) { return std::vector<std::string>(pending.begin(), pending.begin() + long(n)); };

    TDicomDataset* tenth = table.GetItem(10);
    ASSERT_TRUE(tenth) << orthanc.ReadLog();
    EXPECT_EQ(InstanceOf(tenth), pending[10]);
    // images 0 to 10, one C-GET each, in order
    EXPECT_EQ(ListInstances(table), first(11));
    EXPECT_EQ(connection.Gets, first(11));
    // images loaded before are not asked for again, and each index keeps its image
    EXPECT_EQ(InstanceOf(table.GetItem(4)), pending[4]);
    EXPECT_EQ(table.GetItem(10), tenth);
    EXPECT_EQ(connection.Gets, first(11));
    EXPECT_EQ(InstanceOf(table.GetItem(12)), pending[12]);
    EXPECT_EQ(connection.Gets, first(13));
    EXPECT_EQ(table.GetCount(), 20);
    // past the end: an index error, nothing asked for
    for (const int index : {20, 21, -1}) EXPECT_THROW(table.GetItem(index), EListError) << index;
    EXPECT_EQ(connection.Gets, first(13));

    // a record whose C-GET brings nothing: its item is an error, the next record keeps its image
    const std::string gone = StudyUID + ".77.1";
    TPlmDMTable records;
    records.AppSrvClient = &connection;
    records.LoadByGet = true;
    FillPending(records, {pending[0], gone, pending[1]});
    connection.Gets.clear();
    EXPECT_EQ(InstanceOf(records.GetItem(2)), pending[1]) << orthanc.ReadLog();
    EXPECT_EQ(connection.Gets, (std::vector<std::string>{pending[0], gone, pending[1]}));
    EXPECT_EQ(InstanceOf(records.GetItem(0)), pending[0]);
    try {
        records.GetItem(1);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Study table: image 1 (" + gone + ") was not loaded");
    }
    EXPECT_EQ(records.ListCount(), 2);
    EXPECT_EQ(connection.Gets.size(), 3u);

    // the lazy study goes whole: by an empty UID, or by another one with no server to load it
    for (const std::string& next : {std::string(), StudyUID + ".999"}) {
        SCOPED_TRACE("next study \"" + next + "\"");
        table.AppSrvClient = &connection;
        table.SetStudyUID(StudyUID);
        ASSERT_EQ(table.GetCount(), 20) << orthanc.ReadLog();
        EXPECT_TRUE(table.GetItem(0));
        if (!next.empty()) table.AppSrvClient = nullptr;
        connection.Gets.clear();
        table.SetStudyUID(next);
        EXPECT_EQ(table.GetStudyUID(), next);
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.ListCount(), 0);
        EXPECT_TRUE(table.PendingImages.empty());
        EXPECT_THROW(table.GetItem(0), EListError);
        EXPECT_TRUE(connection.Gets.empty());
    }
}

// The final C-GET response to request id, status 0.
std::string GetDone(int id) {
    std::string text = GetResponse(0, -1);
    const std::string first = "\"MessageIDBeingRespondedTo\":1,";
    return text.replace(text.find(first), first.size(), "\"MessageIDBeingRespondedTo\":" + std::to_string(id) + ",");
}

// One C-STORE sub-operation of image uid.
std::vector<std::string> Stored(int messageId, const std::string& uid) {
    return {StoreRequest(messageId, uid), "data:17:" + StoreData(uid), "recv"};
}

// Against the scripted peer (dicom_peer.py): a server that aborts in the middle, an empty
// study, and a record whose C-GET brings two images, one of them another record's.
TEST(StudyTableByGet, AbortsEmptyStudiesAndExtraImages) {
    TDicomAbort abort;
    abort.Source = 2;
    const std::string abortText = std::string(KitMessages[214]) + abort.GetText();
    auto steps = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> all = {"recv", GetAnswer(true), "recvdata"};
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // the images loaded before the abort stay
    {
        TPeer peer(TDicomPeerSteps{steps({Stored(7, "1.2.3.1"), {"send:07000000000400000200"}})});
        auto connection = QrConnection("FAKE");
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.LoadByGet = true;
        EXPECT_EQ(test::ErrorOf([&] { table.SetStudyUID(StudyUID); }), abortText) << peer.Transcript();
        ASSERT_EQ(ListInstances(table), (std::vector<std::string>{"1.2.3.1"}));
        EXPECT_EQ(table.GetStudyUID(), StudyUID);
    }
    // an empty study: an empty table, no error
    {
        TPeer peer(TDicomPeerSteps{steps({{GetDone(1), "recv", ReleaseResponse}})});
        auto connection = QrConnection("FAKE");
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.LoadByGet = true;
        table.SetStudyUID(StudyUID);
        EXPECT_EQ(table.GetCount(), 0);
        connection->Disconnect();
        EXPECT_TRUE(peer.WaitForExit());
    }
    // record 0 brings its image and record 1's (added as one more image); record 1's own
    // C-GET brings it again, and each index gives its own record's image
    {
        TPeer peer(TDicomPeerSteps{steps({Stored(7, "1.2.3.1"), Stored(8, "1.2.3.2"), {GetDone(1), "recvdata"},
                                          Stored(9, "1.2.3.2"), {GetDone(2), "recv", ReleaseResponse}})});
        auto connection = QrConnection("FAKE");
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.LoadByGet = true;
        FillPending(table, {"1.2.3.1", "1.2.3.2"});
        TDicomDataset* first = table.GetItem(0);
        EXPECT_EQ(InstanceOf(first), "1.2.3.1") << peer.Transcript();
        EXPECT_EQ(table.ListCount(), 2);
        TDicomDataset* second = table.GetItem(1);
        EXPECT_EQ(InstanceOf(second), "1.2.3.2") << peer.Transcript();
        EXPECT_EQ(table.ListCount(), 3);
        // not the extra image record 0 brought
        EXPECT_EQ(second, table.ListItem(2));
        EXPECT_EQ(table.GetItem(0), first);
        connection->Disconnect();
        EXPECT_TRUE(peer.WaitForExit());
    }
}

// The scripted peer's answer to C-GET request id for one image, its series and instance
// number with it.
std::vector<std::string> GetOne(int id, const std::string& uid, const std::string& series, int number) {
    return {StoreRequest(6 + id, uid),
            "data:17:{\"SOPClassUID\":\"" + CtClass + "\",\"SOPInstanceUID\":\"" + uid + "\",\"SeriesInstanceUID\":\"" +
                series + "\",\"InstanceNumber\":\"" + std::to_string(number) + "\",\"PatientID\":\"F1\"}",
            "recv", GetDone(id)};
}

std::unique_ptr<TNotingConnection> NotingFakeConnection() {
    auto connection = std::make_unique<TNotingConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(PeerPort);
    connection->CalledTitle = "FAKE";
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    connection->SetReceiveTimeout(20000);
    return connection;
}

// Six images loaded one C-GET each from the scripted peer: images 1 to 3 of series A with
// instance numbers 6 to 4, images 4 to 6 of series B. Images 0 to 2 are loaded, the list
// changes, and then every item is asked for.
TEST(StudyTableByGet, RemovingOrSortingLoadedImagesOfALazyTable) {
    std::vector<std::string> uids;
    std::vector<std::string> steps = {"recv", GetAnswer(true)};
    for (int k = 1; k <= 6; ++k) {
        uids.push_back("1.2.3." + std::to_string(k));
        const std::vector<std::string> one = GetOne(k, uids.back(), k <= 3 ? "1.2.3.100" : "1.2.3.200", 7 - k);
        steps.push_back("recvdata");
        steps.insert(steps.end(), one.begin(), one.end());
    }
    steps.insert(steps.end(), {"recv", ReleaseResponse});
    auto without = [&](size_t gone) {
        std::vector<std::string> rest = uids;
        rest.erase(rest.begin() + long(gone));
        return rest;
    };
    struct Case {
        const char* Name;
        std::function<void(TPlmDMTable&)> Change;
        // the items afterwards; the series head of the loaded images
        std::vector<std::string> Items;
        std::string Head;
    };
    const std::vector<Case> cases = {
        {"Delete(1)", [](TPlmDMTable& table) { table.Delete(1); }, without(1), "1.2.3.1"},
        {"Remove of item 1", [](TPlmDMTable& table) { EXPECT_TRUE(table.Remove(table.GetItem(1))); }, without(1),
         "1.2.3.1"},
        {"Delete(0)", [](TPlmDMTable& table) { table.Delete(0); }, without(0), "1.2.3.2"},
        // the list in instance order; the items keep the image list's order
        {"SortBy", [](TPlmDMTable& table) { table.SortBy(soInstanceNumber); }, uids, "1.2.3.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer peer(TDicomPeerSteps{steps});
        auto connection = NotingFakeConnection();
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.LoadByGet = true;
        FillPending(table, uids);
        ASSERT_EQ(InstanceOf(table.GetItem(2)), uids[2]) << peer.Transcript();
        EXPECT_NO_THROW(c.Change(table));
        // nothing loaded by the change; the series heads over what is loaded
        EXPECT_EQ(connection->Gets, std::vector<std::string>(uids.begin(), uids.begin() + 3));
        ASSERT_EQ(table.GetCount(), int(c.Items.size()));
        ASSERT_EQ(table.GetSeriesCount(), 1);
        EXPECT_EQ(InstanceOf(table.GetSeriesHead(0)), c.Head);
        // each item its own image, also those loaded after the change
        EXPECT_EQ(InstanceOf(table.GetItem(3)), c.Items[3]) << peer.Transcript();
        for (size_t i = 0; i < c.Items.size(); ++i) EXPECT_EQ(InstanceOf(table.GetItem(int(i))), c.Items[i]) << i;
        EXPECT_EQ(table.ListCount(), int(c.Items.size()));
        EXPECT_EQ(table.GetSeriesCount(), 2);
        EXPECT_EQ(connection->Gets, uids);
        connection->Disconnect();
        EXPECT_TRUE(peer.WaitForExit());
    }
}

// A C-GET that fails (the server aborts) leaves its image to be asked for again; the next
// association brings it.
TEST(StudyTableByGet, AFailedRequestLeavesItsImagePending) {
    TDicomAbort abort;
    abort.Source = 2;
    std::vector<std::string> steps = {"recv", GetAnswer(true), "recvdata", "send:07000000000400000200",
                                      "accept", "recv", GetAnswer(true), "recvdata"};
    // the second association's C-GET is the connection's second message
    const std::vector<std::string> one = GetOne(2, "1.2.3.1", "1.2.3.100", 1);
    steps.insert(steps.end(), one.begin(), one.end());
    steps.insert(steps.end(), {"recv", ReleaseResponse});
    TPeer peer(TDicomPeerSteps{steps});
    auto connection = NotingFakeConnection();
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    table.LoadByGet = true;
    FillPending(table, {"1.2.3.1", "1.2.3.2"});
    const std::string error = test::ErrorOf([&] { table.GetItem(1); });
    EXPECT_NE(error.find(std::string(KitMessages[214]) + abort.GetText()), std::string::npos) << error;
    EXPECT_EQ(table.ListCount(), 0);
    EXPECT_EQ(InstanceOf(table.GetItem(0)), "1.2.3.1") << peer.Transcript();
    EXPECT_EQ(connection->Gets, (std::vector<std::string>{"1.2.3.1", "1.2.3.1"}));
    connection->Disconnect();
    EXPECT_TRUE(peer.WaitForExit());
}

TEST(StudyTableByGet, UIDsThatAreNotUIDsAreRefusedBeforeAnythingIsSent) {
    // a peer that records every byte it reads
    TPeer peer("record");
    auto connection = QrConnection();
    TempFolder cache;
    struct TFree {
        ~TFree() { FreeCacheTables(); }
    } free;
    // every path a study or an image is loaded by
    struct Path {
        const char* Name;
        bool Lazy, ByGet, Cache;
    };
    const std::vector<Path> paths = {{"by C-GET", false, true, false},
                                     {"lazily by C-GET", true, true, false},
                                     {"through the file PDU", false, false, false},
                                     {"lazily through the file PDU", true, false, false},
                                     {"with the cache", false, false, true},
                                     {"lazily with the cache", true, false, true}};
    for (const Path& path : paths) {
        for (const std::string uid : {"1.2.3' OR '1'='1", "1..2", "1.2.", "x"}) {
            SCOPED_TRACE(std::string(path.Name) + ": " + uid);
            auto table = [&] {
                auto made = std::make_unique<TPlmDMTable>();
                made->AppSrvClient = connection.get();
                made->LazyLoad = path.Lazy;
                made->LoadByGet = path.ByGet;
                made->UseCache = path.Cache;
                made->CacheFolder = cache.Path();
                return made;
            };
            std::unique_ptr<TPlmDMTable> study = table();
            try {
                study->SetStudyUID(uid);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("is not a Study Instance UID"), std::string::npos) << e.what();
            }
            EXPECT_EQ(study->GetStudyUID(), "");
            EXPECT_EQ(study->ListCount(), 0);
            if (!path.Lazy) continue;
            // an image record the query found with such a UID, asked for first
            std::unique_ptr<TPlmDMTable> images = table();
            FillPending(*images, {uid, StudyInstances(2)[1]});
            try {
                images->GetItem(0);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("is not a SOP Instance UID"), std::string::npos) << e.what();
            }
            EXPECT_EQ(images->ListCount(), 0);
        }
    }
    EXPECT_EQ(peer.Received(), "");
}

} // namespace
