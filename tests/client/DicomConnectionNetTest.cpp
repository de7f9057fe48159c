// The network client against real peers inside the binary's own network namespace:
// DCMTK's storescp (echo, refusals, aborts, stores under each preference, the retries),
// Orthanc as a second store peer, dicom_peer.py for answers no real peer gives, and the
// re-entrancy guard.
#include <gtest/gtest.h>

#include <filesystem>

#include "dicom/client/PlmDicomConnection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dictionary/PlmMsg.h"
#include "tests/support/net/NetPeer.h"
#include "tests/support/net/OrthancPeer.h"

using namespace vistrel;
using vistrel::test::ErrorOf;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TDicomPeerSteps;
using vistrel::test::net::TPeer;
using vistrel::test::net::TPeerCommand;

namespace {

// Errors raised once a request is under way start with this text; the tests append the specific
// reason to it. Refusals made before anything is sent, such as a data set without its UIDs, come
// without it.
const std::string ReceiveError = "Enquanto tentava receber os dados, um erro aconteceu: ";
const std::string GiveUpText = std::string(KitMessages[217]);

// Builds the storescp command line and starts it. The -v option matters because several tests
// count lines of the peer's log, and the title matches the CalledTitle that Connection() sets. The
// folder is given only to tests that read back what was stored.
TPeer Storescp(std::vector<std::string> options, const std::string& folder = "") {
    std::vector<std::string> args = {"storescp", "-v", "--aetitle", "STORESCP"};
    args.insert(args.end(), options.begin(), options.end());
    if (!folder.empty()) args.insert(args.end(), {"-od", folder});
    // The port goes last because storescp takes it as its positional argument, after all the
    // options.
    args.push_back(std::to_string(PeerPort));
    return TPeer(TPeerCommand{args}, PeerPort);
}

// Gives a client set up for the peers on PeerPort. Nothing is connected here: the association
// opens with the first request, which is why a test can still change the called title or the
// timeout on the result. The 20000 ms wait replaces the default of 240000, so a silent peer fails
// a test much sooner.
std::unique_ptr<TPlmDicomConnection> Connection() {
    auto connection = std::make_unique<TPlmDicomConnection>();
    connection->SetHost("127.0.0.1");
    connection->SetPort(PeerPort);
    connection->CalledTitle = "STORESCP";
    connection->CallingTitle = "VISTREL";
    connection->InteractiveRetry = false;
    connection->SetReceiveTimeout(20000);
    return connection;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The log phrases searched for here cannot overlap themselves, so the result is
// the number of log entries holding them. An empty phrase would match at every position, so pass a
// real one.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Throws when the file cannot be read, so a missing sample ends the test instead of sending an
// empty data set. The caller owns the result and must keep it while its Attributes are being
// stored, since Store is handed a reference to them.
std::unique_ptr<TDicomDataset> Load(const std::string& path) {
    auto dataset = std::make_unique<TDicomDataset>();
    if (!dataset->LoadFromFile(path)) throw std::runtime_error("cannot read " + path);
    return dataset;
}

TEST(DicomConnection, DefaultsAndHelpers) {
    TPlmDicomConnection connection;
    EXPECT_EQ(connection.Host(), "127.0.0.1");
    EXPECT_EQ(connection.Port(), 104);
    EXPECT_EQ(connection.MaxPduSize, 1048576u);
    EXPECT_EQ(connection.ReceiveTimeout(), 240000);
    // The stream has its own timeout of 60000, separate from the connection's receive timeout of
    // 240000 checked just above.
    EXPECT_EQ(connection.Association().Stream->TimeOut, 60000);
    // The comparison covers the order as well as the members, so reordering the default list fails
    // here. Narrowing the offer below keeps the first three entries in the same order.
    EXPECT_EQ(connection.TransferSyntaxes,
              (std::vector<int32_t>{tsIL, tsEL, tsEB, tsJL, tsRL, tsJB, tsJP_2_4, tsZLIB, tsPPM, tsBZIP}));
    connection.OfferUncompressedOnly();
    EXPECT_EQ(connection.TransferSyntaxes, (std::vector<int32_t>{tsIL, tsEL, tsEB}));
    connection.AddStorageSyntaxes();
    // An ASSERT, because the lines below index up to 26 and would read past the end of a shorter
    // list. The entries at 0, 8, 25 and 26 pin the order at its start, inside it and at its end;
    // the first is the verification class.
    ASSERT_EQ(connection.AbstractSyntaxes().size(), 27u);
    EXPECT_EQ(UIDTable().GetUIDText(connection.AbstractSyntaxes()[0]), "1.2.840.10008.1.1");
    EXPECT_EQ(UIDTable().GetUIDText(connection.AbstractSyntaxes()[8]), "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(UIDTable().GetUIDText(connection.AbstractSyntaxes()[25]), "1.2.840.113619.4.2");
    EXPECT_EQ(UIDTable().GetUIDText(connection.AbstractSyntaxes()[26]), "1.2.840.10008.5.1.4.1.1.9.2.1");
    // Adding this code leaves the size at 27: a class already proposed is not listed a second
    // time.
    connection.AddAbstractSyntax(4097);
    EXPECT_EQ(connection.AbstractSyntaxes().size(), 27u);
    // a 129th code
    connection.ClearAbstractSyntaxes();
    // Fills the emptied list with SOP classes from the UID table until 128 are in. The limit
    // follows from DICOM's presentation context IDs, which are odd numbers from 1 to 255, so an
    // association has room for 128 of them.
    int added = 0;
    for (int i = 0; i < UIDTable().Count() && added < 128; ++i) {
        const TUIDEntry& e = UIDTable().EntryAt(i);
        if (e.Kind != ukSOPClass) continue;
        const size_t before = connection.AbstractSyntaxes().size();
        connection.AddAbstractSyntax(e.ID);
        // The comparison adds 1 only when the list really grew, so a table entry that is already
        // listed does not count towards the 128.
        added += connection.AbstractSyntaxes().size() > before;
    }
    ASSERT_EQ(connection.AbstractSyntaxes().size(), 128u);
    // One more code raises instead of being dropped silently, so a caller learns that the class
    // would not have been proposed.
    EXPECT_EQ(ErrorOf([&] { connection.AddAbstractSyntax(16387); }),
              "No room for another abstract syntax: a connection proposes at most 128");
    // the Message ID is a US value
    connection.MessageCounter = 65534;
    // The counter is raised before it is used, so 65534 gives 65535, the largest value a US
    // element holds. The next ID wraps to 1, not to 0.
    EXPECT_EQ(GetMessageID(*connection.BuildCommand(cfCEchoRQ, 4097, "")), 65535);
    EXPECT_EQ(GetMessageID(*connection.BuildCommand(cfCEchoRQ, 4097, "")), 1);
    // A command field that cannot be built gives an empty command rather than an exception, so the
    // result has to be tested before it is dereferenced.
    EXPECT_FALSE(connection.BuildCommand(0x0002, 4097, ""));
    TCommandSet move = connection.BuildCommand(cfCMoveRQ, 4136, "");
    // The counter stood at 1 after the second echo; the refused command and the C-MOVE together
    // take it to 3.
    EXPECT_EQ(connection.MessageCounter, 3);
    // data sets without their UIDs are refused before any connection
    TDicomAttributes empty;
    // The class UID is checked before the instance UID: with both absent the error names
    // (0008,0016), and once that is set the same call names (0008,0018).
    EXPECT_EQ(ErrorOf([&] { connection.Store(empty); }), "Store: the data set has no SOP Class UID (0008,0016)");
    empty.SetString(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(ErrorOf([&] { connection.Store(empty); }), "Store: the data set has no SOP Instance UID (0008,0018)");
    // Both refusals came before a connect was tried, so the socket was never opened.
    EXPECT_FALSE(connection.Socket().Connected());
}

// Each block has its own scope because the peers share one port: a peer must be gone before the
// next one can listen there. Within a block the connection is declared after the peer, so it is
// destroyed first, while the peer is still there to answer.
TEST(DicomConnectionStorescp, EchoRefuseAbortReleaseAndTheSocket) {
    {
        TPeer peer = Storescp({});
        auto connection = Connection();
        EXPECT_TRUE(connection->Echo());
        EXPECT_EQ(connection->GetLastStatus(), 0);
        EXPECT_EQ(connection->GetLocalIPAddress(), "127.0.0.1");
        // The list of proposed classes is fixed while an association is open, since the peer has
        // already answered it. The call raises here, and the same call succeeds after Disconnect
        // below.
        EXPECT_EQ(ErrorOf([&] { connection->ClearAbstractSyntaxes(); }), std::string(KitMessages[219]));
        // a second echo on the same association
        EXPECT_TRUE(connection->Echo());
        connection->Disconnect();
        EXPECT_FALSE(connection->Socket().Connected());
        EXPECT_FALSE(connection->Association().IsAssociated());
        connection->ClearAbstractSyntaxes();
        // The peer is stopped before its log is counted, so the log no longer grows while it is
        // read.
        peer.Stop();
        // oracle: storescp's own log
        EXPECT_EQ(Count(peer.Log(), "Association Acknowledged"), 1) << peer.Log();
        // Two echoes against one acknowledgement and one release show that the second echo reused
        // the open association.
        EXPECT_EQ(Count(peer.Log(), "Received Echo Request"), 2) << peer.Log();
        EXPECT_EQ(Count(peer.Log(), "Association Release"), 1) << peer.Log();
    }
    {
        TPeer peer = Storescp({"--refuse"});
        auto connection = Connection();
        // The rejection reaches the caller as text: the receive prefix, the peer's address and
        // port, then the result, source and reason of the A-ASSOCIATE-RJ spelt out.
        EXPECT_EQ(ErrorOf([&] { connection->Echo(); }),
                  ReceiveError + "Request connection be rejected:(127.0.0.1:" + std::to_string(PeerPort) +
                      ")[reject, result: REJECTED_PERMANENT, source: DICOM_UL_SERVICE_USER, reason: NO_REASON_GIVEN]");
        EXPECT_FALSE(connection->Socket().Connected());
    }
    {
        // nothing listens: no retry of the connect
        auto connection = Connection();
        // The previous block's peer has ended, so the port has no listener. The error is the
        // prefix and the give-up text alone, with no address in it, unlike the rejection above.
        EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + GiveUpText);
    }
    {
        // With this option storescp aborts after it has received a store request, so a C-STORE is
        // needed to bring the abort about. The client meets the abort while it waits for the
        // response.
        TPeer peer = Storescp({"--abort-after"});
        auto connection = Connection();
        auto ct = Load(test::PydicomTestFiles() + "CT_small.dcm");
        EXPECT_EQ(ErrorOf([&] { connection->Store(*ct->Attributes); }),
                  ReceiveError + "Receive abort from server  [abort, source: DICOM_UL_SERVICE_USER, reason: "
                                 "REASON_NOT_SPECIFIED]");
        EXPECT_FALSE(connection->Socket().Connected());
    }
}

TEST(DicomConnectionStorescp, AnUnsendableDataSetIsRefusedBeforeAnyCommand) {
    // Oracle: storescp's log counts the associations and the requests. JPEG-LS cannot be
    // decoded here, so it cannot be re-encoded for any context storescp accepts: the store
    // is refused with that reason before its command goes out, not retried, and the
    // association, still sound, is released.
    TPeer peer = Storescp({});
    auto connection = Connection();
    auto jpegLs = Load(test::PydicomTestFiles() + "MR_small_jpeg_ls_lossless.dcm");
    const std::string error = ErrorOf([&] { connection->Store(*jpegLs->Attributes); });
    // rfind with position 0 tests for a prefix: only the fixed opening is compared, because the
    // reason that follows comes from the failed encoding. The receive prefix is absent, since the
    // failure happened before any answer was awaited.
    EXPECT_EQ(error.rfind("The data set cannot be written for sending, so nothing was sent: ", 0), 0u) << error;
    EXPECT_FALSE(connection->Socket().Connected());
    // the data set stays the caller's, whole
    EXPECT_TRUE(jpegLs->Attributes->Find(0x7FE0, 0x0010));
    // Gives storescp time to read and log the release. Stopped at once, it could end before that
    // line is written, and the count of releases below would be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer.Stop();
    // One association rules out a retry on a second one, no store request shows that the command
    // was held back, and one release shows an orderly end rather than an abort.
    EXPECT_EQ(Count(peer.Log(), "Association Acknowledged"), 1) << peer.Log();
    EXPECT_EQ(Count(peer.Log(), "Received Store Request"), 0) << peer.Log();
    EXPECT_EQ(Count(peer.Log(), "Association Release"), 1) << peer.Log();
}

TEST(DicomConnectionFakePeer, AnswersNoRealPeerGives) {
    // dicom_peer.py's scripted answers to one C-ECHO on context 1.
    const std::string ac =
        R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384,"impl_uid":"1.2.3","impl_name":"FAKE"})";
    // The plain C-ECHO-RSP: 32816 is 0x8030, and 257 is 0x0101, which says that no data set
    // follows. It answers message 1 because the echo is the first request of a new connection.
    const std::string echoRsp =
        R"(cmd:1:{"CommandField":32816,"MessageIDBeingRespondedTo":1,"Status":0,"CommandDataSetType":257})";
    // A row has one of three outcomes: an error that must contain the given text, a false result
    // without an exception, or true. After the first two the connection must be closed.
    struct Case {
        std::string Name;
        std::vector<std::string> Steps;
        std::string Error;  // empty: Echo returns the result below
        bool Result = false;
    };
    // The steps run in order, the first "recv" taking the association request and the second the
    // echo. In the P-DATA-TF row the length field 00000002 is the "2 bytes" of the error: a PDV
    // needs four bytes for its own length, then a context ID and a control byte. The last row ends
    // with a "recv" and a release response because its association stays open until the connection
    // is destroyed.
    const std::vector<Case> cases = {
        {"an AC, then the peer closes", {"recv", ac, "close"}, "Falha na conexão: "},
        {"a P-DATA-TF too short for a PDV", {"recv", ac, "recv", "send:04000000000201ff", "wait"},
         "P-DATA-TF: a PDU length of 2 bytes cannot hold a PDV"},
        {"garbage instead of the answer", {"recv", ac, "recv", "send:09000000000401020304", "wait"}, "", false},
        {"a release request instead of the answer", {"recv", ac, "recv", "send:05000000000400000000", "recv"},
         std::string(KitMessages[213])},
        {"an A-ASSOCIATE-RJ after the AC", {"recv", ac, "recv", "send:03000000000400010101", "wait"}, "", false},
        {"the answer after a pause", {"recv", ac, "recv", "sleep:300", echoRsp, "recv", "send:06000000000400000000"},
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPeer peer(TDicomPeerSteps{c.Steps});
        auto connection = Connection();
        connection->CalledTitle = "ANY-SCP";
        // 5000 ms keeps the failing rows short yet lies far above the 300 ms pause of the last
        // row, so that row tests waiting and not the timeout.
        connection->SetReceiveTimeout(5000);
        if (c.Error.empty()) {
            EXPECT_EQ(connection->Echo(), c.Result);
        } else {
            const std::string error = ErrorOf([&] { connection->Echo(); });
            // The prefix must stand at the very start, but the row's own text may stand anywhere
            // after it, because some messages carry further detail behind it.
            EXPECT_EQ(error.rfind(ReceiveError, 0), 0u) << error;
            EXPECT_NE(error.find(c.Error), std::string::npos) << error;
        }
        if (!c.Result) {
            // the unread bytes of a wrong answer are not taken for the next one
            EXPECT_FALSE(connection->Socket().Connected());
            EXPECT_FALSE(connection->Association().IsAssociated());
        }
    }
}

// The private request to a peer answering wrongly on purpose (dicom_peer.py hostile): a
// server that answers in one final success gives its data set; a wrong answer raises and
// closes the connection.
TEST(DicomConnectionFakePeer, PrivateRequestAnswers) {
    // Mode picks the wrong answer that the peer gives. The expected texts name the offending
    // value, such as field 8020 in hexadecimal or message 2 where the request, the first on its
    // connection, was number 1.
    struct TCase {
        const char* Mode;
        std::string Error;  // empty: GetFile returns the data set the peer sent
    };
    const TCase cases[] = {
        {"one-answer", ""},
        {"no-status", "The peer's private response carries no Status (0000,0900)"},
        {"wrong-field", "The peer answered the private request with command field 8020, not its response"},
        {"wrong-id", "The peer's private response names message 2, not the request's 1"},
        {"data-without-command", "P-DATA-TF: a data set that no command announced"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        TPeer peer(vistrel::test::net::THostilePeer{c.Mode});
        auto connection = Connection();
        connection->SetReceiveTimeout(5000);
        if (c.Error.empty()) {
            // GetFile hands over ownership of the data set. The pointer is checked with ASSERT
            // because the next line dereferences it.
            const std::unique_ptr<TDicomAttributes> file = connection->GetFile("report.dcm");
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(Trim(file->GetString(0x0010, 0x0020)), "ONE-ANSWER");
            continue;
        }
        const std::string error = ErrorOf([&] { connection->GetFile("report.dcm"); });
        // The whole text is compared, not only a part, so the prefix must appear once and nothing
        // may follow the reason.
        EXPECT_EQ(error, ReceiveError + c.Error);
        EXPECT_FALSE(connection->Socket().Connected());
        // The peer must have exited before its transcript is read, so that the last entry is
        // there. That entry, "closed", is the peer's own view that the client ended the
        // connection.
        EXPECT_TRUE(peer.WaitForExit());
        EXPECT_NE(peer.Transcript().find("{\"end\": \"closed\"}"), std::string::npos) << peer.Transcript();
    }
}

// The pump is called while a request waits for its answer, so a handler in it can reach the same
// connection again. The nested echo must be refused without harming the outer one, whose response
// is still to come.
TEST(DicomConnectionFakePeer, ARequestFromInsideTheWaitIsRefused) {
    const std::string ac =
        R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384,"impl_uid":"1.2.3","impl_name":"FAKE"})";
    // The 400 ms pause before the response keeps the outer echo waiting long enough for the pump
    // to run.
    TPeer peer(TDicomPeerSteps{
        {"recv", ac, "recv", "sleep:400",
         R"(cmd:1:{"CommandField":32816,"MessageIDBeingRespondedTo":1,"Status":0,"CommandDataSetType":257})",
         "recv", "send:06000000000400000000"}});
    auto connection = Connection();
    connection->CalledTitle = "ANY-SCP";
    std::vector<std::string> errors;
    // The pump may run many times during one wait; the test for an empty list lets only its first
    // run make the nested request. Without it the later count of exactly one error would not hold.
    connection->SetPump([&] {
        if (errors.empty()) errors.push_back(ErrorOf([&] { connection->Echo(); }));
    });
    // The outer echo still gets its own answer: the refusal took nothing from the stream and left
    // the association open, as the last check shows.
    EXPECT_TRUE(connection->Echo());
    EXPECT_EQ(connection->GetLastStatus(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The connection is waiting for the answer to another request; a request made while it "
                         "waits is refused");
    EXPECT_TRUE(connection->Association().IsAssociated());
}

TEST(DicomConnectionFakePeer, EchoAnswersARequestThatArrivesInsteadOfItsResponse) {
    // Oracle: dicom_peer.py's decoding of what it read back. A C-STORE-RQ with its data
    // set comes before the C-ECHO-RSP; the echo answers it and keeps its data set.
    const std::string ac =
        R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384,"impl_uid":"1.2.3","impl_name":"FAKE"})";
    // The peer sends the echo's response only after another "recv", which takes the answer to its
    // store request. A client that ignored the store would therefore never see its own response.
    // Message ID 9 sets the store apart from the echo's 1, and a CommandDataSetType of 0 announces
    // the data set sent next.
    TPeer peer(TDicomPeerSteps{
        {"recv", ac, "recv",
         R"(cmd:1:{"CommandField":1,"MessageID":9,"AffectedSOPClassUID":"1.2.840.10008.5.1.4.1.1.7",)"
         R"("AffectedSOPInstanceUID":"1.2.3.4","Priority":0,"CommandDataSetType":0})",
         R"(data:1:{"SOPClassUID":"1.2.840.10008.5.1.4.1.1.7","SOPInstanceUID":"1.2.3.4","PatientID":"77"})",
         "recv",
         R"(cmd:1:{"CommandField":32816,"MessageIDBeingRespondedTo":1,"Status":0,"CommandDataSetType":257})",
         "recv", "send:06000000000400000000"}});
    auto connection = Connection();
    connection->CalledTitle = "ANY-SCP";
    EXPECT_TRUE(connection->Echo());
    // The command left in the association is the echo's response, not the store request that came
    // before it, so a caller reads the answer to its own request there.
    EXPECT_EQ(GetCommandField(*connection->Association().ReceivedCommand), cfCEchoRSP);
    ASSERT_EQ(connection->ReceivedDatasets()->size(), 1u);
    EXPECT_EQ(Trim(connection->ReceivedDatasets()->front()->GetString(0x0010, 0x0020)), "77");
    // The peer's last steps wait for the release request, so the connection must be released
    // before the peer can exit.
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    test::TempFolder folder;
    const std::string record = folder / "record";
    test::WriteText(record, peer.Received());
    const std::string script = folder / "commands.py";
    // The script walks the recorded PDUs: six header bytes with a big-endian length, then, for
    // type 4 only, the PDVs inside. A PDV's size counts its context and control bytes, so a size
    // of 10 leaves 8 data bytes, body[6:14]. Control bit 1 marks a command and bit 2 its last
    // fragment, at which the joined parts are parsed. It prints one line for each command, with
    // None where the echo request has no responded-to ID or status.
    test::WriteText(script,
                    "import struct, sys, pydicom\n"
                    "from pydicom.filebase import DicomBytesIO\n"
                    "from pydicom.filereader import read_dataset\n"
                    "data = open(sys.argv[1], 'rb').read()\n"
                    "at, command = 0, b''\n"
                    "while at < len(data):\n"
                    "    kind, length = data[at], struct.unpack('>I', data[at + 2:at + 6])[0]\n"
                    "    body, at = data[at + 6:at + 6 + length], at + 6 + length\n"
                    "    while kind == 4 and body:\n"
                    "        size = struct.unpack('>I', body[:4])[0]\n"
                    "        context, control, part = body[4], body[5], body[6:4 + size]\n"
                    "        body = body[4 + size:]\n"
                    "        if control & 1:\n"
                    "            command += part\n"
                    "            if control & 2:\n"
                    "                ds = read_dataset(DicomBytesIO(command), True, True)\n"
                    "                print(context, hex(ds.CommandField), ds.get('MessageIDBeingRespondedTo'), "
                    "ds.get('Status'), hex(ds.CommandDataSetType))\n"
                    "                command = b''\n");
    // oracle: pydicom reads the commands the peer received: the echo, then the store's answer
    EXPECT_EQ(test::RunPython(script, {record}, " 2>&1").Output, "1 0x30 None None 0x101\n1 0x8001 9 0 0x101\n");
}

