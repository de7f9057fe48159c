// The study table against the fake application server (appserver_peer.py before the
// answering core and its SQLite database): lazily through the file PDU, and with the local
// study cache, the server's image index (the table "图像索引" of the database) answered
// over the association and the study's files through the file PDU. Oracles: the server's
// transcript, the database the test changes between loads, pydicom's reading of the sources
// (the cache paths they belong at) and their sha256.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dicom/study/PlmDMTable.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/study/StudyCache.h"
#include "platform/runtime/ReceivedFilesFolder.h"
#include "tests/client/FilePduTestSupport.h"
#include "tests/client/RetrieveTestSupport.h"
#include "tests/study/StudyLoadTestSupport.h"

using namespace vistrel;
using namespace vistrel::test;
using namespace vistrel::test::net;

namespace {

// "make DB TIME FILE...": the server's tables, the files and the index rows of the files
// with LAST_UPDATE_TIME TIME; "add DB TIME FILE...": more of them; "touch DB TIME SOP":
// one index row's time; "paths ROOT FILE...": where the cache keeps each file, from its
// Modality, Study Date and UIDs. FILE "@LIST": the files named in LIST, one a line. The index's table name is the GBK bytes of "图像索引"
// as the core reads them (latin-1).
const char* const ServerOracle = R"py(import sqlite3, sys
import pydicom
index = '"' + "图像索引".encode("gbk").decode("latin-1") + '"'
def names(files):
    for name in files:
        if name.startswith("@"):
            yield from (line for line in open(name[1:]).read().split("\n") if line)
        else:
            yield name
def add(db, time, files):
    for name in names(files):
        ds = pydicom.dcmread(name, stop_before_pixels=True)
        db.execute("INSERT INTO _images VALUES (?, ?, ?, '{}')", (ds.StudyInstanceUID, ds.SOPInstanceUID, name))
        db.execute("INSERT INTO %s VALUES (?, ?, ?, ?)" % index,
                   (ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.SOPInstanceUID, time))
verb = sys.argv[1]
if verb == "paths":
    for name in names(sys.argv[3:]):
        ds = pydicom.dcmread(name, stop_before_pixels=True)
        d = ds.StudyDate
        print("%s/%s/%d/%d/%d/%s/%s/%s.dcm" % (sys.argv[2], ds.Modality, int(d[:4]), int(d[4:6]), int(d[6:]),
                                              ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.SOPInstanceUID))
    sys.exit(0)
db = sqlite3.connect(sys.argv[2])
if verb == "make":
    db.execute("CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)")
    db.execute("CREATE TABLE _images (study TEXT, sop TEXT, path TEXT, state TEXT)")
    db.execute("CREATE TABLE %s (STUDYUID CHAR(80), SERIESUID CHAR(80), INSTANCEUID CHAR(80), "
               "LAST_UPDATE_TIME TIMESTAMP)" % index)
if verb in ("make", "add"):
    add(db, sys.argv[3], sys.argv[4:])
elif verb == "touch":
    db.execute("UPDATE %s SET LAST_UPDATE_TIME = ? WHERE INSTANCEUID = ?" % index, (sys.argv[3], sys.argv[4]))
db.commit()
)py";

// Times of the server's index rows: before the loads, and between the first load and the
// next ones (the cache's clock is set to each day of its loads).
const std::string Earlier = "20200101120000";
const std::string Later = "20250601120000";
const TDateTime FirstLoad = EncodeDate(2025, 1, 1);
const TDateTime NextLoads = EncodeDate(2026, 1, 1);

// The study's files, the first listed ones in the server's database.
struct TCacheServer {
    explicit TCacheServer(int count, int listed = -1) : Study(count) {
        WriteText(Script, ServerOracle);
        Run({"make", Db, Earlier}, 0, listed < 0 ? count : listed);
    }
    // args, then the files from .. to - 1
    std::string Run(std::vector<std::string> args, int from = 0, int to = 0) const {
        for (int k = from; k < to; ++k) args.push_back(Study.File(k));
        const CommandResult run = RunPython(Script, args, " 2>&1");
        EXPECT_EQ(run.ExitCode, 0) << run.Output;
        return run.Output;
    }
    TStudyFiles Study;
    TempFolder Dir;
    std::string Db = Dir / "server.db";
    std::string Script = Dir / "server.py";
};

