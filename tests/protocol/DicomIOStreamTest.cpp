// The DICOM transport over a socket, against peer.py inside the binary's own network
// namespace. Oracle: the bytes the peer records, and the bytes it was told to send.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "dicom/protocol/DicomIOStream.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TPeer;

namespace {

// The 0 is the socket's error code: a peer that closes in the normal way leaves none. The text
// must match exactly, accents and spaces included.
const std::string FailedText = "Falha na conexão: 0 ( servidor 127.0.0.1 : 11112 )";

// Socket comes before Stream because the stream is built on it and has to be destroyed first. The
// constructor connects, so the peer must already be running. Writes are unbuffered unless a test
// asks otherwise.
struct TConnection {
    explicit TConnection(bool buffered = false) : Stream(Socket, buffered) {
        Socket.Host = "127.0.0.1";
        Socket.Port = PeerPort;
        Socket.Connect();
    }
    TQZSockClient Socket;
    TDicomQZSocketStream Stream;
};

// Turns a thrown Exception into its text, and a call that returns normally into a marker, so both
// can be compared as strings. Exceptions of other types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no error>";
}

// Takes integers so that zero bytes are kept; a string made from a literal would end at the first
// one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST(DicomIOStream, BigEndianHelpersWriteAndRead) {
    {
        TPeer peer("record");
        TConnection c;
        c.Stream.WriteByte(0xAB);
        c.Stream.WriteShort(0x1234);
        c.Stream.WriteInt(0x00004000);
        c.Stream.WriteString("UID");
        // Only the first of these four calls writes anything. Counts of 0 or less and an empty
        // string add no bytes, so the total is 1 + 2 + 4 + 3 + 3 = 13.
        c.Stream.WriteZeros(3);
        c.Stream.WriteZeros(0);
        c.Stream.WriteZeros(-7);
        c.Stream.WriteString("");
        EXPECT_EQ(peer.WaitForBytes(13), Bytes({0xAB, 0x12, 0x34, 0x00, 0x00, 0x40, 0x00, 'U', 'I', 'D', 0, 0, 0}));
    }
    // Read from the left: 7F, the short FFFE, the ints 0000012C (300) and FFFFFFFF, ABC, the D
    // that Skip(1) passes over, and Z. The values with the top bit set show that shorts and ints
    // are read unsigned.
    TPeer peer("send-stay", {"--send", "7FFFFE0000012CFFFFFFFF414243445A"});
    TConnection c;
    EXPECT_EQ(c.Stream.ReadByte(), 0x7F);
    EXPECT_EQ(c.Stream.ReadShort(), 65534);
    EXPECT_EQ(c.Stream.ReadInt(), 300u);
    EXPECT_EQ(c.Stream.ReadInt(), 0xFFFFFFFFu);
    EXPECT_EQ(c.Stream.ReadString(3), "ABC");
    c.Stream.Skip(0);
    c.Stream.Skip(-3);
    c.Stream.Skip(1);
    EXPECT_EQ(c.Stream.ReadString(1), "Z");
    EXPECT_EQ(c.Stream.ReadString(0), "");
    EXPECT_EQ(c.Stream.ReadString(-2), "");
    // With nothing to read the buffer is not touched, so even a null one is accepted.
    c.Stream.Read(nullptr, 0);
    c.Stream.Read(nullptr, -4);
}

TEST(DicomIOStream, ReadWaitsUntilItsDeadlineThenSaysSo) {
    TPeer peer("silent");
    TConnection c;
    c.Stream.SetTimeOut(1000);
    char buffer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { c.Stream.Read(buffer, 4); }), "Receive data time out: 0 ( server 127.0.0.1 : 11112 ) !");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound leaves a little slack below the 1000 ms set; the upper one is wide so that a
    // busy machine does not fail the test. A time-out also leaves the socket connected, unlike a
    // peer that closes.
    EXPECT_GE(seconds, 0.95);
    EXPECT_LT(seconds, 10.0);
    EXPECT_TRUE(c.Socket.Connected());
}

// A time-out of 0 or less is the longest wait, not none: bytes that come late still arrive.
TEST(DicomIOStream, ReadWithoutATimeOutWaitsForLateBytes) {
    for (const int32_t timeOut : {0, -5}) {
        TPeer peer("send-stay", {"--send", "4142", "--delay", "300"});
        TConnection c;
        c.Stream.SetTimeOut(timeOut);
        char buffer[2] = {};
        EXPECT_EQ(ErrorOf([&] { c.Stream.Read(buffer, 2); }), "<no error>") << timeOut;
        EXPECT_EQ(std::string(buffer, 2), "AB") << timeOut;
    }
}

