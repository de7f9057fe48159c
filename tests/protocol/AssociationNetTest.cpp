// The association over a socket, inside the binary's own network namespace: against
// DCMTK's storescp (its accepted syntaxes, echoes, stores, refusals, aborts) and against
// dicom_peer.py's scripted exchanges (command and data sets encoded by pydicom).
#include <gtest/gtest.h>

#include "dicom/protocol/DCM_Association.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "dicom/dataset/DCM_PixelEncode.h"
#include "dicom/dataset/DCM_Stream.h"
#include "dicom/dictionary/PlmMsg.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::ErrorOf;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TDicomPeerSteps;
using vistrel::test::net::TPeer;
using vistrel::test::net::TPeerCommand;

namespace {

// These are codes of the program's UID table, not DICOM values. The C-ECHO case of the response
// test shows 4097 written out as 1.2.840.10008.1.1.
constexpr int Verification = 4097;
// The same class as CtUid: a data set that carries CtUid reads back as this code in the response
// test.
constexpr int CtStorage = 4119;
const std::string CtUid = "1.2.840.10008.5.1.4.1.1.2";

// Socket is declared before Association because the association is built on it and, members being
// destroyed in reverse order, must go before it. The constructor connects at once, so a test has
// to start its peer before it makes a client.
struct TClient {
    TClient() : Association(Socket) {
        Socket.Host = "127.0.0.1";
        Socket.Port = PeerPort;
        Socket.Connect();
        Association.SetTimeOut(30000);
    }
    TQZSockClient Socket;
    TAssociation Association;