// One load of the study by a new table, over a new association to a new server.
struct TLoad {
    std::unique_ptr<TPlmDMTable> Table;
    std::string Transcript;
};

TLoad LoadStudy(const TCacheServer& server, const std::string& root,
                const std::function<void(TPlmDMTable&, std::unique_ptr<TPlmDicomConnection>&)>& prepare = {}) {
    TPeer peer(TAppServerPeer{server.Db});
    auto connection = PeerConnection();
    TLoad load{std::make_unique<TPlmDMTable>(), ""};
    load.Table->AppSrvClient = connection.get();
    load.Table->UseCache = true;
    load.Table->CacheFolder = root;
    if (prepare) prepare(*load.Table, connection);
    std::string error;
    try {
        load.Table->SetStudyUID(StudyUID);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (connection) connection->Disconnect();
    EXPECT_TRUE(peer.WaitForExit());
    load.Transcript = peer.Transcript();
    EXPECT_EQ(error, "") << load.Transcript.substr(0, 3000);
    return load;
}

std::vector<std::string> FileNames(TPlmDMTable& table) {
    std::vector<std::string> names;
    for (int i = 0; i < table.ListCount(); ++i) names.push_back(table.ListItem(i)->FileName);
    return names;
}

// The private folder's PLMTEMP files.
size_t TempFiles() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ReceivedFilesFolder()))
        n += entry.path().filename().string().rfind("PLMTEMP", 0) == 0;
    return n;
}

// The image rows of the study in the cache, whatever filter is on.
int CachedRows() {
    TPlmDBTable* images = ImagesTable();
    if (!images) return 0;
    const std::string filter = images->Filter();
    const bool filtered = images->Filtered();
    images->SetFiltered(false);
    int rows = 0;
    for (images->First(); !images->Eof(); images->Next()) rows += Trim(images->FieldByName("STUDYUID").AsString()) == StudyUID;
    images->SetFilter(filter);
    images->SetFiltered(filtered);
    return rows;
}

class StudyTableCache : public ::testing::Test {
protected:
    // the cache's tables serve the root they were first opened with
    void SetUp() override { FreeCacheTables(); }
    void TearDown() override {
        FreeCacheTables();
        SetCacheClock(nullptr);
    }
    TempFolder Cache;
    std::string Root = Cache.Path();
};

