// The association PDUs over a socket, inside the binary's own network namespace, against
// dicom_peer.py (its own encoder and decoder of the standard's layouts) and DCMTK's storescp.
#include <gtest/gtest.h>

#include "dicom/protocol/DCM_Connection.h"
#include "dicom/dataset/DCM_Dataset.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::ErrorOf;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TDicomPeerSteps;
using vistrel::test::net::TPeer;
using vistrel::test::net::TPeerCommand;

namespace {

// A connected client socket with the DICOM stream on top. The constructor connects at once, so a
// test has to create its peer first.
struct TConnection {
    TConnection() : Stream(Socket, true) {
        Socket.Host = "127.0.0.1";
        Socket.Port = PeerPort;
        Socket.Connect();
        // Bounds the wait for a peer that stops answering, so that a failing exchange ends in an
        // error and not in a hang.
        Stream.SetTimeOut(10000);
    }
    // Declared before Stream because members are constructed in this order and Stream is built
    // from the socket. On destruction the stream goes first.
    TQZSockClient Socket;
    TDicomQZSocketStream Stream;
};

// The smallest useful request: one presentation context proposing Verification in implicit VR
// little endian. A context that a test adds afterwards gets ID 3, as the first one has ID 1.
TRequest Request(const std::string& called) {
    TRequest request;
    request.CalledTitle = called;
    request.CallingTitle = "VISTREL";
    request.AddPresentationContext(4097, {tsIL});
    return request;
}

// Reads the type byte itself, because the PDU's Read continues after it. Another type, such as a
// rejection, becomes an exception naming the number received. The acknowledge is a separate object
// owned by the caller and outlives the PDU it came from.
std::unique_ptr<TAcknowledge> ReadAcknowledge(TDicomIOStream& io) {
    const int type = io.ReadByte();
    if (type != ptAssociateAcknowledge) throw Exception("PDU type " + IntToStr(type) + " where an AC was expected");
    TAssociateAcknowledgePdu pdu;
    pdu.Read(io);
    return pdu.CreateAcknowledge();
}

// Sends the release request and waits for the answer. The type byte is an argument, so it is taken
// from the stream before the response PDU reads the rest.
void Release(TDicomIOStream& io) {
    TReleaseRequestPdu().Write(io);
    TReleaseResponsePdu().Read(io, io.ReadByte());
}

// Checks both directions in one exchange: the acknowledge as the client decodes it, and the
// client's request as the peer's transcript shows it.
TEST(PduNet, RequestDecodedByTheFakePeerAndItsAcknowledgeRead) {
    // The extra item has type 60, length 1 and the single byte 41. The acknowledge must still be
    // read in full with it present.
    const std::string ac = R"({"called":"ANY-SCP","calling":"VISTREL","contexts":[[1,0,"1.2.840.10008.1.2"]],)"
                           R"("max":28672,"impl_uid":"1.2.826.0.1.3680043.9.1","impl_name":"FAKE_PEER",)"
                           R"("window":[1,1],"roles":[["1.2.840.10008.1.1",1,0]],"extra":["6000000141"]})";
    // The steps follow the client's calls: take the request, send the acknowledge, take the
    // release request, send a release response with its four reserved bytes.
    TPeer peer(TDicomPeerSteps{{"recv", "ac:" + ac, "recv", "send:06000000000400000000"}});
    TConnection c;
    TAssociateRequestPdu(Request("ANY-SCP")).Write(c.Stream);
    const std::unique_ptr<TAcknowledge> ack = ReadAcknowledge(c.Stream);
    // Done before the checks, so the peer finishes its steps even if a fatal one fails, and the
    // transcript includes the release PDU expected below.
    Release(c.Stream);
    EXPECT_EQ(ack->MaxPduSize, 28672u);
    EXPECT_EQ(ack->ImplementationClassUID, "1.2.826.0.1.3680043.9.1");
    EXPECT_EQ(ack->ImplementationVersionName, "FAKE_PEER");
    EXPECT_EQ(ack->CalledTitle, "ANY-SCP");
    ASSERT_EQ(ack->PresentationContexts.size(), 1u);
    EXPECT_EQ(ack->PresentationContexts[0].Id, 1);
    EXPECT_EQ(ack->PresentationContexts[0].TransferSyntax->ID, tsIL);
    EXPECT_EQ(ack->ScuRole("1.2.840.10008.1.1"), 1);
    const std::string transcript = peer.Transcript();
    // Matched as one unbroken piece, so an additional user item after the version name would fail.
    // The 16384 is the request's default, since this test sets no maximum.
    EXPECT_NE(transcript.find("  20 id=1 reserved=000000\n"
                              "    30 uid=1.2.840.10008.1.1 (Verification SOP Class)\n"
                              "    40 uid=1.2.840.10008.1.2 (Implicit VR Little Endian)\n"
                              "  user\n"
                              "    51 max=16384\n"
                              "    52 uid=" +
                              DefaultImplementationClassUID() + "\n    55 name=" +
                              DefaultImplementationVersionName() + "\npdu 05 length=4\n  reserved=00000000\n"),
              std::string::npos)
        << transcript;
    EXPECT_EQ(transcript.find("error"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("re-encoded"), std::string::npos) << transcript;
}

TEST(PduNet, StorescpAcceptsTheRequest) {
    TPeer storescp(TPeerCommand{{"storescp", "-d", "--aetitle", "STORESCP", std::to_string(PeerPort)}}, PeerPort);
    // Declared outside the block because it is examined after the connection has closed.
    std::unique_ptr<TAcknowledge> ack;
    {
        TConnection c;
        TRequest request = Request("STORESCP");
        request.MaxPduSize = 32768;
        // Offers two syntaxes for CT, explicit VR first. The checks below expect storescp to
        // accept that one.
        request.AddPresentationContext(4119, {tsEL, tsIL});
        TAssociateRequestPdu(request).Write(c.Stream);
        ack = ReadAcknowledge(c.Stream);
        Release(c.Stream);
    }
    // The connection is already closed by the end of the block above, and the log is read only
    // after the process has been stopped.
    storescp.Stop();
    ASSERT_EQ(ack->PresentationContexts.size(), 2u);
    EXPECT_EQ(ack->PresentationContexts[0].Result, 0);
    EXPECT_EQ(ack->PresentationContexts[1].Id, 3);
    EXPECT_EQ(ack->PresentationContexts[1].Result, 0);
    EXPECT_EQ(ack->PresentationContexts[1].TransferSyntax->ID, tsEL);
    EXPECT_EQ(ack->CalledTitle, "STORESCP");
    const std::string log = storescp.Log();
    // Each line is searched for on its own, so their order is not checked. The literals are
    // wrapped in std::string because a braced list in a range loop needs one common type.
    for (const std::string& line :
         {"Their Implementation Class UID:    " + DefaultImplementationClassUID(),
          "Their Implementation Version Name: " + DefaultImplementationVersionName(),
          std::string("Their Max PDU Receive Size:  32768"), std::string("Calling Application Name:    VISTREL"),
          std::string("Called Application Name:     STORESCP"),
          std::string("Context ID:        1 (Accepted)"), std::string("Context ID:        3 (Accepted)"),
          std::string("Abstract Syntax: =VerificationSOPClass"), std::string("Abstract Syntax: =CTImageStorage"),
          std::string("Proposed Transfer Syntax(es):"), std::string("=LittleEndianExplicit")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(PduNet, HostilePeerAnswers) {
    struct Case {
        std::string Answer, Error;
    };
    // The first answer is only a header, so the length must be refused before any body is awaited.
    // In the second, 0x50 declares 80 bytes: 4 of version and reserved, 32 of titles, 32 reserved
    // and a 4-byte item header leave 8, which the item's 65535 overruns.
    const std::vector<Case> cases = {
        {"02 00 FFFFFFFF", "A-ASSOCIATE-AC: a PDU length of 4294967295 bytes is more than the 65536 bytes taken"},
        {"02 00 00000050 0001 0000" + std::string(64, '4') + std::string(64, '0') + "10 00 FFFF",
         "Application Context Item: an item length of 65535 bytes overruns the 8 bytes left of its parent"},
    };
    for (const Case& c : cases) {
        // The spaces in the answers are only for the reader and are dropped before the bytes go to
        // the peer.
        std::string hex;
        for (char ch : c.Answer)
            if (ch != ' ') hex += ch;
        TPeer peer(TDicomPeerSteps{{"recv", "send:" + hex}});
        TConnection connection;
        TAssociateRequestPdu(Request("ANY-SCP")).Write(connection.Stream);
        EXPECT_EQ(ErrorOf([&] { ReadAcknowledge(connection.Stream); }), c.Error);
    }
    // a command and the first data fragment packed into one PDU, the data's last in the next
    const std::string packed = "040000000018" "0000000a0103" "0102030405060708" "000000060100aabbccdd"
                               "040000000008" "000000040102eeff";
    // The first PDU's length 0x18 is 24 bytes: a fragment of 4 + 10 and one of 4 + 6. Control byte
    // 03 marks a command and its last fragment, 00 data with more to come, and 02 the last of the
    // data.
    TPeer peer(TDicomPeerSteps{{"send:" + std::string(packed)}});
    TConnection connection;
    TAssociateDataPdu pdu;
    // Takes only the first fragment of the PDU. The second stays pending, which is why the stream
    // holds just the 8 command bytes.
    pdu.Read(connection.Stream, connection.Stream.ReadByte());
    EXPECT_TRUE(pdu.IsCommand && pdu.IsLast);
    EXPECT_EQ(pdu.Stream.Size(), 8);
    ASSERT_TRUE(pdu.HasPendingPdvs());
    // No type byte is read here, since the fragment belongs to the PDU already begun.
    pdu.ReadPending(connection.Stream);
    EXPECT_FALSE(pdu.IsCommand || pdu.IsLast);
    // A new PDU, so its type byte is read first. The two data bytes join the four already held,
    // and the command bytes are no longer in the stream.
    pdu.Read(connection.Stream, connection.Stream.ReadByte());
    EXPECT_TRUE(!pdu.IsCommand && pdu.IsLast);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pdu.Stream.Memory()), pdu.Stream.Size()),
              "\xaa\xbb\xcc\xdd\xee\xff");
}

} // namespace
