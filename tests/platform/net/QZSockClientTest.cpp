// The TCP client socket against peer.py inside the test binary's own network namespace.
#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <set>

#include "platform/net/NetError.h"
#include "platform/net/QZSockClient.h"
#include "tests/support/net/NetPeer.h"

using namespace vistrel;
using vistrel::test::net::PeerPort;
using vistrel::test::net::TPeer;

namespace {

// Checks the TCP client socket over loopback: connecting, error texts and sized sends. The first
// test establishes that lo is the only interface, which the others build on. The rest set Host and
// Port before Connect, and those that need a listener start a TPeer first.
TEST(NetNamespace, TheBinaryRunsWithLoopbackAlone) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    // getifaddrs gives an entry per address, so lo may come several times; the set folds the
    // repeats.
    std::set<std::string> names;
    for (ifaddrs* a = list; a; a = a->ifa_next) names.insert(a->ifa_name);
    freeifaddrs(list);
    EXPECT_EQ(names, std::set<std::string>{"lo"});
}

TEST(QZSockClient, ConnectsByNameAndByEitherAddressFamily) {
    const struct {
        std::string Listen, Host, Peer;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "localhost", "127.0.0.1"},
        {"::1", "::1", "::1"},
    };
    for (const auto& c : cases) {
        // Each pass starts its own peer on the same port. Being declared before the socket, it is
        // destroyed after it.
        TPeer peer("silent", {}, c.Listen);
        TQZSockClient socket;
        socket.Host = c.Host;
        socket.Port = PeerPort;
        socket.Connect();
        EXPECT_TRUE(socket.Connected()) << c.Host;
        EXPECT_TRUE(socket.NoDelay()) << c.Host;
        EXPECT_EQ(socket.PeerAddress(), c.Peer) << c.Host;
        EXPECT_EQ(socket.PeerPort(), PeerPort) << c.Host;
        // A connection to a loopback address takes that same address as its source, so both ends
        // match.
        EXPECT_EQ(socket.LocalAddress(), c.Peer) << c.Host;
        EXPECT_GT(socket.LocalPort(), 0) << c.Host;
        EXPECT_GT(socket.ReceiveBufferSize(), 0) << c.Host;
        socket.Close();
        EXPECT_FALSE(socket.Connected()) << c.Host;
    }
}

TEST(QZSockClient, RefusedPortsAndUnknownNamesAreClearErrors) {
    // No peer is started here, so port 11112 refuses. 70000 does not fit in 16 bits and would wrap
    // to 4464; the error must name the full number.
    const struct {
        std::string Host;
        int Port;
        std::string Text;
    } cases[] = {
        {"127.0.0.1", PeerPort, "Cannot connect to 127.0.0.1:11112: Connection refused"},
        {"no-such-host.invalid", PeerPort, "Cannot resolve no-such-host.invalid: "},
        {"127.0.0.1", 0, "Cannot connect to 127.0.0.1:0: no such port"},
        {"127.0.0.1", 70000, "Cannot connect to 127.0.0.1:70000: no such port"},
    };
    for (const auto& c : cases) {
        TQZSockClient socket;
        socket.Host = c.Host;
        socket.Port = c.Port;
        try {
            socket.Connect();
            ADD_FAILURE() << c.Host << ": connected";
        } catch (const ENetError& e) {
            // Only the prefix is compared, because the resolver's own wording follows the host
            // name.
            EXPECT_EQ(std::string(e.what()).substr(0, c.Text.size()), c.Text);
        }
        EXPECT_FALSE(socket.Connected());
    }
}

TEST(QZSockClient, SendsStreamsAndFilesWithTheirSize) {
    test::TempFolder folder;
    const std::string file = folder / "three.bin", empty = folder / "empty.bin";
    std::ofstream(file, std::ios::binary) << "abc";
    std::ofstream(empty, std::ios::binary).flush();
    TPeer peer("record");
    TQZSockClient socket;
    socket.Host = "127.0.0.1";
    socket.Port = PeerPort;
    socket.Connect();
    TMemoryStream none, bytes;
    std::string payload(300, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    bytes.WriteBuffer(payload.data(), 300);
    // The empty stream, missing file and empty file return true yet add nothing to the expected
    // bytes. Sent first, a stray size prefix from one would shift everything after it.
    EXPECT_TRUE(socket.SendStreamWithSize(none));
    EXPECT_TRUE(socket.SendFileWithSize(folder / "missing.bin"));
    EXPECT_TRUE(socket.SendFileWithSize(empty));
    EXPECT_TRUE(socket.SendStreamWithSize(bytes));
    EXPECT_TRUE(socket.SendFileWithSize(file));
    // Sizes are four bytes, high byte first: 300 is 0x012C. The explicit length 4 keeps the
    // leading zero bytes, at which a plain literal would end.
    const std::string expected = std::string("\x00\x00\x01\x2C", 4) + payload + std::string("\x00\x00\x00\x03", 4) + "abc";
    EXPECT_EQ(peer.WaitForBytes(expected.size()), expected);
}

} // namespace