// The garbage is the same as in the scripted table above, but it comes after the client has
// answered a store request. There the echo returned false; here it raises the text of
// KitMessages[212]. In both cases the connection is closed.
TEST(DicomConnectionFakePeer, GarbageAfterAnsweringAnIncomingRequestClosesTheConnection) {
    const std::string ac =
        R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384,"impl_uid":"1.2.3","impl_name":"FAKE"})";
    TPeer peer(TDicomPeerSteps{
        {"recv", ac, "recv",
         R"(cmd:1:{"CommandField":1,"MessageID":9,"AffectedSOPClassUID":"1.2.840.10008.5.1.4.1.1.7",)"
         R"("AffectedSOPInstanceUID":"1.2.3.4","Priority":0,"CommandDataSetType":0})",
         R"(data:1:{"SOPClassUID":"1.2.840.10008.5.1.4.1.1.7","SOPInstanceUID":"1.2.3.4"})", "recv",
         "send:09000000000401020304", "wait"}});
    auto connection = Connection();
    connection->CalledTitle = "ANY-SCP";
    connection->SetReceiveTimeout(5000);
    EXPECT_EQ(ErrorOf([&] { connection->Echo(); }), ReceiveError + std::string(KitMessages[212]));
    // its unread bytes are not taken for the next answer
    EXPECT_FALSE(connection->Socket().Connected());
    EXPECT_FALSE(connection->Association().IsAssociated());
}