    // Sends the request, handing it over to the association, and reads the one PDU that answers
    // it. The returned pointer is not the caller's to delete: on acceptance it is the
    // association's own Acknowledge, on refusal a TDicomReject.
    TDicomResponse* Associate(std::unique_ptr<TRequest> request) {
        Association.Associate(std::move(request));
        return Association.ReadAssociateAnswer(Association.ReadPduType());
    }
    // The request (Message ID 1) that scripted responses answer, as if it had been sent.
    void Awaits(int requestField) { Association.Awaited = TAssociation::TAwaited{requestField, 1}; }
    // ReceiveData until it says the exchange is complete; the number of calls.
    int ReceiveAll() {
        // Starts at 1 because the call that returns true ends the loop without being counted.
        // Three pending responses with data sets and a final one make six calls that return false
        // and one that returns true, so 7.
        int calls = 1;
        while (!Association.ReceiveData(Association.ReadPduType())) ++calls;
        return calls;
    }
    // The next PDU is taken to be the release response, so the messages of the exchange have to be
    // read before this is called.
    void Release() {
        Association.WriteReleaseRequest();
        Association.ReadReleaseResponse(Association.ReadPduType());
    }
};

// Context ids are the odd numbers in the order of adding: Verification gets 1, the first list of
// ctContexts 3, the second 5. Each inner list is a context of its own, for which the peer picks
// one syntax. Without ctContexts only the echo context is proposed.
std::unique_ptr<TRequest> Request(const std::string& called, const std::vector<std::vector<int32_t>>& ctContexts = {}) {
    auto request = std::make_unique<TRequest>();
    request->CalledTitle = called;
    request->CallingTitle = "VISTREL";
    request->AddPresentationContext(Verification, {tsIL});
    for (const auto& syntaxes : ctContexts) request->AddPresentationContext(CtStorage, syntaxes);
    return request;
}

// Three uncompressed syntaxes, one lossy (tsJB) and two lossless compressed ones (tsJL, tsRL), so
// that each storescp flag used below finds the syntax it prefers.
const std::vector<int32_t> FullList = {tsEL, tsIL, tsEB, tsJB, tsJL, tsRL};

// The port goes last because storescp takes it as its positional argument, after the options.
// Without a folder no output directory is named.
TPeer Storescp(std::vector<std::string> options, const std::string& folder = "") {
    std::vector<std::string> args = {"storescp", "--aetitle", "STORESCP"};
    args.insert(args.end(), options.begin(), options.end());
    if (!folder.empty()) args.insert(args.end(), {"-od", folder});
    args.push_back(std::to_string(PeerPort));
    return TPeer(TPeerCommand{args}, PeerPort);
}

// The preference is a command-line flag, so each case starts a storescp of its own and associates
// anew.
TEST(AssociationStorescp, AcceptedSyntaxFollowsEachPreference) {
    // Oracle: storescp's documented preference of each flag over our full list.
    struct Case {
        std::string Flag;
        int32_t Expected;
    };
    for (const Case& c : std::vector<Case>{{"+xi", tsIL}, {"+xe", tsEL}, {"+xb", tsEB}, {"+xs", tsJL},
                                           {"+xr", tsRL}, {"+xy", tsJB}}) {
        SCOPED_TRACE(c.Flag);
        TPeer peer = Storescp({c.Flag});
        TClient client;
        TDicomResponse* answer = client.Associate(Request("STORESCP", {FullList}));
        // The answer is the very object the association keeps, not a second one.
        ASSERT_EQ(answer, client.Association.Acknowledge.get());
        EXPECT_TRUE(client.Association.IsAssociated());
        // Context 3 is the CT one, since Verification took id 1.
        EXPECT_EQ(client.Association.AcceptedTransferSyntax(3).ID, c.Expected);
        client.Release();
    }
}

// Each block ends before the next one starts a storescp on the same port. Within a block the
// client is declared after the peer and so is destroyed before it.
TEST(AssociationStorescp, EchoStoreRefuseAbort) {
    {
        TPeer peer = Storescp({});
        TClient client;
        client.Associate(Request("STORESCP"));
        // Message ID 7 rather than 1, so that the 7 found in the response below can only have come
        // from this request.
        TCommandSet echo = BuildCEchoRequest(7, Verification);
        ASSERT_TRUE(client.Association.SendMessage(client.Association.FindPresentationContext(Verification), *echo,
                                                   nullptr))
            << client.Association.LastError;
        // An echo response is a command without a data set, so a single call completes the
        // exchange.
        EXPECT_EQ(client.ReceiveAll(), 1);
        ASSERT_TRUE(client.Association.ReceivedCommand);
        EXPECT_EQ(GetCommandField(*client.Association.ReceivedCommand), cfCEchoRSP);
        // (0000,0120) is the Message ID Being Responded To and (0000,0900) the Status, where 0
        // means success.
        EXPECT_EQ(client.Association.ReceivedCommand->GetInteger(0x0000, 0x0120), 7);
        EXPECT_EQ(client.Association.ReceivedCommand->GetInteger(0x0000, 0x0900), 0);
        client.Release();
    }
    {
        TPeer peer = Storescp({"--refuse"});
        TClient client;
        TDicomResponse* answer = client.Associate(Request("STORESCP"));
        // A refusal comes back as an answer of another type and not as an exception, so callers
        // have to look at the type or at IsAssociated.
        ASSERT_NE(dynamic_cast<TDicomReject*>(answer), nullptr);
        EXPECT_FALSE(client.Association.IsAssociated());
        EXPECT_EQ(answer->GetText(),
                  "[reject, result: REJECTED_PERMANENT, source: DICOM_UL_SERVICE_USER, reason: NO_REASON_GIVEN]");
    }
    {
        TPeer peer = Storescp({"--abort-after"});
        TDicomDataset ct;
        ASSERT_TRUE(ct.LoadFromFile(test::PydicomTestFiles() + "CT_small.dcm"));
        TClient client;
        // Only the file's own syntax is proposed, so the data set goes out without being
        // re-encoded.
        client.Associate(Request("STORESCP", {{tsEL}}));
        TCommandSet store = BuildCStoreRequest(1, CtStorage, 0, "1.2.3.4", "", 0);
        ASSERT_TRUE(client.Association.SendMessageBySyntax(CtStorage, *store, ct.Attributes.get()));
        // With --abort-after storescp aborts on receiving the C-STORE-RQ, before it responds. The
        // next PDU is therefore the abort, and its type is read here by hand instead of through
        // ReceiveAll, which expects data.
        const int type = client.Association.ReadPduType();
        ASSERT_EQ(type, ptAbort);
        EXPECT_EQ(client.Association.ReadAbort(type)->GetText(),
                  "[abort, source: DICOM_UL_SERVICE_USER, reason: REASON_NOT_SPECIFIED]");
    }
}

TEST(AssociationStorescp, StoreSendsTheOwnSyntaxElseALosslessOne) {
    // Oracle: pydicom reads the file storescp wrote (its transfer syntax, its pixels
    // beside CT_small's). CT_small is explicit VR little endian; a lossy context is
    // never used for it.
    struct Case {
        std::string Flag;
        // One CT context for each inner list: the first has id 3, the second id 5.
        std::vector<std::vector<int32_t>> Contexts;
        std::string Expected;
    };
    const std::vector<int32_t> uncompressed = {tsEL, tsIL};
    // With +xb and both lists, storescp takes big endian on context 3 and, having no big endian to
    // choose there, explicit little endian on context 5; the file's own syntax wins, so .1.2.1 is
    // expected. With FullList alone big endian is all there is, and the data set is converted to
    // .1.2.2. With +xy context 3 is accepted as lossy JPEG and passed over for context 5. With +xr
    // alone the pixels go out in RLE, which is lossless.
    const std::vector<Case> cases = {
        {"+xi", {FullList, uncompressed}, "1.2.840.10008.1.2"},
        {"+xe", {FullList, uncompressed}, "1.2.840.10008.1.2.1"},
        {"+xb", {FullList, uncompressed}, "1.2.840.10008.1.2.1"},
        {"+xy", {FullList, uncompressed}, "1.2.840.10008.1.2.1"},
        {"+xb", {FullList}, "1.2.840.10008.1.2.2"},
        {"+xr", {FullList}, "1.2.840.10008.1.2.5"},
    };
    const std::string source = test::PydicomTestFiles() + "CT_small.dcm";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Flag + " " + c.Expected);
        // Declared before the peer, so the folder is removed only after the storescp that writes
        // into it is gone.
        test::TempFolder folder;
        TPeer peer = Storescp({c.Flag}, folder.Path());
        TDicomDataset ct;
        ASSERT_TRUE(ct.LoadFromFile(source));
        TClient client;
        client.Associate(Request("STORESCP", c.Contexts));
        // Trimmed because the UID is also part of a file name: storescp stores the object as CT.
        // followed by the UID, and padding left on it would make the path below miss the file.
        const std::string instance = Trim(ct.Attributes->GetString(0x0008, 0x0018));
        TCommandSet store = BuildCStoreRequest(1, CtStorage, 0, instance, "", 0);
        ASSERT_TRUE(client.Association.SendMessageBySyntax(CtStorage, *store, ct.Attributes.get()))
            << client.Association.LastError;
        client.ReceiveAll();
        EXPECT_EQ(client.Association.ReceivedCommand->GetInteger(0x0000, 0x0900), 0);
        client.Release();
        // The file is compared only after the association is released and storescp has been
        // stopped, so nothing is writing to it any more.
        peer.Stop();
        const std::string script = folder / "compare.py";
        test::WriteText(script,
                        "import sys, pydicom, numpy\n"
                        "a = pydicom.dcmread(sys.argv[1]); b = pydicom.dcmread(sys.argv[2])\n"
                        "print(a.file_meta.TransferSyntaxUID, numpy.array_equal(a.pixel_array, b.pixel_array))\n");
        // Standard error is merged into the output, so a Python traceback shows up in the failed
        // comparison. The match is exact: the syntax UID, then True for equal pixels, and nothing
        // else.
        const test::CommandResult check = test::RunPython(script, {folder / ("CT." + instance), source}, " 2>&1");
        EXPECT_EQ(check.Output, c.Expected + " True\n");
    }
}