TEST_F(StudyTableCache, AFirstLoadFillsTheCacheAndAnUnchangedIndexReadsItFromDisk) {
    TCacheServer server(3);
    const std::vector<std::string> paths = Lines(server.Run({"paths", Root}, 0, 3));
    const size_t temps = TempFiles();
    {
        // nothing cached: no index request, the files through the file PDU into the cache
        TLoad first = LoadStudy(server, Root);
        ASSERT_EQ(FileNames(*first.Table), paths) << first.Transcript.substr(0, 3000);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Sha256(paths[size_t(k)]), Sha256(server.Study.File(k))) << k;
        EXPECT_EQ(Count(first.Transcript, "\"filepdu\""), 1) << first.Transcript;
        EXPECT_EQ(Count(first.Transcript, "\"request\""), 0) << first.Transcript;
        EXPECT_EQ(CachedRows(), 3);
        EXPECT_TRUE(std::filesystem::exists(Root + "/IMAGES.DDB"));
        EXPECT_TRUE(std::filesystem::exists(Root + "/STUDIES.DDB"));
        // the files it was received into are gone
        EXPECT_EQ(TempFiles(), temps);
    }
    // the cached files outlive their data sets
    for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    // and the index saved: a run that starts again reads it from the data files
    FreeCacheTables();
    TLoad second = LoadStudy(server, Root, [](TPlmDMTable& table, auto&) { table.Currentindex = 7; });
    ASSERT_EQ(FileNames(*second.Table), paths) << second.Transcript.substr(0, 3000);
    EXPECT_EQ(second.Table->Currentindex, 0);
    // the index asked for by its object name and the study, and no file PDU
    EXPECT_EQ(Count(second.Transcript, "\"filepdu\""), 0) << second.Transcript;
    EXPECT_EQ(Count(second.Transcript, "\"28090001\": [\"PN\", \"OBJECT\"]"), 1) << second.Transcript;
    EXPECT_EQ(Count(second.Transcript, "\"2809000C\": [\"UT\", \"STUDYUID='" + StudyUID + "'\"]"), 1)
        << second.Transcript;
    for (int i = 0; i < 3; ++i) {
        TDicomDataset& dataset = *second.Table->ListItem(i);
        EXPECT_FALSE(dataset.Modified);
        EXPECT_FALSE(dataset.DeleteOnFree);
        EXPECT_EQ(Trim(dataset.Attributes->GetString(0x0008, 0x0018)), StudyInstances(3)[size_t(i)]);
        // its pixels read from the cached file
        TDicomAttribute* pixels = dataset.Attributes->Find(0x7FE0, 0x0010);
        ASSERT_TRUE(pixels && pixels->GetFrame(0));
        EXPECT_TRUE(pixels->GetFrame(0)->GetData());
    }
    second.Table.reset();
    for (const std::string& path : paths) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

TEST_F(StudyTableCache, AChangedIndexFetchesTheStudyAgain) {
    struct Case {
        std::string Name;
        std::function<void(const TCacheServer&)> Change;
        int Images;  // the study's images after the change
    };
    const std::vector<Case> cases = {
        {"a later LAST_UPDATE_TIME", [](const TCacheServer& s) { s.Run({"touch", s.Db, Later, StudyInstances(3)[1]}); },
         3},
        {"one more server row", [](const TCacheServer& s) { s.Run({"add", s.Db, Earlier}, 3, 4); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FreeCacheTables();
        TempFolder cache;
        // the fourth image waits outside the database until a case adds it
        TCacheServer server(4, 3);
        SetCacheClock([] { return FirstLoad; });
        ASSERT_EQ(LoadStudy(server, cache.Path()).Table->ListCount(), 3);
        c.Change(server);
        SetCacheClock([] { return NextLoads; });
        TLoad again = LoadStudy(server, cache.Path());
        EXPECT_EQ(again.Table->ListCount(), c.Images) << again.Transcript.substr(0, 3000);
        EXPECT_EQ(Count(again.Transcript, "\"28090001\": [\"PN\", \"OBJECT\"]"), 1) << again.Transcript;
        EXPECT_EQ(Count(again.Transcript, "\"filepdu\""), 1) << again.Transcript;
        EXPECT_EQ(CachedRows(), c.Images);
        // what was fetched again is current: the next load reads it from disk
        TLoad third = LoadStudy(server, cache.Path());
        EXPECT_EQ(third.Table->ListCount(), c.Images);
        EXPECT_EQ(Count(third.Transcript, "\"filepdu\""), 0) << third.Transcript;
        for (const std::string& name : FileNames(*third.Table))
            EXPECT_EQ(name.rfind(cache.Path() + "/", 0), 0u) << name;
    }
}

TEST_F(StudyTableCache, ImagesToBeSavedAreModified) {
    TCacheServer server(3);
    LoadStudy(server, Root);
    // the second image's row marked as waiting to be saved, in the saved index
    TPlmDBTable& images = *ImagesTable();
    images.SetFiltered(false);
    ASSERT_TRUE(images.Locate("INSTANCEUID", {StudyInstances(3)[1]}));
    images.Edit();
    images.FieldByName("TOBESAVE").SetAsInteger(1);
    images.Post();
    images.ApplyUpdates();
    FreeCacheTables();
    TLoad load = LoadStudy(server, Root);
    ASSERT_EQ(load.Table->ListCount(), 3);
    EXPECT_EQ(Count(load.Transcript, "\"filepdu\""), 0) << load.Transcript;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(load.Table->ListItem(i)->Modified, i == 1) << i;
}

TEST_F(StudyTableCache, TheConnectionGoesDuringALoad) {
    TCacheServer server(3);
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "from the cache" : "through the file PDU");
        // the first image added frees the connection; the others are added all the same
        TLoad load = LoadStudy(server, Root, [](TPlmDMTable& table, std::unique_ptr<TPlmDicomConnection>& connection) {
            table.OnAddDataset = [&connection](TObject*, TDicomDataset*) { connection.reset(); };
        });
        EXPECT_EQ(load.Table->ListCount(), 3);
        EXPECT_FALSE(load.Table->AppSrvClient);
        EXPECT_EQ(Count(load.Transcript, "\"filepdu\""), cached ? 0 : 1) << load.Transcript;
        EXPECT_EQ(CachedRows(), 3);
    }
}

