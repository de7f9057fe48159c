// Retrieval by the network client inside the binary's own network namespace: C-GET from
// dcmqrscp (its storage filled by dcmqridx) and from Orthanc, C-MOVE from dcmqrscp to a
// storescp, the objects compared by pydicom with the files the study was made of.
#include <gtest/gtest.h>

#include <filesystem>

#include "dicom/protocol/DCM_StatusTable.h"
#include "dicom/dictionary/PlmMsg.h"
#include "tests/client/RetrieveTestSupport.h"
#include "tests/support/net/OrthancPeer.h"

using namespace vistrel;
using namespace vistrel::test::net;

namespace {

// Takes the SOP Instance UID (0008,0018) of each data set the connection has kept. SortedInstances
// puts the list in the order of the expected one, so a peer may send the objects in any order.
std::vector<std::string> ReceivedInstances(TPlmDicomConnection& connection) {
    std::vector<std::string> uids;
    for (const auto& dataset : *connection.ReceivedDatasets()) uids.push_back(Trim(dataset->GetString(0x0008, 0x0018)));
    return SortedInstances(uids);
}

// The pointers are borrowed: the connection still owns the data sets, so use the result before
// that connection drops them or is destroyed.
std::vector<TDicomAttributes*> Received(TPlmDicomConnection& connection) {
    std::vector<TDicomAttributes*> datasets;
    for (const auto& dataset : *connection.ReceivedDatasets()) datasets.push_back(dataset.get());
    return datasets;
}

// Builds the lines archive.Compare must give when each object matches its source, "ok " and the
// UID. One differing, absent or surplus object makes the two lists unequal.
std::vector<std::string> AllOk(const std::vector<std::string>& uids) {
    std::vector<std::string> lines;
    for (const std::string& uid : SortedInstances(uids)) lines.push_back("ok " + uid);
    return lines;
}

// Takes its own copy to sort, so a comparison with AllOk does not depend on the order in which
// Compare lists the files.
std::vector<std::string> SortedLines(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Counts matches that do not overlap, since the search resumes behind each hit: "aa" occurs twice
// in "aaaa". The text sought must not be empty, or the search would find the same position
// forever.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

TEST(DicomConnectionGet, StudyFromDcmqrscp) {
    // Oracles: pydicom's pixels of the study's files, dcmqrscp's debug log of our answers.
    TQrArchive archive(3);
    // Each level gets a new connection, but both use the one archive and peer, so the peer's log
    // grows over the two rounds.
    for (const std::string level : {"STUDY", "PATIENT"}) {
        SCOPED_TRACE(level);
        auto connection = QrConnection();
        std::vector<int> counts;
        // The count is a running number of objects received, starting at 1, so three objects must
        // report 1, 2, 3.
        connection->OnCGETProcess = [&](TObject* sender, TDicomAttributes&, int count) {
            EXPECT_EQ(sender, connection.get());
            counts.push_back(count);
        };
        int partial = 0;
        // Called for PDUs that leave a message incomplete. How many there are depends on how the
        // peer cuts its data, so the test only asks for more than none.
        connection->OnPDUProcess = [&](TObject*, int) { ++partial; };
        ASSERT_TRUE(connection->Get(StudyIdentifier(level))) << archive.Peer->Log();
        EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
        // CT_small's pixels do not fit in one PDU of 16384 bytes
        EXPECT_GT(partial, 0);
        EXPECT_EQ(connection->GetLastStatus(), 0);
        const TSubOperationCounts final = connection->GetLastSubOperations();
        EXPECT_EQ(final.Completed, 3);
        EXPECT_EQ(final.Failed, 0);
        // A final response of success brings no data set; one is expected only when there are
        // failed instances to list.
        EXPECT_FALSE(connection->Association().FinalResponseDataset);
        EXPECT_EQ(ReceivedInstances(*connection), StudyInstances(3));
        // In a C-GET the objects come back as C-STORE requests on the same association, so the
        // requestor has to be granted the SCP role for the storage class, here CT Image Storage.
        EXPECT_EQ(connection->Association().Acknowledge->ScpRole("1.2.840.10008.5.1.4.1.1.2"), 1);
        const std::string saved = archive.Work / ("received-" + level);
        // Saved before the echo below reuses the connection, because the pointers belong to it.
        SaveAll(Received(*connection), saved);
        EXPECT_EQ(SortedLines(archive.Compare(saved)), AllOk(StudyInstances(3)));
        // an unread final response would be taken for the echo's answer
        EXPECT_TRUE(connection->Echo());
        EXPECT_EQ(connection->GetLastStatus(), 0);
        EXPECT_EQ(GetCommandField(*connection->Association().ReceivedCommand), cfCEchoRSP);
    }
    // Read after both rounds: two levels of three objects make the six answers expected.
    const std::string log = archive.Peer->Log();
    // dcmqrscp takes a C-STORE-RSP only with its request's Message ID: six taken, each a success
    EXPECT_EQ(Occurrences(log, "Received Store SCU RSP [Status=Success]"), 6u) << log;
    // The same total without the status text shows that no answer carried another status than
    // success.
    EXPECT_EQ(Occurrences(log, "Received Store SCU RSP"), 6u) << log;
}

TEST(DicomConnectionGet, ObjectThePeerCannotDeliver) {
    // An RT Dose is none of the storage classes proposed: dcmqrscp cannot send it back.
    TQrArchive archive(2, "rtdose.dcm");
    auto connection = QrConnection();
    // Get returns true although one object fails: the exchange itself ran to its final response,
    // and the failure is told by the status and the counts.
    ASSERT_TRUE(connection->Get(StudyIdentifier())) << archive.Peer->Log();
    EXPECT_EQ(ReceivedInstances(*connection), StudyInstances(2));
    const int status = connection->GetLastStatus();
    // The class of the status is tested and not its exact code, as a peer may report a partly
    // failed retrieval as a warning or as a failure.
    const int category = StatusTable().GetEntry(static_cast<uint16_t>(status)).Category;
    EXPECT_TRUE(category == scWarning || category == scFailure) << std::hex << status;
    const TSubOperationCounts final = connection->GetLastSubOperations();
    EXPECT_EQ(final.Completed, 2);
    EXPECT_EQ(final.Failed, 1);
    ASSERT_TRUE(connection->Association().FinalResponseDataset) << archive.Peer->Log();
    // (0008,0058) is the Failed SOP Instance UID List. It must have come with the final response
    // and name something; which UID it names is not compared.
    EXPECT_NE(Trim(connection->Association().FinalResponseDataset->GetString(0x0008, 0x0058)), "");
}

TEST(DicomConnectionGet, StudyFromOrthanc) {
    TQrArchive archive(3);
    // Orthanc takes the archive's source files over HTTP and gives them back over DICOM on
    // MoveDestinationPort; the extra configuration line lets it accept C-GET.
    TOrthancPeer orthanc(OrthancHttpPort, MoveDestinationPort, "  \"DicomAlwaysAllowGet\": true,\n");
    // Uploading the archive's own sources lets Compare check Orthanc's objects against the same
    // files as in the dcmqrscp test.
    for (const auto& entry : std::filesystem::directory_iterator(archive.Sources))
        ASSERT_TRUE(orthanc.Upload(entry.path()));
    auto connection = QrConnection("ORTHANC");
    connection->SetPort(MoveDestinationPort);
    std::vector<int> counts;
    connection->OnCGETProcess = [&](TObject*, TDicomAttributes&, int count) { counts.push_back(count); };
    ASSERT_TRUE(connection->Get(StudyIdentifier()));
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(connection->GetLastStatus(), 0);
    EXPECT_EQ(ReceivedInstances(*connection), StudyInstances(3));
    const std::string saved = archive.Work / "received";
    SaveAll(Received(*connection), saved);
    EXPECT_EQ(SortedLines(archive.Compare(saved)), AllOk(StudyInstances(3)));
}

TEST(DicomConnectionMove, StudyToStorescp) {
    // Oracle: the files storescp wrote, read by pydicom.
    TQrArchive archive(3);
    const std::string arrived = archive.Work / "arrived";
    // storescp needs its output directory to exist when it starts, so this comes before the peer.
    std::filesystem::create_directories(arrived);
    // dcmqrscp opens a second association to this receiver, whose title VISTREL is the move
    // destination. It has to be listening before Move is called.
    TPeer storescp(TPeerCommand{{"storescp", "-v", "--aetitle", "VISTREL", "--output-directory", arrived,
                                 std::to_string(MoveDestinationPort)}},
                   MoveDestinationPort);
    auto connection = QrConnection();
    // The second round shows that the connection can be used again after a C-MOVE. It sends the
    // same three objects, so the comparison after the loop still expects three lines and not six.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(connection->Move(StudyIdentifier())) << archive.Peer->Log();
        EXPECT_EQ(connection->GetLastStatus(), 0) << archive.Peer->Log();
        EXPECT_EQ(GetCommandField(*connection->Association().ReceivedCommand), cfCMoveRSP);
        const TSubOperationCounts final = connection->GetLastSubOperations();
        EXPECT_EQ(final.Completed, 3);
        EXPECT_EQ(final.Failed, 0);
        // The objects travel from dcmqrscp to storescp, and this connection sees only the
        // responses.
        EXPECT_TRUE(connection->ReceivedDatasets()->empty());
    }
    EXPECT_EQ(SortedLines(archive.Compare(arrived)), AllOk(StudyInstances(3))) << storescp.Log();
}

// Implicit VR little endian elements of our C-STORE-RSP: Message ID Being Responded To, Status.
std::string Element(uint16_t element, uint16_t value) {
    // Group 0000, the element, a four-byte length of 2, then the value, each low byte first:
    // Element(0x0120, 7) is 00 00 20 01 02 00 00 00 07 00. The braced list keeps the zero bytes,
    // at which a string literal would end.
    std::string bytes = {0, 0, char(element & 0xFF), char(element >> 8), 2, 0, 0, 0};
    return bytes + char(value & 0xFF) + char(value >> 8);
}

// Each case scripts the peer's half of one association, then checks both what Get made of it and
// which C-STORE answers the peer received.
TEST(DicomConnectionGet, FakePeerScripts) {
    struct Case {
        std::string Name;
        std::vector<std::string> AfterRequest;  // the steps after the C-GET-RQ was read
        int Objects;
        // What OnPDUProcess must report, in order. A data set in four PDUs gives 0 for its command
        // and 1, 2, 3 for the parts before the last, which completes the message. The first store
        // of a script adds nothing in these cases.
        std::vector<int> PduCounts;
        int FinalStatus;        // -1: Get raises Error
        bool FinalData;
        std::vector<uint16_t> Answers;  // status of each C-STORE-RSP, in order
        std::string Error = {};
    };
    TDicomAbort abort;
    abort.Source = 2;
    // Put together from the message table and the abort's own text, so that a change of wording in
    // either does not break the case.
    const std::string abortText = std::string(KitMessages[214]) + abort.GetText();
    const std::string sub = StoreRequest(7, "1.2.3.1");
    const std::vector<Case> cases = {
        {"remaining 0, then the final response",
         {sub, "data:17:" + StoreData("1.2.3.1"), "recv", GetResponse(0xFF00, 0), GetResponse(0, -1)},
         1, {}, 0, false, {0}},
        {"no remaining count", {sub, "data:17:" + StoreData("1.2.3.1"), "recv", GetResponse(0xFF00, -1),
                                GetResponse(0, -1)},
         1, {}, 0, false, {0}},
        // a command PDU ahead of its data set is a PDU that did not complete the message
        {"a final response with a data set",
         {sub, "data:17:" + StoreData("1.2.3.1"), "recv", GetResponse(0xB000, 0, true),
          "data:55:{\"FailedSOPInstanceUIDList\":\"1.2.3.9\"}"},
         1, {0}, 0xB000, true, {0}},
        {"a second sub-operation over four PDUs",
         {sub, "data:17:" + StoreData("1.2.3.1"), "recv", StoreRequest(8, "1.2.3.2"),
          "splitdata:17:4:" + StoreData("1.2.3.2"), "recv", GetResponse(0, -1)},
         2, {0, 1, 2, 3}, 0, false, {0, 0}},
        {"a garbage data set, then a good one",
         {StoreRequest(7, "1.2.3.1"), "raw:17:1000100000ffffff4142", "recv", StoreRequest(8, "1.2.3.2"),
          "data:17:" + StoreData("1.2.3.2"), "recv", GetResponse(0xB000, 0)},
         1, {0}, 0xB000, false, {0xC000, 0}},
        // a store that brings nothing to keep is not answered as a success
        {"a C-STORE-RQ without a data set", {StoreRequest(7, "1.2.3.1", false), "recv", GetResponse(0xB000, 0)},
         0, {}, 0xB000, false, {0xC000}},
        {"an abort in the middle", {sub, "data:17:" + StoreData("1.2.3.1"), "recv", "send:07000000000400000200"},
         1, {}, -1, false, {0}, abortText},
        // a response to another operation does not end the C-GET as if it had succeeded
        {"a C-ECHO-RSP in place of the C-GET-RSP",
         {sub, "data:17:" + StoreData("1.2.3.1"), "recv",
          "cmd:1:{\"CommandField\":32816,\"MessageIDBeingRespondedTo\":1,\"CommandDataSetType\":257,\"Status\":0}",
          "sleep:500"},
         1, {}, -1, false, {0}, "The peer answered the C-GET with command field 8030, not its response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The opening shared by all cases: read the association request, accept it with the SCP
        // role granted, then read the C-GET request and its identifier.
        std::vector<std::string> steps = {"recv", GetAnswer(true), "recvdata"};
        steps.insert(steps.end(), c.AfterRequest.begin(), c.AfterRequest.end());
        // the release at the end
        if (c.FinalStatus >= 0) steps.insert(steps.end(), {"recv", ReleaseResponse});
        TPeer peer(TDicomPeerSteps{steps});
        auto connection = QrConnection("FAKE");
        connection->SetReceiveTimeout(5000);
        std::vector<int> pduCounts;
        connection->OnPDUProcess = [&](TObject*, int count) { pduCounts.push_back(count); };
        if (c.FinalStatus < 0) {
            EXPECT_EQ(test::ErrorOf([&] { connection->Get(StudyIdentifier()); }), c.Error);
            EXPECT_FALSE(connection->Association().IsAssociated());
        } else {
            EXPECT_TRUE(connection->Get(StudyIdentifier()));
            EXPECT_EQ(connection->GetLastStatus(), c.FinalStatus);
            EXPECT_EQ(bool(connection->Association().FinalResponseDataset), c.FinalData);
        }
        // Checked after failures too: an object received before the abort or the wrong response is
        // still kept.
        ASSERT_EQ(connection->ReceivedDatasets()->size(), size_t(c.Objects)) << peer.Transcript();
        EXPECT_EQ(pduCounts, c.PduCounts);
        // The connection goes first, because the script's last steps wait for the release that
        // ends its association.
        connection.reset();
        peer.WaitForExit();
        const std::string sent = peer.Received();
        // each answer in order, on its request's Message ID (7, 8, ...)
        size_t at = 0;
        uint16_t messageId = 7;
        for (uint16_t status : c.Answers) {
            // Each search starts where the last one ended, which enforces the order. For the
            // answers C000 and 0 it finds ID 7, C000 behind it, then ID 8 and 0 behind that.
            at = sent.find(Element(0x0120, messageId++), at);
            ASSERT_NE(at, std::string::npos) << "answer to " << messageId - 1;
            at = sent.find(Element(0x0900, status), at);
            ASSERT_NE(at, std::string::npos) << std::hex << status;
            // Steps past the start of the status just found, so the next search cannot match it
            // again.
            ++at;
        }
    }
}

TEST(DicomConnectionGet, StorageRoleNotGranted) {
    // After the refusal of the role the script reads just one more PDU, which has to be the
    // release request.
    TPeer peer(TDicomPeerSteps{{"recv", GetAnswer(false), "recv", ReleaseResponse}});
    auto connection = QrConnection("FAKE");
    EXPECT_EQ(test::ErrorOf([&] { connection->Get(StudyIdentifier()); }),
              "C-GET not sent: the peer accepted the storage contexts but granted the SCP role on none of them, so "
              "it could not send the objects back");
    connection.reset();
    peer.WaitForExit();
    const std::string transcript = peer.Transcript();
    // the request proposed the role: SCU 0, SCP 1
    EXPECT_NE(transcript.find("54 uid=" + CtClass + " scu=0 scp=1"), std::string::npos) << transcript;
    // PDU type 04 is P-DATA-TF and 05 is A-RELEASE-RQ: no command was sent, and the association
    // was released in the regular way.
    EXPECT_EQ(transcript.find("pdu 04"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("pdu 05"), std::string::npos) << transcript;
}

} // namespace
