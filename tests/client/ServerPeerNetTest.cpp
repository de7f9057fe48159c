// The private request and the file PDU over a real association to the fake application
// server (appserver_peer.py in front of the answering core appserver.py and its SQLite
// database). Oracles: the server's transcript, where pydicom decoded every request (tags,
// VRs and values as built), the core's answers from the database, and the sha256 of the
// files it sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dicom/tables/AppServerRequests.h"
#include "dicom/protocol/DCM_FilePdu.h"
#include "dicom/client/PlainMainLoop.h"
#include "dicom/client/PlmDicomConnection.h"
#include "dicom/client/PlmDicomConnectionThread.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "platform/runtime/ReceivedFilesFolder.h"
#include "platform/runtime/SysUtils.h"
#include "tests/client/FilePduTestSupport.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::Count;
using vistrel::test::Sha256;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TAppServerPeer;
using vistrel::test::net::TPeer;

namespace {

// Must stay equal to the study literal in MakeDatabase and in the expected transcript text below.
// Three rows of _images carry it; the fourth belongs to 1.2.840.1.999, so a study request that
// ignored the UID would bring four files instead of three.
const std::string StudyUID = "1.2.840.1.555123456";

// The server's database: a table, the stored file of a GFILE, and the study's files with
// their display state.
const char* MakeDatabase = R"py(
import io, json, sqlite3, sys
from pydicom.dataset import Dataset
from pydicom.filebase import DicomBytesIO
from pydicom.filewriter import write_dataset
db = sqlite3.connect(sys.argv[1])
files = sys.argv[2]
db.execute('CREATE TABLE IMAGES (K INTEGER NOT NULL, NAME CHAR(20))')
db.executemany('INSERT INTO IMAGES VALUES (?, ?)', [(1, 'one'), (2, 'two'), (3, 'three')])
db.execute('CREATE TABLE _scripts (name TEXT PRIMARY KEY, script TEXT)')
db.execute("INSERT INTO _scripts VALUES ('IMAGES', 'TABLE X(IMAGES){}')")
db.execute('CREATE TABLE _files (name TEXT PRIMARY KEY, data BLOB)')
ds = Dataset()
ds.PatientName = 'FILED^ONE'
ds.StudyDescription = 'stored by the server'
out = DicomBytesIO()
out.is_little_endian, out.is_implicit_VR = True, True
write_dataset(out, ds)
db.execute('INSERT INTO _files VALUES (?, ?)', ('report.dcm', out.getvalue()))
db.execute('CREATE TABLE _images (study TEXT, sop TEXT, path TEXT, state TEXT)')
rows = [('1.2.840.1.555123456', '1.2.3.1', files + 'CT_small.dcm',
         json.dumps({'2809001B': ['IS', '1'], '2809001C': ['UT', 'flag one'], '28092000': ['IS', '40']})),
        ('1.2.840.1.555123456', '1.2.3.2', files + 'MR_small.dcm', json.dumps({'2809001B': ['IS', '0']})),
        ('1.2.840.1.555123456', '1.2.3.3', files + 'rtplan.dcm', '{}'),
        ('1.2.840.1.999', '1.2.9.1', files + 'MR_small.dcm', '{}')]
db.executemany('INSERT INTO _images VALUES (?, ?, ?, ?)', rows)
db.commit()
)py";

// Builds a fresh database in its own temporary folder, so no test sees rows left by another. Dir
// is declared before Db because Db is initialised from it, and both the script and the database
// live in that folder.
struct TServer {
    test::TempFolder Dir;
    std::string Db = Dir / "server.db";
    TServer() {
        test::WriteText(Dir / "make.py", MakeDatabase);
        // Error output is merged into the normal output, so an empty text means the script printed
        // no traceback or warning. The script joins the second argument and a file name by plain
        // concatenation, so that path has to end with a separator.
        EXPECT_EQ(test::RunPython(Dir / "make.py", {Db, test::PydicomTestFiles()}, " 2>&1").Output, "");
    }
};

// Our files in the received-files folder.
size_t ReceivedCount() {
    size_t n = 0;
    // rfind with position 0 can match at the start of the name only, which makes this a prefix
    // test; the bool adds 0 or 1. Files with other names do not count.
    for (const auto& entry : std::filesystem::directory_iterator(ReceivedFilesFolder()))
        n += entry.path().filename().string().rfind("T55512345", 0) == 0;
    return n;
}