TEST_F(StudyTableCache, LazyRecordsFromTheCacheAndTheRestThroughTheFilePdu) {
    // images 0 to 2 cached by a whole load; image 3 only on the server; image 1's file deleted
    TCacheServer server(4, 3);
    LoadStudy(server, Root);
    server.Run({"add", server.Db, Earlier}, 3, 4);
    const std::vector<std::string> paths = Lines(server.Run({"paths", Root}, 0, 4));
    ASSERT_TRUE(std::filesystem::remove(paths[1]));
    const std::vector<std::string> uids = StudyInstances(4);
    TPeer peer(TAppServerPeer{server.Db});
    auto connection = PeerConnection();
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    table.UseCache = true;
    table.CacheFolder = Root;
    FillPending(table, uids);
    EXPECT_EQ(table.GetItem(0)->FileName, paths[0]);
    EXPECT_FALSE(connection->Socket().Connected());
    // records 1 to 3: nothing for the missing file, record 2 from the cache, record 3 asked for alone
    EXPECT_EQ(table.GetItem(3)->FileName, paths[3]);
    EXPECT_EQ(table.GetItem(2)->FileName, paths[2]);
    EXPECT_THROW(table.GetItem(1), Exception);
    // in the order they loaded, not sorted
    EXPECT_EQ(FileNames(table), (std::vector<std::string>{paths[0], paths[2], paths[3]}));
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    const std::string transcript = peer.Transcript();
    EXPECT_EQ(Count(transcript, "\"filepdu\""), 1) << transcript;
    EXPECT_EQ(Count(transcript, "\"00080018\": [\"UI\", \"" + uids[3] + "\"]"), 1) << transcript;
    // the image fetched is in the index saved after it
    FreeCacheTables();
    std::string name;
    bool toBeSaved = true;
    EXPECT_TRUE(CacheFindImage(Root, uids[3], name, toBeSaved));
    EXPECT_EQ(name, paths[3]);
    EXPECT_FALSE(toBeSaved);
}