// An incoming data set that cannot be parsed must not cost the client its own request: the store
// gets a failure status, and the echo goes on to read its response.
TEST(DicomConnectionFakePeer, EchoAnswersARequestWhoseDataSetDoesNotParse) {
    const std::string ac =
        R"(ac:{"contexts":[[1,0,"1.2.840.10008.1.2"]],"max":16384,"impl_uid":"1.2.3","impl_name":"FAKE"})";
    // The raw step stands in the place of the data set that the command announced. Its element
    // gives ffffffff as its length and only two bytes follow, so the parse fails. The echo's
    // response again waits for the answer to the store.
    TPeer peer(TDicomPeerSteps{
        {"recv", ac, "recv",
         R"(cmd:1:{"CommandField":1,"MessageID":9,"AffectedSOPClassUID":"1.2.840.10008.5.1.4.1.1.7",)"
         R"("AffectedSOPInstanceUID":"1.2.3.4","Priority":0,"CommandDataSetType":0})",
         "raw:1:08001600ffffffff0102", "recv",
         R"(cmd:1:{"CommandField":32816,"MessageIDBeingRespondedTo":1,"Status":0,"CommandDataSetType":257})",
         "recv", "send:06000000000400000000"}});
    auto connection = Connection();
    connection->CalledTitle = "ANY-SCP";
    connection->SetReceiveTimeout(5000);
    EXPECT_TRUE(connection->Echo());
    // the store was answered and the echo's own response read
    EXPECT_EQ(GetCommandField(*connection->Association().ReceivedCommand), cfCEchoRSP);
    // Nothing is kept of the broken data set, whereas the readable one in the earlier test stayed
    // in the list.
    EXPECT_TRUE(connection->ReceivedDatasets()->empty());
    connection->Disconnect();
    ASSERT_TRUE(peer.WaitForExit());
    // (0000,0900) US C000 in Implicit VR Little Endian: the store's answer is a failure
    const std::string failure("\x00\x00\x00\x09\x02\x00\x00\x00\x00\xC0", 10);
    // The pattern holds zero bytes, so its length of 10 is given explicitly; built from the
    // literal alone, the string would be empty. The status C000 stands low byte first, as 00 C0,
    // after the tag and a length of 2.
    EXPECT_NE(peer.Received().find(failure), std::string::npos) << test::net::DecodePdus(peer.Received());
}