TEST(DicomIOStream, APeerClosingMidReadIsAConnectionFailureWithTheBytesKept) {
    TPeer peer("send-close", {"--send", "0102"});
    TConnection c;
    char buffer[4] = {};
    EXPECT_EQ(ErrorOf([&] { c.Stream.Read(buffer, 4); }), FailedText);
    // The two bytes that came before the close are already in the caller's buffer when the
    // exception is thrown.
    EXPECT_EQ(std::string(buffer, 2), Bytes({1, 2}));
}

TEST(DicomIOStream, APumpHookRunsWhileAReadWaits) {
    TPeer peer("silent");
    TConnection c;
    int pumped = 0;
    c.Stream.OnPump = [&] { ++pumped; };
    c.Stream.SetTimeOut(1000);
    char byte;
    EXPECT_EQ(ErrorOf([&] { c.Stream.Read(&byte, 1); }).substr(0, 22), "Receive data time out:");
    // At least 10 calls within the 1000 ms wait, so on average the hook runs every 100 ms or more
    // often.
    EXPECT_GE(pumped, 10);
}

// No clock in the oracle: the hook itself, on its fifth call, has the echo peer answer.
TEST(DicomIOStream, APumpHookRunsUntilTheBytesItWaitsForCome) {
    TPeer peer("echo");
    TConnection c;
    int pumped = 0;
    // The byte that Read waits for exists only once the hook has run five times, so a Read that
    // blocked without pumping would time out. The comparison is == so that the byte is sent once.
    c.Stream.OnPump = [&] {
        if (++pumped == 5) c.Socket.SendBlock("x", 1);
    };
    char byte = 0;
    EXPECT_EQ(ErrorOf([&] { c.Stream.Read(&byte, 1); }), "<no error>");
    EXPECT_EQ(byte, 'x');
    EXPECT_GE(pumped, 5);
}

// The peer has recorded expected: waits for its length as WaitForBytes does; a failure
// says what was awaited, how long, what came and where it first differs.
::testing::AssertionResult Recorded(const TPeer& peer, const std::string& expected) {
    const auto start = std::chrono::steady_clock::now();
    const std::string got = peer.WaitForBytes(expected.size());
    if (got == expected) return ::testing::AssertionSuccess();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Becomes the index of the first byte that differs. If all that came agrees with the start of
    // expected, it stops at got.size(), the first missing byte.
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "waited " << waited << " s for " << expected.size()
                                         << " bytes; the peer recorded " << got.size() << ", the first "
                                         << (at < got.size() && at < expected.size() ? "difference" : "missing byte")
                                         << " at " << at;
}

TEST(DicomIOStream, BufferedWritesWaitForFlushOrAFullBuffer) {
    TPeer peer("record");
    TConnection c(true);
    EXPECT_EQ(c.Stream.WriteBufferSize(), 65535);
    const std::string head(10, 'h');
    c.Stream.Write(head.data(), 10);
    // Gives bytes sent too early the time to reach the peer; without the pause the check below
    // could pass before they arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(peer.Received(), "") << "nothing before the flush";
    c.Stream.Flush();
    EXPECT_TRUE(Recorded(peer, head));

    // 65530 waiting and 10 more would fill the buffer: the 65530 go first.
    const std::string fill(65530, 'f');
    c.Stream.Write(fill.data(), 65530);
    c.Stream.Write(head.data(), 10);
    EXPECT_TRUE(Recorded(peer, head + fill));
    // 65530 + 10 is more than the 65535 the buffer holds, so the second write sent the first and
    // now waits itself.
    EXPECT_EQ(c.Stream.BytesWaitingToWrite(), 10);

    // A block larger than the buffer: what waits, then the block, whole and in order.
    std::string large(200 * 1024, '\0');
    // A changing pattern, since blocks sent in the wrong order would not show in a run of equal
    // bytes.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 31) >> 3);
    c.Stream.Write(large.data(), static_cast<int64_t>(large.size()));
    // At 204800 bytes the block can never fit the buffer of 65535. It goes straight out after the
    // 10 waiting bytes, and none of it stays behind.
    EXPECT_EQ(c.Stream.BytesWaitingToWrite(), 0);
    EXPECT_TRUE(Recorded(peer, head + fill + head + large));
}

