#pragma once
// The TCP client socket under the DICOM transport: connect by host name or address
// (IPv4 and IPv6), complete sends, bounded receives, the waiting byte count, the
// connected state, addresses and ports of both ends, buffer sizes, the receive time-out
// and the with-size sends of a stream or a file. One thread uses a socket at a time.
#include <cstdint>
#include <string>

#include "platform/runtime/Streams.h"

namespace vistrel {

class TQZSockClient {
public:
    TQZSockClient() = default;
    ~TQZSockClient();
    TQZSockClient(const TQZSockClient&) = delete;
    TQZSockClient& operator=(const TQZSockClient&) = delete;

    std::string Host;
    int Port = 0;

    // Resolves Host and connects to the first address that answers, with TCP_NODELAY
    // set; a failure raises ENetError naming the host, the port and the cause.
    void Connect();
    void Close();
    // Open, and no error but would-block or time-out has happened, or bytes still wait.
    bool Connected();

    // Sends every byte or stops at the first failure; returns the bytes sent. A closed
    // peer sets LastError (no SIGPIPE); so does a peer that leaves no room for the bytes
    // within the send time-out (ETIMEDOUT).
    int64_t SendBlock(const void* buffer, int64_t count);
    // Up to count bytes of what has arrived, without waiting: the bytes received, 0 when
    // the peer has closed, -1 when nothing is there (or on an error, in LastError).
    int64_t Receive(void* buffer, int64_t count);
    // Bytes received and not yet read.
    int BytesWaiting();
    // Waits up to timeoutMs (0: no wait) for bytes or the peer's close; true when reading
    // would not block.
    bool WaitReadable(int timeoutMs);

    int LastError() const { return LastErrorCode; }
    // The peer's address and port as connected (kept after a close).
    std::string PeerAddress() const { return PeerAddr; }
    int PeerPort() const { return PeerPortNumber; }
    std::string LocalAddress() const;
    int LocalPort() const;
    int ReceiveBufferSize() const;
    int SendBufferSize() const;
    void SetReceiveBufferSize(int bytes);
    void SetSendBufferSize(int bytes);
    // Milliseconds one SendBlock may wait for room; 0: no bound.
    void SetSendTimeOut(int ms) { SendTimeOutMs = ms; }
    // SO_RCVTIMEO in milliseconds.
    void SetReceiveTimeOut(int ms);
    int ReceiveTimeOut() const;
    bool NoDelay() const;

    // The size as 4 bytes, most significant first, then the bytes from position 0; an
    // empty stream, an empty or a missing file send nothing. False when a send failed.
    bool SendStreamWithSize(TStream& stream);
    bool SendFileWithSize(const std::string& fileName);

private:
    int Handle = -1;
    int LastErrorCode = 0;
    int SendTimeOutMs = 0;
    bool PeerClosed = false;
    std::string PeerAddr;
    int PeerPortNumber = 0;
};

} // namespace vistrel