// The stores of one source under each storescp preference. Expected syntax: the source's
// own when a context took it, else the first lossless one accepted (the full list's
// context first, then the uncompressed one).
struct TStoreSource {
    std::string Name;
    std::string Path;
    // Lossy sources are compared with a tolerance of 5 per sample, since two decoders may round
    // differently; the others must match exactly.
    bool Lossy;
};

// The order of this list is the column order of the expected syntaxes in the store test, so the
// two must change together. The JPEG lossless source is made here from CT_small; the folder must
// last as long as its path is used.
std::vector<TStoreSource> StoreSources(const std::string& folder) {
    const std::string files = test::PydicomTestFiles();
    const std::string jpegLossless = folder + "/CT_jpeg_lossless.dcm";
    test::RunCommand("dcmcjpeg +e1 " + test::Quote(files + "CT_small.dcm") + " " + test::Quote(jpegLossless));
    return {{"CT_small", files + "CT_small.dcm", false},
            {"MR_small", files + "MR_small.dcm", false},
            {"MR_small_RLE", files + "MR_small_RLE.dcm", false},
            {"MR_small_bigendian", files + "MR_small_bigendian.dcm", false},
            {"JPEG2000", files + "JPEG2000.dcm", true},
            {"SC_rgb_jpeg_dcmtk", files + "SC_rgb_jpeg_dcmtk.dcm", true},
            {"SC_rgb_small_odd", files + "SC_rgb_small_odd.dcm", false},
            {"CT_jpeg_lossless", jpegLossless, false}};
}