TEST(DicomIOStream, UnbufferedWritesGoAtOnce) {
    TPeer peer("record");
    TConnection c(false);
    c.Stream.WriteShort(0x0102);
    EXPECT_EQ(peer.WaitForBytes(2), Bytes({1, 2}));
    c.Stream.WriteInt(0x03040506);
    EXPECT_EQ(peer.WaitForBytes(6), Bytes({1, 2, 3, 4, 5, 6}));
}

TEST(DicomIOStream, SetTimeOutReachesTheSocketOnlyWhenPositiveAndChanged) {
    TPeer peer("silent");
    TConnection c;
    const int before = c.Socket.ReceiveTimeOut();
    // The stream remembers a negative value in TimeOut but does not pass it on, so the socket
    // keeps the time-out it had.
    c.Stream.SetTimeOut(-5);
    EXPECT_EQ(c.Socket.ReceiveTimeOut(), before);
    EXPECT_EQ(c.Stream.TimeOut, -5);
    c.Stream.SetTimeOut(2000);
    EXPECT_EQ(c.Socket.ReceiveTimeOut(), 2000);
    // The socket is changed without the stream's knowledge. The stream still holds 2000, sees no
    // change in the next call and leaves the socket at 1500.
    c.Socket.SetReceiveTimeOut(1500);
    c.Stream.SetTimeOut(2000);
    EXPECT_EQ(c.Socket.ReceiveTimeOut(), 1500) << "the same value twice";
}

TEST(DicomIOStream, WithSizeTransfers) {
    test::TempFolder folder;
    {
        TPeer peer("record");
        TConnection c(true);
        TMemoryStream empty, bytes;
        const std::string payload(300, 'p');
        bytes.WriteBuffer(payload.data(), 300);
        c.Stream.WriteByte(9);  // waits in the buffer: sent before the length
        // An empty stream counts as sent but puts nothing on the wire, not even a length of 0. The
        // missing file below sends nothing either, so what arrives is the byte 9, the length 300
        // as 00 00 01 2C and the payload: 1 + 4 + 300 = 305.
        EXPECT_TRUE(c.Stream.SendStreamWithSize(empty));
        EXPECT_TRUE(c.Stream.SendStreamWithSize(bytes));
        c.Stream.SendFileWithSize(folder / "missing.dcm");
        EXPECT_EQ(peer.WaitForBytes(305), Bytes({9, 0, 0, 1, 0x2C}) + payload);
    }
    // Send is a 4-byte big-endian length followed by data. 0x65 announces 101 bytes, one above the
    // maximum of 100, and is refused. 0x80000000 is within its maximum and must be read as
    // 2147483648, not as a negative number; it fails only because the peer closes after 3 bytes.
    const struct {
        std::string Name, Send;
        uint32_t Max;
        std::string Error, Stored;
    } receives[] = {
        {"whole", "00000003414243", 100, "<no error>", "ABC"},
        {"empty", "00000000", 100, "<no error>", ""},
        {"above the maximum", "00000065414243", 100,
         "A stream of 101 bytes is announced, more than the 100 bytes taken here", ""},
        {"all ones", "FFFFFFFF", 0xFFFFFFFE,
         "A stream of 4294967295 bytes is announced, more than the 4294967294 bytes taken here", ""},
        {"less than announced", "0000000A4142", 100, "Socket disconnected:0(Peer Host:127.0.0.1:11112))", ""},
        {"2^31 taken, 3 sent", "80000000414243", 0xFFFFFFFF, "Socket disconnected:0(Peer Host:127.0.0.1:11112))",
         ""},
    };
    for (const auto& r : receives) {
        TPeer peer("send-close", {"--send", r.Send});
        TConnection c;
        TMemoryStream target;
        // The old content shows that the target is emptied in every case: neither a refused length
        // nor a broken transfer leaves old or partial bytes.
        target.WriteBuffer("old", 3);
        EXPECT_EQ(ErrorOf([&] { c.Stream.ReceiveStreamWithSize(target, r.Max); }), r.Error) << r.Name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.Memory()), static_cast<size_t>(target.GetSize())),
                  r.Stored)
            << r.Name;
    }
}

TEST(DicomIOStream, AFileTargetIsEmptiedFirstAndGetsTheBytes) {
    test::TempFolder folder;
    const std::string path = folder / "target.bin";
    // The old content is longer than the 3 bytes received, so a target that was only overwritten
    // would keep a tail. The temporary stream closes the file at the end of the statement.
    std::ofstream(path, std::ios::binary) << "older and longer";
    TPeer peer("send-close", {"--send", "00000003414243"});
    TConnection c;
    {
        TFileStream target(path, TFileMode::fmOpenReadWrite);
        EXPECT_TRUE(c.Stream.ReceiveStreamWithSize(target, 100));
    }
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ABC");
}