// Builds the peer's step for an A-ASSOCIATE-AC. Both arguments are spliced into the JSON as they
// stand: contexts is a list of [id, result, syntax], where result 0 accepts, and max is text so
// that a case can give 4294967295 as easily as 0.
std::string Ac(const std::string& contexts, const std::string& max = "16384") {
    return "ac:{\"contexts\":" + contexts + ",\"max\":" + max + ",\"impl_uid\":\"1.2.3\",\"impl_name\":\"FAKE\"}";
}
// Accepts contexts 1 and 3 in Implicit VR Little Endian. A further context that a request
// proposes, such as 5, is left without an answer.
const std::string EchoAccepted = Ac(R"([[1,0,"1.2.840.10008.1.2"],[3,0,"1.2.840.10008.1.2"]])");

// Builds the JSON of a response command. It answers Message ID 1, the one TClient::Awaits sets.
// CommandDataSetType 0x0101 says that no data set follows; another value, here 0, says that one
// does. The text in extra goes in before the closing brace and so has to bring its own leading
// comma.
std::string Command(int field, int status, bool dataset, const std::string& extra = "") {
    return "{\"CommandField\":" + std::to_string(field) + ",\"MessageIDBeingRespondedTo\":1,\"Status\":" +
           std::to_string(status) + ",\"CommandDataSetType\":" + std::to_string(dataset ? 0 : 0x0101) + extra + "}";
}