const std::string IL = "1.2.840.10008.1.2", EL = "1.2.840.10008.1.2.1", EB = "1.2.840.10008.1.2.2",
                  RLE = "1.2.840.10008.1.2.5", JL = "1.2.840.10008.1.2.4.70", JB = "1.2.840.10008.1.2.4.50";

TEST(DicomConnectionStorescp, StoreUnderEachPreference) {
    // Oracle: pydicom reads each file storescp wrote; GDCM (gdcmconv --raw) decodes the
    // compressed ones, source and copy alike. Lossless sources must match exactly.
    test::TempFolder work;
    const std::vector<TStoreSource> sources = StoreSources(work.Path());
    // One storescp run: the option that sets the transfer syntax it prefers, and the syntax in
    // which each source should arrive.
    struct Flag {
        std::string Option;
        std::vector<std::string> Expected;  // by source, in StoreSources' order
    };
    // Under +xs CT_small keeps its own EL, while MR_small_RLE, whose syntax is not taken, is
    // re-encoded as JL. Under +xy SC_rgb_jpeg_dcmtk keeps its JB, but the other compressed sources
    // arrive as EL: baseline JPEG is lossy, so it is not chosen for them.
    const std::vector<Flag> flags = {
        {"+xi", {IL, IL, IL, IL, IL, IL, IL, IL}},
        {"+xe", {EL, EL, EL, EL, EL, EL, EL, EL}},
        {"+xb", {EB, EB, EB, EB, EB, EB, EB, EB}},
        {"+xs", {EL, EL, JL, JL, JL, JL, EL, JL}},
        {"+xr", {EL, EL, RLE, RLE, RLE, RLE, EL, RLE}},
        {"+xy", {EL, EL, EL, EL, EL, JB, EL, EL}},
    };
    std::string pairs;
    std::vector<std::string> expected;
    for (const Flag& flag : flags) {
        const std::string folder = work / ("peer" + flag.Option);
        std::filesystem::create_directories(folder);
        TPeer peer = Storescp({flag.Option}, folder);
        for (size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(flag.Option + " " + sources[i].Name);
            auto dataset = Load(sources[i].Path);
            // A new connection for each source makes each store negotiate its own association, so
            // no context is left over from the source before.
            auto connection = Connection();
            EXPECT_TRUE(connection->Store(*dataset->Attributes)) << connection->Association().LastError;
            EXPECT_EQ(connection->GetLastStatus(), 0);
            connection->Disconnect();
            // storescp has written the file before it answered
            const std::string instance = Trim(dataset->Attributes->GetString(0x0008, 0x0018));
            // The copy is found by its suffix, a dot and the SOP Instance UID, because storescp
            // puts a modality prefix in front of it.
            std::string written;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (entry.path().string().ends_with("." + instance)) written = entry.path().string();
            ASSERT_FALSE(written.empty());
            const std::string kept = work / (flag.Option + "-" + sources[i].Name + ".dcm");
            // Moving the copy out of the peer's folder keeps a later source with the same instance
            // UID from finding it or writing over it. The new name carries the option and the
            // source, and the script prints it back.
            std::filesystem::rename(written, kept);
            // The script splits each line at white space into copy, source and kind, so neither
            // path may contain a space.
            pairs += kept + " " + sources[i].Path + " " + (sources[i].Lossy ? "lossy" : "lossless") + "\n";
            expected.push_back(flag.Option + "-" + sources[i].Name + " " + flag.Expected[i] + " same");
        }
    }
    const std::string list = work / "pairs.txt";
    test::WriteText(list, pairs);
    const std::string script = work / "compare.py";
    // Samples are widened to int64 before the subtraction, since in uint8 a difference of 3 - 5
    // would come out as 254. The shapes are compared first, so arrays of different shapes are
    // reported and not subtracted. The script prints the copy's name without ".dcm", its transfer
    // syntax and "same", which is the form of the expected lines, for example "+xs-MR_small_RLE
    // 1.2.840.10008.1.2.4.70 same".
    test::WriteText(script,
                    "import itertools, os, subprocess, sys, numpy, pydicom\n"
                    "NATIVE = ('1.2.840.10008.1.2', '1.2.840.10008.1.2.1', '1.2.840.10008.1.2.2', "
                    "'1.2.840.10008.1.2.5')\n"
                    "# decoded copies go beside the list, in the test's own folder (a source may be an\n"
                    "# installed package's file that another run reads at the same time)\n"
                    "WORK, COUNT = os.path.dirname(os.path.abspath(sys.argv[1])), itertools.count()\n"
                    "def pixels(path):\n"
                    "    ds = pydicom.dcmread(path)\n"
                    "    if ds.file_meta.TransferSyntaxUID not in NATIVE:\n"
                    "        raw = os.path.join(WORK, 'decoded-%d.dcm' % next(COUNT))\n"
                    "        subprocess.run(['gdcmconv', '--raw', path, raw], check=True)\n"
                    "        ds = pydicom.dcmread(raw)\n"
                    "    arr = ds.pixel_array\n"
                    "    # compared as shown: a copy re-encoded from YBR says RGB and holds RGB\n"
                    "    if ds.PhotometricInterpretation.startswith('YBR'):\n"
                    "        from pydicom.pixel_data_handlers.util import convert_color_space\n"
                    "        arr = convert_color_space(arr, 'YBR_FULL', 'RGB')\n"
                    "    return arr.astype(numpy.int64)\n"
                    "for line in open(sys.argv[1]):\n"
                    "    copy, source, kind = line.split()\n"
                    "    ts = pydicom.dcmread(copy).file_meta.TransferSyntaxUID\n"
                    "    a, b = pixels(copy), pixels(source)\n"
                    "    limit = 0 if kind == 'lossless' else 5\n"
                    "    same = a.shape == b.shape and int(numpy.abs(a - b).max()) <= limit\n"
                    "    name = os.path.basename(copy)[:-4]\n"
                    "    print(name, ts, 'same' if same else 'differs %s' % (numpy.abs(a - b).max() if a.shape == "
                    "b.shape else a.shape))\n");
    const test::CommandResult check = test::RunPython(script, {list}, " 2>&1");
    std::string want;
    for (const std::string& line : expected) want += line + "\n";
    // All 48 results, six options by eight sources, are compared in one text, so a missing line or
    // an error message from Python fails as well.
    EXPECT_EQ(check.Output, want);
}