// SIGPIPE at its default: a send to a closed peer must not raise it.
TEST(DicomIOStream, SendsWithSizeToAClosedPeerSayTheSocketIsGone) {
    // With the default action a SIGPIPE would end the whole test program, so reaching the checks
    // already shows that none was raised.
    std::signal(SIGPIPE, SIG_DFL);
    test::TempFolder folder;
    const std::string file = folder / "block.bin";
    const std::string block(4096, 'b');
    std::ofstream(file, std::ios::binary) << block;
    const struct {
        std::string Name;
        std::function<void(TDicomQZSocketStream&)> Send;
        std::string Text;
    } cases[] = {
        {"stream",
         [&](TDicomQZSocketStream& s) {
             TMemoryStream stream;
             stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
             s.SendStreamWithSize(stream);
         },
         "SendFromStreamWithSize - Socket disconnected!"},
        {"file", [&](TDicomQZSocketStream& s) { s.SendFileWithSize(file); },
         "TransmitFileWithSize - Socket disconnected!"},
    };
    for (const auto& k : cases) {
        TPeer peer("close");
        TConnection c;
        std::string error = "<no error>";
        // The first sends can succeed although the peer has closed, because the kernel accepts the
        // bytes until the peer's reset arrives. The send is repeated until it fails, at most 100
        // times with 5 ms between.
        for (int i = 0; i < 100 && error == "<no error>"; ++i) {
            error = ErrorOf([&] { k.Send(c.Stream); });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(error, k.Text) << k.Name;
    }
}

TEST(DicomIOStream, AWriteToAClosedPeerIsAConnectionFailureNotASignal) {
    std::signal(SIGPIPE, SIG_DFL);
    TPeer peer("close");
    TConnection c(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string error = "<no error>";
    const std::string block(4096, 'x');
    for (int i = 0; i < 100 && error == "<no error>"; ++i) {
        error = ErrorOf([&] { c.Stream.Write(block.data(), static_cast<int64_t>(block.size())); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The error code depends on how the connection broke, so only the beginning is compared. The
    // next check shows that the code is not 0, for with 0 the text would equal FailedText.
    EXPECT_EQ(error.rfind("Falha na conexão: ", 0), 0u) << error;
    EXPECT_NE(error, FailedText) << "the socket's error code is in the text";
}

TEST(DicomIOStream, BaseStreamAndBufferSizes) {
    // The base class has no transport. Reading and writing throw, while ReceiveStreamWithSize
    // reports false without an exception.
    TDicomIOStream base;
    char byte;
    TMemoryStream stream;
    EXPECT_EQ(ErrorOf([&] { base.Read(&byte, 1); }), "no stream");
    EXPECT_EQ(ErrorOf([&] { base.WriteByte(1); }), "no stream");
    EXPECT_FALSE(base.ReceiveStreamWithSize(stream, 10));
    EXPECT_EQ(base.TimeOut, 60000);

    TPeer peer("record");
    TConnection c(true);
    c.Stream.WriteShort(0x4142);
    c.Stream.ResizeWriteBuffer(16384);
    EXPECT_EQ(c.Stream.WriteBufferSize(), 16384);
    EXPECT_EQ(peer.WaitForBytes(2), "AB") << "a resize flushes first";
    // A refused size changes nothing: the buffer of 16384 stays in use.
    EXPECT_EQ(ErrorOf([&] { c.Stream.ResizeWriteBuffer(0); }), "A write buffer of 0 bytes cannot hold a PDU");
    EXPECT_EQ(c.Stream.WriteBufferSize(), 16384);
}

TEST(DicomIOStream, AWriteBufferThatCannotBeHadIsAClearError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer aborts on impossible allocations";
#else
    TQZSockClient socket;
    TDicomQZSocketStream stream(socket, true);
    // 1 << 62 is the 4611686018427387904 of the message. The failed resize has to leave the old
    // buffer of 65535 in place, so the stream stays usable. No connection is needed, as nothing
    // waits to be flushed.
    EXPECT_EQ(ErrorOf([&] { stream.ResizeWriteBuffer(int64_t{1} << 62); }),
              "No memory for a write buffer of 4611686018427387904 bytes");
    EXPECT_EQ(stream.WriteBufferSize(), 65535);
#endif
}

} // namespace