// Without the cache: item 10 of 20 asks the server in requests of at most 6 images, in order.
TEST(StudyTableAppServer, LazyRequestsOfAtMostSixImagesCoverTheImagesUpToTheIndexInOrder) {
    TCacheServer server(20);
    const std::vector<std::string> uids = StudyInstances(20);
    TPeer peer(TAppServerPeer{server.Db});
    auto connection = PeerConnection();
    TPlmDMTable table;
    table.AppSrvClient = connection.get();
    FillPending(table, uids);
    ASSERT_EQ(table.GetCount(), 20);
    EXPECT_EQ(Trim(table.GetItem(10)->Attributes->GetString(0x0008, 0x0018)), uids[10]);
    // the second request's sixth image came with it
    ASSERT_EQ(table.ListCount(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Trim(table.ListItem(i)->Attributes->GetString(0x0008, 0x0018)), uids[size_t(i)]) << i;
    EXPECT_EQ(table.GetCount(), 20);
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    std::vector<std::string> requests, files;
    for (const std::string& line : Lines(peer.Transcript())) {
        if (line.find("\"filepdu\"") != std::string::npos) requests.push_back(line);
        if (line.rfind("{\"file\"", 0) == 0) files.push_back(line);
    }
    ASSERT_EQ(requests.size(), 2u) << peer.Transcript();
    for (size_t r = 0; r < 2; ++r) {
        std::string asked;
        for (size_t k = 6 * r; k < 6 * r + 6; ++k)
            asked += std::string(asked.empty() ? "" : ", ") + "\"" + uids[k] + "\"";
        EXPECT_NE(requests[r].find("\"00080018\": [\"UI\", [" + asked + "]]"), std::string::npos) << requests[r];
        EXPECT_NE(requests[r].find("\"00080052\": [\"CS\", \"IMAGE\"]"), std::string::npos) << requests[r];
    }
    ASSERT_EQ(files.size(), 12u);
    for (size_t k = 0; k < 12; ++k)
        EXPECT_NE(files[k].find("\"ct" + std::to_string(k) + ".dcm\""), std::string::npos) << files[k];
}

TEST(StudyTableCacheFiles, ThousandsOfImagesFromTheCacheAndThroughTheFilePduUnderTheDefaultLimitOfOpenFiles) {
    constexpr int Files = 1500;
    FreeCacheTables();
    TempFolder cache;
    TempFolder study;
    ASSERT_EQ(RunPython(SourcePath("tests/client/file_pdu_oracle.py"), {"study", study.Path(), std::to_string(Files)},
                        " 2>&1")
                  .Output,
              "");
    TempFolder dir;
    const std::string db = dir / "server.db", script = dir / "server.py";
    WriteText(script, ServerOracle);
    ASSERT_EQ(RunPython(script, {"make", db, Earlier, "@" + study / "files.txt"}, " 2>&1").Output, "");
    TOpenFilesLimit limit;
    ASSERT_TRUE(limit.Lowered);
    struct TFree {
        ~TFree() { FreeCacheTables(); }
    } free;
    // into the cache through the file PDU, then from the cache, then through the file PDU
    // into the private folder
    for (const std::string step : {"filling the cache", "from the cache", "without the cache"}) {
        SCOPED_TRACE(step);
        TPeer peer(TAppServerPeer{db});
        auto connection = PeerConnection();
        connection->SetReceiveTimeout(60000);
        TPlmDMTable table;
        table.AppSrvClient = connection.get();
        table.UseCache = step != std::string("without the cache");
        table.CacheFolder = cache.Path();
        table.SetStudyUID("1.2.840.1.555123456");
        connection->Disconnect();
        ASSERT_TRUE(peer.WaitForExit());
        EXPECT_EQ(Count(peer.Transcript(), "\"filepdu\""), step == std::string("from the cache") ? 0 : 1);
        ASSERT_EQ(table.ListCount(), Files) << peer.Transcript().substr(0, 3000);
        for (int n = 0; n < Files; ++n) {
            SCOPED_TRACE("image " + std::to_string(n));
            TDicomDataset& dataset = *table.ListItem(n);
            ASSERT_EQ(dataset.FileName.rfind(table.UseCache ? cache.Path() : ReceivedFilesFolder(), 0), 0u);
            // sample 5 of frame 1: (n * 7 + 131 + 5) mod 65536, as file_pdu_oracle.py wrote it
            TDicomAttribute* pixels = dataset.Attributes->Find(0x7FE0, 0x0010);
            ASSERT_TRUE(pixels && pixels->GetCount() == 2);
            const uint8_t* data = pixels->GetFrame(1)->GetData();
            ASSERT_TRUE(data);
            EXPECT_EQ(data[10] | data[11] << 8, (n * 7 + 136) % 65536);
        }
    }
}

} // namespace