TEST(DicomConnectionStorescp, SignedUsOrSsValuesArriveAsSS) {
    // A signed CT read from implicit VR (pydicom wrote it: us_ss_fixtures.py), sent in
    // explicit VR. Oracle: dcmdump and pydicom on the copy storescp wrote.
    test::TempFolder folder;
    // The script's output is kept only to be shown if the last check fails, where it helps to tell
    // a bad fixture from a bad store.
    const std::string made = test::RunPython(test::SourcePath("tests/dataset/us_ss_fixtures.py"),
                                             {folder.Path()}, " 2>&1").Output;
    const std::string peerFolder = folder / "peer";
    std::filesystem::create_directories(peerFolder);
    TPeer peer = Storescp({"+xe"}, peerFolder);
    auto dataset = Load(folder / "ct-signed");
    auto connection = Connection();
    EXPECT_TRUE(connection->Store(*dataset->Attributes)) << connection->Association().LastError;
    connection->Disconnect();
    std::string written;
    // The folder was empty before the single store, so the one entry found is the copy.
    for (const auto& entry : std::filesystem::directory_iterator(peerFolder)) written = entry.path().string();
    ASSERT_FALSE(written.empty()) << peer.Log();
    const std::string dump = test::RunCommand("dcmdump " + test::Quote(written) + " 2>&1").Output;
    EXPECT_NE(dump.find("TransferSyntaxUID"), std::string::npos);
    EXPECT_NE(dump.find("=LittleEndianExplicit"), std::string::npos) << dump;
    // Implicit VR does not carry the VR, so the client must settle US or SS itself before it
    // writes explicit VR. Labelled US, the same 16 bits of -1500 would read as 64036.
    EXPECT_NE(dump.find("(0028,0106) SS -1500"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0028,0120) SS -2000"), std::string::npos) << dump;
    const std::string read =
        test::RunPython(test::SourcePath("tests/dataset/us_ss_fixtures.py"), {"--read", written}, " 2>&1").Output;
    const std::string name = std::filesystem::path(written).filename().string();
    // The second reader also checks (0028,3002), whose middle value of -1024 needs SS while the
    // other two would fit either VR. The doubled backslashes are single ones in the text, the
    // separator between DICOM values.
    EXPECT_EQ(read, name + " (0028,0106) SS -1500\n" + name + " (0028,0120) SS -2000\n" + name +
                        " (0028,3002) SS 4096\\-1024\\16\n")
        << made;
}

TEST(DicomConnectionStorescp, StoresOfOneClassShareTheAssociation) {
    // Oracle: storescp's log.
    test::TempFolder folder;
    TPeer peer = Storescp({}, folder.Path());
    auto connection = Connection();
    auto first = Load(test::PydicomTestFiles() + "MR_small.dcm");
    auto second = Load(test::PydicomTestFiles() + "MR_small_bigendian.dcm");
    // Gives the second data set its own instance UID, so the peer receives two distinct instances
    // of one class.
    second->Attributes->SetString(0x0008, 0x0018, "1.2.826.0.1.3680043.8.498.1");
    EXPECT_TRUE(connection->Store(*first->Attributes));
    EXPECT_TRUE(connection->Store(*second->Attributes));
    EXPECT_TRUE(connection->Association().IsAssociated());
    // Destroying the connection releases the association. It has to happen before the peer is
    // stopped, or its log would show no release.
    connection.reset();  // releases
    peer.Stop();
    EXPECT_EQ(Count(peer.Log(), "Association Acknowledged"), 1) << peer.Log();
    EXPECT_EQ(Count(peer.Log(), "Received Store Request"), 2) << peer.Log();
    EXPECT_EQ(Count(peer.Log(), "Association Release"), 1) << peer.Log();
}

TEST(DicomConnectionOrthanc, StoredInstanceIsListed) {
    // Oracle: Orthanc's REST listing of its instances.
    test::net::TOrthancPeer orthanc(test::net::OrthancHttpPort, PeerPort);
    auto connection = Connection();
    connection->CalledTitle = "ORTHANC";
    auto ct = Load(test::PydicomTestFiles() + "CT_small.dcm");
    EXPECT_TRUE(connection->Store(*ct->Attributes)) << connection->Association().LastError;
    EXPECT_EQ(connection->GetLastStatus(), 0);
    connection->Disconnect();
    std::string listing;
    // The body may arrive in several pieces, so the callback appends each one and the search runs
    // on the whole listing.
    EXPECT_EQ(test::net::CurlRequest(orthanc.BaseURL() + "/instances?expand",
                                     [&](const char* data, size_t size) { listing.append(data, size); }),
              200);
    // The match includes Orthanc's spacing around the colon, so it depends on the layout of the
    // JSON as well as on the UID.
    EXPECT_NE(listing.find("\"SOPInstanceUID\" : \"" + Trim(ct->Attributes->GetString(0x0008, 0x0018)) + "\""),
              std::string::npos)
        << listing;
}

} // namespace