// The client sends nothing after the association request. The peer reads that request, accepts,
// and plays the steps of the case, while Awaits stands in for the request that the responses
// answer. A step names its kind, then the context id, then the content.
TEST(AssociationFakePeer, ScriptedExchanges) {
    // 0x8020 is C-FIND-RSP and 0xFF00 the status Pending, so each of these announces a data set
    // and leaves the exchange open.
    const std::string findRsp = "cmd:3:" + Command(0x8020, 0xFF00, true);
    const std::string identifier = R"(data:3:{"PatientName":"DOE^JOHN","PatientID":"1"})";
    struct Case {
        std::string Name;
        std::vector<std::string> Steps;
        std::function<void(TClient&)> Check;
        // Last in the struct so that the C-FIND cases can leave it out of their initialisers.
        int Awaits = cfCFindRQ;
    };
    const std::vector<Case> cases = {
        {"three pending responses and a final success",
         {findRsp, identifier, findRsp, identifier, findRsp, identifier, "cmd:3:" + Command(0x8020, 0, false)},
         [](TClient& c) {
             // Four commands and three data sets, each in a PDU of its own, make 7 calls.
             EXPECT_EQ(c.ReceiveAll(), 7);
             EXPECT_EQ(c.Association.ReceivedDatasets.size(), 3u);
             EXPECT_EQ(Trim(c.Association.ReceivedDatasets[2]->GetString(0x0010, 0x0010)), "DOE^JOHN");
             // The final success came without a data set, and the last pending one must not be
             // mistaken for it.
             EXPECT_FALSE(c.Association.FinalResponseDataset);
         }},
        {"a command across two PDUs",
         {"split:1:" + Command(0x8030, 0, false)},
         [](TClient& c) {
             // The first PDU holds only part of the command, so the exchange stays open until the
             // second completes it.
             EXPECT_FALSE(c.Association.ReceiveData(c.Association.ReadPduType()));
             EXPECT_TRUE(c.Association.ReceiveData(c.Association.ReadPduType()));
             EXPECT_EQ(GetCommandField(*c.Association.ReceivedCommand), cfCEchoRSP);
             EXPECT_EQ(c.Association.LastContextId, 1);
         },
         cfCEchoRQ},
        {"a final C-GET-RSP A702 with a data set",
         {"cmd:3:" + Command(0x8010, 0xA702, true), R"(data:3:{"FailedSOPInstanceUIDList":"1.2.3"})"},
         [](TClient& c) {
             // 0xA702 is a failure and not Pending, so the exchange ends with this response, but
             // only after the data set it announces has been read: two calls. That data set
             // belongs in FinalResponseDataset and not among the pending results.
             EXPECT_EQ(c.ReceiveAll(), 2);
             EXPECT_TRUE(c.Association.ReceivedDatasets.empty());
             ASSERT_TRUE(c.Association.FinalResponseDataset);
             EXPECT_EQ(Trim(c.Association.FinalResponseDataset->GetString(0x0008, 0x0058)), "1.2.3");
         },
         cfCGetRQ},
        {"a command and a data set packed into one PDU",
         {"packed:3:" + Command(0x8020, 0xFF00, true) + R"(:{"PatientID":"7"})", "cmd:3:" + Command(0x8020, 0, false)},
         [](TClient& c) {
             // One call takes both the command and the data set of the packed PDU, the second call
             // the final response. Sent apart they would need three.
             EXPECT_EQ(c.ReceiveAll(), 2);
             ASSERT_EQ(c.Association.ReceivedDatasets.size(), 1u);
             EXPECT_EQ(Trim(c.Association.ReceivedDatasets[0]->GetString(0x0010, 0x0020)), "7");
         }},
        {"a C-STORE-RQ with a garbage data set",
         {"cmd:3:{\"CommandField\":1,\"MessageID\":9,\"AffectedSOPClassUID\":\"" + CtUid +
              "\",\"AffectedSOPInstanceUID\":\"1.2.3.4\",\"Priority\":0,\"CommandDataSetType\":0}",
          "raw:3:08001600ffffffff0102"},
         [](TClient& c) {
             // A data set that cannot be read does not throw. The exchange still completes, with
             // ReceivedDatasetFailed set, so that a C-STORE-RSP can be made from the UIDs of the
             // command.
             EXPECT_EQ(c.ReceiveAll(), 2);
             EXPECT_TRUE(c.Association.ReceivedDatasetFailed);
             TCommandSet response = c.Association.CreateResponseCommand();
             ASSERT_TRUE(response);
             EXPECT_EQ(GetCommandField(*response), cfCStoreRSP);
             EXPECT_EQ(GetAffectedSOPInstanceUID(*response), "1.2.3.4");
         }},
        {"a PDV on a context never proposed",
         {"cmd:9:" + Command(0x8030, 0, false)},
         [](TClient& c) {
             EXPECT_EQ(ErrorOf([&] { c.ReceiveAll(); }),
                       "P-DATA-TF: a PDV on presentation context 9, which was not proposed");
         }},
        {"a PDV on a context proposed but not accepted",
         {"cmd:5:" + Command(0x8030, 0, false)},
         [](TClient& c) {
             EXPECT_EQ(ErrorOf([&] { c.ReceiveAll(); }),
                       "P-DATA-TF: a PDV on presentation context 5, which was not accepted");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> steps = {"recv", EchoAccepted};
        steps.insert(steps.end(), c.Steps.begin(), c.Steps.end());
        TPeer peer(TDicomPeerSteps{steps});
        TClient client;
        // Here the ids are 1 for Verification, 3 for 4131 and 5 for 4123. Id 9 in the case above
        // is thus one that was never proposed.
        auto request = Request("ANY-SCP");
        request->AddPresentationContext(4131, {tsIL});  // a query model, for the scripted responses
        request->AddPresentationContext(4123, {tsIL});  // id 5, left out of the answer
        client.Associate(std::move(request));
        client.Awaits(c.Awaits);
        c.Check(client);
    }
}

// The peer answers the request with a P-DATA-TF. The test calls Association.Associate directly,
// since TClient::Associate would go on to read that PDU as the associate answer, outside ErrorOf.
TEST(AssociationFakePeer, DataBeforeAnyAcknowledge) {
    TPeer peer(TDicomPeerSteps{{"recv", R"(data:1:{"PatientID":"1"})"}});
    TClient client;
    client.Association.Associate(Request("ANY-SCP"));
    EXPECT_EQ(ErrorOf([&] { client.ReceiveAll(); }), std::string(KitMessages[105]));
}

// The peer's maximum counts all that follows the PDU header, including 6 bytes in front of the
// data: the PDV's length (4), context id (1) and control byte (1). A maximum of 7 therefore
// carries one data byte in each PDU.
TEST(AssociationFakePeer, PeerMaximumSetsThePduLength) {
    // Oracle: dicom_peer.py's decoder of every PDU the peer read after the request.
    struct Case {
        std::string Max;
        // A maximum of 0 means no limit in DICOM and gives a buffer of 16384 here, while
        // 4294967295 is cut to 4 MiB (4 << 20 = 4194304) instead of being allocated in full.
        int64_t WriteBuffer;
        std::string Pdus;  // the decoded P-DATA-TF of one C-ECHO-RQ (68 bytes)
    };
    // The 68 bytes of the command become 68 PDUs. Control 1 marks a command fragment and 3 the
    // last one, so only the PDU at index 67 has 3.
    std::string oneBytePdus;
    for (int i = 0; i < 68; ++i)
        oneBytePdus += "pdu 04 length=7\n  pdv length=3 id=1 control=" + std::string(i == 67 ? "3" : "1") +
                       " data=1\n";
    // 68 data bytes, plus context id and control, give a PDV length of 70; its own 4-byte length
    // field makes the PDU length 74.
    const std::string onePdu = "pdu 04 length=74\n  pdv length=70 id=1 control=3 data=68\n";
    for (const Case& c : std::vector<Case>{
             {"0", 16384, onePdu}, {"7", 7, oneBytePdus}, {"4294967295", 4 << 20, onePdu}}) {
        SCOPED_TRACE(c.Max);
        TPeer peer(TDicomPeerSteps{{"recv", Ac(R"([[1,0,"1.2.840.10008.1.2"]])", c.Max), "wait"}});
        {
            // The client has a block of its own so that it is gone before the test waits for the
            // peer to exit and reads what it recorded.
            TClient client;
            client.Associate(Request("ANY-SCP"));
            EXPECT_EQ(client.Association.Stream->WriteBufferSize(), c.WriteBuffer);
            TCommandSet echo = BuildCEchoRequest(1, Verification);
            ASSERT_TRUE(client.Association.SendMessage(1, *echo, nullptr)) << client.Association.LastError;
        }
        ASSERT_TRUE(peer.WaitForExit());
        const std::string text = test::net::DecodePdus(peer.Received());
        // Drops what comes before the first P-DATA-TF and compares all the rest, so an extra PDU
        // after the echo fails the case too. If there was no P-DATA-TF at all, find gives npos and
        // substr throws, which also fails the test.
        EXPECT_EQ(text.substr(text.find("pdu 04")), c.Pdus);
    }
    // A maximum of 6 is used up by the PDV's length, context id and control byte. The answer is
    // then treated as an error although the peer accepted: no association results and the socket
    // is closed.
    TPeer peer(TDicomPeerSteps{{"recv", Ac(R"([[1,0,"1.2.840.10008.1.2"]])", "6")}});
    TClient client;
    client.Association.Associate(Request("ANY-SCP"));
    EXPECT_EQ(ErrorOf([&] { client.Association.ReadAssociateAnswer(client.Association.ReadPduType()); }),
              "The peer's maximum PDU length of 6 bytes leaves no room for a data byte (at least 7 are needed)");
    EXPECT_FALSE(client.Association.IsAssociated());
    EXPECT_FALSE(client.Socket.Connected());
}

// A CT context accepted in a syntax the data set cannot go out in: the lossy syntaxes are
// named, and a syntax that is neither lossy nor one we write leaves no empty list.
TEST(AssociationFakePeer, NoSyntaxTheDataSetCanGoOutIn) {
    struct TCase {
        const char* Syntax;
        std::string Error;
    };
    const TCase cases[] = {
        {"1.2.840.10008.1.2.4.50", "The peer accepted " + CtUid +
                                       " only in lossy transfer syntaxes (1.2.840.10008.1.2.4.50); the data set is "
                                       "not sent re-encoded with loss"},
        {"1.2.3.4.5.6", "The peer accepted " + CtUid +
                            " in no transfer syntax the data set can be written in; it is not sent"},
    };
    TDicomDataset ct;
    ASSERT_TRUE(ct.LoadFromFile(test::PydicomTestFiles() + "CT_small.dcm"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Syntax);
        TPeer peer(TDicomPeerSteps{
            {"recv", Ac(R"([[1,0,"1.2.840.10008.1.2"],[3,0,")" + std::string(c.Syntax) + R"("]])"), "wait"}});
        TClient client;
        // Only tsJB is proposed, while the scripted peer answers with the syntax of the case. The
        // second case thus accepts a syntax that was never offered for this context.
        client.Associate(Request("STORESCP", {{tsJB}}));
        TCommandSet store = BuildCStoreRequest(1, CtStorage, 0, "1.2.3.4", "", 0);
        EXPECT_EQ(ErrorOf([&] { client.Association.SendMessageBySyntax(CtStorage, *store, ct.Attributes.get()); }),
                  c.Error);
        client.Socket.Close();
        peer.Stop();
    }
}

TEST(AssociationFakePeer, OfferedMaximumBoundsTheReceivedPdus) {
    // One pending C-FIND-RSP whose identifier (about 100 kB) comes in one P-DATA-TF.
    const std::string comments(100000, 'x');
    struct Case {
        uint32_t Offered;
        std::string Error;
    };
    // The identifier is one implicit VR element: 8 bytes of tag and length and 100000 of text,
    // 100008 in all. With the 6 bytes of PDV length, context id and control the PDU length is
    // 100014. An offer of 0 sets no limit, so the same PDU is taken whole.
    for (const Case& c : std::vector<Case>{
             {0, ""}, {16384, "P-DATA-TF: a PDU length of 100014 bytes is more than the 16384 bytes offered"}}) {
        SCOPED_TRACE(c.Offered);
        TPeer peer(TDicomPeerSteps{{"recv", EchoAccepted, "cmd:3:" + Command(0x8020, 0xFF00, true),
                                    "data:3:{\"TextValue\":\"" + comments + "\"}",
                                    "cmd:3:" + Command(0x8020, 0, false), "wait"}});
        TClient client;
        auto request = Request("ANY-SCP");
        request->AddPresentationContext(4131, {tsIL});
        // Set before Associate, because the maximum is offered to the peer within the request
        // itself.
        request->MaxPduSize = c.Offered;
        client.Associate(std::move(request));
        client.Awaits(cfCFindRQ);
        if (c.Error.empty()) {
            // The pending command, its data set and the final response take one call each.
            EXPECT_EQ(client.ReceiveAll(), 3);
            ASSERT_EQ(client.Association.ReceivedDatasets.size(), 1u);
            EXPECT_EQ(Trim(client.Association.ReceivedDatasets[0]->GetString(0x0040, 0xA160)), comments);
        } else {
            EXPECT_EQ(ErrorOf([&] { client.ReceiveAll(); }), c.Error);
        }
        client.Socket.Close();
        peer.Stop();
    }
}

// Context 1 is accepted for the echo only, context 3 is refused (result 4, without a syntax), and
// context 5 is accepted in a lossy syntax. None of them can carry the CT data set, and each way of
// sending has to say why.
TEST(AssociationFakePeer, ContextsThatCannotCarryTheDataSet) {
    TPeer peer(TDicomPeerSteps{{"recv", Ac(R"([[1,0,"1.2.840.10008.1.2"],[3,4,null],[5,0,"1.2.840.10008.1.2.4.50"]])"),
                                "wait"}});
    TClient client;
    client.Associate(Request("STORESCP", {{tsEL}, {tsJB}}));
    TDicomDataset ct;
    ASSERT_TRUE(ct.LoadFromFile(test::PydicomTestFiles() + "CT_small.dcm"));
    TCommandSet store = BuildCStoreRequest(1, CtStorage, 0, "1.2.3.4", "", 0);
    // Naming the context by its id does not get round the refusal: SendMessage checks that it was
    // accepted.
    EXPECT_EQ(ErrorOf([&] { client.Association.SendMessage(3, *store, ct.Attributes.get()); }),
              "not an accepted presentation context");
    // The choice by class passes over the refused context 3 and finds only context 5, whose syntax
    // the message names.
    EXPECT_EQ(ErrorOf([&] { client.Association.SendMessageBySyntax(CtStorage, *store, ct.Attributes.get()); }),
              "The peer accepted " + CtUid +
                  " only in lossy transfer syntaxes (1.2.840.10008.1.2.4.50); the data set is not sent re-encoded "
                  "with loss");
    // tsIL is the code of a transfer syntax, so it is turned down as an argument. The next check
    // passes the code of a real SOP class that this request did not propose, and gets a different
    // error.
    EXPECT_EQ(ErrorOf([&] { client.Association.FindPresentationContext(tsIL); }),
              "first argument should be Meta SOP Class or SOP Class");
    EXPECT_EQ(ErrorOf([&] { client.Association.FindPresentationContext(4123); }),
              "no accepted presentation context with specified abstract syntax:1.2.840.10008.5.1.4.1.1.7");
    // The connection is closed and the peer stopped first, so the transcript is complete when it
    // is searched for a P-DATA-TF.
    client.Socket.Close();
    peer.Stop();
    // only the request reached the peer
    EXPECT_EQ(peer.Transcript().find("pdu 04"), std::string::npos) << peer.Transcript();
}

// No peer is needed. Each request is put into ReceivedCommand as if it had arrived,
// CreateResponseCommand derives the response from it, and pydicom prints the elements of the
// written bytes.
TEST(AssociationResponses, EveryRequestKindReadBackByPydicom) {
    // Oracle: pydicom's reading of the response written in Implicit VR Little Endian.
    const std::string sop = "1.2.840.10008.5.1.4.1.1.7";
    const int sc = 4123;
    struct Case {
        std::string Name;
        // A builder and not a finished command, so that each case makes its command when it runs
        // and hands it over to the association.
        std::function<TCommandSet()> Request;
        std::string Expected;
    };
    // The 5 is the Message ID every request below is built with, which the response has to return.
    const std::string common = "MessageIDBeingRespondedTo=5\n";
    // Except for the private request, the response's command field is the request's with 0x8000
    // added: C-STORE 1 gives 32769, C-GET 0x0010 gives 32784. CommandDataSetType 257 is 0x0101, no
    // data set, as for C-STORE, C-ECHO and N-DELETE; 258 announces one. Status 65280 is 0xFF00,
    // Pending; only C-STORE and C-ECHO start at 0. The lines stand in tag order, as pydicom
    // iterates.
    const std::vector<Case> cases = {
        {"C-STORE, no data set: the command's UIDs", [&] { return BuildCStoreRequest(5, sc, 0, "1.2.3.4", "", 0); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=32769\n" + common +
             "CommandDataSetType=257\nStatus=0\nAffectedSOPInstanceUID=1.2.3.4\n"},
        {"C-GET", [&] { return BuildCGetRequest(5, sc, 0, ""); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=32784\n" + common + "CommandDataSetType=258\nStatus=65280\n"},
        {"C-FIND", [&] { return BuildCFindRequest(5, sc, 0); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=32800\n" + common + "CommandDataSetType=258\nStatus=65280\n"},
        {"C-MOVE", [&] { return BuildCMoveRequest(5, sc, 0, "DEST"); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=32801\n" + common + "CommandDataSetType=258\nStatus=65280\n"},
        {"C-ECHO", [&] { return BuildCEchoRequest(5, Verification); },
         "AffectedSOPClassUID=1.2.840.10008.1.1\nCommandField=32816\n" + common +
             "CommandDataSetType=257\nStatus=0\n"},
        {"N-EVENT-REPORT", [&] { return BuildNEventReportRequest(5, sc, "1.2.3.9", false, 2); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=33024\n" + common +
             "CommandDataSetType=258\nStatus=65280\nAffectedSOPInstanceUID=1.2.3.9\nEventTypeID=2\n"},
        {"N-GET", [&] { return BuildNGetRequest(5, sc, "1.2.3.9"); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=33040\n" + common +
             "CommandDataSetType=258\nStatus=65280\nAffectedSOPInstanceUID=1.2.3.9\n"},
        {"N-SET", [&] { return BuildNSetRequest(5, sc, "1.2.3.9"); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=33056\n" + common +
             "CommandDataSetType=258\nStatus=65280\nAffectedSOPInstanceUID=1.2.3.9\n"},
        {"N-ACTION", [&] { return BuildNActionRequest(5, sc, "1.2.3.9", false, 3); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=33072\n" + common +
             "CommandDataSetType=258\nStatus=65280\nAffectedSOPInstanceUID=1.2.3.9\nActionTypeID=3\n"},
        {"N-CREATE", [&] { return BuildNCreateRequest(5, sc, "1.2.3.9", false); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=33088\n" + common +
             "CommandDataSetType=258\nStatus=65280\nAffectedSOPInstanceUID=1.2.3.9\n"},
        {"private server request", [&] { return BuildServerRequest(5, sc, 0); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=31800\n" + common +
             "CommandDataSetType=258\nStatus=65280\n"},
        {"N-DELETE", [&] { return BuildNDeleteRequest(5, sc, "1.2.3.9"); },
         "AffectedSOPClassUID=" + sop + "\nCommandField=33104\n" + common +
             "CommandDataSetType=257\nStatus=65280\nAffectedSOPInstanceUID=1.2.3.9\n"},
    };
    test::TempFolder folder;
    // The two True arguments tell read_dataset that the bytes are implicit VR and little endian.
    // Elements numbered 0, the group length, are not printed, so Expected does not depend on the
    // encoded size.
    const std::string script = folder / "dump.py";
    test::WriteText(script,
                    "import sys, pydicom\n"
                    "from pydicom.filebase import DicomBytesIO\n"
                    "from pydicom.filereader import read_dataset\n"
                    "ds = read_dataset(DicomBytesIO(open(sys.argv[1], 'rb').read()), True, True)\n"
                    "for e in ds:\n"
                    "    if e.tag.element: print('%s=%s' % (e.keyword, e.value))\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TQZSockClient socket;
        TAssociation association(socket);
        association.ReceivedCommand = c.Request();
        TCommandSet response = association.CreateResponseCommand();
        ASSERT_TRUE(response);
        TMemoryStream bytes;
        // A command set is written in Implicit VR Little Endian whatever syntax the data set of
        // its context uses.
        WriteToStream(*response, bytes, tsIL, 90, false, -1);
        bytes.SaveToFile(folder / "response");
        EXPECT_EQ(test::RunPython(script, {folder / "response"}, " 2>&1").Output, c.Expected);
    }
    // C-STORE with a data set: its own UIDs
    TQZSockClient socket;
    TAssociation association(socket);
    association.ReceivedCommand = BuildCStoreRequest(5, sc, 0, "1.2.3.4", "", 0);
    auto dataset = std::make_unique<TDicomAttributes>();
    dataset->SetString(0x0008, 0x0016, CtUid);
    dataset->SetString(0x0008, 0x0018, "9.8.7");
    association.ReceivedDatasets.push_back(std::move(dataset));
    TCommandSet response = association.CreateResponseCommand();
    EXPECT_EQ(GetAffectedSOPClassCode(*response), CtStorage);
    EXPECT_EQ(GetAffectedSOPInstanceUID(*response), "9.8.7");
    // A C-CANCEL-RQ has no response of its own, so the result is empty and callers have to test it
    // before sending.
    TCommandSet cancel = BuildCCancelRequest(5);
    association.ReceivedCommand = std::move(cancel);
    EXPECT_FALSE(association.CreateResponseCommand());
}

TEST(TransferSyntaxClasses, LossyOrLossless) {
    // Oracle: the standard's names of the syntaxes (lossy processes, "Lossless", "near-lossless").
    const std::vector<int32_t> lossy = {tsJB,     tsJP_2_4,  tsJP_3_5,  tsJP_6_8,  tsJP_7_9,  tsJP_10_12, tsJP_11_13,
                                        tsJP_16_18, tsJP_17_19, tsJP_20_22, tsJP_21_23, tsJP_24_26, tsJP_25_27,
                                        tsJP_SN,  tsJP_KR};
    // Goes through the whole UID table and not just the list above. A transfer syntax added to the
    // table must be reported lossless, or be entered in the list if it is lossy.
    for (int i = 0; i < UIDTable().Count(); ++i) {
        const TUIDEntry& e = UIDTable().EntryAt(i);
        if (e.Kind != ukTransferSyntax) continue;
        const bool expected = std::find(lossy.begin(), lossy.end(), e.ID) != lossy.end();
        EXPECT_EQ(IsLossyTransferSyntax(e.ID), expected) << e.UID << " " << e.Name;
    }
}

} // namespace