// Sends three requests over one association: a GFILE that succeeds, an OBJECT, and a GFILE for a
// name that is not stored. The counts of 3 in the transcript checks come from these, so another
// request here changes them all.
TEST(AppServerPeer, PrivateRequestsAnsweredByTheCore) {
    TServer server;
    TPeer peer(TAppServerPeer{server.Db});
    auto connection = test::PeerConnection();
    // GFILE: the stored data set, the first answer
    std::unique_ptr<TDicomAttributes> file = connection->GetFile("report.dcm");
    ASSERT_TRUE(file) << peer.Transcript();
    // DICOM pads text values to an even length: the 9 characters of FILED^ONE travel as 10, with a
    // trailing space that Trim takes off.
    EXPECT_EQ(Trim(file->GetString(0x0010, 0x0010)), "FILED^ONE");
    EXPECT_EQ(Trim(file->GetString(0x0008, 0x1030)), "stored by the server");
    // OBJECT on the same association: the table's rows with their descriptors
    TObjectRequest object;
    object.ObjectName = "IMAGES";
    object.Filter = "K >= 2";
    object.NeedStructure = true;
    ASSERT_TRUE(connection->ServerRequest(BuildObjectRequest(object)));
    // One entry, although a GFILE was answered earlier on this connection: the list holds the
    // answer to the latest request alone. The reference taken from it is read before the next
    // request is sent.
    ASSERT_EQ(connection->ReceivedDatasets()->size(), 1u);
    TDicomAttributes& answer = *connection->ReceivedDatasets()->at(0);
    // Element 2809,1004 is 1 for success and 0 for an error, whose message is then in 2809,1003;
    // the message is printed here if the check fails.
    EXPECT_EQ(answer.GetInteger(0x2809, 0x1004), 1) << answer.GetString(0x2809, 0x1003);
    EXPECT_EQ(Trim(answer.GetString(0x2809, 0x0016)), "TABLE X(IMAGES){}");
    ASSERT_TRUE(answer.Find(0x2813, 0x0110));
    // Both counts are 2, but for different reasons: K >= 2 leaves the rows 2 and 3 of three, and
    // the table has the two columns K and NAME.
    EXPECT_EQ(answer.Find(0x2813, 0x0110)->GetCount(), 2);
    EXPECT_EQ(answer.Find(0x2813, 0x0100)->GetCount(), 2);
    // a file the server does not have: its error answer
    std::unique_ptr<TDicomAttributes> missing = connection->GetFile("none.dcm");
    // A refused request still yields a data set, so a caller has to look at 2809,1004 and cannot
    // take a non-null pointer as success.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetInteger(0x2809, 0x1004), 0);
    EXPECT_EQ(Trim(missing->GetString(0x2809, 0x1003)), "no file none.dcm");
    connection->Disconnect();
    // The transcript is read after the peer has ended, so that the release caused by Disconnect is
    // already in it.
    ASSERT_TRUE(peer.WaitForExit());
    const std::string transcript = peer.Transcript();
    // one association, the private class only, released at the end
    EXPECT_EQ(Count(transcript, "\"association\""), 1) << transcript;
    EXPECT_NE(transcript.find("\"abstract\": [\"1.2.840.2809.1\"]"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("{\"release\": true}"), std::string::npos) << transcript;
    // the requests as pydicom read them
    EXPECT_NE(transcript.find("\"28090001\": [\"PN\", \"GFILE\"], \"28090017\": [\"PN\", \"report.dcm\"]"),
              std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("\"28090001\": [\"PN\", \"OBJECT\"], \"28090002\": [\"PN\", \"IMAGES\"]"),
              std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("\"2809000C\": [\"UT\", \"K >= 2\"]"), std::string::npos) << transcript;
    EXPECT_EQ(Count(transcript, "\"command\": \"0065\""), 3) << transcript;
    // each answer pending with its data set, then the final one
    EXPECT_EQ(Count(transcript, "\"status\": \"FF00\""), 3) << transcript;
    // The refused GFILE is counted here too: its error travels inside the data set, while the
    // final status stays 0000 as for the other two.
    EXPECT_EQ(Count(transcript, "\"status\": \"0000\", \"length\": null"), 3) << transcript;
}

// Runs a study request and an images request through the same steps, each against its own database
// and peer, so that each transcript holds one case.
TEST(AppServerPeer, StudyAndImagesRequestsAnsweredWithFiles) {
    const std::string files = test::PydicomTestFiles();
    struct Case {
        std::string Name;
        // A function rather than a ready item: the cases are copied out of an initializer list,
        // which a unique_ptr member would not allow. Each call makes a new item that the request
        // then owns.
        std::function<std::unique_ptr<TDicomAttributes>()> Item;
        std::string Decoded;  // the request's item as the server read it
        // In the order of arrival, since received file i is compared with entry i.
        std::vector<std::string> Sent;
    };
    const std::vector<Case> cases = {
        {"study request with a study filter",
         [] {
             auto item = std::make_unique<TDicomAttributes>();
             item->SetString(0x0008, 0x0052, "STUDY");
             item->SetString(0x0020, 0x000D, StudyUID);
             item->SetString(0x2809, 0x0045, "SERIES 2");
             return item;
         },
         "{\"00080052\": [\"CS\", \"STUDY\"], \"0020000D\": [\"UI\", \"1.2.840.1.555123456\"], "
         "\"28090045\": [\"UT\", \"SERIES 2\"]}",
         {"CT_small.dcm", "MR_small.dcm", "rtplan.dcm"}},
        {"images request of six SOP Instance UIDs",
         [] {
             auto item = std::make_unique<TDicomAttributes>();
             item->SetString(0x0008, 0x0052, "IMAGE");
             item->SetString(0x0008, 0x0018, "1.2.3.3\\1.2.9.1\\1.2.3.1\\1.2.7\\1.2.8\\1.2.9");
             return item;
         },
         "{\"00080018\": [\"UI\", [\"1.2.3.3\", \"1.2.9.1\", \"1.2.3.1\", \"1.2.7\", \"1.2.8\", \"1.2.9\"]], "
         "\"00080052\": [\"CS\", \"IMAGE\"]}",
         {"rtplan.dcm", "MR_small.dcm", "CT_small.dcm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TServer server;
        TPeer peer(TAppServerPeer{server.Db});
        auto connection = test::PeerConnection();
        // Presentation contexts are agreed when an association opens, so the syntax is added
        // before the request that needs it.
        connection->AddAbstractSyntax(4601);
        auto request = std::make_unique<TDicomAttributes>();
        request->FindOrAdd(0x2813, 0x0111)->AddValue(c.Item());
        std::vector<std::string> items;
        // The callback gets the sequence that announces the files, and collects one SOP Instance
        // UID per item.
        connection->ReceiveStudyFiles(std::move(request), StudyUID, {}, [&](TDicomAttribute& answer) {
            for (int i = 0; i < answer.GetCount(); ++i)
                items.push_back(Trim(answer.GetItem(i)->GetString(0x0008, 0x0018)));
        });
        ASSERT_EQ(connection->ReceivedStudyFiles.size(), c.Sent.size()) << peer.Transcript();
        for (size_t i = 0; i < c.Sent.size(); ++i)
            EXPECT_EQ(Sha256(connection->ReceivedStudyFiles[i]->FileName), Sha256(files + c.Sent[i])) << i;
        // The announcement covers the files found, not the UIDs asked for: 3 items in the images
        // case, not 6.
        EXPECT_EQ(items.size(), c.Sent.size());
        connection->Disconnect();
        ASSERT_TRUE(peer.WaitForExit());
        const std::string transcript = peer.Transcript();
        // The closing brackets are part of the searched text, so an extra element or a second item
        // would fail the check. Tags appear in ascending order, whatever the order of the
        // SetString calls.
        EXPECT_NE(transcript.find("\"dataset\": {\"28130111\": [\"SQ\", [" + c.Decoded + "]]}"), std::string::npos)
            << transcript;
        EXPECT_NE(transcript.find("\"items\": 1, \"reserved\": 0"), std::string::npos) << transcript;
        for (const std::string& name : c.Sent)
            EXPECT_NE(transcript.find("{\"name\": \"" + name + "\", \"ack\": \"00000001\"}"), std::string::npos)
                << transcript;
    }
}

TEST(AppServerPeer, RetrieveStudyFilesAndStoreFile) {
    const std::string source = test::PydicomTestFiles() + "CT_small.dcm";
    TServer server;
    // The folder may already hold matching files, so later counts are compared with this one.
    const size_t before = ReceivedCount();
    {
        // The 2 matches the two associations made below: one for the retrieve, one for both
        // stores.
        TPeer peer(TAppServerPeer{server.Db, 2});
        auto connection = test::PeerConnection();
        ASSERT_TRUE(connection->RetrieveStudyFiles(StudyUID));
        ASSERT_EQ(connection->ReceivedStudyFiles.size(), 3u) << peer.Transcript();
        EXPECT_EQ(ReceivedCount(), before + 3);
        EXPECT_EQ(Trim(connection->ReceivedStudyFiles[1]->Attributes->GetString(0x0008, 0x0060)), "MR");
        connection->Disconnect();
        // a second association: a data set stored with and then without its file
        TDicomDataset dataset;
        ASSERT_TRUE(dataset.LoadFromFile(source, true));
        // The order of the two stores matters: their data sets are looked up below by number, 2
        // for the one with its file and 3 for the one without.
        EXPECT_TRUE(connection->StoreFile(dataset, true));
        EXPECT_TRUE(connection->StoreFile(dataset, false));
        connection->Disconnect();
        ASSERT_TRUE(peer.WaitForExit());
        const std::string transcript = peer.Transcript();
        EXPECT_EQ(Count(transcript, "\"association\""), 2) << transcript;
        EXPECT_NE(transcript.find("\"abstract\": [\"1.2.840.10008.5.1.4.1.1.2\"]"), std::string::npos) << transcript;
        // One acknowledgement for each of the three retrieved files; the stores add none.
        EXPECT_EQ(Count(transcript, "\"ack\": \"00000001\""), 3) << transcript;
        EXPECT_NE(transcript.find("\"streams\": [{\"length\": " + std::to_string(std::filesystem::file_size(source)) +
                                  ", \"sha256\": \"" + Sha256(source) + "\"}]"),
                  std::string::npos)
            << transcript;
        // the stored item holds the five groups of the source, as pydicom compares them
        for (const auto& [number, other] : std::vector<std::pair<int, std::string>>{{2, ""}, {3, "other 28091004 1\n"}}) {
            const auto decoded = test::RunPython(test::SourcePath("tests/client/file_pdu_oracle.py"),
                                                 {"item", peer.TranscriptPath() + "." + std::to_string(number) +
                                                              ".dataset",
                                                  source},
                                                 " 2>&1");
            EXPECT_EQ(decoded.Output, other + "same\n") << number;
        }
    }
    // The three received files are gone once the block has ended the connection's life.
    EXPECT_EQ(ReceivedCount(), before);
}

TEST(AppServerPeer, RetrieveJobWithTheServersDisplayState) {
    TServer server;
    TPeer peer(TAppServerPeer{server.Db});
    TPlainMainLoop loop;
    // The loader keeps working with the loop it is given, so the loop is declared first and
    // destroyed last.
    TPlmDicomConnectionThread loader(false, &loop);
    test::SetUpServerRetrieve(loader, StudyUID);
    std::vector<std::string> events;
    std::vector<std::unique_ptr<TDicomDataset>> handed;
    loader.OnAttribute = [&](TObject*, TDicomAttribute* attribute) {
        events.push_back("items " + std::to_string(attribute->GetCount()));
    };
    loader.OnDataset = [&](TObject*, std::unique_ptr<TDicomDataset> dataset) {
        events.push_back("dataset");
        handed.push_back(std::move(dataset));
    };
    loader.Job = tjServerRetrieve;
    // Comes after the handlers and Job are set, so that the running job finds them in place.
    loader.Resume();
    ASSERT_TRUE(loop.RunUntil([&] { return loader.Ended(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(loader.FatalException);
    // The list of items arrives once, ahead of the first data set.
    EXPECT_EQ(events, (std::vector<std::string>{"items 3", "dataset", "dataset", "dataset"}));
    ASSERT_EQ(handed.size(), 3u);
    // The values checked next come from the JSON state in the first row of _images. This reference
    // points into handed and is dead after the clear below.
    TDicomAttributes& first = *handed[0]->Attributes;
    EXPECT_EQ(first.GetInteger(0x2809, 0x001B), 1);
    EXPECT_EQ(Trim(first.GetString(0x2809, 0x001C)), "flag one");
    EXPECT_EQ(first.GetInteger(0x2809, 0x2000), 40);
    EXPECT_EQ(handed[1]->Attributes->GetInteger(0x2809, 0x001B), 0);
    EXPECT_EQ(Trim(handed[2]->Attributes->GetString(0x0008, 0x0060)), "RTPLAN");
    handed.clear();
    ASSERT_TRUE(peer.WaitForExit());
    EXPECT_EQ(Count(peer.Transcript(), "\"ack\": \"00000001\""), 3) << peer.Transcript();
}

}  // namespace
